// The volume a character's body carries through the contact moves, and how it
// meets what stands about it. A body is an upright capsule: the points within
// a radius of a vertical segment. It moves sideways (its height is the ground
// snap's business) and meets triangles (the level's and the solid props') and
// spheres (the parts of other characters' bodies):
//
// - where it first touches one along a move (time of impact: the fraction of
//   the move it takes, and the way the touched thing pushes it back);
// - what it stands in at rest (each thing it overlaps, the way out of it and
//   how far), and the least move sideways that takes it out of them all.
//
// A move meets the level's triangles from their front only (the outside of
// the solids they bound: a body leaves a solid through its faces freely, and
// comes out of one it stands in the least way); other bodies' shapes from
// both sides. Where a triangle of the level touches the
// body at a point whose push leans less than 45 degrees from straight up, it
// bears the body as the ground does (a low step's edge, the foot of a slope)
// and stops nothing: whether the feet may go there is the ground snap's
// question. Other bodies' parts are never ground.
//
// Pure geometry: the caller chooses the frame (the contact move works about
// the body's own axis, where the numbers are small).
#pragma once

#include "kit/types.h"

#include <cstddef>
#include <vector>

struct GrCapsule {
    // A point of the vertical axis (its y is not used).
    kit::V3d axis;
    // The heights of the centres of the lower and upper end spheres
    // (low <= high; equal for a body that is one sphere).
    float low = 0.0f;
    float high = 0.0f;
    float radius = 0.0f;
    // The body's parts as drawn (spheres placed relative to the axis: x and
    // z from it, y as they stand), which meet other bodies' parts besides
    // the capsule: a swinging forearm reaches beyond it. Null for none.
    const std::vector<kit::Sphere>* parts = nullptr;

    // The same body moved sideways by `move` (its y is not used).
    GrCapsule Moved(const kit::V3d& move) const;
};

// A triangle in the way: its corners, its unit normal, and whether it may
// bear the body as ground (the level's triangles do; nothing else).
struct GrSweepTriangle {
    kit::V3d v[3];
    kit::V3d normal;
    bool ground = true;
    // Of another body's shape: that body's axis (a body already in the
    // shape is held only by a move towards it).
    kit::V3d owner;
    // Of the level: the solid prop it bounds (each its own number), 0 for
    // the level's own faces.
    int solid = 0;
};

// What the body stands in: the sideways unit way out of one thing, and how
// far along it the body must go to clear it. `inside`: the body's axis stood
// behind a triangle's face, right over it (the body is inside the solid the
// face bounds); it leaves through that face or another, not past it.
struct GrOverlap {
    kit::V3d way;
    float depth = 0.0f;
    bool inside = false;
};

// Overlaps shallower than this are touches.
constexpr float kGrTouchTolerance = 0.01f;
// A body's parts keep this much further from other bodies than they reach:
// the pose a frame's animation takes after the step swings a hand or a foot
// on by about as much.
constexpr float kGrPartSway = 3.0f;

// The things about a body: triangles and spheres.
class GrSweepSet {
public:
    void Clear();
    // A triangle; of the level (`ground`), `solid` numbers the prop it
    // bounds (0: the level's own faces). A body in a prop comes out of it by
    // the way out of the one face of it it is deepest in (the nearest point
    // of the prop's shape), not of every face it reaches at once.
    void AddTriangle(const kit::V3d& a, const kit::V3d& b, const kit::V3d& c, bool ground, int solid = 0);
    // A part of another body standing on the axis through `owner`: a
    // sphere, or the triangles of a shape within its bounding sphere (each
    // shape begun with BeginShape, its triangles then added with
    // AddTriangle, never ground). A body in another comes out of it, and is
    // held only by moves towards it, by the way between their axes: deep in
    // each other, their parts lie every which way about one another.
    void AddSphere(const kit::Sphere& sphere, const kit::V3d& owner);
    void BeginShape(const kit::Sphere& bound, const kit::V3d& owner);
    const std::vector<GrSweepTriangle>& Triangles() const { return m_triangles; }
    const std::vector<kit::Sphere>& Spheres() const { return m_spheres; }
    bool Empty() const { return m_triangles.empty() && m_spheres.empty(); }

    // Appends what the body overlaps by more than kGrTouchTolerance (ground
    // left out).
    void Overlaps(const GrCapsule& body, std::vector<GrOverlap>* out) const;
    // The first touch of the body moved sideways by `move`: true with the
    // fraction `t` of the move (0..1) and the sideways unit `normal` the
    // touched thing pushes back along. A thing the body already touches or
    // overlaps stops it at 0 only when the move goes deeper into it; ground
    // is passed over.
    bool FirstContact(const GrCapsule& body, const kit::V3d& move, float* t, kit::V3d* normal) const;

private:
    // The triangles of one shape of another body, which the body's parts
    // meet besides its capsule.
    struct Shape {
        kit::Sphere bound;
        size_t first = 0;
        kit::V3d owner;
    };
    std::vector<GrSweepTriangle> m_triangles;
    std::vector<kit::Sphere> m_spheres;
    std::vector<kit::V3d> m_owners;  // of the spheres
    std::vector<Shape> m_shapes;
};

// The least sideways move `out` that takes the body out of every overlap:
// through the nearest face of a solid it is inside (of faces about as near,
// the one most the way `toward` goes: the way the body is stepping), else
// the shortest move that clears every overlap at once. False (out zero)
// where no move clears them all (a passage narrower than the body: it stays,
// and moves along it or out of it are still its own).
bool GrLeastWayOut(const std::vector<GrOverlap>& overlaps, const kit::V3d& toward, kit::V3d* out);
