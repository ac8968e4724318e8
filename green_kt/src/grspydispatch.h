// The dispatch of an actor's registered events at its visit, and the
// player's contextual actions (use, act, talk, neutralise): handlers that
// record which action is on offer, ranked 515 > 516 > 512 > 513 > 514, and
// call the script when the player presses the matching command.
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"

class GrActor;
class GrActorEventEntry;

// A handler: 1 goes on with the next candidate, 0 ends the entry's dispatch.
using GrEventHandler = BkInt32 (*)(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable);
// A sense test (grsenses.h): the entry's owner, the candidate, the entry's parameter.
using GrEventTest = BkInt32 (*)(GrActor* actor, GrActor* candidate, float& parameter);

// Dispatches one entry of `actor` over its candidates.
void GrDispatchEntry(GrActor* actor, GrActorEventEntry* entry, GrEventTest test, GrEventHandler handler);

BkInt32 GrCallEntryCallable(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable);
BkInt32 GrTimerHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable);
BkInt32 GrContextUseHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable);
BkInt32 GrContextActionHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable);
BkInt32 GrContextTalkHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable);
BkInt32 GrContextNeutraliseHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable);
// Calls the contextual action with (candidate, object in hand); 0 (one
// candidate at most gets it), or 1 when the callable is None.
BkInt32 GrSendContextAction(GrActor* candidate, PyObject* callable);

// What the contextual actions need of the game's hero, installed by the
// hero's class (without them: no item, empty hand, nothing blocked).
struct GrContextHeroHooks {
    // The hero's word that skips every contextNeutralise entry while it is 1.
    BkInt32 (*neutraliseBlocked)(GrActor* hero);
    // The hero's own refusal of neutralisation (non-zero refuses).
    BkInt32 (*refusesNeutralise)(GrActor* hero);
    // 1 when the hero's current item is a plain inventory item.
    BkInt32 (*holdsInventoryItem)(GrActor* hero);
    // The actor in the hero's hand, or null.
    GrActor* (*objectInHand)(GrActor* hero);
    // 1 when the object in hand is a contact weapon.
    BkInt32 (*holdsContactWeapon)(GrActor* hero);
};
void GrSetContextHeroHooks(const GrContextHeroHooks* hooks);

// How the handlers read the player's commands ("CMD_CONTEXTUAL_ACTION",
// "CMD_ACTION"): the controller manager by default; null restores it.
using GrCommandReader = BkInt32 (*)(const char* name);
void GrSetCommandReader(GrCommandReader reader);
