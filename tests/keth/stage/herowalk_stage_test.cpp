// The hero walked under the arrow keys in the first level, through the stage
// runner at 30 frames a second: the ramped walk and run, the brake into the
// wait, the turn of a side key, and the stop against the
// platform.
#include "hero/keherostateids.h"
#include "hero/states/keherostate.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "w3dnode.h"
#include "wrenderer.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

constexpr double kDt = StageRunner::kFrameSeconds;
constexpr float kPi = 3.14159265f;

float Flat(const kit::V3d& a, const kit::V3d& b) { return std::hypot(b.x - a.x, b.z - a.z); }

// The hero's heading in degrees about y (0 looks north, +z).
float Heading(GrActor* hero)
{
    const kit::V3d at = kehero::WorldAt(hero);
    return std::atan2(at.x, at.z) * 180.0f / kPi;
}

float HeadingChange(float from, float to)
{
    float d = std::fmod(to - from + 540.0f, 360.0f) - 180.0f;
    return d;
}

// The flat forward of the camera the stage is seen through: where the up
// key walks the hero.
kit::V3d CameraForward()
{
    W3dCamera* camera = WRenderer::Get() ? WRenderer::Get()->CurrentCamera() : nullptr;
    if (!camera || !camera->GetFrame())
        return {0.0f, 0.0f, 1.0f};
    const kit::Matrix* m = camera->GetFrame()->GetLTM();
    kit::V3d f{m->at.x, 0.0f, m->at.z};
    kit::V3d out{0.0f, 0.0f, 1.0f};
    kit::V3dNormalize(&out, f);
    return out;
}

// The walk the hero's move ramp gives over `frames` frames from standing:
// the speed grows by 1000 a second times the key's magnitude up to 500 times
// it, never below 50; each frame moves by its speed.
float RampedDistance(int frames, float magnitude)
{
    float speed = 0.0f, distance = 0.0f;
    for (int i = 0; i < frames; ++i) {
        speed = std::min(speed + 1000.0f * float(kDt) * magnitude, 500.0f * magnitude);
        speed = std::max(speed, 50.0f);
        distance += speed * float(kDt);
    }
    return distance;
}

// The level entered, its first frames run, the walker sent into room B,
// out of the hero's way, and the camera held still above the courtyard
// looking south-east, so that the keys walk the hero along fixed directions
// (a following camera turns with him).
VarekSolvane* EnterFirstLevel(StageRunner& runner)
{
    if (!runner.EnterLevel("MISSION01_IN_LEVEL_CODE"))
        return nullptr;
    runner.Step(2);
    Console("spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))");
    if (!runner.HoldCamera({750.0f, 250.0f, 650.0f}, {-450.0f, 0.0f, -500.0f}))
        return nullptr;
    runner.Step(1);
    return BkCast<VarekSolvane>(runner.Hero());
}

// Frame by frame: the flat distance walked and the largest heading change
// of a frame.
struct Track {
    float walked = 0.0f;
    float fastest = 0.0f;     // the largest flat speed of a frame
    float sharpestTurn = 0.0f;  // degrees a second
    bool finite = true;
};

Track Frames(StageRunner& runner, VarekSolvane* hero, int frames)
{
    Track track;
    for (int i = 0; i < frames; ++i) {
        const kit::V3d before = PositionOf(hero);
        const float heading = Heading(hero);
        EXPECT_TRUE(runner.Step(1));
        const kit::V3d after = PositionOf(hero);
        track.finite = track.finite && std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z);
        const float step = Flat(before, after);
        track.walked += step;
        track.fastest = std::max(track.fastest, step / float(kDt));
        track.sharpestTurn = std::max(track.sharpestTurn, std::fabs(HeadingChange(heading, Heading(hero))) / float(kDt));
    }
    return track;
}

TEST(StageHeroWalk, TheUpKeyWalksTheRampedWalkAndRunTakesItUpTo500ThenReleasedTheHeroBrakesAndWaits)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    struct Case {
        const char* what;
        bool run;
        int frames;
        float magnitude;
    };
    const Case cases[] = {
        {"walking 3 s", false, 90, 0.35f},
        {"running 1 s", true, 30, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the open west of the courtyard, facing where the up key walks.
        PlaceHero(hero, {1400.0f, 0.0f, 800.0f}, CameraForward());
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(3));
        const kit::V3d start = PositionOf(hero);
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + c.frames - 1);
        if (c.run)
            runner.Hold("VK_SHIFT", runner.Frame(), runner.Frame() + c.frames - 1);
        const Track walk = Frames(runner, hero, c.frames);
        EXPECT_TRUE(walk.finite);
        EXPECT_NEAR(walk.walked, RampedDistance(c.frames, c.magnitude), 0.05f * RampedDistance(c.frames, c.magnitude));
        EXPECT_LE(walk.fastest, 500.0f * c.magnitude * 1.02f);
        EXPECT_GE(walk.fastest, 500.0f * c.magnitude * 0.95f);
        EXPECT_NEAR(Flat(start, PositionOf(hero)), walk.walked, 0.05f * walk.walked);  // straight on
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_MOVE_WEAPON);
        // Released: the speed falls by 1000 a second, the hero slides a little
        // way on and stands.
        const Track brake = Frames(runner, hero, 15);
        EXPECT_LT(brake.walked, 500.0f * c.magnitude * 0.5f * 1.1f);
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        const Track still = Frames(runner, hero, 10);
        EXPECT_LT(still.walked, 1.0f);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

TEST(StageHeroWalk, ASideKeyTurnsTheHeroAtMost480DegreesASecondAndWalksItThatWay)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (const char* key : {"VK_LEFT", "VK_RIGHT"}) {
        SCOPED_TRACE(key);
        // North-west of the practice target: open ground both ways.
        PlaceHero(hero, {1400.0f, 0.0f, 650.0f}, CameraForward());
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(3));
        const float heading = Heading(hero);
        const kit::V3d start = PositionOf(hero);
        runner.Hold(key, runner.Frame(), runner.Frame() + 29);
        const Track turn = Frames(runner, hero, 30);
        EXPECT_TRUE(turn.finite);
        EXPECT_LE(turn.sharpestTurn, 480.0f * 1.01f);
        // A quarter turn, then the walk that way.
        EXPECT_NEAR(std::fabs(HeadingChange(heading, Heading(hero))), 90.0f, 10.0f);
        EXPECT_GT(Flat(start, PositionOf(hero)), 60.0f);
        Frames(runner, hero, 15);
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// The down key alone asks for the way exactly behind the hero: a half turn
// with no side to prefer. He turns round (one way or the other, at most 480
// degrees a second) and walks back, seen through the held camera and
// through the camera that follows him; released, he stands.
TEST(StageHeroWalk, TheDownKeyTurnsTheHeroRoundAndWalksHimBack)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (const bool following : {false, true}) {
        SCOPED_TRACE(following ? "the camera following him" : "the camera held");
        // In the open west of the courtyard: facing where the up key walks
        // him, or north with the camera behind him, open ground both ways
        // (200 west of the practice target, which his turn swings him towards).
        if (following)
            PlaceHero(hero, {1500.0f, 0.0f, 600.0f}, {0.0f, 0.0f, 1.0f});
        else
            PlaceHero(hero, {1400.0f, 0.0f, 800.0f}, CameraForward());
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        if (following) {
            ASSERT_TRUE(runner.CameraBehindHero());
        }
        ASSERT_TRUE(runner.Step(3));
        const kit::V3d facing = kehero::WorldAt(hero);
        const float heading = Heading(hero);
        const kit::V3d start = PositionOf(hero);
        runner.Hold("VK_DOWN", runner.Frame(), runner.Frame() + 44);
        const Track back = Frames(runner, hero, 45);
        EXPECT_TRUE(back.finite);
        EXPECT_LE(back.sharpestTurn, 480.0f * 1.01f);
        EXPECT_NEAR(std::fabs(HeadingChange(heading, Heading(hero))), 180.0f, 10.0f);
        const kit::V3d moved = PositionOf(hero) - start;
        EXPECT_LT(moved.x * facing.x + moved.z * facing.z, -60.0f) << "walked back";
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_MOVE_WEAPON);
        Frames(runner, hero, 15);
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        if (following) {
            ASSERT_TRUE(runner.HoldCamera({750.0f, 250.0f, 650.0f}, {-450.0f, 0.0f, -500.0f}));
        }
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// Opposite arrows held together ask for no direction: the hero stands, as
// with no key at all, and takes the walk up as soon as one is let go.
TEST(StageHeroWalk, OppositeArrowsHeldTogetherLeaveTheHeroStanding)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const char* const pairs[][2] = {{"VK_UP", "VK_DOWN"}, {"VK_LEFT", "VK_RIGHT"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair[0]) + "+" + pair[1]);
        PlaceHero(hero, {1400.0f, 0.0f, 800.0f}, CameraForward());
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(3));
        const float heading = Heading(hero);
        runner.Hold(pair[0], runner.Frame(), runner.Frame() + 39);
        runner.Hold(pair[1], runner.Frame(), runner.Frame() + 29);
        for (int i = 0; i < 30; ++i) {
            const Track frame = Frames(runner, hero, 1);
            EXPECT_LT(frame.walked, 0.01f) << "frame " << i;
            EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON) << "frame " << i;
        }
        EXPECT_NEAR(HeadingChange(heading, Heading(hero)), 0.0f, 0.01f);
        // The second key let go: the first walks or turns him.
        const Track on = Frames(runner, hero, 10);
        EXPECT_GT(on.walked, 10.0f);
        Frames(runner, hero, 15);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// (Walked into, the low block is climbed: traversal_stage_test.cpp.) Walked
// at a slant into the platform's south-west corner, beside its steps, the
// hero comes up against its 2 m ledge and climbs it, as walked into any
// ledge he climbs: he ends on its top, standing clear of the level, and the
// opposite key turns him round and walks him away. (With a body of 172 he
// was held too far off the ledge to climb it, and stood at the corner.)
TEST(StageHeroWalk, WalkedIntoThePlatformTheHeroClimbsItAndTurnsAwayOnTop)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    PlaceHero(hero, {650.0f, 0.0f, 850.0f}, CameraForward());
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.Step(3));
    // The left arrow walks him north-east, at the corner.
    runner.Hold("VK_LEFT", runner.Frame(), runner.Frame() + 119);
    const Track walk = Frames(runner, hero, 120);
    EXPECT_TRUE(walk.finite);
    Frames(runner, hero, 30);
    const kit::V3d up = PositionOf(hero);
    EXPECT_NEAR(up.y, 200.0f, 2.0f) << "he is not on the platform's top, at " << up.x << ", " << up.z;
    EXPECT_EQ(GrIsMoveBlocked(hero, {0.0f, 0.0f, 0.0f}, 1.0f), 0) << "he stands in the level";
    // The opposite key turns him round and walks him away.
    runner.Hold("VK_RIGHT", runner.Frame(), runner.Frame() + 29);
    const Track away = Frames(runner, hero, 30);
    EXPECT_LE(away.sharpestTurn, 480.0f * 1.01f);
    EXPECT_GT(away.walked, 40.0f);
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// Walked into with the up key, the camera following behind him, the
// practice target and the beacon stop the hero short of them as the crates
// do (their collision sets meet his contact moves), and held on against them
// he stays there. Before, neither had a collision set that a contact move or
// the camera's line queries meet: he walked through both.
TEST(StageHeroWalk, WalkedIntoThePracticeTargetOrTheBeaconTheHeroStopsShortOfIt)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* practice = stagetest::ModuleActor("mission01", "practice");
    ASSERT_NE(practice, nullptr);
    const kit::V3d target = PositionOf(practice);
    // The sentry, who stands at the strip's west end, leaves the stage: near
    // it the hero would be held for their talk.
    GrActor* sentry = stagetest::ModuleActor("__main__", "sentry_guard");
    ASSERT_NE(sentry, nullptr);
    GrSpy::GetInstance()->RemoveActor(sentry);
    struct Case {
        const char* what;
        kit::V3d start;
        kit::V3d centre;  // of what he walks into
        float reach;      // its flat reach about the centre, across his way
    };
    const Case cases[] = {
        // From 200 west of the target, facing its broad side (it faces east;
        // its head and torso reach 10 west of its post).
        {"the practice target", {target.x + 200.0f, 0.0f, target.z}, target, 10.0f},
        // From the west end of the strip behind the steps, facing the beacon
        // on its plinth in the strip (its collision cylinder of radius 42).
        {"the beacon", {850.0f, 0.0f, 1500.0f}, {640.0f, 0.0f, 1500.0f}, 42.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::V3d toward{c.centre.x - c.start.x, 0.0f, c.centre.z - c.start.z};
        kit::V3dNormalize(&toward, toward);
        PlaceHero(hero, c.start, toward);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(10));
        const kit::V3d start = PositionOf(hero);
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 119);
        float nearest = Flat(start, c.centre);
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(runner.Step(1));
            nearest = std::min(nearest, Flat(PositionOf(hero), c.centre));
        }
        const kit::V3d stopped = PositionOf(hero);
        EXPECT_GT(Flat(start, stopped), 60.0f) << "he did not walk from " << start.x << ", " << start.z;
        // His body (its reach about his centre) stops him against it,
        // touching it.
        GrCapsule body;
        ASSERT_TRUE(GrGetBody(hero->GetNode(), &body));
        EXPECT_GT(nearest - c.reach, body.radius - 1.0f) << "walked into it, to " << stopped.x << ", " << stopped.z;
        EXPECT_LT(nearest - c.reach, body.radius + 10.0f) << "stopped short, at " << stopped.x << ", " << stopped.z;
        // Held on against it, he never goes into it (a slant brings him
        // round a post as narrow as the target, sliding along it).
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(runner.Step(1));
            EXPECT_GT(Flat(PositionOf(hero), c.centre) - c.reach, body.radius - 1.0f) << "frame " << i;
        }
        Frames(runner, hero, 15);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// Walked south through the grass bed west of the south gate: the hero goes
// on through the bed (its north edge at z 450) to the courtyard's south
// wall, where his body stops him touching it, wherever he crosses it.
// (The burrowing creature that stood on the bed lives under the sand field
// beyond the gate now.)
TEST(StageHeroWalk, TheHeroWalksThroughTheGrassBedUpToTheSouthWall)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // The held camera looks south-east: up and right together walk south.
    const kit::V3d forward = CameraForward();
    ASSERT_LT(forward.x, -0.5f);
    ASSERT_LT(forward.z, -0.5f);
    struct Case {
        const char* what;
        kit::V3d start;
        float nearest;  // the smallest distance from the hero's position to the wall's face at z 0
        float farthest;  // the largest
    };
    GrCapsule body;
    ASSERT_TRUE(GrGetBody(hero->GetNode(), &body));
    const Case cases[] = {
        {"west of the bed's middle", {1700.0f, 0.0f, 650.0f}, body.radius - 0.1f, body.radius + 2.0f},
        {"by its east end", {1500.0f, 0.0f, 620.0f}, body.radius - 0.1f, body.radius + 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceHero(hero, c.start, {0.0f, 0.0f, -1.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(3));
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 179);
        runner.Hold("VK_RIGHT", runner.Frame(), runner.Frame() + 179);
        const Track walk = Frames(runner, hero, 180);
        EXPECT_TRUE(walk.finite);
        const kit::V3d stopped = PositionOf(hero);
        const float gap = stopped.z;
        EXPECT_GE(gap, c.nearest) << stopped.x << ", " << stopped.z;
        EXPECT_LE(gap, c.farthest) << stopped.x << ", " << stopped.z;
        Frames(runner, hero, 20);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

// The building entered on foot, by the arrows alone, from (1210, 0, 650) with
// the camera held behind him looking north, at 30 and at 60 frames a
// second: the up key held walks the hero through the south entrance into
// room A; the left key (west, seen from the south: the world's +x lies on
// the screen's left) walks him against the inner door while it is locked,
// and, the keypad solved and the door swung open, on through it into room B, on the building's floor (4 up) all the way. Before, both doorways
// were narrower than his collision volume: he stopped at z 828 before the
// open entrance.
TEST(StageHeroWalk, TheArrowsWalkTheHeroThroughTheEntranceAndThroughTheInnerDoorOnceItIsOpen)
{
    for (const double seconds : {1.0 / 30.0, 1.0 / 60.0}) {
        SCOPED_TRACE(seconds);
        const int perSecond = int(std::lround(1.0 / seconds));
        StageRunner runner;
        VarekSolvane* hero = EnterFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        // The walker stands still in room B's north-west corner.
        Console("spy import mission01; scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1400.0)); "
                "scenaric.SetExecute(walker, mission01.StaysDown); scenaric.NeedStateUpdate(walker)");
        ASSERT_TRUE(runner.HoldCamera({1210.0f, 350.0f, 300.0f}, {0.0f, -0.4f, 1.0f}));
        PlaceHero(hero, {1210.0f, 0.0f, 650.0f}, {0.0f, 0.0f, 1.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(3, seconds));

        // Up, until he stands in room A at the inner door's height.
        auto walk = [&](const char* key, int most, auto arrived) {
            for (int frame = 0; frame < most && !arrived(PositionOf(hero)); ++frame) {
                runner.Hold(key, runner.Frame(), runner.Frame());
                ASSERT_TRUE(runner.Step(1, seconds));
            }
            ASSERT_TRUE(runner.Step(perSecond / 2, seconds));  // released: he brakes and stands
        };
        walk("VK_UP", 6 * perSecond, [](const kit::V3d& p) { return p.z >= 1130.0f; });
        kit::V3d at = PositionOf(hero);
        EXPECT_GT(at.z, 1130.0f) << "stopped at " << at.x << ", " << at.z;
        EXPECT_NEAR(at.x, 1210.0f, 20.0f);
        EXPECT_NEAR(at.y, 4.0f, 1.0f);
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);

        // West: the locked door holds him in room A.
        walk("VK_LEFT", 3 * perSecond, [](const kit::V3d&) { return false; });
        at = PositionOf(hero);
        EXPECT_LT(at.x, 1450.0f) << "through the locked door to " << at.x << ", " << at.z;
        EXPECT_GT(at.x, 1300.0f) << "he did not walk west";

        // The keypad solved (its keys: keypad_stage_test.cpp), the door swings
        // open, and the left key walks him on into room B.
        ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.KeypadSolved()\n"), 1);
        ASSERT_TRUE(runner.Step(2 * perSecond, seconds));
        walk("VK_LEFT", 6 * perSecond, [](const kit::V3d& p) { return p.x >= 1620.0f; });
        at = PositionOf(hero);
        EXPECT_GT(at.x, 1620.0f) << "stopped at " << at.x << ", " << at.z;
        EXPECT_NEAR(at.y, 4.0f, 1.0f);
        const std::string printed = runner.TakePrinted();
        EXPECT_NE(printed.find("Msg : Search the building DONE."), std::string::npos) << printed;
        runner.Leave();
        EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
    }
}

}  // namespace
