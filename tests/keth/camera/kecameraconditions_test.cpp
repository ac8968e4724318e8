// The camera's conditions over the followed hero and its readers of the
// player's camera commands, on the game's key bindings.
#include "camerastatetest.h"

#include "hero/keherostateids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CameraConditions = cameratest::CameraStateTest;

// The first round of checks is the control: with the hero followed, the conditions answer 1. After
// the key, those that go through the followed actor turn to 0 and KeCameraIsNotLockingTarget turns
// to 1, while KeCameraHeroHasTarget keeps its answer.
TEST_F(CameraConditions, HoldingCameraFlyHidesTheHeroButNotItsTarget)
{
    Hero(HEROSTATE_WALL_START_WEAPON, 2);
    Locking(true);
    Frame();
    EXPECT_EQ(KeCameraHasFollowedActor(camera), 1);
    EXPECT_EQ(KeCameraIsHeroInState(camera, HEROSTATE_WALL_START_WEAPON), 1);
    EXPECT_EQ(KeCameraIsHeroStartingWall(camera), 1);
    EXPECT_EQ(KeCameraIsHeroInPosture(camera, 2), 1);
    EXPECT_EQ(KeCameraIsHeroLockingTarget(camera), 1);
    EXPECT_EQ(KeCameraHeroHasTarget(camera), 1);
    // The key is pressed before a Frame, so the conditions below are asked on input that has been
    // read.
    Key("VK_F", true);
    Frame();
    EXPECT_EQ(KeCameraHasFollowedActor(camera), 0);
    EXPECT_EQ(KeCameraIsHeroInState(camera, HEROSTATE_WALL_START_WEAPON), 0);
    EXPECT_EQ(KeCameraIsHeroStartingWall(camera), 0);
    EXPECT_EQ(KeCameraIsHeroInPosture(camera, 2), 0);
    EXPECT_EQ(KeCameraIsHeroLockingTarget(camera), 0);
    EXPECT_EQ(KeCameraIsNotLockingTarget(camera), 1);
    EXPECT_EQ(KeCameraHeroHasTarget(camera), 1);
}

TEST_F(CameraConditions, TheHeroStateGroups)
{
    struct Case {
        BkUInt32 state;
        BkInt32 moving, enteringLock, endingWallLock, normalWait;
    };
    // No row belongs to two groups. The waiting state in dust belongs to none, although its
    // rotating and moving counterparts count as moving.
    const Case cases[] = {
        {HEROSTATE_NORMAL_WAIT_WEAPON, 0, 0, 0, 1},
        {HEROSTATE_NORMAL_MOVE_WEAPON, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_ROTATE_WEAPON, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST, 1, 0, 0, 0},
        {HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST, 0, 0, 0, 0},
        {HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, 0, 1, 0, 0},
        {HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, 0, 1, 0, 0},
        {HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON, 0, 1, 0, 0},
        {HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, 0, 0, 1, 0},
        {HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Hero(c.state, 0);
        EXPECT_EQ(KeCameraIsHeroMoving(camera), c.moving) << c.state;
        EXPECT_EQ(KeCameraIsHeroEnteringLock(camera), c.enteringLock) << c.state;
        EXPECT_EQ(KeCameraIsHeroEndingWallLock(camera), c.endingWallLock) << c.state;
        EXPECT_EQ(KeCameraIsHeroInNormalWait(camera), c.normalWait) << c.state;
    }
    // Postures: locking needs a target too.
    for (BkInt32 posture : {0, 1, 2}) {
        Hero(HEROSTATE_NORMAL_WAIT_WEAPON, posture);
        EXPECT_EQ(KeCameraIsHeroInNormalPosture(camera), posture == 0 ? 1 : 0);
        EXPECT_EQ(KeCameraIsHeroInWallPosture(camera), posture == 1 ? 1 : 0);
        // Posture 2 alone is not a lock: this hero was given no target, so even that round answers
        // 0.
        EXPECT_EQ(KeCameraIsHeroLockingTarget(camera), 0);
    }
}

// A camera serves as the followed actor because it is an actor but no hero. Following it counts,
// yet the questions about a hero answer 0, even the one about state 0.
TEST_F(CameraConditions, AFollowedActorThatIsNoHeroIsFollowedWithoutHeroConditions)
{
    auto* other = new KeCamera();
    BkRefCounted::AddRef(other);
    auto* watcher = new KeCamera();
    BkRefCounted::AddRef(watcher);
    watcher->SetTarget(BkRef(other));
    EXPECT_EQ(KeCameraHasFollowedActor(watcher), 1);
    EXPECT_EQ(KeCameraIsHeroInNormalPosture(watcher), 0);
    EXPECT_EQ(KeCameraIsHeroInState(watcher, 0), 0);
    EXPECT_EQ(KeCameraHeroHasTarget(watcher), 0);
    // Gone: nothing is followed.
    BkRefCounted::Release(other);
    // The release above dropped the count this test held. The watcher's reference does not keep
    // the actor alive, so the watcher now follows nothing.
    EXPECT_EQ(KeCameraHasFollowedActor(watcher), 0);
    BkRefCounted::Release(watcher);
}

// The expected speeds hold for a translation speed of 1. Opposite keys held together cancel to 0,
// and keys of different axes act side by side: NUMPAD9 with NUMPAD6 gives 1800 vertically and
// -1800 sideways.
TEST_F(CameraConditions, TheReadersTurnKeysIntoSpeeds)
{
    struct Case {
        std::vector<const char*> keys;
        float forward, sideways, vertical, horizontalArrow, verticalArrow;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, 0, 0},
        {{"VK_NUMPAD8"}, 1800, 0, 0, 0, 0},
        {{"VK_NUMPAD8", "VK_NUMPAD2"}, 0, 0, 0, 0, 0},
        {{"VK_NUMPAD2"}, -1800, 0, 0, 0, 0},
        {{"VK_NUMPAD4"}, 0, 1800, 0, 0, 0},
        {{"VK_NUMPAD4", "VK_NUMPAD6"}, 0, 0, 0, 0, 0},
        {{"VK_NUMPAD9", "VK_NUMPAD6"}, 0, -1800, 1800, 0, 0},
        {{"VK_NUMPAD3"}, 0, 0, -1800, 0, 0},
        {{"VK_RIGHT"}, 0, 0, 0, 120, 0},
        {{"VK_LEFT", "VK_RIGHT"}, 0, 0, 0, 0, 0},
        {{"VK_UP", "VK_LEFT"}, 0, 0, 0, -120, 120},
        {{"VK_DOWN", "VK_UP"}, 0, 0, 0, 0, 0},
    };
    // Rows expecting an arrow speed are skipped when the arrows are unbound. The rows where two
    // arrows cancel still run, since they expect 0 either way.
    const bool arrows = Bound("WIN_RIGHT_ARROW");  // the hero's keys
    for (const Case& c : cases) {
        if (!arrows && (c.horizontalArrow != 0.0f || c.verticalArrow != 0.0f))
            continue;
        // All keys of a row go down before the one Frame, so they are read as held together.
        for (const char* key : c.keys)
            Key(key, true);
        Frame();
        std::string keys;
        for (const char* key : c.keys)
            keys += std::string(key) + " ";
        EXPECT_FLOAT_EQ(KeCameraFlyForward(), c.forward) << keys;
        EXPECT_FLOAT_EQ(KeCameraFlySideways(), c.sideways) << keys;
        EXPECT_FLOAT_EQ(KeCameraFlyVertical(), c.vertical) << keys;
        EXPECT_FLOAT_EQ(KeCameraArrowHorizontal(), c.horizontalArrow) << keys;
        EXPECT_FLOAT_EQ(KeCameraArrowVertical(), c.verticalArrow) << keys;
        EXPECT_EQ(KeCameraArrowHorizontalPressed(), c.horizontalArrow != 0.0f ? 1 : 0) << keys;
        for (const char* key : c.keys)
            Key(key, false);
        // A frame with the keys up separates the rows, so no row starts with the keys of the one
        // before.
        Frame();
    }
    // The translation speed scales the keys.
    KeCameraTranslationSpeed = 2.0f;
    Key("VK_NUMPAD8", true);
    Frame();
    // 1800 times the speed factor 2.
    EXPECT_FLOAT_EQ(KeCameraFlyForward(), 3600.0f);
    KeCameraTranslationSpeed = 1.0f;
    // Nothing but the fly and arrow keys: the mouse branches give 0 without a move.
    EXPECT_FLOAT_EQ(KeCameraFreeLookPitch(), 0.0f);
    EXPECT_FLOAT_EQ(KeCameraSettingMoveCamDepth(), 0.0f);
}

// Both limits are strict. Held for exactly half a second, the key is neither a tap nor a look
// around; one tick less is a tap, one tick more a look.
TEST_F(CameraConditions, ATapIsUnderHalfASecondAndALookAroundOverIt)
{
    struct Case {
        BkInt64 held;  // ticks between the press and the release or the look
        BkInt32 tap, look;
    };
    const BkInt64 half = kSecond / 2;
    for (const Case& c : {Case{kSecond / 5, 1, 0}, Case{half - 1, 1, 0}, Case{half, 0, 0}, Case{half + 1, 0, 1}}) {
        Key("VK_L", true);
        Frame();
        EXPECT_EQ(KeCameraRetimingTapped(), 0);
        EXPECT_EQ(KeCameraRetimingPressTime(), m_clock->m_total);
        Frame(c.held);
        if (Bound("LOOK_AROUND")) {  // the hero's key
            EXPECT_EQ(KeCameraLookAroundHeld(), c.look) << c.held;
        }
        Key("VK_L", false);
        // No time passes in this frame, so the release comes exactly c.held ticks after the press.
        // An ordinary frame would push the half - 1 case over the limit.
        Frame(0);
        EXPECT_EQ(KeCameraRetimingTapped(), c.tap) << c.held;
        Frame();
        // A tap is reported in the frame of the release alone, so a state that misses that frame
        // does not see it later.
        EXPECT_EQ(KeCameraRetimingTapped(), 0) << c.held;
    }
}

}  // namespace
