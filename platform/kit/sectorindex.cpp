/*
 * Answers box queries with slot numbers into the world's sector array. Build files each slot under
 * the grid cells its box covers in x and z; Gather collects the slots from the cells under a query
 * box, tests their real boxes, height included, and leaves the hits in m_found for ForEachNear to
 * visit. Build has to come first, as it sizes the cells and the stamps in m_seen that Gather
 * relies on.
 */
#include "kit/sectorindex.h"

#include "kit/world.h"
#include "kit/worldaccess.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// The grid's cells along the longer side of the world's box. (A world's
// sectors part its space between them: filed under every cell it reaches,
// each large sector costs the grid about its own share of the cells.)
constexpr int kCellsAlong = 64;
}  // namespace

WorldSector* SectorIndex::Sector(World* w, int32_t slot) { return WorldAccess::Sectors(w)[size_t(slot)]; }

void SectorIndex::Build(World* w)
{
    m_grid.Fit(w->GetBoundingBox(), kCellsAlong);
    m_cells.assign(m_grid.Count(), Slots());
    m_aside.clear();
    const auto& sectors = WorldAccess::Sectors(w);
    for (size_t i = 0; i < sectors.size(); ++i) {
        const BBox& b = sectors[i]->GetBoundingBox();
        const bool ordered = b.inf.x <= b.sup.x && b.inf.y <= b.sup.y && b.inf.z <= b.sup.z;
        // A comparison with NaN is false, so a box with such a coordinate lands here along with an
        // inverted one.
        if (!ordered) {
            m_aside.push_back(int32_t(i));
            continue;
        }
        const int x0 = m_grid.CellX(b.inf.x), x1 = m_grid.CellX(b.sup.x), z0 = m_grid.CellZ(b.inf.z),
                  z1 = m_grid.CellZ(b.sup.z);
        for (int x = x0; x <= x1; ++x)
            for (int z = z0; z <= z1; ++z)
                m_cells[m_grid.Cell(x, z)].push_back(int32_t(i));
    }
    m_seen.assign(sectors.size(), 0);
    m_query = 0;
    m_built = true;
}

void SectorIndex::Gather(World* w, const V3d& lo, const V3d& hi)
{
    m_found.clear();
    const auto& sectors = WorldAccess::Sectors(w);
    // A stamp equal to m_query marks a slot as already considered. When the counter wraps to 0,
    // stamps of long past queries could match again, so they are wiped and counting restarts at 1.
    if (++m_query == 0) {
        std::fill(m_seen.begin(), m_seen.end(), 0u);
        m_query = 1;
    }
    if (std::isnan(lo.x) || std::isnan(lo.y) || std::isnan(lo.z) || std::isnan(hi.x) || std::isnan(hi.y) ||
        std::isnan(hi.z))
        return;
    auto consider = [&](int32_t slot) {
        if (m_seen[size_t(slot)] == m_query)
            return;
        m_seen[size_t(slot)] = m_query;
        if (BoxesOverlap(sectors[size_t(slot)]->GetBoundingBox(), lo, hi))
            m_found.push_back(slot);
    };
    for (int32_t slot : m_aside)
        consider(slot);
    const int x0 = m_grid.CellX(lo.x), x1 = m_grid.CellX(hi.x), z0 = m_grid.CellZ(lo.z), z1 = m_grid.CellZ(hi.z);
    for (int x = x0; x <= x1; ++x)
        for (int z = z0; z <= z1; ++z)
            for (int32_t slot : m_cells[m_grid.Cell(x, z)])
                consider(slot);
    // Slots arrive in cell order; sorting brings back the sector order.
    std::sort(m_found.begin(), m_found.end());
}

}  // namespace kit
