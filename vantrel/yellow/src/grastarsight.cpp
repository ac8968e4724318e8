#include "grastarsight.h"

#include "bklink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

BK_LINK_HOOK(grastarsight)

namespace {

// Directions are measured by a pseudo-angle: 0 to 4 once round, growing with
// the angle (the position along the diamond |x| + |z| = 1), cheaper than the
// angle itself and as good for ordering directions.
constexpr double kTurn = 4.0;
// Directions closer than this count as touching; far below the unit the
// margins keep to spare, even across the largest grid.
constexpr double kTolerance = 1e-12;
// How far outside the zones' box a kept point may lie for the margins to
// hold (a start point off the zones).
constexpr int64_t kAllowance = 1024;
// The grid's largest cell count: the cell side doubles until it fits.
constexpr int64_t kMostCells = int64_t(1) << 21;

using Span = std::pair<double, double>;

// The pseudo-angle of (x, z), not both 0.
double Direction(double x, double z)
{
    const double t = z / (std::fabs(x) + std::fabs(z));
    return x >= 0.0 ? (z >= 0.0 ? t : kTurn + t) : 2.0 - t;
}

// [lo, hi] (0 <= lo, narrower than half a turn) as one or two spans within
// [0, kTurn].
int Split(double lo, double hi, Span parts[2])
{
    if (hi > kTurn) {
        parts[0] = {lo, kTurn};
        parts[1] = {0.0, hi - kTurn};
        return 2;
    }
    parts[0] = {lo, hi};
    return 1;
}

// The position of a cell of ring r (r > 0) round its square, 0 to 8r - 1.
int64_t RingIndex(int64_t dx, int64_t dz, int64_t r)
{
    if (dz == -r && dx < r)
        return dx + r;
    if (dx == r && dz < r)
        return 3 * r + dz;
    if (dz == r && dx > -r)
        return 5 * r - dx;
    return 7 * r - dz;
}

void RingCell(int64_t index, int64_t r, int64_t* dx, int64_t* dz)
{
    if (index < 2 * r) {
        *dx = index - r, *dz = -r;
    } else if (index < 4 * r) {
        *dx = r, *dz = index - 3 * r;
    } else if (index < 6 * r) {
        *dx = 5 * r - index, *dz = r;
    } else {
        *dx = -r, *dz = 7 * r - index;
    }
}

// The largest rounding a sum of the walk gathers: up to `steps` additions
// of numbers below `magnitude`, each off by half a unit in the last place,
// and the step's own rounding carried over a walk of `length`.
double Drift(double steps, double magnitude, double length)
{
    int exponent = 0;
    std::frexp(magnitude, &exponent);  // magnitude < 2^exponent
    return steps * std::ldexp(1.0, exponent - 25) + length * std::ldexp(1.0, -22);
}

}  // namespace

void GrAStarSight::Build(const std::vector<Box>& zones, int64_t extent)
{
    m_columns = m_rows = 0;
    m_open.clear();
    m_points.clear();
    m_occupied.clear();
    bool any = false;
    int64_t x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    for (const Box& b : zones) {
        if (b.xMin > b.xMax || b.zMin > b.zMax)
            continue;
        if (!any)
            x0 = b.xMin, z0 = b.zMin, x1 = b.xMax, z1 = b.zMax, any = true;
        x0 = std::min(x0, b.xMin), z0 = std::min(z0, b.zMin);
        x1 = std::max(x1, b.xMax), z1 = std::max(z1, b.zMax);
    }
    if (!any)
        return;
    // A walk the segment test accepts lies within its step (22.5 at most on
    // each axis), the truncation of its points and of its ends (a unit
    // each), and what its sums rounded, of a zone; one unit more is kept to
    // spare, so that a direction that only grazes a blocked cell is refused
    // as well.
    const double steps = double(extent + 50) / 15.0 + 2.0;
    const double length = double(extent + 50);
    auto margin = [&](int64_t lo, int64_t hi) {
        const double magnitude = double(std::max(std::llabs(lo), std::llabs(hi)) + kAllowance + 64);
        return int64_t(std::ceil(22.5 + 2.0 + 0.01 + Drift(steps, magnitude, length))) + 1;
    };
    m_marginX = margin(x0, x1);
    m_marginZ = margin(z0, z1);
    m_reachX0 = double(x0 - kAllowance), m_reachX1 = double(x1 + kAllowance);
    m_reachZ0 = double(z0 - kAllowance), m_reachZ1 = double(z1 + kAllowance);

    m_cell = 16;
    for (;;) {
        m_x0 = x0 - m_marginX - 2 * m_cell;
        m_z0 = z0 - m_marginZ - 2 * m_cell;
        m_columns = (x1 + m_marginX + 2 * m_cell - m_x0) / m_cell + 1;
        m_rows = (z1 + m_marginZ + 2 * m_cell - m_z0) / m_cell + 1;
        if (m_columns * m_rows <= kMostCells)
            break;
        m_cell *= 2;
    }
    // The cells meeting a zone grown by the margins are open: marked row by
    // row, from running counts of where the zones crossing the row begin
    // and end. Cell i spans [x0 + i c, x0 + (i + 1) c]: it meets [a, b]
    // from i = ceil((a - x0) / c) - 1 to floor((b - x0) / c).
    struct Span64 {
        int64_t row0, row1, column0, column1;
    };
    std::vector<Span64> spans;
    for (const Box& b : zones) {
        if (b.xMin > b.xMax || b.zMin > b.zMax)
            continue;
        spans.push_back(Span64{(b.zMin - m_marginZ - m_z0 + m_cell - 1) / m_cell - 1,
                               (b.zMax + m_marginZ - m_z0) / m_cell,
                               (b.xMin - m_marginX - m_x0 + m_cell - 1) / m_cell - 1,
                               (b.xMax + m_marginX - m_x0) / m_cell});
    }
    std::sort(spans.begin(), spans.end(), [](const Span64& a, const Span64& b) { return a.row0 < b.row0; });
    m_open.assign(size_t(m_columns * m_rows), false);
    std::vector<int32_t> counts(size_t(m_columns + 1), 0);
    std::vector<Span64> crossing;
    size_t next = 0;
    for (int64_t r = 0; r < m_rows; ++r) {
        while (next < spans.size() && spans[next].row0 <= r)
            crossing.push_back(spans[next++]);
        std::erase_if(crossing, [r](const Span64& s) { return s.row1 < r; });
        if (crossing.empty())
            continue;
        std::fill(counts.begin(), counts.end(), 0);
        for (const Span64& s : crossing) {
            counts[size_t(s.column0)] += 1;
            counts[size_t(s.column1 + 1)] -= 1;
        }
        int32_t running = 0;
        for (int64_t c = 0; c < m_columns; ++c) {
            running += counts[size_t(c)];
            if (running > 0)
                m_open[size_t(r * m_columns + c)] = true;
        }
    }
}

bool GrAStarSight::Blocked(int64_t column, int64_t row) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return true;
    return !m_open[size_t(row * m_columns + column)];
}

bool GrAStarSight::IsBlockedAt(double x, double z) const
{
    if (Empty())
        return true;
    return Blocked(int64_t(std::floor((x - double(m_x0)) / double(m_cell))),
                   int64_t(std::floor((z - double(m_z0)) / double(m_cell))));
}

void GrAStarSight::IndexPoints(const std::vector<kit::V3d>& points)
{
    for (const auto& [key, i] : m_points)
        m_occupied[size_t(key >> 6)] = 0;
    m_points.clear();
    m_outside.clear();
    m_heights = false;
    if (Empty() || points.size() < kFewest + 2)
        return;  // no visit is made
    for (size_t i = 0; i < points.size(); ++i) {
        const kit::V3d& p = points[i];
        // A point with a height makes the walk take more steps than the
        // margins allow for.
        if (p.y != 0.0f)
            m_heights = true;
        // A point off the grid (off the zones, where only a start point or
        // a portal of a faulty file lies) is always tried: the margins do
        // not hold far away, and one near the kept point is not tested.
        const double column = std::floor((double(p.x) - double(m_x0)) / double(m_cell));
        const double row = std::floor((double(p.z) - double(m_z0)) / double(m_cell));
        if (column >= 0.0 && row >= 0.0 && column < double(m_columns) && row < double(m_rows))
            m_points.emplace_back(int64_t(row) * m_columns + int64_t(column), i);
        else
            m_outside.push_back(i);
    }
    // The box of the cells of the points from each one on.
    m_after.assign(points.size() + 1, Range{});
    for (const auto& [key, i] : m_points) {
        Range& r = m_after[i];
        const int64_t column = key % m_columns, row = key / m_columns;
        r = Range{column, row, column, row};
    }
    for (size_t i = points.size(); i-- > 0;) {
        const Range& later = m_after[i + 1];
        Range& r = m_after[i];
        if (later.Empty())
            continue;
        if (r.Empty()) {
            r = later;
            continue;
        }
        r = Range{std::min(r.column0, later.column0), std::min(r.row0, later.row0), std::max(r.column1, later.column1),
                  std::max(r.row1, later.row1)};
    }
    std::sort(m_points.begin(), m_points.end());
    if (m_occupied.size() * 64 < size_t(m_columns * m_rows))
        m_occupied.assign(size_t((m_columns * m_rows + 63) / 64), 0);
    for (const auto& [key, i] : m_points)
        m_occupied[size_t(key >> 6)] |= uint64_t(1) << (key & 63);
}

void GrAStarSight::Gather(int64_t column, int64_t row, size_t first, std::vector<size_t>* out) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return;
    const int64_t key = row * m_columns + column;
    if (size_t(key >> 6) >= m_occupied.size() || !(m_occupied[size_t(key >> 6)] >> (key & 63) & 1))
        return;
    auto it = std::lower_bound(m_points.begin(), m_points.end(), std::pair<int64_t, size_t>(key, 0));
    for (; it != m_points.end() && it->first == key; ++it)
        if (it->second >= first)
            out->push_back(it->second);
}

bool GrAStarSight::Candidates(const std::vector<kit::V3d>& points, size_t from, std::vector<size_t>* out,
                              int64_t* cost)
{
    out->clear();
    const size_t first = from + 2;
    // A few later points cost less to try than the visit.
    if (first + kFewest > points.size())
        return false;
    const int64_t cellLimit = std::min<int64_t>(kCellLimit, kCellsAPoint * int64_t(points.size() - first));
    const kit::V3d& p = points[from];
    if (Empty() || m_heights || !(p.x >= m_reachX0 && p.x <= m_reachX1 && p.z >= m_reachZ0 && p.z <= m_reachZ1))
        return false;
    const double px = double(p.x), pz = double(p.z);
    const double cell = double(m_cell);
    const int64_t pc = int64_t(std::floor((px - double(m_x0)) / cell));
    const int64_t pr = int64_t(std::floor((pz - double(m_z0)) / cell));
    // Beyond this ring no cell holds a point from `first` on.
    const Range& later = m_after[std::min(first, points.size())];
    const int64_t lastRing = later.Empty() ? -1
                                           : std::max({std::llabs(later.column0 - pc), std::llabs(later.column1 - pc),
                                                       std::llabs(later.row0 - pr), std::llabs(later.row1 - pr)});
    // Points within this ring may lie under 30 units away, where the walk
    // tests nothing: they are all tried.
    const int64_t nearRings = 31 / m_cell + 2;

    // The directions a cell (not the kept point's nor next to it: it spans
    // less than half a turn) covers; a cell across the turn's start spans
    // from its corners near the end of the turn on past it.
    auto directions = [&](int64_t dx, int64_t dz, double* lo, double* hi) {
        const double ax = double(m_x0) + double(pc + dx) * cell - px, bx = ax + cell;
        const double az = double(m_z0) + double(pr + dz) * cell - pz, bz = az + cell;
        const double d[4] = {Direction(ax, az), Direction(bx, az), Direction(ax, bz), Direction(bx, bz)};
        const bool across = std::max({d[0], d[1], d[2], d[3]}) - std::min({d[0], d[1], d[2], d[3]}) > kTurn / 2.0;
        *lo = kTurn * 2.0, *hi = -1.0;
        for (double v : d) {
            if (across && v < kTurn / 2.0)
                v += kTurn;
            *lo = std::min(*lo, v);
            *hi = std::max(*hi, v);
        }
    };
    auto lit = [&](int64_t dx, int64_t dz) {
        double lo = 0.0, hi = 0.0;
        directions(dx, dz, &lo, &hi);
        Span parts[2];
        const int n = Split(lo, hi, parts);
        for (int i = 0; i < n; ++i) {
            // The first lit span not ending before the part: lit when it
            // begins before the part's end.
            const auto it = std::lower_bound(m_lit.begin(), m_lit.end(), parts[i].first - kTolerance,
                                             [](const Span& s, double v) { return s.second < v; });
            if (it != m_lit.end() && it->first <= parts[i].second + kTolerance)
                return true;
        }
        return false;
    };
    auto shade = [&](int64_t dx, int64_t dz) {
        double lo = 0.0, hi = 0.0;
        directions(dx, dz, &lo, &hi);
        Span parts[2];
        const int n = Split(lo, hi, parts);
        for (int i = 0; i < n; ++i)
            m_shadows.push_back(parts[i]);
    };
    // The ring's shadows leave the lit directions (merged first, so that
    // neighbouring blocked cells leave no sliver between them).
    auto darken = [&]() {
        if (m_shadows.empty())
            return;
        std::sort(m_shadows.begin(), m_shadows.end());
        size_t merged = 0;
        for (size_t i = 1; i < m_shadows.size(); ++i) {
            if (m_shadows[i].first <= m_shadows[merged].second + kTolerance)
                m_shadows[merged].second = std::max(m_shadows[merged].second, m_shadows[i].second);
            else
                m_shadows[++merged] = m_shadows[i];
        }
        m_shadows.resize(merged + 1);
        m_scratch.clear();
        size_t k = 0;
        for (const Span& s : m_lit) {
            double start = s.first;
            while (k < m_shadows.size() && m_shadows[k].second < start)
                ++k;
            bool left = true;
            for (size_t m = k; m < m_shadows.size() && m_shadows[m].first <= s.second; ++m) {
                if (m_shadows[m].first - start > kTolerance)
                    m_scratch.emplace_back(start, m_shadows[m].first);
                start = std::max(start, m_shadows[m].second);
                if (start >= s.second) {
                    left = false;
                    break;
                }
            }
            if (left && s.second - start > kTolerance)
                m_scratch.emplace_back(start, s.second);
        }
        m_lit.swap(m_scratch);
        m_shadows.clear();
    };

    m_lit.assign(1, Span{0.0, kTurn});
    m_shadows.clear();
    int64_t looked = 0;
    // The near rings: every cell, its points all tried; blocked cells from
    // the second ring on cast their shadows.
    m_ring.clear();
    for (int64_t r = 0; r <= std::min(nearRings, lastRing); ++r) {
        const int64_t count = r == 0 ? 1 : 8 * r;
        for (int64_t i = 0; i < count; ++i) {
            Cell c;
            if (r > 0)
                RingCell(i, r, &c.dx, &c.dz);
            ++looked;
            Gather(pc + c.dx, pr + c.dz, first, out);
            if (r >= 2 && Blocked(pc + c.dx, pr + c.dz))
                shade(c.dx, c.dz);
            if (r == nearRings)
                m_ring.push_back(c);
        }
        darken();
    }
    // Further out: the cells of each ring that a lit direction reaches, found
    // from the ring before through neighbouring cells (a straight line passes
    // from cell to neighbouring cell, and its ring never shrinks).
    for (int64_t r = nearRings + 1; r <= lastRing && !m_ring.empty() && !m_lit.empty(); ++r) {
        if (m_stamps.size() < size_t(8 * r))
            m_stamps.resize(size_t(8 * r), 0);
        if (++m_stamp == 0) {
            std::fill(m_stamps.begin(), m_stamps.end(), 0);
            m_stamp = 1;
        }
        m_next.clear();
        auto visit = [&](int64_t dx, int64_t dz) {
            const int64_t index = RingIndex(dx, dz, r);
            if (m_stamps[size_t(index)] == m_stamp)
                return;
            m_stamps[size_t(index)] = m_stamp;
            ++looked;
            if (lit(dx, dz))
                m_next.push_back(Cell{dx, dz});
        };
        for (const Cell& c : m_ring)
            for (int64_t a = -1; a <= 1; ++a)
                for (int64_t b = -1; b <= 1; ++b)
                    if (std::max(std::llabs(c.dx + a), std::llabs(c.dz + b)) == r)
                        visit(c.dx + a, c.dz + b);
        for (size_t i = 0; i < m_next.size(); ++i) {
            const int64_t index = RingIndex(m_next[i].dx, m_next[i].dz, r);
            for (const int64_t side : {index + 1, index + 8 * r - 1}) {
                int64_t dx = 0, dz = 0;
                RingCell(side % (8 * r), r, &dx, &dz);
                visit(dx, dz);
            }
        }
        for (const Cell& c : m_next) {
            if (Blocked(pc + c.dx, pr + c.dz))
                shade(c.dx, c.dz);
            else
                Gather(pc + c.dx, pr + c.dz, first, out);
        }
        darken();
        m_ring.swap(m_next);
        if (looked > cellLimit) {
            *cost += looked;
            out->clear();
            return false;
        }
    }
    *cost += looked;
    for (size_t i : m_outside)
        if (i >= first)
            out->push_back(i);
    std::sort(out->begin(), out->end(), std::greater<size_t>());
    out->erase(std::unique(out->begin(), out->end()), out->end());
    return true;
}
