// The pause menu that ESC pushes over a running stage: the main music, the
// hero's portrait on black and three entries (resume, preferences, quit).
// While it shows, the stage is neither updated nor drawn.
#pragma once

#include "frontend/gamestate.h"

class S2dSprite;
class W2dMenu;

class GameState_StageMenu : public GameState {
public:
    GameState_StageMenu() : GameState("GAMESTATE_STAGEMENU") {}
    // An active menu is taken down as Quit does.
    ~GameState_StageMenu() override;

    // The main music, the menu, the portrait and the black background.
    BkInt32 Init() override;
    // The music stopped, the menu and the sprites taken down.
    BkInt32 Quit() override;
    // The screen cleared and shown, the menu's frame. 1.
    BkInt32 Update() override;
    // A state pushed over the menu (the preferences): the sprites hidden,
    // the menu hidden; and back.
    BkInt32 Suspend() override;
    BkInt32 Resume() override;
    // Resume, preferences, quit (the quit goes back to the stage, which then
    // leaves for the main menu).
    BkInt32 BuildMenu() override;

    // The frame of a menu screen, shared with game over and victory: the
    // screen cleared and shown, the menu's update; a different menu level
    // it answers becomes the screen's menu. 1.
    static BkInt32 UpdateMenuScreen(W2dMenu*& menu);

    W2dMenu* GetMenu() const { return m_menu; }
    S2dSprite* GetPortrait() const { return m_portrait; }
    S2dSprite* GetBackground() const { return m_background; }

private:
    void TakeDown();

    W2dMenu* m_menu = nullptr;          // one reference on the root
    S2dSprite* m_portrait = nullptr;    // one reference
    S2dSprite* m_background = nullptr;  // one reference
    BkInt32 m_spare = 0;
};
