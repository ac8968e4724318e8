/*
 * Turns menu events into changes on the game state that owns the menu. The owner arrives as the
 * callback's untyped data and is cast back; actions then ask it for a state change, set its exit
 * request or raise the save request in its player data, while the appearance functions only
 * recolour the entry they are given.
 */
#include "frontend/kemenucallbacks.h"

#include "frontend/gamestate.h"
#include "frontend/keplayerdata.h"
#include "saves/kesavemanager.h"

#include "bklink.h"
#include "s2ditem.h"
#include "w2dgenericitem.h"

BK_LINK_HOOK(kemenucallbacks)

namespace {

BkUInt32 White(BkUInt8 alpha)
{
    kit::Rgba colour;
    colour.r = colour.g = colour.b = 255;
    colour.a = alpha;
    return S2dPackColour(colour);
}

BkInt32 ChangeOwner(void* owner, const char* stateName)
{
    // The cast is unchecked, so the data registered with the entry has to be a GameState or null;
    // null does nothing.
    if (owner)
        static_cast<GameState*>(owner)->ChangeState(stateName);
    return 0;
}

}  // namespace

void KeMenuItemNormal(W2dGenericItem* item) { item->SetColour(White(255)); }

void KeMenuItemFadeDown(W2dGenericItem* item) { item->SetColours(White(0), White(0), White(255), White(255)); }

void KeMenuItemFadeUp(W2dGenericItem* item) { item->SetColours(White(255), White(255), White(0), White(0)); }

void KeMenuItemWhite(W2dGenericItem* item) { item->SetColour(White(255)); }

void KeMenuItemDimmed(W2dGenericItem* item) { item->SetColour(White(50)); }

BkInt32 KeMenuGoToIntro(void* owner) { return ChangeOwner(owner, "GAMESTATE_INTRO"); }

BkInt32 KeMenuRequestExit(void* owner)
{
    if (owner)
        static_cast<GameState*>(owner)->m_exitRequest = 1;
    return 0;
}

BkInt32 KeMenuQuitStage(void* owner)
{
    // Both calls act on the menu state that owns the entry: the change is asked for first, then
    // the exit request is set on that same owner.
    ChangeOwner(owner, "GAMESTATE_STAGE");
    return KeMenuRequestExit(owner);
}

BkInt32 KeMenuGoToStage(void* owner) { return ChangeOwner(owner, "GAMESTATE_STAGE"); }

BkInt32 KeMenuGoToMainMenu(void* owner) { return ChangeOwner(owner, "GAMESTATE_MAINMENU"); }

BkInt32 KeMenuRequestSave(void* owner)
{
    if (owner)
        if (KePlayerData* data = static_cast<GameState*>(owner)->m_playerData)
            data->m_saveRequested = 1;
    return 0;
}

BkInt32 KeMenuRestartStage(void* owner)
{
    // Without a save manager only the reset is skipped; the request is still raised.
    if (KeSaveManager* saves = KeSaveManager::Get())
        saves->Reset();
    return KeMenuRequestSave(owner);
}

BkInt32 KeMenuGoToPreferences(void* owner) { return ChangeOwner(owner, "GAMESTATE_PREFERENCES"); }

void KeMenuSelectSound(void* owner)
{
    if (owner)
        static_cast<GameState*>(owner)->OnMenuSelect();
}
