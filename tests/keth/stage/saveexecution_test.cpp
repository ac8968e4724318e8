#include "stage/kesaveexecution.h"

#include "frontend/keplayerdata.h"

#include "bkref.h"

#include "scriptedstate.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

using frontendtest::ScriptedState;

namespace {

std::string Address(const void* object)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIXPTR, reinterpret_cast<uintptr_t>(object));
    return text;
}

// The gate between a menu and the stage, with stand-ins for the states it
// leads to: in its first frame it goes to the stage the player data names,
// or to the main menu when none is named (no save header can be read).
TEST(SaveExecution, ContinuesIntoTheNamedStageOrBackToTheMainMenu)
{
    struct Case {
        const char* stageName;
        const char* target;
    };
    const Case cases[] = {
        {"MISSION01_IN_LEVEL_CODE", "GAMESTATE_STAGE"},
        {"TUTORIAL_LEVEL_CODE", "GAMESTATE_STAGE"},
        {"", "GAMESTATE_MAINMENU"},
    };
    const std::filesystem::path cwd = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stage name \"") + c.stageName + "\"");
        ScriptedState menu("GAMESTATE_MAINMENU");
        ScriptedState stage("GAMESTATE_STAGE");
        auto* data = new KePlayerData();
        BkRefCounted::AddRef(data);
        data->m_stageName = c.stageName;
        menu.SetPlayerData(data);
        menu.Init();

        std::string out;
        std::string self;
        {
            GameState_ExecuteSaveGame execute;
            menu.AddLink(&execute, "", 0);
            execute.AddLink(&menu, "", 0);
            execute.AddLink(&stage, "", 0);
            self = Address(&execute);

            testing::internal::CaptureStdout();
            ASSERT_EQ(menu.ChangeState("GAMESTATE_EXECUTESAVEGAME"), 1);
            // Its Init only prints: the base Init does not run.
            EXPECT_EQ(execute.m_active, 0);
            EXPECT_EQ(execute.UpdateCurrent(), 1);
            out = testing::internal::GetCapturedStdout();

            ScriptedState& target = std::string(c.target) == "GAMESTATE_STAGE" ? stage : menu;
            EXPECT_EQ(execute.m_pendingState, &target);
            EXPECT_EQ(target.m_previousState, &execute);
            EXPECT_EQ(target.m_playerData, data);
            EXPECT_EQ(target.inits, &target == &menu ? 2 : 1);
            EXPECT_EQ(data->m_stageName, c.stageName);
            EXPECT_EQ(data->m_saveRequested, 0);
            EXPECT_EQ(out, self + " GameState_ExecuteSaveGame INIT !\n" + self +
                               " GameState_ExecuteSaveGame UPDATE ! (comming from GAMESTATE_MAINMENU)\n" + self +
                               " GameState_ExecuteSaveGame QUIT !\n");
            testing::internal::CaptureStdout();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), self + " GameState_ExecuteSaveGame DESTROYED !\n");
        // Nothing is written: no save file appears.
        EXPECT_FALSE(std::filesystem::exists(cwd / "Keth_Player.sav"));
        menu.SetPlayerData(nullptr);
        stage.SetPlayerData(nullptr);
        BkRefCounted::Release(data);
    }
}

}  // namespace
