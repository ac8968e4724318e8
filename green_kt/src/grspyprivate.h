// Helpers shared by the spy's scheduler, dispatch and queries.
#pragma once

#include "bkroot.h"
#include "bkstopwatch.h"
#include "gractor.h"
#include "gractorevent.h"
#include "grheldsnapshot.h"
#include "grsenses.h"

#include <memory>
#include <vector>

class BkProfiler;

// Times a region under a profiler node; a region nested in a running one
// only counts as a start.
class GrProfileScope {
public:
    explicit GrProfileScope(BkProfiler& node);
    // The same from a counter reading the caller took (null: read now).
    GrProfileScope(BkProfiler& node, const BkInt64* startReading);
    ~GrProfileScope();
    // Stops the timing now rather than at the scope's end: 1 with the counter
    // reading the stop took in `reading`, 0 when it took none (the region
    // was nested, or already stopped).
    BkInt32 Stop(BkInt64* reading);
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
    // The actors' places for the distance tests, in the list's order: made on
    // first use, kept with the snapshot (the dispatches share it until a list
    // changes) and read again only where the kit reports a change.
    GrPositionCache& Positions() const
    {
        if (!m_positions)
            m_positions = std::make_unique<GrPositionCache>(Actors().size());
        return *m_positions;
    }

    // The distances from the actor being dispatched to every actor of the
    // list, shared by its distance entries (GrDistanceRow::Aim).
    GrDistanceRow& Distances() const
    {
        if (!m_distances)
            m_distances = std::make_unique<GrDistanceRow>();
        return *m_distances;
    }

private:
    mutable std::unique_ptr<GrPositionCache> m_positions;
    mutable std::unique_ptr<GrDistanceRow> m_distances;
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
