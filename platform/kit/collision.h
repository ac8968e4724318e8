// Intersections: primitives (line, point, sphere, box) tested against the
// triangles of world sectors (World::ForAllIntersections), against the
// bounding spheres of a world's atomics (World::ForAllAtomicIntersections),
// against the sectors themselves (World::ForAllSectorIntersections) and
// against the triangles of one atomic (AtomicForAllIntersections); the
// camera's nearest atomic under a pixel; and the single tests they are made of.
//
// Distances handed to the callbacks:
// - line: the fraction 0..1 along the line from its start where it meets the
//   triangle (or enters the atomic's sphere; 0 when it starts inside);
// - sphere: the distance from the sphere's centre to the nearest point of the
//   triangle (or to the atomic sphere's centre), divided by the radius: 0 at
//   the centre, 1 at the surface;
// - point: the distance from the point to the triangle (at most
//   kPointTolerance) or to the atomic sphere's centre;
// - box: the distance from the box's centre to the nearest point of the
//   triangle (or to the atomic sphere's centre), divided by the box's
//   half-diagonal.
// Triangles are met from both sides. A line parallel to a triangle's plane
// meets it nowhere; a line touching an edge or a corner meets it; a line of
// no length meets nothing.
#pragma once

#include "kit/types.h"

#include <cstdint>

namespace kit {

class Atomic;
class Camera;

enum class IntersectionType : int32_t {
    None = 0,
    Line = 1,
    Point = 2,
    Sphere = 3,
    Box = 4,
};

struct Line {
    V3d start;
    V3d end;
};

// A primitive; the field of its type is the one read.
struct Intersection {
    IntersectionType type = IntersectionType::None;
    Line line;
    V3d point;
    Sphere sphere;
    BBox box;
};

// How far from a triangle a point may lie and still meet it.
constexpr float kPointTolerance = 1e-4f;

// A triangle met by a query, as the callbacks see it.
struct CollisionTriangle {
    V3d normal;       // unit, along (b - a) x (c - a); zero for a degenerate triangle
    V3d vertices[3];  // a, b, c
    int index = 0;    // in its sector or geometry
};

// One atomic's triangles (its geometry's morph target 0) met by the
// primitive, in triangle order, with normals in the atomic's model space. The
// primitive is given in world space and carried into model space through the
// inverse of the atomic's frame (a sphere's radius, or a box, grown to cover
// what a non-uniform scale makes of them); distances are measured there, and a
// line's fractions are the same in both spaces. An atomic without a frame is
// taken as placed at the origin. Null when the atomic has no geometry or the
// intersection no known type.
using AtomicTriangleCallback = CollisionTriangle* (*)(const Intersection* intersection, Atomic* atomic,
                                                      CollisionTriangle* triangle, float distance, void* data);
Atomic* AtomicForAllIntersections(Atomic* atomic, const Intersection& intersection, AtomicTriangleCallback callback,
                                  void* data);

// The atomic nearest the camera under a point of its viewport (pixels from
// its top left, with the viewport's size in pixels): the line through that
// point from the near to the far clip plane is tested against the triangles
// of the atomics with the render flag in the camera's world; the nearest hit
// wins, the earlier atomic in the world's order on a tie. Null when nothing is
// hit, the camera is in no world or cannot see.
Atomic* CameraPickAtomic(Camera* camera, const V2d& pixel, const V2d& viewport);
// The same over the camera's raster (its width and height are the viewport's
// size); null without a raster.
Atomic* CameraPickAtomic(Camera* camera, const V2d& pixel);

// Single tests.
//
// The fraction along the line where it enters the sphere, 0 when it starts
// inside, -1 when it misses.
float LineSphereIntersection(const Line& line, const Sphere& sphere);
// The fraction along the line where it meets the triangle; false when it does
// not (parallel, outside, or beyond either end).
bool LineTriangleIntersection(const Line& line, const V3d& a, const V3d& b, const V3d& c, float* fraction);
// The point of the triangle nearest to p.
V3d ClosestPointOnTriangle(const V3d& p, const V3d& a, const V3d& b, const V3d& c);
bool SphereTriangleIntersection(const Sphere& sphere, const V3d& a, const V3d& b, const V3d& c, float* distance);
bool BoxTriangleIntersection(const BBox& box, const V3d& a, const V3d& b, const V3d& c);
// The part of the line inside the box, as fractions; false when it misses.
bool LineBoxIntersection(const Line& line, const BBox& box, float* enter, float* leave);
// The unit normal of a triangle, zero when it is degenerate.
V3d TriangleNormal(const V3d& a, const V3d& b, const V3d& c);

}  // namespace kit
