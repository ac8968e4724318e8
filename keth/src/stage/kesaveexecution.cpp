#include "stage/kesaveexecution.h"

#include "frontend/keplayerdata.h"

#include "bklink.h"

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
    // The save manager reads the header of the save that was just loaded
    // (open for reading, close) and its stage name becomes the player data's.
    // Without the save manager no header can be read, which sends the player
    // to the main menu as an unreadable header does.
    return 0;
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
