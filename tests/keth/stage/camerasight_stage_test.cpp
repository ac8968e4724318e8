// What the player sees of the hero over the first level played by keys,
// counted in the pixels of the frames the game drew (tests/support/
// drawnsight.h): each frame, the share of the hero's own drawn pixels that
// the picture shows, the rest being outside it or behind something nearer.
// Runs: the way from the start mark to the victory screen; walks past the
// places where a player lost the hero (the wall to hug slid along to both its
// ends, the rock pillar in the dust, the stone pillars, the signpost, the
// practice target, the lone crate, the sentry gun, the start's nook, the
// free wall's end, the inner door, the gate); the pillar brought down; the
// sentry's challenge; the creature's attack. Each at 10, 30 and 240 frames a
// second. In each: at most 1 % of the frames show less than 70 % of him,
// none shows nothing of him, and no stretch of such frames lasts more than
// half a second; frames in which the camera frames something else on
// purpose (the dialog's shots, the keypad's close-up, a scene the level
// script frames) are counted apart.
#include "hud/kecinematicstrips.h"

#include "sightstage.h"

#include "grspy.h"
#include "grstatemachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first level played by keys at a frame rate (the parameter), each frame
// measured.
class CameraSight : public stagetest::SightStage, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        SightStage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SetRate(GetParam());
    }
};

// From the start mark to the victory screen, as tests/e2e/lib/onfoot.py
// plays it: up the ramp, the lookout taken down with the knife, down the
// ramp and over the low block, the guard shot down, into the building, the
// keypad, through the inner door into the metal room (the figure is printed
// however far the hero came).
TEST_P(CameraSight, FromTheStartMarkToTheVictoryScreen)
{
    runner.Spy()->RunScriptString("import mission01, mission01_play\n");
    auto play = [&] {
        Walk("to the foot of the ramp", {{350, 380}});
        Walk("up the ramp", {{350, 1000}, {350, 1080}});
        ASSERT_FALSE(HasFatalFailure());
        Tap("VK_C", 0.9);
        Tap("VK_C", 0.9);
        Walk("up behind the lookout", {{350, 1128}}, 12.0f);
        ASSERT_FALSE(HasFatalFailure());
        Face(350, 1300);
        Leg("the takedown");
        Frame({"VK_CONTROL"});
        Frame({"VK_CONTROL"});
        Wait(3.0);
        ASSERT_TRUE(Printed("a guard is neutralised (1)")) << "the lookout was not taken down";
        Walk("down the ramp", {{350, 900}, {350, 330}});
        // The low block (x 700..1000, z 200..350) walked at through the
        // middle of its east face, as a player climbs it.
        Walk("over the low block", {{600, 275}, {1180, 320}});
        ASSERT_FALSE(HasFatalFailure());
        GrActor* guard = stagetest::ModuleActor("mission01", "guard");
        ASSERT_NE(guard, nullptr);
        CloseIn("up to the guard", guard, 400.0f);
        ASSERT_FALSE(HasFatalFailure());
        Leg("the fight");
        Tap("VK_L", 0.3);
        Tap("VK_C", 0.9);
        Tap("VK_Q", 0.4);
        auto dead = [] {
            PyObject* state = stagetest::ModuleAttribute("mission01", "guard_state");
            PyObject* value = state && PyDict_Check(state) ? PyDict_GetItemString(state, "dead") : nullptr;
            return value && PyObject_IsTrue(value) == 1;
        };
        // Control held half a second at a time; locked on another target
        // (or on the aim ahead, with none before him), E held lets it go (a
        // quarter of a second at least: a shorter press keeps it), the
        // arrows turn him until he faces the guard and Q locks again, as a
        // player does.
        for (int i = 0; i < 40 && !dead(); ++i) {
            for (int k = 0; k < 4 && !HasFatalFailure() && hero->GetLockedTarget().Get() != guard; ++k) {
                Held({"VK_E"}, 0.25);
                for (int f = 0; f < FramesOf(0.5) && !HasFatalFailure() && hero->GetLockedTarget().Get(); ++f)
                    Frame({"VK_E"});
                Wait(0.2);
                // The level gone (the hero shot down) takes the guard with it.
                if (HasFatalFailure())
                    return;
                for (int f = 0; f < FramesOf(1.0) && !HasFatalFailure(); ++f) {
                    const kit::V3d g = firstlevel::PositionOf(guard), h = Where();
                    kit::V3d at{};
                    hero->GetNode()->GetWorldAt(&at);
                    const float toward = std::atan2(at.x * (g.z - h.z) - at.z * (g.x - h.x),
                                                    at.x * (g.x - h.x) + at.z * (g.z - h.z));
                    if (std::fabs(toward) < 15.0f * 3.14159265f / 180.0f)
                        break;
                    Frame(ArrowsTowards(g.x - h.x, g.z - h.z));
                }
                if (HasFatalFailure())
                    return;
                Frame({"VK_Q"});
                Wait(0.3);
            }
            Held({"VK_CONTROL"}, 0.5);
            if (HasFatalFailure())
                return;
        }
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dead()) << "the guard was not shot down: the hero at " << cameraview::Text(Where()) << " ("
                            << hero->GetHitPoints() << " hit points), the guard at "
                            << cameraview::Text(firstlevel::PositionOf(guard));
        Wait(3.0);
        Walk("to the entrance", {{1150, 450}, {1210, 760}});
        Walk("through the entrance", {{1210, 1000}, {1240, 1150}});
        Walk("to the keypad", {{1330, 1240}}, 25.0f);
        ASSERT_FALSE(HasFatalFailure());
        // The keypad's code is the keypad tests' business: here the level is
        // told it was entered, as its keys would.
        Leg("the keypad");
        Wait(0.5);
        ASSERT_EQ(runner.Spy()->RunScriptString("mission01_play.KeypadSolved()\n"), 1);
        Wait(1.5);
        Walk("through the inner door", {{1340, 1150}, {1650, 1150}});
        ASSERT_FALSE(HasFatalFailure());
        Leg("the end");
        for (int i = 0; i < FramesOf(5.0) && !Printed("the level is complete") && !HasFatalFailure(); ++i)
            Frame();
        EXPECT_TRUE(Printed("the level is complete"));
    };
    play();
    Report("from the start mark to the victory screen");
    runner.Leave();
}

// Walks past each place where a player lost the hero (the walker sent away,
// the sentry's talk done): each begun with the camera behind him, then keys
// held one after the other for so many seconds.
TEST_P(CameraSight, WalkingPastTheLevelsProps)
{
    SendTheWalkerAway();
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.talk['done'] = True\n"), 1);
    struct Case {
        const char* what;
        kit::V3d start, facing;
        std::vector<std::pair<const char*, double>> keys;
    };
    const Case cases[] = {
        // Beside the signpost's panel (x 1040..1160, 150 to 210 high, at z
        // 250): a character walks through its post and under its panel.
        {"south past the signpost, then a tap of L", {1200, 0, 420}, {0, 0, -1},
         {{"VK_UP", 1.3}, {"", 0.3}, {"VK_L", 0.07}, {"", 1.3}}},
        {"west past the signpost", {1050, 0, 330}, {1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"west away from the stone room's monitor", {1090, 4, 1200}, {1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"north along the stone room's east wall", {1100, 4, 1000}, {0, 0, 1}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"east past the destructible pillar by the ramp", {720, 0, 810}, {-1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"south past the destructible pillar", {710, 0, 860}, {0, 0, -1}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"south past the west stone pillar by the sentry gun", {1760, 0, 860}, {0, 0, -1},
         {{"VK_UP", 1.5}, {"", 0.7}}},
        {"west between the stone pillar and the sentry gun", {1620, 0, 700}, {1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"south past the east stone pillar", {1260, 0, 840}, {0, 0, -1}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"north past the practice target", {1220, 0, 300}, {0, 0, 1}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"west past the lone crate", {750, 0, 500}, {1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"south through the dust to the rock pillar", {100, 0, 850}, {0, 0, -1}, {{"VK_UP", 2.0}, {"", 0.7}}},
        {"north through the dust from the rock pillar", {100, 0, 460}, {0, 0, 1}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"east from the start mark into its nook", {300, 0, 150}, {-1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"to the free wall's west end and past it", {320, 0, 200}, {-1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"hugging the free wall to its west end", {100, 0, 150}, {0, 0, 1},
         {{"VK_UP", 0.5}, {"", 1.0}, {"VK_LEFT", 2.0}, {"", 1.0}}},
        {"hugging the free wall to its east end", {130, 0, 150}, {0, 0, 1},
         {{"VK_UP", 0.5}, {"", 1.0}, {"VK_RIGHT", 2.0}, {"", 1.0}}},
        {"hugging the free wall's north face to its west end", {120, 0, 420}, {0, 0, -1},
         {{"VK_UP", 0.7}, {"", 1.0}, {"VK_RIGHT", 2.0}, {"", 1.0}}},
        {"through the inner door into the metal room", {1300, 4, 1150}, {1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"back east through the inner door", {1600, 4, 1150}, {-1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"south out through the gate", {600, 0, 250}, {0, 0, -1}, {{"VK_UP", 1.7}, {"", 0.7}}},
        {"north in through the gate", {600, 0, -150}, {0, 0, 1}, {{"VK_UP", 1.7}, {"", 0.7}}},
    };
    // The inner door open: through it both ways.
    ASSERT_EQ(runner.Spy()->RunScriptString("mission01_play.UnlockDoor()\nmission01_play.door_wanted_open[0] = True\n"),
              1);
    for (const Case& c : cases) {
        StartAt(c.start, c.facing);
        ASSERT_FALSE(HasFatalFailure());
        Leg(c.what);
        for (const auto& [key, held] : c.keys)
            Held(*key ? std::vector<const char*>{key} : std::vector<const char*>{}, held);
        ASSERT_FALSE(HasFatalFailure());
    }
    Report("walking past the level's props");
    runner.Leave();
}

// The hero's action key beside the destructible pillar (west of it, facing
// it): he walks before it, brings it down, it falls in smoke and the camera
// shakes.
TEST_P(CameraSight, BringingThePillarDown)
{
    SendTheWalkerAway();
    StartAt({780, 0, 620}, {-180, 0, 80});
    ASSERT_FALSE(HasFatalFailure());
    Leg("the pillar brought down");
    Frame({"VK_SPACE"});
    Frame({"VK_SPACE"});
    Wait(6.0);
    EXPECT_TRUE(Printed("3rd")) << "the pillar fell";
    Report("bringing the pillar down");
    runner.Leave();
}

// The hero walks up to the sentry, which challenges him; the two talk under
// the dialog's shots, then the camera follows him again.
TEST_P(CameraSight, TheSentrysChallenge)
{
    SendTheWalkerAway();
    StartAt({880, 0, 1000}, {0, 0, 1});
    ASSERT_FALSE(HasFatalFailure());
    Leg("up to the sentry");
    KeCinematicStrips* strips = runner.Stage()->GetStrips();
    for (int i = 0; i < FramesOf(3.0) && !strips->IsIn() && !HasFatalFailure(); ++i)
        Frame({"VK_UP"});
    ASSERT_TRUE(strips->IsIn()) << "the dialog began";
    Leg("the dialog");
    for (int i = 0; i < FramesOf(20.0) && !Printed("dialog over") && !HasFatalFailure(); ++i)
        Frame();
    EXPECT_TRUE(Printed("dialog over"));
    Leg("after the dialog");
    Wait(1.0);
    Held({"VK_DOWN"}, 1.5);
    Report("the sentry's challenge");
    runner.Leave();
}

// The creature's attack, entered as a player enters it: through the gate
// into the sand field by keys; the level wakes the creature, the chase
// camera follows him while it attacks, and he walks on towards it.
TEST_P(CameraSight, TheCreaturesAttack)
{
    SendTheWalkerAway();
    StartAt({600, 0, 150}, {0, 0, -1});
    ASSERT_FALSE(HasFatalFailure());
    Leg("into the field");
    auto attacked = [] {
        PyObject* attack = stagetest::ModuleAttribute("mission01_burrower", "attack");
        PyObject* done = attack && PyDict_Check(attack) ? PyDict_GetItemString(attack, "attacked") : nullptr;
        return done && PyObject_IsTrue(done);
    };
    auto chasing = [&] {
        GrState* state = camera->GetStateMachine()->GetCurrentState();
        return state && state->GetId() == CAMERASTATE_BURROWER_CHASE;
    };
    for (int i = 0; i < FramesOf(10.0) && !chasing() && !HasFatalFailure(); ++i)
        Frame(i < FramesOf(4.0) ? std::vector<const char*>{"VK_UP"} : std::vector<const char*>{});
    ASSERT_TRUE(chasing()) << "the chase began";
    Leg("the chase");
    Wait(3.3);
    Leg("walking on towards the creature");
    Held({"VK_UP"}, 10.0);
    Leg("the rest of the attack");
    for (int i = 0; i < FramesOf(60.0) && !attacked() && !HasFatalFailure(); ++i)
        Frame();
    EXPECT_TRUE(attacked());
    Report("the creature's attack");
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(FramesASecond, CameraSight, testing::Values(10, 30, 240),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
