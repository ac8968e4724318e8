// The HUD and the stage's boards in a running stage: the HUD pushed over the
// first level with the hero's figures, log lines and life from the console,
// the strips from the console covering and giving back the HUD, and the
// objectives board held up with its key.
#include "stagerunner.h"

#include "hero/vareksolvane.h"
#include "hud/boardcontrolingame.h"
#include "hud/kecinematicstrips.h"
#include "hud/keboardentry.h"
#include "hud/keobjectivesboard.h"

#include "bkcommand.h"
#include "s2dtext.h"
#include "w2dtimedlist.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stagetest::StageRunner;

BoardControl& Boards() { return KeFrontend::Get()->m_boardControl; }

BoardControlTheme_InGame* HudOnTop()
{
    const auto& stack = Boards().Stack();
    return stack.empty() || !stack.back() ? nullptr : BkCast<BoardControlTheme_InGame>(stack.back());
}

std::string Figure(BoardControlTheme_InGame* hud, const char* entry)
{
    return static_cast<S2dText*>(hud->Entry(entry)->GetItem())->GetText();
}

std::string RunLine(const char* line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line);
    return testing::internal::GetCapturedStdout();
}

// The game's hero made the scheduler's hero of the running stage.
VarekSolvane* JoinHero(StageRunner& runner)
{
    auto* hero = new VarekSolvane();
    BkRefCounted::AddRef(hero);
    runner.Spy()->AddActor(hero);
    runner.Spy()->SetHero(hero);
    BkRefCounted::Release(hero);
    return hero;
}

TEST(StageHud, TheHudShowsOverTheFirstLevelAndTheConsoleReachesIt)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    BoardControlTheme_InGame* hud = HudOnTop();
    ASSERT_NE(hud, nullptr);
    EXPECT_NE(hud->m_flags & BoardControlTheme::kShown, 0);
    EXPECT_EQ(hud->Entry("ID_LIFE_BORDER_TEX")->IsShown(), 1);

    VarekSolvane* hero = JoinHero(runner);
    runner.Step(2);
    EXPECT_EQ(Figure(hud, "ID_LifeValue"), "100/100");
    EXPECT_EQ(Figure(hud, "ID_WaterValue"), "100/100");

    RunLine("log hello");
    EXPECT_EQ(hud->GetLogLines()->GetChildCount(), 1);
    EXPECT_EQ(RunLine("set_life 100"), "Life is 100\n");
    runner.Step(1);
    EXPECT_EQ(Figure(hud, "ID_LifeValue"), "10/100");
    (void)hero;

    // The strips cover the HUD and give it back.
    KeStage* stage = runner.Stage();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(RunLine("strips_appear"), "");
    runner.Step(12);
    EXPECT_EQ(stage->GetStrips()->IsIn(), 1);
    EXPECT_EQ(stage->GetStrips()->IsMoving(), 0);
    EXPECT_EQ(HudOnTop(), nullptr);
    RunLine("strips_disappear");
    runner.Step(12);
    EXPECT_EQ(stage->GetStrips()->IsAttached(), 0);
    EXPECT_EQ(HudOnTop(), hud);
}

// A stage left with the strips in takes its themes with it: the board stack
// is as the main menu had it, and the next stage's HUD is on top.
TEST(StageHud, AStageLeftWithTheStripsInLeavesNoThemeBehind)
{
    StageRunner runner;
    const size_t before = Boards().Stack().size();
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    RunLine("strips_appear");
    runner.Step(12);
    ASSERT_EQ(runner.Stage()->GetStrips()->IsIn(), 1);
    runner.Leave();
    EXPECT_EQ(Boards().Stack().size(), before);
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    EXPECT_NE(HudOnTop(), nullptr);
    EXPECT_EQ(Boards().Stack().size(), before + 1);
}

TEST(StageHud, TheObjectivesBoardIsHeldUpWithItsKeyAndClosedUnderTheStageMenu)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    VarekSolvane* hero = JoinHero(runner);
    KeObjectivesBoard* board = runner.Stage()->GetObjectivesBoard();
    runner.Press("VK_TAB", 3);
    runner.Step(2);
    EXPECT_EQ(board->IsActive(), 1);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 0);
    runner.Step(2);
    EXPECT_EQ(board->IsActive(), 0);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);

    // Held while the stage menu comes: the stage closes it.
    runner.Press("VK_TAB", 4);
    runner.Step(2);
    ASSERT_EQ(board->IsActive(), 1);
    runner.Stage()->OnSuspend();
    EXPECT_EQ(board->IsActive(), 0);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    runner.Stage()->OnResume();
}

}  // namespace
