// The main menu: four entries over the hero's portrait. The two mission
// entries start the first mission (through the save execution into the
// stage), the others open the preferences or end the application. Six
// seconds without menu input return to the intro. Back from the preferences
// the selection stands where it was when the menu was left.
#pragma once

#include "frontend/gamestate.h"

class Pu2dSoundSource;
class S2dSprite;
class W2dMenu;

class GameState_MainMenu : public GameState {
public:
    static constexpr BkInt64 kIdleSeconds = 6;
    // The resources the menu keeps loaded (a list resource, type PRE).
    static constexpr const char* kResourceList = "GAMESTATE_PRE";

    // Loads the resource list.
    GameState_MainMenu();
    // What Quit releases, when the state is still active.
    ~GameState_MainMenu() override;

    // Reloads the resource list unless entered from the intro, starts the
    // main music, builds the menu (the selection on the entry left from when
    // back from the preferences, else on the first), shows the portrait over
    // black and starts the idle period.
    BkInt32 Init() override;
    // The click sound, the menu and both sprites go (the selected entry is
    // remembered); the music plays on.
    BkInt32 Quit() override;
    // Runs the menu; after six idle seconds, the intro. 1.
    BkInt32 Update() override;
    // A new click sound and a new idle period.
    void OnMenuSelect() override;
    BkInt32 BuildMenu() override;

    W2dMenu* m_menu = nullptr;  // the current level; one reference on the root
    BkInt64 m_idleStart = 0;    // real-clock ticks
    Pu2dSoundSource* m_clickSound = nullptr;
    S2dSprite* m_portrait = nullptr;
    S2dSprite* m_blackBackground = nullptr;
    BkInt32 m_leftFrom = 0;  // the entry selected when the menu was last left

private:
    void Release();
};
