// The first level's save through the running game: the hero entering the
// metal room writes the player's save; continued from the continue-story
// screen, the level starts with the hero, the rooms and the inner door's
// lock the save holds. A save cut short is refused, or read as nothing when
// only its level values are missing: the level then starts fresh, and the
// file stays as it was.
#include "saves/kesavemanager.h"
#include "moduleattribute.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"
#include "standingfiles.h"

#include "bkstorage.h"
#include "grheroactor.h"
#include "grobjective.h"
#include "hud/boardcontrolingame.h"
#include "frontend/kefrontend.h"
#include "s2dtext.h"
#include "w2dtextgraphicitem.h"
#include "w2dtimedlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using stagetest::StageRunner;

constexpr const char* kLevel = "MISSION01_IN_LEVEL_CODE";
constexpr const char* kBuilding = "MISSION01_IN_BUILDING_OBJ";
constexpr const char* kInnerDoor = "MISSION01_IN_INNERDOOR_OBJ";

std::string SavePath() { return BkSaveFolder() + KeSaveManager::GetFileName("Player"); }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The level's hero put at a point of the level.
void Place(StageRunner& runner, float x, float y, float z)
{
    runner.Spy()->RunScriptString(("import mission01\nscenaric.SetPosition(mission01.hero, vertex(" +
                                   std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "))\n")
                                      .c_str());
}

// A change from the current state along its link, adopted at once as a
// frame adopts it.
void Enter(StageRunner& runner, const char* name)
{
    ASSERT_EQ(runner.Frontend()->GetCurrentState()->ChangeState(name), 1);
    runner.Frontend()->m_currentState = runner.State(name);
}

GrHeroActor* Hero(StageRunner& runner) { return BkCast<GrHeroActor>(runner.Hero()); }

// A completed objective leaves the hero's list.
bool Completed(StageRunner& runner, const char* objective)
{
    GrHeroActor* hero = Hero(runner);
    // A completed objective stays listed, complete (the board shows it greyed).
    const GrObjective* found = hero && hero->GetObjectives() ? hero->GetObjectives()->Find(objective) : nullptr;
    return found && found->GetState() == GrObjective::kComplete;
}

bool BuildingSearched(StageRunner& runner) { return Completed(runner, kBuilding); }

bool InnerDoorUnlocked()
{
    PyObject* flag = stagetest::ModuleAttribute("mission01_play", "door_unlocked");
    return flag && PyList_Check(flag) && PyList_Size(flag) == 1 && PyList_GetItem(flag, 0) == Py_True;
}

// The lines the in-game HUD's log shows.
std::vector<std::string> HudLog()
{
    std::vector<std::string> lines;
    auto* hud = dynamic_cast<BoardControlTheme_InGame*>(
        KeFrontend::Get()->m_boardControl.FindTheme(BoardControl::kInGameTheme));
    if (!hud || !hud->GetLogLines())
        return lines;
    for (W2dGenericItem* item : hud->GetLogLines()->GetChildren())
        if (auto* text = dynamic_cast<W2dTextGraphicItem*>(item))
            if (S2dText* shown = text->GetTextItem())
                lines.push_back(shown->GetText());
    return lines;
}

// The first level played up to the save: the hero hurt, the keypad solved
// when asked, then through the stone room into the metal room. The save's
// bytes, or "" when none was written; `hudLog` gets the HUD's log lines
// before the level is left. A save already there is removed first unless
// `keepOld`. With an `ending` (the stage result: 1 failed, 2 complete) the
// stage ends with it instead of being left, on the end screen it leads to.
std::string PlayToTheSave(StageRunner& runner, BkInt32 hitPoints, bool keypadSolved = false,
                          std::vector<std::string>* hudLog = nullptr, bool keepOld = false, BkInt32 ending = 0)
{
    if (!keepOld)
        std::filesystem::remove(SavePath());
    runner.Frontend()->GetPlayerData()->m_playerName = "Player";
    EXPECT_TRUE(runner.EnterLevel(kLevel)) << runner.Printed();
    EXPECT_TRUE(runner.Step(2));
    GrHeroActor* hero = Hero(runner);
    EXPECT_NE(hero, nullptr);
    if (!hero)
        return "";
    hero->SetHitPoints(hitPoints);
    if (keypadSolved) {
        runner.Spy()->RunScriptString("import mission01_play\nmission01_play.KeypadSolved()\n");
        EXPECT_TRUE(InnerDoorUnlocked());
    }
    Place(runner, 1225.0f, 10.0f, 1200.0f);  // room A
    runner.Step(5);
    Place(runner, 1675.0f, 10.0f, 1200.0f);  // room B
    runner.Step(5);
    if (hudLog)
        *hudLog = HudLog();
    if (ending) {
        hero->m_gameStateWord = ending;
        // A failure waits six seconds of game time.
        for (int i = 0; i < 300 && runner.StateName() == "GAMESTATE_STAGE"; ++i)
            runner.Step(1);
    } else {
        runner.Leave();
    }
    return ReadFile(SavePath());
}

}  // namespace

TEST(SaveGameStage, TheMetalRoomSavesAndTheContinuedGameStartsThere)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    std::vector<std::string> hudLog;
    const std::string saved = PlayToTheSave(runner, 321, true, &hudLog);
    ASSERT_FALSE(saved.empty()) << runner.Printed();
    const std::string saving = runner.TakePrinted();
    EXPECT_NE(saving.find("game saved at MISSION01_IN_LEVEL_CODE\n"), std::string::npos);
    EXPECT_NE(std::find(hudLog.begin(), hudLog.end(), "Game saved."), hudLog.end());
    // Every item of the equipment is in the save, the pistol too.
    EXPECT_EQ(saving.find("left out of the save"), std::string::npos) << saving;
    EXPECT_NE(saved.find(std::string("PERFORATING_GUN\0", 16)), std::string::npos);
    EXPECT_NE(saved.find(std::string("KtPerforatingGun\0", 17)), std::string::npos);

    // The continue-story screen shows the save; Return continues it.
    GameState* mainMenu = runner.Frontend()->GetCurrentState();
    ASSERT_EQ(mainMenu->GetName(), "GAMESTATE_MAINMENU");
    Enter(runner, "GAMESTATE_CONTINUESTORY");
    ASSERT_TRUE(runner.Step(1));
    ASSERT_EQ(runner.StateName(), "GAMESTATE_CONTINUESTORY") << runner.Printed();
    runner.Press("VK_RETURN");
    ASSERT_TRUE(runner.Step(6));
    ASSERT_EQ(runner.StateName(), "GAMESTATE_STAGE") << runner.Printed();
    EXPECT_EQ(runner.Frontend()->GetPlayerData()->m_stageName, kLevel);
    ASSERT_TRUE(runner.Step(2));
    const std::string printed = runner.TakePrinted();
    EXPECT_NE(printed.find("save restored: 2 rooms searched\n"), std::string::npos) << printed;
    ASSERT_NE(Hero(runner), nullptr);
    EXPECT_EQ(Hero(runner)->GetHitPoints(), 321);
    EXPECT_TRUE(BuildingSearched(runner));
    // The keypad was solved before the save: the inner door stays unlocked
    // and its objective complete.
    EXPECT_TRUE(InnerDoorUnlocked());
    EXPECT_TRUE(Completed(runner, kInnerDoor));
    // Reading changed nothing on disk.
    EXPECT_EQ(ReadFile(SavePath()), saved);
    runner.Leave();
    std::filesystem::remove(SavePath());
}

TEST(SaveGameStage, ASaveCutShortIsRefusedOrStartsTheLevelFresh)
{
    StageRunner runner;
    const std::string saved = PlayToTheSave(runner, 321);
    ASSERT_FALSE(saved.empty()) << runner.Printed();
    // The header: the stage and player names with their NULs, two integers.
    const size_t header = std::string(kLevel).size() + 1 + std::string("Player").size() + 1 + 8;
    struct Case {
        const char* name;
        size_t size;
        const char* state;    // where the continued game is after its frames
        const char* printed;  // a line the game printed
    } cases[] = {
        {"cut in the header", 10, "GAMESTATE_MAINMENU", "refused: "},
        {"the header alone", header, "GAMESTATE_STAGE", "cannot be read"},
        {"cut in the hero record", header + 4 + 10, "GAMESTATE_STAGE", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = saved.substr(0, c.size);
        WriteFile(SavePath(), cut);
        runner.Leave();
        runner.TakePrinted();
        ASSERT_EQ(runner.Frontend()->GetCurrentState()->GetName(), "GAMESTATE_MAINMENU");
        // Loaded as the continue-story screen loads a chosen save.
        testing::internal::CaptureStdout();
        KeSaveManager::Instance()->Load(KeSaveManager::GetFileName("Player"));
        std::fflush(stdout);
        const std::string loading = testing::internal::GetCapturedStdout();
        runner.Frontend()->GetPlayerData()->m_stageName.clear();
        Enter(runner, "GAMESTATE_EXECUTESAVEGAME");
        ASSERT_TRUE(runner.Step(6));
        EXPECT_EQ(runner.StateName(), c.state);
        const std::string printed = loading + runner.TakePrinted();
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        if (runner.StateName() == "GAMESTATE_STAGE") {
            // Fresh: the hero as the level makes it, no room searched.
            ASSERT_NE(Hero(runner), nullptr);
            EXPECT_EQ(Hero(runner)->GetHitPoints(), Hero(runner)->GetMaxHitPoints());
            EXPECT_FALSE(BuildingSearched(runner));
            EXPECT_FALSE(InnerDoorUnlocked());
        }
        EXPECT_EQ(ReadFile(SavePath()), cut);
    }
    runner.Leave();
    std::filesystem::remove(SavePath());
}

// The save cannot be written (its new file cannot be written whole, as on a
// full disk): the player reads on the HUD that the game is not saved, and
// the save there was stays byte for byte.
TEST(SaveGameStage, ASaveThatCannotBeStoredTellsThePlayerAndKeepsTheOldSave)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    const std::string saved = PlayToTheSave(runner, 321);
    ASSERT_FALSE(saved.empty()) << runner.Printed();
    runner.TakePrinted();
    std::vector<std::string> hudLog;
    {
        standing::FileSizeLimit full(8192);  // the save's 10240 bytes do not fit
        PlayToTheSave(runner, 50, false, &hudLog, true);
    }
    const std::string printed = runner.TakePrinted();
    EXPECT_NE(printed.find("the game is not saved: Save storing Failed\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("game saved at"), std::string::npos) << printed;
    EXPECT_NE(std::find(hudLog.begin(), hudLog.end(), "Game not saved."), hudLog.end());
    EXPECT_EQ(std::find(hudLog.begin(), hudLog.end(), "Game saved."), hudLog.end());
    EXPECT_EQ(ReadFile(SavePath()), saved);
    EXPECT_EQ(standing::Names(std::filesystem::path(SavePath()).parent_path()),
              std::vector<std::string>{std::filesystem::path(SavePath()).filename().string()});
    std::filesystem::remove(SavePath());
}

// Restart on either end screen starts the level from its beginning, even
// after the stage saved on the way: the hero as the level makes him and no
// room searched. The save stays on disk for the continue-story screen.
TEST(SaveGameStage, RestartFromEitherEndScreenStartsTheLevelAfresh)
{
    stagetest::VerboseDiagnostics diagnostics;
    StageRunner runner;
    for (BkInt32 result : {2, 1}) {
        SCOPED_TRACE(result == 2 ? "victory" : "game over");
        const std::string saved = PlayToTheSave(runner, 400, false, nullptr, false, result);
        ASSERT_FALSE(saved.empty()) << runner.Printed();
        ASSERT_EQ(runner.StateName(), result == 2 ? "GAMESTATE_VICTORY" : "GAMESTATE_GAMEOVER");
        ASSERT_TRUE(runner.Step(1));
        runner.TakePrinted();
        runner.Press("VK_RETURN");  // Restart, the first entry
        ASSERT_TRUE(runner.Step(4));
        ASSERT_EQ(runner.StateName(), "GAMESTATE_STAGE") << runner.Printed();
        ASSERT_TRUE(runner.Step(2));
        const std::string printed = runner.TakePrinted();
        EXPECT_EQ(printed.find("save restored"), std::string::npos) << printed;
        ASSERT_NE(Hero(runner), nullptr);
        EXPECT_EQ(Hero(runner)->GetHitPoints(), Hero(runner)->GetMaxHitPoints());
        EXPECT_FALSE(BuildingSearched(runner));
        EXPECT_EQ(ReadFile(SavePath()), saved);
        runner.Leave();
    }
    std::filesystem::remove(SavePath());
}
