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
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"
#include "hero/keherostateids.h"
#include "hud/kecinematicstrips.h"
#include "skills/keinputhold.h"

#include "drawnsight.h"
#include "firstlevel.h"
#include "followingcamera.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "bkcommand.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

// The first level played by keys at a frame rate (the parameter), each frame
// measured.
class CameraSight : public stagetest::FollowingCameraStage, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        FollowingCameraStage::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(measure.Usable()) << "the stage tests run on the headless device";
        seconds = 1.0 / double(GetParam());
        // The arrows are chosen again about every 0.13 s, as a player's hand
        // (and the steered runs) changes them.
        steerFrames = std::max(1, int(std::lround(0.4 / 3.0 / seconds)));
    }

    int FramesOf(double s) const { return std::max(1, int(std::lround(s / seconds))); }

    // One frame with `keys` held, measured. Held arrows keep the meaning the
    // first of them had when it went down while any stays held (the arrows
    // are chosen in that frame): where the camera has turned by more than 20
    // degrees since then, every key is let go for a frame first, as a player
    // lets go and presses them again for the picture he sees (and a cut, which
    // gives them their meaning afresh, is followed).
    //
    // While a skill holds the input (a climb, a jump) the game reads no key:
    // the keys of before the hold stand for it, and once it ends the frame
    // is kept while one of them is held still.
    void Frame(const std::vector<const char*>& keys = {})
    {
        const bool holding = KeInputHold::Count() > 0;
        if (!holding && !keys.empty() && !lastKeys.empty()) {
            const kit::V3d look = Look();
            const float turned = std::fabs(std::atan2(look.x * pressedLook.z - look.z * pressedLook.x,
                                                      look.x * pressedLook.x + look.z * pressedLook.z));
            if (turned > 20.0f * 3.14159265f / 180.0f) {
                Frame();
                if (HasFatalFailure())
                    return;
            }
        }
        if (!holding) {
            const bool kept = std::any_of(keys.begin(), keys.end(), [&](const char* key) {
                return std::find(lastKeys.begin(), lastKeys.end(), key) != lastKeys.end();
            });
            if (!keys.empty() && !kept)
                pressedLook = Look();
            lastKeys = keys;
        }
        for (const char* key : keys)
            runner.Hold(key, runner.Frame(), runner.Frame());
        if (HasFatalFailure())
            return;
        measure.BeforeFrame();
        ASSERT_TRUE(runner.Step(1, seconds));
        // Until the level ends (its camera and hero go with it).
        if (runner.Camera() != camera || runner.Hero() != hero) {
            ASSERT_TRUE(Printed("the level is complete")) << "the hero is gone (" << leg << ")";
            return;
        }
        const drawnsight::Seen seen = measure.AfterFrame(camera, hero);
        // SIGHT_TRACE=<words>: each frame of the legs whose name holds them.
        if (std::getenv("SIGHT_TRACE") && leg.find(std::getenv("SIGHT_TRACE")) != std::string::npos)
            std::printf("TRACE %s %d hero %s state %x: %s\n", leg.c_str(), frame, cameraview::Text(Where()).c_str(),
                        firstlevel::StateOf(camera), seen.Text().c_str());
        tally.Count(seen, seconds, leg, frame++);
    }
    void Wait(double s)
    {
        for (int i = 0; i < FramesOf(s) && !HasFatalFailure(); ++i)
            Frame();
    }
    void Held(const std::vector<const char*>& keys, double s)
    {
        for (int i = 0; i < FramesOf(s) && !HasFatalFailure(); ++i)
            Frame(keys);
    }
    void Tap(const char* key, double after)
    {
        Frame({key});
        Wait(after);
    }
    void Leg(const std::string& name)
    {
        leg = name;
        frame = 0;
    }

    kit::V3d Where() const { return firstlevel::PositionOf(hero); }
    kit::V3d Facing() const { return hero->GetNode()->GetReferenceFrame()->GetLTM()->at; }
    // The way the camera looks.
    kit::V3d Look() const { return camera->GetNode()->GetFrame()->GetLTM()->at; }

    // The arrows that lead along (dx, dz) with the camera looking along its
    // look (while arrows are held, its look when the first of them went
    // down, which they keep): the eight ways 45 degrees apart
    // counter-clockwise from the look, a way between two walked by holding
    // each in turn for its share.
    std::vector<const char*> ArrowsTowards(float dx, float dz)
    {
        static const std::vector<const char*> ways[8] = {
            {"VK_UP"}, {"VK_UP", "VK_LEFT"}, {"VK_LEFT"}, {"VK_DOWN", "VK_LEFT"},
            {"VK_DOWN"}, {"VK_DOWN", "VK_RIGHT"}, {"VK_RIGHT"}, {"VK_UP", "VK_RIGHT"}};
        const kit::V3d c = lastKeys.empty() ? Look() : pressedLook;
        const float along = dx * c.x + dz * c.z, across = dx * c.z - dz * c.x;
        const float eighths = std::fmod(std::atan2(across, along) * 180.0f / 3.14159265f / 45.0f + 8.0f, 8.0f);
        const int low = int(eighths) % 8;
        const float share = eighths - float(int(eighths));
        if (share < 0.15f || share > 0.85f)
            return ways[(low + int(std::lround(share))) % 8];
        dither += share;
        if (dither >= 1.0f) {
            dither -= 1.0f;
            return ways[(low + 1) % 8];
        }
        return ways[low];
    }

    // Along the way points by the arrows, each stretch followed a metre ahead
    // of the hero's foot on it; the last point within `within`.
    void Walk(const std::string& name, const std::vector<std::pair<float, float>>& route, float within = 30.0f,
              double patience = 12.0)
    {
        Leg(name);
        kit::V3d from = Where();
        std::vector<const char*> keys;
        for (size_t i = 0; i < route.size(); ++i) {
            const auto [x, z] = route[i];
            const float reach = i + 1 == route.size() ? within : 2.0f * within;
            const float lx = x - from.x, lz = z - from.z;
            const float length = std::fmax(std::hypot(lx, lz), 1.0f);
            dither = 0.0f;
            for (int n = 0;; ++n) {
                ASSERT_LT(n * seconds, patience) << name << ": the hero stands at " << cameraview::Text(Where())
                                                 << " facing " << cameraview::Text(Facing() * 100.0f)
                                                 << ", the camera looking along " << cameraview::Text(Look() * 100.0f);
                const kit::V3d h = Where();
                const float d = std::hypot(x - h.x, z - h.z);
                if (d <= reach)
                    break;
                const float t = (h.x - from.x) * lx / length + (h.z - from.z) * lz / length + 100.0f;
                float ax = x, az = z;
                if (t < length && d >= 100.0f) {
                    ax = from.x + lx / length * std::fmax(t, 0.0f);
                    az = from.z + lz / length * std::fmax(t, 0.0f);
                }
                if (n % steerFrames == 0)
                    keys = ArrowsTowards(ax - h.x, az - h.z);
                Frame(keys);
                if (HasFatalFailure())
                    return;
            }
            from = {x, 0.0f, z};
        }
    }
    // Towards an actor until within `distance` of it.
    void CloseIn(const std::string& name, GrActor* actor, float distance)
    {
        Leg(name);
        std::vector<const char*> keys;
        for (int n = 0;; ++n) {
            ASSERT_LT(n * seconds, 15.0) << name;
            const kit::V3d h = Where(), a = firstlevel::PositionOf(actor);
            if (std::hypot(a.x - h.x, a.z - h.z) <= distance)
                break;
            if (n % steerFrames == 0)
                keys = ArrowsTowards(a.x - h.x, a.z - h.z);
            Frame(keys);
            if (HasFatalFailure())
                return;
        }
    }
    void Face(float x, float z)
    {
        for (int i = 0; i < FramesOf(0.3) && !HasFatalFailure(); ++i) {
            const kit::V3d h = Where();
            Frame(ArrowsTowards(x - h.x, z - h.z));
        }
    }
    bool Printed(const std::string& text) { return runner.Printed().find(text) != std::string::npos; }

    // The hero placed, waiting, the camera behind him; the walker sent away.
    void StartAt(const kit::V3d& at, const kit::V3d& facing)
    {
        herotest::PlaceHero(hero, at, facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(FramesOf(0.2), seconds));
    }
    void SendTheWalkerAway() { GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker")); }

    void Report(const char* what)
    {
        std::printf("%s at %d frames a second: %s\n", what, GetParam(), tally.Text().c_str());
        EXPECT_LE(tally.PoorShare(), 0.01) << what << ": " << tally.Text();
        EXPECT_EQ(tally.hidden, 0) << what << ": " << tally.Text();
        EXPECT_LE(tally.longestSeconds, 0.5 + 1e-6) << what << ": " << tally.Text();
        EXPECT_GT(tally.frames, 0);
    }

    drawnsight::Measure measure;
    drawnsight::Tally tally;
    double seconds = StageRunner::kFrameSeconds;
    int steerFrames = 4;
    std::string leg;
    int frame = 0;
    float dither = 0.0f;
    // The keys of the last frame, and the camera's look when the first arrow
    // of those went down.
    std::vector<const char*> lastKeys;
    kit::V3d pressedLook{0.0f, 0.0f, 1.0f};
};

// From the start mark to the victory screen, as tests/e2e/lib/onfoot.py
// plays it: up the ramp, the lookout taken down with the knife, down the
// ramp and over the low block, the guard shot down, into the building, the
// keypad, through the inner door into the metal room (the figure is printed
// however far the hero came).
TEST_P(CameraSight, FromTheStartMarkToTheVictoryScreen)
{
    stagetest::VerboseDiagnostics diagnostics;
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
        // middle of its west face, as a player climbs it.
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
        // Control held half a second at a time; locked on another target,
        // E lets it go, the arrows turn him to the guard and Q locks again,
        // as a player does.
        for (int i = 0; i < 40 && !dead(); ++i) {
            for (int k = 0; k < 4 && !HasFatalFailure() && hero->GetLockedTarget().Get() != guard; ++k) {
                Frame({"VK_E"});
                Wait(0.2);
                const kit::V3d g = firstlevel::PositionOf(guard);
                Face(g.x, g.z);
                Frame({"VK_Q"});
                Wait(0.3);
            }
            Held({"VK_CONTROL"}, 0.5);
            if (HasFatalFailure())
                return;
        }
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
        {"east past the signpost", {1050, 0, 330}, {1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"east away from the stone room's monitor", {1090, 4, 1200}, {1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"north along the stone room's west wall", {1100, 4, 1000}, {0, 0, 1}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"west past the destructible pillar by the ramp", {720, 0, 810}, {-1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"south past the destructible pillar", {710, 0, 860}, {0, 0, -1}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"south past the east stone pillar by the sentry gun", {1760, 0, 860}, {0, 0, -1},
         {{"VK_UP", 1.5}, {"", 0.7}}},
        {"east between the stone pillar and the sentry gun", {1620, 0, 700}, {1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"south past the west stone pillar", {1260, 0, 840}, {0, 0, -1}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"north past the practice target", {1220, 0, 300}, {0, 0, 1}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"east past the lone crate", {750, 0, 500}, {1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"south through the dust to the rock pillar", {100, 0, 850}, {0, 0, -1}, {{"VK_UP", 2.0}, {"", 0.7}}},
        {"north through the dust from the rock pillar", {100, 0, 460}, {0, 0, 1}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"west from the start mark into its nook", {300, 0, 150}, {-1, 0, 0}, {{"VK_UP", 1.3}, {"", 0.7}}},
        {"to the free wall's east end and past it", {320, 0, 200}, {-1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"hugging the free wall to its east end", {100, 0, 150}, {0, 0, 1},
         {{"VK_UP", 0.5}, {"", 1.0}, {"VK_LEFT", 2.0}, {"", 1.0}}},
        {"hugging the free wall to its west end", {130, 0, 150}, {0, 0, 1},
         {{"VK_UP", 0.5}, {"", 1.0}, {"VK_RIGHT", 2.0}, {"", 1.0}}},
        {"hugging the free wall's north face to its east end", {120, 0, 420}, {0, 0, -1},
         {{"VK_UP", 0.7}, {"", 1.0}, {"VK_RIGHT", 2.0}, {"", 1.0}}},
        {"through the inner door into the metal room", {1300, 4, 1150}, {1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
        {"back west through the inner door", {1600, 4, 1150}, {-1, 0, 0}, {{"VK_UP", 1.5}, {"", 0.7}}},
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

// The hero's action key beside the destructible pillar (east of it, facing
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
    stagetest::VerboseDiagnostics diagnostics;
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
