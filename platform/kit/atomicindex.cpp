#include "kit/atomicindex.h"

#include "kit/atomic.h"
#include "kit/geometry.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// The grid's cells along the longer side of the world's box.
constexpr int kCellsAlong = 32;
// A sphere whose box reaches more cells than this is kept aside.
constexpr int kMostCells = 16;

uint64_t g_passes = 0;

void Remove(std::vector<int32_t, Allocator<int32_t>>& list, int32_t slot)
{
    auto it = std::find(list.begin(), list.end(), slot);
    if (it != list.end()) {
        *it = list.back();
        list.pop_back();
    }
}

bool SameSphere(const Sphere& a, const Sphere& b)
{
    return a.center.x == b.center.x && a.center.y == b.center.y && a.center.z == b.center.z && a.radius == b.radius;
}
}  // namespace

void AtomicIndex::NewPass() { m_pass = ++g_passes; }

void AtomicIndex::Moved(Atomic* a)
{
    if (m_stale || a->m_indexMark == m_pass)
        return;
    a->m_indexMark = m_pass;
    m_moved.push_back(a);
}

void AtomicIndex::Place(int32_t slot)
{
    Entry& e = m_entries[size_t(slot)];
    // The box of the sphere as the queries' first test computes it.
    const float r = e.sphere.radius;
    const float xl = e.sphere.center.x - r, xh = e.sphere.center.x + r;
    const float zl = e.sphere.center.z - r, zh = e.sphere.center.z + r;
    e.x0 = -1;
    if (r >= 0.0f && !std::isnan(xl) && !std::isnan(xh) && !std::isnan(zl) && !std::isnan(zh)) {
        const int x0 = m_grid.CellX(xl), x1 = m_grid.CellX(xh), z0 = m_grid.CellZ(zl), z1 = m_grid.CellZ(zh);
        if ((x1 - x0 + 1) * (z1 - z0 + 1) <= kMostCells) {
            e.x0 = x0;
            e.x1 = x1;
            e.z0 = z0;
            e.z1 = z1;
            for (int x = x0; x <= x1; ++x)
                for (int z = z0; z <= z1; ++z)
                    m_cells[m_grid.Cell(x, z)].push_back(slot);
            return;
        }
    }
    m_aside.push_back(slot);
}

void AtomicIndex::Unplace(int32_t slot)
{
    const Entry& e = m_entries[size_t(slot)];
    if (e.x0 < 0) {
        Remove(m_aside, slot);
        return;
    }
    for (int x = e.x0; x <= e.x1; ++x)
        for (int z = e.z0; z <= e.z1; ++z)
            Remove(m_cells[m_grid.Cell(x, z)], slot);
}

void AtomicIndex::Update(int32_t slot)
{
    Entry& e = m_entries[size_t(slot)];
    const Sphere now = e.atomic->GetWorldBoundingSphere();
    if (SameSphere(now, e.sphere))
        return;
    Unplace(slot);
    e.sphere = now;
    Place(slot);
}

void AtomicIndex::Rebuild(World* w)
{
    m_grid.Fit(w->GetBoundingBox(), kCellsAlong);
    m_cells.resize(m_grid.Count());
    for (Slots& c : m_cells)
        c.clear();
    m_aside.clear();
    m_entries.clear();
    m_geometryGeneration = Geometry::ChangeGeneration();
    WorldAccess::ForEachPlacedAtomic(w, false, [&](Atomic* a, const Sphere& s) {
        const int32_t slot = int32_t(m_entries.size());
        a->m_indexSlot = slot;
        m_entries.push_back(Entry{a, s, -1, 0, 0, 0, 0});
        Place(slot);
    });
    m_moved.clear();
    // Each atomic is noted once a pass at most: room for all of them now, so
    // that a frame that moves many (the renderer putting every frame's
    // matrix right) takes no memory.
    m_moved.reserve(m_entries.size());
    NewPass();
    m_stale = false;
}

void AtomicIndex::Refresh(World* w)
{
    if (m_stale) {
        Rebuild(w);
        return;
    }
    if (m_geometryGeneration != Geometry::ChangeGeneration()) {
        // Some geometry changed: any sphere may have.
        m_geometryGeneration = Geometry::ChangeGeneration();
        for (size_t i = 0; i < m_entries.size(); ++i)
            Update(int32_t(i));
    } else {
        if (m_moved.empty())
            return;
        for (size_t i = 0; i < m_moved.size(); ++i)
            Update(m_moved[i]->m_indexSlot);
    }
    m_moved.clear();
    NewPass();
}

void AtomicIndex::Gather(const V3d& lo, const V3d& hi)
{
    m_found.clear();
    if (++m_query == 0) {
        for (Entry& e : m_entries)
            e.seen = 0;
        m_query = 1;
    }
    bool all = std::isnan(lo.x) || std::isnan(lo.z) || std::isnan(hi.x) || std::isnan(hi.z);
    int x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    if (!all) {
        // Both ends' cells either way round: a box whose lower corner lies
        // above its upper one still meets the spheres that span it.
        x0 = m_grid.CellX(lo.x);
        x1 = m_grid.CellX(hi.x);
        z0 = m_grid.CellZ(lo.z);
        z1 = m_grid.CellZ(hi.z);
        if (x0 > x1)
            std::swap(x0, x1);
        if (z0 > z1)
            std::swap(z0, z1);
        all = size_t(x1 - x0 + 1) * size_t(z1 - z0 + 1) > m_entries.size();
    }
    if (all) {
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_found.push_back(int32_t(i));
        return;
    }
    for (int32_t slot : m_aside) {
        m_entries[size_t(slot)].seen = m_query;
        m_found.push_back(slot);
    }
    for (int x = x0; x <= x1; ++x)
        for (int z = z0; z <= z1; ++z)
            for (int32_t slot : m_cells[m_grid.Cell(x, z)]) {
                Entry& e = m_entries[size_t(slot)];
                if (e.seen == m_query)
                    continue;
                e.seen = m_query;
                m_found.push_back(slot);
            }
    std::sort(m_found.begin(), m_found.end());
}

void NoteAtomicMoved(Atomic* a)
{
    if (World* w = a->GetWorld())
        if (AtomicIndex* index = WorldAccess::Index(w))
            index->Moved(a);
}

void NoteWorldAtomicsChanged(World* w)
{
    if (AtomicIndex* index = w ? WorldAccess::Index(w) : nullptr)
        index->Stale();
}

}  // namespace kit
