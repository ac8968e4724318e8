// Which later points of a path a straight walk from one of its points could
// reach, so that the path finder's straightening tries only those.
//
// The straightening keeps, from each kept point, the farthest later point
// the segment walk (GrAStarPathfinder::IsSegmentInBase) accepts. A walk of
// 30 units or more tests points at most 22.5 units apart on each axis, so a
// segment it accepts lies wholly within a margin (that step, the
// truncations and the rounding its sums can gather) of the zones. A grid of
// square cells marks the cells that lie clear of every zone by more than
// that margin ("blocked"): a segment that meets a blocked cell is refused
// by the walk. From the kept point, the cells are visited ring by ring
// (square rings round its cell), tracking the directions not yet in the
// shadow of a blocked cell; a point lying in no cell such a direction
// reaches is refused by the walk and need not be tried. Points too near for
// the walk to test (under 30 units) are always tried.
//
// The cells the visit may look at are bounded (kCellLimit, and in proportion
// to the later points): past that, with few later points, or for a point
// the margin does not cover (far outside the zones), every later point is
// tried, as without the grid. The path is the same either way.
#pragma once

#include "kit/types.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class GrAStarSight {
public:
    // An axis-aligned rectangle of integer coordinates (closed).
    struct Box {
        int64_t xMin = 0, zMin = 0, xMax = 0, zMax = 0;
    };
    // The most cells one visit looks at before it gives up: this many, and
    // kCellsAPoint for each later point (about what trying it costs).
    static constexpr int64_t kCellLimit = 1 << 14;
    static constexpr int64_t kCellsAPoint = 64;
    // With fewer later points than this, trying them all costs less than a
    // visit: none is made.
    static constexpr size_t kFewest = 16;

    // Builds the grid for these zones (empty boxes, min above max, are
    // skipped); `extent` is the larger side of the box round them.
    void Build(const std::vector<Box>& zones, int64_t extent);
    bool Empty() const { return m_columns == 0; }

    // Indexes a path's points by cell (before Candidates on that path).
    void IndexPoints(const std::vector<kit::V3d>& points);
    // The points after from + 1 that a walk from points[from] may accept,
    // in descending order, into *out. False (and *out left empty) when the
    // grid cannot tell: then every later point must be tried. *cost gets the
    // cells looked at.
    bool Candidates(const std::vector<kit::V3d>& points, size_t from, std::vector<size_t>* out, int64_t* cost);

    // The grid's cell side and margins, for the tests.
    int64_t GetCell() const { return m_cell; }
    int64_t GetMarginX() const { return m_marginX; }
    int64_t GetMarginZ() const { return m_marginZ; }
    // 1 when the cell holding (x, z) is blocked (outside the grid: blocked).
    bool IsBlockedAt(double x, double z) const;

private:
    bool Blocked(int64_t column, int64_t row) const;
    // The points of a cell, from `first` on, appended to *out.
    void Gather(int64_t column, int64_t row, size_t first, std::vector<size_t>* out) const;

    int64_t m_x0 = 0, m_z0 = 0, m_cell = 8;
    int64_t m_columns = 0, m_rows = 0;
    int64_t m_marginX = 0, m_marginZ = 0;
    // The box a kept point must lie in for the margins to hold.
    double m_reachX0 = 0.0, m_reachX1 = 0.0, m_reachZ0 = 0.0, m_reachZ1 = 0.0;
    std::vector<bool> m_open;  // by row * columns + column: not blocked
    // The path's points by cell key (row * columns + column), sorted.
    std::vector<std::pair<int64_t, size_t>> m_points;
    // By cell key, a bit a cell: the cell holds a point of the path. Most
    // cells a visit looks at hold none, and the bit spares them the search
    // of m_points; cleared through m_points before the next path's.
    std::vector<uint64_t> m_occupied;
    // The path's points outside the box the margins cover, and whether any
    // point has a height (both leave the margins unproven).
    std::vector<size_t> m_outside;
    bool m_heights = false;
    // By point: the box of the cells of the points on the grid from it on.
    struct Range {
        int64_t column0 = 0, row0 = 0, column1 = -1, row1 = -1;
        bool Empty() const { return column1 < column0; }
    };
    std::vector<Range> m_after;

    // A visit's scratch: the ring under way and the next one, the marks of
    // the next ring's cells, the directions still lit and the ring's shadows.
    struct Cell {
        int64_t dx = 0, dz = 0;
    };
    std::vector<Cell> m_ring, m_next;
    std::vector<uint32_t> m_stamps;  // by ring position: visited when equal to m_stamp
    uint32_t m_stamp = 0;
    std::vector<std::pair<double, double>> m_lit, m_shadows, m_scratch;
};
