// The preferences: the automatic-camera option, on or off, under the title
// and the game's logo, with the Select and Back button bar. "BACK" at the
// menu's top level returns to the state the screen was entered from (the
// main menu, or the stage menu it was pushed from).
#pragma once

#include "frontend/gamestate.h"

class W2dMenu;
class W2dPictureItem;
class W2dTextGraphicItem;

class GameState_Preferences : public GameState {
public:
    // The button bar with Select and Back.
    static constexpr BkInt32 kTheme = 3;
    // The top of the menu's one row, under the title.
    static constexpr float kRowY = 0.64f;

    GameState_Preferences();
    // Prints its destruction; what Quit releases goes when still active.
    ~GameState_Preferences() override;

    BkInt32 Init() override;
    BkInt32 Quit() override;
    BkInt32 Update() override;
    // The option's row: the camera text with the values on and off, showing
    // the value that matches the player data's option word.
    BkInt32 BuildMenu() override;

    W2dTextGraphicItem* m_title = nullptr;
    W2dPictureItem* m_logo = nullptr;
    W2dMenu* m_menu = nullptr;  // the current level; one reference on the root

private:
    void Release();
};

// The option's value callback: with a current state that has player data,
// its option word becomes 1 for the ON text the preferences showed (the
// localised one) and 0 for any other value, and the answer is 1; without
// player data, 0.
BkInt32 KeSetCameraAuto(const BkString& value);
