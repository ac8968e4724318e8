// The intro: the two studio logos, then the game's logo, over black; after
// 15 seconds of real time (or at once on "ESC") the main menu.
#pragma once

#include "frontend/gamestate.h"

class S2dSprite;

class GameState_Intro : public GameState {
public:
    // Real-time seconds after which the game's logo replaces the studio
    // logos, and after which the main menu follows.
    static constexpr BkInt64 kLogoSwapSeconds = 8;
    static constexpr BkInt64 kMainMenuSeconds = 15;

    GameState_Intro();
    // The sprites leave the screen when the state is still active.
    ~GameState_Intro() override;

    // The four sprites on the screen and the start time.
    BkInt32 Init() override;
    // The sprites leave the screen and are released.
    BkInt32 Quit() override;
    // Clears and shows the screen, swaps the logos after 8 s and changes to
    // the main menu after 15 s; 1.
    BkInt32 Update() override;

    S2dSprite* m_tkvLogo = nullptr;
    S2dSprite* m_zaritLogo = nullptr;
    S2dSprite* m_kethLogo = nullptr;
    S2dSprite* m_blackBackground = nullptr;
    BkInt64 m_startTime = 0;  // real-clock ticks

private:
    void ReleaseSprites();
};
