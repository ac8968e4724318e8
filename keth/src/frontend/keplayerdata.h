// The player record that every game state shares: names, the stage to run
// and the running one, the save slot and request, and the settings.
#pragma once

#include "bkref.h"
#include "bkroot.h"

class KePlayerData : public BkRoot {
public:
    KePlayerData() = default;
    ~KePlayerData() override;

    // The automatic-camera preference: 1 for on. Written by the preferences
    // screen, read by the camera's follow state.
    BkInt32 m_option = 0;
    BkString m_playerName = "Player";
    // Resource ID of the level to run.
    BkString m_stageName;
    // The running stage, empty when none runs.
    BkRef m_stage;
    // Index of the save device handed to the save list.
    BkInt32 m_saveSlot = -1;
    // Raised to ask for the save-execution state; the front end consumes it.
    BkInt32 m_saveRequested = 0;
    // The save picked on the continue-story screen.
    BkString m_pickedSaveFile;
    // Playing time in counter ticks; nothing advances it.
    BkInt32 m_timeFromBeginning = 0;
    // Subtitles on (1) or off, and four level settings (the fourth is the
    // speech level). Nothing writes them and saves do not hold them.
    BkInt32 m_subtitles = 1;
    BkInt32 m_levels[4] = {10, 10, 10, 10};
};
