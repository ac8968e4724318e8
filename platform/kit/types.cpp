#include "kit/types.h"

#include <cmath>
#include <limits>

namespace kit {

float V3dDot(const V3d& a, const V3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

V3d V3dCross(const V3d& a, const V3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float V3dLength(const V3d& v) { return std::sqrt(V3dDot(v, v)); }

float V3dNormalize(V3d* out, const V3d& v)
{
    // In double: the squares of a far point's components (1e20 and more)
    // overflow a 32-bit real although the direction is plain.
    const double x = v.x, y = v.y, z = v.z;
    const double len = std::sqrt(x * x + y * y + z * z);
    // Also catches NaN, and an endless length (an infinite component, or a
    // length beyond the largest 32-bit real), which has no direction to give.
    if (!(len >= kNormaliseEpsilon) || !(len <= std::numeric_limits<float>::max())) {
        *out = V3d{};
        return 0.0f;
    }
    const double inv = 1.0 / len;
    *out = V3d{float(x * inv), float(y * inv), float(z * inv)};
    return float(len);
}

V3d V3dLerp(const V3d& a, const V3d& b, float t) { return a + (b - a) * t; }

}  // namespace kit
