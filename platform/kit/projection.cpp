#include "kit/projection.h"

#include <cmath>

namespace kit {

bool MakeViewSetup(const CameraPlacement& p, const CameraLens& lens, ViewSetup& out)
{
    if (!(lens.windowW > 0.0f) || !(lens.windowH > 0.0f) || !(lens.farClip > lens.nearClip)
        || (!lens.parallel && !(lens.nearClip > 0.0f)))
        return false;
    // Camera space from world space: the inverse of [right; up; at; pos].
    const float* r = p.right;
    const float* u = p.up;
    const float* a = p.at;
    // Columns of the inverse of the 3x3 whose rows are r, u, a.
    float c0[3] = {u[1] * a[2] - u[2] * a[1], u[2] * a[0] - u[0] * a[2], u[0] * a[1] - u[1] * a[0]};  // u x a
    float c1[3] = {a[1] * r[2] - a[2] * r[1], a[2] * r[0] - a[0] * r[2], a[0] * r[1] - a[1] * r[0]};  // a x r
    float c2[3] = {r[1] * u[2] - r[2] * u[1], r[2] * u[0] - r[0] * u[2], r[0] * u[1] - r[1] * u[0]};  // r x u
    float det = r[0] * c0[0] + r[1] * c0[1] + r[2] * c0[2];
    if (!(std::fabs(det) > 1e-12f))
        return false;
    float inv = 1.0f / det;
    // camera coordinate k of a world point q: dot(q - pos, ck) / det.
    float rows[3][3] = {{c0[0] * inv, c0[1] * inv, c0[2] * inv},
                        {c1[0] * inv, c1[1] * inv, c1[2] * inv},
                        {c2[0] * inv, c2[1] * inv, c2[2] * inv}};
    DeviceMatrix& v = out.view;
    for (int k = 0; k < 3; ++k) {
        v.m[0 * 4 + k] = rows[k][0];
        v.m[1 * 4 + k] = rows[k][1];
        v.m[2 * 4 + k] = rows[k][2];
        v.m[3 * 4 + k] = -(rows[k][0] * p.pos[0] + rows[k][1] * p.pos[1] + rows[k][2] * p.pos[2]);
    }
    v.m[3] = v.m[7] = v.m[11] = 0.0f;
    v.m[15] = 1.0f;

    const float n = lens.nearClip, f = lens.farClip, w = lens.windowW, h = lens.windowH;
    DeviceMatrix& m = out.projection;
    for (float& e : m.m)
        e = 0.0f;
    if (lens.parallel) {
        m.m[0] = -1.0f / w;
        m.m[12] = lens.offsetX / w;
        m.m[5] = -1.0f / h;
        m.m[13] = lens.offsetY / h;
        m.m[10] = 2.0f / (f - n);
        m.m[14] = -(f + n) / (f - n);
        m.m[15] = 1.0f;
    } else {
        m.m[0] = -1.0f / w;
        m.m[8] = lens.offsetX / w;
        m.m[5] = -1.0f / h;
        m.m[9] = lens.offsetY / h;
        m.m[10] = (f + n) / (f - n);
        m.m[14] = -2.0f * f * n / (f - n);
        m.m[11] = 1.0f;
    }
    out.nearClip = n;
    out.farClip = f;
    out.fogStart = lens.fogDistance;
    out.fogEnd = f;
    return true;
}

bool ProjectPoint(const ViewSetup& view, const float q[3], float& sx, float& sy, float& depth)
{
    const DeviceMatrix& v = view.view;
    float c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = v.m[r] * q[0] + v.m[4 + r] * q[1] + v.m[8 + r] * q[2] + v.m[12 + r];
    float clip[4];
    const DeviceMatrix& p = view.projection;
    for (int r = 0; r < 4; ++r)
        clip[r] = p.m[r] * c[0] + p.m[4 + r] * c[1] + p.m[8 + r] * c[2] + p.m[12 + r] * c[3];
    depth = c[2];
    if (!(clip[3] > 0.0f))
        return false;
    sx = (clip[0] / clip[3] + 1.0f) * 0.5f;
    sy = (clip[1] / clip[3] + 1.0f) * 0.5f;
    return true;
}

}  // namespace kit
