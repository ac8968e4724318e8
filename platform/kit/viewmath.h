// What a camera sees, for the world's sector walk and for picking: its view
// volume as six planes, and the line through a pixel.
//
// Camera space: x along the camera frame's right vector, y along up, z along
// at (the distance in front), through the inverse of the frame's world
// matrix. Screen coordinates run from (0, 0) at the top left to (1, 1) at the
// bottom right, with the view window (w, h) the half-extents at distance 1 and
// (ox, oy) the view offset:
//   perspective: sx = 0.5 - (x / z - ox) / (2 w),  sy = 0.5 - (y / z - oy) / (2 h)
//   parallel:    sx = 0.5 - (x - ox) / (2 w),      sy = 0.5 - (y - oy) / (2 h)
// so the right vector points to the left of the screen and a right-handed
// world is seen unmirrored (the render device's projection).
#pragma once

#include "kit/types.h"

namespace kit {

class Camera;
struct Line;

struct ViewVolume {
    V3d eye;  // the camera's position
    // Left, right, top, bottom, near, far: a, b, c, d with
    // a x + b y + c z + d >= 0 inside and (a, b, c) of unit length.
    float planes[6][4] = {};
};

// False when the camera has no frame, its frame's axes are singular, or its
// lens is degenerate (a view window or clip range of no size, a perspective
// near clip at or behind the eye).
bool CameraViewVolume(Camera* camera, ViewVolume* out);
// 0 outside, 1 crossing a plane, 2 wholly inside.
int ViewVolumeTestBox(const ViewVolume& volume, const BBox& box);
int ViewVolumeTestSphere(const ViewVolume& volume, const Sphere& sphere);

// The line through a point of the camera's viewport, given in pixels from its
// top left corner with the viewport's size in pixels: from the near clip plane
// to the far one. False as CameraViewVolume, or for a viewport of no size.
bool CameraPixelLine(Camera* camera, const V2d& pixel, const V2d& viewport, Line* out);

}  // namespace kit
