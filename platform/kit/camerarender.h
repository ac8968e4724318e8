// Drawing with a camera: begin and end an update (immediate mode, atomics
// and 2D drawing happen in between), clear its rasters, show its raster in
// the window, and the camera's view matrix and frustum.
//
// The camera looks along its frame's at vector; its right vector points to
// the left of the screen (see kit/projection.h). A camera needs a frame and a
// raster to be drawn with; its depth raster is optional.
#pragma once

#include "kit/matrix.h"
#include "kit/projection.h"
#include "kit/types.h"

#include <cstdint>

namespace kit {

class Camera;

// Begins an update on the camera's raster (a sub-raster renders into its
// rectangle of the parent). False, with nothing begun, when the camera has no
// frame or raster, another update is in progress, or the device refuses.
bool CameraBeginUpdate(Camera* camera);
// Ends the update of that camera (nothing when it is not the one updating).
void CameraEndUpdate(Camera* camera);
// The camera whose update is in progress, or null.
Camera* CameraCurrent();

// Clears the camera's raster to the colour (kClearImage) and/or its depth
// raster (kClearZ); 2 clears the depth buffer only. Works inside or outside
// an update.
bool CameraClear(Camera* camera, const Rgba& colour, int32_t flags);
// Presents the camera's raster in the application window (flags: 1 as the
// callers pass it; any value is accepted).
bool CameraShowRaster(Camera* camera, uint32_t flags);

// The device set-up of the camera as placed now (frame world matrix, view
// window and offset, clip planes, fog distance, projection).
bool CameraGetViewSetup(Camera* camera, ViewSetup& out);
// The view matrix: a world point p becomes v = p * M with v.z the distance in
// front of the camera and v.x / v.z, v.y / v.z the screen position (0..1
// across the view window, y downwards). For a parallel camera v.z is 1 and
// v.x, v.y are the screen position. False without a frame.
bool CameraGetViewMatrix(Camera* camera, Matrix* out);
// Sphere (world space) against the camera's frustum: 0 outside, 1 crossing,
// 2 inside.
int CameraFrustumTestSphere(Camera* camera, const Sphere& sphere);

}  // namespace kit
