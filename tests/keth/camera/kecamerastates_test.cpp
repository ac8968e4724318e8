// The camera states and their transitions, through the camera's own state
// machine with recording skills: the states every camera holds, the fall to
// free flight, the follow and wait cycle, the retiming tap and look-around
// hold, the lock swing, the re-armed fields, the ladder placement, the
// creature chase start, and a camera lacking a skill.
#include "camerastatetest.h"
#include "camerasideangle.h"

#include "camera/kecamerastateids.h"

#include "bkenvironment.h"

#include "camera/kecameraheroinput.h"
#include "hero/keherostateids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using cameratest::CameraStateTest;

// The list serves three tests: the one that looks up every state, the one that leaves states for
// free flight, and the random run, which forces states from it. A state added to the camera
// belongs here too, together with the count of 37.
const BkUInt32 kAllStates[] = {
    CAMERASTATE_FLY, CAMERASTATE_SETTING_FLY, CAMERASTATE_FOLLOW, CAMERASTATE_INIT_FOLLOW, CAMERASTATE_INIT_WALL,
    CAMERASTATE_INTERPOLATE_WAIT, CAMERASTATE_INTERPOLATE_WALL, CAMERASTATE_WALL_MOVE_INTERPOLATE,
    CAMERASTATE_INTERPOLATE_JUMP, CAMERASTATE_INTERPOLATE_LADDER, CAMERASTATE_INTERPOLATE_CLIMB,
    CAMERASTATE_INTERPOLATE_PLAYER_MOVE, CAMERASTATE_END_PLAYER_MOVE, CAMERASTATE_START_LOCK, CAMERASTATE_START_WALL,
    CAMERASTATE_START_LADDER, CAMERASTATE_INTERPOLATE_LOCK, CAMERASTATE_LOCK, CAMERASTATE_PLAYER_MOVE,
    CAMERASTATE_CONTROL, CAMERASTATE_START_WAIT, CAMERASTATE_WAIT, CAMERASTATE_WALL_LOOK_RIGHT,
    CAMERASTATE_WALL_LOOK_LEFT, CAMERASTATE_WALL_START_LOOK_RIGHT, CAMERASTATE_WALL_START_LOOK_LEFT, CAMERASTATE_WALL,
    CAMERASTATE_JUMP, CAMERASTATE_LADDER, CAMERASTATE_CLIMB, CAMERASTATE_RETIMING, CAMERASTATE_START_CLIMB_LADDER,
    CAMERASTATE_START_GO_DOWN_LADDER, CAMERASTATE_END_CLIMB_LADDER, CAMERASTATE_END_GO_DOWN_LADDER,
    CAMERASTATE_START_BURROWER_CHASE, CAMERASTATE_BURROWER_CHASE};

using CameraStates = CameraStateTest;

// The count and the lookups work together. The list holds 37 different ids, so finding each of
// them in a machine of 37 states leaves no room for one that is not listed.
TEST_F(CameraStates, EveryCameraHoldsTheThirtySevenStates)
{
    EXPECT_EQ(camera->GetStateMachine()->StateCount(), 37u);
    for (BkUInt32 id : kAllStates)
        EXPECT_NE(camera->GetStateMachine()->FindState(id), nullptr) << std::hex << id;
    // No state yet: a frame runs none.
    EXPECT_EQ(camera->GetStateMachine()->GetCurrentState(), nullptr);
    Frame();
    // The fixture's Current() reads 0 while the machine has no state.
    EXPECT_EQ(Current(), 0u);
}

// Each state is tried in two ways: first with the fly key held and the hero alive, then with the
// key up and a followed actor that no longer exists. The machine must reach FLY and run its skill
// within the one frame.
TEST_F(CameraStates, AGoneFollowedActorOrCameraFlySendsEveryStateButTheChaseToFlyInTheSameFrame)
{
    for (const bool gone : {false, true}) {
        for (BkUInt32 id : kAllStates) {
            // The two chase states and SETTING_FLY do not give way to the fly key, so they are
            // left out of both rounds.
            if (id == CAMERASTATE_START_BURROWER_CHASE || id == CAMERASTATE_BURROWER_CHASE ||
                id == CAMERASTATE_SETTING_FLY)
                continue;
            KeCamera* cam = camera;
            VarekSolvane* followed = nullptr;
            if (gone) {
                followed = new VarekSolvane();
                BkRefCounted::AddRef(followed);
                cam->SetTarget(BkRef(followed));
                // This drops the only count the test holds. SetTarget's reference does not keep
                // the actor alive, so the state below is entered with its followed actor already
                // gone.
                BkRefCounted::Release(followed);
            } else {
                cam->SetTarget(BkRef(hero));
                Key("VK_F", true);
            }
            Enter(id);
            // Taken after Enter and compared with exactly one more: the fly skill must run in the
            // same frame as the change, not one frame later and not twice.
            const int flown = Updates("MS_CAMERA_FLY");
            Frame();
            EXPECT_EQ(Current(), CAMERASTATE_FLY) << std::hex << id << (gone ? " gone" : " fly held");
            EXPECT_EQ(Updates("MS_CAMERA_FLY"), flown + 1) << std::hex << id;
            Key("VK_F", false);
            Frame();
        }
    }
}

// With the option at 0, a hero who stops sends the camera straight to WAIT. With 1 it goes through
// START_WAIT first, and re-centres once the waiting skill has succeeded.
TEST_F(CameraStates, TheStateOfTheHeroStoppingDependsOnTheAutomaticCameraOption)
{
    BkInt32 option = 0;
    // The state reads the option through a pointer, so the test can hook in a local variable and
    // change it between frames. The variable has to outlive every frame run here.
    StateOf<KeCameraStateFollow>(CAMERASTATE_FOLLOW)->m_autoAdjust = &option;
    Enter(CAMERASTATE_FOLLOW);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_FOLLOW);
    Hero(HEROSTATE_NORMAL_WAIT_WEAPON, 0);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_WAIT);

    option = 1;
    Hero(HEROSTATE_NORMAL_MOVE_WEAPON, 0);
    Enter(CAMERASTATE_FOLLOW);
    Frame();
    Hero(HEROSTATE_NORMAL_WAIT_WEAPON, 0);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_START_WAIT);
    // The fourth number handed to the waiting skill is its 2. It is read from the copy recorded
    // when the skill started.
    EXPECT_FLOAT_EQ(skills.at("MS_CAMERA_WAIT_BEFORE_ADJUST")->numbersAtStart.at(3), 2.0f);
    Frames(3);
    EXPECT_EQ(Current(), CAMERASTATE_START_WAIT);
    // The wait ends: in the same frame the camera re-centres.
    skills.at("MS_CAMERA_WAIT_BEFORE_ADJUST")->outcome = herotest::RecordingSkill::Outcome::Succeeded;
    const int interpolations = Updates("MS_CAMERA_INTERPOLATE_FOLLOW");
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_INTERPOLATE_WAIT);
    EXPECT_EQ(Updates("MS_CAMERA_INTERPOLATE_FOLLOW"), interpolations + 1);
    auto* wait = StateOf<KeCameraStateStartWait>(CAMERASTATE_START_WAIT);
    // Both fields must be back at 0 on leaving, or the next stop of the hero would find the wait
    // half done.
    EXPECT_EQ(wait->m_running, 0);
    EXPECT_EQ(wait->m_started, 0);
}

TEST_F(CameraStates, AnArrowInTheStartOfTheWaitTurnsToThePlayerInTheSameFrame)
{
    if (!Bound("WIN_RIGHT_ARROW"))
        GTEST_SKIP() << "the hero's arrows are not bound";
    // The machine follows the answers until a state keeps itself: the
    // interpolation toward the player is only asked, and passes on to the
    // end of the player's move while the hero is not looking around.
    struct Case {
        const char* what;
        BkUInt32 heroThen;   // the hero's state in the frame of the press
        bool interpolationLeftForFly;  // its `running` 0 from an exit to FLY
        BkUInt32 settled;
        const char* skill;
    };
    const Case cases[] = {
        {"hero waits", HEROSTATE_NORMAL_WAIT_WEAPON, false, CAMERASTATE_END_PLAYER_MOVE, "MS_CAMERA_END_PLAYER_MOVE"},
        {"hero waits, interpolation spent", HEROSTATE_NORMAL_WAIT_WEAPON, true, CAMERASTATE_END_PLAYER_MOVE,
         "MS_CAMERA_END_PLAYER_MOVE"},
        {"hero looks around", HEROSTATE_LOOK_AROUND, false, CAMERASTATE_INTERPOLATE_PLAYER_MOVE,
         "MS_CAMERA_INTERPOLATE_PLAYER_MOVE"},
    };
    for (const Case& c : cases) {
        auto* interpolation = StateOf<KeCameraPlacementState>(CAMERASTATE_INTERPOLATE_PLAYER_MOVE);
        // Puts the interpolation by hand into the state that an exit to FLY leaves behind, so that
        // the row need not fly first. Otherwise it is armed with 1.
        interpolation->m_running = c.interpolationLeftForFly ? 0 : 1;
        Hero(HEROSTATE_NORMAL_WAIT_WEAPON, 0);
        Enter(CAMERASTATE_START_WAIT);
        Frames(2);
        ASSERT_EQ(Current(), CAMERASTATE_START_WAIT) << c.what;
        // Every camera skill is counted, not just the expected one, because the states passed
        // through within the frame must leave no trace in the skills.
        std::map<std::string, int> before;
        for (const char* name : cameratest::kCameraSkills)
            before[name] = Updates(name);
        Hero(c.heroThen, 0);
        Key("VK_RIGHT", true);
        // One frame covers the whole chain. With a waiting hero it runs from START_WAIT through
        // INTERPOLATE_PLAYER_MOVE to END_PLAYER_MOVE; with a hero looking around it stops at the
        // interpolation.
        Frame();
        EXPECT_EQ(Current(), c.settled) << c.what;
        // Only the settled state ran its skill, once.
        for (const char* name : cameratest::kCameraSkills)
            EXPECT_EQ(Updates(name), before[name] + (std::string(name) == c.skill ? 1 : 0)) << c.what << ": " << name;
        auto* wait = StateOf<KeCameraStateStartWait>(CAMERASTATE_START_WAIT);
        EXPECT_EQ(wait->m_running, 0) << c.what;
        EXPECT_EQ(wait->m_started, 0) << c.what;
        Key("VK_RIGHT", false);
        Frame();
    }
}

// START_WAIT can be left before its skill has ended, here because the control type changes. That
// exit must re-arm the state just as the ordinary one does.
TEST_F(CameraStates, AControlTypeSetDuringTheWaitLeavesItReadyForItsNextEntry)
{
    BkInt32 option = 1;
    StateOf<KeCameraStateFollow>(CAMERASTATE_FOLLOW)->m_autoAdjust = &option;
    Enter(CAMERASTATE_FOLLOW);
    Frame();
    Hero(HEROSTATE_NORMAL_WAIT_WEAPON, 0);
    Frame();
    ASSERT_EQ(Current(), CAMERASTATE_START_WAIT);
    // The tester switches the control type on and off again in the wait.
    KeCameraControlType = 1;
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_INTERPOLATE_WAIT);
    KeCameraControlType = 0;
    Hero(HEROSTATE_NORMAL_MOVE_WEAPON, 0);
    Enter(CAMERASTATE_FOLLOW);
    Frame();
    // The hero stops again: the whole wait runs before the camera re-centres.
    Hero(HEROSTATE_NORMAL_WAIT_WEAPON, 0);
    // A wait left spent by the early exit would pass on to the interpolation at once. Three frames
    // that stay in START_WAIT, with three updates of its skill, show that it began anew.
    const int waits = Updates("MS_CAMERA_WAIT_BEFORE_ADJUST");
    Frames(3);
    EXPECT_EQ(Current(), CAMERASTATE_START_WAIT);
    EXPECT_EQ(Updates("MS_CAMERA_WAIT_BEFORE_ADJUST"), waits + 3);
}

TEST_F(CameraStates, AControlTypeOtherThanZeroHandsFollowingToThePlayer)
{
    // The test is for anything but zero, not for 1: -1, which the console command also accepts,
    // must have the same effect.
    for (BkInt32 type : {1, -1}) {
        KeCameraControlType = type;
        Enter(CAMERASTATE_FOLLOW);
        Frame();
        EXPECT_EQ(Current(), CAMERASTATE_CONTROL) << type;
        EXPECT_EQ(CurrentSkill(), "MS_CAMERA_CONTROL") << type;
    }
}

// The three states share one reading of the tap. CONTROL needs control type 1 to stay put, and
// WAIT needs a hero who is standing still, so each row sets up the conditions under which its
// state would otherwise keep itself.
TEST_F(CameraStates, AShortRetimingTapFromFollowWaitOrControlSwingsTheCameraBehind)
{
    struct Case {
        BkUInt32 state;
        BkUInt32 heroState;
        BkInt32 controlType;
    };
    const Case cases[] = {
        {CAMERASTATE_FOLLOW, HEROSTATE_NORMAL_MOVE_WEAPON, 0},
        {CAMERASTATE_WAIT, HEROSTATE_NORMAL_WAIT_WEAPON, 0},
        {CAMERASTATE_CONTROL, HEROSTATE_NORMAL_WAIT_WEAPON, 1},
    };
    for (const Case& c : cases) {
        for (const int held : {6, 15, 16}) {  // frames of 33 ms: 0.198 s, 0.495 s, 0.528 s
            KeCameraControlType = c.controlType;
            Hero(c.heroState, 0);
            Enter(c.state);
            Frame();
            Key("VK_L", true);
            Frame();
            // The press frame, held - 1 further frames and the release frame put the release held
            // frames after the press. For 15 that is 15 * 33 = 495 ms, still a tap; for 16 it is
            // 528 ms, too long.
            Frames(held - 1);
            Key("VK_L", false);
            Frame();
            const BkUInt32 expected = held * kFrame < 500 ? CAMERASTATE_RETIMING : c.state;
            EXPECT_EQ(Current(), expected) << std::hex << c.state << std::dec << " held " << held;
            if (expected == CAMERASTATE_RETIMING) {
                EXPECT_EQ(CurrentSkill(), "MS_CAMERA_RETIMING");
            }
            Frame();
        }
    }
}

// The opposite side of the tap's limit: the key is still down, and what counts is the time since
// the press.
TEST_F(CameraStates, HoldingLookAroundPastHalfASecondLetsThePlayerMoveTheCamera)
{
    if (!Bound("LOOK_AROUND"))
        GTEST_SKIP() << "the hero's look-around key is not bound";
    for (const int held : {15, 16}) {  // 0.495 s, 0.528 s after the press
        Hero(HEROSTATE_LOOK_AROUND, 0);
        Enter(CAMERASTATE_WAIT);
        Frame();
        Key("VK_L", true);
        Frame();
        Frames(held - 1);
        // At this point held - 1 frames have passed since the press. Even in the longer case that
        // is 15 * 33 = 495 ms, so the camera must still be waiting; the next frame brings it to
        // 528 ms.
        EXPECT_EQ(Current(), CAMERASTATE_WAIT) << held;
        Frame();
        const BkUInt32 expected = held * kFrame > 500 ? CAMERASTATE_INTERPOLATE_PLAYER_MOVE : CAMERASTATE_WAIT;
        EXPECT_EQ(Current(), expected) << held;
        Key("VK_L", false);
        Frame();
    }
}

// The two starting states behave differently when left through FLY. INIT_FOLLOW comes out armed,
// with m_running at 1, and runs its skill again on the way back; INIT_WALL comes out with 0 and is
// only passed through.
TEST_F(CameraStates, LeavingFlyReentersInitFollowWithItsSkillAndPassesInitWallOn)
{
    Enter(CAMERASTATE_INIT_FOLLOW);
    Frame();
    EXPECT_EQ(Updates("MS_CAMERA_INIT_FOLLOW"), 1);
    Key("VK_F", true);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_FLY);
    EXPECT_EQ(StateOf<KeCameraPlacementState>(CAMERASTATE_INIT_FOLLOW)->m_running, 1);
    Key("VK_F", false);
    Frame();
    // Letting go of the fly key is not enough to leave FLY; the machine stays until VK_B asks for
    // the way back.
    EXPECT_EQ(Current(), CAMERASTATE_FLY);
    Key("VK_B", true);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_INIT_FOLLOW);
    EXPECT_EQ(Updates("MS_CAMERA_INIT_FOLLOW"), 2);
    Key("VK_B", false);

    // Against a wall: the wall's own start, whose exit through FLY leaves it
    // spent, so the way back goes straight on to WALL.
    Hero(HEROSTATE_WALL_WAIT_WEAPON, 1);
    Enter(CAMERASTATE_INIT_WALL);
    Frame();
    EXPECT_EQ(Updates("MS_CAMERA_INIT_WALL"), 1);
    Key("VK_F", true);
    Frame();
    EXPECT_EQ(StateOf<KeCameraPlacementState>(CAMERASTATE_INIT_WALL)->m_running, 0);
    Key("VK_F", false);
    Frame();
    Key("VK_B", true);
    // Counted before the frame that leaves FLY, since INIT_WALL must hand on to WALL within that
    // one frame: its own skill stays at one run while the wall's gains one.
    const int walls = Updates("MS_CAMERA_WALL");
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_WALL);
    EXPECT_EQ(Updates("MS_CAMERA_INIT_WALL"), 1);
    EXPECT_EQ(Updates("MS_CAMERA_WALL"), walls + 1);
}

// Each side is tried with three ways out: the fly key, a hero who gives up the look, and the end
// of the look skill. After each of them m_started must be 0 and m_running 1, the values a new
// entry needs.
TEST_F(CameraStates, EveryExitOfAStartOfALookAlongTheWallRearmsIt)
{
    for (const bool right : {true, false}) {
        const BkUInt32 id = right ? CAMERASTATE_WALL_START_LOOK_RIGHT : CAMERASTATE_WALL_START_LOOK_LEFT;
        const BkUInt32 look = right ? HEROSTATE_WALL_LOOK_RIGHT_WEAPON : HEROSTATE_WALL_LOOK_LEFT_WEAPON;
        const char* skill = right ? "MS_CAMERA_WALL_LOOK_RIGHT" : "MS_CAMERA_WALL_LOOK_LEFT";
        struct Case {
            const char* what;
            BkUInt32 next;
        };
        for (const Case& c : {Case{"fly", CAMERASTATE_FLY}, Case{"hero leaves the look", CAMERASTATE_WALL_MOVE_INTERPOLATE},
                              Case{"look skill ends", right ? CAMERASTATE_WALL_LOOK_RIGHT : CAMERASTATE_WALL_LOOK_LEFT}}) {
            Hero(look, 1);
            // An earlier round may have left the skill succeeded, which would end the look before
            // the exit under test could happen.
            skills.at(skill)->outcome = herotest::RecordingSkill::Outcome::Running;
            Enter(id);
            Frame();
            auto* state = StateOf<KeCameraStateWallStartLook>(id);
            EXPECT_EQ(state->m_started, 1) << c.what;
            EXPECT_EQ(state->m_running, 1) << c.what;
            if (std::string(c.what) == "fly")
                Key("VK_F", true);
            else if (std::string(c.what) == "hero leaves the look")
                Hero(HEROSTATE_WALL_WAIT_WEAPON, 1);
            else
                skills.at(skill)->outcome = herotest::RecordingSkill::Outcome::Succeeded;
            Frame();
            if (std::string(c.what) == "look skill ends")
                Frame();  // the skill's end is seen on the next evaluation
            EXPECT_EQ(Current(), c.next) << skill << ": " << c.what;
            EXPECT_EQ(state->m_started, 0) << skill << ": " << c.what;
            EXPECT_EQ(state->m_running, 1) << skill << ": " << c.what;
            Key("VK_F", false);
            Frame();
            // The next entry takes the hero's placement and runs the look again.
            Hero(look, 1);
            skills.at(skill)->outcome = herotest::RecordingSkill::Outcome::Running;
            Enter(id);
            // Checking the fields alone would not show that they matter. The state is entered a
            // second time, and one more run of the look skill proves that the exit really left it
            // ready.
            const int looks = Updates(skill);
            Frame();
            EXPECT_EQ(state->m_started, 1) << skill << ": " << c.what;
            EXPECT_EQ(Updates(skill), looks + 1) << skill << ": " << c.what;
        }
    }
}

// Each ladder state uses two skills: MS_CAMERA_INIT_RAYCAST sets the camera's place once,
// MS_CAMERA_AIM then runs every frame. The state is kept as long as the hero stays in the matching
// ladder state.
TEST_F(CameraStates, TheLadderStatesPlaceTheCameraOncePerEntryThenAimAtTheHero)
{
    struct Case {
        BkUInt32 state, keep, next;
        // The three numbers are handed to the placement skill in this order, as its first three.
        float theta1, theta2, distance;
    };
    const Case cases[] = {
        {CAMERASTATE_START_CLIMB_LADDER, HEROSTATE_START_CLIMB_LADDER, CAMERASTATE_END_CLIMB_LADDER, 180.0f, 100.0f, 600.0f},
        {CAMERASTATE_START_GO_DOWN_LADDER, HEROSTATE_START_GO_DOWN_LADDER, CAMERASTATE_END_GO_DOWN_LADDER, 150.0f, 30.0f,
         400.0f},
        {CAMERASTATE_END_CLIMB_LADDER, HEROSTATE_LADDER_TOP_QUIT, CAMERASTATE_INIT_FOLLOW, 180.0f, 45.0f, 500.0f},
        {CAMERASTATE_END_GO_DOWN_LADDER, HEROSTATE_LADDER_BOTTOM_QUIT, CAMERASTATE_INIT_FOLLOW, 180.0f, 90.0f, 500.0f},
    };
    for (const Case& c : cases) {
        // The second entry shows that leaving the state makes it place the camera again; with one
        // entry, a placement done once per camera would pass as well.
        for (int entry = 0; entry < 2; ++entry) {
            Hero(c.keep, 0);
            Enter(c.state);
            const int raycasts = Updates("MS_CAMERA_INIT_RAYCAST");
            const int aims = Updates("MS_CAMERA_AIM");
            // Three frames give one placement and three aims, so the aim already runs in the frame
            // of the placement.
            Frames(3);
            EXPECT_EQ(Current(), c.state) << std::hex << c.state;
            EXPECT_EQ(Updates("MS_CAMERA_INIT_RAYCAST"), raycasts + 1) << std::hex << c.state;
            EXPECT_EQ(Updates("MS_CAMERA_AIM"), aims + 3) << std::hex << c.state;
            const std::vector<float>& numbers = skills.at("MS_CAMERA_INIT_RAYCAST")->numbersAtStart;
            EXPECT_FLOAT_EQ(numbers.at(0), c.theta1);
            EXPECT_FLOAT_EQ(numbers.at(1), c.theta2);
            EXPECT_FLOAT_EQ(numbers.at(2), c.distance);
            Hero(HEROSTATE_NORMAL_MOVE_WEAPON, 0);
            Frame();
            EXPECT_NE(Current(), c.state) << std::hex << c.state;
            auto* state = StateOf<KeCameraStateLadderPlacement>(c.state);
            // The armed value of m_started is 1 here, the opposite of the wall looks, where it is
            // 0. Both fields must hold 1 after the exit for the next entry to place the camera.
            EXPECT_EQ(state->m_started, 1);
            EXPECT_EQ(state->m_running, 1);
        }
    }
    // The hero starting up a ladder takes FOLLOW to its start.
    Hero(HEROSTATE_NORMAL_MOVE_WEAPON, 0);
    Enter(CAMERASTATE_FOLLOW);
    Frame();
    Hero(HEROSTATE_START_CLIMB_LADDER, 0);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_START_CLIMB_LADDER);
}

// Execute answers 1 when the state has settled the frame. CLIMB must give that answer even while
// the fly key hides the hero, when its skill does not run at all.
TEST_F(CameraStates, ClimbIsSettledEvenWhenItCannotFollow)
{
    GrState* climb = camera->GetStateMachine()->FindState(CAMERASTATE_CLIMB);
    Key("VK_F", true);
    // Only the keys are read here. A whole Frame would also run the machine, while this part calls
    // the state's Execute directly and counts its skill.
    BkControlerManager::Instance()->Update();
    EXPECT_EQ(climb->Execute(camera), 1);
    EXPECT_EQ(Updates("MS_CAMERA_CLIMB"), 0);
    Key("VK_F", false);
    BkControlerManager::Instance()->Update();
    EXPECT_EQ(climb->Execute(camera), 1);
    EXPECT_EQ(Updates("MS_CAMERA_CLIMB"), 1);
    // The ledge: in through the interpolation, out to FOLLOW when done.
    Hero(HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 0);
    Enter(CAMERASTATE_FOLLOW);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_INTERPOLATE_CLIMB);
    // The interpolation ends when its skill reports success; the hero's state is left as it was,
    // so nothing else causes the step to CLIMB.
    skills.at("MS_CAMERA_INTERPOLATE_CLIMB")->outcome = herotest::RecordingSkill::Outcome::Succeeded;
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_CLIMB);
    Hero(HEROSTATE_NORMAL_MOVE_WEAPON, 0);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_FOLLOW);
}

// The hero is followed from the start, but the second actor is missing. Until it is set, the state
// holds its place, starts no skill and keeps m_ready at 0.
TEST_F(CameraStates, TheCreatureChaseStartsOnlyWithBothActorsAlive)
{
    Enter(CAMERASTATE_START_BURROWER_CHASE);
    const BkString before = CurrentSkill();
    Frames(2);
    EXPECT_EQ(Current(), CAMERASTATE_START_BURROWER_CHASE);
    EXPECT_EQ(CurrentSkill(), before);
    EXPECT_EQ(StateOf<KeCameraStateStartBurrowerChase>(CAMERASTATE_START_BURROWER_CHASE)->m_ready, 0);

    auto* creature = new VarekSolvane();
    BkRefCounted::AddRef(creature);
    camera->SetSecondFollowedActor(BkRef(creature));
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_BURROWER_CHASE);
    EXPECT_EQ(CurrentSkill(), "MS_CAMERA_BURROWER_CHASE");
    // The chase skill finds its two actors by position: the hero at 6, the creature at 7.
    // Exchanging them would turn the chase round.
    EXPECT_EQ(Parameters().values[6].object.Object(), hero);
    EXPECT_EQ(Parameters().values[7].object.Object(), creature);
    // m_ready is 0 again although the chase has begun, so a later chase checks its actors anew.
    EXPECT_EQ(StateOf<KeCameraStateStartBurrowerChase>(CAMERASTATE_START_BURROWER_CHASE)->m_ready, 0);
    // Flying does not end the chase; CAMERA_FREE turns it into the setting camera.
    Key("VK_F", true);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_BURROWER_CHASE);
    Key("VK_F", false);
    Key("VK_G", true);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_SETTING_FLY);
    EXPECT_EQ(CurrentSkill(), "MS_CAMERA_SETTING_FLY");
    BkRefCounted::Release(creature);
}

// This camera gets no skill at all. Each state is evaluated three times, yet each missing name may
// be printed only once, or the console would fill up with a line per frame.
TEST_F(CameraStates, ACameraLackingASkillStaysWhereItIsWithOneLinePerName)
{
    auto* bare = new KeCamera();
    BkRefCounted::AddRef(bare);
    bare->SetTarget(BkRef(hero));
    bare->GetStateMachine()->SetState(CAMERASTATE_FLY);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i)
        bare->EvaluateState();
    // INIT_FOLLOW without its skill counts as finished, so these three steps also reach FOLLOW.
    // That is why a third name appears in the expected output.
    bare->GetStateMachine()->SetState(CAMERASTATE_INIT_FOLLOW);
    for (int i = 0; i < 3; ++i)
        bare->EvaluateState();
    const std::string out = testing::internal::GetCapturedStdout();
    // The start of the follow ends at once: the camera goes on to following.
    EXPECT_EQ(out,
              "the camera has no skill MS_CAMERA_FLY: it stays where it is\n"
              "the camera has no skill MS_CAMERA_INIT_FOLLOW: it stays where it is\n"
              "the camera has no skill MS_CAMERA_FOLLOW: it stays where it is\n");
    EXPECT_EQ(bare->GetStateMachine()->GetCurrentState()->GetId(), CAMERASTATE_FOLLOW);
    // With no camera skill to change to, the current one must still be the idle skill, not an
    // empty place.
    EXPECT_EQ(bare->GetSkillSet()->GetCurrent()->GetName(), MS_DO_NOTHING);
    BkRefCounted::Release(bare);
}

TEST_F(CameraStates, AStateWhoseSkillIsMissingEndsAtOnceAndNeverStrandsTheCamera)
{
    // A camera with every camera skill but one: the state that needs it
    // settles its frame, and its step counts as ended, so that the next
    // frame moves on as when the skill has finished.
    struct Case {
        BkUInt32 state;
        const char* missing;
        BkUInt32 heroState;
        BkInt32 posture;
        BkUInt32 after;  // within four frames, and from then on
    };
    // INTERPOLATE_WAIT stands here twice because its successor depends on the hero: FOLLOW if he
    // moves, WAIT if he stands. The hero's state and posture in each row are those under which the
    // state after it keeps itself.
    const Case cases[] = {
        {CAMERASTATE_INIT_FOLLOW, "MS_CAMERA_INIT_FOLLOW", HEROSTATE_NORMAL_MOVE_WEAPON, 0, CAMERASTATE_FOLLOW},
        {CAMERASTATE_INIT_WALL, "MS_CAMERA_INIT_WALL", HEROSTATE_WALL_WAIT_WEAPON, 1, CAMERASTATE_WALL},
        {CAMERASTATE_START_WAIT, "MS_CAMERA_WAIT_BEFORE_ADJUST", HEROSTATE_NORMAL_WAIT_WEAPON, 0,
         CAMERASTATE_INTERPOLATE_WAIT},
        {CAMERASTATE_INTERPOLATE_WAIT, "MS_CAMERA_INTERPOLATE_FOLLOW", HEROSTATE_NORMAL_MOVE_WEAPON, 0,
         CAMERASTATE_FOLLOW},
        {CAMERASTATE_INTERPOLATE_WAIT, "MS_CAMERA_INTERPOLATE_FOLLOW", HEROSTATE_NORMAL_WAIT_WEAPON, 0,
         CAMERASTATE_WAIT},
        {CAMERASTATE_RETIMING, "MS_CAMERA_RETIMING", HEROSTATE_NORMAL_MOVE_WEAPON, 0, CAMERASTATE_FOLLOW},
        {CAMERASTATE_INTERPOLATE_JUMP, "MS_CAMERA_INTERPOLATE_JUMP", HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 0,
         CAMERASTATE_JUMP},
        {CAMERASTATE_INTERPOLATE_CLIMB, "MS_CAMERA_INTERPOLATE_CLIMB", HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 0,
         CAMERASTATE_CLIMB},
        {CAMERASTATE_WALL_START_LOOK_RIGHT, "MS_CAMERA_WALL_LOOK_RIGHT", HEROSTATE_WALL_LOOK_RIGHT_WEAPON, 1,
         CAMERASTATE_WALL_LOOK_RIGHT},
        {CAMERASTATE_END_PLAYER_MOVE, "MS_CAMERA_END_PLAYER_MOVE", HEROSTATE_NORMAL_WAIT_WEAPON, 0, CAMERASTATE_WAIT},
    };
    for (const Case& c : cases) {
        auto* partial = new KeCamera();
        BkRefCounted::AddRef(partial);
        // A fresh camera per row is needed, as its skill set has to lack exactly one name and its
        // states must not carry fields from the row before.
        for (const char* name : cameratest::kCameraSkills)
            if (std::string(name) != c.missing)
                herotest::RecordingSkill::InsertInto(partial, name);
        partial->SetTarget(BkRef(hero));
        Hero(c.heroState, c.posture);
        ASSERT_EQ(partial->GetStateMachine()->SetState(c.state), 1);
        testing::internal::CaptureStdout();
        std::vector<BkUInt32> seen;
        for (int i = 0; i < 6; ++i) {
            // The clock, the keys and the camera are stepped by hand, because the one under test
            // is not the fixture's own camera.
            m_clock->m_total += kFrame;
            BkControlerManager::Instance()->Update();
            partial->EvaluateState();
            seen.push_back(partial->GetStateMachine()->GetCurrentState()->GetId());
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // The first three frames may pass through other states. From the fourth to the sixth the
        // camera must sit in the expected one, which also rules out swinging between two states.
        for (size_t i = 3; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], c.after) << std::hex << c.state << " without " << c.missing << " frame " << i;
        EXPECT_EQ(out.find("do not settle"), std::string::npos) << out;
        // Comparing the whole output proves two things: the missing name was reported once in six
        // frames, and no other skill was asked for in vain.
        EXPECT_EQ(out, std::string("the camera has no skill ") + c.missing + ": it stays where it is\n")
            << std::hex << c.state;
        BkRefCounted::Release(partial);
    }
}

// The ghost is locked but never gets a node, so the lock conditions hold while there is no
// position to aim at. The lock states must still settle and run their skills.
TEST_F(CameraStates, ALockedTargetWithoutANodeStillSettlesTheLock)
{
    // A target that lost its node stays locked a moment longer; with no
    // position to aim at, the lock states look along the hero.
    auto* ghost = new VarekSolvane();
    BkRefCounted::AddRef(ghost);
    hero->SetLockedTarget(BkRef(ghost));
    Hero(HEROSTATE_NORMAL_WAIT_WEAPON, 2);
    // Makes sure the hero really counts as locking; without it the two states would be left for
    // another reason and the test would prove nothing.
    ASSERT_EQ(KeCameraIsHeroLockingTarget(camera), 1);
    struct Case {
        BkUInt32 state;
        const char* skill;
    };
    for (const Case& c : {Case{CAMERASTATE_INTERPOLATE_LOCK, "MS_CAMERA_INTERPOLATE_LOCK"},
                          Case{CAMERASTATE_LOCK, "MS_CAMERA_LOCK"}}) {
        Enter(c.state);
        const int runs = Updates(c.skill);
        testing::internal::CaptureStdout();
        Frame();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("do not settle"), std::string::npos) << out;
        EXPECT_EQ(Current(), c.state) << c.skill;
        EXPECT_EQ(Updates(c.skill), runs + 1) << c.skill;
        // The third component of this vector is the z of the direction handed to the skill: 1
        // means straight along +z, the way the hero looks, in place of a direction to the target.
        EXPECT_FLOAT_EQ(Parameters().vectors[1][2], 1.0f) << c.skill;
    }
    // The hero belongs to the fixture, so the lock is taken off him before the test gives up its
    // count on the ghost.
    hero->SetLockedTarget(BkRef());
    BkRefCounted::Release(ghost);
}

TEST_F(CameraStates, AHeroEnteringALockWithoutATargetKeepsTheInterpolationToTheWait)
{
    // Entering the lock while the target is gone: the lock interpolation
    // would send the camera straight back, so the wait's interpolation keeps it.
    for (const BkInt32 controlType : {0, 1}) {
        for (const BkUInt32 heroState : {HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, HEROSTATE_WALL_START_LOCK_LEFT_WEAPON,
                                         HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON}) {
            // Six combinations, two control types by three hero states, each on a new camera, so
            // that every one starts from an unused interpolation.
            auto* fresh = new KeCamera();
            BkRefCounted::AddRef(fresh);
            for (const char* name : cameratest::kCameraSkills)
                herotest::RecordingSkill::InsertInto(fresh, name);
            fresh->SetTarget(BkRef(hero));
            KeCameraControlType = controlType;
            Hero(heroState, 2);
            ASSERT_EQ(fresh->GetStateMachine()->SetState(CAMERASTATE_INTERPOLATE_WAIT), 1);
            testing::internal::CaptureStdout();
            fresh->EvaluateState();
            const std::string out = testing::internal::GetCapturedStdout();
            // Two states that keep sending the camera to each other would never settle. The check
            // is on the printed complaint as well as on the state, since the final state alone
            // could look right by chance.
            EXPECT_EQ(out.find("do not settle"), std::string::npos) << controlType << " " << heroState << out;
            EXPECT_EQ(fresh->GetStateMachine()->GetCurrentState()->GetId(), CAMERASTATE_INTERPOLATE_WAIT)
                << controlType << " " << heroState;
            BkRefCounted::Release(fresh);
        }
    }
}

TEST_F(CameraStates, ALongSeededRunOfRandomFramesAlwaysSettlesAndFliesWhenAsked)
{
    // Each frame at random: the hero's state (with the posture it goes with),
    // a lock on a target that lasts a moment, the camera keys, the control
    // type, a state forced by a script, and skills that end (and start again,
    // as a skill given new parameters does).
    struct Pose {
        BkUInt32 state;
        BkInt32 posture;
    };
    const Pose poses[] = {
        {HEROSTATE_NORMAL_WAIT_WEAPON, 0}, {HEROSTATE_NORMAL_MOVE_WEAPON, 0}, {HEROSTATE_NORMAL_ROTATE_WEAPON, 0},
        {HEROSTATE_LOOK_AROUND, 0}, {HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 0},
        {HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 0}, {HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, 0},
        {HEROSTATE_START_CLIMB_LADDER, 0}, {HEROSTATE_START_GO_DOWN_LADDER, 0}, {HEROSTATE_LADDER_TOP_QUIT, 0},
        {HEROSTATE_LADDER_BOTTOM_QUIT, 0}, {HEROSTATE_WALL_START_WEAPON, 1}, {HEROSTATE_WALL_WAIT_WEAPON, 1},
        {HEROSTATE_WALL_END_WEAPON, 1}, {HEROSTATE_WALL_LOOK_AROUND, 1}, {HEROSTATE_WALL_LOOK_RIGHT_WEAPON, 1},
        {HEROSTATE_WALL_LOOK_LEFT_WEAPON, 1}, {HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON, 1},
        {HEROSTATE_WALL_START_LOOK_LEFT_WEAPON, 1}, {HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON, 2},
        {HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, 2}, {HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, 1},
        {HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, 1}, {HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON, 1},
        {HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON, 1}, {HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, 2},
        {HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON, 2}, {HEROSTATE_NORMAL_WAIT_WEAPON, 2},
    };
    const char* const keys[] = {"VK_F", "VK_B", "VK_G", "VK_L", "VK_LEFT", "VK_RIGHT"};
    const BkUInt32 chase[] = {CAMERASTATE_SETTING_FLY, CAMERASTATE_START_BURROWER_CHASE, CAMERASTATE_BURROWER_CHASE};
    auto* ghost = new VarekSolvane();
    BkRefCounted::AddRef(ghost);
    // With endOnce set, a skill that was told to succeed does so for one end only and can then run
    // again, so the states keep meeting skills that are still running.
    for (auto& [name, skill] : skills)
        skill->endOnce = true;
    // The seed is fixed and the generator's sequence is laid down by the C++ standard. Plain
    // remainders are used because the library's distributions may differ between implementations;
    // a failing frame number can thus be reached again.
    std::mt19937 random(20261215);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    Enter(CAMERASTATE_INIT_FOLLOW);
    testing::internal::CaptureStdout();
    std::string failure;
    for (int frame = 0; frame < 5000 && failure.empty(); ++frame) {
        // The pose changes in about one frame in ten, so that a state has time to run before the
        // hero moves on.
        if (chance(10)) {
            const Pose& pose = poses[random() % std::size(poses)];
            Hero(pose.state, pose.posture);
        }
        if (chance(3))
            hero->SetLockedTarget(chance(50) ? BkRef(ghost) : BkRef());
        // Remembers whether the fly key is down in this very frame. Each key is drawn anew every
        // frame, so fly is held in about 5 of 100 frames.
        bool flyHeld = false;
        for (const char* key : keys) {
            const bool down = chance(std::string(key) == "VK_F" ? 5 : 8);
            Key(key, down);
            flyHeld = flyHeld || (down && std::string(key) == "VK_F");
        }
        if (chance(1))
            KeCameraControlType = chance(50) ? 1 : 0;
        if (chance(1))
            Enter(kAllStates[random() % std::size(kAllStates)]);
        // Each skill gets its own draw of one in five per frame, also those that are not current,
        // so a state can start on a skill that is about to end.
        for (auto& [name, skill] : skills)
            if (chance(20))
                skill->outcome = herotest::RecordingSkill::Outcome::Succeeded;
        // Read after a forced Enter, so the exception below covers a chase or setting state that
        // was entered only a moment ago.
        const BkUInt32 before = Current();
        Frame();
        // These three states do not yield to the fly key, so being elsewhere than in FLY is no
        // failure when the frame began in one of them.
        const bool chasing = std::find(std::begin(chase), std::end(chase), before) != std::end(chase);
        // The first failure is kept as text and ends the loop. Standard output is being captured,
        // so the verdict is given only after the capture has been closed.
        if (Current() == 0)
            failure = "no state at frame " + std::to_string(frame);
        else if (flyHeld && !chasing && Current() != CAMERASTATE_FLY)
            failure = "CAMERA_FLY held at frame " + std::to_string(frame) + ": state " + std::to_string(Current());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(out.find("do not settle"), std::string::npos) << out;
    hero->SetLockedTarget(BkRef());
    BkRefCounted::Release(ghost);
}

// The lock: the camera swings behind the hero facing its target.
class CameraLock : public CameraStateTest {
protected:
    void SetUp() override
    {
        CameraStateTest::SetUp();
        // The swing tests need the arrows. Without them the setup stops here, before the key names
        // are filled in, and the tests of this fixture are skipped.
        if (!Bound("WIN_LEFT_ARROW"))
            GTEST_SKIP() << "the hero's controls are not part of this program";
        Hero(HEROSTATE_NORMAL_WAIT_WEAPON, 2);
        Locking(true);
        // Which arrow asks for the right: the arrows follow the camera's
        // view, which looks along +z here.
        Key("VK_LEFT", true);
        Frame();
        // Both names are worked out while VK_LEFT is still down: if the hero then wants the right,
        // that key is the right one and VK_RIGHT the left one, otherwise the other way round.
        m_rightKey = KeCameraHeroWantsRight(hero) ? "VK_LEFT" : "VK_RIGHT";
        m_leftKey = KeCameraHeroWantsRight(hero) ? "VK_RIGHT" : "VK_LEFT";
        Key("VK_LEFT", false);
        Frame();
    }
    // The camera settled in LOCK with the lock skill running.
    void InLock()
    {
        Enter(CAMERASTATE_LOCK);
        // The frame is needed as well as the entry, because it makes MS_CAMERA_LOCK the current
        // skill, and the side angle is only used while that skill is current.
        Frame();
        ASSERT_EQ(Current(), CAMERASTATE_LOCK);
        ASSERT_EQ(CurrentSkill(), "MS_CAMERA_LOCK");
    }
    // Pushes toward one side for `frames` frames; the state after the last.
    BkUInt32 Push(const char* key, int frames)
    {
        Key(key, true);
        Frames(frames);
        // The key goes up without a further frame, so the state returned is the one reached in the
        // last pushed frame. A caller that wants the release to be noticed runs a Frame itself.
        Key(key, false);
        return Current();
    }

    const char* m_rightKey = nullptr;
    const char* m_leftKey = nullptr;
};

// A swing needs a push toward the side on which the camera stands, held for the tempo of 300
// ticks. A positive side angle goes with the right push, a negative one with the left.
TEST_F(CameraLock, PushingTowardTheCamerasSideForTheTempoSwingsIt)
{
    ASSERT_EQ(KeCameraHeroWantsRight(hero), 0);
    struct Case {
        float side;      // the lock skill's side angle
        bool right;      // the push
        int frames;      // of 33 ms
        BkUInt32 after;
    };
    // The first pushed frame starts the count, so n frames give (n - 1) * 33 ms: 9 frames make
    // 264, too short, and 11 make 330, enough. The rows of 20 frames, 627 ms, stay in LOCK because
    // of the side and not the time.
    const Case cases[] = {
        {30.0f, true, 9, CAMERASTATE_LOCK},               // 0.264 s after the first push frame
        {30.0f, true, 11, CAMERASTATE_INTERPOLATE_LOCK},  // 0.330 s
        {-30.0f, false, 11, CAMERASTATE_INTERPOLATE_LOCK},
        {-30.0f, true, 20, CAMERASTATE_LOCK},             // away from the camera's side
        {30.0f, false, 20, CAMERASTATE_LOCK},
        {0.005f, true, 20, CAMERASTATE_LOCK},             // the camera straight behind
    };
    for (const Case& c : cases) {
        // The reader supplies the angle for this row and goes out of scope with it, so the next
        // row sets its own.
        cameratest::SideAngleReader reader(c.side);
        InLock();
        EXPECT_EQ(Push(c.right ? m_rightKey : m_leftKey, c.frames), c.after)
            << c.side << (c.right ? " right " : " left ") << c.frames;
        // A frame without a push, so that the next row begins with an empty count.
        Frame();
    }
}

// The time counted is that of one unbroken push. Two pushes that are each too short must not add
// up to a swing.
TEST_F(CameraLock, APushPausedForOneFrameStartsItsCountAgain)
{
    cameratest::SideAngleReader reader(30.0f);
    InLock();
    EXPECT_EQ(Push(m_rightKey, 7), CAMERASTATE_LOCK);
    Frame();
    // One push held on (a key let go and pressed again between two frames
    // reads as a new press, which would start the count once more).
    Key(m_rightKey, true);
    // Seven frames again make 6 * 33 = 198 ms on the new count. The five that follow bring it to
    // 11 * 33 = 363 ms, past the tempo of 300.
    Frames(7);
    EXPECT_EQ(Current(), CAMERASTATE_LOCK);  // 0.46 s in all, 0.2 s since the pause
    Frames(5);
    EXPECT_EQ(Current(), CAMERASTATE_INTERPOLATE_LOCK);
    Key(m_rightKey, false);
}

// The swing depends on an angle from the lock skill. It is withheld in two ways here, once with no
// reader present and once with another skill current, and the push is long enough both times.
TEST_F(CameraLock, WithoutTheLockSkillsAngleNoSwingIsAsked)
{
    // No reader installed.
    InLock();
    EXPECT_EQ(Push(m_rightKey, 20), CAMERASTATE_LOCK);
    // The lock skill not current (the evaluation that enters LOCK).
    cameratest::SideAngleReader reader(30.0f);
    Enter(CAMERASTATE_LOCK);
    camera->GetSkillSet()->ChangeSkill("MS_CAMERA_AIM");
    auto* lock = StateOf<KeCameraStateLock>(CAMERASTATE_LOCK);
    Key(m_rightKey, true);
    for (int i = 0; i < 20; ++i) {
        m_clock->m_total += kFrame;
        BkControlerManager::Instance()->Update();
        // The question is put to the state directly, with clock and keys stepped by hand. A whole
        // Frame in LOCK would make the lock skill current again and undo the setup.
        EXPECT_FALSE(lock->SwingRequested(camera)) << i;
    }
    Key(m_rightKey, false);
}

TEST_F(CameraStates, TheLockTempoComesFromTheEnvironmentWhenTheStateIsBuilt)
{
    // Without a configuration entry the tempo is 300 ticks, which is 0.3 s on this clock of 1000
    // ticks a second.
    EXPECT_EQ(StateOf<KeCameraStateLock>(CAMERASTATE_LOCK)->m_tempoTicks, 300);
    ASSERT_EQ(BkEnvironment::SetReal("KeCameraStateLockRotateTempo", 1.5f), 1);
    // Built after the entry was stored, since the state takes its tempo at construction: 1.5 s
    // becomes 1500 ticks.
    auto* other = new KeCamera();
    BkRefCounted::AddRef(other);
    EXPECT_EQ(static_cast<KeCameraStateLock*>(other->GetStateMachine()->FindState(CAMERASTATE_LOCK))->m_tempoTicks,
              1500);
    BkRefCounted::Release(other);
    // Left in place, the entry would give every camera built by a later test the long tempo, and
    // the swing tests count on 300.
    BkEnvironment::Erase("KeCameraStateLockRotateTempo");
}

TEST_F(CameraLock, TheLockFollowsTheTargetAndLeavesWhenItIsLost)
{
    // FOLLOW passes through START_LOCK (the hero not entering the lock any
    // more) to the interpolation in one frame.
    Enter(CAMERASTATE_FOLLOW);
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_INTERPOLATE_LOCK);
    // START_LOCK was passed through without doing its own work: the aiming skill has not run even
    // once.
    EXPECT_EQ(Updates("MS_CAMERA_AIM"), 0);
    skills.at("MS_CAMERA_INTERPOLATE_LOCK")->outcome = herotest::RecordingSkill::Outcome::Succeeded;
    Frame();
    EXPECT_EQ(Current(), CAMERASTATE_LOCK);
    // A hero without a target: the lock state has nothing to aim at.
    Locking(false);
    GrState* lock = camera->GetStateMachine()->FindState(CAMERASTATE_LOCK);
    // An answer of 0 tells the machine that the state could not settle, so that it looks for the
    // next one. The call also spends the state, which the check of m_running shows.
    EXPECT_EQ(lock->Execute(camera), 0);
    EXPECT_EQ(StateOf<KeCameraStateLock>(CAMERASTATE_LOCK)->m_running, 0);
    Frame();
    // Losing the target leads back through the wait's interpolation, so the camera glides to its
    // place and does not jump there.
    EXPECT_EQ(Current(), CAMERASTATE_INTERPOLATE_WAIT);
}

// The side is read from the push at the entry and then kept. Reading it every frame would let a
// change of arrow turn the camera round in the middle of its swing.
TEST_F(CameraLock, TheInterpolationTakesItsSideOncePerEntry)
{
    struct Case {
        const char* firstKey;  // null: no push
        intptr_t left, known;
    };
    for (const Case& c : {Case{"right", 0, 1}, Case{"left", 1, 1}, Case{nullptr, 0, 0}}) {
        // The rows name sides, not keys, because which arrow means right is only found out in
        // SetUp.
        const char* key = c.firstKey ? (std::string(c.firstKey) == "right" ? m_rightKey : m_leftKey) : nullptr;
        if (key)
            Key(key, true);
        Enter(CAMERASTATE_INTERPOLATE_LOCK);
        Frame();
        EXPECT_EQ(Current(), CAMERASTATE_INTERPOLATE_LOCK);
        // The first word is 1 for left, the second tells whether a side was pushed at all. Both
        // are needed: without a push the first is 0 as well, just as for the right.
        EXPECT_EQ(Parameters().values[0].word, c.left) << (c.firstKey ? c.firstKey : "none");
        EXPECT_EQ(Parameters().values[1].word, c.known) << (c.firstKey ? c.firstKey : "none");
        if (key)
            Key(key, false);
        // A push the other way later changes nothing.
        Key(c.left ? m_rightKey : m_leftKey, true);
        // The row without a push gets a left push here, and its side must still stay unknown:
        // having found none at the entry is also kept.
        Frames(2);
        EXPECT_EQ(Parameters().values[0].word, c.left);
        EXPECT_EQ(Parameters().values[1].word, c.known);
        Key(c.left ? m_rightKey : m_leftKey, false);
        // Left (the hero stops locking), the side is taken again next time.
        Locking(false);
        Frame();
        EXPECT_NE(Current(), CAMERASTATE_INTERPOLATE_LOCK);
        // Leaving clears the mark; otherwise the next entry would reuse the side of this one. The
        // rows depend on that, since each expects a different result from the same camera.
        EXPECT_EQ(StateOf<KeCameraStateInterpolateLock>(CAMERASTATE_INTERPOLATE_LOCK)->m_sideTaken, 0);
        Locking(true);
    }
}

}  // namespace
