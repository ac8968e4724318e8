// The first level's crate and ladder through the stage runner at 30 frames a
// second: the action key in front of the crate and the up arrow push it one
// step, the hero behind it; at the ladder's foot the action key takes the
// hero up onto the platform, and at its top back to the ground, the strips
// showing while on the ladder.
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "hud/kecinematicstrips.h"
#include "w3dcamera.h"
#include "wrenderer.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::EnterFirstLevel;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using herotest::PlaceHero;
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
// up key walks him east through the gap north of it, and from its north side
// the action key takes it and the up arrow pushes it one step south, away
// from the wall. Before, the gap was 90 wide: he stopped against the crate's
// west face, and taking it from the north put him against the wall.
TEST(StageCrateLadder, TheHeroWalksNorthOfTheCrateAndTakesItFromThere)
{
    constexpr float kWallFace = 890.0f;
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    GrActor* crate = hero ? ActorOfKind(runner, "KeCrateActor") : nullptr;
    ASSERT_NE(crate, nullptr) << runner.Printed();
    const kit::V3d crateStart = PositionOf(crate);
    // West of the gap, in its middle, facing east.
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

TEST(StageCrateLadder, TheHeroClimbsTheLadderOntoThePlatformAndBackDown)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* ladder = ActorOfKind(runner, "KeLadderActor");
    ASSERT_NE(ladder, nullptr);
    KeStage* stage = runner.Stage();
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(stage->GetStrips(), nullptr);
    const kit::V3d foot = PositionOf(ladder);
    // West of the ladder's foot, facing it (the ladder faces east, into the
    // platform).
    PlaceHero(hero, {foot.x - 60.0f, 0.0f, foot.z}, {1.0f, 0.0f, 0.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.Step(30));
    runner.Press("VK_SPACE", 2);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_START_CLIMB_LADDER, 10)) << StateOf(hero);
    runner.Step(2);
    EXPECT_NEAR(PositionOf(hero).x, foot.x - 45.0f, 0.5f) << "placed against the ladder's foot";
    EXPECT_NEAR(PositionOf(hero).y, 0.0f, 0.5f);
    EXPECT_EQ(stage->GetStrips()->IsIn(), 1) << "the strips frame the stay on the ladder";
    // Up the rungs, then off at the top onto the platform.
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_LADDER_TOP_QUIT, 30 * 4)) << StateOf(hero);
    runner.Step(2);
    EXPECT_NEAR(PositionOf(hero).y, 160.0f, 0.5f) << "placed below the ladder's top";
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
    EXPECT_NEAR(PositionOf(hero).y, 160.0f, 0.5f) << "on the rungs below the top";
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_LADDER_BOTTOM_QUIT, 30 * 4)) << StateOf(hero);
    ASSERT_TRUE(StepUntil(runner, hero, HEROSTATE_NORMAL_WAIT_WEAPON, 30 * 6)) << StateOf(hero);
    runner.Step(2);
    const kit::V3d bottom = PositionOf(hero);
    EXPECT_NEAR(bottom.x, foot.x - 50.0f, 1.0f) << "in front of the ladder's foot";
    EXPECT_NEAR(bottom.y, 0.0f, 1.0f);
    EXPECT_EQ(runner.Printed().find("Invalid state name"), std::string::npos) << runner.Printed();
}
