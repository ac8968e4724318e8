/*
 * Finds what a line, point, sphere or box meets in a world (sector triangles, sectors, atomics by
 * bounding sphere) or in one atomic's geometry, and picks the nearest rendered atomic under a
 * camera pixel. Each query reduces the primitive to an axis-aligned box to reject cheaply, then
 * runs the exact test for the primitive's type and hands each hit to the caller's callback, whose
 * null answer ends the walk. The distance handed over is a fraction of the line from 0 to 1, a
 * plain length for a point, and a length divided by the radius or half diagonal for a sphere or
 * box. The geometric tests below hold no state, so the queries share them freely.
 */
#include "kit/collision.h"

#include "kit/atomic.h"
#include "kit/atomicindex.h"
#include "kit/sectorindex.h"
#include "kit/camera.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/raster.h"
#include "kit/viewmath.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// Differences and products of float coordinates are carried in double here, because the cross
// products and discriminants below subtract nearly equal numbers and would lose most of their
// digits in float.
struct D3 {
    double x, y, z;
};
D3 ToD(const V3d& v) { return {v.x, v.y, v.z}; }
D3 Sub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Barycentric slack that keeps a line through a shared edge from slipping
// between two triangles.
constexpr double kEdgeSlack = 1e-7;

// fmin and fmax drop a NaN operand when the other is a number, so a bad coordinate can vanish from
// the bounds. FiniteBounds therefore checks the primitive's own values instead of the resulting
// box.
V3d Min3(const V3d& a, const V3d& b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
V3d Max3(const V3d& a, const V3d& b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }

V3d BoxCenter(const BBox& b) { return (b.inf + b.sup) * 0.5f; }
float BoxHalfDiagonal(const BBox& b) { return V3dLength(b.sup - b.inf) * 0.5f; }

// The box that holds the primitive; false for an unknown type.
bool PrimitiveBounds(const Intersection& is, V3d* lo, V3d* hi)
{
    // The corners are written only when the answer is true, and the queries rely on the false
    // answer to refuse an unknown type before they walk anything.
    switch (is.type) {
    case IntersectionType::Line:
        *lo = Min3(is.line.start, is.line.end);
        *hi = Max3(is.line.start, is.line.end);
        return true;
    case IntersectionType::Point: {
        // A point meets what lies within the tolerance of it.
        const V3d t{kPointTolerance, kPointTolerance, kPointTolerance};
        *lo = is.point - t;
        *hi = is.point + t;
        return true;
    }
    case IntersectionType::Sphere: {
        V3d r{is.sphere.radius, is.sphere.radius, is.sphere.radius};
        *lo = is.sphere.center - r;
        *hi = is.sphere.center + r;
        return true;
    }
    case IntersectionType::Box:
        *lo = is.box.inf;
        *hi = is.box.sup;
        return true;
    default:
        return false;
    }
}

// The primitive's box widened by a margin for the rounding of the triangle
// tests and for their slack along a triangle of a model of bounding sphere
// `model`; false when the primitive or the sphere holds a value that is no
// finite number.
bool FiniteBounds(const Intersection& is, const Sphere& model, V3d* lo, V3d* hi)
{
    auto finite = [](const V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    // The model's sphere takes part because the margin is sized from it; a non-finite radius or
    // centre would make the widened box useless for rejecting triangles.
    bool ok = std::isfinite(model.radius) && finite(model.center);
    switch (is.type) {
    case IntersectionType::Line:
        ok = ok && finite(is.line.start) && finite(is.line.end);
        break;
    case IntersectionType::Point:
        ok = ok && finite(is.point);
        break;
    case IntersectionType::Sphere:
        ok = ok && finite(is.sphere.center) && std::isfinite(is.sphere.radius);
        break;
    case IntersectionType::Box:
        ok = ok && finite(is.box.inf) && finite(is.box.sup);
        break;
    default:
        return false;
    }
    if (!ok || !PrimitiveBounds(is, lo, hi))
        return false;
    // The margin grows with the coordinates, as float rounding does. For a model sphere of radius
    // 1 at the origin and a box from -1 to 1 on each axis, size is 1 + 1 + 0 + 1 + 1 = 4 and the
    // margin 0.0004. Both corners are measured before either is moved.
    float size = 1.0f + std::fabs(model.radius) + std::fmax(std::fabs(model.center.x),
                                                            std::fmax(std::fabs(model.center.y), std::fabs(model.center.z)));
    for (const V3d* v : {lo, hi})
        size += std::fmax(std::fabs(v->x), std::fmax(std::fabs(v->y), std::fabs(v->z)));
    const float margin = 1e-4f * size;
    const V3d m{margin, margin, margin};
    *lo = *lo - m;
    *hi = *hi + m;
    return true;
}

// Whether the primitive meets a box.
bool PrimitiveMeetsBox(const Intersection& is, const BBox& box)
{
    switch (is.type) {
    case IntersectionType::Line: {
        float t0, t1;
        return LineBoxIntersection(is.line, box, &t0, &t1);
    }
    case IntersectionType::Point: {
        // The box is grown by the tolerance on each side, so a point just outside a sector can
        // still reach a triangle lying on that sector's face.
        const V3d t{kPointTolerance, kPointTolerance, kPointTolerance};
        return BoxContains(BBox{box.sup + t, box.inf - t}, is.point);
    }
    case IntersectionType::Sphere:
        return SphereTouchesBox(is.sphere, box);
    case IntersectionType::Box:
        return BoxesOverlap(box, is.box.inf, is.box.sup);
    default:
        return false;
    }
}

// Whether the primitive meets a triangle, and the distance (see collision.h).
bool PrimitiveMeetsTriangle(const Intersection& is, const V3d& a, const V3d& b, const V3d& c, float* distance)
{
    // Callers may read the distance only after a true answer, since several paths return false
    // without writing it.
    switch (is.type) {
    case IntersectionType::Line:
        return LineTriangleIntersection(is.line, a, b, c, distance);
    case IntersectionType::Point: {
        float d = V3dLength(ClosestPointOnTriangle(is.point, a, b, c) - is.point);
        *distance = d;
        return d <= kPointTolerance;
    }
    case IntersectionType::Sphere:
        return SphereTriangleIntersection(is.sphere, a, b, c, distance);
    case IntersectionType::Box: {
        if (!BoxTriangleIntersection(is.box, a, b, c))
            return false;
        // Zero means the triangle passes through the box's centre and 1 is the distance of a
        // corner. A box shrunk to a point has no half diagonal, so it reports 0 rather than
        // dividing by zero.
        V3d centre = BoxCenter(is.box);
        float h = BoxHalfDiagonal(is.box);
        float d = V3dLength(ClosestPointOnTriangle(centre, a, b, c) - centre);
        *distance = h > 0.0f ? d / h : 0.0f;
        return true;
    }
    default:
        return false;
    }
}

// Whether the primitive meets a sphere, and the distance (see collision.h).
bool PrimitiveMeetsSphere(const Intersection& is, const Sphere& s, float* distance)
{
    switch (is.type) {
    case IntersectionType::Line: {
        // A miss comes back as -1, so the sign alone decides; a line that starts inside the sphere
        // gives 0 and counts as a hit.
        float u = LineSphereIntersection(is.line, s);
        *distance = u;
        return u >= 0.0f;
    }
    case IntersectionType::Point: {
        float d = V3dLength(is.point - s.center);
        *distance = d;
        return d <= s.radius;
    }
    case IntersectionType::Sphere: {
        // Dividing by the primitive's own radius puts the value above 1 when the other sphere's
        // centre lies outside it: radii 2 and 3 with centres 4 apart meet, at distance 2.
        float d = V3dLength(is.sphere.center - s.center);
        *distance = is.sphere.radius > 0.0f ? d / is.sphere.radius : 0.0f;
        return d <= is.sphere.radius + s.radius;
    }
    case IntersectionType::Box: {
        if (!SphereTouchesBox(s, is.box))
            return false;
        float h = BoxHalfDiagonal(is.box);
        float d = V3dLength(s.center - BoxCenter(is.box));
        *distance = h > 0.0f ? d / h : 0.0f;
        return true;
    }
    default:
        return false;
    }
}

// The largest factor by which the matrix lengthens a vector: exact for
// matrices with perpendicular axes, a bound for sheared ones.
float MaxStretch(const Matrix& m)
{
    // The tolerance scales with the axis lengths, so the test for perpendicular axes does not
    // depend on the matrix's scale. Perpendicular axes of lengths 2, 1 and 1 give 2; otherwise the
    // root of the summed squares is used, which is never less than the true stretch, so a sphere
    // scaled by it cannot come out too small.
    float lr = V3dLength(m.right), lu = V3dLength(m.up), la = V3dLength(m.at);
    float tol = 1e-4f * lr * lu + 1e-4f * lu * la + 1e-4f * la * lr;
    if (std::fabs(V3dDot(m.right, m.up)) <= tol && std::fabs(V3dDot(m.up, m.at)) <= tol &&
        std::fabs(V3dDot(m.at, m.right)) <= tol)
        return std::fmax(lr, std::fmax(lu, la));
    return std::sqrt(lr * lr + lu * lu + la * la);
}
}  // namespace

V3d TriangleNormal(const V3d& a, const V3d& b, const V3d& c)
{
    // The normal follows the corner order: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping
    // two corners flips it.
    D3 n = Cross(Sub(ToD(b), ToD(a)), Sub(ToD(c), ToD(a)));
    double len = std::sqrt(Dot(n, n));
    // Written as a negated comparison so that a NaN length is caught along with zero; a triangle
    // without area yields the default vector instead of a division by zero.
    if (!(len > 0.0))
        return V3d{};
    return V3d{float(n.x / len), float(n.y / len), float(n.z / len)};
}

// Solves |s + t*d| = r for the smaller root, the point where the line enters. From (0,0,0) to
// (10,0,0) with a sphere of radius 1 at (5,0,0): cc = 24, a = 100, b = -50, disc = 100, so t = (50
// - 10) / 100 = 0.4. Returns -1 when the segment does not reach the sphere.
float LineSphereIntersection(const Line& line, const Sphere& sphere)
{
    D3 s = Sub(ToD(line.start), ToD(sphere.center));
    D3 d = Sub(ToD(line.end), ToD(line.start));
    double r = sphere.radius;
    double cc = Dot(s, s) - r * r;
    if (cc <= 0.0)
        return 0.0f;  // starts inside
    // A line of no length can only hit by starting inside, which has been answered above; this
    // also keeps the division by a below valid.
    double a = Dot(d, d);
    if (!(a > 0.0))
        return -1.0f;
    double b = Dot(d, s);
    double disc = b * b - a * cc;
    if (disc < 0.0)
        return -1.0f;
    double t = (-b - std::sqrt(disc)) / a;
    // The infinite line may meet the sphere before the start or beyond the end; only roots on the
    // segment count.
    if (!(t >= 0.0 && t <= 1.0))
        return -1.0f;
    return float(t);
}

// The Möller-Trumbore test: u and v are the barycentric weights of b and c at the crossing, and t
// is the fraction along the line. The sign of the determinant is not tested, so triangles are hit
// from either side. The fraction is written only on a hit.
bool LineTriangleIntersection(const Line& line, const V3d& a, const V3d& b, const V3d& c, float* fraction)
{
    D3 o = ToD(line.start);
    D3 d = Sub(ToD(line.end), o);
    D3 e1 = Sub(ToD(b), ToD(a));
    D3 e2 = Sub(ToD(c), ToD(a));
    D3 p = Cross(d, e2);
    double det = Dot(e1, p);
    // Parallel (or no line, or no triangle): relative to the sizes involved.
    double scale = std::sqrt(Dot(d, d) * Dot(e1, e1) * Dot(e2, e2));
    if (!(std::fabs(det) > 1e-12 * scale))
        return false;
    double inv = 1.0 / det;
    D3 s = Sub(o, ToD(a));
    double u = Dot(s, p) * inv;
    if (u < -kEdgeSlack || u > 1.0 + kEdgeSlack)
        return false;
    D3 q = Cross(s, e1);
    double v = Dot(d, q) * inv;
    if (v < -kEdgeSlack || u + v > 1.0 + kEdgeSlack)
        return false;
    double t = Dot(e2, q) * inv;
    // The slack applies to the triangle's edges alone; the line's ends are exact, so the fraction
    // handed back is always within 0 to 1.
    if (!(t >= 0.0 && t <= 1.0))
        return false;
    *fraction = float(t);
    return true;
}

namespace {
V3d ClosestPointOnSegment(const V3d& p, const V3d& a, const V3d& b)
{
    const V3d ab = b - a;
    const float len2 = V3dDot(ab, ab);
    // With both ends equal there is no direction to project on, so the shared point is the answer
    // and the division below is avoided.
    if (!(len2 > 0.0f))
        return a;
    const float t = V3dDot(p - a, ab) / len2;
    return t <= 0.0f ? a : t >= 1.0f ? b : a + ab * t;
}
}  // namespace

// Works from dot products that tell which corner, edge or face region holds p, and returns as soon
// as one claims it. The order matters: the later edge and face formulas assume that the earlier
// regions have been ruled out.
V3d ClosestPointOnTriangle(const V3d& p, const V3d& a, const V3d& b, const V3d& c)
{
    // A degenerate triangle (two corners equal, or all three in a line) is
    // the segments between its corners: the nearest point of the three.
    {
        const D3 n = Cross(Sub(ToD(b), ToD(a)), Sub(ToD(c), ToD(a)));
        const D3 e[3] = {Sub(ToD(b), ToD(a)), Sub(ToD(c), ToD(b)), Sub(ToD(a), ToD(c))};
        double longest = 0.0;
        for (const D3& edge : e)
            longest = std::max(longest, Dot(edge, edge));
        // n squared and longest squared are both fourth powers of a length, so the limit is
        // independent of scale. With a longest edge of 1, a triangle lower than about 0.000001 is
        // handled as its three edges. The negated comparison also takes the case where all corners
        // coincide and both sides are 0.
        if (!(Dot(n, n) > 1e-12 * longest * longest)) {
            const V3d q[3] = {ClosestPointOnSegment(p, a, b), ClosestPointOnSegment(p, b, c),
                              ClosestPointOnSegment(p, c, a)};
            int best = 0;
            for (int i = 1; i < 3; ++i)
                if (V3dLength(q[i] - p) < V3dLength(q[best] - p))
                    best = i;
            return q[best];
        }
    }
    // Regions of the triangle's Voronoi diagram, vertices and edges first.
    V3d ab = b - a, ac = c - a, ap = p - a;
    float d1 = V3dDot(ab, ap), d2 = V3dDot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    V3d bp = p - b;
    float d3 = V3dDot(ab, bp), d4 = V3dDot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    // vc, vb and va are the unnormalised weights of c, b and a. A weight of zero or less puts the
    // projection of p on or beyond the edge opposite that corner.
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // d1 and d3 are the projections of p on ab measured from a and from b. With ab = (4,0,0)
        // and p one unit along it, d1 = 4 and d3 = -12, so v = 4 / 16 = 0.25.
        float v = d1 / (d1 - d3);
        return a + ab * v;
    }
    V3d cp = p - c;
    float d5 = V3dDot(ab, cp), d6 = V3dDot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        float w = d2 / (d2 - d6);
        return a + ac * w;
    }
    float va = d3 * d6 - d5 * d4;
    // The two differences are the projections measured from b and from c along bc; both must be
    // non-negative for the nearest point to lie between those corners.
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return b + (c - b) * w;
    }
    float sum = va + vb + vc;
    if (!(sum != 0.0f))
        return a;  // degenerate
    float denom = 1.0f / sum;
    // The face is the only region left, so the weights are scaled to sum to 1 and the point is p
    // projected on the plane.
    float v = vb * denom, w = vc * denom;
    return a + ab * v + ac * w;
}

bool SphereTriangleIntersection(const Sphere& sphere, const V3d& a, const V3d& b, const V3d& c, float* distance)
{
    V3d q = ClosestPointOnTriangle(sphere.center, a, b, c);
    float d = V3dLength(q - sphere.center);
    // Touching counts as meeting, and a NaN distance fails the negated comparison and is refused.
    if (!(d <= sphere.radius))
        return false;
    *distance = sphere.radius > 0.0f ? d / sphere.radius : 0.0f;
    return true;
}

bool BoxTriangleIntersection(const BBox& box, const V3d& a, const V3d& b, const V3d& c)
{
    // Separating axes: the box's three, the triangle's normal and the nine
    // cross products of their edges.
    V3d centre = BoxCenter(box);
    V3d h = (box.sup - box.inf) * 0.5f;
    // An inverted box, with inf above sup on some axis, holds nothing and so meets nothing.
    if (h.x < 0 || h.y < 0 || h.z < 0)
        return false;
    // Moving the triangle so that the box's centre is the origin lets each axis compare the
    // triangle's span with a symmetric range from -r to r.
    V3d v[3] = {a - centre, b - centre, c - centre};
    for (int k = 0; k < 3; ++k) {
        float lo = std::fmin(Axis(v[0], k), std::fmin(Axis(v[1], k), Axis(v[2], k)));
        float hi = std::fmax(Axis(v[0], k), std::fmax(Axis(v[1], k), Axis(v[2], k)));
        if (lo > Axis(h, k) || hi < -Axis(h, k))
            return false;
    }
    V3d e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    // True when the triangle's projection lies wholly beyond the box's on this axis. If an edge is
    // parallel to a box axis their cross product is zero, every term is 0 and neither strict
    // comparison holds, so such an axis never separates them falsely.
    auto separated = [&](const V3d& axis) {
        float p0 = V3dDot(v[0], axis), p1 = V3dDot(v[1], axis), p2 = V3dDot(v[2], axis);
        float r = h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
        float lo = std::fmin(p0, std::fmin(p1, p2)), hi = std::fmax(p0, std::fmax(p1, p2));
        return lo > r || hi < -r;
    };
    const V3d unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const V3d& edge : e)
        for (const V3d& u : unit)
            if (separated(V3dCross(u, edge)))
                return false;
    // The triangle's plane comes last; with no separating axis among the thirteen, the two convex
    // shapes must meet.
    return !separated(V3dCross(e[0], e[1]));
}

// Clips the line's 0 to 1 range against the box one axis at a time. On an axis where the line runs
// from -1 to 3 and the box from 0 to 2, the range narrows to 0.25 to 0.75. A line starting inside
// gets enter 0, and mere touching counts. The outputs are written only on success.
bool LineBoxIntersection(const Line& line, const BBox& box, float* enter, float* leave)
{
    // A line with a coordinate that is not a finite number lies nowhere.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(Axis(line.start, k)) || !std::isfinite(Axis(line.end, k)))
            return false;
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 3; ++k) {
        double s = Axis(line.start, k);
        double d = double(Axis(line.end, k)) - s;
        double lo = Axis(box.inf, k), hi = Axis(box.sup, k);
        // A line that does not move along this axis is either within the slab for its whole length
        // or never, and dividing by d would give infinities or NaN.
        if (d == 0.0) {
            if (!(s >= lo && s <= hi))
                return false;
            continue;
        }
        double a = (lo - s) / d, b = (hi - s) / d;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (!(t0 <= t1))
            return false;
    }
    *enter = float(t0);
    *leave = float(t1);
    return true;
}

// Returns null only when there is no callback or the primitive's type is unknown; a walk ended
// early by the callback still returns the world. Vertices are used as stored, with no transform.
World* World::ForAllIntersections(const Intersection& is, WorldTriangleCallback callback, void* data)
{
    V3d lo, hi;
    if (!callback || !PrimitiveBounds(is, &lo, &hi))
        return nullptr;
    // Answering true moves on to the next sector, also when this one is missed; false ends the
    // whole walk and is given only when the callback asks for it.
    const auto inSector = [&](WorldSector* s) {
        const BBox& box = s->GetBoundingBox();
        // The part of the primitive inside the sector, as a box, against
        // each triangle's box first.
        V3d plo = Max3(lo, box.inf), phi = Min3(hi, box.sup);
        if (is.type == IntersectionType::Line) {
            // Where the line crosses the box tells whether it meets it.
            float t0, t1;
            if (!LineBoxIntersection(is.line, box, &t0, &t1))
                return true;
            // A long diagonal line has a huge bounding box, so the box is taken anew from just the
            // piece inside this sector, which rejects far more triangles.
            V3d d = is.line.end - is.line.start;
            plo = Min3(is.line.start + d * t0, is.line.start + d * t1);
            phi = Max3(is.line.start + d * t0, is.line.start + d * t1);
        } else if (!PrimitiveMeetsBox(is, box)) {
            return true;
        }
        // The margin keeps rounding in the clipped piece from rejecting a triangle the exact test
        // would accept. A sector 100 units across at its widest gets 0.0101.
        float margin = 1e-4f * (1.0f + std::fmax(std::fabs(box.sup.x - box.inf.x),
                                                 std::fmax(std::fabs(box.sup.y - box.inf.y), std::fabs(box.sup.z - box.inf.z))));
        V3d m{margin, margin, margin};
        plo = plo - m;
        phi = phi + m;
        const V3d* pos = s->GetVertices();
        const Triangle* tris = s->GetTriangles();
        for (int i = 0; i < s->TriangleCount(); ++i) {
            const Triangle& t = tris[i];
            const V3d& a = pos[t.v[0]];
            const V3d& b = pos[t.v[1]];
            const V3d& c = pos[t.v[2]];
            if ((a.x < plo.x && b.x < plo.x && c.x < plo.x) || (a.x > phi.x && b.x > phi.x && c.x > phi.x) ||
                (a.y < plo.y && b.y < plo.y && c.y < plo.y) || (a.y > phi.y && b.y > phi.y && c.y > phi.y) ||
                (a.z < plo.z && b.z < plo.z && c.z < plo.z) || (a.z > phi.z && b.z > phi.z && c.z > phi.z))
                continue;
            float distance;
            if (!PrimitiveMeetsTriangle(is, a, b, c, &distance))
                continue;
            // The triangle record lives on the stack for one call, so a callback must copy what it
            // wants to keep.
            CollisionTriangle ct;
            ct.normal = TriangleNormal(a, b, c);
            ct.vertices[0] = a;
            ct.vertices[1] = b;
            ct.vertices[2] = c;
            ct.index = i;
            if (!callback(&is, s, &ct, distance, data))
                return false;
        }
        return true;
    };
    // A box (a body's room) meets the sectors about it through the sector
    // index, in the world's sector order; lines and spheres walk the tree.
    if (is.type == IntersectionType::Box)
        if (SectorIndex* index = WorldAccess::MakeSectorIndex(this)) {
            index->ForEachNear(this, lo, hi, inSector);
            return this;
        }
    VisitSectors(this, lo, hi, inSector);
    return this;
}

World* World::ForAllAtomicIntersections(const Intersection& is, WorldAtomicCallback callback, void* data)
{
    return WorldAccess::AtomicIntersections(this, is, callback, data, true);
}

// Runs in two passes: the first collects each atomic whose bounding sphere meets the primitive,
// the second looks up a sector for each and calls back in the order collected. Passing false for
// indexed skips the index and takes the placed atomics directly.
World* WorldAccess::AtomicIntersections(World* w, const Intersection& is, World::WorldAtomicCallback callback,
                                        void* data, bool indexed)
{
    V3d lo, hi;
    if (!callback || !PrimitiveBounds(is, &lo, &hi))
        return nullptr;
    // The atomics met are gathered before any callback runs (a callback may
    // change the world); a walk meets few, kept without allocating.
    struct Met {
        Atomic* atomic;
        Sphere sphere;
        float distance;
    };
    constexpr int kInline = 16;
    Met near[kInline];
    int count = 0;
    std::vector<Met, Allocator<Met>> more;
    auto consider = [&](Atomic* atomic, const Sphere& s) {
        // Boxes first: most atomics lie far from the primitive.
        const float r = s.radius;
        if (s.center.x + r < lo.x || s.center.x - r > hi.x || s.center.y + r < lo.y || s.center.y - r > hi.y ||
            s.center.z + r < lo.z || s.center.z - r > hi.z)
            return;
        float distance;
        if (!PrimitiveMeetsSphere(is, s, &distance))
            return;
        // The inline array fills first and the vector takes the rest, so 20 hits split into 16 and
        // 4. Reading the array and then the vector below keeps the gathered order.
        if (count < kInline)
            near[count++] = Met{atomic, s, distance};
        else
            more.push_back(Met{atomic, s, distance});
    };
    // The world's index offers the atomics about the primitive's box, in the
    // world's order; without one (no memory for it), every atomic is placed.
    if (AtomicIndex* index = indexed ? MakeIndex(w) : nullptr)
        index->ForEachNear(w, lo, hi, [&](Atomic* atomic, const Sphere& s) {
            // The collidable check is made here, per atomic, before any geometry is compared.
            if (IsCollidable(atomic))
                consider(atomic, s);
        });
    else
        ForEachPlacedAtomic(w, true, consider);
    auto visit = [&](const Met& m) {
        // The first sector met by both the primitive and the sphere.
        WorldSector* sector = nullptr;
        V3d r{m.sphere.radius, m.sphere.radius, m.sphere.radius};
        // The walk is limited to the overlap of the primitive's box and the sphere's box, and the
        // false answer stops it at the first match.
        VisitSectors(w, Max3(lo, m.sphere.center - r), Min3(hi, m.sphere.center + r), [&](WorldSector* s) {
            if (SphereTouchesBox(m.sphere, s->GetBoundingBox()) && PrimitiveMeetsBox(is, s->GetBoundingBox())) {
                sector = s;
                return false;
            }
            return true;
        });
        return callback(&is, sector, m.atomic, m.distance, data) != nullptr;
    };
    for (int i = 0; i < count; ++i)
        if (!visit(near[i]))
            return w;
    for (const Met& m : more)
        if (!visit(m))
            break;
    return w;
}

World* World::ForAllSectorIntersections(const Intersection& is, WorldSectorCallback callback, void* data)
{
    V3d lo, hi;
    if (!callback || !PrimitiveBounds(is, &lo, &hi))
        return nullptr;
    VisitSectors(this, lo, hi, [&](WorldSector* s) {
        if (!PrimitiveMeetsBox(is, s->GetBoundingBox()))
            return true;
        return callback(&is, s, data) != nullptr;
    });
    return this;
}

// Moves the primitive into model space once instead of moving each triangle into the world. The
// callback gets the original primitive, but the triangle's corners and normal are in model space.
// Null means that the arguments cannot be used; an atomic with nothing to test is returned as it
// is, without a call.
Atomic* AtomicForAllIntersections(Atomic* atomic, const Intersection& is, AtomicTriangleCallback callback, void* data)
{
    V3d lo, hi;
    Geometry* g = atomic ? atomic->GetGeometry() : nullptr;
    if (!g || !callback || !PrimitiveBounds(is, &lo, &hi))
        return nullptr;
    // Only the first morph target is tested, whatever others the geometry has.
    const MorphTarget* target = g->GetMorphTarget(0);
    if (!target || !target->positions || g->TriangleCount() == 0)
        return atomic;
    // The primitive in model space.
    Intersection local = is;
    // Without a frame the primitive is taken to be in model space already.
    if (Frame* f = atomic->GetFrame()) {
        Matrix inv;
        if (!MatrixInvert(&inv, *f->GetLTM()))
            return atomic;  // a frame that flattens the atomic: nothing to meet
        switch (is.type) {
        case IntersectionType::Line:
            // An affine transform keeps fractions along a line, so the distance found in model
            // space is valid on the world line too, and hits on different atomics can be compared.
            local.line.start = V3dTransformPoint(is.line.start, inv);
            local.line.end = V3dTransformPoint(is.line.end, inv);
            break;
        case IntersectionType::Point:
            local.point = V3dTransformPoint(is.point, inv);
            break;
        case IntersectionType::Sphere:
            local.sphere.center = V3dTransformPoint(is.sphere.center, inv);
            // Under uniform scale, distances and radius change by the same factor, so their ratio
            // is unchanged. Under uneven scale the largest stretch makes the local sphere enclose
            // the true shape.
            local.sphere.radius = is.sphere.radius * MaxStretch(inv);
            break;
        case IntersectionType::Box: {
            V3d corners[8];
            // The bits of i choose the corner: 1 takes sup on x, 2 on y and 4 on z, so i = 5 is
            // sup.x, inf.y, sup.z. All eight are needed because a rotation can make any of them an
            // extreme; the local box is their axis-aligned bound.
            for (int i = 0; i < 8; ++i)
                corners[i] = V3dTransformPoint({i & 1 ? is.box.sup.x : is.box.inf.x, i & 2 ? is.box.sup.y : is.box.inf.y,
                                                i & 4 ? is.box.sup.z : is.box.inf.z},
                                               inv);
            local.box.inf = local.box.sup = corners[0];
            for (const V3d& c : corners) {
                local.box.inf = Min3(local.box.inf, c);
                local.box.sup = Max3(local.box.sup, c);
            }
            break;
        }
        default:
            break;
        }
    }
    // Each triangle's box against the primitive's first, as in the sectors'
    // walk: a triangle wholly to one side of it meets nothing. The box is
    // widened for the tests' rounding and their slack along the triangle
    // (relative to the model's size); a primitive or a model with a value
    // that is no finite number is tested triangle by triangle.
    V3d plo{}, phi{};
    const bool boxed = FiniteBounds(local, target->sphere, &plo, &phi);
    const V3d* pos = target->positions;
    const Triangle* tris = g->GetTriangles();
    for (int i = 0; i < g->TriangleCount(); ++i) {
        const Triangle& t = tris[i];
        const V3d& a = pos[t.v[0]];
        const V3d& b = pos[t.v[1]];
        const V3d& c = pos[t.v[2]];
        if (boxed &&
            ((a.x < plo.x && b.x < plo.x && c.x < plo.x) || (a.x > phi.x && b.x > phi.x && c.x > phi.x) ||
             (a.y < plo.y && b.y < plo.y && c.y < plo.y) || (a.y > phi.y && b.y > phi.y && c.y > phi.y) ||
             (a.z < plo.z && b.z < plo.z && c.z < plo.z) || (a.z > phi.z && b.z > phi.z && c.z > phi.z)))
            continue;
        float distance;
        if (!PrimitiveMeetsTriangle(local, a, b, c, &distance))
            continue;
        CollisionTriangle ct;
        ct.normal = TriangleNormal(a, b, c);
        ct.vertices[0] = a;
        ct.vertices[1] = b;
        ct.vertices[2] = c;
        ct.index = i;
        if (!callback(&is, atomic, &ct, distance, data))
            break;
    }
    return atomic;
}

// Returns the rendered atomic whose triangles the pixel's line meets first, or null when it meets
// none or the camera is in no world.
Atomic* CameraPickAtomic(Camera* camera, const V2d& pixel, const V2d& viewport)
{
    World* world = camera ? camera->GetWorld() : nullptr;
    Line line;
    if (!world || !CameraPixelLine(camera, pixel, viewport, &line))
        return nullptr;
    Intersection is;
    is.type = IntersectionType::Line;
    is.line = line;
    PlacedAtomics placed;
    WorldAccess::PlaceAtomics(world, false, &placed);
    Atomic* best = nullptr;
    // Hits are fractions of at most 1, so 2 stands for no hit yet and any real hit beats it.
    float bestDistance = 2.0f;
    for (const PlacedAtomic& p : placed) {
        Geometry* g = p.atomic->GetGeometry();
        if (!(p.atomic->GetFlags() & AtomicRender) || !g || g->TriangleCount() == 0)
            continue;
        float enter = LineSphereIntersection(line, p.sphere);
        // The triangles lie within the bounding sphere, so none can be nearer than the point where
        // the line enters it; an atomic entered at 0.6 is skipped once a hit at 0.5 is known.
        if (enter < 0.0f || enter >= bestDistance)
            continue;
        // Starting from the best so far means the callback can only lower the value, and an
        // unchanged value below means this atomic brought nothing nearer. On a tie the earlier
        // atomic is kept.
        float nearest = bestDistance;
        AtomicForAllIntersections(
            p.atomic, is,
            [](const Intersection*, Atomic*, CollisionTriangle* t, float d, void* data) {
                float* n = static_cast<float*>(data);
                if (d < *n)
                    *n = d;
                // Triangles come in index order, not by distance, so the walk must go on after a
                // hit; the non-null answer keeps it going.
                return t;
            },
            &nearest);
        if (nearest < bestDistance) {
            bestDistance = nearest;
            best = p.atomic;
        }
    }
    return best;
}

// Uses the camera's raster size as the viewport, so the pixel must be in that raster's
// coordinates. No camera or no raster gives null.
Atomic* CameraPickAtomic(Camera* camera, const V2d& pixel)
{
    Raster* r = camera ? camera->GetRaster() : nullptr;
    if (!r)
        return nullptr;
    return CameraPickAtomic(camera, pixel, V2d{float(r->Width()), float(r->Height())});
}

}  // namespace kit
