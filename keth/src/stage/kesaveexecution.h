// The gate into a stage: the front end enters it whenever a save is asked
// for (a mission started from the main menu, a restart on the game-over or
// victory screen, a new or continued story). It writes nothing; in its first
// frame it continues into the stage the player data names, or back to the
// main menu when there is no stage to run.
#pragma once

#include "frontend/gamestate.h"

class GameState_ExecuteSaveGame : public GameState {
public:
    GameState_ExecuteSaveGame();
    ~GameState_ExecuteSaveGame() override;

    // Only prints its line: the base Init is not run.
    BkInt32 Init() override;
    BkInt32 Quit() override;
    // Changes to "GAMESTATE_STAGE" when the player data names a stage, else
    // to "GAMESTATE_MAINMENU". 1.
    BkInt32 Update() override;

private:
    // A save has just been loaded when the player data names no stage: its
    // header names the stage. 1 when the header was read.
    BkInt32 TakeStageNameFromLoadedSave();
};
