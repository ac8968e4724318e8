#include "kit/types.h"

#include <cmath>

namespace kit {

float V3dDot(const V3d& a, const V3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

V3d V3dCross(const V3d& a, const V3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float V3dLength(const V3d& v) { return std::sqrt(V3dDot(v, v)); }

float V3dNormalize(V3d* out, const V3d& v)
{
    float len = V3dLength(v);
    // Also catches NaN, and an endless length (an infinite component, or one
    // so large that the length overflows), which would give NaN components.
    if (!(len >= kNormaliseEpsilon) || !std::isfinite(len)) {
        *out = V3d{};
        return 0.0f;
    }
    float inv = 1.0f / len;
    *out = v * inv;
    return len;
}

V3d V3dLerp(const V3d& a, const V3d& b, float t) { return a + (b - a) * t; }

}  // namespace kit
