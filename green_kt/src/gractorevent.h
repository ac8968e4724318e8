// Actor events: the kinds, the entries a level script registers on an actor
// (each with an actor half and a state half) and the messages actors send
// one another through the spy's queue.
#pragma once

#include "bktypes.h"
#include "grpyref.h"

class GrActor;

// Event kinds, the values of the script module `event` (9 has no constant).
enum GrEventKind : BkInt32 {
    GR_EVENT_DISTANCE_IN = 1,
    GR_EVENT_DISTANCE_OUT = 2,
    GR_EVENT_SEE = 3,
    GR_EVENT_SOUND = 4,
    GR_EVENT_SMELL = 5,
    GR_EVENT_FEEL = 6,
    GR_EVENT_DIALOG = 7,
    GR_EVENT_COLLISION = 8,
    GR_EVENT_ACTION = 9,
    GR_EVENT_HIT = 10,
    GR_EVENT_USE = 11,
    GR_EVENT_IN_BOX = 12,
    GR_EVENT_VOICE = 13,
    GR_EVENT_TIMER1 = 256,
    GR_EVENT_TIMER2 = 257,
    GR_EVENT_TIMER3 = 258,
    GR_EVENT_TIMER4 = 259,
    GR_EVENT_CONTEXT_USE = 512,
    GR_EVENT_CONTEXT_ACTION = 513,
    GR_EVENT_CONTEXT_TALK = 514,
    GR_EVENT_CONTEXT_NEUTRALISE = 515,
    GR_EVENT_CONTEXT_SHOOT = 516,
    GR_EVENT_CONTEXT_PUSH_PULL_BOX = 517,
    GR_EVENT_CONTEXT_CLIMB_ONE_HEIGHT = 518,
    GR_EVENT_CONTEXT_CLIMB_TWO_HEIGHT = 519,
    GR_EVENT_CONTEXT_JUMP_DOWN = 520,
};

// The name the actor dump prints for a kind, or null (512 and unknown kinds).
const char* GrEventKindName(BkInt32 kind);
// Calls `visit(kind, name)` for every named kind in the order of the kind table.
template <class F>
void GrForEachNamedEventKind(F visit);

// One event kind registered on one actor; the actor's event list owns it.
// When the state callable is set, the state half is the one in force.
class GrActorEventEntry {
public:
    struct Half {
        GrPyRef callable;      // None counts as absent
        float parameter = 0.0f;  // squared distance, or remaining seconds of a timer
        float period = 0.0f;     // timers: the time the countdown reloads from
        BkInt32 family = 0;      // family filter
    };

    GrActorEventEntry() = default;
    GrActorEventEntry(const GrActorEventEntry&) = delete;
    GrActorEventEntry& operator=(const GrActorEventEntry&) = delete;

    // The state half when its callable is set, else the actor half.
    Half& InForce() { return m_state.callable.Get() ? m_state : m_actor; }
    // The callable the queue and the dispatch call: the state callable, else
    // the actor callable (either may be None).
    PyObject* Callable() const;

    BkInt32 m_kind = 0;
    GrActor* m_owner = nullptr;
    Half m_actor;
    Half m_state;
};

// The message queued by GrSpy::SendEvent.
struct GrActorEvent {
    BkInt32 m_kind = 0;
    GrActor* m_sender = nullptr;
    GrActor* m_target = nullptr;
    float m_value = 0.0f;
    BkInt32 m_extra = 0;
};

// {hit, sender, target, damage, 0} through the spy's SendEvent; its answer.
BkInt32 GrSendHitEvent(GrActor* sender, GrActor* target, float damage);

// --- implementation of the template above ---
struct GrEventKindNameEntry {
    BkInt32 kind;
    const char* name;
};
extern const GrEventKindNameEntry kGrEventKindNames[];
extern const size_t kGrEventKindNameCount;

template <class F>
void GrForEachNamedEventKind(F visit)
{
    for (size_t i = 0; i < kGrEventKindNameCount; ++i)
        visit(kGrEventKindNames[i].kind, kGrEventKindNames[i].name);
}
