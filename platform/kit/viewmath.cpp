/*
 * Turns a point of a camera's viewport into the world-space segment that is seen at that point.
 * The frame's axes and the lens are checked first, and the output is written only when both can be
 * inverted. The pixel then becomes a camera-space position at the near and at the far distance,
 * which the frame's axes carry into the world.
 */
#include "kit/viewmath.h"

#include "kit/camera.h"
#include "kit/collision.h"
#include "kit/frame.h"

#include <cmath>

namespace kit {

namespace {
// The camera's frame axes and position: camera space back to world space.
struct CameraBasis {
    V3d pos;
    V3d right, up, at;
};

bool GetBasis(Camera* camera, CameraBasis* b)
{
    Frame* f = camera ? camera->GetFrame() : nullptr;
    if (!f)
        return false;
    const Matrix* m = f->GetLTM();
    // Singular axes map no world point back to the camera.
    if (!(std::fabs(V3dDot(m->right, V3dCross(m->up, m->at))) > 1e-12f))
        return false;
    b->pos = m->pos;
    b->right = m->right;
    b->up = m->up;
    b->at = m->at;
    return true;
}

bool LensOk(const Camera* c)
{
    const V2d& w = c->GetViewWindow();
    if (!(w.x > 0.0f) || !(w.y > 0.0f) || !(c->GetFarClip() > c->GetNearClip()))
        return false;
    return c->GetProjection() == Projection::Parallel || c->GetNearClip() > 0.0f;
}

}  // namespace

bool CameraPixelLine(Camera* camera, const V2d& pixel, const V2d& viewport, Line* out)
{
    CameraBasis b;
    // GetBasis refuses a null camera, so it has to stand before LensOk, which dereferences the
    // camera.
    if (!(viewport.x > 0.0f) || !(viewport.y > 0.0f) || !GetBasis(camera, &b) || !LensOk(camera))
        return false;
    const V2d& w = camera->GetViewWindow();
    const V2d& o = camera->GetViewOffset();
    float sx = pixel.x / viewport.x, sy = pixel.y / viewport.y;
    // Inverse of the screen mapping above.
    float kx = o.x + (0.5f - sx) * 2.0f * w.x;
    float ky = o.y + (0.5f - sy) * 2.0f * w.y;
    float n = camera->GetNearClip(), f = camera->GetFarClip();
    auto at = [&](float x, float y, float z) { return b.pos + b.right * x + b.up * y + b.at * z; };
    if (camera->GetProjection() == Projection::Parallel) {
        out->start = at(kx, ky, n);
        out->end = at(kx, ky, f);
    } else {
        // Perspective widens with distance, so kx and ky are slopes here: with w.x = 0.5 and no
        // offset, the left edge gives kx = 0.5, hence x = 0.5 at distance 1 and x = 50 at distance
        // 100.
        out->start = at(kx * n, ky * n, n);
        out->end = at(kx * f, ky * f, f);
    }
    return true;
}

}  // namespace kit
