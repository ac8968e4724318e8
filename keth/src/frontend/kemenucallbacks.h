// The callbacks that the menu states share. Actions take the owning state
// (as the menu's callback data) and answer 0; appearance callbacks style a
// menu entry; the selection callback lets the owner react to a move.
#pragma once

#include "bktypes.h"

class W2dGenericItem;

// Entry appearances.
void KeMenuItemNormal(W2dGenericItem* item);    // opaque white
void KeMenuItemFadeDown(W2dGenericItem* item);  // transparent at the top, white at the bottom
void KeMenuItemFadeUp(W2dGenericItem* item);    // white at the top, transparent at the bottom
void KeMenuItemWhite(W2dGenericItem* item);     // white, alpha 255
void KeMenuItemDimmed(W2dGenericItem* item);    // white, alpha 50

// Actions on the owning GameState.
BkInt32 KeMenuGoToIntro(void* owner);
BkInt32 KeMenuRequestExit(void* owner);
// Back to the stage (which resumes), then the exit request that makes the
// stage quit to the main menu in the same frame.
BkInt32 KeMenuQuitStage(void* owner);
BkInt32 KeMenuGoToStage(void* owner);
BkInt32 KeMenuGoToMainMenu(void* owner);
// Raises the player data's save request.
BkInt32 KeMenuRequestSave(void* owner);
// The end screens' restart: the save request with the loaded or written save
// dropped, so that the stage, named as before, starts from the level's
// beginning instead of taking back what the save holds (the file stays).
BkInt32 KeMenuRestartStage(void* owner);
BkInt32 KeMenuGoToPreferences(void* owner);

// The owner's OnMenuSelect; nothing without an owner.
void KeMenuSelectSound(void* owner);
