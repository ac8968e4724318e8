// The first level's opening scene: the hero and the guard greet each other
// while the camera holds still and the hero stands, the guard carried in
// front of the hero and aside; at the scene's end the hero is back in his normal wait
// and walks with the up key, and the guard is back on its mark.
#include "firstlevel.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"

#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "grskillset.h"
#include "grstatemachine.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"
#include "w3dnode.h"
#include "wcollision.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using firstlevel::PositionOf;
using stagetest::StageRunner;

}  // namespace

TEST(StageOpening, TheHeroAndTheGuardGreetThenTheHeroIsThePlayersAgain)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE", false)) << runner.Printed();
    ASSERT_TRUE(runner.Step(30));  // a second in: the guard has been carried
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    GrActor* camera = runner.Camera();
    ASSERT_NE(hero, nullptr) << runner.Printed();
    ASSERT_NE(guard, nullptr) << runner.Printed();
    ASSERT_NE(camera, nullptr);
    const kit::V3d start = PositionOf(hero);
    const kit::V3d before = PositionOf(guard);
    // 240 in front of the hero (who faces +z) and 120 aside, facing him.
    EXPECT_NEAR(before.x, start.x + 120.0f, 1.0f);
    EXPECT_NEAR(before.z, start.z + 240.0f, 1.0f);
    const kit::Matrix* facing = guard->GetMatrix();
    ASSERT_NE(facing, nullptr);
    EXPECT_NEAR(facing->at.x, -0.447f, 0.01f);
    EXPECT_NEAR(facing->at.z, -0.894f, 0.01f);
    EXPECT_EQ(hero->GetSkillSet()->GetCurrent()->GetName(), "MS_TRANSPORTANDPLAYANIM");
    EXPECT_EQ(guard->GetSkillSet()->GetCurrent()->GetName(), "MS_TRANSPORTANDPLAYANIM");
    EXPECT_EQ(camera->m_inActiveList, 0) << "the camera leads the scene";
    // The hero stays where he stands.
    ASSERT_TRUE(runner.Step(15));
    EXPECT_NEAR(PositionOf(hero).z, start.z, 1.0f);
    runner.WaitForOpening();
    ASSERT_NE(runner.Printed().find("the opening scene ends"), std::string::npos) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(camera->m_inActiveList, 1);
    const kit::V3d back = PositionOf(guard);
    EXPECT_LT(std::hypot(back.x - 1150.0f, back.z - 100.0f), 30.0f) << "the guard walks its beat from its mark";
    const kit::V3d rest = PositionOf(hero);
    EXPECT_LT(std::hypot(rest.x - start.x, rest.z - start.z), 1.0f);
    runner.Press("VK_UP", 30);
    ASSERT_TRUE(runner.Step(30));
    const kit::V3d walked = PositionOf(hero);
    EXPECT_GT(std::hypot(walked.x - rest.x, walked.z - rest.z), 50.0f) << "the up key walks the hero again";
    EXPECT_EQ(runner.Printed().find("Invalid state name"), std::string::npos) << runner.Printed();
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
}

// The stage left while the opening plays, and again while the pillar comes
// down: the next stage opens with its scene as the first did, and the hero
// is the player's again at its end.
TEST(StageOpening, TheStageLeftMidSceneOrMidCollapseOpensAfreshNextTime)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE", false)) << runner.Printed();
    ASSERT_TRUE(runner.Step(10));
    ASSERT_TRUE(StageRunner::OpeningPlays());
    runner.Leave();
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_FALSE(StageRunner::OpeningPlays());
    ASSERT_TRUE(runner.Step(2));
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(runner.Camera()->m_inActiveList, 1);
    // Before the pillar, brought down; the stage left a few frames into its
    // collapse.
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\n"
                                            "scenaric.SetPosition(hero, vertex(600.0, 0.0, 550.0))\n"
                                            "scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))\n"
                                            "mission01_play.PillarUsed(None)\n"),
              1);
    for (int i = 0; i < 300 && runner.Printed().find("3rd") == std::string::npos; ++i)
        ASSERT_TRUE(runner.Step(1));
    ASSERT_NE(runner.Printed().find("3rd"), std::string::npos) << "the destroy animation ran";
    ASSERT_TRUE(runner.Step(5));
    runner.Leave();
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    const kit::V3d rest = PositionOf(hero);
    runner.Press("VK_UP", 30);
    ASSERT_TRUE(runner.Step(30));
    const kit::V3d walked = PositionOf(hero);
    EXPECT_GT(std::hypot(walked.x - rest.x, walked.z - rest.z), 50.0f) << "the up key walks the hero";
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
}

// The greeting is a hand raised to the guard, and the scene has the
// courtyard to itself. The hero's left hand rises above his shoulder on the
// guard's side, the level between neither the camera nor his shoulder and
// it, while his right hand stays down; the walker stands on his beat, far
// from the two, until the scene ends, and walks it then. Before, the hero's
// right arm stuck straight out towards the wall on his right, and the walker
// walked the scene from his first mark, between the two.
TEST(StageOpening, TheHeroRaisesAHandToTheGuardAndTheWalkerKeepsOutOfTheScene)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE", false)) << runner.Printed();
    ASSERT_TRUE(runner.Step(1));
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    GrActor* walker = stagetest::ModuleActor("mission01", "walker");
    GrActor* camera = runner.Camera();
    ASSERT_TRUE(hero && guard && walker && camera) << runner.Printed();
    auto* body = BkCast<W3dAnimObject>(hero->GetNode());
    RdSkeletonInstance* skeleton = body ? body->GetSkeletonInstance() : nullptr;
    ASSERT_NE(skeleton, nullptr);
    auto joint = [&](BkInt32 bone) {
        kit::Frame* frame = skeleton->FindBoneFrame(bone);
        return frame ? frame->GetLTM()->pos : kit::V3d{0.0f, -1.0e9f, 0.0f};
    };
    auto seen = [&](const kit::V3d& from, const kit::V3d& to) {
        kit::Line line{from, to};
        WBspLineQuery query;
        query.SetLine(line, hero->GetNode()->GetScene());
        return query.Run().empty();
    };
    const kit::V3d walkerStart = PositionOf(walker);
    float raised = -1.0e9f, rightRaised = -1.0e9f, walkerMoved = 0.0f, walkerNearest = 1.0e9f;
    bool towardsGuard = false, inSight = false;
    for (int frame = 0; frame < 150 && StageRunner::OpeningPlays(); ++frame) {
        ASSERT_TRUE(runner.Step(1));
        const kit::V3d hand = joint(RD_BONE_Left_Hand), shoulder = joint(RD_BONE_Left_Uparm);
        if (hand.y - shoulder.y > raised) {
            raised = hand.y - shoulder.y;
            const kit::V3d h = PositionOf(hero), g = PositionOf(guard);
            towardsGuard = (hand.x - h.x) * (g.x - h.x) + (hand.z - h.z) * (g.z - h.z) > 0.0f;
            inSight = seen(PositionOf(camera), hand) && seen(shoulder, hand);
        }
        rightRaised = std::max(rightRaised, joint(RD_BONE_Right_Hand).y - joint(RD_BONE_Right_Uparm).y);
        const kit::V3d w = PositionOf(walker);
        walkerMoved = std::max(walkerMoved, std::hypot(w.x - walkerStart.x, w.z - walkerStart.z));
        // From the hero, and from the guard once it is carried into the scene.
        const kit::V3d h = PositionOf(hero), g = PositionOf(guard);
        walkerNearest = std::min(walkerNearest, std::hypot(w.x - h.x, w.z - h.z));
        if (std::hypot(g.x - h.x, g.z - h.z) < 300.0f)
            walkerNearest = std::min(walkerNearest, std::hypot(w.x - g.x, w.z - g.z));
    }
    ASSERT_FALSE(StageRunner::OpeningPlays());
    EXPECT_GT(raised, 15.0f) << "the left hand rises above the shoulder";
    EXPECT_TRUE(towardsGuard) << "the hand is raised on the guard's side";
    EXPECT_TRUE(inSight) << "the level stands between the camera or the shoulder and the raised hand";
    EXPECT_LT(rightRaised, -20.0f) << "the right hand stays down";
    EXPECT_LT(walkerMoved, 1.0f) << "the walker walked during the scene";
    EXPECT_GT(walkerNearest, 500.0f) << "the walker stood in the scene";
    ASSERT_TRUE(runner.Step(60));
    const kit::V3d w = PositionOf(walker);
    EXPECT_GT(std::hypot(w.x - walkerStart.x, w.z - walkerStart.z), 30.0f) << "the walker walks his beat after it";
}
