/*
 * Converts between bone keys and matrices and blends two keys. The conjugation happens on the way
 * in and on the way out, so both conversions must keep the same signs.
 */
#include "kit/keyframe.h"

#include <cmath>

namespace kit {

Key KeyIdentity() { return Key{}; }

Quat QuatNormalize(const Quat& q)
{
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that a NaN length also fails it.
    if (!(n > 1e-12f) || !std::isfinite(n))
        return Quat{0.0f, 0.0f, 0.0f, 1.0f};
    return Quat{q.x / n, q.y / n, q.z / n, q.w / n};
}

void MatrixSetFromKey(Matrix* m, const Key& key)
{
    const Quat& q = key.rotation;
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n > 0.0f)
        MatrixSetRotationFromQuat(m, Quat{-q.x, -q.y, -q.z, q.w});
    else
        MatrixSetRotationFromQuat(m, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    m->pos = key.translation;
    // The position was written directly, so the update has to come after it.
    MatrixUpdate(m);
}

Quat KeyRotationFromMatrix(const Matrix& m)
{
    Quat q = QuatFromMatrix(m);
    return Quat{-q.x, -q.y, -q.z, q.w};
}

void KeyInterpolate(Key* out, const Key& a, const Key& b, float t)
{
    // All results are computed before out is written, because out may be a or b.
    const Quat r = QuatSlerp(QuatNormalize(a.rotation), QuatNormalize(b.rotation), t);
    const V3d p = V3dLerp(a.translation, b.translation, t);
    const float time = a.time + (b.time - a.time) * t;
    out->rotation = r;
    out->translation = p;
    out->time = time;
}

}  // namespace kit
