// Particle emitters over the renderer's pools: due counts on the game clock,
// recycling a full pool, auto-stop, kills on leaving the world, no-cull
// bursts, and the `gravity` test command.
#include "particles_testutil.h"

#include "bkcommand.h"
#include "w3dcamera.h"
#include "w3drenderutils.h"
#include "w3dtimedquad.h"
#include "wbillboardbase.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/raster.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using particletest::ParticleTest;

namespace {

// Puts emitters under a root node that is already in a scene with a world, so adding a child makes
// it join at once. The tests move the game clock by hand and call Update on emitters and pools
// themselves; nothing is emitted, aged or freed in between.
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
        // The test's references go first, then the scene and the root with its children, then the
        // pools and last the world. The pools' quads join that world, so it must still exist while
        // they are torn down.
        ReleaseHeld();
        m_root->ClearScene();
        BkRefCounted::Release(m_root);
        W3dShutdownParticlePools();
        if (World())
            World()->Destroy();
        // The accessor outlives this test, so it is cleared and the base class does not find a
        // destroyed world.
        World() = nullptr;
        ParticleTest::TearDown();
    }

    // A smoke emitter in the scene, held by the test; lifetime in seconds.
    W3dSmokeParticlesEmitter* MakeSmoke(float rate, double lifetime = 5.0)
    {
        W3dSmokeParticlesEmitter* e = W3dSmokeParticlesEmitter::Create();
        W3dSmokeEmitterParams p;
        p.rate = rate;
        // Seconds become clock ticks; with 1000 ticks to the second, the default of 5.0 gives
        // 5000.
        p.lifetime = BkInt64(lifetime * kFrequency);
        p.boxA = {1, 1, 1};
        p.colourStart = {0, 0, 0, 255};
        p.colourEnd = {200, 100, 50, 55};
        e->SetParameters(p);
        // The extra reference keeps the emitter alive after a test removes it from the root, so
        // its state can still be checked.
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

// The due count comes from the time since the start, not from a sum over frames. At one particle
// per 100 ticks, truncating each of these steps alone would give 0, 0, 0, 2, 0, 3, 2 and 1, only 8
// in all.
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
    // The emitter's own count takes in all that was due, including what the pool dropped. One tick
    // later 1000.01 truncates to 1000 again, so nothing is due and the 930 missed ones never
    // follow.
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
    // NaN fails every ordered comparison, so a guard written as rate <= 0 would let it through;
    // the rate has to be tested for being greater than zero.
    for (float rate : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        W3dSmokeParticlesEmitter* e = EmittingSmoke(rate);
        Advance(10 * kFrequency);
        e->Update();
        EXPECT_EQ(e->m_emitted, 0u);
    }
    EXPECT_EQ(Smoke().GetLiveCount(), 0u);
}

// 99 + 10 does not fit into 100, so trunc(10 x 0.7) = 7 is recycled: 99 - 7 = 92 old ones stay, 7
// new ones join and the ring is full again at 99.
TEST_F(EmitterTest, NinetyNineLiveAndTenDueKillSevenAndEmitSeven)
{
    W3dSmokeParticlesEmitter* old = EmittingSmoke(99.0f, 100.0);
    Advance(kFrequency);
    old->Update();
    // Switched off before the clock moves on, so the old emitter has no further particles due. Its
    // lifetime of 100 s keeps its particles from dying by age during the test.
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

// While the emitter is off, time passes without particles becoming due. Switching it on sets the
// count to zero and starts from the current time, so the idle second is not made up. The 5 earlier
// particles are still live, which makes 15 in the pool.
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
    // Moved before it is switched on, so the particle's start position has to include the
    // emitter's own place.
    e->GetFrame()->Translate({100, 0, 0}, kit::Combine::Replace);
    e->SetEmitting(1);
    // A tenth of a second at a rate of 10 makes exactly one particle due.
    Advance(kFrequency / 10);
    e->Update();
    ASSERT_EQ(Smoke().GetLiveCount(), 1u);
    Smoke().ForEachLive([&](W3dTimedQuadHolder& h) {
        EXPECT_EQ(h.m_owner, e);
        EXPECT_EQ(h.m_quad->GetWorld(), World());
        // The box reaches from the origin to (1, 1, 1) about the emitter at x = 100, hence the
        // half-open range from 100 to 101. The sway phase covers one full turn in radians.
        EXPECT_GE(h.m_startPosition.x, 100.0f);
        EXPECT_LT(h.m_startPosition.x, 101.0f);
        EXPECT_GE(h.m_swayPhaseX, 0.0f);
        EXPECT_LT(h.m_swayPhaseX, 6.2832f);
        EXPECT_EQ(h.m_lifetime, 5 * kFrequency);
    });
}

// Frames are 0.1 s apart, so frame 9 is 1.0 s, where the tenth and last particle is born. It lives
// for 2 s, until frame 29 at 3.0 s, and the emitter may leave its parent only after that. The loop
// runs to 4.0 s to give it time.
TEST_F(EmitterTest, AnAutoStopEmitterEmitsForItsDurationAndLeavesItsParentWhenItsParticlesHaveDied)
{
    W3dSmokeParticlesEmitterAutoStop* e = W3dSmokeParticlesEmitterAutoStop::Create();
    BkRefCounted::AddRef(e);
    W3dSmokeEmitterAutoStopParams p;
    p.rate = 10.0f;
    p.lifetime = 2 * kFrequency;
    p.duration = kFrequency;
    // The parameters have to be set before the node joins the root, since joining starts the
    // emission and with it the duration.
    e->SetParameters(p);
    m_root->AddChild(e);  // joining the world starts it
    EXPECT_EQ(e->m_emitting, 1);
    for (int frame = 0; frame < 40; ++frame) {
        Advance(kFrequency / 10);
        // Once it has left its parent the emitter is no longer updated, while the pool goes on.
        // The test's own reference keeps the pointer valid for the checks after the loop.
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
    // Killed particles lose their owner at once, so none is counted for this emitter, although
    // they still occupy the ring until the next update.
    EXPECT_EQ(LiveOwnedBy(Smoke(), a), 0);
    EXPECT_EQ(LiveOwnedBy(Smoke(), b), 10);
    EXPECT_EQ(a->GetVisibilityClump()->GetWorld(), nullptr);
    // Update frees from the old end only. Since this emitter's ten were emitted first, all of them
    // can go; behind the other emitter's running ones they would have to wait.
    Smoke().Update();  // a's were the oldest
    EXPECT_EQ(Smoke().GetLiveCount(), 10u);
}

TEST_F(EmitterTest, ADestroyedEmitterLeavesNoParticleOwnedByIt)
{
    W3dSmokeParticlesEmitterNoCull* e = W3dSmokeParticlesEmitterNoCull::Create();
    BkRefCounted::AddRef(e);
    e->EmitBurst(5, {1, 2, 3});  // never in a scene
    ASSERT_EQ(LiveOwnedBy(Smoke(), e), 5);
    // This drops the last reference, so the emitter is destroyed while its particles are still in
    // the pool. They must have let go of it by then, or the frame below would follow a dangling
    // owner.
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
    // The pool passes over particles whose owner is invisible, so this emitter's Update has to set
    // the flag again after the reset and before PreRender.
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
    // 40 a second for half a second makes the 20 sparks expected below. The pool is not updated
    // before the checks, so gravity has not yet changed the launch velocities.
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
        // The emitter's frame is not turned, so its at axis is z. The limit is tan(20 degrees),
        // about 0.364, with a small allowance for rounding.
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
    // This half second releases 20 sparks at a rate of 40. Emission is then switched off, because
    // new quads in the measured frames would bring mesh uploads of their own.
    Advance(kFrequency / 2);
    sparks->Update();
    sparks->SetEmitting(0);
    ASSERT_EQ(Smoke().GetLiveCount(), 20u);
    ASSERT_EQ(Sparks().GetLiveCount(), 20u);
    // Adds up the change counters of the geometry behind each live quad, so one comparison covers
    // all 40 of them.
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
        // ASSERT_TRUE returns from this lambda only, not from the test; a frame whose camera
        // update cannot begin is skipped and reported.
        ASSERT_TRUE(kit::CameraBeginUpdate(camera));
        Frame();
        kit::CameraEndUpdate(camera);
    };
    // The first frame is allowed its uploads, one mesh for each of the 40 quads, and the counts
    // are taken after it as the baseline.
    drawnFrame();
    const uint64_t changesBefore = changes();
    const int32_t uploadsBefore = m_device->MeshUploadCount();
    EXPECT_GE(uploadsBefore, 40);  // each quad's mesh, once
    WBillboardBase* quad = nullptr;
    // Keeps the first live quad, which belongs to the oldest particle. With lifetimes of 5 s
    // nothing dies in the half second that follows, so the pointer goes on naming the same
    // particle.
    Smoke().ForEachLive([&](W3dTimedQuadHolder& h) { quad = quad ? quad : h.m_quad; });
    const kit::Rgba first = quad->GetColor();
    for (int frame = 0; frame < 5; ++frame) {
        Advance(kFrequency / 10);
        drawnFrame();
    }
    ASSERT_EQ(Smoke().GetLiveCount(), 20u);
    // Red runs from 0 to 200 over 5 s, so half a second moves it by about 20 levels. Without this
    // check, unchanged counters could merely mean that no colour was written.
    EXPECT_NE(quad->GetColor().r, first.r);  // the colours did change
    EXPECT_EQ(changes(), changesBefore);
    EXPECT_EQ(m_device->MeshUploadCount(), uploadsBefore);
    // The camera goes before the frame and the rasters it refers to.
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

    // Static, so that the query below needs no capture and converts to a plain function pointer.
    static whitetest::TestNode* hero = nullptr;
    hero = whitetest::TestNode::Create("hero");
    BkRefCounted::AddRef(hero);
    m_root->AddChild(hero);
    W3dSetHeroNodeQuery([]() -> W3dNode* { return hero; });
    EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine("gravity"), 0);
    // The query is taken back right after the command, so later tests do not find a hero that has
    // been released.
    W3dSetHeroNodeQuery(nullptr);
    ASSERT_EQ(hero->GetChildren().size(), 1u);
    auto* e = BkCast<W3dGravityParticlesEmitterAutoStop>(hero->GetChildren()[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_emitting, 1);
    // A quarter of a second at a rate of 80 makes 20 particles due, each living 1200 ticks, or 1.2
    // s.
    EXPECT_EQ(e->m_duration, kFrequency / 4);
    EXPECT_EQ(e->GetParameters().lifetime, 1200);
    EXPECT_EQ(e->GetParameters().rate, 80.0f);
    m_root->RemoveChild(hero);
    BkRefCounted::Release(hero);
}

}  // namespace

// SetParameters takes the list as a pointer and builds the emitter's textures from it. Each call
// starts from an empty list, so three calls with one name leave one texture, two names leave two,
// and a null pointer leaves none.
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

namespace {

// A smoke emitter of the table below: its colours, size and growth, its
// lifetime in frames of 0.1 s, and whether its motion is turned by an
// orientation of its own.
struct SmokeKind {
    kit::Rgba from, to;
    float size, growth;
    int lifetimeFrames;
    bool oriented = false;
};

// One frame of a row: bursts (emitter, count) before the update, the
// emitters whose particles are killed between the pool's update and its
// pre-render, and where the camera looks.
struct PoolFrame {
    std::vector<std::pair<int, BkUInt32>> bursts = {};
    std::vector<int> killed = {};
    kit::V3d look{0.0f, 0.0f, 1.0f};
};

// The position of a kind in its list is also the number of its emitter, and the bursts and kills
// of the frames use that number.
struct PoolRow {
    const char* name;
    std::vector<SmokeKind> kinds;
    std::vector<PoolFrame> frames;
};

// The world matrix of a quad at `point`, of size `s`, turned to face along
// the camera's at vector, worked out alone: translated, turned, scaled.
kit::Matrix QuadMatrix(const kit::V3d& point, float s, const kit::V3d& look)
{
    kit::Matrix m;
    kit::MatrixSetIdentity(&m);
    m.pos = point;
    kit::V3d at, right;
    kit::V3dNormalize(&at, -look);
    // Horizontal and perpendicular to at. Looking along (0, 0, 1) gives at = (0, 0, -1), right =
    // (-1, 0, 0) and up = (0, 1, 0).
    kit::V3dNormalize(&right, {at.z, 0.0f, -at.x});
    // Looking straight up or down leaves no horizontal part, so the x axis stands in. For the
    // downward view this gives up = (0, 0, -1).
    if (right == kit::V3d{})
        right = {1.0f, 0.0f, 0.0f};
    m.right = right;
    m.up = kit::V3dCross(at, right);
    m.at = at;
    kit::MatrixUpdate(&m);
    // Combined in front of the rest, the scale stretches the three axes but leaves the position
    // alone.
    kit::MatrixScale(&m, {s, s, s}, kit::Combine::Precombine);
    return m;
}

// Stricter than ==, since it tells -0 from +0. The expected values therefore have to be computed
// with the same operations in the same order as the pool's own.
bool SameBits(const kit::V3d& a, const kit::V3d& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Turns the camera so that it looks along `look`.
void LookAlong(W3dCamera* camera, const kit::V3d& look)
{
    kit::Frame* frame = camera->GetFrame();
    // QuadMatrix points at against the direction it is given, so passing the negated look makes
    // the camera's at equal to look. The position is carried over and the size of 1 leaves the
    // axes unscaled.
    const kit::Matrix turned = QuadMatrix(frame->GetMatrix()->pos, 1.0f, -look);
    *frame->GetMatrix() = turned;
}

}  // namespace

// Every quad of a smoke pool gets, each frame, the position, colour, size
// and turn its own particle gives it, and keeps its picture, whatever the
// other quads of the pool are: pools of one colour, of several colours and
// alphas, of quads of many ages, emptied and filled again, and pools whose
// particles die in the middle of the frame.
TEST_F(EmitterTest, EachQuadOfASmokePoolIsPlacedColouredAndTurnedAsItsOwnParticleSays)
{
    particletest::TextureFolder folder({"PUFF_A_TEX", "PUFF_B_TEX"});
    const std::vector<std::string> textures{"PUFF_A_TEX", "PUFF_B_TEX"};
    W3dCamera* camera = W3dCamera::Create(nullptr, {});
    BkRefCounted::AddRef(camera);
    // Made the current camera, because the pool's pre-render turns the quads towards it.
    Current() = camera;
    const SmokeKind grey{{200, 200, 200, 255}, {50, 50, 50, 0}, 10.0f, 4.0f, 50};
    const SmokeKind red{{255, 0, 0, 128}, {255, 0, 0, 128}, 2.0f, 0.0f, 50};
    const SmokeKind fading{{10, 20, 30, 255}, {90, 80, 70, 10}, 1.0f, 30.0f, 6};
    const SmokeKind turned{{0, 255, 0, 200}, {0, 0, 255, 20}, 5.0f, 1.0f, 50, true};
    const kit::V3d down{0.0f, -1.0f, 0.0f};
    const kit::V3d aslant{0.6f, -0.3f, 0.74f};
    // A row bursts at most 24 quads in all, far below the capacity of 100, so no particle is
    // recycled. Particles leave only by age, which takes 6 frames for the fading kind, or through
    // the kills listed in the frames.
    const PoolRow rows[] = {
        {"one colour, one age", {grey}, {{{{0, 20}}}, {}, {}}},
        {"several colours, alphas and sizes", {grey, red, turned}, {{{{0, 5}, {1, 5}, {2, 5}}}, {}, {}}},
        {"many ages in one colour",
         {fading},
         {{{{0, 3}}}, {{{0, 3}}}, {{{0, 3}}, {}, aslant}, {{{0, 3}}}, {}, {}, {{{0, 1}}}}},
        {"emptied and filled again",
         {grey, red},
         {{{{0, 8}, {1, 8}}}, {{}, {0, 1}}, {}, {{{0, 4}, {1, 4}}, {}, down}, {}}},
        {"dying in the frame",
         {fading, grey, red},
         {{{{0, 6}, {1, 6}, {2, 6}}}, {{{0, 2}}, {1}}, {{}, {}, aslant}, {}, {{}, {2}}, {{{1, 3}}}, {}, {}}},
    };
    for (const PoolRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<W3dSmokeParticlesEmitterNoCull*> emitters;
        int placed = 0;
        // The emitters hold only a pointer to this matrix, so it belongs to the row and outlives
        // them.
        kit::Matrix orientation = QuadMatrix({}, 1.0f, {0.3f, 0.5f, -0.8f});
        for (const SmokeKind& kind : row.kinds) {
            W3dSmokeParticlesEmitterNoCull* e = W3dSmokeParticlesEmitterNoCull::Create();
            BkRefCounted::AddRef(e);
            W3dSmokeEmitterParams p;
            p.lifetime = kind.lifetimeFrames * (kFrequency / 10);
            p.boxA = {-5, 0, -5};
            p.boxB = {5, 2, 5};
            p.rise = 3.0f;
            p.swayAmplitude = 0.5f;
            p.swayFrequency = 2.0f;
            p.size = kind.size;
            p.growth = kind.growth;
            p.colourStart = kind.from;
            p.colourEnd = kind.to;
            p.textures = &textures;
            p.orientationNode = kind.oriented ? e : nullptr;
            p.orientationMatrix = kind.oriented ? &orientation : nullptr;
            e->SetParameters(p);
            m_root->AddChild(e);
            emitters.push_back(e);
        }
        // Each particle's picture, as its emitter chose it.
        std::map<std::pair<const W3dTimedQuadHolder*, BkInt64>, kit::Texture*> pictures;
        auto picture = [](const W3dTimedQuadHolder& h) {
            return h.m_quad->GetAtomic()->GetGeometry()->GetMaterial(0)->GetTexture();
        };
        for (size_t f = 0; f < row.frames.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const PoolFrame& frame = row.frames[f];
            Advance(kFrequency / 10);
            for (auto [e, n] : frame.bursts)
                emitters[size_t(e)]->EmitBurst(n, {10.0f * float(e), 0.0f, 0.0f});
            // emplace does not overwrite an existing entry, so the picture recorded in a
            // particle's first frame is the one compared in all later frames.
            Smoke().ForEachLive([&](W3dTimedQuadHolder& h) { pictures.emplace(std::pair(&h, h.m_birth), picture(h)); });
            LookAlong(camera, frame.look);
            for (W3dSmokeParticlesEmitterNoCull* e : emitters)
                e->Update();
            Smoke().Update();
            // Killed after the pool's update, these particles are dead but still in the ring when
            // PreRender runs, which has to pass over them.
            for (int e : frame.killed)
                emitters[size_t(e)]->KillParticles();
            std::map<const W3dTimedQuadHolder*, kit::Matrix> before;
            Smoke().ForEachLive([&](W3dTimedQuadHolder& h) { before[&h] = *h.m_quad->GetFrame()->GetLTM(); });
            Smoke().PreRender();
            Smoke().ForEachLive([&](W3dTimedQuadHolder& h) {
                const kit::Matrix& m = *h.m_quad->GetFrame()->GetLTM();
                EXPECT_EQ(picture(h), pictures[std::pair(&h, h.m_birth)]);
                if (h.m_dead) {
                    EXPECT_EQ(std::memcmp(&m, &before[&h], sizeof m), 0) << "a dead quad is left as it was";
                    return;
                }
                ++placed;
                // Divided as doubles and narrowed once; another way of rounding could differ in
                // the last bit, which the comparison below would report.
                const float t = float(double(h.m_age) / double(kFrequency));
                // Both sways multiply the same kind of factors but in a different order. Float
                // products depend on that order, so it must stay as it is for the bits to match.
                // The leading t makes the offset start at zero: at 0.5 s the rise of 3 gives 1.5.
                kit::V3d offset{t * std::sin((t + h.m_swayPhaseX) * h.m_swayFrequency) * h.m_swayAmplitude,
                                t * h.m_rise,
                                h.m_swayAmplitude * t * std::sin(h.m_swayFrequency * (t + h.m_swayPhaseZ))};
                // The offset is taken along the orientation's axes, while the start position stays
                // in world space. The owner can be read here because dead particles, whose owner
                // may be cleared, have already returned.
                if (h.m_owner->GetOrientationMatrix())
                    offset = offset.x * orientation.right + offset.y * orientation.up + offset.z * orientation.at;
                // The size grows linearly with age: a grey quad of 10 growing by 4 a second
                // measures 12 after half a second.
                const kit::Matrix want = QuadMatrix(h.m_startPosition + offset, t * h.m_growth + h.m_size, frame.look);
                EXPECT_TRUE(SameBits(m.right, want.right) && SameBits(m.up, want.up) && SameBits(m.at, want.at) &&
                            SameBits(m.pos, want.pos) && m.flags == want.flags)
                    << "quad at " << m.pos.x << " " << m.pos.y << " " << m.pos.z;
                kit::Rgba colour;
                W3dLerpColor(colour, h.m_colourStart, h.m_colourEnd, W3dLifeFraction(h.m_age, h.m_lifetime));
                const kit::Rgba got = h.m_quad->GetColor();
                EXPECT_EQ((std::array<int, 4>{got.r, got.g, got.b, got.a}),
                          (std::array<int, 4>{colour.r, colour.g, colour.b, colour.a}));
            });
        }
        // Guards against a row that passes because no live quad was ever compared.
        EXPECT_GT(placed, 0);
        for (W3dSmokeParticlesEmitterNoCull* e : emitters) {
            m_root->RemoveChild(e);
            BkRefCounted::Release(e);
        }
        // Removing the emitters killed what was left, and this update frees it, so the next row
        // starts with an empty ring.
        Smoke().Update();
        ASSERT_EQ(Smoke().GetLiveCount(), 0u);
    }
    // Cleared before the camera is released, so the accessor never names a destroyed one.
    Current() = nullptr;
    BkRefCounted::Release(camera);
}
