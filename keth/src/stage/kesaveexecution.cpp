#include "stage/kesaveexecution.h"

#include "frontend/keplayerdata.h"
#include "saves/kesavemanager.h"

#include "bklink.h"

#include <cstdio>

BK_LINK_HOOK(kesaveexecution)

GameState_ExecuteSaveGame::GameState_ExecuteSaveGame() : GameState("GAMESTATE_EXECUTESAVEGAME") {}

GameState_ExecuteSaveGame::~GameState_ExecuteSaveGame() { PrintLifeCycle("GameState_ExecuteSaveGame DESTROYED !"); }

BkInt32 GameState_ExecuteSaveGame::Init()
{
    PrintLifeCycle("GameState_ExecuteSaveGame INIT !");
    return 1;
}

BkInt32 GameState_ExecuteSaveGame::Quit()
{
    PrintLifeCycle("GameState_ExecuteSaveGame QUIT !");
    return 1;
}

BkInt32 GameState_ExecuteSaveGame::TakeStageNameFromLoadedSave()
{
    // The header of the save that was just loaded (open for reading, close)
    // names the stage. Without a save, or with a refused header, the name
    // stays empty and the player goes back to the main menu.
    KeSaveManager* saves = KeSaveManager::Get();
    if (!saves || !m_playerData)
        return 0;
    const BkInt32 read = saves->OpenForRead();
    saves->Close();
    if (!read)
        return 0;
    // Outside input: a name that is no level's code (a sound's ID, say)
    // would be imported as the level's script.
    const BkString& stage = saves->GetHeader().stageName;
    if (!KeSaveManager::IsLevelStage(stage)) {
        std::printf("Save refused: its stage %s is not a level\n", stage.c_str());
        return 0;
    }
    m_playerData->m_stageName = stage;
    return 1;
}

BkInt32 GameState_ExecuteSaveGame::Update()
{
    PrintLifeCycle("GameState_ExecuteSaveGame UPDATE ! (comming from " +
                   (m_previousState ? m_previousState->GetName() : BkString()) + ")");
    // Nothing is written here: the level script saves when it wants to.
    // An unread header leaves the name empty.
    if (m_playerData && m_playerData->m_stageName.empty())
        TakeStageNameFromLoadedSave();
    ChangeState(m_playerData && !m_playerData->m_stageName.empty() ? "GAMESTATE_STAGE" : "GAMESTATE_MAINMENU");
    return 1;
}
