// What the game's weapons ask of the scheduler for their effects.
#pragma once

class W3dCamera;

// The scheduler's camera actor's node when it is a camera, else null.
W3dCamera* KtSchedulerCameraNode();
