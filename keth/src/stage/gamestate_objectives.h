// The objectives and equipment screen states: linked from the stage menu,
// asked for by nothing; they only print their life-cycle lines (the base
// Init is not run, and their frame neither clears nor shows the screen).
#pragma once

#include "frontend/gamestate.h"

// A state that prints "<address> <tag> INIT !", "... UPDATE !" every frame,
// "... QUIT !" and "... DESTROYED !".
class KePrintingState : public GameState {
public:
    KePrintingState(const BkString& name, const char* tag);
    ~KePrintingState() override;
    BkInt32 Init() override;
    BkInt32 Quit() override;
    BkInt32 Update() override;

private:
    BkString m_tag;
};

class GameState_Objectives : public KePrintingState {
public:
    GameState_Objectives() : KePrintingState("GAMESTATE_OBJECTIVES", "OBJECTIVES") {}
};

class GameState_Equipment : public KePrintingState {
public:
    GameState_Equipment() : KePrintingState("GAMESTATE_EQUIPMENT", "EQUIPEMENT") {}
};
