// Particle emitters over the renderer's pools: due counts on the game clock,
// recycling a full pool, auto-stop, kills on leaving the world, no-cull
// bursts, and the `gravity` test command.
#include "particles_testutil.h"

#include "bkcommand.h"
#include "wbillboardbase.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/raster.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/world.h"

#include <cmath>
#include <limits>

using particletest::ParticleTest;

namespace {

class EmitterTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        MakeWorld();
        m_root = whitetest::TestNode::Create("root");
        BkRefCounted::AddRef(m_root);
        m_root->SetScene(StandInScene());
    }
    void TearDown() override
    {
        ReleaseHeld();
        m_root->ClearScene();
        BkRefCounted::Release(m_root);
        W3dShutdownParticlePools();
        if (World())
            World()->Destroy();
        World() = nullptr;
        ParticleTest::TearDown();
    }

    // A smoke emitter in the scene, held by the test; lifetime in seconds.
    W3dSmokeParticlesEmitter* MakeSmoke(float rate, double lifetime = 5.0)
    {
        W3dSmokeParticlesEmitter* e = W3dSmokeParticlesEmitter::Create();
        W3dSmokeEmitterParams p;
        p.rate = rate;
        p.lifetime = BkInt64(lifetime * kFrequency);
        p.boxA = {1, 1, 1};
        p.colourStart = {0, 0, 0, 255};
        p.colourEnd = {200, 100, 50, 55};
        e->SetParameters(p);
        BkRefCounted::AddRef(e);
        m_root->AddChild(e);
        m_held.push_back(e);
        return e;
    }
    W3dSmokeParticlesEmitter* EmittingSmoke(float rate, double lifetime = 5.0)
    {
        W3dSmokeParticlesEmitter* e = MakeSmoke(rate, lifetime);
        e->SetEmitting(1);
        return e;
    }
    void ReleaseHeld()
    {
        for (W3dNode* n : m_held)
            BkRefCounted::Release(n);
        m_held.clear();
    }

    whitetest::TestNode* m_root = nullptr;
    std::vector<W3dNode*> m_held;
};

TEST_F(EmitterTest, ARateOfTenEmitsTenInTheFirstGameSecondHoweverTheFramesFall)
{
    W3dSmokeParticlesEmitter* e = EmittingSmoke(10.0f);
    for (BkInt64 step : {1, 33, 17, 250, 99, 300, 200, 100}) {
        Advance(step);
        e->Update();
    }
    ASSERT_EQ(BkGameTimer::Instance()->m_total, 1000);
    EXPECT_EQ(Smoke().GetLiveCount(), 10u);
    EXPECT_EQ(e->m_emitted, 10u);
}

TEST_F(EmitterTest, AfterALongPauseThePoolBoundsTheEmissionAndTheMissedCountIsNotMadeUp)
{
    W3dSmokeParticlesEmitter* e = EmittingSmoke(10.0f, 1000.0);
    Advance(100 * kFrequency);
    e->Update();
    // 1000 due, clamped to the capacity 100; an empty ring takes 70 of them.
    EXPECT_EQ(e->m_emitted, 1000u);
    EXPECT_EQ(Smoke().GetLiveCount(), 70u);
    Advance(1);
    e->Update();
    EXPECT_EQ(Smoke().GetLiveCount(), 70u);
}

TEST_F(EmitterTest, ARateThatIsNotPositiveEmitsNothing)
{
    for (float rate : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        W3dSmokeParticlesEmitter* e = EmittingSmoke(rate);
        Advance(10 * kFrequency);
        e->Update();
        EXPECT_EQ(e->m_emitted, 0u);
    }
    EXPECT_EQ(Smoke().GetLiveCount(), 0u);
}

TEST_F(EmitterTest, NinetyNineLiveAndTenDueKillSevenAndEmitSeven)
{
    W3dSmokeParticlesEmitter* old = EmittingSmoke(99.0f, 100.0);
    Advance(kFrequency);
    old->Update();
    old->SetEmitting(0);
    ASSERT_EQ(Smoke().GetLiveCount(), 99u);
    W3dSmokeParticlesEmitter* fresh = EmittingSmoke(10.0f);
    Advance(kFrequency);
    fresh->Update();
    EXPECT_EQ(LiveOwnedBy(Smoke(), old), 92);
    EXPECT_EQ(LiveOwnedBy(Smoke(), fresh), 7);
    Smoke().Update();
    EXPECT_EQ(Smoke().GetLiveCount(), 99u);
}

TEST_F(EmitterTest, SwitchingOffAndOnRestartsTheCount)
{
    W3dSmokeParticlesEmitter* e = EmittingSmoke(10.0f);
    Advance(kFrequency / 2);
    e->Update();
    EXPECT_EQ(e->m_emitted, 5u);
    e->SetEmitting(0);
    Advance(kFrequency);
    e->Update();
    EXPECT_EQ(e->m_emitted, 5u);
    e->SetEmitting(1);
    EXPECT_EQ(e->m_emitted, 0u);
    Advance(kFrequency);
    e->Update();
    EXPECT_EQ(e->m_emitted, 10u);
    EXPECT_EQ(Smoke().GetLiveCount(), 15u);
}

TEST_F(EmitterTest, ASmokeParticleStartsInTheBoxAboutTheEmitterAndJoinsItsWorld)
{
    W3dSmokeParticlesEmitter* e = MakeSmoke(10.0f);
    e->GetFrame()->Translate({100, 0, 0}, kit::Combine::Replace);
    e->SetEmitting(1);
    Advance(kFrequency / 10);
    e->Update();
    ASSERT_EQ(Smoke().GetLiveCount(), 1u);
    Smoke().ForEachLive([&](W3dTimedQuadHolder& h) {
        EXPECT_EQ(h.m_owner, e);
        EXPECT_EQ(h.m_quad->GetWorld(), World());
        EXPECT_GE(h.m_startPosition.x, 100.0f);
        EXPECT_LT(h.m_startPosition.x, 101.0f);
        EXPECT_GE(h.m_swayPhaseX, 0.0f);
        EXPECT_LT(h.m_swayPhaseX, 6.2832f);
        EXPECT_EQ(h.m_lifetime, 5 * kFrequency);
    });
}

TEST_F(EmitterTest, AnAutoStopEmitterEmitsForItsDurationAndLeavesItsParentWhenItsParticlesHaveDied)
{
    W3dSmokeParticlesEmitterAutoStop* e = W3dSmokeParticlesEmitterAutoStop::Create();
    BkRefCounted::AddRef(e);
    W3dSmokeEmitterAutoStopParams p;
    p.rate = 10.0f;
    p.lifetime = 2 * kFrequency;
    p.duration = kFrequency;
    e->SetParameters(p);
    m_root->AddChild(e);  // joining the world starts it
    EXPECT_EQ(e->m_emitting, 1);
    for (int frame = 0; frame < 40; ++frame) {
        Advance(kFrequency / 10);
        if (e->GetParent())
            e->Update();
        Smoke().Update();
        if (frame == 9) {
            EXPECT_EQ(e->m_emitted, 10u);
        }
        if (frame == 10) {
            EXPECT_EQ(e->m_emitting, 0);
        }
        if (frame == 29) {
            EXPECT_EQ(e->GetParent(), m_root) << "still there at 3 s";
        }
    }
    EXPECT_EQ(e->GetParent(), nullptr);
    EXPECT_EQ(e->m_emitted, 10u);
    EXPECT_EQ(Smoke().GetLiveCount(), 0u);
    BkRefCounted::Release(e);
}

TEST_F(EmitterTest, LeavingTheWorldKillsOnlyTheEmittersOwnParticles)
{
    W3dSmokeParticlesEmitter* a = EmittingSmoke(10.0f);
    W3dSmokeParticlesEmitter* b = EmittingSmoke(10.0f);
    Advance(kFrequency);
    a->Update();
    b->Update();
    ASSERT_EQ(LiveOwnedBy(Smoke(), a), 10);
    m_root->RemoveChild(a);
    EXPECT_EQ(LiveOwnedBy(Smoke(), a), 0);
    EXPECT_EQ(LiveOwnedBy(Smoke(), b), 10);
    EXPECT_EQ(a->GetVisibilityClump()->GetWorld(), nullptr);
    Smoke().Update();  // a's were the oldest
    EXPECT_EQ(Smoke().GetLiveCount(), 10u);
}

TEST_F(EmitterTest, ADestroyedEmitterLeavesNoParticleOwnedByIt)
{
    W3dSmokeParticlesEmitterNoCull* e = W3dSmokeParticlesEmitterNoCull::Create();
    BkRefCounted::AddRef(e);
    e->EmitBurst(5, {1, 2, 3});  // never in a scene
    ASSERT_EQ(LiveOwnedBy(Smoke(), e), 5);
    BkRefCounted::Release(e);
    Smoke().ForEachLive([](W3dTimedQuadHolder& h) { EXPECT_EQ(h.m_owner, nullptr); });
    Frame();  // no owner is read
    EXPECT_EQ(Smoke().GetLiveCount(), 0u);
}

TEST_F(EmitterTest, ANoCullBurstIsDrawnWhateverTheCameraSees)
{
    W3dSmokeParticlesEmitterNoCull* e = W3dSmokeParticlesEmitterNoCull::Create();
    BkRefCounted::AddRef(e);
    W3dSmokeEmitterParams p;
    p.lifetime = 5 * kFrequency;
    e->SetParameters(p);
    m_root->AddChild(e);
    e->EmitBurst(20, {500, 0, 0});
    e->m_visible = 0;  // the frame's reset: its sphere is nowhere in view
    e->Update();
    EXPECT_EQ(e->m_visible, 1);
    int placed = 0;
    Smoke().PreRender();
    Smoke().ForEachLive([&](W3dTimedQuadHolder& h) {
        EXPECT_GE(h.m_position.x, 500.0f);
        ++placed;
    });
    EXPECT_EQ(placed, 20);
    m_root->RemoveChild(e);
    BkRefCounted::Release(e);
}

TEST_F(EmitterTest, GravityParticlesFlyInTheConeAboutTheAtAxis)
{
    W3dGravityParticlesEmitter* e = W3dGravityParticlesEmitter::Create();
    BkRefCounted::AddRef(e);
    W3dGravityEmitterParams p;
    p.rate = 40.0f;
    p.lifetime = kFrequency;
    p.speed = 100.0f;
    p.gravity = 980.0f;
    p.coneMin = 10.0f;
    p.coneMax = 20.0f;
    p.sizeMin = 2.0f;
    p.sizeMax = 4.0f;
    e->SetParameters(p);
    m_root->AddChild(e);
    e->SetEmitting(1);
    Advance(kFrequency / 2);
    e->Update();
    ASSERT_EQ(Sparks().GetLiveCount(), 20u);
    Sparks().ForEachLive([&](GrBallisticSprite& s) {
        const float speed = std::sqrt(s.m_velocity.x * s.m_velocity.x + s.m_velocity.y * s.m_velocity.y +
                                      s.m_velocity.z * s.m_velocity.z);
        EXPECT_NEAR(speed, 100.0f, 0.01f);
        // Within the square cone: the sideways part over the forward part is
        // at most tan(20) on each axis.
        EXPECT_GT(s.m_velocity.z, 0.0f);
        EXPECT_LE(std::fabs(s.m_velocity.x) / s.m_velocity.z, std::tan(20.0f * 3.14159265f / 180.0f) + 1e-4f);
        EXPECT_GE(s.m_billboard->m_scale.x, 2.0f);
        EXPECT_LE(s.m_billboard->m_scale.x, 4.0f);
    });
    EXPECT_EQ(e->GetGravity(), 980.0f);
    m_root->RemoveChild(e);
    EXPECT_EQ(Sparks().GetLiveCount() > 0 ? LiveOwnedBy(Sparks(), e) : 0, 0);
    BkRefCounted::Release(e);
}

TEST_F(EmitterTest, ColouringLiveParticlesChangesNoGeometryAndUploadsNoMeshAgain)
{
    // A 20-quad smoke burst and 20 sparks, drawn for five frames after the
    // first: each frame gives every particle its colour.
    W3dSmokeParticlesEmitterNoCull* smoke = W3dSmokeParticlesEmitterNoCull::Create();
    BkRefCounted::AddRef(smoke);
    W3dSmokeEmitterParams sp;
    sp.lifetime = 5 * kFrequency;
    sp.colourStart = {0, 0, 0, 255};
    sp.colourEnd = {200, 100, 50, 55};
    smoke->SetParameters(sp);
    m_root->AddChild(smoke);
    smoke->EmitBurst(20, {0, 0, 0});
    W3dGravityParticlesEmitter* sparks = W3dGravityParticlesEmitter::Create();
    BkRefCounted::AddRef(sparks);
    W3dGravityEmitterParams gp;
    gp.rate = 40.0f;
    gp.lifetime = 5 * kFrequency;
    gp.speed = 10.0f;
    sparks->SetParameters(gp);
    m_root->AddChild(sparks);
    sparks->SetEmitting(1);
    Advance(kFrequency / 2);
    sparks->Update();
    sparks->SetEmitting(0);
    ASSERT_EQ(Smoke().GetLiveCount(), 20u);
    ASSERT_EQ(Sparks().GetLiveCount(), 20u);
    auto changes = [this] {
        uint64_t n = 0;
        Smoke().ForEachLive([&](W3dTimedQuadHolder& h) { n += h.m_quad->GetAtomic()->GetGeometry()->ChangeCount(); });
        Sparks().ForEachLive(
            [&](GrBallisticSprite& s) { n += s.m_billboard->GetAtomic()->GetGeometry()->ChangeCount(); });
        return n;
    };
    // Drawn inside a kit camera's update, so each quad reaches the device.
    kit::Raster* colour = kit::RasterCreate(64, 48, 0, kit::kRasterCamera);
    kit::Raster* depth = kit::RasterCreate(64, 48, 24, kit::kRasterZBuffer);
    kit::Frame* eye = kit::Frame::Create();
    eye->Translate({0, 0, -50}, kit::Combine::Replace);
    kit::Camera* camera = kit::Camera::Create();
    camera->SetFrame(eye)->SetNearClip(1.0f)->SetFarClip(1000.0f)->SetViewWindow({1.0f, 0.75f});
    camera->SetRaster(colour)->SetZRaster(depth);
    auto drawnFrame = [camera] {
        ASSERT_TRUE(kit::CameraBeginUpdate(camera));
        Frame();
        kit::CameraEndUpdate(camera);
    };
    drawnFrame();
    const uint64_t changesBefore = changes();
    const int32_t uploadsBefore = m_device->MeshUploadCount();
    EXPECT_GE(uploadsBefore, 40);  // each quad's mesh, once
    WBillboardBase* quad = nullptr;
    Smoke().ForEachLive([&](W3dTimedQuadHolder& h) { quad = quad ? quad : h.m_quad; });
    const kit::Rgba first = quad->GetColor();
    for (int frame = 0; frame < 5; ++frame) {
        Advance(kFrequency / 10);
        drawnFrame();
    }
    ASSERT_EQ(Smoke().GetLiveCount(), 20u);
    EXPECT_NE(quad->GetColor().r, first.r);  // the colours did change
    EXPECT_EQ(changes(), changesBefore);
    EXPECT_EQ(m_device->MeshUploadCount(), uploadsBefore);
    camera->Destroy();
    eye->Destroy();
    kit::RasterDestroy(colour);
    kit::RasterDestroy(depth);
    m_root->RemoveChild(sparks);
    m_root->RemoveChild(smoke);
    BkRefCounted::Release(sparks);
    BkRefCounted::Release(smoke);
}

TEST_F(EmitterTest, TheGravityCommandNeedsAHeroAndHangsATestEmitterUnderIt)
{
    // ExecuteLine answers 0 when the command succeeded, 1 when it failed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("gravity"), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no hero"), std::string::npos);

    static whitetest::TestNode* hero = nullptr;
    hero = whitetest::TestNode::Create("hero");
    BkRefCounted::AddRef(hero);
    m_root->AddChild(hero);
    W3dSetHeroNodeQuery([]() -> W3dNode* { return hero; });
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("gravity"), 0);
    W3dSetHeroNodeQuery(nullptr);
    ASSERT_EQ(hero->GetChildren().size(), 1u);
    auto* e = BkCast<W3dGravityParticlesEmitterAutoStop>(hero->GetChildren()[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_emitting, 1);
    EXPECT_EQ(e->m_duration, kFrequency / 4);
    EXPECT_EQ(e->GetParameters().lifetime, 1200);
    EXPECT_EQ(e->GetParameters().rate, 80.0f);
    m_root->RemoveChild(hero);
    BkRefCounted::Release(hero);
}

}  // namespace

TEST_F(EmitterTest, SettingTheParametersAgainReplacesTheTextureListInsteadOfGrowingIt)
{
    particletest::TextureFolder folder({"DUST_A_TEX", "DUST_B_TEX"});
    W3dSmokeParticlesEmitterNoCull* e = W3dSmokeParticlesEmitterNoCull::Create();
    BkRefCounted::AddRef(e);
    const std::vector<std::string> one{"DUST_A_TEX"};
    const std::vector<std::string> two{"DUST_A_TEX", "DUST_B_TEX"};
    W3dSmokeEmitterParams p;
    p.lifetime = 5 * kFrequency;
    p.textures = &one;
    // A burst per footstep sets the same record up every time.
    for (int step = 0; step < 3; ++step)
        e->SetParameters(p);
    ASSERT_EQ(e->GetTextures().size(), 1u);
    p.textures = &two;
    e->SetParameters(p);
    EXPECT_EQ(e->GetTextures().size(), 2u);
    p.textures = nullptr;
    e->SetParameters(p);
    EXPECT_TRUE(e->GetTextures().empty());
    BkRefCounted::Release(e);
}
