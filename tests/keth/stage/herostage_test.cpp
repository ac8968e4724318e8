// The hero in the first level, through the stage runner: it stands on the
// level's start mark, the console's life commands act on it, and a control
// callable set by a script stops its state machine.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "stagerunner.h"

#include "bkcommand.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3dnode.h"
#include "wcollision.h"

#include "kit/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::StateOf;
using stagetest::StageRunner;

TEST(StageHero, TheFirstLevelsHeroTakesTheLifeCommandsAndStopsUnderAControlCallable)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    kit::V3d start{};
    hero->GetPosition(&start);
    EXPECT_NEAR(start.x, 300.0f, 0.01f);
    EXPECT_NEAR(start.z, 150.0f, 0.01f);
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);

    Console("set_life 100");
    EXPECT_EQ(hero->GetHitPoints(), 100);
    Console("hurthero");
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(hero->GetHitPoints(), 90);
    EXPECT_EQ(Console("God 300"), "God mode ON\n");
    ASSERT_TRUE(runner.Step(1));
    EXPECT_EQ(hero->GetHitPoints(), 300);
    Console("hurthero");
    ASSERT_TRUE(runner.Step(2));
    EXPECT_EQ(hero->GetHitPoints(), 300);  // pinned
    EXPECT_EQ(Console("God"), "God mode OFF\n");

    // The arrows walk the hero; under a control callable nothing runs.
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 1);
    ASSERT_TRUE(runner.Step(2));
    // Away from the camera: the hero turns that way or already walks.
    EXPECT_THAT(StateOf(hero), ::testing::AnyOf(HEROSTATE_NORMAL_MOVE_WEAPON, HEROSTATE_NORMAL_ROTATE_WEAPON));
    ASSERT_TRUE(runner.Step(30));
    EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
    Console("spy scenaric.SetControl(hero, lambda: 1)");
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 3);
    ASSERT_TRUE(runner.Step(4));
    EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
    Console("spy scenaric.SetControl(hero, None)");
    runner.Hold("VK_UP", runner.Frame(), runner.Frame() + 1);
    ASSERT_TRUE(runner.Step(2));
    // Away from the camera: the hero turns that way or already walks.
    EXPECT_THAT(StateOf(hero), ::testing::AnyOf(HEROSTATE_NORMAL_MOVE_WEAPON, HEROSTATE_NORMAL_ROTATE_WEAPON));
    runner.Leave();
    VarekSolvane::ResetGodMode();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

}  // namespace

namespace {

using herotest::PlaceHero;

// The first level's hero flinches when hit and falls when killed: both
// skills are set up with the character's animations (a skill left without
// its animation was left out, and the dead hero stood).
TEST(StageHero, TheFirstLevelsHeroFlinchesWhenHitAndFallsWhenKilled)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(runner.Step(90));
    GrSkillSet* skills = hero->GetSkillSet();
    ASSERT_NE(skills, nullptr);
    ASSERT_NE(skills->FindSkill("MS_HIT"), nullptr);
    ASSERT_NE(skills->FindSkill("MS_DIE"), nullptr);
    hero->OnHit(nullptr, 10.0f, 0);
    ASSERT_TRUE(runner.Step(1));
    EXPECT_NE(StateOf(hero), HEROSTATE_DIE);
    hero->OnHit(nullptr, float(hero->GetHitPoints()) + 1.0f, 0);
    ASSERT_TRUE(runner.Step(3));
    EXPECT_EQ(StateOf(hero), HEROSTATE_DIE);
    EXPECT_EQ(skills->GetCurrent(), skills->FindSkill("MS_DIE"));
    runner.Leave();
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("has no skill"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
}

TEST(StageHero, TheFrontClassifierFindsTheFirstLevelsLedgesAndDrops)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    runner.Step(1);
    struct Case {
        const char* what;
        kit::V3d position, facing;
        BkUInt32 state;
        BkInt32 situation;
        bool written;     // the contextual target point is written, even when blocked
        kit::V3d target;
    };
    const Case cases[] = {
        {"before the low block", {650, 0, 275}, {1, 0, 0}, HEROSTATE_NORMAL_MOVE_WEAPON, 1, true, {750, 100, 275}},
        {"before the platform", {200, 0, 950}, {0, 0, 1}, HEROSTATE_NORMAL_MOVE_WEAPON, 2, true, {200, 200, 1050}},
        {"off the low block's south side", {850, 100, 205}, {0, 0, -1}, HEROSTATE_NORMAL_ROTATE_WEAPON, 3, true,
         {850, 0, 105}},
        // Down there his body (22 about his axis) stands clear of the block's
        // side, 80 off: a drop. (The root sphere, 86, that the contact move
        // carried before touched it: no drop.)
        {"off the low block's east side", {720, 100, 275}, {-1, 0, 0}, HEROSTATE_NORMAL_MOVE_WEAPON, 3, true,
         {620, 0, 275}},
        // No drop there, the point written all the same.
        {"off the platform's east side", {170, 200, 1200}, {-1, 0, 0}, HEROSTATE_NORMAL_MOVE_WEAPON, 0, true,
         {70, 0, 1200}},
        {"in the open courtyard", {300, 0, 150}, {0, 0, 1}, HEROSTATE_NORMAL_MOVE_WEAPON, 0, false, {}},
        // Standing too, for the contextual action to climb it. Before, only
        // crates counted there, so Space before the block did nothing.
        {"standing before the low block", {650, 0, 275}, {1, 0, 0}, HEROSTATE_NORMAL_WAIT_WEAPON, 1, true,
         {750, 100, 275}},
        {"standing on the low block's south side", {850, 100, 205}, {0, 0, -1}, HEROSTATE_NORMAL_WAIT_WEAPON, 3, true,
         {850, 0, 105}},
        // The crate that moves (its south face at z 595, its west face at x
        // 1000) is no ledge: walking into it he stops against it, standing
        // before it he takes it, facing it askew too. Before, the first
        // climbed it and the second saw nothing.
        {"walking into the crate's south face", {950, 0, 520}, {0, 0, 1}, HEROSTATE_NORMAL_MOVE_WEAPON, 0, false, {}},
        {"standing before the crate's west face, askew", {1090, 0, 600}, {-0.819f, 0, 0.574f},
         HEROSTATE_NORMAL_WAIT_WEAPON, 6, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceHero(hero, c.position, c.facing);
        hero->GetStateMachine()->SetState(c.state);
        hero->m_contextTarget = {-1, -1, -1};
        EXPECT_EQ(KeHeroClassifyFront(hero), c.situation);
        if (!c.written) {
            EXPECT_EQ(hero->m_contextTarget.x, -1.0f);
        }
        if (c.written) {
            EXPECT_NEAR(hero->m_contextTarget.x, c.target.x, 0.5f);
            EXPECT_NEAR(hero->m_contextTarget.y, c.target.y, 0.5f);
            EXPECT_NEAR(hero->m_contextTarget.z, c.target.z, 0.5f);
        }
        EXPECT_TRUE(hero->GetLineQuery()->GetHits().empty());
    }
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    runner.Leave();
}

}  // namespace
