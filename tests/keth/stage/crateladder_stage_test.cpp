// The first level's crate and ladder through the stage runner at 30 frames a
// second: the action key in front of the crate and the up arrow push it one
// step, the hero behind it; at the ladder's foot the action key takes the
// hero up onto the platform, and at its top back to the ground, the strips
// showing while on the ladder; walked by the up arrow to either end of the
// ladder, the hero stops there with the prompt up, and the action key takes
// the ladder.
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "hudprompt.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "hud/kecinematicstrips.h"
#include "kestartclimbladder.h"
#include "moduleattribute.h"
#include "stage/kestage.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::EnterFirstLevel;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using herotest::PlaceHero;
using hudtest::PromptShown;
using stagetest::StageRunner;

GrActor* ActorOfKind(StageRunner& runner, const char* kind)
{
    for (GrActor* actor : runner.Actors())
        if (actor->GetClassRecord() && std::string(actor->GetClassRecord()->Name()) == kind)
            return actor;
    return nullptr;
}

// The flat forward of the camera the stage is seen through, to the nearest
// world axis: where the up arrow walks the hero.
kit::V3d CameraAxis()
{
    W3dCamera* camera = WRenderer::Get() ? WRenderer::Get()->CurrentCamera() : nullptr;
    if (!camera || !camera->GetFrame())
        return {0.0f, 0.0f, 1.0f};
    const kit::V3d at = camera->GetFrame()->GetLTM()->at;
    if (std::fabs(at.x) > std::fabs(at.z))
        return {at.x > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
    return {0.0f, 0.0f, at.z > 0.0f ? 1.0f : -1.0f};
}

// Steps until the hero is in the state (at most `frames` frames); true then.
bool StepUntil(StageRunner& runner, VarekSolvane* hero, BkUInt32 state, int frames)
{
    for (int i = 0; i < frames; ++i) {
        if (StateOf(hero) == state)
            return true;
        runner.Step(1);
    }
    return StateOf(hero) == state;
}

// The first level entered, with its ladder and the stage's strips.
struct AtTheLadder {
    VarekSolvane* hero = nullptr;
    GrActor* ladder = nullptr;
    KeStage* stage = nullptr;
    kit::V3d foot{};

    bool Enter(StageRunner& runner)
    {
        hero = EnterFirstLevel(runner);
        ladder = hero ? ActorOfKind(runner, "KeLadderActor") : nullptr;
        stage = runner.Stage();
        if (!ladder || !stage || !stage->GetStrips())
            return false;
        foot = PositionOf(ladder);
        return true;
    }
    // East of the ladder's foot, facing it (the ladder faces west, into the
    // platform), the action key: true once the hero gets on.
    bool GetOn(StageRunner& runner)
    {
        PlaceHero(hero, {foot.x - 60.0f, 0.0f, foot.z}, {1.0f, 0.0f, 0.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        if (!runner.Step(30))
            return false;
        runner.Press("VK_SPACE", 2);
        return StepUntil(runner, hero, HEROSTATE_START_CLIMB_LADDER, 10);
    }
};

}  // namespace

TEST(StageCrateLadder, TheActionKeyAndTheUpArrowPushTheCrateOneStep)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* crate = ActorOfKind(runner, "KeCrateActor");
    ASSERT_NE(crate, nullptr);
    const kit::V3d crateStart = PositionOf(crate);
    // Before the crate face the up arrow walks into (the camera's forward,
    // to the nearest axis), facing it; the crate is in front long enough to
    // count as the hero's situation.
    const kit::V3d forward = CameraAxis();
    PlaceHero(hero, crateStart - forward * 130.0f, forward);
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.Step(30));
    runner.Press("VK_SPACE", 2);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_PSUH_PULL, 10)) << StateOf(hero);
    // The hero stands 50 out from the face (its grab point 75 from the
    // crate's centre), facing north.
    const kit::V3d ready = PositionOf(hero);
    EXPECT_NEAR(ready.x, crateStart.x - forward.x * 125.0f, 0.5f);
    EXPECT_NEAR(ready.z, crateStart.z - forward.z * 125.0f, 0.5f);
    runner.Press("VK_UP", 4);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_PUSH_CRATE, 6)) << StateOf(hero);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 90)) << StateOf(hero);
    ASSERT_TRUE(runner.Step(30));
    const kit::V3d crateEnd = PositionOf(crate);
    EXPECT_NEAR(kit::V3dDot(crateEnd - crateStart, forward), 150.0f, 1.0f) << "one step";
    EXPECT_NEAR(kit::V3dLength(crateEnd - crateStart), 150.0f, 1.0f);
    EXPECT_NEAR(crateEnd.y, crateStart.y, 0.5f);
    // The hero walked behind it: its walk ends within 5 of its 150.
    const float walked = kit::V3dDot(PositionOf(hero) - ready, forward);
    EXPECT_GE(walked, 145.0f);
    EXPECT_LE(walked, 150.0f);
    EXPECT_EQ(runner.Printed().find("Invalid state name"), std::string::npos) << runner.Printed();
}

// The crate stands clear of the building's south wall (its face at z 890)
// by more than the hero's width: with the camera following behind him, the
// up key walks him west through the gap north of it, and from its north side
// the action key takes it and the up arrow pushes it one step south, away
// from the wall. Before, the gap was 90 wide: he stopped against the crate's
// east face, and taking it from the north put him against the wall.
TEST(StageCrateLadder, TheHeroWalksNorthOfTheCrateAndTakesItFromThere)
{
    constexpr float kWallFace = 890.0f;
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    GrActor* crate = hero ? ActorOfKind(runner, "KeCrateActor") : nullptr;
    ASSERT_NE(crate, nullptr) << runner.Printed();
    const kit::V3d crateStart = PositionOf(crate);
    // East of the gap, in its middle, facing west.
    const float middle = (crateStart.z + 50.0f + kWallFace) * 0.5f;
    PlaceHero(hero, {crateStart.x - 220.0f, 0.0f, middle}, {1.0f, 0.0f, 0.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(10));
    runner.Press("VK_UP", 75);
    ASSERT_TRUE(runner.Step(75));
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 30)) << StateOf(hero);
    const kit::V3d past = PositionOf(hero);
    EXPECT_GT(past.x, crateStart.x + 100.0f) << "stopped at " << past.x << ", " << past.z;
    EXPECT_NEAR(past.z, middle, 30.0f);

    // North of the crate, facing it: taken, he stands 50 out from its north
    // face, his volume (86) clear of the wall.
    PlaceHero(hero, {crateStart.x, 0.0f, crateStart.z + 130.0f}, {0.0f, 0.0f, -1.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(30));
    runner.Press("VK_SPACE", 2);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_PSUH_PULL, 10)) << StateOf(hero);
    const kit::V3d ready = PositionOf(hero);
    EXPECT_NEAR(ready.x, crateStart.x, 0.5f);
    EXPECT_NEAR(ready.z, crateStart.z + 125.0f, 0.5f);
    EXPECT_GT(kWallFace - ready.z, 86.0f + 30.0f) << "no room behind him for the camera";
    runner.Press("VK_UP", 4);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_PUSH_CRATE, 6)) << StateOf(hero);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 90)) << StateOf(hero);
    ASSERT_TRUE(runner.Step(30));
    const kit::V3d crateEnd = PositionOf(crate);
    EXPECT_NEAR(crateStart.z - crateEnd.z, 150.0f, 1.0f) << "one step south";
    EXPECT_NEAR(crateEnd.x, crateStart.x, 1.0f);
    EXPECT_EQ(runner.Printed().find("Invalid state name"), std::string::npos) << runner.Printed();
}

// The lone crate walked into by keys from each of its four faces, head on
// and at a slant, at 10, 30 and 240 frames a second: the up arrow held (the
// camera behind the hero) until he stops against the face, then let go; the
// HUD shows "Action (Space)", and Space takes the crate from that face (the
// hero set 125 out from its centre, facing it). Then the hero stood with
// his body touching the face (his centre 25 out from it, where bodies that
// meet as drawn stop him), and 86 out from it (where his collision volume
// stops him) facing 55 degrees askew, as the arrows and a camera to one side
// leave him; the same holds. Before, walking into the crate he climbed onto
// it; the crate was found only by a line down 100 ahead of him, which a hero
// stopped askew or close against it missed, and no prompt came for a crate
// at all.
TEST(StageCrateLadder, WalkedIntoAnyFaceOfTheCrateTheHeroGetsThePromptAndSpaceTakesIt)
{
    struct Approach {
        const char* face;
        kit::V3d normal;  // the face's outward normal
        float slant;      // degrees the walk turns off the normal, about the vertical (its start clear of the
                          // crate stack south-east of the crate)
        double seconds;   // a frame's length
        bool standing;    // then also stood before the face, touching it and askew
    };
    const Approach approaches[] = {
        {"south", {0, 0, -1}, 0.0f, 1.0 / 30.0, true}, {"south", {0, 0, -1}, 35.0f, 1.0 / 30.0, false},
        {"north", {0, 0, 1}, 0.0f, 1.0 / 30.0, true},  {"north", {0, 0, 1}, -35.0f, 1.0 / 30.0, false},
        {"east", {-1, 0, 0}, 0.0f, 1.0 / 30.0, true},  {"east", {-1, 0, 0}, -35.0f, 1.0 / 30.0, false},
        {"west", {1, 0, 0}, 0.0f, 1.0 / 30.0, true},   {"west", {1, 0, 0}, -35.0f, 1.0 / 30.0, false},
        {"south", {0, 0, -1}, 0.0f, 1.0 / 10.0, false}, {"west", {1, 0, 0}, 35.0f, 1.0 / 10.0, false},
        {"east", {-1, 0, 0}, -35.0f, 1.0 / 240.0, false},
    };
    // Each walk starts this far out from the face.
    constexpr float kFrom = 150.0f;
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    GrActor* crate = hero ? ActorOfKind(runner, "KeCrateActor") : nullptr;
    ASSERT_NE(crate, nullptr) << runner.Printed();
    const kit::V3d centre = PositionOf(crate);
    for (const Approach& a : approaches) {
        SCOPED_TRACE(std::string(a.face) + " face, at " + std::to_string(a.slant) + " degrees, frames of " +
                     std::to_string(a.seconds) + " s");
        const int second = int(std::lround(1.0 / a.seconds));
        // Into the face: against the normal, turned by the slant.
        const float r = a.slant * 3.14159265f / 180.0f;
        const kit::V3d in{-(a.normal.x * std::cos(r) - a.normal.z * std::sin(r)), 0.0f,
                          -(a.normal.x * std::sin(r) + a.normal.z * std::cos(r))};
        const kit::V3d facePoint = centre + a.normal * 50.0f;
        // Walked into it; stood touching it, facing it; stood 86 out, 55
        // degrees askew.
        for (int way = 0; way < (a.standing ? 3 : 1); ++way) {
            SCOPED_TRACE(way == 0 ? "walked into it" : way == 1 ? "touching it" : "askew");
            const float askew = 55.0f * 3.14159265f / 180.0f;
            const kit::V3d turned{-(a.normal.x * std::cos(askew) - a.normal.z * std::sin(askew)), 0.0f,
                                  -(a.normal.x * std::sin(askew) + a.normal.z * std::cos(askew))};
            if (way == 1) {
                PlaceHero(hero, facePoint + a.normal * 25.0f, a.normal * -1.0f);
            } else if (way == 2) {
                PlaceHero(hero, facePoint + a.normal * 86.0f, turned);
            } else {
                PlaceHero(hero, facePoint - in * (kFrom / std::cos(r)), in);
            }
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            // The camera held behind him looking his way (north of the crate
            // the building's wall close behind would turn a following camera
            // aside): the up arrow walks him on as he faces.
            ASSERT_TRUE(runner.HoldCamera(PositionOf(hero) + kit::V3d{0.0f, 170.0f, 0.0f} - in * 100.0f, in));
            ASSERT_TRUE(runner.Step(2, a.seconds));
            if (way == 0) {
                // Up held until he makes no headway into the face for a
                // fifth of a second (4 s at most), then let go.
                float nearest = kit::V3dDot(PositionOf(hero) - facePoint, a.normal);
                int stuck = 0;
                for (int i = 0; i < 4 * second && stuck <= second / 5; ++i) {
                    runner.Hold("VK_UP", runner.Frame(), runner.Frame());
                    ASSERT_TRUE(runner.Step(1, a.seconds));
                    const float out = kit::V3dDot(PositionOf(hero) - facePoint, a.normal);
                    if (out < nearest - 0.5f) {
                        nearest = out;
                        stuck = 0;
                    } else {
                        ++stuck;
                    }
                }
                ASSERT_GT(stuck, second / 5) << "he did not stop, " << nearest << " out from the face";
            }
            ASSERT_TRUE(runner.Step(second / 2, a.seconds));
            const kit::V3d stopped = PositionOf(hero);
            const float out = kit::V3dDot(stopped - facePoint, a.normal);
            ASSERT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
            EXPECT_TRUE(PromptShown()) << "no prompt, standing " << out << " out from the face";
            runner.Press("VK_SPACE", 2);
            ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_PSUH_PULL, second / 2))
                << "Space did not take the crate, " << out << " out from the face, state " << StateOf(hero);
            const kit::V3d ready = PositionOf(hero);
            EXPECT_NEAR(ready.x, centre.x + a.normal.x * 125.0f, 0.5f);
            EXPECT_NEAR(ready.z, centre.z + a.normal.z * 125.0f, 0.5f);
            // Let go of it: back to the wait, clear of the crate.
            PlaceHero(hero, centre + a.normal * 300.0f, a.normal);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.Step(2, a.seconds));
        }
    }
    ASSERT_TRUE(runner.CameraBehindHero());
    EXPECT_EQ(runner.Printed().find("Invalid state name"), std::string::npos) << runner.Printed();
}

TEST(StageCrateLadder, TheHeroClimbsTheLadderOntoThePlatformAndBackDown)
{
    StageRunner runner;
    AtTheLadder at;
    ASSERT_TRUE(at.Enter(runner)) << runner.Printed();
    VarekSolvane* hero = at.hero;
    KeStage* stage = at.stage;
    const kit::V3d foot = at.foot;
    ASSERT_TRUE(at.GetOn(runner)) << StateOf(hero);
    runner.Step(2);
    // Placed against the ladder's foot, and on the rungs: the animation
    // carries him up from there.
    EXPECT_NEAR(PositionOf(hero).x, foot.x - 45.0f, 0.5f) << "placed against the ladder's foot";
    EXPECT_GT(PositionOf(hero).y, 0.0f);
    EXPECT_LT(PositionOf(hero).y, 10.0f);
    EXPECT_EQ(stage->GetStrips()->IsIn(), 1) << "the strips frame the stay on the ladder";
    // Up the rungs, then off at the top onto the platform.
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_LADDER_TOP_QUIT, 30 * 4)) << StateOf(hero);
    EXPECT_NEAR(PositionOf(hero).y, 160.0f, 1.0f) << "climbed to below the ladder's top";
    runner.Step(2);
    EXPECT_NEAR(PositionOf(hero).x, foot.x - 45.0f, 0.5f) << "placed below the ladder's top";
    EXPECT_NEAR(PositionOf(hero).y, 161.0f, 1.0f) << "rising";
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 30 * 6)) << StateOf(hero);
    runner.Step(2);
    const kit::V3d top = PositionOf(hero);
    EXPECT_NEAR(top.x, foot.x + 50.0f, 1.0f) << "on the platform";
    EXPECT_NEAR(top.y, 200.0f, 1.0f);
    EXPECT_EQ(stage->GetStrips()->IsIn(), 0);
    // And down again from the platform's edge.
    PlaceHero(hero, {foot.x + 50.0f, 200.0f, foot.z}, {-1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(runner.Step(30));
    runner.Press("VK_SPACE", 2);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_START_GO_DOWN_LADDER, 10)) << StateOf(hero);
    runner.Step(2);
    // Placed at the edge, 10 beyond the top frame, facing the rungs; the
    // animation steps him back onto them, then down.
    EXPECT_LT(PositionOf(hero).x, foot.x + 10.0f) << "stepping back onto the rungs";
    EXPECT_GT(PositionOf(hero).x, foot.x) << "stepping back onto the rungs";
    EXPECT_NEAR(PositionOf(hero).y, 200.0f, 1.0f);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_LADDER_BOTTOM_QUIT, 30 * 4)) << StateOf(hero);
    EXPECT_NEAR(PositionOf(hero).x, foot.x - 45.0f, 0.5f) << "climbed down to the ladder's foot";
    EXPECT_NEAR(PositionOf(hero).y, 0.0f, 0.5f);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 30 * 6)) << StateOf(hero);
    runner.Step(2);
    const kit::V3d bottom = PositionOf(hero);
    EXPECT_NEAR(bottom.x, foot.x - 50.0f, 1.0f) << "in front of the ladder's foot";
    EXPECT_NEAR(bottom.y, 0.0f, 1.0f);
    EXPECT_EQ(runner.Printed().find("Invalid state name"), std::string::npos) << runner.Printed();
}

// Walked towards either end of the ladder by the up arrow, held until he
// stops: at its top, straight at it, beside it and slantwise, the hero
// stands at the edge above the ladder; at its foot, against the face it
// leans on. The prompt is up, and the action key takes him down to its foot
// or up onto the platform. Before, walking, the drop beside the ladder's top
// and the face at its foot hid the ladder: he jumped off the edge a tenth of
// a second after he came to it, and climbed the face beside the ladder.
TEST(StageCrateLadder, WalkedToEitherEndOfTheLadderTheHeroStopsThereAndTheActionKeyTakesIt)
{
    struct Approach {
        const char* what;
        kit::V3d start, facing;  // the start relative to the ladder's foot
        bool top;
    };
    const Approach approaches[] = {
        {"straight at its top", {110.0f, 200.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, true},
        {"beside its top", {130.0f, 200.0f, -55.0f}, {-1.0f, 0.0f, 0.0f}, true},
        {"slantwise at its top", {110.0f, 200.0f, -100.0f}, {-0.7071f, 0.0f, 0.7071f}, true},
        {"straight at its foot", {-110.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, false},
    };
    StageRunner runner;
    AtTheLadder at;
    ASSERT_TRUE(at.Enter(runner)) << runner.Printed();
    VarekSolvane* hero = at.hero;
    const kit::V3d foot = at.foot;
    // The lookout, whose volume bars the platform's east end where he stands,
    // to its far corner (a player takes him down first).
    Console("spy import mission01; scenaric.SetPosition(mission01.lookout, vertex(520.0, 200.0, 1420.0))");
    for (const Approach& a : approaches) {
        SCOPED_TRACE(a.what);
        PlaceHero(hero, foot + a.start, a.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        // The camera behind him: the up arrow walks him on as he faces. At
        // the foot, the courtyard's wall close behind him turns the following
        // camera aside; there it is held looking west.
        if (a.top) {
            ASSERT_TRUE(runner.CameraBehindHero());
        } else {
            ASSERT_TRUE(runner.HoldCamera(foot + a.start + kit::V3d{-100.0f, 170.0f, 0.0f}, a.facing));
        }
        ASSERT_TRUE(runner.Step(30));
        // Up held until he comes to a stop (3 s at most).
        kit::V3d last = PositionOf(hero);
        for (int i = 0, still = 0; i < 90 && still < 5; ++i) {
            runner.Hold("VK_UP", runner.Frame(), runner.Frame());
            ASSERT_TRUE(runner.Step(1));
            const BkUInt32 state = StateOf(hero);
            ASSERT_TRUE(state == HEROSTATE_NORMAL_MOVE_WEAPON || state == HEROSTATE_NORMAL_ROTATE_WEAPON)
                << "left walking for " << state << " at x " << PositionOf(hero).x << ", z " << PositionOf(hero).z;
            const kit::V3d now = PositionOf(hero);
            still = kit::V3dLength(now - last) < 0.01f ? still + 1 : 0;
            last = now;
        }
        ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 30)) << StateOf(hero);
        ASSERT_TRUE(runner.Step(5));
        const kit::V3d there = PositionOf(hero);
        EXPECT_NEAR(there.y, a.top ? 200.0f : 0.0f, 1.0f) << "where he walked";
        if (a.top) {
            EXPECT_NEAR(there.x, foot.x + 10.0f, 10.0f) << "at the edge";
        }
        EXPECT_TRUE(PromptShown()) << "no prompt at the ladder";
        runner.Press("VK_SPACE", 2);
        const BkUInt32 on = a.top ? HEROSTATE_START_GO_DOWN_LADDER : HEROSTATE_START_CLIMB_LADDER;
        const BkUInt32 off = a.top ? HEROSTATE_LADDER_BOTTOM_QUIT : HEROSTATE_LADDER_TOP_QUIT;
        ASSERT_TRUE(StepUntil(runner, hero, on, 10)) << StateOf(hero);
        ASSERT_TRUE(StepUntil(runner, hero, off, 30 * 4)) << StateOf(hero);
        ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 30 * 6)) << StateOf(hero);
        ASSERT_TRUE(runner.Step(2));
        // Set down 50 in front of the ladder's foot, or 50 beyond its top.
        const kit::V3d end = PositionOf(hero);
        EXPECT_NEAR(end.x, a.top ? foot.x - 50.0f : foot.x + 50.0f, 1.0f);
        EXPECT_NEAR(end.y, a.top ? 0.0f : 200.0f, 1.0f);
        EXPECT_NEAR(end.z, foot.z, 1.0f);
    }
    EXPECT_EQ(runner.Printed().find("Invalid state name"), std::string::npos) << runner.Printed();
}

// Walked at the ladder's top at a slant, from the south and from the north,
// aimed at it and beside it (arriving at the edge up to 90 from it), up to
// 85 degrees off square, at 10, 30 and 240 frames a second and in frames of
// 0.2 s: the up arrow held 3 s (the camera held behind him), the hero never
// leaves his walk (no jump off the platform beside the ladder); he stops at
// the edge with the ladder's end within reach, and the prompt is up. The
// drop beside the ladder is seen only where the ground 100 ahead of him lies
// clear of the platform's face, so at the edge within 30 degrees of square:
// there, within reach, the ladder is the situation.
TEST(StageCrateLadder, WalkedAtTheLaddersTopAtASlantTheHeroStopsAtTheEdgeWithinReach)
{
    struct Approach {
        float slant;     // degrees off the edge's normal (east), towards the north when positive
        float beside;    // where the walk meets the edge, along it from the ladder's top
        double seconds;  // a frame's length
    };
    const Approach approaches[] = {
        {30, 0, 1.0 / 30.0},   {-30, 0, 1.0 / 30.0},   {45, 0, 1.0 / 30.0},   {-45, 0, 1.0 / 30.0},
        {60, 0, 1.0 / 30.0},   {-60, 0, 1.0 / 30.0},   {75, 0, 1.0 / 30.0},   {-75, 0, 1.0 / 30.0},
        {45, 40, 1.0 / 30.0},  {-45, -40, 1.0 / 30.0}, {45, -70, 1.0 / 30.0}, {-45, 70, 1.0 / 30.0},
        {20, 85, 1.0 / 10.0},  {-20, -85, 1.0 / 10.0}, {70, 90, 1.0 / 10.0},  {-70, -90, 1.0 / 10.0},
        {85, 0, 1.0 / 10.0},   {-85, 0, 1.0 / 10.0},   {60, 0, 1.0 / 240.0},  {-60, 0, 1.0 / 240.0},
        {0, 60, 0.2},          {0, -60, 0.2},          {45, 40, 0.2},         {-45, -40, 0.2},
    };
    StageRunner runner;
    AtTheLadder at;
    ASSERT_TRUE(at.Enter(runner)) << runner.Printed();
    VarekSolvane* hero = at.hero;
    const kit::V3d top = at.foot + kit::V3d{0.0f, 200.0f, 0.0f};
    Console("spy import mission01; scenaric.SetPosition(mission01.lookout, vertex(520.0, 200.0, 1420.0))");
    for (const Approach& a : approaches) {
        SCOPED_TRACE(std::to_string(a.slant) + " degrees, " + std::to_string(a.beside) + " beside, frames of " +
                     std::to_string(a.seconds) + " s");
        const int second = int(std::lround(1.0 / a.seconds));
        const float r = a.slant * 3.14159265f / 180.0f;
        const kit::V3d way{-std::cos(r), 0.0f, std::sin(r)};
        // The platform's east edge is at x 200; the walk starts 180 back
        // from where it meets it, on the platform.
        const kit::V3d edge{200.0f, top.y, top.z + a.beside};
        PlaceHero(hero, edge - way * 180.0f, way);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.HoldCamera(edge - way * 280.0f + kit::V3d{0.0f, 170.0f, 0.0f}, way));
        ASSERT_TRUE(runner.Step(2, a.seconds));
        for (int i = 0; i < 3 * second; ++i) {
            runner.Hold("VK_UP", runner.Frame(), runner.Frame());
            ASSERT_TRUE(runner.Step(1, a.seconds));
            const BkUInt32 state = StateOf(hero);
            ASSERT_TRUE(state == HEROSTATE_NORMAL_MOVE_WEAPON || state == HEROSTATE_NORMAL_ROTATE_WEAPON)
                << "left walking for " << state << " at x " << PositionOf(hero).x << ", z " << PositionOf(hero).z;
        }
        ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, second)) << StateOf(hero);
        ASSERT_TRUE(runner.Step(second / 5 + 1, a.seconds));
        const kit::V3d there = PositionOf(hero);
        EXPECT_NEAR(there.y, top.y, 1.0f) << "off the platform";
        EXPECT_LT(kit::V3dLength(there - top), 100.0f) << "stopped at " << there.x << ", " << there.z;
        EXPECT_TRUE(PromptShown()) << "no prompt, at " << there.x << ", " << there.z;
    }
    ASSERT_TRUE(runner.CameraBehindHero());
}

// The strips frame the hero's stay on the ladder, and a stay cut short takes
// down only the strips the ladder put up. A guard given the ladder's skills
// climbs without them, and its stay cut short while a script's strips are in
// leaves them in; the hero killed on the ladder once a dialog's strips are
// up leaves the dialog its strips, which go with the dialog. Before, any
// climber's stay put them up, and any stay cut short took down whatever
// strips were in.
TEST(StageCrateLadder, OnlyTheHerosStayPutsUpAndTakesDownTheLaddersOwnStrips)
{
    StageRunner runner;
    AtTheLadder at;
    ASSERT_TRUE(at.Enter(runner)) << runner.Printed();
    KeCinematicStrips* strips = at.stage->GetStrips();
    Console("spy import actors_type, skills, mission01; climber = mission01.Guard(); "
            "scenaric.CreateActor(climber, actors_type.GrAnimActor, lambda: 1); "
            "scenaric.SetModel(climber, 'ID_GUARD_PRS'); "
            "scenaric.SetPosition(climber, vertex(" +
            std::to_string(at.foot.x - 60.0f) + ", 0.0, " + std::to_string(at.foot.z - 300.0f) +
            ")); "
            "skills.NewAddSkill(climber, skills.MS_PLAYANIM, ()); "
            "skills.NewAddSkill(climber, skills.MS_NOTHING_TO_DO, ()); "
            "skills.NewAddSkill(climber, skills.MS_START_CLIMB_LADDER, "
            "mission01.HERO_SKILL_CONFIGURATIONS['MS_START_CLIMB_LADDER']); "
            "scenaric.SetExecute(climber, mission01.StaysDown)");
    GrActor* climber = stagetest::ModuleActor("__main__", "climber");
    ASSERT_NE(climber, nullptr) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    ASSERT_EQ(strips->IsIn(), 0);

    // The guard gets on: no strips.
    SetSkillValue3(climber, static_cast<BkRoot*>(at.ladder));
    climber->GetSkillSet()->ChangeSkill("MS_START_CLIMB_LADDER");
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(climber->GetSkillSet()->GetCurrent()->GetName(), "MS_START_CLIMB_LADDER");
    EXPECT_EQ(strips->IsIn(), 0) << "a guard's climb put the strips up";
    // A script's strips come in; the guard's stay is cut short: they stay.
    Console("spy scenaric.StripsAppear()");
    ASSERT_EQ(strips->IsIn(), 1);
    climber->GetSkillSet()->ChangeSkill("MS_NOTHING_TO_DO");
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(strips->IsIn(), 1) << "a guard leaving the ladder took the script's strips down";
    Console("spy scenaric.StripsDisappear()");
    ASSERT_TRUE(runner.Step(10));
    ASSERT_EQ(strips->IsIn(), 0);

    // The hero gets on: the ladder's strips.
    ASSERT_TRUE(at.GetOn(runner)) << StateOf(at.hero);
    ASSERT_TRUE(runner.Step(5));
    EXPECT_EQ(strips->IsIn(), 1) << "the strips frame the hero's stay";
    // A dialog's strips; the hero killed on the ladder: the dialog keeps
    // them until it ends.
    at.stage->BeginDialog(1);
    at.hero->OnHit(nullptr, 5000.0f, 0);
    ASSERT_TRUE(runner.Step(3));
    EXPECT_EQ(StateOf(at.hero), HEROSTATE_DIE) << "the stay is cut short";
    EXPECT_EQ(strips->IsIn(), 1) << "the hero's stay cut short took the dialog's strips down";
    at.stage->EndDialog();
    ASSERT_TRUE(runner.Step(1));
    EXPECT_EQ(strips->IsIn(), 0);
}
