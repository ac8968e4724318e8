// Distances and angles between vectors: one vocabulary for the whole program.
// Vectors are the kit's (three floats, y up); angles are in degrees.
#pragma once

#include "kit/types.h"

namespace kit {
class Frame;
}

// Whether every component is a number other than an infinity.
bool BkIsFinite(const kit::V3d& v);

// The world's range: no place of a level and no distance in one goes beyond a
// million units (ten kilometres) either way. The console's distances and the
// script functions' points and sizes are read within it.
constexpr float kBkWorldRange = 1.0e6f;
// Whether every component is a number within the world's range.
bool BkIsWithinWorld(const kit::V3d& v);

inline float BkDistanceSquared(const kit::V3d& a, const kit::V3d& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return dx * dx + dy * dy + dz * dz;
}
float BkDistance(const kit::V3d& a, const kit::V3d& b);
// The largest of the per-axis distances.
float BkMaxAxisDistance(const kit::V3d& a, const kit::V3d& b);

// Squared distance between the world positions of two frames; a missing
// frame counts as the origin.
float BkFramesDistanceSquared(kit::Frame* a, kit::Frame* b);
// Squared distance between the world positions of two scene nodes' frames
// (any class with GetFrame answering a kit frame).
template <class Node>
float BkObjectDistanceSquared(Node* a, Node* b)
{
    return BkFramesDistanceSquared(a->GetFrame(), b->GetFrame());
}

// Unsigned angle between u and v, 0 to 180. When `axis` is given it receives
// the rotation axis u x v (of the normalised vectors); for parallel or
// opposite vectors a vector perpendicular to u instead (not normalised). A zero
// vector answers 0 and leaves the axis alone.
float BkAngleBetween(const kit::V3d& u, const kit::V3d& v, kit::V3d* axis);
// Signed angle about the vertical between the horizontal parts of u and v,
// -180 to 180: positive when turning u onto v is a rotation about +y. A vector
// with no horizontal part answers 0 and leaves the axis alone; otherwise the
// axis is (0, 1, 0).
float BkAngleBetweenFlat(const kit::V3d& u, const kit::V3d& v, kit::V3d* axis);
float BkAngleBetweenPoints(const kit::V3d& origin, const kit::V3d& p, const kit::V3d& q, kit::V3d* axis);
float BkAngleBetweenPointsFlat(const kit::V3d& origin, const kit::V3d& p, const kit::V3d& q, kit::V3d* axis);
