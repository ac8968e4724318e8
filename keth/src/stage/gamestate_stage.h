// The game state in which a level is played: it creates the stage object for
// the level the player data names, runs it once a frame between the game
// clock and the screen flip, fades the picture in from black at the start,
// and ends in game over (the hero dead or the level failed, six seconds of
// game time later) or victory (the level complete).
#pragma once

#include "frontend/gamestate.h"

class KeStage;

class GameState_Stage : public GameState {
public:
    // Game time from the end's detection to game over, in seconds.
    static constexpr double kGameOverDelay = 6.0;
    // Frames at the start that restart the fade-in from black.
    static constexpr BkUInt32 kFadeFrames = 3;

    GameState_Stage() : GameState("GAMESTATE_STAGE") {}
    // An active stage leaves its level first.
    ~GameState_Stage() override;

    // A new stage object for the player data's stage name, entered.
    BkInt32 Init() override;
    // The stage resumes under the menu that covered it: its HUD returns.
    BkInt32 Resume() override;
    // The stage menu covers the stage: its HUD goes.
    BkInt32 Suspend() override;
    // The stage object is deleted (the level left); the reference cleared.
    BkInt32 Quit() override;
    // Clock, fade, stage update, render, show, end test. 1.
    BkInt32 Update() override;
    // Runs the pushed state (its result ignored); when that state asks to
    // exit, the stage changes to the main menu. 1.
    BkInt32 UpdatePushedState() override;

    // The running stage object, or null (a dead reference is cleared).
    KeStage* GetStage();

    // Game time at which the end was detected; 0 until then.
    BkInt64 m_endTime = 0;
    // Stage frames run so far, counted up to kFadeFrames.
    BkUInt32 m_startFrames = 0;

private:
    void DeleteStage();
    // The end test of a frame: game over or victory.
    void TestEnd();
};
