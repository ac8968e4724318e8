// The screens that end a stage: game over after a failed stage, victory after
// a completed one. Both show a picture over a black background and a
// two-entry menu: restart the stage (through the save execution, with the
// same stage name) or quit to the main menu.
#pragma once

#include "frontend/gamestate.h"

#include "kit/types.h"

class Pu2dSoundSource;
class S2dSprite;
class W2dMenu;

class GameState_GameOver : public GameState {
public:
    GameState_GameOver();
    // As Quit when still active.
    ~GameState_GameOver() override;

    // The game-over music, the base Init, the menu, the portrait and the
    // black background. 1.
    BkInt32 Init() override;
    // The music stopped, the menu torn down, both sprites taken off the
    // screen and released. 1.
    BkInt32 Quit() override;
    // The stage menu's frame: the screen cleared and shown, the menu run
    // and followed to the menu level it answers. 1.
    BkInt32 Update() override;
    BkInt32 BuildMenu() override;

    W2dMenu* m_menu = nullptr;               // a list menu; one reference on the root
    S2dSprite* m_portrait = nullptr;         // one reference
    S2dSprite* m_blackBackground = nullptr;  // one reference
    Pu2dSoundSource* m_music = nullptr;      // one of the state's sounds; null when none

protected:
    GameState_GameOver(const BkString& name);
    // The two entries, laid out from the position.
    void BuildEndMenu(const kit::V3d& position);
    // The picture (priority -99) and the black background (priority -100).
    void ShowPictures(const char* textureId, float x, float y, float width, float height);
};

// The same screen with its own, wider picture (it overhangs both sides of the
// screen by 0.15), the menu lower and to the left, and no music.
class GameState_Victory : public GameState_GameOver {
public:
    GameState_Victory();

    BkInt32 Init() override;
    BkInt32 BuildMenu() override;
};
