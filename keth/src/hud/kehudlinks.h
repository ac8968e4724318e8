// What the HUD, the boards and the screens reach every frame: the scheduler's
// hero, the renderer's main screen list, the game clock and the front end's
// board control. Each is null (or 0) while it does not exist.
#pragma once

#include "bktypes.h"

class BoardControl;
class GrHeroActor;
class S2dItemList;

// The scheduler's hero when it is a hero actor.
GrHeroActor* KeHudHero();
S2dItemList* KeMainScreenList();
// The game clock's time in ticks.
BkInt64 KeGameNow();
BoardControl* KeBoards();
