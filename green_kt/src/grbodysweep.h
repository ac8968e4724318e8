// The volume a character's body carries through the contact moves, and how it
// meets what stands about it. A body is an upright capsule: the points within
// a radius of a vertical segment, of one size for good (a character's limbs
// swinging with the pose never push). It moves sideways (its height is the
// ground snap's business) and meets triangles (the level's and the solid
// props') and other bodies (their capsules):
//
// - where it first touches one along a move (time of impact: the fraction of
//   the move it takes, and the way the touched thing pushes it back);
// - what it stands in at rest (each thing it overlaps, the way out of it and
//   how far), and the least move sideways that takes it out of them all.
//
// A move meets the level's triangles from their front only (the outside of
// the solids they bound: a body leaves a solid through its faces freely, and
// comes out of one it stands in the least way, never across a face); other
// bodies from every side. Where a triangle of the level touches the body at a
// point whose push leans less than 45 degrees from straight up, it bears the
// body as the ground does (a low step's edge, the foot of a slope) and stops
// nothing: whether the feet may go there is the ground snap's question.
//
// Pure geometry: the caller chooses the frame (the contact move works about
// the body's own axis, where the numbers are small).
#pragma once

#include "kit/types.h"

#include <cstddef>
#include <functional>
#include <vector>

struct GrCapsule {
    // A point of the vertical axis (its y is not used).
    kit::V3d axis;
    // The heights of the centres of the lower and upper end spheres
    // (low <= high; equal for a body that is one sphere).
    float low = 0.0f;
    float high = 0.0f;
    float radius = 0.0f;

    // The same body moved sideways by `move` (its y is not used).
    GrCapsule Moved(const kit::V3d& move) const;
};

// A triangle of the level in the way: its corners and its unit normal.
struct GrSweepTriangle {
    kit::V3d v[3];
    kit::V3d normal;
    // The box about it.
    kit::V3d inf, sup;
    // The solid prop it bounds (each its own number), 0 for the level's own
    // faces.
    int solid = 0;
};

// What the body stands in: the sideways unit way out of one thing, and how
// far along it the body must go to clear it. `inside`: the body's axis stood
// behind a triangle's face, right over it, and can reach it without crossing
// another face (the body is inside the solid the face bounds); it leaves
// through that face or another, not past it. `body`: the thing is another
// body.
struct GrOverlap {
    kit::V3d way;
    float depth = 0.0f;
    bool inside = false;
    bool body = false;
};

// Overlaps shallower than this are touches.
constexpr float kGrTouchTolerance = 0.01f;

// The things about a body: the level's triangles and other bodies.
class GrSweepSet {
public:
    void Clear();
    // Room for this many triangles made now.
    void Reserve(size_t triangles) { m_triangles.reserve(triangles); }
    // A triangle of the level; `solid` numbers the prop it bounds (0: the
    // level's own faces). A body in a prop comes out of it by the way out of
    // the one face of it it is deepest in (the nearest point of the prop's
    // shape), not of every face it reaches at once.
    void AddTriangle(const kit::V3d& a, const kit::V3d& b, const kit::V3d& c, int solid = 0);
    // A triangle as another set holds it.
    void AddTriangle(const GrSweepTriangle& t) { m_triangles.push_back(t); }
    // Another body. A body in another comes out of it, and is held only by
    // moves towards it, along the way between their axes.
    void AddBody(const GrCapsule& other);
    const std::vector<GrSweepTriangle>& Triangles() const { return m_triangles; }
    const std::vector<GrCapsule>& Bodies() const { return m_bodies; }
    bool Empty() const { return m_triangles.empty() && m_bodies.empty(); }

    // Appends what the body overlaps by more than kGrTouchTolerance (ground
    // left out; other bodies too without `bodies`). Out of another body whose
    // axis stands on the body's own, the way out is `toward` (without one,
    // +x).
    void Overlaps(const GrCapsule& body, std::vector<GrOverlap>* out, bool bodies = true,
                  const kit::V3d& toward = kit::V3d{0.0f, 0.0f, 0.0f}) const;
    // The first touch of the body moved sideways by `move`: true with the
    // fraction `t` of the move (0..1) and the sideways unit `normal` the
    // touched thing pushes back along. A thing the body already touches or
    // overlaps stops it at 0 only when the move goes deeper into it; ground
    // is passed over.
    // `isBody` (when given) tells whether what it touches is another body.
    bool FirstContact(const GrCapsule& body, const kit::V3d& move, float* t, kit::V3d* normal,
                      bool* isBody = nullptr) const;
    // Whether the body's axis, moved sideways by `move`, passes into a face
    // of the level from its front (what holds nothing sideways, floors and
    // ceilings, left out): a way out that does is no way out.
    bool Crosses(const GrCapsule& body, const kit::V3d& move) const;
    // Whether the body stands clear of every triangle (and, with `bodies`,
    // every other body): no overlap deeper than kGrTouchTolerance.
    bool StandsClear(const GrCapsule& body, bool bodies = true) const;

private:
    // What Overlaps appends, into `out` (when given), `any` set at the first.
    void CollectOverlaps(const GrCapsule& body, std::vector<GrOverlap>* out, bool* any, bool bodies,
                         const kit::V3d& toward) const;

    std::vector<GrSweepTriangle> m_triangles;
    std::vector<GrCapsule> m_bodies;
};

// The least sideways move `out` that takes the body out of every overlap:
// through the nearest face of a solid it is inside (of faces about as near,
// the one most the way `toward` goes: the way the body is stepping), else
// the shortest move that clears every overlap at once; a move `allowed`
// refuses (one whose axis would cross a face) is never taken. False (out
// zero) where no move clears them all (a passage narrower than the body: it
// stays, and moves along it or out of it are still its own).
bool GrLeastWayOut(const std::vector<GrOverlap>& overlaps, const kit::V3d& toward, kit::V3d* out,
                   const std::function<bool(const kit::V3d&)>& allowed = nullptr);

// The nearest place about the body where it stands clear of everything in
// the set (see StandsClear), searched outward ring by ring from `from` up to
// `to` (sideways distances from its axis): for a body wedged where no single
// least move clears what it stands in (between two faces almost back to
// back, in a pocket between props), the way along the gap or out of the
// pocket. A place the axis would reach only by passing into a face of the
// level from its front is none, nor one `acceptable` refuses (a place
// without ground to stand on). Of places about as near, the one most the
// way `toward` goes. True with the sideways move there in `out`; false (out
// zero) where none lies within `to`.
bool GrNearestClearPlace(const GrSweepSet& set, const GrCapsule& body, const kit::V3d& toward, float from, float to,
                         bool bodies, const std::function<bool(const kit::V3d&)>& acceptable, kit::V3d* out);
