/*
 * Finds paths over a floor plan of axis-aligned rectangles joined by portals: A* runs over the
 * zones, a random point is picked on each portal crossed, and corners are cut where a straight
 * walk stays inside the zones. Loading and cloning both go through SetZones, which rebuilds all
 * that is derived from the zones. Target sets the end points of a search and Step advances it,
 * either in a loop until done or once per call. A path being built is kept apart and replaces the
 * finished one only when complete.
 */
#include "grastarpathfinder.h"

#include "bkclassidregistry.h"
#include "bkcommand.h"
#include "bklink.h"
#include "bkrandom.h"
#include "bkstream.h"
#include "bkvector.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3dcamera.h"
#include "w3ddebugcontext.h"
#include "w3ddebugnodes.h"
#include "wscene.h"
#include "yorecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <utility>

BK_LINK_HOOK(grastarpathfinder)

BK_IMPLEMENT_CLASS(GrAStarPathfinder, BkRoot)
BK_REGISTER_CLASS_ID(GrAStarPathfinder, BkClassId::GrAStarPathfinder)
BK_REGISTER_RESOURCE_TYPE(GrAStarPathfinder, "GRASTAR")

namespace {

constexpr BkUInt32 kChunkId = BkClassId::GrAStarPathfinder;
// The bytes of a zone without portals and of one portal.
constexpr BkInt64 kZoneBytes = 5 * 4;
// Both sizes bound the counts read from a file, so an impossible count is refused before memory is
// set aside for it.
constexpr BkInt64 kPortalBytes = 5 * 4;

// Zone and portal coordinates lie within this distance of the origin (about
// 10 km in centimetres). Beyond it the segment walk, a step every 15 units,
// could run for hundreds of millions of steps, and reals no longer hold the
// integer points it steps through.
constexpr BkInt32 kCoordinateLimit = GrAStarPathfinder::kCoordinateLimit;

bool InRange(std::initializer_list<BkInt32> values)
{
    for (BkInt32 v : values)
        if (v < -kCoordinateLimit || v > kCoordinateLimit)
            return false;
    return true;
}

// 64 bits wide because the difference of two 32-bit coordinates may not fit in 32.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Chessboard distance from a point to a zone's rectangle (0 inside).
int64_t PointZoneDistance(const GrAStarPathfinder::Zone& zone, BkInt32 x, BkInt32 z)
{
    // The upper bound is raised to the lower one because std::clamp needs them in order; an
    // inverted zone then acts as its minimum edge. Example: for a zone 0 to 100 on both axes, the
    // point (130, -20) clamps to (100, 0), 30 and 20 away, so the distance is 30.
    const int64_t cx = std::clamp<int64_t>(x, zone.xMin, std::max(zone.xMin, zone.xMax));
    const int64_t cz = std::clamp<int64_t>(z, zone.zMin, std::max(zone.zMin, zone.zMax));
    return std::max(Abs64(cx - x), Abs64(cz - z));
}

// The height is 0 because the search works on the ground plane only. Floats hold whole numbers
// exactly up to 16777216, so within that range Target can cast the result back without loss.
kit::V3d ClampIntoZone(const GrAStarPathfinder::Zone& zone, BkInt32 x, BkInt32 z)
{
    const BkInt32 cx = std::clamp(x, zone.xMin, std::max(zone.xMin, zone.xMax));
    const BkInt32 cz = std::clamp(z, zone.zMin, std::max(zone.zMin, zone.zMax));
    return kit::V3d{float(cx), 0.0f, float(cz)};
}

}  // namespace

// Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2. NaN and values beyond the integer range are
// answered first, since converting them directly is undefined in C++.
BkInt32 GrTruncate(float value)
{
    if (std::isnan(value))
        return 0;
    // The constant rounds to 2147483648 as a float, so the comparison catches the first value that
    // no longer fits.
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return BkInt32(value);
}

GrAStarPathfinder::GrAStarPathfinder() = default;
GrAStarPathfinder::~GrAStarPathfinder() = default;

// Only the zones are copied; the target rebuilds its own tables from them, and neither a search
// under way nor a finished path goes along.
BkInt32 GrAStarPathfinder::CloneInto(BkRoot* target)
{
    auto* copy = BkCast<GrAStarPathfinder>(target);
    if (!copy)
        return 0;
    copy->SetZones(m_zones);
    return 1;
}

// The one way zones enter the object. The order matters: the zones are moved in first because the
// steps after it size and fill their tables from them, and BuildGrid computes the extent that the
// sight helper is given.
void GrAStarPathfinder::SetZones(std::vector<Zone> zones)
{
    // A portal into no zone, or back into its own zone, leads nowhere: dropped.
    const BkInt32 count = BkInt32(zones.size());
    for (BkInt32 i = 0; i < count; ++i) {
        std::vector<Portal>& portals = zones[size_t(i)].portals;
        // Step relies on this: it indexes the nodes by neighbour without a test, and it never
        // meets the zone it is expanding among that zone's own neighbours.
        std::erase_if(portals, [&](const Portal& p) { return p.neighbour < 0 || p.neighbour >= count || p.neighbour == i; });
    }
    m_zones = std::move(zones);
    // A search under way is given up, since its zone and portal indexes belong to the old list.
    m_state = 0;
    m_current = -1;
    PrepareSets();
    BuildGrid();
    // One box for each zone, in zone order, inverted ones included, so box and zone indexes agree.
    std::vector<GrAStarSight::Box> boxes;
    boxes.reserve(m_zones.size());
    for (const Zone& z : m_zones)
        boxes.push_back(GrAStarSight::Box{z.xMin, z.zMin, z.xMax, z.zMax});
    m_sight.Build(boxes, m_extent);
}

// Lays a uniform grid over the zones and lists for each cell the zones that touch it, so a point
// lookup reads one cell instead of every zone. Inverted zones are left out, which loses nothing
// because they contain no point. When no zone is left, the grid stays in its default state and the
// extent is 0.
void GrAStarPathfinder::BuildGrid()
{
    m_grid = ZoneGrid();
    m_extent = 0;
    // The box round the zones that hold any point.
    bool any = false;
    int64_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    for (const Zone& zone : m_zones) {
        if (zone.xMin > zone.xMax || zone.zMin > zone.zMax)
            continue;
        // The first usable zone seeds the box; starting from zeros would stretch it to the origin.
        if (!any) {
            x0 = zone.xMin, z0 = zone.zMin, x1 = zone.xMax, z1 = zone.zMax;
            any = true;
        }
        x0 = std::min<int64_t>(x0, zone.xMin);
        z0 = std::min<int64_t>(z0, zone.zMin);
        x1 = std::max<int64_t>(x1, zone.xMax);
        z1 = std::max<int64_t>(z1, zone.zMax);
    }
    if (!any)
        return;
    // Both edges belong to a zone, hence the 1 added; the extent takes it off again, as it is the
    // largest distance between two points. Example: zones with x 0 to 99 and 200 to 299, both with
    // z 0 to 49, give width 300, depth 50 and extent 299. The first cell size is the root of 300 *
    // 50 / 2, rounded up to 87.
    const int64_t width = x1 - x0 + 1, depth = z1 - z0 + 1;
    m_extent = std::max(width, depth) - 1;
    const int64_t zones = int64_t(m_zones.size());
    // About one zone a cell; coarser while the lists would grow far beyond
    // the zones (zones overlapping many cells).
    int64_t cell = std::max<int64_t>(1, int64_t(std::ceil(std::sqrt(double(width) * double(depth) / double(zones)))));
    // The doubling ends at the latest when one cell covers everything, which is accepted however
    // many entries it has. In the example, 87 gives 4 columns and 1 row; each zone touches two
    // cells, so 4 entries pass at once.
    for (;;) {
        const int64_t columns = (width + cell - 1) / cell, rows = (depth + cell - 1) / cell;
        int64_t entries = 0;
        if (columns * rows <= 4 * zones + 64) {
            for (const Zone& zone : m_zones)
                if (zone.xMin <= zone.xMax && zone.zMin <= zone.zMax)
                    entries += ((zone.xMax - x0) / cell - (zone.xMin - x0) / cell + 1) *
                               ((zone.zMax - z0) / cell - (zone.zMin - z0) / cell + 1);
            if (entries <= 8 * zones + 1024 || (columns == 1 && rows == 1)) {
                m_grid.x0 = x0;
                m_grid.z0 = z0;
                m_grid.cell = cell;
                m_grid.columns = columns;
                m_grid.rows = rows;
                break;
            }
        }
        cell *= 2;
    }
    // Counted, then filled in zone order, so each cell's zones are ascending.
    const ZoneGrid& g = m_grid;
    // One element more than there are cells, so the last cell has an end too. Counts go one place
    // to the right, and the running sum then turns them into start positions: one entry in each of
    // four cells becomes 0, 1, 2, 3, 4.
    m_grid.cellStart.assign(size_t(g.columns * g.rows + 1), 0);
    // Both passes use this same walk, so the number of entries filled in matches the number
    // counted.
    auto each = [&](auto&& visit) {
        for (BkInt32 i = 0; i < BkInt32(m_zones.size()); ++i) {
            const Zone& zone = m_zones[size_t(i)];
            if (zone.xMin > zone.xMax || zone.zMin > zone.zMax)
                continue;
            for (int64_t r = (zone.zMin - g.z0) / g.cell; r <= (zone.zMax - g.z0) / g.cell; ++r)
                for (int64_t c = (zone.xMin - g.x0) / g.cell; c <= (zone.xMax - g.x0) / g.cell; ++c)
                    visit(size_t(r * g.columns + c), i);
        }
    };
    each([&](size_t cell, BkInt32) { ++m_grid.cellStart[cell + 1]; });
    for (size_t c = 1; c < m_grid.cellStart.size(); ++c)
        m_grid.cellStart[c] += m_grid.cellStart[c - 1];
    m_grid.cellZones.resize(size_t(m_grid.cellStart.back()));
    // A moving copy of the start positions, so that cellStart itself still marks the ranges after
    // the fill.
    std::vector<BkInt32> fill(m_grid.cellStart.begin(), m_grid.cellStart.end() - 1);
    each([&](size_t cell, BkInt32 zone) { m_grid.cellZones[size_t(fill[cell]++)] = zone; });
}

// The zones listed for the point's cell, as a begin and end pair; both are null outside the grid.
// They are candidates only, since a zone may cover just part of the cell.
std::pair<const BkInt32*, const BkInt32*> GrAStarPathfinder::CellZones(BkInt32 x, BkInt32 z) const
{
    const ZoneGrid& g = m_grid;
    const int64_t dx = int64_t(x) - g.x0, dz = int64_t(z) - g.z0;
    // Negative offsets are refused before the division, which cuts toward zero: with cells of 87,
    // an offset of -5 would otherwise land in column 0.
    if (g.columns == 0 || dx < 0 || dz < 0 || dx / g.cell >= g.columns || dz / g.cell >= g.rows)
        return {nullptr, nullptr};
    const size_t cell = size_t((dz / g.cell) * g.columns + dx / g.cell);
    const BkInt32* zones = m_grid.cellZones.data();
    return {zones + m_grid.cellStart[cell], zones + m_grid.cellStart[cell + 1]};
}

// The lowest index from the given one upward whose zone holds the point, or -1. Stopping at the
// first hit is enough because a cell's list is ascending.
BkInt32 GrAStarPathfinder::FirstZoneContaining(BkInt32 x, BkInt32 z, BkInt32 from) const
{
    const auto [begin, end] = CellZones(x, z);
    for (const BkInt32* zone = begin; zone != end; ++zone)
        if (*zone >= from && ZoneContains(*zone, x, z))
            return *zone;
    return -1;
}

// A zone is in the open set at most once and is noted as touched at most once, so the reserved
// room suffices and a search does not reallocate these lists.
void GrAStarPathfinder::PrepareSets()
{
    m_nodes.assign(m_zones.size(), Node());
    m_heap.clear();
    m_heap.reserve(m_zones.size());
    m_touched.clear();
    m_touched.reserve(m_zones.size());
}

BkInt32 GrAStarPathfinder::LoadResource(BkStream* stream, const char* resourceId)
{
    // A file without the chunk: no zones; every search finds nothing.
    if (!stream || !YoEnterChunk(stream, kChunkId, 0, 0))
        return 1;
    // Read into a local list, so the zones in use change only through SetZones at the end.
    std::vector<Zone> zones;
    const char* error = nullptr;
    BkInt32 count = 0;
    if (!stream->ReadInt32(count))
        error = "no zone count";
    else if (count < 0 || BkInt64(count) * kZoneBytes > stream->ChunkBytesLeft())
        error = "zone count beyond the data";
    if (!error) {
        zones.resize(size_t(count));
        for (Zone& zone : zones) {
            BkInt32 portals = 0;
            // The rectangle is stored as xMin, zMax, xMax, zMin; SaveResource writes the same
            // order, and the two must change together.
            if (!stream->ReadInt32(zone.xMin) || !stream->ReadInt32(zone.zMax) || !stream->ReadInt32(zone.xMax) ||
                !stream->ReadInt32(zone.zMin) || !stream->ReadInt32(portals)) {
                error = "zone record cut short";
                break;
            }
            if (!InRange({zone.xMin, zone.zMax, zone.xMax, zone.zMin})) {
                error = "zone coordinate out of range";
                break;
            }
            // Multiplied in 64 bits, so a huge count cannot wrap round to a small size and pass.
            if (portals < 0 || BkInt64(portals) * kPortalBytes > stream->ChunkBytesLeft()) {
                error = "portal count beyond the data";
                break;
            }
            zone.portals.reserve(size_t(portals));
            for (BkInt32 i = 0; i < portals && !error; ++i) {
                Portal portal;
                if (!stream->ReadInt32(portal.x0) || !stream->ReadInt32(portal.z0) || !stream->ReadInt32(portal.x1) ||
                    !stream->ReadInt32(portal.z1) || !stream->ReadInt32(portal.neighbour)) {
                    error = "portal record cut short";
                    break;
                }
                if (!InRange({portal.x0, portal.z0, portal.x1, portal.z1})) {
                    error = "portal coordinate out of range";
                    break;
                }
                zone.portals.push_back(portal);
            }
            if (error)
                break;
        }
    }
    // Errors break out of the loops instead of returning, so the chunk is left on every path that
    // entered it.
    stream->LeaveChunk();
    if (error) {
        // One bad record discards all zones, those already read included. The answer is still 1,
        // with a path finder that finds nothing.
        std::printf("GrAStarPathfinder : %s in %s: no zones loaded\n", error, resourceId ? resourceId : "");
        zones.clear();
    }
    SetZones(std::move(zones));
    return 1;
}

BkInt32 GrAStarPathfinder::SaveResource(BkStream* stream)
{
    if (!stream)
        return 0;
    // Failed writes are gathered here instead of ending the method, so the chunk is closed in any
    // case.
    BkInt32 ok = 1;
    stream->OpenChunk(BkInt32(kChunkId), 0, 0, BkUInt32(m_zones.size()));
    ok &= stream->WriteInt32(BkInt32(m_zones.size()));
    for (const Zone& zone : m_zones) {
        ok &= stream->WriteInt32(zone.xMin);
        ok &= stream->WriteInt32(zone.zMax);
        ok &= stream->WriteInt32(zone.xMax);
        ok &= stream->WriteInt32(zone.zMin);
        ok &= stream->WriteInt32(BkInt32(zone.portals.size()));
        for (const Portal& portal : zone.portals) {
            ok &= stream->WriteInt32(portal.x0);
            ok &= stream->WriteInt32(portal.z0);
            ok &= stream->WriteInt32(portal.x1);
            ok &= stream->WriteInt32(portal.z1);
            ok &= stream->WriteInt32(portal.neighbour);
        }
    }
    stream->CloseChunk();
    return ok;
}

// --- geometry ---------------------------------------------------------------

BkInt32 GrAStarPathfinder::ZoneContains(BkInt32 index, BkInt32 x, BkInt32 z) const
{
    // All four edges count as inside, so neighbours that share an edge both hold its points. The
    // index is not checked; callers pass a valid one.
    const Zone& zone = m_zones[size_t(index)];
    return zone.xMin <= x && x <= zone.xMax && zone.zMin <= z && z <= zone.zMax;
}

BkInt32 GrAStarPathfinder::AnyZoneContains(BkInt32 x, BkInt32 z) const
{
    return FirstZoneContaining(x, z) >= 0 ? 1 : 0;
}

// Serves as the cost of a move between zones and as the estimate to the goal. Going through other
// centres is never shorter than the direct distance, so the estimate never exceeds the remaining
// cost, which A* needs to find the cheapest chain of zones.
int64_t GrAStarPathfinder::ZoneDistance(BkInt32 a, BkInt32 b) const
{
    const Zone& za = m_zones[size_t(a)];
    const Zone& zb = m_zones[size_t(b)];
    // Centres with each division truncated toward zero.
    const int64_t ax = (int64_t(za.xMin) + za.xMax) / 2, az = (int64_t(za.zMin) + za.zMax) / 2;
    const int64_t bx = (int64_t(zb.xMin) + zb.xMax) / 2, bz = (int64_t(zb.zMin) + zb.zMax) / 2;
    return std::max(Abs64(ax - bx), Abs64(az - bz));
}

// The zone where a search begins or ends, -1 only without zones. A point outside all of them gets
// the nearest zone, so a search can start from a spot slightly off the plan.
BkInt32 GrAStarPathfinder::SelectZone(BkInt32 x, BkInt32 z) const
{
    if (m_zones.empty())
        return -1;
    // The first zone after zone 0 that holds the point, else zone 0 when it
    // does; only a point outside every zone needs them all.
    if (const BkInt32 holding = FirstZoneContaining(x, z, 1); holding >= 0)
        return holding;
    if (ZoneContains(0, x, z))
        return 0;
    BkInt32 best = 0;
    int64_t bestDistance = PointZoneDistance(m_zones[0], x, z);
    for (size_t i = 1; i < m_zones.size(); ++i) {
        const int64_t d = PointZoneDistance(m_zones[i], x, z);
        // Strictly less, so among equally near zones the lowest index stays.
        if (d < bestDistance) {
            best = BkInt32(i);
            bestDistance = d;
        }
    }
    return best;
}

BkInt32 GrAStarPathfinder::IsPointInBase(const kit::V3d& point) const
{
    // Truncation comes first, so x = -0.9 counts as 0 and lies in a zone that begins at 0.
    return AnyZoneContains(GrTruncate(point.x), GrTruncate(point.z));
}

BkInt32 GrAStarPathfinder::IsSegmentInBase(const kit::V3d& a, const kit::V3d& b) const
{
    SegmentWalk walk;
    BkInt32 result = StartWalk(a, b, &walk);
    // A budget that cannot run out in practice, so a single call finishes the walk.
    int64_t budget = INT64_MAX;
    if (result == kPending)
        result = ContinueWalk(&walk, &budget);
    return result == kInside ? 1 : 0;
}

// Prepares a walk along the segment and settles the cases that need none. The answer is kInside or
// kOutside when already decided, or kPending when ContinueWalk has to test points.
BkInt32 GrAStarPathfinder::StartWalk(const kit::V3d& a, const kit::V3d& b, SegmentWalk* walk) const
{
    if (!BkIsFinite(a) || !BkIsFinite(b))
        return kOutside;
    const BkInt32 ax = GrTruncate(a.x), az = GrTruncate(a.z), bx = GrTruncate(b.x), bz = GrTruncate(b.z);
    const kit::V3d ta{float(ax), a.y, float(az)};
    const kit::V3d tb{float(bx), b.y, float(bz)};
    const float length = BkMaxAxisDistance(ta, tb);
    // The factor is one fifteenth. A length of 100 gives k = 6, steps of about 16.7 units and five
    // points to test; a length of 44 gives k = 2 and only the middle point.
    int64_t k = GrTruncate(length * 0.06666667f);
    if (k <= 1)
        return kInside;  // shorter than 30 units: not tested
    // Asked after the short case, so a short segment counts as inside even when there are no
    // zones.
    if (m_zones.empty())
        return kOutside;
    // The points of the walk lie at most 22.5 units apart on every axis, the
    // first and the last within that of the ends: a segment longer across
    // than the zones' extent by more than twice that has one outside them.
    const int64_t across = std::max(Abs64(int64_t(bx) - ax), Abs64(int64_t(bz) - az));
    if (across > m_extent + 50)
        return kOutside;
    // A segment long only in height: no more than two points a unit across.
    k = std::min(k, 2 * across + 2);
    walk->stepX = (tb.x - ta.x) / float(k);
    walk->stepZ = (tb.z - ta.z) / float(k);
    walk->x = ta.x;
    walk->z = ta.z;
    // Only the points between the ends are tested, which is one fewer than the steps.
    walk->left = k - 1;
    walk->last = -1;
    return kPending;
}

// Tests points until one lies outside, the walk ends or the budget is used up. The walk holds its
// own position, so a later call goes on where this one stopped.
BkInt32 GrAStarPathfinder::ContinueWalk(SegmentWalk* walk, int64_t* budget) const
{
    for (; walk->left > 0 && *budget > 0; --walk->left, --*budget) {
        ++m_pointsTested;
        walk->x += walk->stepX;
        walk->z += walk->stepZ;
        const BkInt32 px = GrTruncate(walk->x), pz = GrTruncate(walk->z);
        // Successive points mostly lie in the zone of the point before: it is asked first.
        if (walk->last >= 0 && ZoneContains(walk->last, px, pz))
            continue;
        walk->last = FirstZoneContaining(px, pz);
        if (walk->last < 0)
            return kOutside;
    }
    // The points left decide, not the budget: a walk whose last point used the last of the budget
    // is finished.
    return walk->left > 0 ? kPending : kInside;
}

// --- open and closed sets ---------------------------------------------------

bool GrAStarPathfinder::OpenLess(BkInt32 a, BkInt32 b) const
{
    // Smallest f first, and among equals the one put in earlier. Order numbers are not shared
    // within a search, so no two entries tie and the order of expansion is fixed.
    const Node& na = m_nodes[size_t(a)];
    const Node& nb = m_nodes[size_t(b)];
    return na.f < nb.f || (na.f == nb.f && na.order < nb.order);
}

// Parents slide down into the gap and the zone is written once, where it comes to rest. Each move
// also updates heapSlot, which OpenReposition needs to find a zone in the heap.
void GrAStarPathfinder::HeapUp(BkInt32 slot)
{
    const BkInt32 zone = m_heap[size_t(slot)];
    while (slot > 0) {
        const BkInt32 parent = (slot - 1) / 2;
        if (!OpenLess(zone, m_heap[size_t(parent)]))
            break;
        m_heap[size_t(slot)] = m_heap[size_t(parent)];
        m_nodes[size_t(m_heap[size_t(slot)])].heapSlot = slot;
        slot = parent;
    }
    m_heap[size_t(slot)] = zone;
    m_nodes[size_t(zone)].heapSlot = slot;
}

void GrAStarPathfinder::HeapDown(BkInt32 slot)
{
    const BkInt32 size = BkInt32(m_heap.size());
    const BkInt32 zone = m_heap[size_t(slot)];
    for (;;) {
        BkInt32 child = slot * 2 + 1;
        if (child >= size)
            break;
        // The smaller child moves up, otherwise it would end below its larger sibling. The size
        // test covers a last parent with one child.
        if (child + 1 < size && OpenLess(m_heap[size_t(child + 1)], m_heap[size_t(child)]))
            ++child;
        if (!OpenLess(m_heap[size_t(child)], zone))
            break;
        m_heap[size_t(slot)] = m_heap[size_t(child)];
        m_nodes[size_t(m_heap[size_t(slot)])].heapSlot = slot;
        slot = child;
    }
    m_heap[size_t(slot)] = zone;
    m_nodes[size_t(zone)].heapSlot = slot;
}

// The caller sets f beforehand, since HeapUp compares it. A node's set is 1 while open, 2 once
// expanded and 0 when in neither.
void GrAStarPathfinder::OpenPush(BkInt32 zone)
{
    Node& node = m_nodes[size_t(zone)];
    node.set = 1;
    node.order = m_order++;
    m_heap.push_back(zone);
    HeapUp(BkInt32(m_heap.size()) - 1);
}

// The heap must not be empty. The zone is in neither set on return; Step marks it closed after
// looking at its neighbours.
BkInt32 GrAStarPathfinder::OpenPopMin()
{
    const BkInt32 zone = m_heap.front();
    const BkInt32 last = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty()) {
        m_heap[0] = last;
        HeapDown(0);
    }
    m_nodes[size_t(zone)].set = 0;
    m_nodes[size_t(zone)].heapSlot = -1;
    return zone;
}

void GrAStarPathfinder::OpenReposition(BkInt32 zone)
{
    // Taken out and put back: among equal f it now comes last.
    Node& node = m_nodes[size_t(zone)];
    node.order = m_order++;
    // HeapUp may move the zone, so its slot is read again for HeapDown. At most one of the two
    // moves it.
    HeapUp(node.heapSlot);
    HeapDown(m_nodes[size_t(zone)].heapSlot);
}

// Clears only the nodes the last search used, so a short search on a large plan stays cheap. This
// needs every changed node to be listed in m_touched.
void GrAStarPathfinder::ResetSets()
{
    for (BkInt32 zone : m_touched)
        m_nodes[size_t(zone)] = Node();
    m_touched.clear();
    m_heap.clear();
    m_order = 0;
}

// --- the search ---------------------------------------------------------------

BkInt32 GrAStarPathfinder::Step()
{
    // One call does one piece of work: set up, expand a single zone, judge the outcome or go on
    // straightening. It answers kWorking until a result is known. A result puts the state back to
    // 0, so another call would search again between the same end points.
    switch (m_state) {
    case 0: {
        m_state = 1;
        ResetSets();
        m_current = -1;
        m_startZone = SelectZone(m_startX, m_startZ);
        m_goalZone = SelectZone(m_goalX, m_goalZ);
        if (m_startZone >= 0) {
            Node& start = m_nodes[size_t(m_startZone)];
            start.g = 0;
            start.h = ZoneDistance(m_startZone, m_goalZone);
            start.f = start.h;
            start.parent = -1;
            start.portal = -1;
            start.touched = true;
            m_touched.push_back(m_startZone);
            OpenPush(m_startZone);
        }
        return kWorking;
    }
    case 1: {
        if (m_heap.empty()) {
            // Only a path finder without zones gets here.
            m_state = 2;
            return kWorking;
        }
        // Example with three zones in a row, centres 100 apart, from first to last: the start has
        // g 0 and h 200, the middle 100 and 100, the goal 200 and 0. Each f is 200, and each zone
        // is expanded once.
        m_current = OpenPopMin();
        const Zone& zone = m_zones[size_t(m_current)];
        const int64_t currentG = m_nodes[size_t(m_current)].g;
        for (size_t i = 0; i < zone.portals.size(); ++i) {
            const BkInt32 n = zone.portals[i].neighbour;
            Node& node = m_nodes[size_t(n)];
            const int64_t g = currentG + ZoneDistance(m_current, n);
            if (node.set == 0) {
                if (!node.touched) {
                    node.touched = true;
                    m_touched.push_back(n);
                }
                // The estimate depends only on the zone and the goal, so it is computed at the
                // first visit and the cheaper routes below replace only g and f.
                node.g = g;
                node.h = ZoneDistance(n, m_goalZone);
                node.f = g + node.h;
                node.parent = m_current;
                // The index counts in the parent's portal list, not in this zone's; BuildPath
                // looks it up there.
                node.portal = BkInt32(i);
                OpenPush(n);
            } else if (node.set == 2 && g < node.g) {
                node.g = g;
                node.f = g + node.h;
                node.parent = m_current;
                node.portal = BkInt32(i);
                OpenPush(n);
            } else if (node.set == 1 && g < node.g) {
                node.g = g;
                node.f = g + node.h;
                node.parent = m_current;
                node.portal = BkInt32(i);
                OpenReposition(n);
            }
        }
        m_nodes[size_t(m_current)].set = 2;
        // The search ends when the goal is taken from the heap, not when it is first seen, because
        // a cheaper way to it may still turn up until then. An emptied heap ends it too.
        if (!m_heap.empty() && m_current != m_goalZone)
            return kWorking;
        m_state = 2;
        return kWorking;
    }
    case 2:
        m_state = 0;
        // Tells the goal reached from the heap run dry. Without zones both indexes are -1 and
        // would compare equal, hence the first test.
        if (m_current >= 0 && m_current == m_goalZone) {
            BuildPath(m_current);
            // A short path is finished within this same call; otherwise the rest is spread over
            // later steps.
            if (Straighten())
                return kFound;
            m_state = kStraightening;
            return kWorking;
        }
        return kNoPath;
    case kStraightening:
        if (!Straighten())
            return kWorking;
        m_state = 0;
        return kFound;
    default:
        return kNoPath;
    }
}

// Follows the parents from the goal back to the start and sets up the straightening of the points
// found.
void GrAStarPathfinder::BuildPath(BkInt32 goalNode)
{
    // The points are gathered goal first, then turned round.
    std::vector<kit::V3d>& raw = m_pendingRaw;
    raw.clear();
    raw.push_back(ClampIntoZone(m_zones[size_t(m_goalZone)], m_goalX, m_goalZ));
    BkInt32 zone = goalNode;
    // A well-formed search visits each zone once on the way back; the bound
    // keeps a corrupted parent chain from looping.
    for (size_t guard = 0; m_nodes[size_t(zone)].parent != -1 && guard < m_zones.size(); ++guard) {
        const Node& node = m_nodes[size_t(zone)];
        const Portal& portal = m_zones[size_t(node.parent)].portals[size_t(node.portal)];
        // One draw serves both coordinates, which keeps the point on the line of the portal: from
        // (0, 100) to (40, 100), a draw of 0.25 gives (10, 100). Repeated searches can therefore
        // give different paths.
        const float r = BkRandom::DrawUniform();
        raw.push_back(kit::V3d{float(portal.x0) + r * float(portal.x1 - portal.x0), 0.0f,
                               float(portal.z0) + r * float(portal.z1 - portal.z0)});
        zone = node.parent;
    }
    // The start is used as given, while the goal was pulled into its zone, so a path can begin
    // outside the zones.
    raw.push_back(kit::V3d{float(m_startX), 0.0f, float(m_startZ)});
    std::reverse(raw.begin(), raw.end());

    m_pendingPath.clear();
    m_pendingPath.push_back(raw.front());
    m_straightFrom = 0;
    m_haveCandidates = false;
    m_walking = false;
    // Done after the reversal, because Straighten refers to the points by their position in
    // start-first order.
    m_sight.IndexPoints(raw);
}

// Lists the points worth a walk from the current one. The cost may push the budget below zero,
// which the callers' tests allow for.
void GrAStarPathfinder::FindCandidates(int64_t* budget)
{
    int64_t cells = 0;
    const bool known = m_sight.Candidates(m_pendingRaw, m_straightFrom, &m_candidates, &cells);
    *budget -= cells;  // a cell looked at costs as a point tested
    if (!known) {
        // The grid cannot tell: every later point, farthest first.
        m_candidates.clear();
        // The very next point is left out, as Straighten falls back on it without a walk. With six
        // points and the current one at 1, the list is 5, 4, 3.
        for (size_t j = m_pendingRaw.size() - 1; j > m_straightFrom + 1; --j)
            m_candidates.push_back(j);
    }
    m_candidateAt = 0;
    m_haveCandidates = true;
}

bool GrAStarPathfinder::Straighten()
{
    // From each kept point, jump to the farthest later point that can be
    // walked to in a straight line (the next one when none can); the points
    // no walk can reach are not tried. The points left to try and the walk
    // under way carry over to the next step.
    const std::vector<kit::V3d>& raw = m_pendingRaw;
    // BuildPath stores at least the start and the goal, so this does not wrap below zero.
    const size_t last = raw.size() - 1;
    int64_t budget = kStraightenBudget;
    while (m_straightFrom != last) {
        size_t next = m_straightFrom + 1;
        if (!m_haveCandidates) {
            if (budget <= 0)
                return false;
            FindCandidates(&budget);
        }
        // Example: from point 0 with candidates 4, 3, 2, if the walks to 4 and 3 leave the zones
        // and the one to 2 does not, point 2 is kept and point 1 dropped.
        while (m_candidateAt < m_candidates.size()) {
            if (budget <= 0)
                return false;
            const size_t tried = m_candidates[m_candidateAt];
            BkInt32 result = kPending;
            // A walk interrupted by the budget is resumed and not started afresh, so the points
            // already tested are not paid for twice.
            if (!m_walking) {
                --budget;  // a segment started costs a point, tested or not
                result = StartWalk(raw[m_straightFrom], raw[tried], &m_walk);
                m_walking = result == kPending;
            }
            if (m_walking) {
                result = ContinueWalk(&m_walk, &budget);
                if (result == kPending)
                    return false;
                m_walking = false;
            }
            if (result == kInside) {
                next = tried;
                break;
            }
            ++m_candidateAt;
        }
        m_pendingPath.push_back(raw[next]);
        m_straightFrom = next;
        m_haveCandidates = false;
    }
    // Both finished lists are published together; until here the previous path stays readable. The
    // old buffers are cleared and filled again by the next search.
    std::swap(m_rawPath, m_pendingRaw);
    std::swap(m_path, m_pendingPath);
    return true;
}

// Sets the end points in whole units. The goal is shifted by a random part of the spread, but only
// if the target lies in a zone, and the shifted point is held inside that zone.
void GrAStarPathfinder::Target(const kit::V3d& start, const kit::V3d& target, float spread)
{
    m_startX = GrTruncate(start.x);
    m_startZ = GrTruncate(start.z);
    const BkInt32 tx = GrTruncate(target.x);
    const BkInt32 tz = GrTruncate(target.z);
    const float r1 = BkRandom::DrawUniform();
    const float r2 = BkRandom::DrawUniform();
    // The sum is formed in 64 bits and limited afterwards, so a target near the integer limit does
    // not overflow.
    const auto saturate = [](int64_t v) { return BkInt32(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const BkInt32 gx = saturate(int64_t(tx) + GrTruncate(r1 * spread));
    const BkInt32 gz = saturate(int64_t(tz) + GrTruncate(r2 * spread));
    m_goalX = tx;
    m_goalZ = tz;
    // The first zone holding the target sets the limits. Example: x from 0 to 100, target 90,
    // spread 40 and a draw of 0.5 give 110, held at 100. A target outside every zone keeps its
    // exact place.
    for (size_t i = 0; i < m_zones.size(); ++i) {
        if (ZoneContains(BkInt32(i), tx, tz)) {
            const kit::V3d goal = ClampIntoZone(m_zones[i], gx, gz);
            m_goalX = BkInt32(goal.x);
            m_goalZ = BkInt32(goal.z);
            break;
        }
    }
}

BkInt32 GrAStarPathfinder::FindPath(const kit::V3d& start, const kit::V3d& target, float spread)
{
    Target(start, target, spread);
    BkInt32 result;
    // Runs all steps within this call, so a long search holds the caller up until it is done.
    do
        result = Step();
    while (result == kWorking);
    return result == kFound ? 1 : 0;
}

// For searches spread over time: the end points are set and one step is made; FindPathLoop makes
// the further ones until the answer is no longer kWorking.
BkInt32 GrAStarPathfinder::FindPathInit(const kit::V3d& start, const kit::V3d& target, float spread)
{
    Target(start, target, spread);
    return Step();
}

BkInt32 GrAStarPathfinder::FindPathLoop() { return Step(); }

void GrAStarPathfinder::ShowZones() const
{
    WScene* scene = W3dDebugScene();
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root)
        return;
    for (const Zone& zone : m_zones) {
        W3dBoxNode* box = W3dBoxNode::Create();
        if (!box)
            continue;
        box->SetBox({float(zone.xMin), 0.0f, float(zone.zMax)}, {float(zone.xMax), 1000.0f, float(zone.zMin)},
                    {255, 0, 0, 255});
        // A box the root does not take has no other holder and is deleted here.
        if (!root->AddChild(box))
            delete box;
    }
}

namespace {

// The console's "showAstar" reaches the level's path finder through the spy.
// The other entries of the hooks (the camera actor's) are kept.
struct ShowZonesInstaller {
    ShowZonesInstaller()
    {
        // Static because its address is handed over and must outlive the constructor.
        static GrSpyCommandHooks hooks;
        if (const GrSpyCommandHooks* installed = GrGetSpyCommandHooks())
            hooks = *installed;
        hooks.showZones = [](BkRoot* pathFinder) {
            if (auto* finder = BkCast<GrAStarPathfinder>(pathFinder))
                finder->ShowZones();
        };
        GrSetSpyCommandHooks(&hooks);
    }
};
const ShowZonesInstaller g_showZonesInstaller;

}  // namespace

// A test of the zone display: the zones of a fixed resource, which does not
// become the level's path finder.
BK_COMMAND(CmdLoadAstar, "loadAstar", "")
{
    const char* id = "LEVEL04_TEST_GRASTAR";
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* loaded = resources ? resources->GetLoadedResource(id) : nullptr;
    if (auto* finder = BkCast<GrAStarPathfinder>(loaded))
        finder->ShowZones();
    else
        std::printf("loadAstar: no path finder %s\n", id);
    // Nobody holds a reference on the resource, so it is deleted here; one in use elsewhere is
    // left alone. This also covers an object of another class.
    if (loaded && loaded->m_refCount <= 0)
        delete loaded;
    return 1;
}
