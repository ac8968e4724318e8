// The missile: where it is along its flight, when it leaves, the grey of its
// trail, its fireball turned to the camera whatever the flight, the parts it
// flies without when their resources are missing, the Sfx creation and the
// console's launch.
#include "effectdraw.h"
#include "effectsworld.h"
#include "expectv3d.h"
#include "fxresources.h"
#include "textresources.h"

#include "sfx/kesfxcreate.h"
#include "sfx/w3dsfxmissile.h"

#include "bkcommand.h"
#include "bkframe.h"
#include "bkref.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "wbillboardbase.h"
#include "wrenderer.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Steps the game clock by hand and compares a missile's place, attachment, trail grey and parts
// with figures worked out from its start, end and speed. One fixture launches missiles under the
// scene root and holds a reference, so that a missile which has left the scene can still be read.
// The other puts its own camera in the renderer and runs Update, PreRender and Render in that
// order, reading the fireball's frame and the logged draws. Resources have to be described before
// a missile is made. Tests that run several missiles set the clock back to 0 between them.
void ExpectV3dNear(const kit::V3d& v, const kit::V3d& e, float eps) { EXPECT_NEAR_V3D(v, e.x, e.y, e.z, eps); }

// The missile's resources: a fireball of two frames of 0.1 s, and one small
// clump as the nose and the smoke.
void DescribeParts(fxtest::FxResources& parts, bool fireball, bool nose, bool smoke)
{
    if (fireball)
        parts.SetAnimation("TI_MISSILE_FIREBALL_WAT", 2, uint64_t(effectsworld::kFrequency / 10));
    if (nose) {
        // ASSERT_TRUE returns from this helper only, so a clump that fails to register is reported
        // but the calling test still goes on.
        ASSERT_TRUE(parts.SetClump("TI_MISSILE_FRONT3D_W3DOBJECT", fxtest::MaterialClump(1)));
    }
    if (smoke) {
        ASSERT_TRUE(parts.SetClump("TI_MISSILE_SMOKE_W3DPARTICLES", fxtest::MaterialClump(1)));
    }
}

// Keeps the launched missile referenced by the test, because a missile takes itself out of the
// scene when its flight is over and the tests read it after that.
class MissileTest : public effectsworld::EffectsWorld {
protected:
    void TearDown() override
    {
        GrSpy::GetInstance()->SetScene(nullptr);
        // The test's reference is dropped before the base fixture takes the world down, so the
        // missile does not outlive the world it flew in.
        m_held.Reset(nullptr);
        EffectsWorld::TearDown();
    }
    // A missile held by the test, launched into the scene now.
    W3dSfxMissile* Launch(const kit::V3d& start, const kit::V3d& end, float speed)
    {
        W3dSfxMissile* missile = W3dSfxMissile::Create();
        // An ASSERT macro can't be used in a function that returns a value, so null is reported
        // here and returned, and each caller asserts on the result.
        EXPECT_NE(missile, nullptr);
        if (!missile)
            return nullptr;
        // The reference is taken before the missile enters the scene. The returned pointer stays
        // good after the missile leaves its parent, until m_held is reset or Launch is called
        // again.
        m_held.Reset(missile);
        missile->Setup(start, end, speed);
        Root()->AddChild(missile, Root()->GetFrame());
        return missile;
    }
    fxtest::Held m_held;
};

TEST_F(MissileTest, HalfWayAfterOneSecondAndGoneOnceTheFlightTimeHasPassed)
{
    W3dSfxMissile* missile = Launch({0, 0, 0}, {0, 0, 3000}, 1500.0f);
    ASSERT_NE(missile, nullptr);
    // 3000 units at 1500 a second give 2 seconds, compared in clock ticks.
    EXPECT_EQ(missile->GetLifetime(), Ticks(2.0));
    EXPECT_EQ(missile->GetLength(), 3000.0f);
    // The z column is 1500 x seconds. At exactly 2.0 s the missile is still attached, and a
    // microsecond later it is gone, so it leaves only when the elapsed time is greater than the
    // lifetime.
    struct Step {
        double seconds;
        float z;
        bool attached;
    } steps[] = {{0.0, 0.0f, true}, {1.0, 1500.0f, true}, {1.5, 2250.0f, true}, {2.0, 3000.0f, true},
                 {2.000001, 3000.0f, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seconds);
        Now(s.seconds);
        Root()->UpdateTree();
        EXPECT_EQ(missile->GetParent() != nullptr, s.attached);
        // A detached missile's position is not checked, so the z of the last row is never read.
        if (!s.attached)
            continue;
        ExpectV3dNear(missile->GetPosition(), {0, 0, s.z}, 1e-2f);
        kit::V3d world{};
        missile->GetWorldPosition(&world);
        ExpectV3dNear(world, {0, 0, s.z}, 1e-2f);
        ExpectV3dNear(missile->GetHead(), missile->GetPosition(), 0.0f);
        // The expected tail is the same at every step while the position moves on, so it is an
        // offset from the missile, 300 units back along the flight, and not a point in the world.
        ExpectV3dNear(missile->GetTail(), {0, 0, -300}, 1e-3f);
    }
    EXPECT_EQ(RootChildren(), 0u);
}

TEST_F(MissileTest, TheTrailDarkensFromGreyNinetyToBlackOverTheFlight)
{
    W3dSfxMissile* missile = Launch({0, 0, 0}, {0, 0, 3000}, 1500.0f);
    ASSERT_NE(missile, nullptr);
    // The grey is 90 x (1 - seconds / 2) with the fraction cut off, not rounded: 67.5 gives 67 at
    // 0.5 s and 4.5 gives 4 at 1.9 s.
    const struct {
        double seconds;
        int grey;
    } cases[] = {{0.0, 90}, {0.5, 67}, {1.0, 45}, {1.9, 4}, {2.0, 0}};
    for (const auto& c : cases) {
        Now(c.seconds);
        missile->Update();
        EXPECT_EQ(int(missile->TrailGrey()), c.grey) << c.seconds;
    }
}

TEST_F(MissileTest, AFlightOfNoLengthEndsAtItsPointWithoutDividingByZero)
{
    // Start and end are the same point, so length and lifetime are both 0 and a plain elapsed /
    // lifetime would be 0 / 0.
    W3dSfxMissile* missile = Launch({5, 6, 7}, {5, 6, 7}, 1500.0f);
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->GetLifetime(), 0);
    missile->Update();
    // No time has passed yet, and 0 is not greater than a lifetime of 0, so the first update
    // leaves the missile attached at its point with the trail already black. One millisecond later
    // it goes.
    ASSERT_NE(missile->GetParent(), nullptr);
    ExpectV3dNear(missile->GetPosition(), {5, 6, 7}, 0.0f);
    EXPECT_TRUE(std::isfinite(missile->GetPosition().x));
    EXPECT_EQ(int(missile->TrailGrey()), 0);
    Now(0.001);
    missile->Update();
    EXPECT_EQ(missile->GetParent(), nullptr);
}

TEST_F(MissileTest, EachMissingPartIsLeftOutAndTheOthersStay)
{
    // All parts present, then each one missing alone, then none at all.
    const struct {
        bool fireball, nose, smoke;
    } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        // The trace reads as three digits, for example 101 for a missile without its nose.
        SCOPED_TRACE(std::to_string(c.fireball) + std::to_string(c.nose) + std::to_string(c.smoke));
        // The resources live for one pass of the loop, so a part described for one case is not
        // found by the next.
        fxtest::FxResources parts;
        DescribeParts(parts, c.fireball, c.nose, c.smoke);
        testing::internal::CaptureStdout();
        W3dSfxMissile* missile = Launch({0, 0, 0}, {1000, 0, 0}, 500.0f);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(missile, nullptr);
        EXPECT_EQ(missile->GetFireball() != nullptr, c.fireball);
        EXPECT_EQ(missile->GetNose() != nullptr, c.nose);
        EXPECT_EQ(missile->GetSmoke() != nullptr, c.smoke);
        // Only the nose and the smoke are children. The fireball is reached through its getter and
        // adds nothing to the count, even when it is present.
        EXPECT_EQ(missile->GetChildren().size(), size_t(c.nose) + size_t(c.smoke));
        EXPECT_EQ(missile->GetTrailTexture(), nullptr) << "no trail texture is described";
        // It flies and leaves all the same.
        Now(1.0);
        Root()->UpdateTree();
        ExpectV3dNear(missile->GetPosition(), {500, 0, 0}, 1e-2f);
        Now(3.0);
        Root()->UpdateTree();
        EXPECT_EQ(missile->GetParent(), nullptr);
        // The missile is let go before its resources leave scope. The clock then returns to 0,
        // since the next launch would otherwise start at 3 s and be asked for its place at 1 s,
        // before it began.
        m_held.Reset(nullptr);
        Now(0.0);
    }
}

TEST_F(MissileTest, TheNoseAndTheSmokeHangUnderTheMissileAlongTheFlight)
{
    fxtest::FxResources parts;
    DescribeParts(parts, false, true, true);
    testing::internal::CaptureStdout();
    W3dSfxMissile* missile = Launch({0, 0, 0}, {0, 0, 3000}, 1500.0f);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(missile && missile->GetNose() && missile->GetSmoke());
    EXPECT_EQ(missile->GetNose()->GetParent(), missile);
    EXPECT_EQ(missile->GetSmoke()->GetParent(), missile);
    // Along +z the nose's at turns 90 degrees about y to +x and moves 15
    // along its own x; the smoke turns back to -z and moves 20 along its z.
    const kit::Matrix* nose = missile->GetNose()->GetFrame()->GetLTM();
    ExpectV3dNear(nose->at, {1, 0, 0}, 1e-4f);
    const kit::Matrix* smoke = missile->GetSmoke()->GetFrame()->GetLTM();
    ExpectV3dNear(smoke->at, {0, 0, -1}, 1e-4f);
    // The missile still stands at the origin here, so the length of each part's world position is
    // its distance from the missile.
    EXPECT_NEAR(kit::V3dLength(nose->pos), 15.0f, 1e-3f);
    EXPECT_NEAR(kit::V3dLength(smoke->pos), 20.0f, 1e-3f);
    // They follow the missile.
    Now(1.0);
    Root()->UpdateTree();
    kit::V3d smokeAt{};
    missile->GetSmoke()->GetWorldPosition(&smokeAt);
    // After one second the missile is at z = 1500. With that taken away, the smoke must still be
    // 20 units off, which shows that it was carried along.
    EXPECT_NEAR(kit::V3dLength(smokeAt - kit::V3d{0, 0, 1500}), 20.0f, 1e-2f);
}

TEST_F(MissileTest, SfxMakesAMissileSetUpFromItsRecord)
{
    KeSfxRequest request;
    request.kind = KeSfxKind::Missile;
    request.missileStart = {0, 100, 0};
    request.missileEnd = {0, 100, 1000};
    request.missileSpeed = 250.0f;
    auto* missile = BkCast<W3dSfxMissile>(KeCreateSfx(request));
    ASSERT_NE(missile, nullptr);
    // This missile is never put in a scene, so the test's reference is what keeps it while its
    // values are read.
    fxtest::Held held(missile);
    // 1000 units at 250 a second make 4 seconds.
    EXPECT_EQ(missile->GetLifetime(), Ticks(4.0));
    ExpectV3dNear(missile->GetStart(), {0, 100, 0}, 0.0f);
    ExpectV3dNear(missile->GetEnd(), {0, 100, 1000}, 0.0f);
    EXPECT_EQ(missile->m_renderPass, 1);
}

TEST_F(MissileTest, WithoutAHeroOrACameraTheLaunchAsksForItsHelp)
{
    BkCommand* command = BkCommandRegistry::Instance()->Find("tirmissile");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(std::string(command->Help().c_str()), "missile launch");
    BkCommandArgs args("tirmissile");
    // Execute is called on the command itself, so the test sees its own answer: 0 for a launch
    // that did not take place.
    EXPECT_EQ(command->Execute(args), 0);
    EXPECT_EQ(RootChildren(), 0u);
}

// Gives the renderer a camera that the tests can turn, and puts the earlier one back afterwards.
class MissileDrawTest : public effectdraw::EffectDrawTest {
protected:
    void SetUp() override
    {
        EffectDrawTest::SetUp();
        m_camera = W3dCamera::Create(WRenderer::Get()->GetViewport(), kit::Rgba{0, 0, 0, 255});
        ASSERT_NE(m_camera, nullptr);
        m_cameraHeld.Reset(m_camera);
        m_cameraRef = BkRef(m_camera);
        // The current camera has to be read before the next line replaces it, or TearDown would
        // have nothing to put back.
        m_saved = WRenderer::Get()->GetCurrentCamera();
        WRenderer::Get()->SetCurrentCamera(m_cameraRef);
    }
    void TearDown() override
    {
        // The renderer gets its earlier camera back before the test camera is released, so it is
        // not left with a released camera as the current one.
        WRenderer::Get()->SetCurrentCamera(m_saved);
        m_saved = BkRef();
        m_cameraRef = BkRef();
        m_cameraHeld.Reset(nullptr);
        EffectDrawTest::TearDown();
    }
    // The camera looking along `at`.
    void Look(const kit::V3d& at)
    {
        kit::Frame* frame = m_camera->GetFrame();
        // The frame is reset first, so each view is turned from the same pose and does not build
        // on the view before it.
        frame->SetIdentity();
        BkFrameTurnAtToward(frame, at);
    }

    W3dCamera* m_camera = nullptr;
    // This is the reference that keeps the camera alive. The BkRef beside it is the form in which
    // SetCurrentCamera takes a camera.
    fxtest::Held m_cameraHeld;
    BkRef m_cameraRef;
    BkRef m_saved;
};

TEST_F(MissileDrawTest, TheFireballFacesTheCameraWhateverTheFlight)
{
    fxtest::FxResources parts;
    DescribeParts(parts, true, false, false);
    // The flights include one straight up the y axis and one along no axis, so a fireball turned
    // by the flight direction instead of the view would fail in some pair.
    const kit::V3d flights[] = {{0, 0, 3000}, {3000, 0, 0}, {0, 3000, 0}, {-2000, 500, -2000}};
    const kit::V3d views[] = {{0, 0, 1}, {1, 0, 0}, {0.3f, -0.9f, 0.3f}, {-1, 0, -1}};
    for (const kit::V3d& flight : flights)
        for (const kit::V3d& view : views) {
            SCOPED_TRACE(testing::Message() << flight.x << "," << flight.y << "," << flight.z << " seen along "
                                            << view.x << "," << view.y << "," << view.z);
            W3dSfxMissile* missile = W3dSfxMissile::Create();
            ASSERT_NE(missile, nullptr);
            fxtest::Held held(missile);
            missile->Setup({0, 0, 0}, flight, 1500.0f);
            ASSERT_NE(missile->GetFireball(), nullptr);
            missile->AddToWorld();
            // The shortest flight is about 2872 units, or 1.9 s, so at 0.5 s each of the missiles
            // is still under way.
            effectsworld::SetGameTime(0.5);
            missile->Update();
            // The camera turns after Update, so the fireball can face this view only if PreRender
            // does the turning.
            Look(view);
            missile->PreRender();
            kit::V3d toward;
            kit::V3dNormalize(&toward, view);
            const kit::Matrix* quad = missile->GetFireball()->GetFrame()->GetLTM();
            kit::V3d quadAt;
            kit::V3dNormalize(&quadAt, quad->at);
            // The quad looks back against the view direction. Its axes carry a scale of 100, so
            // the at vector is normalised before it is compared.
            ExpectV3dNear(quadAt, -toward, 1e-4f);
            EXPECT_NEAR(kit::V3dLength(quad->right), 100.0f, 1e-2f);
            EXPECT_NEAR(kit::V3dLength(quad->up), 100.0f, 1e-2f);
            // Back to 0, so that the next missile of the loop starts its flight there too.
            effectsworld::SetGameTime(0.0);
        }
}

TEST_F(MissileDrawTest, TheFireballShowsTheFrameOfItsFlightTime)
{
    fxtest::FxResources parts;
    DescribeParts(parts, true, false, false);
    W3dSfxMissile* missile = W3dSfxMissile::Create();
    ASSERT_NE(missile, nullptr);
    fxtest::Held held(missile);
    missile->Setup({0, 0, 0}, {0, 0, 3000}, 1500.0f);
    missile->AddToWorld();
    Look({0, 0, 1});
    // Frames last 0.1 s and there are two of them. 0.05 s falls in frame 0, 0.15 s in frame 1, and
    // 0.25 s would be frame 2, which wraps round to frame 0.
    for (const auto& [seconds, frame] : {std::pair{0.05, 0}, {0.15, 1}, {0.25, 0}}) {
        effectsworld::SetGameTime(seconds);
        missile->Update();
        missile->PreRender();
        kit::Atomic* quad = missile->GetFireball()->GetAtomic();
        EXPECT_EQ(quad->GetGeometry()->GetMaterial(0)->GetTexture(), parts.Frame("TI_MISSILE_FIREBALL_WAT", frame))
            << seconds;
    }
}

TEST_F(MissileDrawTest, TheTrailAndFireballAreDrawnAdditivelyUntilArrivalAndTheBlendsComeBack)
{
    frontendtest::TextResources textures({});
    // The texture is registered before Create, because the trail texture is already expected
    // before Setup has run.
    ASSERT_TRUE(textures.SetTexture("TI_MISSILE_QUEUE_TEX", 8, 8, {255, 255, 255, 255}));
    fxtest::FxResources parts;
    DescribeParts(parts, true, false, false);
    W3dSfxMissile* missile = W3dSfxMissile::Create();
    ASSERT_NE(missile, nullptr);
    fxtest::Held held(missile);
    ASSERT_NE(missile->GetTrailTexture(), nullptr);
    missile->Setup({0, 0, 500}, {0, 0, 3500}, 1500.0f);
    missile->AddToWorld();
    effectsworld::SetGameTime(1.0);
    missile->Update();
    missile->PreRender();
    // The log is cleared just before Render, so the draws counted below come from that call alone.
    m_device->ClearLog();
    missile->Render();
    EXPECT_FALSE(Draws().empty());
    ExpectStatesBack();
    // Arrived: nothing more.
    effectsworld::SetGameTime(2.0);
    missile->Update();
    m_device->ClearLog();
    // 2.0 s is exactly the flight time of 3000 units at 1500. The missile has not yet passed its
    // lifetime, but it must already draw nothing.
    missile->Render();
    EXPECT_TRUE(Draws().empty());
    effectsworld::SetGameTime(0.0);
}

}  // namespace
