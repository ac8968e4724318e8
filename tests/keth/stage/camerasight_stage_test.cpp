// What the player sees of the hero over the first level played by keys,
// measured against what is drawn (tests/support/drawnsight.h): the frames in
// which a wall, a prop or another character stands between the eye and the
// hero's head or middle, or anything drawn stands within 30 of the eye. Over
// the way from the start mark to the victory screen, and over walks past
// the places where a player lost the hero behind the signpost's panel, the
// stone room's monitor, the stone pillars, the free wall's end, the
// lookout, the inner door's jamb and the gate's posts: at most 1 % of the
// frames, and never for more than half a second in a row.
#include "camera/kecamera.h"
#include "hero/keherostateids.h"

#include "drawnsight.h"
#include "firstlevel.h"
#include "followingcamera.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

constexpr double kSeconds = StageRunner::kFrameSeconds;
// The steering's arrows are chosen again every so many frames.
constexpr int kSteerFrames = 4;

// The first level played by keys, each frame measured.
class CameraSight : public stagetest::FollowingCameraStage {
protected:
    // One frame with `keys` held, measured.
    void Frame(const std::vector<const char*>& keys = {})
    {
        for (const char* key : keys)
            runner.Hold(key, runner.Frame(), runner.Frame());
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(runner.Step(1));
        // Until the level ends (its camera and hero go with it).
        if (runner.Camera() != camera || runner.Hero() != hero) {
            ASSERT_TRUE(Printed("the level is complete")) << "the hero is gone (" << leg << ")";
            return;
        }
        tally.Count(drawnsight::Blocked(camera, hero), kSeconds, leg + " frame " + std::to_string(frame++));
    }
    void Wait(double seconds)
    {
        for (int i = 0; i < int(std::lround(seconds / kSeconds)); ++i)
            Frame();
    }
    void Tap(const char* key, double after)
    {
        Frame({key});
        Wait(after);
    }

    kit::V3d Where() const { return firstlevel::PositionOf(hero); }
    kit::V3d Facing() const { return hero->GetNode()->GetReferenceFrame()->GetLTM()->at; }
    // The flat way the camera looks.
    kit::V3d Look() const
    {
        const kit::Matrix* m = camera->GetNode()->GetFrame()->GetLTM();
        return m->at;
    }

    // The arrows that lead along (dx, dz) with the camera looking along its
    // look: the eight ways 45 degrees apart counter-clockwise from the look,
    // a way between two walked by holding each in turn for its share.
    std::vector<const char*> ArrowsTowards(float dx, float dz)
    {
        static const std::vector<const char*> ways[8] = {
            {"VK_UP"}, {"VK_UP", "VK_LEFT"}, {"VK_LEFT"}, {"VK_DOWN", "VK_LEFT"},
            {"VK_DOWN"}, {"VK_DOWN", "VK_RIGHT"}, {"VK_RIGHT"}, {"VK_UP", "VK_RIGHT"}};
        const kit::V3d c = Look();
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
        leg = name;
        frame = 0;
        kit::V3d from = Where();
        std::vector<const char*> keys;
        for (size_t i = 0; i < route.size(); ++i) {
            const auto [x, z] = route[i];
            const float reach = i + 1 == route.size() ? within : 2.0f * within;
            const float lx = x - from.x, lz = z - from.z;
            const float length = std::fmax(std::hypot(lx, lz), 1.0f);
            dither = 0.0f;
            for (int n = 0;; ++n) {
                ASSERT_LT(n * kSeconds, patience) << name << ": the hero stands at " << cameraview::Text(Where())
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
                // The arrows chosen again every few frames, as a player's
                // hand (and the steered runs) changes them.
                if (n % kSteerFrames == 0)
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
        leg = name;
        frame = 0;
        std::vector<const char*> keys;
        for (int n = 0;; ++n) {
            ASSERT_LT(n * kSeconds, 15.0) << name;
            const kit::V3d h = Where(), a = firstlevel::PositionOf(actor);
            if (std::hypot(a.x - h.x, a.z - h.z) <= distance)
                break;
            if (n % kSteerFrames == 0)
                keys = ArrowsTowards(a.x - h.x, a.z - h.z);
            Frame(keys);
            if (HasFatalFailure())
                return;
        }
    }
    void Face(float x, float z)
    {
        for (int i = 0; i < 9 && !HasFatalFailure(); ++i) {
            const kit::V3d h = Where();
            Frame(ArrowsTowards(x - h.x, z - h.z));
        }
    }
    bool Printed(const std::string& text) { return runner.Printed().find(text) != std::string::npos; }

    // From the start mark to the victory screen, as tests/e2e/lib/onfoot.py
    // plays it: up the ramp, the lookout taken down with the knife, down the
    // ramp and over the low block, the guard shot down, into the building,
    // the keypad, through the inner door into the metal room.
    void PlayToTheVictoryScreen()
    {
        runner.Spy()->RunScriptString("import mission01, mission01_play\n");
        Walk("to the foot of the ramp", {{350, 380}});
        Walk("up the ramp", {{350, 1000}, {350, 1080}});
        ASSERT_FALSE(HasFatalFailure());
        Tap("VK_C", 0.9);
        Tap("VK_C", 0.9);
        Walk("up behind the lookout", {{350, 1128}}, 12.0f);
        ASSERT_FALSE(HasFatalFailure());
        Face(350, 1300);
        leg = "the takedown";
        for (int i = 0; i < 2; ++i)
            Frame({"VK_CONTROL"});
        Wait(3.0);
        ASSERT_TRUE(Printed("a guard is neutralised (1)")) << "the lookout was not taken down";
        Walk("down the ramp", {{350, 900}, {350, 330}});
        // The low block (x 700..1000, z 200..350) walked at through the
        // middle of its west face, as a player climbs it: a climb begun
        // beside its north-west corner, the hero turned a little north,
        // ends at its north edge, where the crate stack closes the drop
        // north.
        Walk("over the low block", {{600, 275}, {1180, 320}});
        ASSERT_FALSE(HasFatalFailure());
        GrActor* guard = stagetest::ModuleActor("mission01", "guard");
        ASSERT_NE(guard, nullptr);
        CloseIn("up to the guard", guard, 400.0f);
        ASSERT_FALSE(HasFatalFailure());
        leg = "the fight";
        Tap("VK_L", 0.3);
        Tap("VK_C", 0.9);
        Tap("VK_Q", 0.4);
        auto dead = [] {
            PyObject* state = stagetest::ModuleAttribute("mission01", "guard_state");
            PyObject* value = state && PyDict_Check(state) ? PyDict_GetItemString(state, "dead") : nullptr;
            return value && PyObject_IsTrue(value) == 1;
        };
        // Control held half a second at a time; locked on another target
        // (the practice target may stand nearer the middle of the picture),
        // E then Q changes to the next one, as a player does.
        for (int i = 0; i < 40 && !dead(); ++i) {
            for (int k = 0; k < 4 && !HasFatalFailure() && hero->GetLockedTarget().Get() != guard; ++k) {
                Frame({"VK_E"});
                Frame({"VK_Q"});
                Wait(0.3);
            }
            for (int f = 0; f < 15; ++f)
                Frame({"VK_CONTROL"});
            if (HasFatalFailure())
                return;
        }
        ASSERT_TRUE(dead()) << "the guard was not shot down: the hero at " << cameraview::Text(Where()) << " ("
                            << hero->GetHitPoints() << " hit points), the guard at "
                            << cameraview::Text(firstlevel::PositionOf(guard)) << ", locked on "
                            << (hero->GetLockedTarget().Get() == guard ? "him" : "something else");
        Wait(3.0);
        Walk("to the entrance", {{1150, 450}, {1210, 760}});
        Walk("through the entrance", {{1210, 1000}, {1240, 1150}});
        Walk("to the keypad", {{1330, 1240}}, 25.0f);
        ASSERT_FALSE(HasFatalFailure());
        // The keypad's code is the keypad tests' business: here the level is
        // told it was entered, as its keys would.
        leg = "the keypad";
        Wait(0.5);
        ASSERT_EQ(runner.Spy()->RunScriptString("mission01_play.KeypadSolved()\n"), 1);
        Wait(1.5);
        Walk("through the inner door", {{1340, 1150}, {1650, 1150}});
        ASSERT_FALSE(HasFatalFailure());
        leg = "the end";
        for (int i = 0; i < 150 && !Printed("the level is complete"); ++i)
            Frame();
        EXPECT_TRUE(Printed("the level is complete"));
    }

    drawnsight::Tally tally;
    std::string leg;
    int frame = 0;
    float dither = 0.0f;
};

void Report(const char* what, const drawnsight::Tally& tally)
{
    std::printf("%s: %s\n", what, tally.Text().c_str());
    EXPECT_LE(tally.Share(), 0.01) << what << ": " << tally.Text();
    EXPECT_LE(tally.longestSeconds, 0.5 + 1e-6) << what << ": " << tally.Text();
}

// From the start mark to the victory screen (the figure is printed however
// far the hero came).
TEST_F(CameraSight, TheHeroStaysInSightFromTheStartMarkToTheVictoryScreen)
{
    PlayToTheVictoryScreen();
    Report("from the start mark to the victory screen", tally);
    runner.Leave();
}

// Walks past each place where a player lost the hero (the walker sent
// away): each begun with the camera behind him, then keys held one after the
// other for so many thirtieths of a second.
TEST_F(CameraSight, TheHeroStaysInSightWalkingPastTheLevelsProps)
{
    GrSpy::GetInstance()->RemoveActor(stagetest::ModuleActor("mission01", "walker"));
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.talk['done'] = True\n"), 1);
    struct Case {
        const char* what;
        kit::V3d start, facing;
        std::vector<std::pair<const char*, int>> keys;
    };
    const Case cases[] = {
        {"south past the signpost, then a tap of L", {1100, 0, 420}, {0, 0, -1},
         {{"VK_UP", 40}, {"", 10}, {"VK_L", 2}, {"", 40}}},
        {"east past the signpost", {950, 0, 260}, {1, 0, 0}, {{"VK_UP", 45}, {"", 20}}},
        {"east away from the stone room's monitor", {1090, 4, 1200}, {1, 0, 0}, {{"VK_UP", 40}, {"", 20}}},
        {"north along the stone room's west wall", {1100, 4, 1000}, {0, 0, 1}, {{"VK_UP", 40}, {"", 20}}},
        {"west past the destructible pillar by the ramp", {720, 0, 810}, {-1, 0, 0}, {{"VK_UP", 40}, {"", 20}}},
        {"south past the destructible pillar", {710, 0, 860}, {0, 0, -1}, {{"VK_UP", 40}, {"", 20}}},
        {"south past the east stone pillar by the sentry gun", {1760, 0, 860}, {0, 0, -1},
         {{"VK_UP", 45}, {"", 20}}},
        {"east between the stone pillar and the sentry gun", {1620, 0, 700}, {1, 0, 0}, {{"VK_UP", 40}, {"", 20}}},
        {"south past the west stone pillar", {1260, 0, 840}, {0, 0, -1}, {{"VK_UP", 45}, {"", 20}}},
        {"to the free wall's east end and past it", {320, 0, 200}, {-1, 0, 0}, {{"VK_UP", 45}, {"", 20}}},
        {"hugging the free wall to its east end", {100, 0, 150}, {0, 0, 1},
         {{"VK_UP", 15}, {"", 30}, {"VK_LEFT", 60}, {"", 30}}},
        {"hugging the free wall's north face to its east end", {120, 0, 420}, {0, 0, -1},
         {{"VK_UP", 20}, {"", 30}, {"VK_RIGHT", 60}, {"", 30}}},
        {"through the inner door into the metal room", {1300, 4, 1150}, {1, 0, 0}, {{"VK_UP", 45}, {"", 20}}},
        {"back west through the inner door", {1600, 4, 1150}, {-1, 0, 0}, {{"VK_UP", 45}, {"", 20}}},
        {"south out through the gate", {600, 0, 250}, {0, 0, -1}, {{"VK_UP", 50}, {"", 20}}},
        {"north in through the gate", {600, 0, -150}, {0, 0, 1}, {{"VK_UP", 50}, {"", 20}}},
    };
    // The inner door open: through it both ways.
    ASSERT_EQ(runner.Spy()->RunScriptString("mission01_play.UnlockDoor()\nmission01_play.door_wanted_open[0] = True\n"),
              1);
    for (const Case& c : cases) {
        herotest::PlaceHero(hero, c.start, c.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(5));
        leg = c.what;
        frame = 0;
        for (const auto& [key, frames] : c.keys)
            for (int i = 0; i < frames; ++i)
                Frame(*key ? std::vector<const char*>{key} : std::vector<const char*>{});
        ASSERT_TRUE(runner.Step(15));
    }
    Report("walking past the level's props", tally);
    runner.Leave();
}

}  // namespace
