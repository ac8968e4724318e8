/*
 * Runs one console line through the command registry for each row of a table, with a chosen
 * front-end state made current first, and reads the outcome from the shared player data. The
 * states must exist before a row can pick one, so the graph is built once and reused. No frame is
 * run: the test sees the save request and the stage name the command leaves, not the state change
 * that a frame would make of them.
 */
#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"

#include "bkcommand.h"

#include "escapekey.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The command against the front end's own state graph: only the main menu
// starts the first mission; the stage and other states ignore it.
TEST(StartWithCrawlerInLevel, StartsTheFirstMissionOnlyFromTheMainMenu)
{
    frontendtest::EscapeKey::SetUp();
    KeFrontend* frontend = KeFrontend::Instance();
    testing::internal::CaptureStdout();
    frontend->CreateGameStates();
    struct Case {
        const char* current;
        const char* line;
        bool starts;
    };
    const Case cases[] = {
        {"GAMESTATE_STAGE", "start_with_crawler_in_level", false},
        {"GAMESTATE_STAGEMENU", "start_with_crawler_in_level", false},
        {"GAMESTATE_INTRO", "start_with_crawler_in_level", false},
        {"GAMESTATE_MAINMENU", "start_with_crawler_in_level", true},
        {"GAMESTATE_MAINMENU", "start_with_crawler_in_level extra words", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + ": " + c.line);
        // The state is made current directly, with no Init and no link followed. An unknown name
        // would leave the previous row's state in place, which the assertion below catches.
        for (GameState* state : frontend->GetGameStates())
            if (state->GetName() == c.current)
                frontend->m_currentState = state;
        ASSERT_EQ(frontend->GetCurrentState()->GetName(), c.current);
        KePlayerData* data = frontend->GetPlayerData();
        // Both fields are set again for each row; otherwise the last row could pass on what the
        // row before it wrote.
        data->m_stageName = "TUTORIAL_LEVEL_CODE";
        data->m_saveRequested = 0;
        // The result is 0 whether the command starts the mission or ignores the line, so only the
        // player data tells the two apart.
        EXPECT_EQ(BkCommandRegistry::Instance()->ExecuteLine(c.line), 0);
        EXPECT_EQ(data->m_saveRequested, c.starts ? 1 : 0);
        EXPECT_EQ(data->m_stageName, c.starts ? "MISSION01_IN_LEVEL_CODE" : "TUTORIAL_LEVEL_CODE");
    }
    // The states print when they are destroyed, so this comes before the capture ends.
    frontend->DestroyGameStates();
    testing::internal::GetCapturedStdout();
}

}  // namespace
