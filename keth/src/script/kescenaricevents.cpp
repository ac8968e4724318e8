// The `scenaric` functions that make actors react to each other and move
// through the level: event handlers on actors, events and sound events sent
// to them, the actors around one, paths on the level's A* base (whole, or a
// few steps per frame through the one shared path finder), random numbers
// and the game time.
#include "script/kescenaric.h"

#include "script/kescenaricfunctions.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkrandom.h"
#include "bkref.h"
#include "bkstopwatch.h"
#include "bkvector.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grastarpathfinder.h"
#include "grscripttables.h"
#include "grspy.h"
#include "grvertex.h"
#include "w3dnode.h"

#include "kit/types.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <vector>

BK_LINK_HOOK(kescenaricevents)

namespace {

bool IsTimer(BkInt32 kind) { return kind >= GR_EVENT_TIMER1 && kind <= GR_EVENT_TIMER4; }

// The family mask a new entry's halves start with: every family.
constexpr BkInt32 kDefaultFamilyMask = 0;

// AddEventActor and AddEventState: the half of the entry they fill, and the
// distance, read as a float or an int by the format.
PyObject* AddEvent(PyObject* args, const char* format, bool stateHalf)
{
    PyObject* object;
    int kind;
    int family;
    PyObject* handler;
    float distance = 0.0f;
    int wholeDistance = 0;
    const bool parsed = stateHalf ? PyArg_ParseTuple(args, format, &object, &kind, &family, &handler, &wholeDistance)
                                  : PyArg_ParseTuple(args, format, &object, &kind, &family, &handler, &distance);
    if (!parsed)
        return nullptr;
    if (stateHalf)
        distance = float(wholeDistance);
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    // A distance or a timer's period: a size within the world's range.
    const char* name = stateHalf ? "AddEventState" : "AddEventActor";
    if (!KeScriptNumberWithin(stateHalf ? double(wholeDistance) : double(distance), 0.0, kBkWorldRange, name,
                              IsTimer(kind) ? "the period" : "the distance"))
        return nullptr;
    if (handler != Py_None && !PyCallable_Check(handler))
        return KeScriptTypeError("parameter must be callable (parameter 4)");
    if (!GrFamilyRegistry::IsValidFilter(family))
        return KeScriptTypeError(
            "Family filter invalid. It can't have been generate with existent family OR Family == UndefinedFamily");

    GrActorEventEntry* entry = actor->FindEvent(kind);
    const bool fresh = entry == nullptr;
    if (fresh) {
        entry = new GrActorEventEntry();
        entry->m_kind = kind;
        entry->m_owner = actor;
        entry->m_actor.family = kDefaultFamilyMask;
        entry->m_state.family = kDefaultFamilyMask;
    }
    GrActorEventEntry::Half& half = stateHalf ? entry->m_state : entry->m_actor;
    half.callable.Hold(handler);
    half.family = family;
    if (IsTimer(kind)) {
        // The countdown starts full: the first call comes one period from now.
        half.period = distance;
        half.parameter = distance;
    } else if (distance == 0.0f) {
        // Distance 0: the actor's own size, the radius of its node's bounds.
        W3dNode* node = actor->GetNode();
        const kit::Sphere* sphere = node ? node->GetBoundingSphere() : nullptr;
        const float radius = sphere ? sphere->radius : 0.0f;
        half.parameter = radius * radius;
    } else {
        half.parameter = distance * distance;
    }
    if (fresh && !actor->AddEvent(entry)) {
        delete entry;
        return KeScriptTypeError("Event hasn't been Added to Actor");
    }
    return KeScriptNone();
}

// Parses (actor, kind): the actor's entry of that kind, or null (with an
// error only when the parse or the actor failed).
GrActorEventEntry* ParseEntry(PyObject* args, const char* format, bool* failed)
{
    PyObject* object;
    int kind;
    *failed = true;
    if (!PyArg_ParseTuple(args, format, &object, &kind))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    *failed = false;
    return actor->FindEvent(kind);
}

bool HasCallable(const GrActorEventEntry::Half& half) { return half.callable.Get() && half.callable.Get() != Py_None; }

// A tuple of new vertices, one per point.
PyObject* PointsTuple(const std::vector<kit::V3d>& points)
{
    PyObject* tuple = PyTuple_New(Py_ssize_t(points.size()));
    if (!tuple)
        return nullptr;
    for (size_t i = 0; i < points.size(); ++i) {
        PyObject* vertex = GrVertexNew(points[i].x, points[i].y, points[i].z);
        if (!vertex) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, Py_ssize_t(i), vertex);
    }
    return tuple;
}

PyObject* EmptyTuple() { return PyTuple_New(0); }

GrAStarPathfinder* PathFinder() { return BkCast<GrAStarPathfinder>(GrSpy::GetInstance()->GetAStar()); }

BkInt64 GameTicks() { return BkGameTimer::Instance()->m_total; }

// How the incremental search is shared between actors: the refusals of
// this game-clock value and the previous one, when each began, when an
// actor last looped, and the steps a loop may take.
struct PathSharing {
    BkInt32 refusedThisTick = 0;
    BkInt32 refusedLastTick = 0;
    BkInt64 tickTime = 0;
    BkInt64 previousTickTime = 0;
    BkInt64 lastLoopTime = 0;
    BkInt32 stepBudget = 5;
    // The owner the path finder names, held checked: an owner that died
    // frees the path finder instead of leaving it taken.
    BkRef owner;
};
PathSharing g_sharing;

GrActor* Owner(GrAStarPathfinder* finder)
{
    void* named = finder->GetSearchOwner();
    if (!named)
        return nullptr;
    if (g_sharing.owner.Get() != named) {
        finder->SetSearchOwner(nullptr);
        return nullptr;
    }
    return static_cast<GrActor*>(named);
}

void ReleaseOwner(GrAStarPathfinder* finder)
{
    finder->SetSearchOwner(nullptr);
    g_sharing.owner.Release();
}

void TakeOwner(GrAStarPathfinder* finder, GrActor* actor)
{
    finder->SetSearchOwner(actor);
    g_sharing.owner.Assign(actor);
}

// A goal's x and z at height 0.
bool Goal(PyObject* object, kit::V3d& goal)
{
    if (!KeScriptPoint(object, goal)) {
        KeScriptTypeError("invalid vertex");
        return false;
    }
    goal.y = 0.0f;
    return true;
}

kit::V3d PositionOf(GrActor* actor)
{
    kit::V3d p{};
    actor->GetPosition(&p);
    return p;
}

// Parses (actor, goal, radius) for the function `name`.
GrActor* ParseSearch(PyObject* args, const char* format, const char* name, kit::V3d& goal, float& radius)
{
    PyObject* object;
    PyObject* target;
    if (!PyArg_ParseTuple(args, format, &object, &target, &radius))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor || !Goal(target, goal) || !KeScriptNumberWithin(radius, 0.0, kBkWorldRange, name, "the radius"))
        return nullptr;
    return actor;
}

}  // namespace

void KeScenaricResetPathSharing() { g_sharing = PathSharing(); }

// --- events ------------------------------------------------------------------

PyObject* ScAddEventActor(PyObject* args, const char* format) { return AddEvent(args, format, false); }

PyObject* ScAddEventState(PyObject* args, const char* format) { return AddEvent(args, format, true); }

PyObject* ScRemoveEventActor(PyObject* args, const char* format)
{
    bool failed;
    GrActorEventEntry* entry = ParseEntry(args, format, &failed);
    if (failed)
        return nullptr;
    if (entry && HasCallable(entry->m_actor))
        entry->m_owner->RemoveEvent(entry);  // both handlers go with the entry
    return KeScriptNone();
}

PyObject* ScRemoveEventState(PyObject* args, const char* format)
{
    bool failed;
    GrActorEventEntry* entry = ParseEntry(args, format, &failed);
    if (failed)
        return nullptr;
    if (entry && HasCallable(entry->m_state)) {
        entry->m_state.callable.Reset();
        entry->m_state.parameter = 0.0f;
        if (!HasCallable(entry->m_actor))
            entry->m_owner->RemoveEvent(entry);
    }
    return KeScriptNone();
}

PyObject* ScSendEvent(PyObject* args, const char* format)
{
    PyObject* from;
    PyObject* to;
    int kind;
    int value;
    if (!PyArg_ParseTuple(args, format, &from, &to, &kind, &value))
        return nullptr;
    GrActor* sender = KeScriptActor(from);
    GrActor* receiver = sender ? KeScriptActor(to) : nullptr;
    if (!receiver)
        return nullptr;
    GrActorEvent event;
    event.m_kind = kind;
    event.m_sender = sender;
    event.m_target = receiver;
    event.m_value = float(value);
    GrSpy::GetInstance()->SendEvent(event);  // a second one of the kind for the receiver is dropped
    return KeScriptNone();
}

PyObject* ScEmitSound(PyObject* args, const char* format)
{
    PyObject* object;
    float radius;
    if (!PyArg_ParseTuple(args, format, &object, &radius))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    // Above zero (NaN is not): the scheduler compares squares, which a
    // negative radius would pass; within the world's range.
    if (!(radius > 0.0f && radius <= kBkWorldRange) ||
        !GrSpy::GetInstance()->BroadcastEvent(actor, radius, GR_EVENT_SOUND, kDefaultFamilyMask))
        return KeScriptTypeError("EmitSound Failed. Check Parameters");
    return KeScriptNone();
}

PyObject* ScGetActorsInRange(PyObject* args, const char* format)
{
    PyObject* object;
    float radius;
    int family;
    if (!PyArg_ParseTuple(args, format, &object, &radius, &family))
        return nullptr;
    GrActor* actor = KeScriptActor(object);
    if (!actor)
        return nullptr;
    std::vector<GrActor*> found;
    if (!(radius > 0.0f && radius <= kBkWorldRange) ||
        !GrSpy::GetInstance()->GetActorsInRadius(&found, actor, radius * radius, family))
        return KeScriptTypeError("GetActorsInRange Failed. Check Parameters");
    std::vector<PyObject*> objects;
    for (GrActor* other : found)
        if (PyObject* script = other->GetScriptObject())
            objects.push_back(script);
    if (objects.empty())
        return KeScriptNone();  // None, not an empty tuple: scripts test it so
    PyObject* tuple = PyTuple_New(Py_ssize_t(objects.size()));
    if (!tuple)
        return nullptr;
    for (size_t i = 0; i < objects.size(); ++i) {
        Py_INCREF(objects[i]);
        PyTuple_SET_ITEM(tuple, Py_ssize_t(i), objects[i]);
    }
    return tuple;
}

// --- path finding --------------------------------------------------------------

PyObject* ScFindPath(PyObject* args, const char* format)
{
    kit::V3d goal;
    float radius;
    GrActor* actor = ParseSearch(args, format, "FindPath", goal, radius);
    if (!actor)
        return nullptr;
    GrAStarPathfinder* finder = PathFinder();
    if (!finder)
        return EmptyTuple();
    ReleaseOwner(finder);
    if (!finder->FindPath(PositionOf(actor), goal, radius))
        return EmptyTuple();
    return PointsTuple(finder->GetPath());
}

PyObject* ScNewFindPathInit(PyObject* args, const char* format)
{
    kit::V3d goal;
    float radius;
    GrActor* actor = ParseSearch(args, format, "NewFindPathInit", goal, radius);
    if (!actor)
        return nullptr;
    GrAStarPathfinder* finder = PathFinder();
    if (!finder)
        return PyLong_FromLong(1);  // no base yet: try again later
    const BkInt64 now = GameTicks();
    if (g_sharing.tickTime < now) {
        g_sharing.refusedLastTick = g_sharing.refusedThisTick;
        g_sharing.refusedThisTick = 0;
        g_sharing.previousTickTime = g_sharing.tickTime;
        g_sharing.tickTime = now;
        // Nobody looped since before the last tick: the owner gave up.
        if (g_sharing.lastLoopTime < g_sharing.previousTickTime)
            ReleaseOwner(finder);
    }
    GrActor* owner = Owner(finder);
    if (owner == actor) {
        ReleaseOwner(finder);  // the owner starts its search again
        owner = nullptr;
    }
    if (owner) {
        ++g_sharing.refusedThisTick;
        return PyLong_FromLong(1);
    }
    TakeOwner(finder, actor);
    finder->FindPathInit(PositionOf(actor), goal, radius);
    return PyLong_FromLong(0);
}

PyObject* ScNewFindPathLoop(PyObject* args, const char* format)
{
    g_sharing.lastLoopTime = GameTicks();
    GrActor* actor = KeParseActor(args, format);
    if (!actor)
        return nullptr;
    GrAStarPathfinder* finder = PathFinder();
    if (!finder)
        return PyLong_FromLong(1);
    if (Owner(finder) != actor) {
        ReleaseOwner(finder);
        return PyLong_FromLong(1);
    }
    // More than one actor waited in the last tick: each loop goes further.
    if (g_sharing.refusedLastTick > 1)
        ++g_sharing.stepBudget;
    else
        g_sharing.stepBudget = 5;
    BkInt32 answer = GrAStarPathfinder::kWorking;
    for (BkInt32 step = 0; step < g_sharing.stepBudget && answer == GrAStarPathfinder::kWorking; ++step)
        answer = finder->FindPathLoop();
    if (answer == GrAStarPathfinder::kWorking)
        return KeScriptNone();
    ReleaseOwner(finder);
    return answer == GrAStarPathfinder::kFound ? PointsTuple(finder->GetPath()) : EmptyTuple();
}

PyObject* ScIsPointInAStarBase(PyObject* args, const char* format)
{
    PyObject* object;
    if (!PyArg_ParseTuple(args, format, &object))
        return nullptr;
    kit::V3d p;
    if (!KeScriptPoint(object, p))
        return KeScriptTypeError("This vertex is invalid");
    GrAStarPathfinder* finder = PathFinder();
    return KeScriptBool(finder && finder->IsPointInBase(p));
}

PyObject* ScIsSegmentInAStarBase(PyObject* args, const char* format)
{
    PyObject* first;
    PyObject* second;
    if (!PyArg_ParseTuple(args, format, &first, &second))
        return nullptr;
    kit::V3d a, b;
    if (!KeScriptPoint(first, a) || !KeScriptPoint(second, b))
        return KeScriptTypeError("A vertex is invalid");
    GrAStarPathfinder* finder = PathFinder();
    return KeScriptBool(finder && finder->IsSegmentInBase(a, b));
}

// --- random numbers and time -------------------------------------------------

PyObject* ScGetIntegerRandom(PyObject* args, const char* format)
{
    int n;
    if (!PyArg_ParseTuple(args, format, &n))
        return nullptr;
    BkRandom::Instance();
    return PyLong_FromLong(long(std::floor(double(BkRandom::DrawUniform()) * double(n))));
}

PyObject* ScGetUniformRandom(PyObject* args, const char* format)
{
    float x;
    if (!PyArg_ParseTuple(args, format, &x) ||
        !KeScriptNumberWithin(x, -kBkWorldRange, kBkWorldRange, "GetUniformRandom", "the range"))
        return nullptr;
    BkRandom::Instance();
    return PyFloat_FromDouble(double(BkRandom::DrawUniform() * x));
}

PyObject* ScGetGaussianRandom(PyObject* args, const char* format)
{
    float mean;
    float deviation;
    if (!PyArg_ParseTuple(args, format, &mean, &deviation) ||
        !KeScriptNumberWithin(mean, -kBkWorldRange, kBkWorldRange, "GetGaussianRandom", "the mean") ||
        !KeScriptNumberWithin(deviation, 0.0, kBkWorldRange, "GetGaussianRandom", "the deviation"))
        return nullptr;
    BkRandom::Instance();
    return PyFloat_FromDouble(double(BkRandom::DrawGaussian(mean, deviation)));
}

PyObject* ScGetGameTime(PyObject*, const char*)
{
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    return PyFloat_FromDouble(double(GameTicks()) / double(BkCounterFrequency));
}
