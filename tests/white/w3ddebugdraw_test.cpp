// Debug line drawing and the render utilities, drawn through a started
// renderer on the headless device and read back from its draw log.
#include "w3ddebugdraw.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"
#include "wrenderer.h"

#include "gl/headless.h"
#include "kit/atomic.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/raster.h"
#include "kit/renderstate.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Starts a whole renderer on a headless device for each test and leaves the main camera's update
// open, so that the tests can call the drawing functions directly and then read the draw log.
class DebugDrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Ends a kit that may still be running, since the device has to be installed before the
        // renderer starts.
        kit::Terminate();
        auto device = std::make_unique<gl::HeadlessDevice>();
        // The raw pointer is taken before the move below, which hands ownership to the kit; it
        // must not be used after RemoveDevice.
        m_device = device.get();
        // The tests look at logged vertices, indices and states, so no pixels are needed.
        m_device->SetRasterise(false);
        kit::InstallDevice(std::move(device));
        WVideoModeSettings settings;
        settings.m_modeWidth = 800;
        settings.m_modeHeight = 600;
        settings.m_colorDepth = 32;
        settings.m_zDepth = 16;
        // Init writes to stdout; the text is captured and dropped to keep the test output
        // readable.
        testing::internal::CaptureStdout();
        m_renderer.Init(settings);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(m_renderer.GetStatus(), 1u);
        m_renderer.ShowScreen();  // frees the vertices the start-up frame took
        // Drawing takes place between the begin here and the end in TearDown.
        ASSERT_TRUE(kit::CameraBeginUpdate(m_renderer.GetMainCamera()));
        // Drops what start-up logged, so a test can count its own draws from zero.
        m_device->ClearLog();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the update is closed while the renderer still has its camera,
        // and the device goes last.
        kit::CameraEndUpdate(m_renderer.GetMainCamera());
        m_renderer.Shutdown();
        kit::Terminate();
        kit::RemoveDevice();
    }

    // The pointers refer to entries of the device's log, so fetch them again after ClearLog
    // instead of keeping old ones.
    std::vector<const gl::LogEntry*> Draws() const { return m_device->Log().Draws(); }

    static BkUInt32 Argb(kit::Rgba c) { return W3dPackArgb(c); }

    gl::HeadlessDevice* m_device = nullptr;
    // The hooks reach the renderer object of the program.
    WRenderer& m_renderer = *WRenderer::Instance();
};

// A geometry of `triangles` (vertex indices), positions 0..n-1 along x, one
// material, strips or lists.
kit::Geometry* MakeGeometry(int vertexCount, const std::vector<std::array<uint32_t, 3>>& triangles, bool strips)
{
    kit::Geometry* g = kit::Geometry::Create(vertexCount, int(triangles.size()),
                                             kit::GeometryPositions | (strips ? kit::GeometryTriStrip : 0u));
    kit::Material* m = kit::Material::Create();
    // Positions, indices and materials are all written between this lock and the Unlock below.
    g->Lock(kit::LockAll);
    // The y value alternates 0, 1, 0, 1, so vertex 1 sits at (1, 1, 0); the tests use it to tell a
    // moved vertex from an unmoved one.
    for (int i = 0; i < vertexCount; ++i)
        g->GetMorphTarget(0)->positions[i] = {float(i), float(i % 2), 0};
    for (size_t t = 0; t < triangles.size(); ++t) {
        g->SetTriangleVertexIndices(int(t), triangles[t][0], triangles[t][1], triangles[t][2]);
        g->SetTriangleMaterial(int(t), m);
    }
    g->Unlock();
    // Drops the creator's reference; the geometry keeps the material alive through its triangles.
    m->Destroy();
    return g;
}

TEST_F(DebugDrawTest, BoxEdgesAndAMarkerFiftyUnitsLongInWorldSpace)
{
    kit::Matrix m = kit::MatrixIdentityValue();
    kit::MatrixScale(&m, {2, 2, 2}, kit::Combine::Replace);
    m.pos = {100, 0, 0};
    // With scale 2 and offset 100, B = (1, 2, 3) lands on (102, 4, 6) and A = (-1, -2, -3) on (98,
    // -4, -6).
    W3dDrawBox({-1, -2, -3}, {1, 2, 3}, {10, 20, 30, 40}, &m);  // the scene-node entry point

    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const gl::LogEntry& d = *draws[0];
    EXPECT_EQ(d.prim, kit::PrimType::LineList);
    // Eight corners plus four marker vertices make 12. The 30 indices are 15 lines: 12 box edges
    // and 3 marker axes.
    ASSERT_EQ(d.vertices.size(), 12u);
    EXPECT_EQ(d.indices.size(), 30u);
    EXPECT_EQ(d.states.texture, nullptr);
    // Corner 0 is B, corner 7 is A, scaled and moved by the matrix.
    EXPECT_FLOAT_EQ(d.vertices[0].x, 102);
    EXPECT_FLOAT_EQ(d.vertices[0].z, 6);
    EXPECT_FLOAT_EQ(d.vertices[7].x, 98);
    EXPECT_FLOAT_EQ(d.vertices[7].y, -4);
    EXPECT_EQ(d.vertices[0].argb, 0x280A141Eu);
    // The marker: 25 units in the matrix's space, 50 in the world.
    EXPECT_FLOAT_EQ(d.vertices[9].x - d.vertices[8].x, 50);
    EXPECT_FLOAT_EQ(d.vertices[10].y - d.vertices[8].y, 50);
    EXPECT_FLOAT_EQ(d.vertices[11].z - d.vertices[8].z, 50);
    EXPECT_EQ(d.vertices[8].argb, 0xFFFFFFFFu);
    // Vertex 8 is the marker's white origin; the ends of its x, y and z axes are red, green and
    // blue.
    EXPECT_EQ(d.vertices[9].argb, 0xFFFF0000u);
    EXPECT_EQ(d.vertices[10].argb, 0xFF00FF00u);
    EXPECT_EQ(d.vertices[11].argb, 0xFF0000FFu);
    // The box takes from the renderer's frame pool just the vertices it draws.
    EXPECT_EQ(m_renderer.GetUsedFrameVertices(), 12u);

    // Without a matrix the marker is 50 units too.
    m_device->ClearLog();
    W3dDebugDrawBox({0, 0, 0}, {1, 1, 1}, {255, 255, 0, 255}, nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_FLOAT_EQ(Draws()[0]->vertices[9].x, 50);

    // A matrix without a right vector gives no infinite marker.
    m_device->ClearLog();
    kit::Matrix flat = kit::MatrixIdentityValue();
    // The length of this vector is 0, and a marker size divided by it would be infinite or not a
    // number. The loop below checks that every vertex stays finite.
    flat.right = {0, 0, 0};
    W3dDrawBox({0, 0, 0}, {1, 1, 1}, {255, 255, 0, 255}, &flat);
    ASSERT_EQ(Draws().size(), 1u);
    for (const gl::LoggedVertex& v : Draws()[0]->vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

TEST_F(DebugDrawTest, DrawingsThatDoNotFitThePoolAreSkippedWhole)
{
    // The pool holds 1000 vertices, so 989 taken leaves 11, one fewer than the 12 a box needs.
    ASSERT_NE(m_renderer.AllocFrameVertices(989), nullptr);  // 11 left
    W3dDrawBox({0, 0, 0}, {1, 1, 1}, {255, 255, 255, 255}, nullptr);
    // Twelve vertices miss the free space by one, although the single triangle uses just three of
    // them: room is needed for the geometry's whole vertex array.
    kit::Geometry* g = MakeGeometry(12, {{0, 1, 2}}, true);
    EXPECT_EQ(W3dDrawGeometryMesh({255, 0, 0, 255}, nullptr, g, 0, 0), 1);  // short pool: 1, nothing drawn
    EXPECT_TRUE(Draws().empty());
    // A skipped drawing must not take part of the pool either, so the count stays at 989.
    EXPECT_EQ(m_renderer.GetUsedFrameVertices(), 989u);
    // 11 free vertices are enough for a geometry of 11.
    kit::Geometry* small = MakeGeometry(11, {{0, 1, 2}}, true);
    // The exact fit has to succeed, which pins the limit at "not more than free" and not "less
    // than free".
    EXPECT_EQ(W3dDrawGeometryMesh({255, 0, 0, 255}, nullptr, small, 0, 0), 1);
    EXPECT_EQ(Draws().size(), 1u);
    small->Destroy();
    g->Destroy();
}

TEST_F(DebugDrawTest, MeshesDrawByTheirTypeAndAnswerZeroWhenMissing)
{
    // Strips are drawn as a polyline through the mesh's indices.
    kit::Geometry* strip = MakeGeometry(4, {{0, 1, 2}, {1, 3, 2}}, true);
    // One material gives one mesh, so index 0 is the only valid one and index 1 yields null below.
    ASSERT_EQ(W3dCountGeometryMeshes(strip), 1);
    const kit::Mesh* mesh = W3dGetGeometryMesh(strip, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(W3dGetGeometryMeshHeader(strip)->type, kit::MeshType::TriangleStrip);
    EXPECT_EQ(W3dGetGeometryMesh(strip, 1), nullptr);
    kit::Matrix m = kit::MatrixIdentityValue();
    // Moves the mesh up by 10, so vertex 1 with y = 1 must be logged at y = 11.
    m.pos = {0, 10, 0};
    EXPECT_EQ(W3dDrawGeometryMesh({0, 255, 0, 255}, &m, strip, 0, 0), 1);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->prim, kit::PrimType::PolyLine);
    // The strip's indices go to the polyline unchanged, with no expansion into separate edges.
    EXPECT_EQ(draws[0]->indices, std::vector<uint32_t>(mesh->indices, mesh->indices + mesh->indexCount));
    EXPECT_FLOAT_EQ(draws[0]->vertices[1].y, 11);
    EXPECT_EQ(draws[0]->vertices[1].argb, 0xFF00FF00u);

    // A triangle list draws nothing (it is not missing: 1).
    m_device->ClearLog();
    kit::Geometry* list = MakeGeometry(3, {{0, 1, 2}}, false);
    EXPECT_EQ(W3dGetGeometryMeshHeader(list)->type, kit::MeshType::TriangleList);
    // A result of 1 does not mean that something was drawn; it says that the mesh was found.
    EXPECT_EQ(W3dDrawGeometryMesh({0, 255, 0, 255}, nullptr, list, 0, 0), 1);
    EXPECT_TRUE(Draws().empty());

    // Missing mesh, morph target or geometry: 0.
    EXPECT_EQ(W3dDrawGeometryMesh({0, 255, 0, 255}, nullptr, strip, 1, 0), 0);
    // The last two arguments are the mesh index and the morph target. A negative index is refused
    // like one past the end, and the geometry has only morph target 0.
    EXPECT_EQ(W3dDrawGeometryMesh({0, 255, 0, 255}, nullptr, strip, -1, 0), 0);
    EXPECT_EQ(W3dDrawGeometryMesh({0, 255, 0, 255}, nullptr, strip, 0, 1), 0);
    EXPECT_EQ(W3dDrawGeometryMesh({0, 255, 0, 255}, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(W3dCountGeometryMeshes(nullptr), 0);
    // The log was cleared before the triangle list, so this covers the failed calls above as well.
    EXPECT_TRUE(Draws().empty());
    list->Destroy();
    strip->Destroy();
}

TEST_F(DebugDrawTest, WireframeDrawsEveryTriangleEdgeInTheAtomicsPlace)
{
    kit::Geometry* g = MakeGeometry(4, {{0, 1, 2}, {1, 3, 2}}, false);
    kit::Frame* f = kit::Frame::Create();
    f->Translate({0, 0, 5}, kit::Combine::Replace);
    kit::Atomic* a = kit::Atomic::Create();
    a->SetGeometry(g);
    // Without a frame the atomic has no place in the world, so the call returns without a draw.
    W3dDrawAtomicWireframe(a, {1, 2, 3, 4});  // no frame: nothing
    EXPECT_TRUE(Draws().empty());
    a->SetFrame(f);
    W3dDrawAtomicWireframe(a, {1, 2, 3, 4});
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->prim, kit::PrimType::LineList);
    // Triangle (a, b, c) gives the lines a-b, a-c, b-c. So (0, 1, 2) gives 0-1, 0-2, 1-2 and (1,
    // 3, 2) gives 1-3, 1-2, 3-2; the shared edge 1-2 is drawn twice.
    EXPECT_EQ(draws[0]->indices, (std::vector<uint32_t>{0, 1, 0, 2, 1, 2, 1, 3, 1, 2, 3, 2}));
    // The geometry lies at z = 0, so the 5 can only come from the atomic's frame.
    EXPECT_FLOAT_EQ(draws[0]->vertices[3].z, 5);
    EXPECT_EQ(draws[0]->vertices[0].argb, 0x04010203u);
    a->Destroy();
    g->Destroy();
    f->Destroy();
}

TEST_F(DebugDrawTest, FrameAxesAndLinksWalkTheHierarchyDepthFirst)
{
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* root = kit::Frame::Create();
    kit::Frame* child = kit::Frame::Create();
    kit::Frame* grandchild = kit::Frame::Create();
    kit::Frame* second = kit::Frame::Create();
    root->Translate({100, 0, 0}, kit::Combine::Replace);
    child->Translate({0, 10, 0}, kit::Combine::Replace);
    grandchild->Translate({0, 0, 20}, kit::Combine::Replace);
    second->Translate({0, -30, 0}, kit::Combine::Replace);
    // Builds root with the children child and second, and grandchild below child. Depth first,
    // that reads child, grandchild, second.
    root->AddChild(child);
    child->AddChild(grandchild);
    root->AddChild(second);
    clump->SetFrame(root);

    W3dDrawFrameAxes(clump);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);  // child, grandchild, second; not the clump's frame
    // The offsets add up along the tree: child is at (100, 10, 0), grandchild at (100, 10, 20) and
    // second at (100, -30, 0).
    EXPECT_FLOAT_EQ(draws[0]->vertices[0].y, 10);
    EXPECT_FLOAT_EQ(draws[1]->vertices[0].z, 20);
    EXPECT_FLOAT_EQ(draws[2]->vertices[0].y, -30);
    // Each axis is 15 units long, and the three lines share vertex 0, the frame's origin.
    EXPECT_FLOAT_EQ(draws[1]->vertices[1].x - draws[1]->vertices[0].x, 15);
    EXPECT_EQ(draws[0]->indices, (std::vector<uint32_t>{0, 1, 0, 2, 0, 3}));

    // Links end on the parent's world origin.
    m_device->ClearLog();
    W3dDrawFrameLinks(clump);
    draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    // The second draw links grandchild at (100, 10, 20) to its parent child at (100, 10, 0), dark
    // at the near end and white at the parent.
    const gl::LoggedVertex& from = draws[1]->vertices[0];
    const gl::LoggedVertex& to = draws[1]->vertices[1];
    EXPECT_FLOAT_EQ(from.x, 100);
    EXPECT_FLOAT_EQ(from.y, 10);
    EXPECT_FLOAT_EQ(from.z, 20);
    EXPECT_FLOAT_EQ(to.x, 100);
    EXPECT_FLOAT_EQ(to.y, 10);
    // EXPECT_FLOAT_EQ allows only a few units in the last place, which is next to nothing around
    // 0, so a small rounding error needs an absolute tolerance.
    EXPECT_NEAR(to.z, 0, 1e-5);
    EXPECT_EQ(from.argb, 0xFF202020u);
    EXPECT_EQ(to.argb, 0xFFFFFFFFu);

    // Detaches the hierarchy first; the clump and the frames are then destroyed separately.
    clump->SetFrame(nullptr);
    clump->Destroy();
    root->DestroyHierarchy();
}

TEST_F(DebugDrawTest, SectorMeshesAndTheWorldCounts)
{
    // Two triangles far apart, one per sector, drawn as strips.
    std::vector<kit::V3d> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {100, 0, 0}, {101, 0, 0}, {100, 1, 0}};
    // Each entry holds three vertex indices followed by a material index, here 0 for both.
    std::vector<kit::Triangle> tris = {{{0, 1, 2}, 0}, {{3, 4, 5}, 0}};
    kit::Material* material = kit::Material::Create();
    kit::WorldDescription d;
    d.flags = kit::WorldPositions | kit::WorldTriStrip;
    d.vertexCount = 6;
    d.positions = points.data();
    d.triangleCount = 2;
    d.triangles = tris.data();
    d.materialCount = 1;
    d.materials = &material;
    // A limit of one triangle forces the builder to split the two triangles into two sectors.
    d.maxSectorTriangles = 1;
    kit::World* world = kit::World::Create(d);
    // The world keeps its own hold on the material, so the creator's reference can go before the
    // world is used.
    material->Destroy();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(W3dCountWorldSectors(world), 2);
    // Sector 1 is the one with the far triangle, which the x >= 100 check below relies on.
    kit::WorldSector* sector = world->GetSector(1);
    ASSERT_EQ(W3dCountSectorMeshes(sector), 1);
    EXPECT_NE(W3dGetSectorMesh(sector, 0), nullptr);
    EXPECT_EQ(W3dGetSectorMesh(sector, 1), nullptr);
    EXPECT_EQ(W3dGetSectorMeshHeader(sector)->type, kit::MeshType::TriangleStrip);

    EXPECT_EQ(W3dDrawSectorMesh({255, 0, 255, 255}, sector, 0), 1);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->prim, kit::PrimType::PolyLine);
    EXPECT_EQ(draws[0]->vertices.size(), size_t(sector->VertexCount()));
    EXPECT_GE(draws[0]->vertices[0].x, 100);  // world coordinates
    // As with geometries, a mesh index past the end or a null owner answers 0.
    EXPECT_EQ(W3dDrawSectorMesh({255, 0, 255, 255}, sector, 1), 0);
    EXPECT_EQ(W3dDrawSectorMesh({255, 0, 255, 255}, nullptr, 0), 0);

    // Lights of both lists count.
    EXPECT_EQ(W3dCountWorldLights(world), 0);
    kit::Light* ambient = kit::Light::Create(kit::LightAmbient);
    kit::Light* point = kit::Light::Create(kit::LightPoint);
    world->AddLight(ambient);
    world->AddLight(point);
    EXPECT_EQ(W3dCountWorldLights(world), 2);
    // The test owns both lights and takes them out of the world before it destroys them.
    world->RemoveLight(ambient);
    world->RemoveLight(point);
    ambient->Destroy();
    point->Destroy();
    world->Destroy();
    EXPECT_EQ(W3dCountWorldLights(nullptr), 0);
}

// Adds 10 to red, green and blue and keeps the low 8 bits: 250 + 10 = 260 becomes 4, 246 + 10 =
// 256 becomes 0, and 245 just reaches 255 without wrapping. Alpha 7 stays 7.
TEST(DebugDrawColour, BrightenWrapsEachColourChannelAndKeepsAlpha)
{
    struct Case {
        kit::Rgba in, out;
    };
    for (const Case& c : {Case{{250, 0, 128, 7}, {4, 10, 138, 7}}, Case{{245, 246, 255, 255}, {255, 0, 9, 255}}}) {
        kit::Rgba colour = c.in;
        W3dBrightenColour(colour);
        EXPECT_EQ(colour.r, c.out.r);
        EXPECT_EQ(colour.g, c.out.g);
        EXPECT_EQ(colour.b, c.out.b);
        EXPECT_EQ(colour.a, c.out.a);
    }
}

// Each channel is a + (b - a) x t with the fraction cut off, so 255 x 0.5 = 127.5 gives 127. The
// factor is not limited to [0, 1]: 200 x 1.5 = 300 loses its ninth bit and becomes 44.
TEST(RenderUtils, LerpColourTruncatesEachChannel)
{
    struct Case {
        kit::Rgba a, b;
        float t;
        kit::Rgba out;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, {200, 100, 50, 0}, 0.0f, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, {200, 100, 50, 0}, 1.0f, {200, 100, 50, 0}},
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f, {127, 127, 127, 127}},
        {{0, 0, 0, 0}, {200, 0, 0, 0}, 1.5f, {44, 0, 0, 0}},  // 300 kept to 8 bits
        {{9, 9, 9, 9}, {200, 0, 0, 0}, std::nanf(""), {0, 0, 0, 0}},  // no integer: 0
    };
    for (const Case& c : cases) {
        kit::Rgba out;
        W3dLerpColor(out, c.a, c.b, c.t);
        EXPECT_EQ(out.r, c.out.r) << c.t;
        EXPECT_EQ(out.g, c.out.g) << c.t;
        EXPECT_EQ(out.b, c.out.b) << c.t;
        EXPECT_EQ(out.a, c.out.a) << c.t;
    }
}

TEST_F(DebugDrawTest, BeamSidesAddressingAndTheStatesLeftBehind)
{
    kit::Raster* raster = kit::RasterCreate(8, 8, 32, kit::kRasterTexture);
    ASSERT_NE(raster, nullptr);
    // Sets blend values that differ from both the ones used in the draw and the ones left after
    // it, so either change shows.
    kit::RenderStateSet(kit::rsSrcBlend, kit::BlendZero);  // restored to fixed values, not to these
    kit::RenderStateSet(kit::rsDestBlend, kit::BlendZero);

    // A vertical beam takes the fixed sides (1, 0, 0) and (0, 0, 1).
    EXPECT_EQ(W3dDrawCrossQuadBeam({0, 0, 0}, {0, 10, 0}, 2.0f, raster, {255, 128, 0, 255}, nullptr, 0.2f, 0.5f), 1);
    auto draws = Draws();
    // The beam is two crossed quads, drawn one after the other from one block of eight vertices.
    ASSERT_EQ(draws.size(), 2u);
    const gl::LogEntry& first = *draws[0];
    EXPECT_EQ(first.prim, kit::PrimType::TriStrip);
    ASSERT_EQ(first.vertices.size(), 8u);
    // Quad 1 along s2 = (0, 0, 1) x 2, quad 2 along s1 = (1, 0, 0) x 2.
    EXPECT_FLOAT_EQ(first.vertices[0].z, 2);
    EXPECT_FLOAT_EQ(first.vertices[1].y, 10);
    EXPECT_FLOAT_EQ(first.vertices[2].z, -2);
    EXPECT_FLOAT_EQ(first.vertices[4].x, 2);
    EXPECT_FLOAT_EQ(first.vertices[6].x, -2);
    // The last two arguments are the start and the span of u, so the far end has 0.2 + 0.5 = 0.7.
    // Across the beam v runs from 1 on the plus side to 0 on the minus side.
    EXPECT_FLOAT_EQ(first.vertices[1].u, 0.7f);
    EXPECT_FLOAT_EQ(first.vertices[1].v, 1.0f);
    EXPECT_FLOAT_EQ(first.vertices[2].v, 0.0f);
    // The second quad uses the second half of the shared vertices.
    EXPECT_EQ(draws[1]->indices, (std::vector<uint32_t>{4, 5, 6, 7}));
    // Drawn textured, additive, uncull, clamped (0.2 to 0.7 stays inside).
    EXPECT_EQ(first.states.texture, raster);
    EXPECT_EQ(first.states.filter, kit::FilterLinear);
    EXPECT_EQ(first.states.addressU, kit::AddressClamp);
    EXPECT_EQ(first.states.addressV, kit::AddressClamp);
    EXPECT_EQ(first.states.srcBlend, kit::BlendOne);
    EXPECT_EQ(first.states.destBlend, kit::BlendOne);
    EXPECT_EQ(first.states.cull, kit::CullNone);
    intptr_t value = 0;
    // The states are read again after the call, as the logged ones only show what held during the
    // draw.
    kit::RenderStateGet(kit::rsSrcBlend, value);
    EXPECT_EQ(value, kit::BlendSrcAlpha);
    kit::RenderStateGet(kit::rsDestBlend, value);
    EXPECT_EQ(value, kit::BlendInvSrcAlpha);
    uint32_t cull = 0;
    kit::DeviceStateGet(kit::kDeviceStateCullMode, cull);
    EXPECT_EQ(cull, BkUInt32(kit::CullClockwise));

    // A u range that leaves [0, 1] wraps; a level beam's sides are normalised.
    m_device->ClearLog();
    // Here u runs from 0.2 to 2.2, past 1, so clamping would smear the edge of the texture. The
    // null raster is allowed and draws untextured.
    EXPECT_EQ(W3dDrawCrossQuadBeam({0, 0, 0}, {10, 0, 0}, 1.0f, nullptr, {255, 255, 255, 255}, nullptr, 0.2f, 2.0f), 1);
    draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->states.addressU, kit::AddressWrap);
    EXPECT_EQ(draws[0]->states.texture, nullptr);
    // s1 = (0, 0, -10) normalised; s2 = D x s1 normalised = (0, 1, 0).
    EXPECT_FLOAT_EQ(draws[0]->vertices[0].y, 1);
    EXPECT_FLOAT_EQ(draws[0]->vertices[4].z, -1);

    // No room for 8 vertices: 0 and nothing drawn.
    m_device->ClearLog();
    // Takes all but 7 of the pool's 1000 vertices, one short of the beam's 8.
    m_renderer.AllocFrameVertices(1000 - m_renderer.GetUsedFrameVertices() - 7);
    // A full pool answers 0 here, unlike W3dDrawGeometryMesh, which answers 1 in the same
    // situation.
    EXPECT_EQ(W3dDrawCrossQuadBeam({0, 0, 0}, {0, 1, 0}, 1.0f, nullptr, {255, 255, 255, 255}, nullptr, 0, 1), 0);
    EXPECT_TRUE(Draws().empty());
    kit::RasterDestroy(raster);
}

TEST_F(DebugDrawTest, AtomicSettersReachEveryMaterial)
{
    kit::Geometry* g = MakeGeometry(3, {{0, 1, 2}}, false);
    kit::Material* second = kit::Material::Create();
    // No triangle uses this material, so it shows whether a setter walks the material list or only
    // looks at the first entry.
    g->AddMaterial(second);
    second->Destroy();
    kit::Atomic* a = kit::Atomic::Create();
    a->SetGeometry(g);

    kit::Raster* raster = kit::RasterCreate(4, 4, 32, kit::kRasterTexture);
    kit::Texture* texture = kit::Texture::Create(raster);
    // The texture goes to material 0 alone; the second keeps none. The colour set further down
    // reaches both.
    W3dSetAtomicTexture(texture, a);
    EXPECT_EQ(g->GetMaterial(0)->GetTexture(), texture);
    EXPECT_EQ(g->GetMaterial(1)->GetTexture(), nullptr);
    // The filter is stored in the texture itself, so everything that shares this texture sees the
    // change.
    W3dSetAtomicTextureFilter(kit::FilterLinear, a);
    EXPECT_EQ(texture->FilterMode(), BkUInt32(kit::FilterLinear));

    W3dSetAtomicColor({1, 2, 3, 4}, a);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g->GetMaterial(i)->GetColor().r, 1);
        EXPECT_EQ(g->GetMaterial(i)->GetColor().a, 4);
    }
    // MakeGeometry creates the geometry without this flag, so it was the colour setter that turned
    // it on.
    EXPECT_TRUE(g->GetFlags() & kit::GeometryModulateMaterialColor);
    // The setter must not leave the geometry locked behind it.
    EXPECT_EQ(g->LockedFlags(), 0u);

    // A new atomic has the flag already; without this check the test below could pass without
    // clearing anything.
    ASSERT_TRUE(a->GetFlags() & kit::AtomicCollisionTest);
    EXPECT_EQ(W3dAtomicClearCollisionTest(a), a);
    EXPECT_EQ(a->GetFlags() & kit::AtomicCollisionTest, 0u);
    // Only the collision bit goes, and the render bit beside it survives.
    EXPECT_TRUE(a->GetFlags() & kit::AtomicRender);

    EXPECT_EQ(W3dSetBackfaceCulling(0), 1);
    uint32_t cull = 0;
    kit::DeviceStateGet(kit::kDeviceStateCullMode, cull);
    EXPECT_EQ(cull, BkUInt32(kit::CullNone));
    // Turns culling on again, as the state belongs to the device and not to the atomic.
    EXPECT_EQ(W3dSetBackfaceCulling(1), 1);

    a->Destroy();
    g->Destroy();
    texture->Destroy();
}

}  // namespace
