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

Frustum MakeFrustum(const ViewSetup& view)
{
    // Clip = P * V * world; the planes are sums and differences of the rows
    // of P * V (w + x, w - x, w + y, w - y, w + z, w - z).
    float m[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += view.projection.m[k * 4 + r] * view.view.m[c * 4 + k];
            m[c * 4 + r] = s;
        }
    auto row = [&](int r, float out[4]) {
        for (int c = 0; c < 4; ++c)
            out[c] = m[c * 4 + r];
    };
    float x[4], y[4], z[4], w[4];
    row(0, x);
    row(1, y);
    row(2, z);
    row(3, w);
    Frustum f;
    // Clip x of -1 is the left edge of the screen.
    const float* sources[6][2] = {{w, x}, {w, x}, {w, y}, {w, y}, {w, z}, {w, z}};
    const float signs[6] = {1, -1, 1, -1, 1, -1};
    for (int i = 0; i < 6; ++i) {
        float l = 0;
        for (int k = 0; k < 4; ++k) {
            f.planes[i][k] = sources[i][0][k] + signs[i] * sources[i][1][k];
        }
        l = std::sqrt(f.planes[i][0] * f.planes[i][0] + f.planes[i][1] * f.planes[i][1] + f.planes[i][2] * f.planes[i][2]);
        if (l > 0)
            for (int k = 0; k < 4; ++k)
                f.planes[i][k] /= l;
    }
    return f;
}

int FrustumTestSphere(const Frustum& f, const float c[3], float radius)
{
    int result = 2;
    for (const auto& p : f.planes) {
        float d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        if (d < -radius)
            return 0;
        if (d < radius)
            result = 1;
    }
    return result;
}

int FrustumTestBox(const Frustum& f, const float lo[3], const float hi[3])
{
    int result = 2;
    for (const auto& p : f.planes) {
        // The box corner farthest along the plane's normal, and the nearest.
        float far = p[3], near = p[3];
        for (int k = 0; k < 3; ++k) {
            far += p[k] * (p[k] >= 0 ? hi[k] : lo[k]);
            near += p[k] * (p[k] >= 0 ? lo[k] : hi[k]);
        }
        if (far < 0)
            return 0;
        if (near < 0)
            result = 1;
    }
    return result;
}

}  // namespace kit
