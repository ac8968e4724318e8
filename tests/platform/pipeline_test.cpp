/*
 * Runs node pipelines over a small quad and checks what the headless device logged, then checks
 * the per-vertex lighting by calling it directly. The fixture tests hang on process-wide hooks:
 * execution calls the installed reader to turn the test object into meshes, asks the enumerator
 * for lights, and hands each mesh to a material pipeline that draws it or counts it. Drawing runs
 * sit between Begin and EndRenderUpdate. Hooks, light list and default pipelines are shared
 * between tests, so each test that changes one relies on its own last lines or on the fixture to
 * put it back.
 */
#include "kit/meshbuffers.h"
#include "kit/packet.h"
#include "kit/pipeline.h"
#include "render_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {

// A test object read by the instance reader: a quad in the z = 10 plane with
// two meshes (two materials), normals towards the camera (-z).
struct TestQuad {
    // Vertices run bottom left, top left, bottom right, top right, so the index triples 0,1,2 and
    // 2,1,3 share the diagonal 1-2. Both triangles wind the same way, with a face direction of -z
    // that agrees with the normals.
    float positions[12] = {-1, -1, 10, -1, 1, 10, 1, -1, 10, 1, 1, 10};
    float normals[12] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    uint8_t prelit[16] = {20, 20, 20, 255, 20, 20, 20, 255, 20, 20, 20, 255, 20, 20, 20, 255};
    uint32_t left[3] = {0, 1, 2};
    uint32_t right[3] = {2, 1, 3};
    // The visibility test also uses this field as its marker: a quad with flags of 0 counts as
    // hidden there.
    uint32_t flags = kit::MeshStateLight | kit::MeshStateNormals | kit::MeshStatePrelit | kit::MeshStateModulateMaterialColor;
    // Made-up addresses that must be compared and not read through. They need to differ, because
    // ChooseBody tells the two meshes apart by them.
    kit::Material* materials[2] = {reinterpret_cast<kit::Material*>(0x10), reinterpret_cast<kit::Material*>(0x20)};
};

// Fills the source with pointers into the quad instead of copies, so the quad has to outlive the
// pipeline run. The cast is unchecked: whatever is passed to PipelineExecute while this reader is
// installed must be a TestQuad.
bool ReadQuad(void* object, kit::InstanceSource& out)
{
    auto* q = static_cast<TestQuad*>(object);
    out.vertexCount = 4;
    out.positions = q->positions;
    out.normals = q->normals;
    out.prelit = q->prelit;
    out.flags = q->flags;
    out.prim = kit::PrimType::TriList;
    kit::InstanceMesh a;
    a.material = q->materials[0];
    a.indices = q->left;
    a.indexCount = 3;
    a.colour[1] = 0;  // magenta material: the green channel is removed
    // Copying carries over the index count and also the zeroed green, which is why green is set
    // back to 255 below. The draw test tells the meshes apart by that one channel.
    kit::InstanceMesh b = a;
    b.material = q->materials[1];
    b.indices = q->right;
    b.colour[1] = 255;
    out.meshes = {a, b};
    return true;
}

// The lights of the next run, shared by the tests. SetUp empties it, so a test that sets no lights
// gets none from the test before it.
std::vector<kit::LightSample> g_lights;
// Replaces the list instead of appending to it and ignores the object, so every object sees the
// same lights.
void Lights(void*, std::vector<kit::LightSample>& out) { out = g_lights; }

kit::LightSample Ambient(float r, float g, float b)
{
    kit::LightSample l;
    l.type = 2;
    l.colour[0] = r, l.colour[1] = g, l.colour[2] = b;
    return l;
}

// The vector is the way the light travels, not the way to the light: (0, -1, 0) lights a normal of
// +y. It is stored as given, without normalising, and the colour keeps its default.
kit::LightSample Directional(float dx, float dy, float dz)
{
    kit::LightSample l;
    l.type = 1;
    l.direction[0] = dx, l.direction[1] = dy, l.direction[2] = dz;
    return l;
}

// The shift leaves alpha above red and the narrowing drops it: 0xFF804020 becomes 0xFF80, then
// 0x80.
uint8_t Red(uint32_t argb) { return uint8_t(argb >> 16); }

class Pipelines : public HeadlessRender {
protected:
    void SetUp() override
    {
        // Comes first because it brings in the device and its hooks, which the calls below replace
        // or clear.
        HeadlessRender::SetUp();
        // The test objects' materials are only identities.
        kit::SetMaterialPipelineGetter(nullptr);
        kit::SetAtomicInstanceReader(ReadQuad);
        kit::SetAtomicLightEnumerator(Lights);
        // The device came with the worlds' sector hooks, which read world
        // sectors; the test objects are not.
        kit::SetWorldSectorLightEnumerator(nullptr);
        kit::SetSectorVisibilityTest(nullptr);
        g_lights.clear();
    }
    // Undoes the setup in reverse: the hooks go, then the pipelines, and the base class comes last
    // so that the device is still there while the pipelines shut down.
    void TearDown() override
    {
        kit::SetAtomicInstanceReader(nullptr);
        kit::SetAtomicLightEnumerator(nullptr);
        kit::SetSectorVisibilityTest(nullptr);
        kit::PipelinesShutdown();
        HeadlessRender::TearDown();
    }
};

}  // namespace

TEST(PipelineModel, BuiltInDefinitionsByName)
{
    for (const char* name : {"AtomicInstance.csl", "AtomicEnumerateLights.csl", "MaterialScatter.csl",
                             "PVSWorldSector.csl", "WorldSectorInstance.csl", "WorldSectorEnumerateLights.csl",
                             "Transform.csl", "CullTriangle.csl", "PreLight.csl", "Light.csl", "PostLight.csl",
                             "ClipTriangle.csl", "SubmitTriangle.csl"}) {
        kit::NodeDefinition* d = kit::FindNodeDefinition(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_STREQ(d->name, name);
        EXPECT_NE(d->methods.body, nullptr);
        // The node's arrays run in parallel: one input requirement for each cluster of interest
        // and, for each output, one validity entry per cluster. A cluster added to one array needs
        // an entry in the others.
        EXPECT_EQ(d->io.clustersOfInterest.size(), d->io.inputRequirements.size());
        for (const kit::OutputSpec& o : d->io.outputs)
            EXPECT_EQ(o.clusterValidity.size(), d->io.clustersOfInterest.size());
    }
    // The device's own sector instance and submit nodes.
    kit::NodeDefinition* deviceSector = kit::FindNodeDefinition("WorldSectorInstance.csl", kit::NodeFamily::Device);
    // The family is part of the key. The same name gives two different definitions here, and a
    // device node is not found by a lookup that leaves the family out.
    ASSERT_NE(deviceSector, nullptr);
    EXPECT_NE(deviceSector, kit::FindNodeDefinition("WorldSectorInstance.csl"));
    EXPECT_NE(kit::FindNodeDefinition("DX7SubmitWithLight.csl", kit::NodeFamily::Device), nullptr);
    EXPECT_EQ(kit::FindNodeDefinition("DX7SubmitWithLight.csl"), nullptr);
    EXPECT_EQ(kit::FindNodeDefinition("materialscatter.csl"), nullptr) << "names are exact";
    EXPECT_STREQ(kit::ClusterMeshState()->name, "MeshState.csl");
    EXPECT_STREQ(kit::ClusterRenderState()->name, "RenderState.csl");
    EXPECT_STREQ(kit::ClusterObjVertices()->name, "RxObjSpace3DVertices.csl");
    EXPECT_STREQ(kit::ClusterScrVertices()->name, "RxScrSpace2DVertices.csl");
    EXPECT_STREQ(kit::ClusterIndices()->name, "Indices.csl");
}

TEST(PipelineModel, BuildLockFindConnectUnlock)
{
    kit::Pipeline* p = kit::PipelineCreate();
    ASSERT_TRUE(kit::PipelineIsLive(p));
    EXPECT_EQ(kit::PipelineAddFragment(p, {kit::FindNodeDefinition("Transform.csl")}), nullptr) << "not locked";
    ASSERT_EQ(kit::PipelineLock(p), p);
    EXPECT_TRUE(p->Locked());
    int32_t first = -1;
    kit::NodeDefinition* light = kit::FindNodeDefinition("Light.csl");
    // Definitions are shared between pipelines, so the use count is compared with its starting
    // value instead of with a fixed number.
    int32_t before = light->inputPipelinesCount;
    // The nodes of one fragment are chained in list order, each one's output 0 leading to the
    // next, and first receives the index of the fragment's first node.
    ASSERT_EQ(kit::PipelineAddFragment(p, {kit::FindNodeDefinition("PreLight.csl"), light,
                                           kit::FindNodeDefinition("PostLight.csl")},
                                       &first),
              p);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(light->inputPipelinesCount, before + 1);
    ASSERT_EQ(kit::PipelineAddFragment(p, {kit::FindNodeDefinition("SubmitTriangle.csl")}, &first), p);
    // Three nodes are already there, so the new fragment starts at index 3.
    EXPECT_EQ(first, 3);
    EXPECT_EQ(p->NumNodes(), 4);
    EXPECT_EQ(p->Node(0)->Output(0), 1);
    EXPECT_EQ(p->Node(2)->Output(0), -1) << "fragments are not joined by themselves";
    EXPECT_EQ(kit::PipelineAddFragment(p, {nullptr}), nullptr);

    int32_t index = -1;
    kit::PipelineNode* post = kit::PipelineFindNodeByName(p, "PostLight.csl", 0, &index);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(index, 2);
    // The search starts at the given index, and PostLight at index 2 lies before 3.
    EXPECT_EQ(kit::PipelineFindNodeByName(p, "PostLight.csl", 3), nullptr);
    EXPECT_EQ(kit::PipelineFindNodeByName(p, "EnvMap.tkv"), nullptr);
    EXPECT_EQ(kit::PipelineNodeFindOutputByName(post, "PostLightOut"), 0);
    EXPECT_EQ(kit::PipelineNodeFindOutputByName(post, "nothing"), -1);
    // Makes the joint from node 2 to node 3 that adding the second fragment left open.
    ASSERT_TRUE(kit::PipelineConnectOutput(p, post, 0, p->Node(3)));
    EXPECT_FALSE(kit::PipelineConnectOutput(p, post, 1, p->Node(3))) << "PostLight has one output";

    // A joint that runs backwards is refused at unlock.
    ASSERT_TRUE(kit::PipelineConnectOutput(p, p->Node(1), 0, p->Node(0)));
    // A failed unlock leaves the pipeline locked, so the joint can be mended and the unlock tried
    // again. Here output 0 of node 1 went back to node 0 and is then pointed at node 2 once more.
    EXPECT_EQ(kit::PipelineUnlock(p), nullptr);
    EXPECT_TRUE(p->Locked());
    ASSERT_TRUE(kit::PipelineConnectOutput(p, p->Node(1), 0, p->Node(2)));
    ASSERT_EQ(kit::PipelineUnlock(p), p);
    EXPECT_FALSE(p->Locked());
    EXPECT_EQ(p->EntryPoint(), 0);
    // Distinct clusters of interest: object vertices, mesh state, lights,
    // screen vertices, render state, indices.
    EXPECT_EQ(p->ClusterSlotCount(), 6);
    EXPECT_EQ(p->InputRequirementCount(), 2);
    EXPECT_FALSE(kit::PipelineConnectOutput(p, post, 0, p->Node(3))) << "unlocked";

    kit::PipelineDestroy(p);
    EXPECT_FALSE(kit::PipelineIsLive(p));
    // Destroying the pipeline gives back the use it took of each definition.
    EXPECT_EQ(light->inputPipelinesCount, before);
    kit::PipelineDestroy(p);  // a second destroy is harmless
}

TEST(PipelineModel, DefaultsFallBackToTheGenericPipelines)
{
    kit::Pipeline* generic = kit::DefaultAtomicPipeline();
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic, kit::GenericAtomicPipeline());
    ASSERT_EQ(generic->NumNodes(), 3);
    EXPECT_STREQ(generic->Node(0)->Definition()->name, "AtomicInstance.csl");
    EXPECT_STREQ(generic->Node(1)->Definition()->name, "AtomicEnumerateLights.csl");
    EXPECT_STREQ(generic->Node(2)->Definition()->name, "MaterialScatter.csl");
    kit::Pipeline* sector = kit::DefaultWorldSectorPipeline();
    ASSERT_NE(sector, nullptr);
    EXPECT_STREQ(sector->Node(0)->Definition()->name, "WorldSectorInstance.csl");
    kit::Pipeline* material = kit::DefaultMaterialPipeline();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->Node(0)->Definition()->name, "DX7SubmitWithLight.csl");

    kit::Pipeline* mine = kit::PipelineCreate();
    kit::PipelineLock(mine);
    kit::PipelineAddFragment(mine, {kit::FindNodeDefinition("AtomicInstance.csl")});
    kit::PipelineUnlock(mine);
    // The setter returns the pipeline that is now the default, not the one it replaced. That is
    // why passing null below yields the generic pipeline.
    EXPECT_EQ(kit::SetDefaultAtomicPipeline(mine), mine);
    EXPECT_EQ(kit::DefaultAtomicPipeline(), mine);
    EXPECT_EQ(kit::SetDefaultAtomicPipeline(nullptr), generic) << "none installs the generic pipeline";
    // No pipeline lives at this address, so the setter has to refuse it by looking it up, without
    // reading through the pointer.
    EXPECT_EQ(kit::SetDefaultAtomicPipeline(reinterpret_cast<kit::Pipeline*>(0x1234)), nullptr);
    // The null call above put the generic pipeline back, so mine must be the default again before
    // its destruction can be tested.
    kit::SetDefaultAtomicPipeline(mine);
    kit::PipelineDestroy(mine);
    EXPECT_EQ(kit::DefaultAtomicPipeline(), generic) << "a destroyed default is not kept";
    // This test has no fixture to shut the pipelines down, so it does so itself.
    kit::PipelinesShutdown();
}

TEST_F(Pipelines, TheGenericAtomicPipelineLightsAndSubmitsEachMesh)
{
    // The light runs along +z and the normals point along -z, so the directional term is a full
    // 1.0. The red sum is 0.078 + 0.2 + 1.0 = 1.278, which clamps to 1.
    g_lights = {Ambient(0.2f, 0.2f, 0.2f), Directional(0, 0, 1)};  // shines along +z onto the quad
    TestQuad quad;
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(kit::PipelineExecute(kit::DefaultAtomicPipeline(), &quad));
    kit::EndRenderUpdate();
    auto draws = device->Log().Draws();
    ASSERT_EQ(draws.size(), 2u) << device->Log().Describe();
    // prelit 20/255 + ambient 0.2 + directional 1.0: clamped to 1 in every
    // channel, then times the material colour.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(draws[i]->prim, kit::PrimType::TriList);
        // Three vertices in each draw, although the quad has four.
        ASSERT_EQ(draws[i]->vertices.size(), 3u);
        for (const gl::LoggedVertex& v : draws[i]->vertices) {
            EXPECT_EQ(Red(v.argb), 255);
            EXPECT_EQ(uint8_t(v.argb >> 8), i == 0 ? 0 : 255) << "mesh " << i;
        }
    }
    // Lights are enumerated once per object, not once per mesh.
    std::vector<uint8_t> px = Pixels();
    // The middle of the quad lies on the diagonal the meshes share, so either may cover this
    // pixel. The check therefore asks for a value other than 0 and not for a certain colour.
    EXPECT_NE(At(px, kW / 2, kH / 2), 0u);
}

TEST_F(Pipelines, ObjectsInstanceOnlyValidMeshes)
{
    TestQuad quad;
    // With four vertices the highest valid index is 3, so 4 is the first bad one. The mesh that
    // holds it is dropped, while the run still succeeds and draws the other mesh.
    quad.right[2] = 4;  // names a vertex the quad does not have
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(kit::PipelineExecute(kit::DefaultAtomicPipeline(), &quad));
    kit::EndRenderUpdate();
    EXPECT_EQ(device->Log().Draws().size(), 1u);
    // Without an instance reader nothing is drawn and the run fails.
    kit::SetAtomicInstanceReader(nullptr);
    ASSERT_TRUE(Begin());
    EXPECT_FALSE(kit::PipelineExecute(kit::DefaultAtomicPipeline(), &quad));
    kit::EndRenderUpdate();
}

namespace {

int g_paths[2];
// Sends the packet down one of two outputs: material 0x10 takes output 0 and 0x20 takes output 1.
// It returns the dispatch result, so a failure further down also fails this node.
bool ChooseBody(kit::PipelineNode* self, const kit::NodeParam* params)
{
    // Like a material-preparing node: output 1 for the second material.
    int out = params->packet->mesh.material == reinterpret_cast<kit::Material*>(0x20) ? 1 : 0;
    return kit::PacketDispatch(params->packet, out, self, params);
}
// Ends its path by returning true without dispatching, so the packet goes no further and no draw
// is made. The counter it raises is picked by the number CountInit left in the node's private
// data.
bool CountBody(kit::PipelineNode* self, const kit::NodeParam* params)
{
    int slot = *static_cast<int*>(self->PrivateData());
    ++g_paths[slot];
    return true;
}
// Numbers the nodes in turn through a static counter, so two nodes set up one after the other get
// 0 and 1. The counter outlives the pipeline, and the modulo keeps this working as long as nodes
// are made in pairs. Which node gets which number doesn't matter, as both counts must be 1.
bool CountInit(kit::PipelineNode* self)
{
    static int next = 0;
    *static_cast<int*>(self->PrivateData()) = next++ % 2;
    return true;
}

}  // namespace

TEST_F(Pipelines, CustomNodesWithTwoOutputsAndPrivateData)
{
    // Both definitions live on the stack and the nodes refer to them, so the pipeline has to be
    // destroyed before this test returns.
    kit::NodeDefinition choose;
    choose.name = "Choose.tst";
    choose.methods.body = ChooseBody;
    choose.io.outputs.resize(2);
    choose.io.outputs[0].name = "First";
    choose.io.outputs[1].name = "Second";
    kit::NodeDefinition count;
    count.name = "Count.tst";
    count.methods.body = CountBody;
    count.methods.pipelineNodeInit = CountInit;
    // Reserves the int that CountInit writes and CountBody reads; each node has its own.
    count.privateDataSize = sizeof(int);

    kit::Pipeline* material = kit::PipelineCreate();
    kit::PipelineLock(material);
    int32_t a = 0, b = 0, c = 0;
    kit::PipelineAddFragment(material, {&choose}, &a);
    kit::PipelineAddFragment(material, {&count}, &b);
    kit::PipelineAddFragment(material, {&count}, &c);
    ASSERT_TRUE(kit::PipelineConnectOutput(material, material->Node(a), 0, material->Node(b)));
    ASSERT_TRUE(kit::PipelineConnectOutput(material, material->Node(a), 1, material->Node(c)));
    ASSERT_EQ(kit::PipelineUnlock(material), material);
    // The scatter node falls back to this default because the fixture installed no material
    // pipeline getter.
    kit::SetDefaultMaterialPipeline(material);

    g_paths[0] = g_paths[1] = 0;
    TestQuad quad;
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(kit::PipelineExecute(kit::DefaultAtomicPipeline(), &quad));
    kit::EndRenderUpdate();
    EXPECT_EQ(g_paths[0], 1);
    EXPECT_EQ(g_paths[1], 1);
    EXPECT_TRUE(device->Log().Draws().empty()) << "the counting nodes draw nothing";
    // Takes the pipeline out of use as the default before it and its definitions go.
    kit::SetDefaultMaterialPipeline(nullptr);
    kit::PipelineDestroy(material);
}

TEST_F(Pipelines, TheSectorVisibilityTestCullsSectors)
{
    // A sector is read like an atomic here, so the same quad and the same reader serve for both.
    kit::SetWorldSectorInstanceReader(ReadQuad);
    kit::Pipeline* p = kit::PipelineCreate();
    kit::PipelineLock(p);
    kit::PipelineAddFragment(p, {kit::FindNodeDefinition("PVSWorldSector.csl"),
                                 kit::FindNodeDefinition("WorldSectorInstance.csl"),
                                 kit::FindNodeDefinition("WorldSectorEnumerateLights.csl"),
                                 kit::FindNodeDefinition("MaterialScatter.csl")});
    ASSERT_EQ(kit::PipelineUnlock(p), p);
    TestQuad visible, hidden;
    kit::SetSectorVisibilityTest([](void* sector) { return static_cast<TestQuad*>(sector)->flags != 0; });
    hidden.flags = 0;
    ASSERT_TRUE(Begin());
    // Culling counts as success: the run returns true and leaves the log empty.
    EXPECT_TRUE(kit::PipelineExecute(p, &hidden));
    EXPECT_TRUE(device->Log().Draws().empty());
    EXPECT_TRUE(kit::PipelineExecute(p, &visible));
    // Both runs share one update and one log, so a count of 2 also shows that the hidden quad
    // added nothing.
    EXPECT_EQ(device->Log().Draws().size(), 2u);
    kit::EndRenderUpdate();
    // TearDown does not clear this hook, so the test does.
    kit::SetWorldSectorInstanceReader(nullptr);
    kit::PipelineDestroy(p);
}

TEST(Lighting, PerVertexLightTable)
{
    // One vertex at the origin with normal +y; material colour 200 grey.
    struct Case {
        const char* what;
        kit::LightSample light;
        uint32_t flags;
        int red;  // expected red byte
    };
    // Places a light and aims it at the origin, where the vertex is, by negating its position. The
    // direction is left unnormalised, (0, -10, 0) for a light at (0, 10, 0), so the lighting has
    // to cope with any length.
    auto point = [](int type, float x, float y, float z, float radius, float cone) {
        kit::LightSample l;
        l.type = type;
        l.position[0] = x, l.position[1] = y, l.position[2] = z;
        l.direction[0] = -x, l.direction[1] = -y, l.direction[2] = -z;
        l.radius = radius;
        l.coneAngle = cone;
        return l;
    };
    const uint32_t lit = kit::MeshStateLight | kit::MeshStateNormals;
    kit::LightSample half = Ambient(0.5f, 0.5f, 0.5f);
    kit::LightSample sideways = point(0x81, 10, 10, 0, 100, 10);
    sideways.direction[0] = 1, sideways.direction[1] = 0, sideways.direction[2] = 0;  // the cone misses the vertex
    // The 128 rows are halves of 255: an ambient of 0.5, a cosine of 0.5 at 60 degrees, and a
    // distance of 10 within a radius of 20. Without normals the ambient light still counts but a
    // directional light adds nothing. Lit vertices start from black as the prelit flag is off, so
    // a light from below gives 0, while the unlit row keeps the vertex's default colour.
    const Case cases[] = {
        {"ambient", half, lit, 128},
        {"ambient without normals", half, kit::MeshStateLight, 128},
        {"directional from above", Directional(0, -1, 0), lit, 255},
        {"directional at 60 degrees", Directional(0, -0.5f, 0.8660254f), lit, 128},
        {"directional from below", Directional(0, 1, 0), lit, 0},
        {"directional without normals", Directional(0, -1, 0), kit::MeshStateLight, 0},
        {"point above, half the radius", point(0x80, 0, 10, 0, 20, 0), lit, 128},
        {"point out of reach", point(0x80, 0, 10, 0, 5, 0), lit, 0},
        {"spot pointing at it", point(0x81, 0, 10, 0, 20, 10), lit, 128},
        {"spot turned away", sideways, lit, 0},
        {"soft spot on its axis", point(0x82, 0, 10, 0, 20, 30), lit, 128},
        {"not lit: prelit colour only", Directional(0, -1, 0), kit::MeshStateNormals, 255},
    };
    for (const Case& c : cases) {
        kit::Packet p;
        p.mesh.flags = c.flags;
        kit::Im3DVertex v;
        v.nx = 0, v.ny = 1, v.nz = 0;
        p.vertices = {v};
        std::vector<kit::LightSample> lights = {c.light};
        // The packet holds a pointer, so the vector must live until LightPacket returns.
        p.lights = &lights;
        kit::LightPacket(p);
        // Half of 255 is 127.5, so a tolerance of 1 accepts either rounding.
        EXPECT_NEAR(Red(p.vertices[0].argb), c.red, 1) << c.what;
        EXPECT_EQ(p.vertices[0].argb >> 24, 255u) << c.what;
    }
}

TEST(Lighting, SoftSpotsFadeTowardsTheConeEdge)
{
    kit::LightSample l;
    l.type = 0x82;
    l.position[1] = 10;
    l.direction[1] = -1;
    l.direction[2] = 0;
    // So large that distance hardly counts: at x = 9 the vertex is about 13.5 away, roughly 1
    // percent of the radius. What is left is the cone fade and the angle to the normal.
    l.radius = 1000;
    l.coneAngle = 45;
    // Captures the light by reference, so changing its type below affects later calls.
    auto lightAt = [&](float x) {
        kit::Packet p;
        p.mesh.flags = kit::MeshStateLight | kit::MeshStateNormals;
        kit::Im3DVertex v;
        v.x = x;
        v.ny = 1;
        p.vertices = {v};
        std::vector<kit::LightSample> lights = {l};
        p.lights = &lights;
        kit::LightPacket(p);
        return int(Red(p.vertices[0].argb));
    };
    // From a height of 10 these offsets lie about 0, 17, 42 and 48 degrees off the axis. The first
    // three fall inside the 45 degree cone and the last one outside.
    int centre = lightAt(0), inner = lightAt(3), outer = lightAt(9), outside = lightAt(11);
    EXPECT_GT(centre, inner);
    EXPECT_GT(inner, outer);
    EXPECT_EQ(outside, 0);
    l.type = 0x81;  // a hard spot does not fade inside its cone
    // Compared with the soft spot at the same place, not with the centre, because the angle to the
    // normal dims a hard spot at x = 9 too.
    EXPECT_GT(lightAt(9), outer);
}

TEST(Lighting, PrelitColoursModulatedAndRelitFromTheirBase)
{
    kit::Packet p;
    p.mesh.flags = kit::MeshStatePrelit | kit::MeshStateModulateMaterialColor;
    p.mesh.colour[0] = 128;
    p.mesh.colour[3] = 128;
    kit::Im3DVertex v;
    v.argb = 0xFFFF8000;  // opaque orange
    p.vertices = {v};
    kit::LightPacket(p);
    // Red and alpha are 255 * 128 / 255 = 128. Green stays at 0x80 and blue at 0, since their
    // material channels were left at the default.
    EXPECT_EQ(p.vertices[0].argb, 0x80808000u);
    // A second pass (with another material colour) starts from the prelit
    // colours, not from the first pass's result.
    p.mesh.colour[0] = 255;
    p.mesh.colour[3] = 255;
    kit::LightPacket(p);
    // Had the second pass read the first one's result, a material of 255 would have left
    // 0x80808000 unchanged.
    EXPECT_EQ(p.vertices[0].argb, 0xFFFF8000u);
}

TEST(Lighting, LightsThatAreNoNumberAddNothing)
{
    // A half-grey ambient light and a point light above the vertex whose
    // radius or colour is no number: the vertex is lit by the ambient alone.
    const float nan = std::nanf("");
    kit::LightSample point;
    point.type = 0x80;
    point.position[1] = 10;
    point.radius = 20;
    kit::LightSample nanRadius = point, nanColour = point, nanPosition = point;
    nanRadius.radius = nan;
    nanColour.colour[1] = nan;
    nanPosition.position[0] = nan;
    // A comparison with NaN is false, so a plain test for distance beyond radius would let such a
    // light through. One bad field rejects the whole light: with only green bad, red and blue must
    // stay at the ambient level too.
    for (const kit::LightSample& bad : {nanRadius, nanColour, nanPosition}) {
        kit::Packet p;
        p.mesh.flags = kit::MeshStateLight | kit::MeshStateNormals;
        kit::Im3DVertex v;
        v.ny = 1;
        p.vertices = {v};
        std::vector<kit::LightSample> lights = {Ambient(0.5f, 0.5f, 0.5f), bad};
        p.lights = &lights;
        kit::LightPacket(p);
        EXPECT_EQ(p.vertices[0].argb, 0xFF808080u);
    }
}

// Lights over many vertices: each vertex takes every light as it would
// alone in its packet (its own normal and place, the lights in their
// order), and a mesh lit on the device's path matches the packet's.
TEST(Lighting, EachVertexOfADrawTakesItsLightsAsItWouldAlone)
{
    // Placed between good lights, to show that skipping it neither spoils the sum so far nor stops
    // the lights after it.
    kit::LightSample nan = Directional(0, -1, 0);
    nan.colour[1] = std::numeric_limits<float>::quiet_NaN();
    kit::LightSample point;
    point.type = 0x80;
    point.position[0] = 4, point.position[1] = 6;
    point.radius = 12;
    kit::LightSample spot = point;
    spot.type = 0x82;
    spot.direction[0] = 0, spot.direction[1] = -1, spot.direction[2] = 0;
    spot.coneAngle = 40;
    const std::vector<kit::LightSample> lights = {Ambient(0.1f, 0.2f, 0.1f), nan, Directional(0.3f, -1, 0.2f),
                                                  point, spot};
    std::vector<kit::Im3DVertex> vertices;
    for (int i = 0; i < 9; ++i) {
        kit::Im3DVertex v;
        v.x = float(i) - 4.0f, v.z = float(i % 3);
        // At i = 4 the x part is 4 % 3 - 1 = 0 as well, so this normal has length zero and
        // dividing by its length would give NaN.
        v.nx = float(i % 3) - 1.0f, v.ny = i == 4 ? 0.0f : 1.0f, v.nz = i == 4 ? 0.0f : 0.5f;  // one with no normal
        // The steps stay within their channels: the last vertex, i = 8, reaches 0xFFA06040 with no
        // carry from one into the next.
        v.argb = 0xFF202020u + uint32_t(i) * 0x00100804u;
        vertices.push_back(v);
    }
    kit::DeviceMatrix world;
    // Object x becomes world y and object y becomes world -x. The last vertex (4, 0, 2) lands at
    // (1, 6, 2) after the move by (1, 2), so lights and vertices meet in world space only if the
    // matrix is applied.
    world.m[0] = 0.0f, world.m[1] = 1.0f, world.m[4] = -1.0f, world.m[5] = 0.0f;  // a quarter turn about z
    world.m[12] = 1.0f, world.m[13] = 2.0f;
    // Lights a copy, so the source vertices keep their unlit colours for the later calls.
    auto packet = [&](const std::vector<kit::Im3DVertex>& of) {
        kit::Packet p;
        p.mesh.flags = kit::MeshStateLight | kit::MeshStateNormals | kit::MeshStatePrelit;
        p.mesh.hasMatrix = true;
        p.mesh.objectToWorld = world;
        p.vertices = of;
        p.lights = &lights;
        kit::LightPacket(p);
        return p.vertices;
    };
    const std::vector<kit::Im3DVertex> all = packet(vertices);
    kit::MeshLighting lighting;
    lighting.flags = kit::MeshStateLight | kit::MeshStateNormals | kit::MeshStatePrelit;
    lighting.lights = lights.data();
    lighting.lightCount = int32_t(lights.size());
    // The device's path takes the unlit colours as a separate array and writes to an output of its
    // own, leaving its input vertices alone.
    std::vector<uint32_t> base;
    for (const kit::Im3DVertex& v : vertices)
        base.push_back(v.argb);
    std::vector<kit::Im3DVertex> device(vertices.size());
    kit::LightVertices(lighting, &world, vertices.data(), base.data(), int32_t(vertices.size()), device.data());
    std::set<uint32_t> colours;
    for (size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_EQ(all[i].argb, packet({vertices[i]})[0].argb) << "vertex " << i;
        // Equality is exact, so both paths must do the same float operations in the same order.
        // Reordering the sum in one of them can change the last bit and fail here.
        EXPECT_EQ(device[i].argb, all[i].argb) << "vertex " << i;
        colours.insert(all[i].argb);
    }
    // Guards against an empty success: if every vertex came out black or saturated, the
    // comparisons above would pass without proving anything.
    EXPECT_GT(colours.size(), 6u) << "the vertices are lit apart";
}
