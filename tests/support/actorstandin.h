// Test doubles for the scheduler's tests: an actor with a scene node placed in
// a test scene, and stand-ins for the few script functions of the front end
// that make and drive actors from a level script (NewActor, MakeHero,
// MakeCamera, SetControl, SetExecute, NeedStateUpdate, AddEventActor,
// AddEventState, RemoveEventActor, SendEvent, SetFamily, RemoveActor,
// MoveActor, RunConsoleLine), registered as spy functions of `skills` once per test program.
// Never linked into the program.
#pragma once

#include "bkcommand.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grscripttables.h"
#include "grskillregistry.h"
#include "grspy.h"
#include "skillstandin.h"
#include "w3dnode.h"
#include "wscene.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

namespace actortest {

// The scene new actors join (set by the fixture; null leaves them without one).
inline WScene*& Scene()
{
    static WScene* scene = nullptr;
    return scene;
}

// Counts of what the scheduler did to the test actors.
struct Counters {
    int created = 0;
    int destroyed = 0;
    int visitedInactive = 0;  // evaluations of an actor no longer active
    std::vector<std::string> hits;  // "damage extra" of OnHit
};
inline Counters& Count()
{
    static Counters counters;
    return counters;
}

// A node actor counting its life, on a fresh frame node with its collision
// set made (or none), in the test scene when there is one.
class TestActor : public skilltest::NodeActor {
public:
    explicit TestActor(bool withNode = true) : NodeActor(withNode ? NewNode() : nullptr, Scene())
    {
        ++Count().created;
    }
    ~TestActor() override { ++Count().destroyed; }
    BkInt32 EvaluateState() override
    {
        ++evaluations;
        if (!m_inActiveList)
            ++Count().visitedInactive;
        return 0;
    }
    void OnHit(GrActor* sender, float damage, BkInt32 extra) override
    {
        Count().hits.push_back(std::to_string(int(damage)) + " " + std::to_string(extra));
    }
    void Place(float x, float y, float z)
    {
        if (W3dNode* node = GetNode())
            node->SetWorldPosition({x, y, z});
    }

    int evaluations = 0;

private:
    static W3dNode* NewNode()
    {
        W3dNode* node = skilltest::FrameNode::Create();
        node->InitCollision();
        return node;
    }
};

inline TestActor* ActorOf(PyObject* object)
{
    return static_cast<TestActor*>(BkCast<TestActor>(GrActorArgument(object)));
}

inline GrSpy* Spy() { return GrSpy::GetInstance(); }

// NewActor(object, x, y, z, family=0, hitPoints=100): a new active actor
// standing for the object.
inline PyObject* NewActor(PyObject*, PyObject* args)
{
    PyObject* object;
    float x = 0, y = 0, z = 0;
    int family = 0, hitPoints = 100;
    if (!PyArg_ParseTuple(args, "Offf|ii:NewActor", &object, &x, &y, &z, &family, &hitPoints))
        return nullptr;
    auto* actor = new TestActor();
    BkRefCounted::AddRef(actor);
    if (!GrLinkScriptObject(object, actor)) {
        BkRefCounted::Release(actor);
        return nullptr;
    }
    actor->SetScriptObject(object);
    actor->Place(x, y, z);
    actor->SetFamily(family);
    actor->SetMaxHitPoints(hitPoints);
    Spy()->AddActor(actor);
    BkRefCounted::Release(actor);
    Py_RETURN_NONE;
}

inline PyObject* MakeHero(PyObject*, PyObject* args)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, "O:MakeHero", &object))
        return nullptr;
    TestActor* actor = object == Py_None ? nullptr : ActorOf(object);
    if (object != Py_None && !actor)
        return nullptr;
    Spy()->SetHero(actor);
    Py_RETURN_NONE;
}

inline PyObject* MakeCamera(PyObject*, PyObject* args)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, "O:MakeCamera", &object))
        return nullptr;
    TestActor* actor = object == Py_None ? nullptr : ActorOf(object);
    if (object != Py_None && !actor)
        return nullptr;
    Spy()->SetCamera(actor);
    Py_RETURN_NONE;
}

inline PyObject* SetControl(PyObject*, PyObject* args)
{
    PyObject *object, *callable;
    if (!PyArg_ParseTuple(args, "OO:SetControl", &object, &callable))
        return nullptr;
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return nullptr;
    actor->SetStateChange(callable);
    Py_RETURN_NONE;
}

inline PyObject* SetExecute(PyObject*, PyObject* args)
{
    PyObject *object, *callable;
    if (!PyArg_ParseTuple(args, "OO:SetExecute", &object, &callable))
        return nullptr;
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return nullptr;
    actor->SetBehaviour(callable);
    Py_RETURN_NONE;
}

inline PyObject* NeedStateUpdate(PyObject*, PyObject* args)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, "O:NeedStateUpdate", &object))
        return nullptr;
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return nullptr;
    actor->m_stateUpdatePending = 1;
    Py_RETURN_NONE;
}

// The registration rules of the front end: one entry per kind; distances
// stored squared; a timer's parameter is its period.
inline PyObject* AddEvent(PyObject* args, bool state)
{
    PyObject *object, *callable;
    int kind = 0, family = 0;
    float parameter = 0;
    if (!PyArg_ParseTuple(args, "OiOfi", &object, &kind, &callable, &parameter, &family))
        return nullptr;
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return nullptr;
    if (!GrFamilyRegistry::IsValidFilter(family)) {
        PyErr_SetString(PyExc_TypeError, "Family filter invalid");
        return nullptr;
    }
    const bool timer = kind >= GR_EVENT_TIMER1 && kind <= GR_EVENT_TIMER4;
    GrActorEventEntry* entry = actor->FindEvent(kind);
    const bool added = entry == nullptr;
    if (added) {
        entry = new GrActorEventEntry();
        entry->m_kind = kind;
    }
    GrActorEventEntry::Half& half = state ? entry->m_state : entry->m_actor;
    half.callable.Hold(callable);
    half.parameter = timer ? parameter : parameter * parameter;
    half.period = parameter;
    half.family = family;
    if (added && !actor->AddEvent(entry)) {
        delete entry;
        PyErr_SetString(PyExc_TypeError, "Event hasn't been Added to Actor");
        return nullptr;
    }
    Py_RETURN_NONE;
}

inline PyObject* AddEventActor(PyObject*, PyObject* args) { return AddEvent(args, false); }
inline PyObject* AddEventState(PyObject*, PyObject* args) { return AddEvent(args, true); }

inline PyObject* RemoveEventActor(PyObject*, PyObject* args)
{
    PyObject* object;
    int kind = 0;
    if (!PyArg_ParseTuple(args, "Oi:RemoveEventActor", &object, &kind))
        return nullptr;
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return nullptr;
    if (GrActorEventEntry* entry = actor->FindEvent(kind))
        actor->RemoveEvent(entry);
    Py_RETURN_NONE;
}

// SendEvent(sender or None, target, kind, value) -> 1 queued, 0 dropped.
inline PyObject* SendEvent(PyObject*, PyObject* args)
{
    PyObject *sender, *target;
    int kind = 0;
    float value = 0;
    if (!PyArg_ParseTuple(args, "OOif:SendEvent", &sender, &target, &kind, &value))
        return nullptr;
    GrActorEvent event;
    event.m_kind = kind;
    event.m_sender = sender == Py_None ? nullptr : GrActorOfScriptObject(sender);
    event.m_target = GrActorArgument(target);
    if (!event.m_target)
        return nullptr;
    event.m_value = value;
    return PyLong_FromLong(Spy()->SendEvent(event));
}

inline PyObject* SetFamily(PyObject*, PyObject* args)
{
    PyObject* object;
    int family = 0;
    if (!PyArg_ParseTuple(args, "Oi:SetFamily", &object, &family))
        return nullptr;
    GrActor* actor = GrActorArgument(object);
    if (!actor)
        return nullptr;
    Spy()->SetActorFamily(actor, family);
    Py_RETURN_NONE;
}

// RemoveActor(object) -> the spy's answer (0 for a dead actor).
inline PyObject* RemoveActor(PyObject*, PyObject* args)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, "O:RemoveActor", &object))
        return nullptr;
    GrActor* actor = GrActorOfScriptObject(object);
    return PyLong_FromLong(actor ? Spy()->RemoveActor(actor) : 0);
}

inline PyObject* MoveActor(PyObject*, PyObject* args)
{
    PyObject* object;
    float x = 0, y = 0, z = 0;
    if (!PyArg_ParseTuple(args, "Offf:MoveActor", &object, &x, &y, &z))
        return nullptr;
    TestActor* actor = ActorOf(object);
    if (!actor)
        return nullptr;
    actor->Place(x, y, z);
    Py_RETURN_NONE;
}

// RunConsoleLine(text): the console line through the command registry.
inline PyObject* RunConsoleLine(PyObject*, PyObject* args)
{
    const char* line = nullptr;
    if (!PyArg_ParseTuple(args, "s:RunConsoleLine", &line))
        return nullptr;
    return PyLong_FromLong(BkCommandRegistry::Instance()->ExecuteLine(line));
}

// Queues the stand-ins' registrations; once per test program, before its
// first stage.
inline void RegisterStandIns()
{
    GrSkillRegistry::Queue([]() -> BkInt32 {
        GrSkillRegistry* r = GrSkillRegistry::Instance();
        r->RegisterSpyFunction(NewActor, "NewActor", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(MakeHero, "MakeHero", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(MakeCamera, "MakeCamera", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(SetControl, "SetControl", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(SetExecute, "SetExecute", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(NeedStateUpdate, "NeedStateUpdate", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(AddEventActor, "AddEventActor", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(AddEventState, "AddEventState", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(RemoveEventActor, "RemoveEventActor", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(SendEvent, "SendEvent", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(SetFamily, "SetFamily", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(RemoveActor, "RemoveActor", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(MoveActor, "MoveActor", nullptr, __FILE__, __LINE__);
        r->RegisterSpyFunction(RunConsoleLine, "RunConsoleLine", nullptr, __FILE__, __LINE__);
        return 1;
    });
}

}  // namespace actortest
