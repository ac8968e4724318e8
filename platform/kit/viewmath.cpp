#include "kit/viewmath.h"

#include "kit/camera.h"
#include "kit/collision.h"
#include "kit/frame.h"

#include <cmath>

namespace kit {

namespace {
// World-to-camera rows: camera coordinate k of a world point q is
// dot(rows[k], q - pos).
struct CameraBasis {
    V3d rows[3];
    V3d pos;
    V3d right, up, at;  // the frame's axes, camera space back to world
};

bool GetBasis(Camera* camera, CameraBasis* b)
{
    Frame* f = camera ? camera->GetFrame() : nullptr;
    if (!f)
        return false;
    const Matrix* m = f->GetLTM();
    V3d c0 = V3dCross(m->up, m->at), c1 = V3dCross(m->at, m->right), c2 = V3dCross(m->right, m->up);
    float det = V3dDot(m->right, c0);
    if (!(std::fabs(det) > 1e-12f))
        return false;
    float inv = 1.0f / det;
    b->rows[0] = c0 * inv;
    b->rows[1] = c1 * inv;
    b->rows[2] = c2 * inv;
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

// The plane dot(n, q - pos) + k >= 0, normalised.
void SetPlane(float out[4], const V3d& n, float k, const V3d& pos)
{
    float len = V3dLength(n);
    if (!(len > 0.0f))
        len = 1.0f;
    out[0] = n.x / len;
    out[1] = n.y / len;
    out[2] = n.z / len;
    out[3] = (k - V3dDot(n, pos)) / len;
}
}  // namespace

bool CameraViewVolume(Camera* camera, ViewVolume* out)
{
    CameraBasis b;
    if (!GetBasis(camera, &b) || !LensOk(camera))
        return false;
    const V2d& w = camera->GetViewWindow();
    const V2d& o = camera->GetViewOffset();
    const V3d& X = b.rows[0];
    const V3d& Y = b.rows[1];
    const V3d& Z = b.rows[2];
    out->eye = b.pos;
    if (camera->GetProjection() == Projection::Parallel) {
        // ox - w <= x <= ox + w, the same for y.
        SetPlane(out->planes[0], X, -(o.x - w.x), b.pos);
        SetPlane(out->planes[1], -X, o.x + w.x, b.pos);
        SetPlane(out->planes[2], Y, -(o.y - w.y), b.pos);
        SetPlane(out->planes[3], -Y, o.y + w.y, b.pos);
    } else {
        // ox - w <= x / z <= ox + w with z > 0: x - (ox - w) z >= 0 and
        // (ox + w) z - x >= 0; the same for y.
        SetPlane(out->planes[0], X - Z * (o.x - w.x), 0.0f, b.pos);
        SetPlane(out->planes[1], Z * (o.x + w.x) - X, 0.0f, b.pos);
        SetPlane(out->planes[2], Y - Z * (o.y - w.y), 0.0f, b.pos);
        SetPlane(out->planes[3], Z * (o.y + w.y) - Y, 0.0f, b.pos);
    }
    SetPlane(out->planes[4], Z, -camera->GetNearClip(), b.pos);
    SetPlane(out->planes[5], -Z, camera->GetFarClip(), b.pos);
    return true;
}

int ViewVolumeTestBox(const ViewVolume& v, const BBox& box)
{
    int result = 2;
    const float lo[3] = {box.inf.x, box.inf.y, box.inf.z};
    const float hi[3] = {box.sup.x, box.sup.y, box.sup.z};
    for (const auto& p : v.planes) {
        float farthest = p[3], nearest = p[3];
        for (int k = 0; k < 3; ++k) {
            farthest += p[k] * (p[k] >= 0 ? hi[k] : lo[k]);
            nearest += p[k] * (p[k] >= 0 ? lo[k] : hi[k]);
        }
        if (farthest < 0)
            return 0;
        if (nearest < 0)
            result = 1;
    }
    return result;
}

int ViewVolumeTestSphere(const ViewVolume& v, const Sphere& s)
{
    int result = 2;
    for (const auto& p : v.planes) {
        float d = p[0] * s.center.x + p[1] * s.center.y + p[2] * s.center.z + p[3];
        if (d < -s.radius)
            return 0;
        if (d < s.radius)
            result = 1;
    }
    return result;
}

bool CameraPixelLine(Camera* camera, const V2d& pixel, const V2d& viewport, Line* out)
{
    CameraBasis b;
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
        out->start = at(kx * n, ky * n, n);
        out->end = at(kx * f, ky * f, f);
    }
    return true;
}

}  // namespace kit
