// The camera's console commands and the program-wide values they set: the
// control type that the follow and wait states read, the free-flight speed
// factors that the camera readers apply, and two factors read from the
// configuration that nothing uses yet. The values live for the whole run;
// a new stage keeps them.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

// 0 (the default) follows the hero automatically; any other value hands the
// following over to the player's control camera (-1 acts like 1).
extern BkInt32 KeCameraControlType;
// Free-flight speed factors, 1.0 at start.
extern float KeCameraFreeLookRotationSpeed;
extern float KeCameraTranslationSpeed;
extern float KeCameraFreeLookTranslationSpeed;
// Read by "get_camera_environment_data"; no camera operation reads them.
extern float KeCameraTiltFactor;
extern float KeCameraPanFactor;

// Added to the wall camera's point: (0, 0, 0) at start, set by
// "set_shift_camera_wall x y z".
extern kit::V3d KeCameraWallShift;
