// Cameras, atomics and the kit engine's life cycle on the headless device.
#include "kit/atomic.h"
#include "kit/atomicrender.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/texture.h"
#include "render_fixture.h"

#include <cmath>

using gl::LogKind;

namespace {

// Drives the kit's cameras, atomics and engine start-up against a headless device and judges the
// outcome from the device's draw log, its pixels and returned matrices. The fixture gives the
// tests a camera with a frame, a colour raster and a depth raster, so a test can begin an update,
// render and end it again. MakeQuad supplies geometry at known coordinates, and KitLights hands
// the lights in g_lights to the atomic renderer once a test registers it. Draws are logged between
// CameraBeginUpdate and CameraEndUpdate, and one update may be open at a time.
class CameraRender : public HeadlessRender {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the rasters used below come from it.
        HeadlessRender::SetUp();
        frame = kit::Frame::Create();
        camera = kit::Camera::Create();
        camera->SetFrame(frame)->SetNearClip(1.0f)->SetFarClip(100.0f);
        camera->SetRaster(colour)->SetZRaster(depth);
        // The window holds half sizes at depth 1: at z = 15 this camera sees x from -15 to 15, so
        // the unit quad of the tests lies well inside the view, and between the clip planes.
        camera->SetViewWindow({1.0f, 0.75f});
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test in the middle of an update, so the update is ended here
        // before its camera is destroyed.
        kit::CameraEndUpdate(camera);
        // The enumerator is global; left set, it would carry one test's lights into the next.
        kit::SetAtomicLightEnumerator(nullptr);
        camera->Destroy();
        frame->Destroy();
        kit::PipelinesShutdown();
        HeadlessRender::TearDown();
    }

    kit::Frame* frame = nullptr;
    kit::Camera* camera = nullptr;
};

// A 2 x 2 quad in the z = 10 plane facing the camera (-z), split into two
// triangles of two materials, with normals, texture coordinates and an
// optional second morph target moved 2 units along +x.
kit::Geometry* MakeQuad(kit::Material* left, kit::Material* right, bool twoTargets)
{
    using namespace kit;
    // Four vertices and two triangles; the flags ask for the positions, normals and texture
    // coordinates filled in below, and for lighting modulated by the material colour.
    Geometry* g = Geometry::Create(4, 2, GeometryPositions | GeometryNormals | GeometryTextured | GeometryLight
                                             | GeometryModulateMaterialColor);
    g->Lock(LockAll);
    if (twoTargets)
        g->AddMorphTargets(1);
    const V3d corners[4] = {{-1, -1, 10}, {-1, 1, 10}, {1, -1, 10}, {1, 1, 10}};
    for (int t = 0; t < g->MorphTargetCount(); ++t)
        for (int i = 0; i < 4; ++i) {
            // Target 0 keeps the corners; target 1 adds 2 to x, so corner 0 goes from x = -1 to x
            // = 1.
            g->GetMorphTarget(t)->positions[i] = {corners[i].x + 2.0f * float(t), corners[i].y, corners[i].z};
            g->GetMorphTarget(t)->normals[i] = {0, 0, -1};
        }
    for (int i = 0; i < 4; ++i)
        g->GetTexCoords(1)[i] = {float(i / 2), float(i % 2)};
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    // The triangles share the edge between corners 1 and 2; listing it in the opposite direction
    // here keeps both wound the same way.
    g->SetTriangleVertexIndices(1, 2, 1, 3);
    g->SetTriangleMaterial(0, left);
    g->SetTriangleMaterial(1, right);
    g->Unlock();
    return g;
}

// Borrowed pointers: the test that fills the list also empties it and destroys the lights.
std::vector<kit::Light*> g_lights;
void KitLights(void*, std::vector<kit::LightSample>& out)
{
    for (kit::Light* l : g_lights) {
        kit::LightSample s;
        // A light that yields no sample is left out, and samples are appended to whatever the list
        // already holds.
        if (kit::LightSampleFromLight(l, s))
            out.push_back(s);
    }
}

}  // namespace

TEST_F(CameraRender, UpdatesNeedAFrameAndARasterAndMayBeRefused)
{
    kit::Camera* bare = kit::Camera::Create();
    EXPECT_FALSE(kit::CameraBeginUpdate(bare)) << "no frame";
    bare->SetFrame(frame);
    EXPECT_FALSE(kit::CameraBeginUpdate(bare)) << "no raster";
    bare->Destroy();

    // Refuses a single update: the attempt below fails and leaves no camera current, and the one
    // after it succeeds without any reset.
    device->RefuseBeginUpdate(1);
    EXPECT_FALSE(kit::CameraBeginUpdate(camera));
    EXPECT_EQ(kit::CameraCurrent(), nullptr);
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    EXPECT_EQ(kit::CameraCurrent(), camera);
    EXPECT_FALSE(kit::CameraBeginUpdate(camera)) << "one update at a time";
    kit::CameraEndUpdate(camera);
    EXPECT_EQ(kit::CameraCurrent(), nullptr);
    // A camera without a depth raster draws without a depth test.
    camera->SetZRaster(nullptr);
    EXPECT_TRUE(kit::CameraBeginUpdate(camera));
    kit::CameraEndUpdate(camera);
}

TEST_F(CameraRender, ClearModesAndShow)
{
    ASSERT_TRUE(kit::CameraClear(camera, kit::Rgba{10, 20, 30, 255}, kit::kClearImage | kit::kClearZ));
    ASSERT_TRUE(kit::CameraClear(camera, kit::Rgba{0, 0, 0, 0}, 2));  // depth only
    // A clear with no flags fails and leaves no log entry, which is why the log below holds three
    // entries: two clears and the show.
    EXPECT_FALSE(kit::CameraClear(camera, kit::Rgba{}, 0));
    ASSERT_TRUE(kit::CameraShowRaster(camera, 1));
    const gl::DrawLog& log = device->ShownLog();
    ASSERT_EQ(log.Size(), 3u) << log.Describe();
    // The bytes run alpha, red, green, blue: 255, 10, 20, 30 become FF, 0A, 14, 1E.
    EXPECT_EQ(log[0].argb, 0xFF0A141Eu);
    EXPECT_EQ(log[0].flags, 3);
    EXPECT_EQ(log[1].flags, 2);
    EXPECT_EQ(log[2].kind, LogKind::Show);
    EXPECT_EQ(log[2].flags, 1);
    // The depth-only clear left the image.
    EXPECT_EQ(At(device->ShownPixels(), 5, 5), 0xFF0A141Eu);
}

TEST_F(CameraRender, SubRasterCamerasDrawIntoTheirRectangle)
{
    // Created without size or storage; the next call turns it into a 32 x 24 window at (16, 8) of
    // the colour raster.
    kit::Raster* sub = kit::RasterCreate(0, 0, 0, kit::kRasterCamera | kit::kRasterDontAllocate);
    ASSERT_EQ(kit::RasterSubRaster(sub, colour, 16, 8, 32, 24), sub);
    camera->SetRaster(sub);
    ASSERT_TRUE(kit::CameraClear(camera, kit::Rgba{0, 0, 0, 255}, kit::kClearImage));
    // Clears the whole target, not just the window, so pixels outside it have a known colour to
    // compare with.
    ASSERT_TRUE(device->Clear(Target(), 0xFF000000, kit::kClearImage | kit::kClearZ));
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    kit::Im2DVertex q[4];
    // The coordinates are relative to the sub-raster: (0, 0) lands on target pixel (16, 8).
    Quad(q, 0, 0, 32, 24, 0xFFFFFFFF);
    ASSERT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::CameraEndUpdate(camera);
    std::vector<uint8_t> px = Pixels();
    EXPECT_EQ(At(px, 16, 8), 0xFFFFFFFFu);
    // The last covered pixel is (16 + 32 - 1, 8 + 24 - 1) = (47, 31); x = 48 and x = 15 are the
    // first columns outside.
    EXPECT_EQ(At(px, 47, 31), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 48, 31), 0xFF000000u);
    EXPECT_EQ(At(px, 15, 8), 0xFF000000u);
    // The camera lets go of the sub-raster before it is destroyed, since TearDown still uses the
    // camera.
    camera->SetRaster(colour);
    kit::RasterDestroy(sub);
}

TEST_F(CameraRender, ViewMatrixMapsTheViewWindowToTheScreen)
{
    // Camera at (10, 2, 0), turned 90 degrees about y: it looks along +x...
    frame->Rotate({0, 1, 0}, 90.0f, kit::Combine::Replace);
    frame->Translate({10, 2, 0}, kit::Combine::Postcombine);
    camera->SetViewWindow({0.5f, 0.25f});
    kit::Matrix view;
    ASSERT_TRUE(kit::CameraGetViewMatrix(camera, &view));
    kit::ViewSetup setup;
    ASSERT_TRUE(kit::CameraGetViewSetup(camera, setup));
    const kit::Matrix* ltm = frame->GetLTM();
    // ... so points ahead along its at vector project to the centre, and its
    // right and up vectors to the left and top edges of the view window.
    struct Case {
        float along, right, up;
        float sx, sy;
    };
    // Screen x is 0.5 - (right / along) / (2 * 0.5): 4 to the right at depth 8 gives 0. Screen y
    // is 0.5 - (up / along) / (2 * 0.25): -0.5 at depth 4 gives 0.5 + 0.25 = 0.75.
    const Case cases[] = {{8, 0, 0, 0.5f, 0.5f}, {8, 4, 0, 0.0f, 0.5f}, {8, -4, 0, 1.0f, 0.5f},
                          {8, 0, 2, 0.5f, 0.0f}, {4, 0, -0.5f, 0.5f, 0.75f}};
    for (const Case& c : cases) {
        kit::V3d p = ltm->pos + ltm->at * c.along + ltm->right * c.right + ltm->up * c.up;
        kit::V3d v = kit::V3dTransformPoint(p, view);
        EXPECT_NEAR(v.z, c.along, 1e-4f);
        // In perspective the transformed z is the depth, and x and y become screen positions only
        // after dividing by it.
        EXPECT_NEAR(v.x / v.z, c.sx, 1e-4f);
        EXPECT_NEAR(v.y / v.z, c.sy, 1e-4f);
        // The device's projection agrees with the view matrix.
        const float q[3] = {p.x, p.y, p.z};
        float sx, sy, depth;
        ASSERT_TRUE(kit::ProjectPoint(setup, q, sx, sy, depth));
        EXPECT_NEAR(sx, c.sx, 1e-4f);
        EXPECT_NEAR(sy, c.sy, 1e-4f);
    }
    camera->SetProjection(kit::Projection::Parallel);
    ASSERT_TRUE(kit::CameraGetViewMatrix(camera, &view));
    kit::V3d p = ltm->pos + ltm->at * 30.0f + ltm->right * 0.25f;
    kit::V3d v = kit::V3dTransformPoint(p, view);
    // In parallel projection z stays 1 whatever the depth, here 30, so the same division changes
    // nothing; x is 0.5 - 0.25 / (2 * 0.5) = 0.25.
    EXPECT_NEAR(v.z, 1.0f, 1e-5f);
    EXPECT_NEAR(v.x, 0.25f, 1e-5f);
    EXPECT_NEAR(v.y, 0.5f, 1e-5f);
    // The frustum follows the camera.
    camera->SetProjection(kit::Projection::Perspective);
    // The camera at x = 10 looks along +x: the first sphere is 20 units ahead and wholly inside
    // (2), the second 40 units behind and outside (0).
    EXPECT_EQ(kit::CameraFrustumTestSphere(camera, kit::Sphere{{30, 2, 0}, 1}), 2);
    EXPECT_EQ(kit::CameraFrustumTestSphere(camera, kit::Sphere{{-30, 2, 0}, 1}), 0);
    // The fog runs from the camera's fog distance to its far clip plane.
    camera->SetFogDistance(40.0f);
    ASSERT_TRUE(kit::CameraGetViewSetup(camera, setup));
    EXPECT_FLOAT_EQ(setup.fogStart, 40.0f);
    EXPECT_FLOAT_EQ(setup.fogEnd, 100.0f);
}

TEST_F(CameraRender, AtomicsRenderThroughTheirPipelinesWithTheirLights)
{
    kit::Material* red = kit::Material::Create();
    red->SetColor({255, 0, 0, 255});
    kit::Material* white = kit::Material::Create();
    kit::Raster* texels = kit::RasterCreate(2, 2, 32, kit::kRasterTexture);
    kit::Texture* tex = kit::Texture::Create(texels);
    tex->SetFilterMode(kit::FilterNearest);
    tex->SetAddressingU(kit::AddressClamp);
    white->SetTexture(tex);
    // The material holds its own reference, so the test can drop its one now; the materials and
    // the geometry below are handed over the same way.
    tex->Destroy();
    kit::Geometry* g = MakeQuad(red, white, false);
    red->Destroy();
    white->Destroy();
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* at = kit::Frame::Create();
    at->Translate({0, 0, 5}, kit::Combine::Replace);  // the quad sits at z = 15
    clump->SetFrame(at);
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetFrame(at)->SetGeometry(g);
    g->Destroy();
    clump->AddAtomic(atomic);

    // Half-strength ambient and a directional light turned to shine along +z.
    kit::Light* ambient = kit::Light::Create(kit::LightAmbient);
    ambient->SetColor({0.5f, 0.5f, 0.5f, 1.0f});
    kit::Frame* sunFrame = kit::Frame::Create();
    kit::Light* sun = kit::Light::Create(kit::LightDirectional);
    // The frame is unrotated, so the light shines along +z straight onto normals facing -z and
    // counts in full: 0.5 + 0.25 = 0.75, and 0.75 * 255 = 191, or BF.
    sun->SetFrame(sunFrame)->SetColor({0.25f, 0.25f, 0.25f, 1.0f});
    g_lights = {ambient, sun};
    kit::SetAtomicLightEnumerator(KitLights);

    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    clump->Render();
    kit::CameraEndUpdate(camera);
    auto draws = device->Log().Draws();
    ASSERT_EQ(draws.size(), 2u) << device->Log().Describe();
    // Mesh order is material order: red first (triangle 0), then white.
    for (const gl::LoggedVertex& v : draws[0]->vertices) {
        EXPECT_EQ(v.argb, 0xFFBF0000u) << std::hex << v.argb;  // 0.75 x red
        EXPECT_FLOAT_EQ(v.z, 15.0f) << "placed by the frame";
    }
    EXPECT_EQ(draws[0]->states.texture, nullptr);
    EXPECT_EQ(draws[1]->vertices[0].argb, 0xFFBFBFBFu);
    // The texture reaches the device as draw state, with its filter and addressing; the vertex
    // colours carry only the lit material colour.
    EXPECT_EQ(draws[1]->states.texture, texels);
    EXPECT_EQ(draws[1]->states.filter, int32_t(kit::FilterNearest));
    EXPECT_EQ(draws[1]->states.addressU, int32_t(kit::AddressClamp));
    // The geometry is still alive here through the atomic's reference, although the test gave up
    // its own.
    EXPECT_TRUE(g->GetObjectFlags() & kit::GeometryInstanced);

    // Atomics without the render flag are left out of a clump's render; an
    // atomic's own pipeline replaces the default one.
    device->ClearLog();
    // Replaces the whole flag set, which drops the render flag.
    atomic->SetFlags(kit::AtomicCollisionTest);
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    clump->Render();
    EXPECT_TRUE(device->Log().Draws().empty());
    kit::Pipeline* nothing = kit::PipelineCreate();
    kit::PipelineLock(nothing);
    kit::PipelineAddFragment(nothing, {kit::FindNodeDefinition("AtomicInstance.csl")});
    kit::PipelineUnlock(nothing);
    atomic->SetPipeline(nothing);
    atomic->Render();  // an instance node joined to nothing draws nothing
    EXPECT_TRUE(device->Log().Draws().empty());
    atomic->SetPipeline(nullptr);
    atomic->Render();
    // Rendering the atomic directly ignores the missing render flag; only the clump's render
    // leaves it out. A null pipeline brings back the default one and its two draws.
    EXPECT_EQ(device->Log().Draws().size(), 2u);
    kit::CameraEndUpdate(camera);

    kit::PipelineDestroy(nothing);
    // Emptied before the lights are destroyed, so the enumerator cannot reach a dead light.
    g_lights.clear();
    sun->Destroy();
    sunFrame->Destroy();
    ambient->Destroy();
    clump->Destroy();
    kit::RasterDestroy(texels);
}

TEST_F(CameraRender, MorphedAtomicsDrawTheBlendOfTheirTargets)
{
    kit::Material* m = kit::Material::Create();
    // One material for both triangles gives a single mesh, hence one draw of six vertices instead
    // of two draws.
    kit::Geometry* g = MakeQuad(m, m, true);
    m->Destroy();
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetGeometry(g);
    g->Destroy();
    kit::MorphInterpolator* ip = atomic->GetInterpolator();
    ip->startTarget = 0;
    ip->endTarget = 1;
    // A quarter of the 2-unit shift is 0.5, so corner 0 moves from -1 to -0.5 and corner 3, the
    // last vertex drawn, from 1 to 1.5.
    ip->position = 0.25f;
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    atomic->Render();
    kit::CameraEndUpdate(camera);
    auto draws = device->Log().Draws();
    ASSERT_EQ(draws.size(), 1u);
    std::vector<gl::LoggedVertex> v = draws[0]->Ordered();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, -1.0f + 0.5f) << "a quarter of the way to the second target";
    EXPECT_FLOAT_EQ(v[5].x, 1.0f + 0.5f);
    atomic->Destroy();
}

TEST_F(CameraRender, TheEngineLifeCycleReachesTheDevice)
{
    // Starts from a closed engine and device, so the test can walk through the whole cycle itself.
    kit::Terminate();
    device->Close();
    ASSERT_TRUE(kit::Init(nullptr, 0));
    device->FailOpen(true);
    // A failed open keeps the initialised state: the second Open below succeeds without another
    // Init.
    EXPECT_FALSE(kit::Open(nullptr));
    device->FailOpen(false);
    device->SetVideoModes({{800, 600, 32, 0}, {1024, 768, 16, kit::VideoModeFullScreen}});
    ASSERT_TRUE(kit::Open(nullptr));
    EXPECT_TRUE(device->IsOpen());
    ASSERT_EQ(kit::VideoModeCount(), 2);
    kit::VideoMode mode;
    ASSERT_TRUE(kit::GetVideoModeInfo(1, &mode));
    EXPECT_EQ(mode.width, 1024);
    EXPECT_EQ(mode.flags, kit::VideoModeFullScreen);
    device->FailSetVideoMode(true);
    // The device's refusal comes back as the result, and the same mode can be set once the device
    // accepts it.
    EXPECT_FALSE(kit::SetVideoMode(1));
    device->FailSetVideoMode(false);
    ASSERT_TRUE(kit::SetVideoMode(1));
    EXPECT_EQ(device->CurrentVideoMode(), 1);
    device->SetTextureMemory(12345);
    EXPECT_EQ(kit::TextureMemorySize(), 12345);
    ASSERT_TRUE(kit::Start());
    kit::Terminate();
    EXPECT_FALSE(device->IsOpen()) << "closing the engine closes the device";
    // The fixture's rasters get their storage back when the device opens again.
    ASSERT_TRUE(kit::Init(nullptr, 0));
    ASSERT_TRUE(kit::Open(nullptr));
    // The camera and its frame were created before the engine was terminated, and are still usable
    // after it reopens.
    EXPECT_TRUE(kit::CameraBeginUpdate(camera));
    kit::CameraEndUpdate(camera);
    kit::Terminate();
}
