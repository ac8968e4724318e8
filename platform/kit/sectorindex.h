// Inside the kit: a world's sectors filed by where their boxes lie, so that a
// box query meets the sectors about it without walking the world's tree.
// Not for the kit's users.
//
// The tree is the right walk for lines; for a small box it is not: the
// sectors of a large open world (the sample level's sand field, hundreds of
// metres of faces beside rooms cut to three metres) give nodes whose boxes
// reach everywhere, and a box of a body's size near them visited some fifty
// of the tree's entries to find three sectors. The index files each
// sector's box under the cells of a grid over the world's box (x and z; the
// cells at the grid's edges hold what lies beyond it) that it reaches; a box
// that is no ordered box is kept aside and offered to every query. Sectors
// never change once the world is built: the
// index is made by the first box query and goes with the world (or with a
// tree made anew).
#pragma once

#include "kit/cellgrid.h"
#include "kit/memory.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

class World;
class WorldSector;

class SectorIndex : public Allocated {
public:
    // The sectors whose box meets the box [lo, hi] (none for a box with a
    // coordinate that is no number), each once, in the world's sector order,
    // handed to `visit(sector)`; a visit that answers false ends the walk
    // (false).
    template <class F>
    bool ForEachNear(World* w, const V3d& lo, const V3d& hi, F&& visit)
    {
        if (!m_built)
            Build(w);
        Gather(w, lo, hi);
        for (int32_t i : m_found)
            if (!visit(Sector(w, i)))
                return false;
        return true;
    }

private:
    using Slots = std::vector<int32_t, Allocator<int32_t>>;

    void Build(World* w);
    static WorldSector* Sector(World* w, int32_t slot);
    // Fills m_found with the slots of the sectors meeting the box, in order.
    void Gather(World* w, const V3d& lo, const V3d& hi);

    bool m_built = false;
    CellGrid m_grid;
    std::vector<Slots, Allocator<Slots>> m_cells;  // x-major
    Slots m_aside;
    Slots m_found;
    std::vector<uint32_t, Allocator<uint32_t>> m_seen;  // per sector: the query that last found it
    uint32_t m_query = 0;
};

}  // namespace kit
