// Inside the kit: a world's atomics filed by where their world bounding
// spheres lie, so that a query meets the atomics about it without placing
// every atomic of the world. Not for the kit's users.
//
// The index keeps each atomic's world bounding sphere as GetWorldBoundingSphere
// gave it, filed under the cells of a grid over the world's box (x and z; the
// cells at the grid's edges hold what lies beyond it) that the sphere's box
// reaches; spheres that reach many cells, or that are no ordered finite
// sphere, are kept aside and offered to every query. It is kept up to date by
// notes rather than by looking:
// - a frame that moves (Frame::UpdateObjects and the changes of hierarchy,
//   which mark world matrices out of date) notes every atomic it and the
//   frames below it carry whose matrix was up to date; an atomic on an
//   out-of-date frame has been noted already;
// - an atomic given another frame, geometry or sphere, or whose interpolator
//   is handed out for writing, notes itself;
// - a change of any geometry (Geometry::ChangeGeneration) has every sphere
//   looked at again;
// - an atomic joining or leaving the world (alone or with its clump, or a
//   clump gaining or losing one) has the index built anew.
// A query first brings the noted atomics' spheres up to date, so the spheres
// it sees are those GetWorldBoundingSphere gives at that moment.
#pragma once

#include "kit/cellgrid.h"
#include "kit/memory.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

class Atomic;
class World;

class AtomicIndex : public Allocated {
public:
    // The atomics whose sphere's box may meet the box [lo, hi] (every atomic
    // for a box with a coordinate that is no number), in the world's atomic
    // order, handed to `visit(atomic, sphere)` with the world bounding sphere
    // as it stands now. `visit` must not change the world.
    template <class F>
    void ForEachNear(World* w, const V3d& lo, const V3d& hi, F&& visit)
    {
        Refresh(w);
        Gather(lo, hi);
        for (int32_t i : m_found)
            visit(m_entries[size_t(i)].atomic, m_entries[size_t(i)].sphere);
    }

    // The world's list of atomics changed: built anew at the next query.
    void Stale() { m_stale = true; }
    // The atomic's world bounding sphere may have changed.
    void Moved(Atomic* a);

    // How many atomics the index holds (after its last query).
    size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        Atomic* atomic;
        Sphere sphere;
        int32_t x0, z0, x1, z1;  // the cells it is filed under; x0 < 0: kept aside
        uint32_t seen;           // the query that last found it
    };
    using Slots = std::vector<int32_t, Allocator<int32_t>>;

    void Refresh(World* w);
    void Rebuild(World* w);
    // Takes the sphere the atomic has now, filed again when it differs.
    void Update(int32_t slot);
    void Place(int32_t slot);
    void Unplace(int32_t slot);
    // Fills m_found with the slots of the box, in order.
    void Gather(const V3d& lo, const V3d& hi);
    // Starts a new pass of notes: none of the atomics is noted any more.
    void NewPass();

    bool m_stale = true;
    uint64_t m_pass = 0;  // unique among every index's passes
    uint64_t m_geometryGeneration = 0;
    std::vector<Entry, Allocator<Entry>> m_entries;  // in the world's atomic order
    std::vector<Atomic*, Allocator<Atomic*>> m_moved;
    // The grid: cells x-major, each the slots filed under it.
    CellGrid m_grid;
    std::vector<Slots, Allocator<Slots>> m_cells;
    Slots m_aside;
    Slots m_found;
    uint32_t m_query = 0;
};

// An atomic's world bounding sphere may have changed (its frame moved, or it
// changed its sphere): noted in its world's index, if it has one.
void NoteAtomicMoved(Atomic* a);
// The world's list of atomics changed.
void NoteWorldAtomicsChanged(World* w);

}  // namespace kit
