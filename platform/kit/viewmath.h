// Picking's half of the camera projection (kit/projection.h holds the rest):
// the line through a point of the camera's view.
//
// Camera space: x along the camera frame's right vector, y along up, z along
// at (the distance in front), through the inverse of the frame's world
// matrix. Screen coordinates run from (0, 0) at the top left to (1, 1) at the
// bottom right, with the view window (w, h) the half-extents at distance 1 and
// (ox, oy) the view offset:
//   perspective: sx = 0.5 - (x / z - ox) / (2 w),  sy = 0.5 - (y / z - oy) / (2 h)
//   parallel:    sx = 0.5 - (x - ox) / (2 w),      sy = 0.5 - (y - oy) / (2 h)
// so the right vector points to the left of the screen and a right-handed
// world is seen unmirrored.
#pragma once

#include "kit/types.h"

namespace kit {

class Camera;
struct Line;

// The line through a point of the camera's viewport, given in pixels from its
// top left corner with the viewport's size in pixels: from the near clip plane
// to the far one. False when the camera has no frame, its frame's axes are
// singular, its lens is degenerate (a view window or clip range of no size, a
// perspective near clip at or behind the eye) or the viewport has no size.
bool CameraPixelLine(Camera* camera, const V2d& pixel, const V2d& viewport, Line* out);

}  // namespace kit
