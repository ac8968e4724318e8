// A stand-in for the side angle that the camera's lock skill keeps: the lock
// state reads it through the reader the skill installs; tests install this
// one and set the angle. Never linked into the program.
#pragma once

#include "camera/kecamerastates.h"

namespace cameratest {

inline float& SideAngle()
{
    static float angle = 0.0f;
    return angle;
}

inline float ReadSideAngle(GrMSState*) { return SideAngle(); }

// Installs the stand-in reader for the scope's life, the angle given.
class SideAngleReader {
public:
    explicit SideAngleReader(float angle)
    {
        SideAngle() = angle;
        KeCameraSetSideAngleReader(ReadSideAngle);
    }
    ~SideAngleReader() { KeCameraSetSideAngleReader(nullptr); }
};

}  // namespace cameratest
