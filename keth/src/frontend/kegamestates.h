// The fifteen game states of the front end. Each is its own class; the
// screens of the menus, the stage, the saves and the boards add their own
// behaviour to these classes. Until then a state runs the base behaviour
// (an empty screen) and prints the life-cycle lines its screen prints.
#pragma once

#include "frontend/gamestate.h"
#include "frontend/keintro.h"
#include "frontend/kemainmenu.h"
#include "frontend/kepreferences.h"
#include "saves/kecontinuestory.h"
#include "saves/kenewstory.h"
#include "stage/gamestate_inventory.h"
#include "stage/gamestate_objectives.h"
#include "stage/gamestate_stage.h"
#include "stage/gamestate_stagemenu.h"
#include "stage/kegameover.h"
#include "stage/kesaveexecution.h"

// A state that prints its entry, exit and destruction, and optionally every
// update, around the base behaviour; optionally it shows a button bar theme
// while it is entered.
class KeLoggedState : public GameState {
public:
    enum UpdateLine : BkInt32 {
        kNoUpdateLine = 0,
        kUpdateLine = 1,          // "<address> <tag> UPDATE !"
        kUpdateFromLine = 2,      // the same with " (comming from <previous state>)"
    };
    static constexpr BkInt32 kNoTheme = -1;

    // Lines "<address> <tag> INIT !", "... QUIT !", "... DESTROYED !".
    KeLoggedState(const BkString& name, const char* tag, UpdateLine updateLine, BkInt32 theme = kNoTheme);
    ~KeLoggedState() override;
    BkInt32 Init() override;
    BkInt32 Quit() override;
    BkInt32 Update() override;

protected:
    void PrintTagged(const char* what) const;

private:
    BkString m_tag;
    UpdateLine m_updateLine;
    BkInt32 m_theme;
};

class GameState_ArtGallery : public KeLoggedState {
public:
    GameState_ArtGallery() : KeLoggedState("GAMESTATE_ARTGALLERY", "GameState_ArtGallery", kUpdateFromLine, 2) {}
};

class GameState_Cinematics : public KeLoggedState {
public:
    GameState_Cinematics() : KeLoggedState("GAMESTATE_CINEMATICS", "GameState_Cinematics", kUpdateFromLine, 2) {}
};
