// The pipeline manager's fixed set, and what the engine's pipelines do when
// the kit draws through them on the headless device.
#include "renderer_testutil.h"
#include "white_testutil.h"

#include "rendererplugininitlist.h"
#include "w3dmaterialdata.h"
#include "w3dpipelines.h"
#include "w3dplugins.h"
#include "wpipelinemanager.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/pipeline.h"
#include "kit/texture.h"

#include <cmath>

using namespace whitetest;

namespace {

// A null pipeline gives an empty list, so a pipeline the manager failed to make shows up as a
// mismatch of names rather than a crash.
std::vector<std::string> NodeNames(kit::Pipeline* p)
{
    std::vector<std::string> names;
    for (int32_t i = 0; p && i < p->NumNodes(); ++i)
        names.push_back(p->Node(i)->Definition()->name);
    return names;
}

// Runs against an open renderer, since the manager's pipelines are looked up only after its start
// has succeeded. A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs.
class PipelineManagerTest : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        InitQuietly();
        ASSERT_EQ(m_renderer.GetStatus(), 1u);
        m_pipelines = WPipelineManager::Get();
        ASSERT_NE(m_pipelines, nullptr);
    }
    void TearDown() override
    {
        // The material services are reached through a free function, not through the fixture, so a
        // texture finder installed by one test would otherwise still be in place for the next.
        W3dResetMaterialServices();
        RendererFixture::TearDown();
    }

    // A one-triangle geometry 10 units in front of the main camera, with a
    // material, on an atomic owned by `owner`.
    kit::Atomic* MakeAtomic(W3dBase* owner, kit::Material** material)
    {
        // Three vertices and one triangle. The normals point along -z, back towards the camera,
        // which the environment-map test relies on for its texture coordinates.
        kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryNormals);
        kit::MorphTarget* t = g->GetMorphTarget(0);
        t->positions[0] = {-1, -1, 10};
        t->positions[1] = {1, -1, 10};
        t->positions[2] = {0, 1, 10};
        for (int i = 0; i < 3; ++i)
            t->normals[i] = {0, 0, -1};
        g->SetTriangleVertexIndices(0, 0, 1, 2);
        *material = kit::Material::Create();
        g->SetTriangleMaterial(0, *material);
        // The sphere is worked out from the positions, so it has to come after they are filled in.
        g->ComputeMorphTargetSphere(0);
        kit::Atomic* atomic = kit::Atomic::Create();
        atomic->SetFrame(kit::Frame::Create());
        atomic->SetGeometry(g);
        // Gives up the creator's hold only: the atomic goes on drawing this geometry. The material
        // is different, as it is handed back to the caller, who passes it to DestroyAtomic at the
        // end.
        g->Destroy();
        W3dSetAtomicOwner(atomic, owner);
        return atomic;
    }
    void DestroyAtomic(kit::Atomic* atomic, kit::Material* material)
    {
        // The frame is fetched first because the atomic cannot be asked for it once destroyed.
        // MakeAtomic created the frame separately, so it is destroyed separately too.
        kit::Frame* frame = atomic->GetFrame();
        atomic->Destroy();
        frame->Destroy();
        material->Destroy();
    }

    // Renders the atomic through `pipeline` (as the default atomic pipeline)
    // in an update of the main camera; answers the draws logged.
    std::vector<gl::LogEntry> RenderThrough(kit::Atomic* atomic, kit::Pipeline* pipeline)
    {
        // The default pipeline is state of the whole kit, so the old one is kept and put back
        // after the render; later renders and the checks on the defaults depend on it.
        kit::Pipeline* saved = kit::DefaultAtomicPipeline();
        kit::SetDefaultAtomicPipeline(pipeline);
        // With the log emptied here, the answer and any later look at the log cover this one
        // render.
        m_device->ClearLog();
        kit::Camera* camera = m_renderer.GetMainCamera();
        EXPECT_TRUE(kit::CameraBeginUpdate(camera));
        atomic->Render();
        kit::CameraEndUpdate(camera);
        kit::SetDefaultAtomicPipeline(saved);
        // Draws() gives pointers to log entries, and the next call clears the log; copies let a
        // test keep the result.
        std::vector<gl::LogEntry> out;
        for (const gl::LogEntry* e : m_device->Log().Draws())
            out.push_back(*e);
        return out;
    }

    // Borrowed from WPipelineManager::Get(); the fixture does not delete it.
    WPipelineManager* m_pipelines = nullptr;
};

TEST_F(PipelineManagerTest, TheSetHasItsFixedIndicesAndDestroyLeavesTheKitsPipelines)
{
    EXPECT_EQ(m_pipelines->IsReady(), 1);
    kit::Pipeline* kitAtomic = m_pipelines->GetAtomicPipeline(0);
    kit::Pipeline* kitSector = m_pipelines->GetSectorPipeline(0);
    kit::Pipeline* kitMaterial = m_pipelines->GetMaterialPipeline(0);
    EXPECT_EQ(kitAtomic, kit::GenericAtomicPipeline());
    EXPECT_EQ(kitSector, kit::GenericWorldSectorPipeline());
    EXPECT_EQ(kitMaterial, kit::GenericMaterialPipeline());
    // Installed: the kit's atomic and sector pipelines, our environment-map
    // material pipeline.
    EXPECT_EQ(kit::DefaultAtomicPipeline(), kitAtomic);
    EXPECT_EQ(kit::DefaultWorldSectorPipeline(), kitSector);
    EXPECT_EQ(kit::DefaultMaterialPipeline(), m_pipelines->GetMaterialPipeline(2));

    using Names = std::vector<std::string>;
    // Index 0 of each kind is the kit's own pipeline and is checked by identity above; the table
    // covers the others by their node names. Order and repeats count: material pipeline 2 must
    // hold DX7SubmitWithLight.csl at positions 1, 2 and 4.
    const struct {
        kit::Pipeline* pipeline;
        Names nodes;
    } table[] = {
        {m_pipelines->GetAtomicPipeline(1), {"AtomicInstance.csl", "AtomicEnumerateLights.csl", "MaterialScatter.csl"}},
        {m_pipelines->GetAtomicPipeline(2), {"DummyAtomicNode"}},
        {m_pipelines->GetAtomicPipeline(3), {"DummyAtomicNodeWithPVS"}},
        {m_pipelines->GetSectorPipeline(1),
         {"PVSWorldSector.csl", "WorldSectorInstance.csl", "WorldSectorEnumerateLights.csl", "MaterialScatter.csl"}},
        {m_pipelines->GetSectorPipeline(2),
         {"WorldSectorInstance.csl", "WorldSectorEnumerateLights.csl", "MaterialScatter.csl"}},
        {m_pipelines->GetMaterialPipeline(1),
         {"Transform.csl", "CullTriangle.csl", "PreLight.csl", "Light.csl", "PostLight.csl", "ClipTriangle.csl",
          "SubmitTriangle.csl"}},
        {m_pipelines->GetMaterialPipeline(2),
         {"MaterialPrepare.tkv", "DX7SubmitWithLight.csl", "DX7SubmitWithLight.csl", "EnvMap.tkv",
          "DX7SubmitWithLight.csl"}},
    };
    for (const auto& row : table)
        EXPECT_EQ(NodeNames(row.pipeline), row.nodes);
    // The sector pipeline of world renders without PVS uses the device's
    // instance node; the environment pipeline's first node forks.
    EXPECT_EQ(m_pipelines->GetSectorPipeline(2)->Node(0)->Definition(),
              kit::FindNodeDefinition("WorldSectorInstance.csl", kit::NodeFamily::Device));
    // Output 0 leads to node 1 and output 1 to node 2, which are both DX7SubmitWithLight.csl nodes
    // in the table above.
    kit::PipelineNode* prepare = m_pipelines->GetMaterialPipeline(2)->Node(0);
    EXPECT_EQ(prepare->Output(0), 1);
    EXPECT_EQ(prepare->Output(1), 2);
    EXPECT_EQ(*static_cast<BkUInt32*>(prepare->PrivateData()), 1u);

    // Collected before Destroy, while the manager can still be asked for them: atomic 1 to 3,
    // sector 1 and 2, material 1 and 2, seven in all. Afterwards the pointers are only handed to
    // PipelineIsLive, as the pipelines themselves are gone.
    std::vector<kit::Pipeline*> ours;
    for (int i = 1; i < 4; ++i)
        ours.push_back(m_pipelines->GetAtomicPipeline(i));
    for (int i = 1; i < 3; ++i) {
        ours.push_back(m_pipelines->GetSectorPipeline(i));
        ours.push_back(m_pipelines->GetMaterialPipeline(i));
    }
    EXPECT_EQ(m_pipelines->Destroy(), 1);
    for (kit::Pipeline* p : ours)
        EXPECT_FALSE(kit::PipelineIsLive(p));
    for (kit::Pipeline* p : {kitAtomic, kitSector, kitMaterial})
        EXPECT_TRUE(kit::PipelineIsLive(p));
    // Destroy must also put the kit's material pipeline back as the default, or the kit would go
    // on drawing through a destroyed one.
    EXPECT_EQ(kit::DefaultMaterialPipeline(), kitMaterial);
    EXPECT_EQ(m_pipelines->HasPipelines(), 0);
}

TEST_F(PipelineManagerTest, TheDummyPipelineMarksTheOwnerAndDrawsNothing)
{
    TestNode* node = TestNode::Create("owner");
    // The test holds its own reference for as long as the atomic may point to the node and the
    // flags are read. It is released last, after the atomic has been destroyed.
    BkRefCounted::AddRef(node);
    kit::Material* material = nullptr;
    kit::Atomic* atomic = MakeAtomic(node, &material);

    // Through the engine's atomic pipeline the triangle is drawn.
    EXPECT_EQ(RenderThrough(atomic, m_pipelines->GetAtomicPipeline(1)).size(), 1u) << m_device->Log().Describe();

    for (int index : {2, 3}) {  // without PVS data every atomic passes the PVS test
        // Cleared for each index, so that pipeline 3 has to set both marks itself and cannot pass
        // on those left by pipeline 2.
        node->m_visible = 0;
        node->m_drawn = 0;
        EXPECT_TRUE(RenderThrough(atomic, m_pipelines->GetAtomicPipeline(index)).empty()) << index;
        EXPECT_EQ(node->m_visible, 1) << index;
        EXPECT_EQ(node->m_drawn, 1) << index;
    }
    // An atomic without an owner is passed over quietly.
    W3dSetAtomicOwner(atomic, nullptr);
    EXPECT_TRUE(RenderThrough(atomic, m_pipelines->GetAtomicPipeline(2)).empty());

    DestroyAtomic(atomic, material);
    BkRefCounted::Release(node);
}

TEST_F(PipelineManagerTest, MaterialsAreCulledPerKindAndEnvironmentMapsDrawASecondPass)
{
    kit::Texture* chrome = kit::Texture::Create(nullptr);
    // The finder is a lambda without captures, so it cannot see the local `chrome`; a static
    // variable can be used without capturing it.
    static kit::Texture* s_chrome = nullptr;
    s_chrome = chrome;
    W3dGetMaterialServices().findTexture = [](const char*) {
        // Each lookup hands out a reference of its own. The one from Create stays with the test
        // until chrome->Destroy() at the end.
        s_chrome->AddRef();
        return s_chrome;
    };
    kit::Material* material = nullptr;
    kit::Atomic* atomic = MakeAtomic(nullptr, &material);
    W3dMaterialData* data = W3dGetMaterialData(material);
    kit::Pipeline* instance = m_pipelines->GetAtomicPipeline(1);

    // Plain, then double-sided, then double-sided with an environment map.
    std::vector<gl::LogEntry> draws = RenderThrough(atomic, instance);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].states.cull, kit::CullClockwise);

    // The flag is set straight in the material's plug-in data, with no call to tell the pipeline,
    // so the next render has to read it afresh.
    data->flags |= kW3dMaterialDoubleSided;
    draws = RenderThrough(atomic, instance);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].states.cull, kit::CullNone);
    draws = RenderThrough(atomic, instance);  // same kind: the device is not touched
    // RenderThrough emptied the log, so this counts the cull mode changes of the second
    // double-sided render alone.
    size_t cullChanges = 0;
    for (const gl::LogEntry& e : m_device->Log().Entries())
        cullChanges += e.kind == gl::LogKind::State && e.state == kit::rsCullMode;
    EXPECT_EQ(cullChanges, 0u);

    // The same triangle is now drawn twice. With these factors the second draw adds the map,
    // scaled by its alpha, to what the first one left: result = map * alpha + destination.
    ASSERT_EQ(W3dMaterialSetEnvironmentMap(data, "chrome", kit::BlendSrcAlpha, kit::BlendOne), 1);
    draws = RenderThrough(atomic, instance);
    ASSERT_EQ(draws.size(), 2u) << m_device->Log().Describe();
    EXPECT_EQ(draws[1].states.srcBlend, kit::BlendSrcAlpha);
    EXPECT_EQ(draws[1].states.destBlend, kit::BlendOne);
    EXPECT_TRUE(draws[1].states.vertexAlpha);
    // The camera looks straight at the triangle's face: the reflection runs
    // along z and every vertex maps near the map's centre.
    for (const gl::LoggedVertex& v : draws[1].vertices) {
        EXPECT_NEAR(v.u, 0.5f, 0.05f);
        EXPECT_NEAR(v.v, 0.5f, 0.05f);
    }

    DestroyAtomic(atomic, material);
    chrome->Destroy();
}

// Read by the extension callback each time a renderer starts. The callback is not taken off the
// list again, so this must go back to false or later starts in the same process would fail as
// well.
bool g_failExtensions = false;

// Uses the plain renderer fixture because the test starts and shuts down renderers itself.
TEST_F(RendererFixture, PluginsAreRegisteredAndALateFailureAddsNoStatusCode)
{
    // The engine's plug-ins came through the plug-in list.
    InitQuietly();
    ASSERT_EQ(m_renderer.GetStatus(), 1u);
    EXPECT_GE(kit::GetPluginOffset(kit::ObjectKind::Atomic, kW3dAtomicOwnerPluginId), 0);
    EXPECT_GE(kit::GetPluginOffset(kit::ObjectKind::WorldSector, kW3dSectorDataPluginId), 0);
    EXPECT_GE(kit::GetPluginOffset(kit::ObjectKind::Geometry, kW3dGeometryDataPluginId), 0);
    EXPECT_GE(kit::GetPluginOffset(kit::ObjectKind::Material, kW3dMaterialPluginId), 0);
    EXPECT_TRUE(kit::IsPluginAttached(kit::PluginSet::Skin));
    EXPECT_TRUE(kit::IsPluginAttached(kit::PluginSet::Particles));
    // The kit's state is shared by the whole process, so the first renderer has to be shut down
    // before `fresh` starts.
    m_renderer.Shutdown();

    // An extension that fails stops the start with the kit terminated and
    // everything released, and no status code; the next try succeeds.
    static bool added = false;
    // The test body can run more than once in a process, for instance under --gtest_repeat; the
    // guard keeps the callback from being added again.
    if (!added) {
        added = true;
        RendererExtensionList::Instance()->Add([] { return g_failExtensions ? BkInt32(0) : BkInt32(1); });
    }
    g_failExtensions = true;
    WRenderer fresh;
    testing::internal::CaptureStdout();
    fresh.Init(m_settings);
    testing::internal::GetCapturedStdout();
    g_failExtensions = false;
    // Only the created status is left, unlike failures in the start's own steps, which each add a
    // bit.
    EXPECT_EQ(fresh.GetStatus(), WRenderer::kStatusCreated);
    EXPECT_EQ(kit::State(), kit::EngineState::Terminated);
    EXPECT_EQ(fresh.GetViewport(), nullptr);
    EXPECT_EQ(fresh.GetMainCamera(), nullptr);
    EXPECT_EQ(WPipelineManager::Get()->HasPipelines(), 0);
    // Walks every object kind, so whatever the broken-off start had already created must have been
    // released, not just the viewport and camera checked above.
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind(k)), 0) << k;
    testing::internal::CaptureStdout();
    fresh.Init(m_settings);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fresh.GetStatus(), 1u);
    fresh.Shutdown();
}

TEST(EnvMapTexCoords, StayNearTheCentreAndAReflectionAlongZGivesIt)
{
    // The camera sits on the z axis and the normal points straight at it, so the view ray is
    // reflected back along z and lands on the centre, 0.5.
    const float camera[3] = {0, 0, -10};
    const float origin[3] = {0, 0, 0};
    const float facing[3] = {0, 0, -1};
    float u = 0, v = 0;
    W3dEnvMapTexCoords(camera, origin, facing, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // Five normals against four camera positions, 20 pairs, including normals that face away from
    // the camera.
    const float normals[][3] = {{1, 0, 0}, {0, 1, 0}, {0.6f, 0.8f, 0}, {0.577f, 0.577f, 0.577f}, {0, 0, 1}};
    const float cameras[][3] = {{5, 0, 0}, {0, -7, 3}, {100, 100, 100}, {0.1f, 0, 0}};
    for (const auto& n : normals)
        for (const auto& c : cameras) {
            W3dEnvMapTexCoords(c, origin, n, &u, &v);
            // Both coordinates must stay between 0.45 and 0.55 whatever the angle; the extra 1e-6
            // allows for float rounding at the limits.
            EXPECT_LE(std::fabs(u - 0.5f), 0.05f + 1e-6f);
            EXPECT_LE(std::fabs(v - 0.5f), 0.05f + 1e-6f);
        }
}

}  // namespace
