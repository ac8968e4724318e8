/*
 * Turns event kinds into printable names by walking a constant table, picks which of an entry's
 * two callables applies, and packs a hit into a message for the spy. The functions share no
 * changing state, and what becomes of a message is up to the spy.
 */
#include "gractorevent.h"

#include "bklink.h"
#include "grspy.h"

BK_LINK_HOOK(gractorevent)

const GrEventKindNameEntry kGrEventKindNames[] = {
    {GR_EVENT_DISTANCE_IN, "DISTANCE_IN"},
    {GR_EVENT_DISTANCE_OUT, "DISTANCE_OUT"},
    {GR_EVENT_SEE, "SEE"},
    {GR_EVENT_SOUND, "SOUND"},
    {GR_EVENT_SMELL, "SMELL"},
    {GR_EVENT_FEEL, "FEEL"},
    {GR_EVENT_DIALOG, "DIALOG"},
    {GR_EVENT_COLLISION, "COLLISION"},
    {GR_EVENT_ACTION, "ACTION"},
    {GR_EVENT_HIT, "HIT"},
    {GR_EVENT_USE, "USE"},
    {GR_EVENT_IN_BOX, "IN_BOX"},
    {GR_EVENT_VOICE, "VOICE"},
    {GR_EVENT_TIMER1, "TIMER1"},
    {GR_EVENT_TIMER2, "TIMER2"},
    {GR_EVENT_TIMER3, "TIMER3"},
    {GR_EVENT_TIMER4, "TIMER4"},
    {GR_EVENT_CONTEXT_ACTION, "CONTEXT_ACTION"},
    {GR_EVENT_CONTEXT_TALK, "CONTEXT_TALK"},
    {GR_EVENT_CONTEXT_NEUTRALISE, "CONTEXT_NEUTRALISE"},
    {GR_EVENT_CONTEXT_SHOOT, "CONTEXT_SHOOT"},
    {GR_EVENT_CONTEXT_PUSH_PULL_BOX, "CONTEXT_PUSH_PULL_BOX"},
    {GR_EVENT_CONTEXT_CLIMB_ONE_HEIGHT, "CONTEXT_CLIMB_ONE_HEIGHT"},
    {GR_EVENT_CONTEXT_CLIMB_TWO_HEIGHT, "CONTEXT_CLIMB_TWO_HEIGHT"},
    {GR_EVENT_CONTEXT_JUMP_DOWN, "CONTEXT_JUMP_DOWN"},
};
// Counted here because the header declares the array without a size, so its visiting template
// cannot work out the number of rows. A new row is counted by itself.
const size_t kGrEventKindNameCount = sizeof kGrEventKindNames / sizeof kGrEventKindNames[0];

const char* GrEventKindName(BkInt32 kind)
{
    for (const GrEventKindNameEntry& entry : kGrEventKindNames)
        if (entry.kind == kind)
            return entry.name;
    return nullptr;
}

PyObject* GrActorEventEntry::Callable() const
{
    PyObject* state = m_state.callable.Get();
    return state ? state : m_actor.callable.Get();
}

BkInt32 GrSendHitEvent(GrActor* sender, GrActor* target, float damage)
{
    GrSpy* spy = GrSpy::GetInstance();
    if (!spy)
        return 0;
    // Damage 25 goes out as kind 10 with m_value 25; m_extra is not set here and keeps its default
    // of 0.
    GrActorEvent event;
    event.m_kind = GR_EVENT_HIT;
    event.m_sender = sender;
    event.m_target = target;
    event.m_value = damage;
    return spy->SendEvent(event);
}
