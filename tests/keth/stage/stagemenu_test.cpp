// The stage menu over a running stage, driven by the menu keys of the game's
// bindings: resume, quit in one frame, the music and the pictures.
#include "stagerunner.h"

#include "stage/gamestate_stagemenu.h"

#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "w2dgenericitem.h"
#include "w2dmenu.h"
#include "wrenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

// One key for one frame, then a frame with it up.
void Tap(StageRunner& runner, const char* key)
{
    runner.Press(key);
    runner.Step(2);
}

GameState_StageMenu* StageMenu(StageRunner& runner)
{
    return static_cast<GameState_StageMenu*>(runner.State("GAMESTATE_STAGEMENU"));
}

TEST(StageMenu, ItsResumeItemResumesTheStageItsQuitItemLeavesForTheMainMenuInOneFrame)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE"));
    runner.Step(2);
    KeStage* stage = runner.Stage();
    KeFrontend* frontend = runner.Frontend();
    runner.TakePrinted();

    Tap(runner, "VK_ESCAPE");
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    GameState_StageMenu* menu = StageMenu(runner);
    ASSERT_NE(menu->GetMenu(), nullptr);
    ASSERT_EQ(menu->GetMenu()->GetEntries().size(), 3u);
    EXPECT_EQ(menu->GetMenu()->GetSelectedIndex(), 0);
    EXPECT_NE(frontend->m_mainMusic, nullptr);

    // Resume: the stage runs again, not entered again.
    Tap(runner, "VK_RETURN");
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGE");
    EXPECT_EQ(runner.StageState()->m_suspended, 0);
    EXPECT_EQ(runner.Stage(), stage);
    EXPECT_EQ(menu->GetMenu(), nullptr);
    EXPECT_EQ(frontend->m_mainMusic, nullptr);
    EXPECT_EQ(runner.Printed().find("level script"), std::string::npos) << runner.Printed();

    // Quit: down twice, then the choice; the frame of the choice ends in the
    // main menu, the stage left.
    Tap(runner, "VK_ESCAPE");
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    Tap(runner, "VK_DOWN");
    Tap(runner, "VK_DOWN");
    EXPECT_EQ(menu->GetMenu()->GetSelectedIndex(), 2);
    runner.Press("VK_RETURN");
    runner.Step(1);
    EXPECT_EQ(runner.StateName(), "GAMESTATE_MAINMENU");
    EXPECT_EQ(runner.Stage(), nullptr);
    EXPECT_EQ(runner.Spy()->GetScene(), nullptr);
    EXPECT_EQ(menu->m_active, 0);
    runner.Step(1);
}

// Keys pressed and let go again between two frames, as a quick player's
// taps: each still opens the menu, moves its selection and chooses. A tap
// reads as a frame down and the next up; a second tap in that next frame
// shows in the frame after it.
TEST(StageMenu, KeysTappedWithinOneFrameOpenItMoveItsSelectionAndChoose)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE"));
    runner.Step(2);
    runner.TapWithinFrame("VK_ESCAPE");
    runner.Step(1);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    GameState_StageMenu* menu = StageMenu(runner);
    ASSERT_NE(menu->GetMenu(), nullptr);
    EXPECT_EQ(menu->GetMenu()->GetSelectedIndex(), 0);
    runner.TapWithinFrame("VK_DOWN");
    runner.Step(1);
    EXPECT_EQ(menu->GetMenu()->GetSelectedIndex(), 1);
    runner.TapWithinFrame("VK_DOWN");
    runner.Step(1);
    EXPECT_EQ(menu->GetMenu()->GetSelectedIndex(), 1) << "the key reads up for a frame first";
    runner.Step(1);
    EXPECT_EQ(menu->GetMenu()->GetSelectedIndex(), 2);
    runner.Step(1);
    runner.TapWithinFrame("VK_UP");
    runner.Step(2);
    EXPECT_EQ(menu->GetMenu()->GetSelectedIndex(), 1);
    runner.TapWithinFrame("VK_UP");
    runner.Step(2);
    runner.TapWithinFrame("VK_RETURN");
    runner.Step(2);
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGE");
    runner.Leave();
}

// The menu's visible sprites on the screen list: the portrait (priority
// -99) and the black background (-100).
size_t MenuSprites()
{
    size_t count = 0;
    for (S2dItem* item : WRenderer::Get()->GetScreenItems()->Items())
        if (dynamic_cast<S2dSprite*>(item) && item->m_visible &&
            (item->GetPriority() == -99 || item->GetPriority() == -100))
            ++count;
    return count;
}

TEST(StageMenu, ItsPicturesShowWhileItIsOnTopAndLeaveWithIt)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("TUTORIAL_LEVEL_CODE"));
    EXPECT_EQ(MenuSprites(), 0u);
    Tap(runner, "VK_ESCAPE");
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    EXPECT_EQ(MenuSprites(), 2u);
    // ESC again goes back to the stage; the pictures go.
    Tap(runner, "VK_ESCAPE");
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGE");
    EXPECT_EQ(MenuSprites(), 0u);
}

TEST(StageMenu, ThePreferencesOpenOverItAndGiveItBackItsPicturesAndMenu)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE"));
    runner.Step(1);
    Tap(runner, "VK_ESCAPE");
    Tap(runner, "VK_DOWN");
    Tap(runner, "VK_RETURN");
    EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_PREFERENCES");
    GameState_StageMenu* menu = StageMenu(runner);
    EXPECT_EQ(menu->m_suspended, 1);
    auto shown = [menu] {
        return std::vector<BkInt32>{menu->GetPortrait()->m_visible, menu->GetBackground()->m_visible,
                                    menu->GetMenu()->GetSelected()->GetLabel()->IsHidden() ? 0 : 1};
    };
    EXPECT_EQ(shown(), (std::vector<BkInt32>{0, 0, 0}));

    // Backspace leaves the preferences: the stage menu again, as it was.
    Tap(runner, "VK_BACK");
    EXPECT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    EXPECT_EQ(menu->m_suspended, 0);
    EXPECT_EQ(shown(), (std::vector<BkInt32>{1, 1, 1}));

    // And its quit item still leaves the stage.
    Tap(runner, "VK_DOWN");
    Tap(runner, "VK_RETURN");
    EXPECT_EQ(runner.StateName(), "GAMESTATE_MAINMENU");
    EXPECT_EQ(runner.Stage(), nullptr);
}

}  // namespace
