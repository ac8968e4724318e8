// Helpers shared by the spy's scheduler, dispatch and queries.
#pragma once

#include "bkroot.h"
#include "bkstopwatch.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grheldsnapshot.h"

#include <vector>

class BkProfiler;

// Times a region under a profiler node; a region nested in a running one
// only counts as a start.
class GrProfileScope {
public:
    explicit GrProfileScope(BkProfiler& node);
    ~GrProfileScope();
    // Counts a start of the node without timing it.
    static void CountOnly(BkProfiler& node);
    GrProfileScope(const GrProfileScope&) = delete;
    GrProfileScope& operator=(const GrProfileScope&) = delete;

private:
    BkProfiler& m_node;
    bool m_started;
};

// Counter ticks per second.
inline BkInt64 BkCounterFrequencyValue()
{
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    return BkCounterFrequency;
}

// A counted copy of a list of actors: a walk over it survives any change a
// script makes to the list, and no actor of it dies before the walk ends.
class GrActorSnapshot : public GrHeldSnapshot<GrActor> {
public:
    using GrHeldSnapshot::GrHeldSnapshot;
    const std::vector<GrActor*>& Actors() const { return Objects(); }
};

// Walks the actor's event entries in list order with the actor's event
// cursor on the entry being handled: `visit(entry)` answers false to stop.
// An entry removed during its own visit (RemoveEvent marks it) is deleted
// once the visit returns; entries removed otherwise are deleted at once and
// never reached. A walk already running on the actor is not nested.
template <class F>
void GrForEachEventEntry(GrActor* actor, F visit)
{
    GrActor::EventCursor& cursor = actor->m_eventCursor;
    if (cursor.active)
        return;
    GrActor::EventList& list = actor->Events();
    cursor.active = true;
    cursor.removed = 0;
    cursor.position = list.begin();
    while (cursor.position != list.end()) {
        bool go = true;
        if (!cursor.removed)
            go = visit(*cursor.position);
        if (cursor.removed) {
            cursor.removed = 0;
            GrActorEventEntry* entry = *cursor.position;
            cursor.position = list.erase(cursor.position);
            delete entry;  // its callables' finalisers may remove the next one: marked, skipped above
        } else {
            ++cursor.position;
        }
        if (!go)
            break;
    }
    cursor.active = false;
    cursor.removed = 0;
}
