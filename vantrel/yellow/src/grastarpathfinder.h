// The A* path finder of a level: walking paths for non-player actors over a
// walkable area described as axis-aligned rectangles (zones) in the x-z plane,
// joined by portals (the shared edge segments between neighbouring zones).
//
// The search is A* over zones with integer coordinates and costs: the cost of
// a move and the estimate to the goal are both the chessboard distance
// between zone centres. It runs to the end in one call (FindPath) or one step
// per call (FindPathInit, then FindPathLoop), so a search can be spread over
// frames. The zone path becomes points (a random point on each crossed
// portal) and is straightened by a line-of-walk test (IsSegmentInBase). The
// straightening goes on over as many steps as it needs, each testing at most
// kStraightenBudget points (and grid cells), so that no step of a long path
// takes long; a whole search (FindPath) gives the same path. From each kept
// point it tries, farthest first, only the later points a walk could reach
// (GrAStarSight): the others would be refused, so the path is the one that
// trying every later point gives, and a long winding path costs about as
// much per kept point as a short one.
//
// A grid over the zones' extent lists the zones that overlap each cell, so
// that finding the zones of a point looks at a few zones, not all of them.
//
// The resource ("GRASTAR", chunk 261) is a zone count and the zones, each
// followed by its portals (docs/scenario.md). Counts and neighbour indices are
// checked at load: portals naming no zone are dropped, and a file whose counts
// do not fit its bytes, or whose coordinates lie beyond kCoordinateLimit,
// leaves the path finder without zones.
#pragma once

#include "bkroot.h"
#include "grastarsight.h"

#include "kit/types.h"

#include <cstdint>
#include <utility>
#include <vector>

class GrAStarPathfinder : public BkRoot {
    BK_DECLARE_CLASS(GrAStarPathfinder)
public:
    struct Portal {
        BkInt32 x0 = 0, z0 = 0, x1 = 0, z1 = 0;
        BkInt32 neighbour = 0;
    };
    struct Zone {
        BkInt32 xMin = 0, zMax = 0, xMax = 0, zMin = 0;
        std::vector<Portal> portals;
    };
    // The largest distance of a zone or portal coordinate from 0 that a
    // file may hold; a file beyond it loads no zones.
    static constexpr BkInt32 kCoordinateLimit = 1 << 20;
    // Results of a search step.
    enum : BkInt32 { kWorking = 1, kFound = 2, kNoPath = 3 };
    // Search states: idle, searching, searched, straightening the path.
    enum : BkInt32 { kIdle = 0, kSearching = 1, kSearched = 2, kStraightening = 3 };
    // The most points (segment samples, and one per segment tried) a search
    // step tests while it straightens a path.
    static constexpr BkInt32 kStraightenBudget = 2048;

    GrAStarPathfinder();
    ~GrAStarPathfinder() override;

    // A copy of the zones (the search state and the lists start empty).
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the zones when the chunk (261, 0, 0) is there; 1 in every case.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    // Writes the chunk LoadResource reads; 1 when every value was written.
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override { return "GRASTAR"; }

    // Replaces the zones (the tools and tests build path finders this way);
    // the portals must name zones of the list.
    void SetZones(std::vector<Zone> zones);
    const std::vector<Zone>& GetZones() const { return m_zones; }

    // 1 when a path from start to target was found (GetPath holds it), else 0.
    BkInt32 FindPath(const kit::V3d& start, const kit::V3d& target, float spread);
    // Sets up a search and runs its first step (1).
    BkInt32 FindPathInit(const kit::V3d& start, const kit::V3d& target, float spread);
    // One step of the search under way: 1 working, 2 found, 3 no path.
    BkInt32 FindPathLoop();
    // 1 when the truncated (x, z) lies in a zone.
    BkInt32 IsPointInBase(const kit::V3d& point) const;
    // 1 when the walk from a to b stays in the zones; segments shorter than
    // 30 units are not tested, nor are the end points. A point that is not
    // finite gives 0, as does a segment reaching further across than the
    // zones' extent (some point of its walk lies outside them); the walk
    // takes at most two points a unit of its length across.
    BkInt32 IsSegmentInBase(const kit::V3d& a, const kit::V3d& b) const;

    // The points the segment walks have tested so far (the walks of
    // IsSegmentInBase and of the straightening), a measure of their work.
    int64_t GetPointsTested() const { return m_pointsTested; }

    // The straightened path of the last search that found one, and the
    // points it was made from.
    const std::vector<kit::V3d>& GetPath() const { return m_path; }
    const std::vector<kit::V3d>& GetRawPath() const { return m_rawPath; }

    // The search owner: the actor whose incremental search is under way (not
    // counted; the script functions set and clear it).
    void* GetSearchOwner() const { return m_searchOwner; }
    void SetSearchOwner(void* owner) { m_searchOwner = owner; }
    BkInt32 GetSearchState() const { return m_state; }
    void ResetSearch() { m_state = 0; }

    // The zone a point is searched from: the first zone after zone 0 that
    // holds it, else the nearest (zone 0 on ties); -1 without zones.
    BkInt32 SelectZone(BkInt32 x, BkInt32 z) const;

    // Debug display: one opaque red box node per zone, from (x min, 0, z max)
    // to (x max, 1000, z min), attached to the root of the current camera's
    // scene, where they stay. Nothing without a current camera in a scene.
    void ShowZones() const;

private:
    // A segment walk under way: the point reached, the step, the points
    // left to test and the zone that held the last one.
    struct SegmentWalk {
        float x = 0.0f, z = 0.0f, stepX = 0.0f, stepZ = 0.0f;
        int64_t left = 0;
        BkInt32 last = -1;
    };
    enum : BkInt32 { kOutside = 0, kInside = 1, kPending = 2 };
    // Sets up the walk from a to b: kInside or kOutside when that is known
    // at once, else kPending.
    BkInt32 StartWalk(const kit::V3d& a, const kit::V3d& b, SegmentWalk* walk) const;
    // Tests up to *budget points of the walk (taking them off the budget).
    BkInt32 ContinueWalk(SegmentWalk* walk, int64_t* budget) const;

    // Zones by grid cell: the zones overlapping cell c are
    // m_cellZones[m_cellStart[c] .. m_cellStart[c + 1]), in index order.
    struct ZoneGrid {
        int64_t x0 = 0, z0 = 0, cell = 1;
        int64_t columns = 0, rows = 0;
        std::vector<BkInt32> cellStart;
        std::vector<BkInt32> cellZones;
    };
    void BuildGrid();
    // The zones of the cell holding (x, z), or an empty range.
    std::pair<const BkInt32*, const BkInt32*> CellZones(BkInt32 x, BkInt32 z) const;
    // The first zone in index order, from `from` on, that holds (x, z); -1 for none.
    BkInt32 FirstZoneContaining(BkInt32 x, BkInt32 z, BkInt32 from = 0) const;

    struct Node {
        int64_t g = 0;
        int64_t h = 0;
        int64_t f = 0;
        BkInt32 parent = -1;
        BkInt32 portal = -1;
        uint64_t order = 0;    // insertion order: equal f leave the open set first in, first out
        BkInt32 set = 0;       // 0 in no set, 1 open, 2 closed
        BkInt32 heapSlot = -1;
        bool touched = false;  // listed in m_touched, reset before the next search
    };

    BkInt32 Step();
    void BuildPath(BkInt32 goalNode);
    // Straightens on within the budget; true once the path is complete.
    bool Straighten();
    BkInt32 ZoneContains(BkInt32 zone, BkInt32 x, BkInt32 z) const;
    BkInt32 AnyZoneContains(BkInt32 x, BkInt32 z) const;
    int64_t ZoneDistance(BkInt32 a, BkInt32 b) const;
    void ResetSets();
    void PrepareSets();
    void OpenPush(BkInt32 zone);
    BkInt32 OpenPopMin();
    void OpenReposition(BkInt32 zone);
    bool OpenLess(BkInt32 a, BkInt32 b) const;
    void HeapUp(BkInt32 slot);
    void HeapDown(BkInt32 slot);
    void Target(const kit::V3d& start, const kit::V3d& target, float spread);

    void* m_searchOwner = nullptr;
    BkInt32 m_state = 0;
    std::vector<Zone> m_zones;
    // Open and closed sets: one node per zone, the open set a binary heap on
    // (f, insertion order); the zones touched by the search are reset next time.
    std::vector<Node> m_nodes;
    std::vector<BkInt32> m_heap;
    std::vector<BkInt32> m_touched;
    uint64_t m_order = 0;
    std::vector<kit::V3d> m_rawPath;
    std::vector<kit::V3d> m_path;
    ZoneGrid m_grid;
    mutable int64_t m_pointsTested = 0;
    int64_t m_extent = 0;  // the zones' extent: the larger side of the box round them

    // The path being straightened: its points, the point reached, the
    // later points to try from it (farthest first), the one tried and the
    // walk to it. The lists above keep the last path until it is complete.
    std::vector<kit::V3d> m_pendingRaw;
    std::vector<kit::V3d> m_pendingPath;
    size_t m_straightFrom = 0;
    std::vector<size_t> m_candidates;
    size_t m_candidateAt = 0;
    bool m_haveCandidates = false;
    bool m_walking = false;
    SegmentWalk m_walk;
    // The cells a walk accepted by the segment test cannot meet, which
    // spare the straightening the points no walk can reach (built with the
    // zones).
    GrAStarSight m_sight;
    // Fills m_candidates for the point reached; its cost off the budget.
    void FindCandidates(int64_t* budget);

    // The search under way: its points, zones and the node taken last.
    BkInt32 m_startX = 0, m_startZ = 0, m_goalX = 0, m_goalZ = 0;
    BkInt32 m_startZone = -1;
    BkInt32 m_goalZone = -1;
    BkInt32 m_current = -1;
};

// A real coordinate truncated toward zero to an integer, saturated to the
// 32-bit range (NaN gives 0).
BkInt32 GrTruncate(float value);
