// Worlds on the headless render device: sectors drawn through the world-sector
// pipeline, the PVS's sector test in it, the lights that reach sectors and
// atomics, picking and PVS sampling sized by the camera's raster.
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/light.h"
#include "kit/matrix.h"
#include "kit/pipeline.h"
#include "kit/pvs.h"
#include "kit/world.h"
#include "kit/worldrender.h"

#include "kit_worldfixture.h"
#include "levelbuild.h"
#include "render_fixture.h"

#include <string>
#include <vector>

namespace {

// Two rooms sealed from each other by a wall 50 thick (see kit_pvs_test.cpp);
// A's sector ends at x = 150.
const char* kSealedRooms = R"(
sector_triangles 20
room 0 0 0 100 100 100 open west
room 150 0 0 250 100 100 open east
wall 125 0 125 100 0 100 50
)";

kit::World* Level(const char* text)
{
    levelbuild::Level level;
    std::string error;
    EXPECT_TRUE(levelbuild::ParseLevel(text, &level, &error)) << error;
    kit::World* w = levelbuild::LevelToWorld(level, &error);
    EXPECT_NE(w, nullptr) << error;
    return w;
}

class WorldRender : public HeadlessRender {
protected:
    void SetUp() override
    {
        HeadlessRender::SetUp();
        frame = kit::Frame::Create();
        camera = kit::Camera::Create();
        camera->SetFrame(frame)->SetNearClip(1.0f)->SetFarClip(1000.0f)->SetViewWindow({1.0f, 0.75f});
        camera->SetRaster(colour)->SetZRaster(depth);
    }
    void TearDown() override
    {
        kit::CameraEndUpdate(camera);
        camera->Destroy();
        frame->Destroy();
        kit::PipelinesShutdown();
        HeadlessRender::TearDown();
    }

    // The camera at `eye` looking along `at` (a unit axis other than y).
    void Look(const kit::V3d& eye, const kit::V3d& at)
    {
        kit::Matrix* m = frame->GetMatrix();
        m->up = {0, 1, 0};
        m->at = at;
        m->right = kit::V3dCross(m->up, at);
        m->pos = eye;
        kit::MatrixUpdate(m);
        frame->UpdateObjects();
    }
    void LookWest(const kit::V3d& eye) { Look(eye, {1, 0, 0}); }

    // The largest x of every vertex drawn in the frame so far.
    float FarthestDrawnX() const
    {
        float x = -1e30f;
        for (const gl::LogEntry* d : device->Log().Draws())
            for (const gl::LoggedVertex& v : d->vertices)
                x = std::max(x, v.x);
        return x;
    }

    kit::Frame* frame = nullptr;
    kit::Camera* camera = nullptr;
};

}  // namespace

TEST_F(WorldRender, SectorsInTheFrustumAreDrawnThroughTheWorldSectorPipeline)
{
    kit::World* w = Level(kSealedRooms);
    ASSERT_EQ(w->SectorCount(), 2);
    w->AddCamera(camera);
    LookWest({20, 50, 50});
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    ASSERT_EQ(w->Render(camera), w);
    kit::CameraEndUpdate(camera);
    // Both sectors lie in the frustum: room B's far wall at x = 250 is drawn.
    ASSERT_FALSE(device->Log().Draws().empty());
    EXPECT_FLOAT_EQ(FarthestDrawnX(), 250.0f);
    // Prelit white with no lights: A's far wall fills the middle of the view.
    std::vector<uint8_t> px = Pixels();
    EXPECT_EQ(At(px, kW / 2, kH / 2), 0xFFFFFFFFu);

    // Looking east from inside room A, room B's sector is behind the camera.
    device->ClearLog();
    Look({90, 50, 50}, {-1, 0, 0});
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    w->Render(camera);
    kit::CameraEndUpdate(camera);
    ASSERT_FALSE(device->Log().Draws().empty());
    EXPECT_LE(FarthestDrawnX(), 150.0f);  // A's sector ends at x = 150
    w->Destroy();
}

TEST_F(WorldRender, ThePvsSectorNodeDropsWhatTheViewSectorCannotSee)
{
    kit::World* w = Level(kSealedRooms);
    w->AddCamera(camera);
    kit::PvsSampling s;
    s.width = 64;
    s.height = 48;
    s.nearClip = 1.0f;
    ASSERT_EQ(kit::PvsCreate(w, s, nullptr, nullptr), w);
    // The engine's PVS sector pipeline.
    kit::Pipeline* p = kit::PipelineCreate();
    kit::PipelineLock(p);
    kit::PipelineAddFragment(p, {kit::FindNodeDefinition("PVSWorldSector.csl"),
                                 kit::FindNodeDefinition("WorldSectorInstance.csl"),
                                 kit::FindNodeDefinition("WorldSectorEnumerateLights.csl"),
                                 kit::FindNodeDefinition("MaterialScatter.csl")});
    ASSERT_EQ(kit::PipelineUnlock(p), p);
    kit::SetDefaultWorldSectorPipeline(p);
    LookWest({20, 50, 50});
    kit::PvsSetViewPosition(w, {20, 50, 50});
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    w->Render(camera);
    kit::CameraEndUpdate(camera);
    ASSERT_FALSE(device->Log().Draws().empty());
    EXPECT_LE(FarthestDrawnX(), 150.0f);  // nothing of B's sector
    // Without PVS data every sector passes.
    kit::PvsDestroy(w);
    device->ClearLog();
    ASSERT_TRUE(kit::CameraBeginUpdate(camera));
    w->Render(camera);
    kit::CameraEndUpdate(camera);
    EXPECT_FLOAT_EQ(FarthestDrawnX(), 250.0f);
    kit::SetDefaultWorldSectorPipeline(nullptr);
    kit::PipelineDestroy(p);
    w->Destroy();
}

TEST_F(WorldRender, LightsReachSectorsAndAtomicsByTheirFlagsAndRadius)
{
    kit::World* w = Level(kSealedRooms);
    kit::Light* ambient = kit::Light::Create(kit::LightAmbient);
    kit::Light* atomicsOnly = kit::Light::Create(kit::LightDirectional);
    atomicsOnly->SetFlags(kit::LightLightsAtomics);
    kit::Frame* dirFrame = kit::Frame::Create();
    atomicsOnly->SetFrame(dirFrame);
    kit::Light* lamp = kit::Light::Create(kit::LightPoint);
    kit::Frame* lampFrame = kit::Frame::Create();
    lampFrame->Translate({220, 50, 50}, kit::Combine::Replace);
    lamp->SetFrame(lampFrame)->SetRadius(60.0f);  // reaches B's sector only
    w->AddLight(ambient)->AddLight(atomicsOnly)->AddLight(lamp);
    std::vector<kit::LightSample> a, b;
    kit::EnumerateWorldSectorLights(w->GetSector(0), a);
    kit::EnumerateWorldSectorLights(w->GetSector(1), b);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, kit::LightAmbient);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].type, kit::LightPoint);
    EXPECT_FLOAT_EQ(b[1].position[0], 220.0f);

    kit::Clump* near = kittest::CubeClump({200, 50, 50}, 5);
    kit::Clump* far = kittest::CubeClump({20, 50, 50}, 5);
    kit::Clump* away = kittest::CubeClump({200, 50, 50}, 5);  // in no world
    w->AddClump(near)->AddClump(far);
    std::vector<kit::LightSample> n, f, none;
    kit::EnumerateAtomicLights(near->GetAtomic(0), n);
    kit::EnumerateAtomicLights(far->GetAtomic(0), f);
    kit::EnumerateAtomicLights(away->GetAtomic(0), none);
    EXPECT_EQ(n.size(), 3u);
    EXPECT_EQ(f.size(), 2u);  // ambient and the directional light for atomics
    EXPECT_TRUE(none.empty());
    w->Destroy();
    for (kit::Clump* c : {near, far, away})
        c->Destroy();
    for (kit::Light* l : {ambient, atomicsOnly, lamp})
        l->Destroy();
    dirFrame->Destroy();
    lampFrame->Destroy();
}

TEST_F(WorldRender, PickingAndPvsSamplingTakeTheirSizeFromTheCamerasRaster)
{
    kit::World* w = kit::World::Create(kit::BBox{{100, 100, 100}, {-100, -100, -100}});
    kit::Clump* cube = kittest::CubeClump({50, 0, 0}, 5);
    w->AddClump(cube)->AddCamera(camera);
    LookWest({0, 0, 0});
    EXPECT_EQ(kit::CameraPickAtomic(camera, {kW / 2.0f, kH / 2.0f}), cube->GetAtomic(0));
    EXPECT_EQ(kit::CameraPickAtomic(camera, {2, 2}), nullptr);
    ASSERT_EQ(kit::PvsCreate(w, colour, depth, 1.0f, 1000.0f, 0, nullptr, nullptr), w);
    EXPECT_TRUE(kit::PvsHasData(w));
    kit::Matrix at = kit::MatrixIdentityValue();
    EXPECT_EQ(kit::PvsAddViewpoint(w, colour, nullptr, 1.0f, 1000.0f, &at), w);
    EXPECT_EQ(kit::PvsCreate(w, nullptr, depth, 1.0f, 1000.0f, 0, nullptr, nullptr), nullptr);
    camera->SetRaster(nullptr);
    EXPECT_EQ(kit::CameraPickAtomic(camera, {kW / 2.0f, kH / 2.0f}), nullptr);
    w->Destroy();
    cube->Destroy();
}
