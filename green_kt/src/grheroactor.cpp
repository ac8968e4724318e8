/*
 * Ties the hero's parts to its lifetime and gates its per-frame step: the constructor makes them,
 * EvaluateState drives the state machine, and the counted members change hands through
 * GrHoldCounted.
 */
#include "grheroactor.h"

#include "bklink.h"
#include "grinventory.h"
#include "grinventoryitem.h"
#include "grobjective.h"
#include "grstatemachine.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

BK_LINK_HOOK(grheroactor)
BK_IMPLEMENT_CLASS(GrHeroActor, GrAnimActor)

GrHeroActor::GrHeroActor()
{
    m_stateMachine = new GrHeroStateMachine(this);
    m_objectives = new GrObjectiveList();
    m_inventory = new GrInventory();
    // This is the reference that GrHoldCounted gives back in the destructor.
    BkRefCounted::AddRef(m_inventory);
    m_groundProbeReach = 25.0f;
    m_groundProbeScale = 0.0f;
}

GrHeroActor::~GrHeroActor()
{
    delete m_stateMachine;
    m_stateMachine = nullptr;
    GrHoldCounted(m_inventory, nullptr);
    delete m_objectives;
    m_objectives = nullptr;
    GrHoldCounted(m_currentItem, nullptr);
    m_lockedTarget.Release();
}

BkInt32 GrHeroActor::EvaluateState()
{
    PyObject* control = GetStateChange();
    // Python's None counts as no callable, just like null, so either lets the machine run.
    if (control && control != Py_None)
        return 0;
    m_stateMachine->Update();
    PostEvaluateState();
    return 1;
}

BkInt32 GrHeroActor::SelectItem(GrInventoryItem* item)
{
    // The item is held before the hand is tried, and a failing SetObjectInHand does not undo that
    // here.
    GrHoldCounted(m_currentItem, item);
    return SetObjectInHand(item ? item->GetObject() : nullptr);
}

void GrHeroActor::HoldCurrentItem(GrInventoryItem* item) { GrHoldCounted(m_currentItem, item); }

void GrHeroActor::SetLockedTarget(BkRef target) { m_lockedTarget = target; }
