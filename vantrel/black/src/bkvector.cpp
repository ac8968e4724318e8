/*
 * Measures distances and angles between points, vectors and frames. The angle functions build on
 * one another: the point forms subtract the origin, the flat form drops y, and BkAngleBetween does
 * the final measuring. The flat form then works out the sign, which BkAngleBetween does not give.
 */
#include "bkvector.h"

#include "bklink.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(bkvector)

namespace {
constexpr float kPi = 3.14159265358979323846f;
// Against the cross product of unit vectors this is a sine, about 0.57 degrees; against a raw
// component it is a length.
constexpr float kParallel = 0.01f;

kit::V3d WorldPosition(kit::Frame* f) { return f ? f->GetLTM()->pos : kit::V3d{}; }
}  // namespace

float BkDistance(const kit::V3d& a, const kit::V3d& b) { return std::sqrt(BkDistanceSquared(a, b)); }

bool BkIsFinite(const kit::V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool BkIsWithinWorld(const kit::V3d& v)
{
    // NaN fails every comparison.
    return std::fabs(v.x) <= kBkWorldRange && std::fabs(v.y) <= kBkWorldRange && std::fabs(v.z) <= kBkWorldRange;
}

float BkMaxAxisDistance(const kit::V3d& a, const kit::V3d& b)
{
    // fmax passes over a NaN operand, so the result is NaN only if all three differences are.
    return std::fmax(std::fabs(a.x - b.x), std::fmax(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
}

float BkFramesDistanceSquared(kit::Frame* a, kit::Frame* b)
{
    return BkDistanceSquared(WorldPosition(a), WorldPosition(b));
}

float BkAngleBetween(const kit::V3d& u, const kit::V3d& v, kit::V3d* axis)
{
    kit::V3d a, b;
    // Leaving before axis is written keeps the caller's value for a zero vector.
    if (kit::V3dNormalize(&a, u) == 0.0f || kit::V3dNormalize(&b, v) == 0.0f)
        return 0.0f;
    float dot = kit::V3dDot(a, b);
    kit::V3d c = kit::V3dCross(a, b);
    float len = kit::V3dLength(c);
    if (axis) {
        *axis = c;
        if (len <= kParallel) {
            // Parallel or opposite: any vector perpendicular to a will do.
            if (std::fabs(a.y) > kParallel || std::fabs(a.z) > kParallel)
                *axis = {0.0f, -a.z, a.y};
            else if (std::fabs(a.x) > kParallel)
                *axis = {a.z, 0.0f, -a.x};
            else
                *axis = {-a.y, a.x, 0.0f};
        }
    }
    // len is the sine and dot the cosine, which stays accurate near 0 and 180. For (1,0,0) and
    // (0,0,-1) they are 1 and 0, giving 90.
    return std::atan2(len, dot) * 180.0f / kPi;
}

float BkAngleBetweenFlat(const kit::V3d& u, const kit::V3d& v, kit::V3d* axis)
{
    if (std::fabs(u.x) <= kParallel && std::fabs(u.z) <= kParallel)
        return 0.0f;
    if (std::fabs(v.x) <= kParallel && std::fabs(v.z) <= kParallel)
        return 0.0f;
    kit::V3d n{0.0f, 1.0f, 0.0f};
    float angle = BkAngleBetween({u.x, 0.0f, u.z}, {v.x, 0.0f, v.z}, &n);
    if (std::fabs(n.x) > kParallel || std::fabs(n.z) > kParallel)
        n = {0.0f, 1.0f, 0.0f};  // only the parallel fallback leaves the plane
    if (angle < 90.0f) {
        // Nearly parallel vectors get the fallback axis, whose sense says
        // nothing of the turn's: the vertical part of the cross product does.
        const double up = double(u.z) * double(v.x) - double(u.x) * double(v.z);
        // From (0,0,1) to (1,0,1) up is 1 and the angle +45; swapped, up is -1 and the angle -45.
        n = {0.0f, up < 0.0 ? -1.0f : 1.0f, 0.0f};
    }
    // The axis is turned to +y and the sense of the turn moves into the angle's sign.
    if (n.y < 0.0f) {
        n.y = -n.y;
        angle = -angle;
    }
    if (axis)
        *axis = n;
    return angle;
}

float BkAngleBetweenPoints(const kit::V3d& origin, const kit::V3d& p, const kit::V3d& q, kit::V3d* axis)
{
    return BkAngleBetween(p - origin, q - origin, axis);
}

float BkAngleBetweenPointsFlat(const kit::V3d& origin, const kit::V3d& p, const kit::V3d& q, kit::V3d* axis)
{
    return BkAngleBetweenFlat(p - origin, q - origin, axis);
}
