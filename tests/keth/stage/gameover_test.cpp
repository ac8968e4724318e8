// The screens that end a stage, through the stage runner: a stage ended by
// its result shows game over or victory with their picture, background,
// music and menu; restart goes through the save execution back into the same
// stage from its beginning, quit to the main menu; leaving takes everything
// off the screen.
#include "herostandin.h"
#include "stagerunner.h"

#include "frontend/kescreens.h"
#include "stage/kegameover.h"

#include "pusoundsource.h"
#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "w2dlistmenu.h"
#include "w2dtextgraphicitem.h"
#include "wrenderer.h"
#include "wtexturemanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using stagetest::StageRunner;
using stagetest::StandInHero;

bool OnScreen(const S2dItem* item)
{
    for (const S2dItem* listed : WRenderer::Get()->GetScreenItems()->Items())
        if (listed == item)
            return true;
    return false;
}

std::string TextureName(S2dSprite* sprite)
{
    const char* name = sprite->GetTexture() ? WTextureManager::Instance()->GetTextureName(sprite->GetTexture()) : nullptr;
    return name ? name : "";
}

// A stage of the level code ended with the stage result (1 failed, 2
// complete): the runner then shows the end screen it leads to.
GameState_GameOver* EndStage(StageRunner& runner, const char* levelCode, BkInt32 result)
{
    if (!runner.EnterLevel(levelCode))
        return nullptr;
    StandInHero* hero = StandInHero::Join();
    if (!hero)
        return nullptr;
    runner.Step(1, 0.1);
    hero->m_gameStateWord = result;
    // A failure waits six seconds of game time.
    for (int i = 0; i < 100 && runner.StateName() == "GAMESTATE_STAGE"; ++i)
        runner.Step(1, 0.1);
    return dynamic_cast<GameState_GameOver*>(runner.Frontend()->GetCurrentState());
}

TEST(EndScreens, EachShowsItsPictureOverTheBackgroundAndItsMenu)
{
    struct Case {
        BkInt32 result;
        const char* state;
        const char* texture;
        float rect[4];   // x, y, width, height, as clipped to the screen
        float uRange[2];  // the part of the picture shown across
        float vSpan;      // and down
        float menuAt[2];
        bool music;
    } cases[] = {
        // 0.75 wide and as tall (1.0), from 0.02 down: its bottom 0.02 is cut.
        {1, "GAMESTATE_GAMEOVER", "ID_GAMEOVER_BACKGROUND_TEX", {0.0f, 0.02f, 0.75f, 0.98f}, {0.0f, 1.0f}, 0.98f,
         {0.65f, 0.36f}, true},
        // 1.3 wide from -0.15: it overhangs each side by 0.15, and of its
        // height (1.733) the upper 1 / 1.733 shows.
        {2, "GAMESTATE_VICTORY", "ID_VICTORY_BACKGROUND_TEX", {0.0f, 0.0f, 1.0f, 1.0f}, {0.15f / 1.3f, 1.15f / 1.3f},
         1.0f / 1.733333f, {0.45f, 0.7f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        StageRunner runner;
        GameState_GameOver* screen = EndStage(runner, "MISSION01_IN_LEVEL_CODE", c.result);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetName(), c.state);
        runner.Step(2);

        ASSERT_NE(screen->m_portrait, nullptr);
        EXPECT_EQ(TextureName(screen->m_portrait), c.texture);
        float r[4];
        screen->m_portrait->GetRect(r[0], r[1], r[2], r[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(r[i], c.rect[i], 1e-4) << i;
        const kit::TexCoords* uv = screen->m_portrait->GetUVs();
        float u0 = uv[0].u, u1 = uv[0].u, v0 = uv[0].v, v1 = uv[0].v;
        for (int i = 1; i < 4; ++i) {
            u0 = std::min(u0, uv[i].u), u1 = std::max(u1, uv[i].u);
            v0 = std::min(v0, uv[i].v), v1 = std::max(v1, uv[i].v);
        }
        EXPECT_NEAR(u0, c.uRange[0], 1e-4);
        EXPECT_NEAR(u1, c.uRange[1], 1e-4);
        EXPECT_NEAR(v1 - v0, c.vSpan, 1e-4);
        EXPECT_EQ(screen->m_portrait->GetPriority(), -99);
        ASSERT_NE(screen->m_blackBackground, nullptr);
        EXPECT_EQ(TextureName(screen->m_blackBackground), "ID_BLACK_BACKGROUND_TEX");
        EXPECT_EQ(screen->m_blackBackground->GetPriority(), -100);
        float b[4];
        screen->m_blackBackground->GetRect(b[0], b[1], b[2], b[3]);
        EXPECT_FLOAT_EQ(b[2], 1.0f);
        EXPECT_FLOAT_EQ(b[3], 1.0f);
        for (S2dSprite* sprite : {screen->m_portrait, screen->m_blackBackground}) {
            EXPECT_TRUE(OnScreen(sprite));
            EXPECT_EQ(sprite->m_visible, 1);
        }
        // Game over plays its music, one of the state's sounds; victory none.
        EXPECT_EQ(screen->m_music != nullptr, c.music);
        EXPECT_EQ(screen->m_sounds.size(), c.music ? 1u : 0u);

        ASSERT_NE(screen->m_menu, nullptr);
        EXPECT_FLOAT_EQ(screen->m_menu->GetPosition().x, c.menuAt[0]);
        EXPECT_FLOAT_EQ(screen->m_menu->GetPosition().y, c.menuAt[1]);
        EXPECT_FLOAT_EQ(screen->m_menu->GetSpacing().y, 0.05f);
        const char* texts[] = {"FRONTEND_MENU_RESTART_TXT", "FRONTEND_MENU_QUITTHEGAME_TXT"};
        ASSERT_EQ(screen->m_menu->GetEntries().size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            auto* label = dynamic_cast<W2dTextGraphicItem*>(screen->m_menu->GetEntries()[i]->GetLabel());
            ASSERT_NE(label, nullptr);
            ASSERT_NE(label->GetTextItem(), nullptr);
            EXPECT_EQ(label->GetTextItem()->GetText(), KeGetText(texts[i])) << texts[i];
        }

        // Leaving takes it all away.
        runner.Leave();
        EXPECT_EQ(screen->m_active, 0);
        EXPECT_EQ(screen->m_menu, nullptr);
        EXPECT_EQ(screen->m_portrait, nullptr);
        EXPECT_EQ(screen->m_blackBackground, nullptr);
        EXPECT_EQ(screen->m_music, nullptr);
        EXPECT_TRUE(screen->m_sounds.empty());
        for (S2dItem* item : WRenderer::Get()->GetScreenItems()->Items())
            if (auto* sprite = dynamic_cast<S2dSprite*>(item)) {
                EXPECT_NE(TextureName(sprite), c.texture);
            }
    }
}

TEST(EndScreens, RestartReentersTheSameStageAndQuitReachesTheMainMenu)
{
    struct Case {
        BkInt32 result;
        const char* levelCode;
        bool restart;
    } cases[] = {
        {1, "MISSION01_OUT_LEVEL_CODE", true},
        {2, "TUTORIAL_LEVEL_CODE", true},
        {1, "MISSION01_IN_LEVEL_CODE", false},
        {2, "MISSION01_IN_LEVEL_CODE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.levelCode) + (c.result == 1 ? " failed" : " complete") +
                     (c.restart ? ", restart" : ", quit"));
        StageRunner runner;
        GameState_GameOver* screen = EndStage(runner, c.levelCode, c.result);
        ASSERT_NE(screen, nullptr);
        runner.Step(1);
        runner.TakePrinted();
        if (!c.restart) {
            runner.Press("VK_DOWN");
            runner.Step(2);
        }
        runner.Press("VK_RETURN");
        runner.Step(1);
        if (c.restart) {
            // The save request: the save execution in this frame, the stage
            // in the next, named as before and entered afresh.
            EXPECT_EQ(runner.StateName(), "GAMESTATE_EXECUTESAVEGAME");
            runner.Step(1);
            EXPECT_EQ(runner.StateName(), "GAMESTATE_STAGE");
            EXPECT_EQ(runner.Frontend()->GetPlayerData()->m_stageName, c.levelCode);
            EXPECT_NE(runner.Stage(), nullptr);
            EXPECT_EQ(runner.StageState()->m_endTime, 0);
            const std::string printed = runner.Printed();
            EXPECT_NE(printed.find("GameState_ExecuteSaveGame UPDATE ! (comming from " + screen->GetName() + ")"),
                      std::string::npos)
                << printed;
        } else {
            EXPECT_EQ(runner.StateName(), "GAMESTATE_MAINMENU");
            EXPECT_EQ(runner.Stage(), nullptr);
        }
        EXPECT_EQ(screen->m_active, 0);
        EXPECT_EQ(screen->m_menu, nullptr);
        EXPECT_EQ(screen->m_portrait, nullptr);
    }
}

}  // namespace
