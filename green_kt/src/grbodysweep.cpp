#include "grbodysweep.h"

#include "bklink.h"

#include "kit/collision.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(grbodysweep)

namespace {

// A touch whose push leans less than 45 degrees from straight up bears the
// body as the ground does.
constexpr float kBearingCosine = 0.70710678f;
// An axis this far behind a face's plane stands inside the solid it bounds.
constexpr float kBehind = 0.01f;
// A push whose sideways part is shorter than this (of its length) has no
// way along the ground to give: straight up or down.
constexpr float kSideways = 1.0e-3f;
constexpr float kTiny = 1.0e-8f;
// Ways out of a solid that differ by less than this are about as short.
constexpr float kAsNear = 1.0f;
// Triangles further than this beyond the body's box along its move are not
// met (rounding kept clear).
constexpr float kTouchMargin = 0.5f;
// The search for a clear place: its rings at least this far apart (and a
// tenth of their radius beyond that), the places of a ring at most this far
// apart along it, and the halvings that bring a place found nearer along
// its way.
constexpr float kRingStep = 2.0f;
constexpr float kRingSpacing = 4.0f;
constexpr int kRingMost = 512;
constexpr int kNearerHalvings = 6;

using kit::V3d;

float Dot(const V3d& a, const V3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const V3d& v) { return std::sqrt(Dot(v, v)); }
V3d Flat(const V3d& v) { return {v.x, 0.0f, v.z}; }
float Clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// Closest points of two segments [p1, q1] and [p2, q2].
void ClosestOnSegments(const V3d& p1, const V3d& q1, const V3d& p2, const V3d& q2, V3d* c1, V3d* c2)
{
    const V3d d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
    float s = 0.0f, t = 0.0f;
    if (a <= kTiny && e <= kTiny) {
    } else if (a <= kTiny) {
        t = Clamp01(f / e);
    } else {
        const float c = Dot(d1, r);
        if (e <= kTiny) {
            s = Clamp01(-c / a);
        } else {
            const float b = Dot(d1, d2);
            const float denominator = a * e - b * b;
            s = denominator > kTiny * a * e ? Clamp01((b * f - c * e) / denominator) : 0.0f;
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = Clamp01(-c / a);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = Clamp01((b - c) / a);
            }
        }
    }
    *c1 = p1 + d1 * s;
    *c2 = p2 + d2 * t;
}

// Whether `p`, on the triangle's plane, lies within it (edges included).
bool OnTriangle(const V3d& p, const GrSweepTriangle& t)
{
    for (int i = 0; i < 3; ++i) {
        const V3d& a = t.v[i];
        const V3d& b = t.v[(i + 1) % 3];
        const V3d edge = b - a;
        const float side = Dot(kit::V3dCross(edge, p - a), t.normal);
        if (side < -1.0e-4f * Dot(edge, edge))
            return false;
    }
    return true;
}

// The point of the segment [a, b] nearest `p`.
V3d NearestOnSegment(const V3d& p, const V3d& a, const V3d& b)
{
    const V3d e = b - a;
    const float ee = Dot(e, e);
    return ee > kTiny ? a + e * Clamp01(Dot(p - a, e) / ee) : a;
}

// The point of the triangle nearest `p`: its foot on the plane when that
// lies within the triangle, else the nearest point of its edges. (Worked
// out from the corners' products, as for a small triangle, the sums lose
// tenths of a unit on one hundreds of metres across: a body that touches
// such a face stood in it.)
V3d NearestOnTriangle(const V3d& p, const GrSweepTriangle& t)
{
    const V3d foot = p - t.normal * Dot(t.normal, p - t.v[0]);
    bool within = true;
    for (int i = 0; i < 3 && within; ++i) {
        // Outside an edge by more than a thousandth of a unit.
        const V3d edge = t.v[(i + 1) % 3] - t.v[i];
        const float side = Dot(kit::V3dCross(edge, foot - t.v[i]), t.normal);
        within = side >= 0.0f || side * side <= 1.0e-6f * Dot(edge, edge);
    }
    if (within)
        return foot;
    V3d best = NearestOnSegment(p, t.v[0], t.v[1]);
    for (int i = 1; i < 3; ++i) {
        const V3d q = NearestOnSegment(p, t.v[i], t.v[(i + 1) % 3]);
        if (Dot(q - p, q - p) < Dot(best - p, best - p))
            best = q;
    }
    return best;
}

// The closest points of the segment [a, b] and the triangle; their distance.
float SegmentToTriangle(const V3d& a, const V3d& b, const GrSweepTriangle& t, V3d* onSegment, V3d* onTriangle)
{
    const float da = Dot(t.normal, a - t.v[0]), db = Dot(t.normal, b - t.v[0]);
    if (((da <= 0.0f && db >= 0.0f) || (da >= 0.0f && db <= 0.0f)) && da != db) {
        const V3d x = a + (b - a) * (da / (da - db));
        if (OnTriangle(x, t)) {
            *onSegment = *onTriangle = x;
            return 0.0f;
        }
    }
    float best = -1.0f;
    auto consider = [&](const V3d& s, const V3d& p) {
        const float d = Length(s - p);
        if (best < 0.0f || d < best) {
            best = d;
            *onSegment = s;
            *onTriangle = p;
        }
    };
    consider(a, NearestOnTriangle(a, t));
    if (!(a == b))
        consider(b, NearestOnTriangle(b, t));
    for (int i = 0; i < 3; ++i) {
        V3d s, p;
        ClosestOnSegments(a, b, t.v[i], t.v[(i + 1) % 3], &s, &p);
        consider(s, p);
    }
    return best;
}

// The lowest root of a x^2 + b x + c in [0, limit].
bool LowestRoot(float a, float b, float c, float limit, float* root)
{
    if (std::fabs(a) < kTiny)
        return false;
    const float determinant = b * b - 4.0f * a * c;
    if (determinant < 0.0f)
        return false;
    const float s = std::sqrt(determinant);
    float r1 = (-b - s) / (2.0f * a), r2 = (-b + s) / (2.0f * a);
    if (r1 > r2)
        std::swap(r1, r2);
    if (r1 >= 0.0f && r1 <= limit) {
        *root = r1;
        return true;
    }
    if (r2 >= 0.0f && r2 <= limit) {
        *root = r2;
        return true;
    }
    return false;
}

// A first touch: the fraction of the move and the push (unit, from the
// touched point to the body).
struct Touch {
    float t = 2.0f;
    V3d push;
    void Take(float time, const V3d& way)
    {
        if (time < t) {
            t = time;
            push = way;
        }
    }
};

// A touch of a corner or an edge: only where the move goes into it (where
// it leaves it, the body already stood against it: rounding put the touch
// at the move's start).
void TakeApproach(Touch* touch, float time, const V3d& push, const V3d& v)
{
    if (Dot(v, push) < 0.0f)
        touch->Take(time, push);
}

// A sphere (centre c, radius r) moved by v against the triangle.
void SphereAgainstTriangle(const V3d& c, float r, const V3d& v, const GrSweepTriangle& tri, float limit, Touch* touch)
{
    // Beyond the plane by more than the move can close: nothing to touch.
    if (std::fabs(Dot(tri.normal, c - tri.v[0])) > r + Length(v) + 1.0e-3f)
        return;
    const V3d nearest = NearestOnTriangle(c, tri);
    const V3d away = c - nearest;
    const float d = Length(away);
    const float sd = Dot(tri.normal, c - tri.v[0]);
    if (d < r) {
        // Touching or in it already: held only by a move that goes deeper.
        const V3d push = d > 1.0e-4f ? away * (1.0f / d) : tri.normal * (sd >= 0.0f ? 1.0f : -1.0f);
        if (Dot(v, push) < 0.0f)
            touch->Take(0.0f, push);
        return;
    }
    const float nv = Dot(tri.normal, v);
    if (std::fabs(nv) > kTiny) {
        // The face: the side of the sphere towards it reaches its plane.
        const float side = sd >= 0.0f ? 1.0f : -1.0f;
        const float t0 = (side * r - sd) / nv;
        if (side * nv < 0.0f && t0 >= 0.0f && t0 <= limit) {
            const V3d at = c + v * t0 - tri.normal * (side * r);
            if (OnTriangle(at, tri)) {
                touch->Take(t0, tri.normal * side);
                return;
            }
        }
    } else if (std::fabs(sd) >= r) {
        return;  // along the plane, never near it
    }
    const float vv = Dot(v, v);
    float t = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const V3d& p = tri.v[i];
        // The corner.
        if (LowestRoot(vv, 2.0f * Dot(v, c - p), Dot(p - c, p - c) - r * r, std::min(limit, touch->t), &t))
            TakeApproach(touch, t, (c + v * t - p) * (1.0f / r), v);
        // The edge to the next corner: the sphere's centre and way across
        // the edge's line (their parts along it taken off first: products
        // of the edge's squared length with the others lose tenths of a
        // unit on an edge hundreds of metres long).
        const V3d& q = tri.v[(i + 1) % 3];
        const V3d edge = q - p;
        const float ee = Dot(edge, edge);
        if (ee < kTiny)
            continue;
        const V3d off = c - p;
        const V3d across = off - edge * (Dot(off, edge) / ee);
        const V3d drift = v - edge * (Dot(v, edge) / ee);
        if (LowestRoot(Dot(drift, drift), 2.0f * Dot(across, drift), Dot(across, across) - r * r,
                       std::min(limit, touch->t), &t)) {
            const float f = Dot(off + v * t, edge) / ee;
            if (f >= 0.0f && f <= 1.0f)
                TakeApproach(touch, t, (c + v * t - (p + edge * f)) * (1.0f / r), v);
        }
    }
}

// A circle (centre c, radius r) moved by v against the segment [p, q], in the
// horizontal plane (y of every vector 0).
void CircleAgainstSegment(const V3d& c, float r, const V3d& v, const V3d& p, const V3d& q, float limit, Touch* touch)
{
    const V3d nearest = NearestOnSegment(c, p, q);
    const V3d away = c - nearest;
    const float d = Length(away);
    if (d < r) {
        V3d push = away * (1.0f / std::max(d, 1.0e-6f));
        if (d <= 1.0e-4f) {
            // On the segment itself: pushed back across it, against the move.
            const V3d e = q - p;
            push = V3d{-e.z, 0.0f, e.x};
            if (Dot(push, v) > 0.0f)
                push = -push;
            const float l = Length(push);
            push = l > 0.0f ? push * (1.0f / l) : -v;
        }
        if (Dot(v, push) < 0.0f)
            touch->Take(0.0f, push);
        return;
    }
    const V3d e = q - p;
    const float ee = Dot(e, e);
    if (ee > kTiny) {
        V3d n = V3d{-e.z, 0.0f, e.x} * (1.0f / std::sqrt(ee));
        float dist = Dot(n, c - p);
        if (dist < 0.0f) {
            n = -n;
            dist = -dist;
        }
        const float vn = Dot(n, v);
        if (dist >= r && vn < 0.0f) {
            const float t = (dist - r) / -vn;
            if (t <= std::min(limit, touch->t)) {
                const float f = Dot(e, c + v * t - p) / ee;
                if (f >= 0.0f && f <= 1.0f) {
                    touch->Take(t, n);
                    return;
                }
            }
        }
    }
    const float vv = Dot(v, v);
    for (const V3d& w : {p, q}) {
        float t = 0.0f;
        if (LowestRoot(vv, 2.0f * Dot(v, c - w), Dot(c - w, c - w) - r * r, std::min(limit, touch->t), &t))
            TakeApproach(touch, t, (c + v * t - w) * (1.0f / r), v);
    }
}

// The part of the triangle between the heights `low` and `high`.
int ClipToHeights(const GrSweepTriangle& tri, float low, float high, V3d out[5])
{
    V3d a[5], b[5];
    int n = 0;
    for (int i = 0; i < 3; ++i)
        a[n++] = tri.v[i];
    // Keep y >= low, then y <= high.
    auto clip = [](const V3d* in, int count, V3d* kept, float level, float sign) {
        int m = 0;
        for (int i = 0; i < count; ++i) {
            const V3d& p = in[i];
            const V3d& q = in[(i + 1) % count];
            const float dp = sign * (p.y - level), dq = sign * (q.y - level);
            if (dp >= 0.0f)
                kept[m++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f) && m < 5)
                kept[m++] = p + (q - p) * (dp / (dp - dq));
        }
        return m;
    };
    n = clip(a, n, b, low, 1.0f);
    if (n == 0)
        return 0;
    n = clip(b, n, out, high, -1.0f);
    return n;
}

// The body moved by v against the triangle: its side (the cylinder between
// the end spheres' centres) and its two end spheres.
void BodyAgainstTriangle(const GrCapsule& body, const V3d& v, const GrSweepTriangle& tri, float limit, Touch* touch)
{
    const V3d low{body.axis.x, body.low, body.axis.z};
    const V3d high{body.axis.x, body.high, body.axis.z};
    SphereAgainstTriangle(low, body.radius, v, tri, limit, touch);
    if (body.high > body.low) {
        SphereAgainstTriangle(high, body.radius, v, tri, limit, touch);
        V3d polygon[5];
        const int n = ClipToHeights(tri, body.low, body.high, polygon);
        const V3d c = Flat(body.axis);
        for (int i = 0; i < n && n >= 2; ++i)
            CircleAgainstSegment(c, body.radius, v, Flat(polygon[i]), Flat(polygon[(i + 1) % n]), limit, touch);
    }
}

// The sideways unit way from another body's axis to this body's; `fallback`
// (or +x) where the two axes stand together.
V3d BodyWay(const GrCapsule& body, const GrCapsule& other, const V3d& fallback)
{
    V3d d = Flat(body.axis - other.axis);
    float l = Length(d);
    if (!(l > 1.0e-3f)) {
        d = Flat(fallback);
        l = Length(d);
    }
    return l > 1.0e-6f ? d * (1.0f / l) : V3d{1.0f, 0.0f, 0.0f};
}

// How far apart sideways two bodies' axes must stand for the bodies to clear
// each other: the sum of their radii, less what their heights leave apart
// (0: they pass over or under each other).
float SidewaysReach(const GrCapsule& a, const GrCapsule& b)
{
    const float reach = a.radius + b.radius;
    const float gap = std::max({0.0f, b.low - a.high, a.low - b.high});
    return gap < reach ? std::sqrt(reach * reach - gap * gap) : 0.0f;
}

// Whether the triangle's box comes within `margin` of the body's box moved
// sideways by `move`: nothing further can touch it.
bool Near(const GrSweepTriangle& t, const GrCapsule& body, const V3d& move, float margin)
{
    const float reach = body.radius + margin;
    return t.sup.y >= body.low - reach && t.inf.y <= body.high + reach &&
           t.sup.x >= std::min(body.axis.x, body.axis.x + move.x) - reach &&
           t.inf.x <= std::max(body.axis.x, body.axis.x + move.x) + reach &&
           t.sup.z >= std::min(body.axis.z, body.axis.z + move.z) - reach &&
           t.inf.z <= std::max(body.axis.z, body.axis.z + move.z) + reach;
}

}  // namespace

GrCapsule GrCapsule::Moved(const kit::V3d& move) const
{
    GrCapsule moved = *this;
    moved.axis.x += move.x;
    moved.axis.z += move.z;
    return moved;
}

void GrSweepSet::Clear()
{
    m_triangles.clear();
    m_bodies.clear();
}

void GrSweepSet::AddTriangle(const kit::V3d& a, const kit::V3d& b, const kit::V3d& c, int solid)
{
    GrSweepTriangle t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    t.normal = kit::TriangleNormal(a, b, c);
    t.inf = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
    t.sup = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
    t.solid = solid;
    // A triangle of no area bounds nothing.
    if (Dot(t.normal, t.normal) > 0.5f)
        m_triangles.push_back(t);
}

void GrSweepSet::AddBody(const GrCapsule& other) { m_bodies.push_back(other); }

bool GrSweepSet::Crosses(const GrCapsule& body, const kit::V3d& move) const
{
    const V3d m = Flat(move);
    const float mm = Dot(m, m);
    if (!(mm > kTiny))
        return false;
    const V3d c = Flat(body.axis);
    const float length = std::sqrt(mm);
    // The vertical plane the axis sweeps: the points p with across . p = 0
    // (about c); a point of it lies `s` along the move (0 where the axis
    // stands, 1 where it ends) at its height.
    const V3d across{-m.z / length, 0.0f, m.x / length};
    const float first = kBehind / length;
    for (const GrSweepTriangle& tri : m_triangles) {
        if (!Near(tri, GrCapsule{body.axis, body.low, body.high, 0.0f}, m, kTouchMargin))
            continue;
        // Floors and ceilings hold nothing sideways; a face the move goes
        // along or leaves by is not entered.
        if (std::fabs(tri.normal.y) >= kBearingCosine || !(Dot(tri.normal, m) < -kSideways * length))
            continue;
        // Where the triangle cuts the swept plane: a segment, as (s, height).
        float d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = Dot(across, Flat(tri.v[i]) - c);
        float s[2], h[2];
        int n = 0;
        for (int i = 0; i < 3 && n < 2; ++i) {
            const V3d& p = tri.v[i];
            const V3d& q = tri.v[(i + 1) % 3];
            const float dp = d[i], dq = d[(i + 1) % 3];
            V3d x;
            if (dp == 0.0f)
                x = p;
            else if ((dp < 0.0f) != (dq < 0.0f) && dq != 0.0f)
                x = p + (q - p) * (dp / (dp - dq));
            else
                continue;
            s[n] = Dot(Flat(x) - c, m) / mm;
            h[n] = x.y;
            ++n;
        }
        if (n == 0)
            continue;
        if (n == 1) {
            s[1] = s[0];
            h[1] = h[0];
        }
        // Clipped to the path: along it (past where the axis stands), and
        // within the axis's heights.
        float t0 = 0.0f, t1 = 1.0f;
        auto clip = [&](float p, float q) {
            // Keeps the part of the segment where p * t <= q.
            if (std::fabs(p) < kTiny)
                return q >= 0.0f;
            const float r = q / p;
            if (p < 0.0f)
                t0 = std::max(t0, r);
            else
                t1 = std::min(t1, r);
            return t0 <= t1;
        };
        const float ds = s[1] - s[0], dh = h[1] - h[0];
        if (clip(-ds, s[0] - first) && clip(ds, 1.0f - s[0]) && clip(-dh, h[0] - body.low) &&
            clip(dh, body.high - h[0]))
            return true;
    }
    return false;
}

void GrSweepSet::Overlaps(const GrCapsule& body, std::vector<GrOverlap>* out, bool bodies,
                          const kit::V3d& toward) const
{
    CollectOverlaps(body, out, nullptr, bodies, toward);
}

bool GrSweepSet::StandsClear(const GrCapsule& body, bool bodies) const
{
    bool any = false;
    CollectOverlaps(body, nullptr, &any, bodies, kit::V3d{0.0f, 0.0f, 0.0f});
    return !any;
}

void GrSweepSet::CollectOverlaps(const GrCapsule& body, std::vector<GrOverlap>* out, bool* any, bool bodies,
                                 const kit::V3d& toward) const
{
    const auto emit = [&](const GrOverlap& o) {
        if (out)
            out->push_back(o);
        if (any)
            *any = true;
    };
    const float r = body.radius;
    const V3d a{body.axis.x, body.low, body.axis.z};
    const V3d b{body.axis.x, body.high, body.axis.z};
    // The triangles of one plane (a wall cut into cells for its shading) are
    // one surface: where the body stands over one of them, that one's face
    // is the way out of them all (met one by one, the cells' edges beside it
    // would push the body along the wall as well).
    struct Met {
        GrOverlap overlap;
        V3d normal;
        float offset;
        bool face;
        bool holds;  // it pushes the body sideways
        int solid;
    };
    static std::vector<Met> met;
    met.clear();
    for (const GrSweepTriangle& t : m_triangles) {
        if (!Near(t, body, V3d{0.0f, 0.0f, 0.0f}, 0.0f))
            continue;
        V3d onAxis, onTriangle;
        const float d = SegmentToTriangle(a, b, t, &onAxis, &onTriangle);
        if (!(d < r - kGrTouchTolerance))
            continue;
        const float da = Dot(t.normal, a - t.v[0]), db = Dot(t.normal, b - t.v[0]);
        const float deepest = std::min(da, db);
        const V3d& end = da <= db ? a : b;
        GrOverlap o;
        V3d push;
        float gap;
        bool face = false;
        // Behind the face, right over it, and able to reach it without
        // crossing another face: inside the solid; out through the face, the
        // whole axis a radius in front of it. (Behind the far face of a thin
        // door it overlaps from before it, it is not inside: that way out
        // would take it through the door.)
        const float sidewaysNormal = Length(Flat(t.normal));
        if (deepest < -kBehind && OnTriangle(end - t.normal * deepest, t) &&
            (sidewaysNormal <= kSideways || !Crosses(body, Flat(t.normal) * ((r - deepest) / (sidewaysNormal * sidewaysNormal))))) {
            o.inside = face = true;
            push = t.normal;
            gap = r - deepest;
        } else {
            const V3d away = onAxis - onTriangle;
            const float l = Length(away);
            push = l > 1.0e-4f ? away * (1.0f / l) : t.normal * (da + db >= 0.0f ? 1.0f : -1.0f);
            gap = r - d;
            face = std::fabs(std::fabs(Dot(push, t.normal)) - 1.0f) < 1.0e-3f;
        }
        // Ground and pushes straight up or down hold nothing sideways; they
        // still stand for their surface (the cell under the body makes the
        // edges of the cells beside it no way out).
        const float sideways = Length(Flat(push));
        const bool holds = !(push.y >= kBearingCosine) && sideways > kSideways;
        o.way = holds ? Flat(push) * (1.0f / sideways) : V3d{0.0f, 0.0f, 0.0f};
        o.depth = holds ? gap / sideways : 0.0f;
        met.push_back({o, t.normal, Dot(t.normal, t.v[0]), face, holds, t.solid});
    }
    // The triangles of one plane of the level are one surface: an edge of
    // it where a face of it stands under the body, or the shallower of two
    // faces of it, is passed.
    static std::vector<char> kept;
    kept.assign(met.size(), 0);
    for (size_t i = 0; i < met.size(); ++i) {
        bool passed = !met[i].holds;
        for (size_t j = 0; j < met.size() && !passed; ++j) {
            if (i == j || !met[j].face)
                continue;
            const bool samePlane = Dot(met[i].normal, met[j].normal) > 0.999f &&
                                   std::fabs(met[i].offset - met[j].offset) < 0.5f;
            passed = samePlane && (!met[i].face || met[j].overlap.depth > met[i].overlap.depth ||
                                   (met[j].overlap.depth == met[i].overlap.depth && j < i));
        }
        kept[i] = !passed;
    }
    // Of one prop the body is not inside, the face it is deepest in is its
    // way out of the prop (the nearest point of the prop's shape): met as
    // one more way out each, the faces about a round prop's edge would push
    // the body out every way at once. (Inside a prop, its faces about as
    // near are each a way out, the one the body steps towards first.)
    auto deeper = [&](size_t j, size_t i) {
        const float a = met[j].overlap.depth, b = met[i].overlap.depth;
        return a > b || (a == b && j < i);
    };
    for (size_t i = 0; i < met.size(); ++i) {
        bool passed = !kept[i];
        for (size_t j = 0; j < met.size() && !passed && met[i].solid != 0 && !met[i].overlap.inside; ++j)
            passed = j != i && kept[j] && met[j].solid == met[i].solid && !met[j].overlap.inside && deeper(j, i);
        if (!passed)
            emit(met[i].overlap);
    }
    // Out of another body along the way between the two axes.
    for (size_t i = 0; bodies && i < m_bodies.size(); ++i) {
        const GrCapsule& other = m_bodies[i];
        const float reach = SidewaysReach(body, other);
        const float apart = Length(Flat(body.axis - other.axis));
        if (!(apart < reach - kGrTouchTolerance))
            continue;
        GrOverlap o;
        o.way = BodyWay(body, other, toward);
        o.depth = reach - apart;
        o.body = true;
        emit(o);
    }
}

bool GrSweepSet::FirstContact(const GrCapsule& body, const kit::V3d& move, float* t, kit::V3d* normal,
                              bool* isBody) const
{
    const V3d v = Flat(move);
    if (!(Dot(v, v) > kTiny))
        return false;
    // The floors of the level the body's axis passes through, where it
    // passes (sunk into a ledge's top as it jumps off, the axis through the
    // top beside its edge): their push is up or down, never sideways, so
    // neither their edges nor those of the cells of the same plane hold it.
    const V3d a{body.axis.x, body.low, body.axis.z}, b{body.axis.x, body.high, body.axis.z};
    static std::vector<std::pair<V3d, float>> pierced;
    pierced.clear();
    for (const GrSweepTriangle& tri : m_triangles) {
        if (!(std::fabs(tri.normal.y) >= kBearingCosine) || tri.inf.x > a.x || tri.sup.x < a.x || tri.inf.z > a.z ||
            tri.sup.z < a.z)
            continue;
        const float da = Dot(tri.normal, a - tri.v[0]), db = Dot(tri.normal, b - tri.v[0]);
        if ((da < 0.0f) != (db < 0.0f) && OnTriangle(a + (b - a) * (da / (da - db)), tri))
            pierced.push_back({tri.normal, Dot(tri.normal, tri.v[0])});
    }
    auto inPiercedPlane = [&](const GrSweepTriangle& tri) {
        for (const auto& [n, offset] : pierced)
            if (Dot(n, tri.normal) > 0.999f && std::fabs(offset - Dot(tri.normal, tri.v[0])) < 0.5f)
                return true;
        return false;
    };
    Touch first;
    for (const GrSweepTriangle& tri : m_triangles) {
        if (!Near(tri, body, v, kTouchMargin))
            continue;
        if (!pierced.empty() && inPiercedPlane(tri))
            continue;
        Touch touch;
        BodyAgainstTriangle(body, v, tri, std::min(1.0f, first.t), &touch);
        if (touch.t > 1.0f)
            continue;
        // Touching already: pushed from the nearest point of the surface the
        // triangle is part of (the triangles of its plane about the body),
        // not from an edge between two of them (a face cut in two along its
        // diagonal: met one by one, each half's edge would hold the body
        // along the face, one each way).
        if (touch.t == 0.0f) {
            float nearest = -1.0f;
            for (const GrSweepTriangle& other : m_triangles) {
                if (!(Dot(other.normal, tri.normal) > 0.999f) ||
                    !(std::fabs(Dot(other.normal, other.v[0]) - Dot(tri.normal, tri.v[0])) < 0.5f) ||
                    !Near(other, body, V3d{0.0f, 0.0f, 0.0f}, kTouchMargin))
                    continue;
                V3d onAxis, onOther;
                const float d = SegmentToTriangle(a, b, other, &onAxis, &onOther);
                if (d > 1.0e-4f && (nearest < 0.0f || d < nearest)) {
                    nearest = d;
                    touch.push = (onAxis - onOther) * (1.0f / d);
                }
            }
        }
        // Touching already, it holds only a move that goes deeper.
        if (touch.t == 0.0f && !(Dot(v, touch.push) < -kSideways * Length(v)))
            continue;
        // Ground bears the body; a push straight down stops nothing sideways.
        if (touch.push.y >= kBearingCosine)
            continue;
        // A face of the level met from behind is one the body leaves the
        // solid by (sunk into a ledge's top as it jumps off its edge), not
        // one it enters.
        if (Dot(touch.push, tri.normal) < -kSideways)
            continue;
        if (!(Length(Flat(touch.push)) > kSideways))
            continue;
        first.Take(touch.t, touch.push);
    }
    // Another body: sideways, a circle of their reach about its axis.
    const float levelTouch = first.t;
    for (const GrCapsule& other : m_bodies) {
        const float reach = SidewaysReach(body, other);
        if (!(reach > 0.0f))
            continue;
        const V3d apart = Flat(body.axis - other.axis);
        if (Dot(apart, apart) < reach * reach) {
            // In it already: held only going towards its axis.
            const V3d way = BodyWay(body, other, v);
            if (Dot(v, way) < 0.0f)
                first.Take(0.0f, way);
            continue;
        }
        Touch touch;
        CircleAgainstSegment(Flat(body.axis), reach, v, Flat(other.axis), Flat(other.axis), std::min(1.0f, first.t),
                             &touch);
        if (touch.t <= 1.0f)
            first.Take(touch.t, touch.push);
    }
    if (first.t > 1.0f)
        return false;
    if (isBody)
        *isBody = first.t < levelTouch;
    const V3d flat = Flat(first.push);
    const float l = Length(flat);
    *t = first.t;
    *normal = l > 0.0f ? flat * (1.0f / l) : -v * (1.0f / Length(v));
    return true;
}

bool GrLeastWayOut(const std::vector<GrOverlap>& overlaps, const kit::V3d& toward, kit::V3d* out,
                   const std::function<bool(const kit::V3d&)>& allowed)
{
    *out = V3d{0.0f, 0.0f, 0.0f};
    if (overlaps.empty())
        return true;
    // Inside a solid: out through its nearest face; of faces about as near
    // (a thin door, the body in its middle), the one the body steps towards.
    float least = 0.0f;
    bool inside = false;
    for (const GrOverlap& o : overlaps)
        if (o.inside && (!inside || o.depth < least)) {
            least = o.depth;
            inside = true;
        }
    const GrOverlap* nearestFace = nullptr;
    for (const GrOverlap& o : overlaps)
        if (o.inside && o.depth <= least + kAsNear &&
            (!nearestFace || Dot(o.way, toward) > Dot(nearestFace->way, toward)) &&
            (!allowed || allowed(o.way * o.depth)))
            nearestFace = &o;
    if (nearestFace) {
        *out = nearestFace->way * nearestFace->depth;
        return true;
    }
    // Otherwise the shortest move x with way_i . x >= depth_i for every
    // overlap: one of them met exactly, or two at once (the corner of the
    // two), whichever clears them all.
    const size_t n = std::min<size_t>(overlaps.size(), 32);
    auto clears = [&](const V3d& x) {
        for (size_t k = 0; k < n; ++k)
            if (Dot(overlaps[k].way, x) < overlaps[k].depth - 1.0e-3f)
                return false;
        return true;
    };
    bool found = false;
    float best = 0.0f;
    auto consider = [&](const V3d& x) {
        const float l = Dot(x, x);
        if ((!found || l < best) && clears(x) && (!allowed || allowed(x))) {
            found = true;
            best = l;
            *out = x;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        consider(overlaps[i].way * overlaps[i].depth);
        for (size_t j = i + 1; j < n; ++j) {
            const V3d& wi = overlaps[i].way;
            const V3d& wj = overlaps[j].way;
            const float det = wi.x * wj.z - wi.z * wj.x;
            if (std::fabs(det) < 1.0e-4f)
                continue;
            const float di = overlaps[i].depth, dj = overlaps[j].depth;
            consider(V3d{(di * wj.z - dj * wi.z) / det, 0.0f, (wi.x * dj - wj.x * di) / det});
        }
    }
    return found;
}

bool GrNearestClearPlace(const GrSweepSet& set, const GrCapsule& body, const kit::V3d& toward, float from, float to,
                         bool bodies, const std::function<bool(const kit::V3d&)>& acceptable, kit::V3d* out)
{
    *out = V3d{0.0f, 0.0f, 0.0f};
    const auto clear = [&](const V3d& move) {
        return set.StandsClear(body.Moved(move), bodies) && !set.Crosses(body, move) &&
               (!acceptable || acceptable(move));
    };
    const V3d way = Flat(toward);
    const float first = Length(way) > kTiny ? std::atan2(way.z, way.x) : 0.0f;
    float inner = 0.0f;  // the last ring looked at
    for (float r = std::max(from, kRingStep); r <= to; inner = r, r += std::max(kRingStep, 0.1f * r)) {
        const int count = std::clamp(int(std::ceil(6.2831853f * r / kRingSpacing)), 8, kRingMost);
        bool found = false;
        float best = 0.0f;
        // The places of the ring in turn from the way `toward` goes, either
        // side of it alternately; each clear one brought as near along its
        // way as it stands clear, the nearest kept.
        for (int k = 0; k < count; ++k) {
            const int turn = (k + 1) / 2 * (k % 2 ? 1 : -1);
            const float a = first + 6.2831853f * float(turn) / float(count);
            const V3d unit{std::cos(a), 0.0f, std::sin(a)};
            if (!clear(unit * r))
                continue;
            float lo = inner, hi = r;
            for (int h = 0; h < kNearerHalvings; ++h) {
                const float mid = 0.5f * (lo + hi);
                (clear(unit * mid) ? hi : lo) = mid;
            }
            if (!found || hi < best - 1.0e-3f) {
                found = true;
                best = hi;
                *out = unit * hi;
            }
        }
        if (found)
            return true;
    }
    return false;
}
