// Where a point shows in a camera node's picture, for the tests of what a
// camera frames: across and up as shares of the view window's half width and
// half height, so that a point inside the picture is within 1 each way. A
// point nearer than the near plane, or behind the eye, shows far outside.
#pragma once

#include "w3dcamera.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>

namespace picturepoint {

// The game camera's near plane.
constexpr float kNearest = 10.0f;

struct InPicture {
    float across, up;
    bool Inside() const { return std::fabs(across) <= 1.0f && std::fabs(up) <= 1.0f; }
};

inline InPicture Picture(W3dCamera* view, const kit::V3d& point)
{
    float width = 0.0f, height = 0.0f;
    view->GetViewWindow(&width, &height);
    const kit::Matrix* m = view->GetFrame()->GetLTM();
    const kit::V3d d = point - m->pos;
    const float ahead = d.x * m->at.x + d.y * m->at.y + d.z * m->at.z;
    if (ahead < kNearest)
        return {1.0e6f, 1.0e6f};
    return {(d.x * m->right.x + d.y * m->right.y + d.z * m->right.z) / ahead / (width * W3dCamera::kAspect),
            (d.x * m->up.x + d.y * m->up.y + d.z * m->up.z) / ahead / height};
}

}  // namespace picturepoint
