#include "grspydispatch.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grpython.h"
#include "grscripttables.h"
#include "grsenses.h"
#include "grspy.h"
#include "grspyprivate.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <initializer_list>
#include <memory>

BK_LINK_HOOK(grspydispatch)

namespace {

const GrContextHeroHooks* g_heroHooks = nullptr;

BkInt32 ControllerCommand(const char* name)
{
    BkControlerManager* manager = BkControlerManager::Get();
    return manager ? manager->GetCommand(name) : 0;
}

GrCommandReader g_commandReader = ControllerCommand;

GrSpy* Spy() { return GrSpy::GetInstance(); }

GrActor* Hero()
{
    GrSpy* spy = Spy();
    return spy ? spy->GetHero() : nullptr;
}

// 1 when the handler must stand back: nothing to call, the current context
// action is one it yields to, or the hero is missing or down.
bool StandsBack(GrActor* candidate, PyObject* callable, std::initializer_list<BkInt32> yieldsTo)
{
    if (!callable || !candidate)
        return true;
    const BkInt32 current = Spy()->GetContextAction();
    for (BkInt32 kind : yieldsTo)
        if (current == kind)
            return true;
    GrActor* hero = Hero();
    return !hero || hero->GetHitPoints() <= 0;
}

}  // namespace

void GrSetContextHeroHooks(const GrContextHeroHooks* hooks) { g_heroHooks = hooks; }
void GrSetCommandReader(GrCommandReader reader) { g_commandReader = reader ? reader : ControllerCommand; }

BkInt32 GrCallEntryCallable(GrActor* candidate, GrActorEventEntry*, PyObject* callable)
{
    if (!callable || callable == Py_None)
        return 1;
    PyObject* argument = candidate ? candidate->GetScriptObject() : nullptr;
    if (candidate && !argument)
        argument = Py_None;
    Py_INCREF(callable);  // the entry may be replaced during the call
    PyObject* result = SpyCallTimed(callable, argument);
    Py_DECREF(callable);
    Py_XDECREF(result);  // a failure is reported and does not stop the scheduler
    return 1;
}

BkInt32 GrTimerHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable)
{
    if (!callable || !candidate)
        return 0;
    GrActorEventEntry::Half& half =
        entry->m_state.callable.Get() || !entry->m_actor.callable.Get() ? entry->m_state : entry->m_actor;
    if (half.parameter >= -0.01f)
        return 0;
    half.parameter = half.period;
    GrCallEntryCallable(nullptr, entry, callable);
    return 0;
}

BkInt32 GrSendContextAction(GrActor* candidate, PyObject* callable)
{
    if (callable == Py_None)
        return 1;
    BkGameTimer* clock = BkGameTimer::Get();
    std::printf("%d : Contextual action Send\n", BkInt32(BkUInt32(clock ? clock->m_total : 0)));
    GrActor* hero = Hero();
    GrActor* held = hero && g_heroHooks && g_heroHooks->objectInHand ? g_heroHooks->objectInHand(hero) : nullptr;
    PyObject* heldObject = held ? held->GetScriptObject() : nullptr;
    PyObject* candidateObject = candidate ? candidate->GetScriptObject() : nullptr;
    PyObject* args = PyTuple_Pack(2, candidateObject ? candidateObject : Py_None, heldObject ? heldObject : Py_None);
    if (!args) {
        GrPython::ReportError();
        return 0;
    }
    Py_INCREF(callable);
    PyObject* result = SpyCallTimed(callable, args);
    Py_DECREF(callable);
    Py_DECREF(args);
    Py_XDECREF(result);
    return 0;
}

BkInt32 GrContextUseHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable)
{
    if (StandsBack(candidate, callable, {515, 516, 512}))
        return 1;
    Spy()->SetContextAction(entry->m_kind);
    GrActor* hero = Hero();
    if (g_heroHooks && g_heroHooks->holdsInventoryItem && g_heroHooks->holdsInventoryItem(hero))
        return GrSendContextAction(candidate, callable);
    return 1;
}

BkInt32 GrContextActionHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable)
{
    if (StandsBack(candidate, callable, {515, 516, 512, 513}))
        return 1;
    Spy()->SetContextAction(entry->m_kind);
    if (g_commandReader("CMD_CONTEXTUAL_ACTION"))
        return GrSendContextAction(candidate, callable);
    return 1;
}

BkInt32 GrContextTalkHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable)
{
    if (StandsBack(candidate, callable, {515, 516, 512, 513, 514}))
        return 1;
    Spy()->SetContextAction(entry->m_kind);
    if (g_commandReader("CMD_CONTEXTUAL_ACTION"))
        GrCallEntryCallable(candidate, entry, callable);
    return 1;
}

BkInt32 GrContextNeutraliseHandler(GrActor* candidate, GrActorEventEntry* entry, PyObject* callable)
{
    if (StandsBack(candidate, callable, {515}))
        return 1;
    GrActor* hero = Hero();
    if (g_heroHooks && g_heroHooks->refusesNeutralise && g_heroHooks->refusesNeutralise(hero))
        return 1;
    if (g_heroHooks && g_heroHooks->holdsContactWeapon && g_heroHooks->holdsContactWeapon(hero)) {
        Spy()->SetContextAction(entry->m_kind);
        if (g_commandReader("CMD_ACTION"))
            return GrSendContextAction(candidate, callable);
    }
    return 1;
}

namespace {

// Whether an entry offers itself to a candidate: one on the stage (a
// candidate that left it during this dispatch is not offered), of the
// entry's family when it names one, other than the entry's owner.
inline bool Offered(GrActor* candidate, bool onStage, BkInt32 family, GrActor* owner)
{
    if (!onStage)
        return false;
    if (family != 0 && !GrFamilyRegistry::Matches(family, candidate->GetFamily()))
        return false;
    return candidate != owner;
}

}  // namespace

void GrDispatchEntry(GrActor* actor, GrActorEventEntry* entry, GrEventTest test, GrEventHandler handler)
{
    GrSpy* spy = Spy();
    const BkInt32 mask = entry->InForce().family;
    const GrSpy::Candidates side = (mask & (HeroFamily | HeroFriendFamily)) ? GrSpy::Candidates::Allies
                                   : (mask & HeroEnemyFamily)               ? GrSpy::Candidates::Enemies
                                                                            : GrSpy::Candidates::Active;
    // A counted copy of the list, shared with the other dispatches until a
    // list changes.
    const std::shared_ptr<const GrActorSnapshot> candidates = spy->GetCandidates(side);
    // The distance tests compare with the actor's row of distances to the
    // candidates, measured once for all its distance entries from the
    // snapshot's cache of places (measured again wherever the kit reports a
    // change, a handler's included, or the hero changed).
    const bool distanceIn = test == GrDistanceInTest;
    const bool distance = distanceIn || test == GrDistanceOutTest;
    GrDistanceRow* row = nullptr;
    if (distance) {
        row = &candidates->Distances();
        row->Aim(actor, candidates->Actors(), candidates->Positions());
    }
    // What a handler's script may change (the half in force, its family) is
    // read again after each handler.
    GrActorEventEntry::Half* half = &entry->InForce();
    const std::vector<GrActor*>& actors = candidates->Actors();
    for (size_t i = 0; i < actors.size(); ++i) {
        if (row) {
            i = row->Next(i, half->parameter, distanceIn ? 1 : 0, entry->m_owner, half->family);
            if (i == actors.size())
                break;
        } else if (!Offered(actors[i], actors[i]->m_inActiveList, half->family, entry->m_owner) ||
                   !test(actor, actors[i], half->parameter)) {
            continue;
        }
        if (!handler(actors[i], entry, half->callable.Get()))
            break;
        // Removed by its own callable: the entry reaches no further candidate.
        if (actor->m_eventCursor.active && actor->m_eventCursor.removed)
            break;
        // A handler's script may register the kind again, move the actor or
        // change the hero.
        half = &entry->InForce();
        if (row)
            row->Aim(actor, candidates->Actors(), candidates->Positions());
    }
}

void GrSpy::DispatchActorEvents(GrActor* actor)
{
    if (!GrPython::IsRunning())
        return;
    GrForEachEventEntry(actor, [&](GrActorEventEntry* entry) {
        GrEventTest test = nullptr;
        GrEventHandler handler = nullptr;
        switch (entry->m_kind) {
        case GR_EVENT_DISTANCE_IN: test = GrDistanceInTest; handler = GrCallEntryCallable; break;
        case GR_EVENT_DISTANCE_OUT: test = GrDistanceOutTest; handler = GrCallEntryCallable; break;
        case GR_EVENT_SEE: test = GrSightTest; handler = GrCallEntryCallable; break;
        case GR_EVENT_IN_BOX: test = GrInBoxTest; handler = GrCallEntryCallable; break;
        case GR_EVENT_TIMER1:
        case GR_EVENT_TIMER2:
        case GR_EVENT_TIMER3:
        case GR_EVENT_TIMER4: test = GrTimerTest; handler = GrTimerHandler; break;
        case GR_EVENT_CONTEXT_USE: test = GrContextTest; handler = GrContextUseHandler; break;
        case GR_EVENT_CONTEXT_ACTION: test = GrContextTest; handler = GrContextActionHandler; break;
        case GR_EVENT_CONTEXT_TALK: test = GrContextTest; handler = GrContextTalkHandler; break;
        case GR_EVENT_CONTEXT_NEUTRALISE: {
            GrActor* hero = Hero();
            if (hero && g_heroHooks && g_heroHooks->neutraliseBlocked && g_heroHooks->neutraliseBlocked(hero) == 1)
                return true;
            test = GrContextTest;
            handler = GrContextNeutraliseHandler;
            break;
        }
        default:
            return true;  // these kinds receive the queued events
        }
        GrDispatchEntry(actor, entry, test, handler);
        return true;
    });
}
