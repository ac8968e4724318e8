// Camera projection: how a camera placed by a world matrix (rows right, up,
// at, position) and described by its view window, view offset, clip planes
// and projection type maps the world onto its raster.
//
// Screen coordinates run from (0, 0) at the top left of the view to (1, 1) at
// the bottom right. For a point at camera-space (x, y, z), x along the right
// vector, y along up, z along at (the distance in front):
//   perspective: sx = 0.5 - (x / z - ox) / (2 w),  sy = 0.5 - (y / z - oy) / (2 h)
//   parallel:    sx = 0.5 - (x - ox) / (2 w),      sy = 0.5 - (y - oy) / (2 h)
// where (w, h) is the view window (half-extents at distance 1) and (ox, oy)
// the view offset. The right vector thus points to the left of the screen:
// with a right-handed world, the view is not mirrored, and a triangle whose
// (b - a) x (c - a) faces the camera runs counter-clockwise on the screen.
#pragma once

#include "kit/device.h"

namespace kit {

struct CameraPlacement {
    float right[3] = {1, 0, 0};
    float up[3] = {0, 1, 0};
    float at[3] = {0, 0, 1};
    float pos[3] = {0, 0, 0};
};

struct CameraLens {
    float windowW = 1.0f, windowH = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    float nearClip = 0.05f, farClip = 10.0f;
    float fogDistance = 5.0f;
    bool parallel = false;
};

// The device set-up of a camera update (view and projection matrices, clip
// planes, fog from the fog distance to the far clip plane). False when the
// placement is singular or the lens degenerate (window or clip range of no
// size).
bool MakeViewSetup(const CameraPlacement& placement, const CameraLens& lens, ViewSetup& out);

// The six planes (left, right, top, bottom, near, far) of a view set-up's
// frustum in world space, each a, b, c, d with a x + b y + c z + d >= 0
// inside and (a, b, c) of unit length.
struct Frustum {
    float planes[6][4];
};
Frustum MakeFrustum(const ViewSetup& view);
// Sphere against frustum: 0 outside, 1 crossing a plane, 2 wholly inside.
int FrustumTestSphere(const Frustum& frustum, const float centre[3], float radius);
// Axis-aligned box against frustum, same answers.
int FrustumTestBox(const Frustum& frustum, const float lower[3], const float upper[3]);

// The screen position (0..1) and camera distance of a world point; false when
// the point is not in front of a perspective camera.
bool ProjectPoint(const ViewSetup& view, const float world[3], float& sx, float& sy, float& depth);

}  // namespace kit
