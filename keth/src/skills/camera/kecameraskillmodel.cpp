// The camera skills' shared model: wrap, flattening, clocks and the step
// interpolator.
#include "skills/camera/kecameraskillmodel.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkrealtimer.h"
#include "bkroot.h"
#include "gractor.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>

// Gives the camera skills their shared arithmetic and two small state holders. The free functions
// keep nothing between calls: they read an actor's frame or a clock, or turn the values passed in
// into an angle, a direction or a point to look at. Both public framing functions run through one
// helper, which works in bearings and heights seen from the eye and turns the chosen pair back
// into a world point. Only the held node and the step interpolator carry state from one call to
// the next.
BK_LINK_HOOK(kecameraskillmodel)

bool KeCameraReferencePosition(GrActor* actor, kit::V3d* out)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    if (!frame)
        return false;
    *out = frame->GetLTM()->pos;
    return true;
}

float KeCameraWrap(float degrees)
{
    // fmod keeps the sign of its argument and stays within 360 either way, so one correction is
    // enough: 270 gives -90. Both ends survive: 540 gives 180 and -540 gives -180, two values for
    // the same bearing.
    float a = std::fmod(degrees, 360.0f);
    if (a > 180.0f)
        a -= 360.0f;
    else if (a < -180.0f)
        a += 360.0f;
    return a;
}

kit::V3d KeCameraFlattened(kit::V3d v)
{
    v.y = 0.0f;
    if (std::fabs(v.x) <= 0.01f && std::fabs(v.z) <= 0.01f)
        return {1.0f, 0.0f, 0.0f};
    return v;
}

float KeCameraFrameTime()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_frameTime : 0.0f;
}

float KeCameraRealFrameTime()
{
    BkRealTimer* clock = BkRealTimer::Get();
    return clock ? clock->m_frameTime : 0.0f;
}

void KeHeldNode::Hold(W3dNode* node)
{
    if (node)
        BkRefCounted::AddRef(node);  // first: it may be the one held
    if (m_node)
        BkRefCounted::Release(m_node);
    m_node = node;
}

BkInt32 CameraStepInterpolator::Interpolate(float x, float* out)
{
    // Written as a negated range test because comparisons with a NaN are false, so a NaN fraction
    // is refused too.
    if (!(x >= -0.01f && x <= 1.01f) || !out)
        return 0;
    // From 0 towards 10 with x = 0.5 and no last step this gives 5. If the caller then resets the
    // current value to 0 and the working end to the remaining 5, the next call gives 2.5 + 0.125 *
    // 5 = 3.125.
    const float value = m_current + x * (m_workingEnd - m_current) + 0.5f * (1.0f - x) * (1.0f - x) * m_lastStep;
    *out = value;
    // Must come before m_current is overwritten, or the remembered step would be 0.
    m_lastStep = value - m_current;
    m_current = value;
    return 1;
}

void CameraStepInterpolator::SetRange(float start, float end)
{
    m_start = m_workingStart = start;
    m_end = m_workingEnd = end;
}

void CameraStepInterpolator::ResetRange()
{
    // The current value and the last step stay as they are, so an earlier motion still feeds the
    // next Interpolate unless the caller clears them.
    m_workingStart = m_start;
    m_workingEnd = m_end;
}

kit::V3d KeCameraAimNear(const kit::V3d& eye, const kit::V3d& wanted, const kit::V3d& aimed)
{
    const float slack = std::atan(0.125f);
    kit::V3d toWanted = wanted - eye, toAimed = aimed - eye;
    const float reach = kit::V3dNormalize(&toAimed, toAimed);
    if (!(kit::V3dNormalize(&toWanted, toWanted) > 0.01f) || !(reach > 0.01f))
        return aimed;
    // Cosine of the angle between the two unit directions; a larger cosine is a smaller angle, so
    // at or above cos(slack) the aim is already near enough.
    const float c = kit::V3dDot(toWanted, toAimed);
    if (c >= std::cos(slack))
        return aimed;
    // The part of the aimed direction at right angles to the wanted one. It vanishes when the two
    // are opposite, where no side to turn to is defined.
    kit::V3d across = toAimed - toWanted * c;
    if (!(kit::V3dNormalize(&across, across) > 1e-4f))
        return wanted;
    // With the wanted point along +z and the aimed one 10 away along +x, the result is about
    // (1.24, 0, 9.92) from the eye: 7.1 degrees off +z, still 10 away.
    return eye + (toWanted * std::cos(slack) + across * std::sin(slack)) * reach;
}

namespace {

// The framings' shared work: where a camera at `eye` looks so that the
// spheres `kept` stand wholly in the picture, moved as little as keeps them
// inside from the way to `toward` when given, else from the middle of the
// bearings and heights that `kept` and `also` span.
kit::V3d Framing(const kit::V3d& eye, std::span<const kit::Sphere> kept, std::span<const kit::Sphere> also,
                 const kit::V3d* toward, float halfWidth, float halfHeight, float share, bool* fits = nullptr)
{
    if (fits)
        *fits = !kept.empty();
    if (kept.empty())
        return eye;
    constexpr float kTurn = 2.0f * 3.14159265f;
    const kit::V3d first = kept.front().center - eye;
    // Bearings are measured from this one so that a group straddling the half turn stays together:
    // with the first at 179 degrees, one at -179 comes out as +2, not -358.
    const float baseYaw = std::atan2(first.x, first.z);
    // Each sphere's span seen from the eye, in radians: the bearing off the
    // first kept sphere's and the height, each with its half width.
    struct Span {
        float low[2], high[2];
    };
    auto spanOf = [&](const kit::Sphere& body) {
        const kit::V3d d = body.center - eye;
        const float flat = std::hypot(d.x, d.z);
        const float pitch = std::atan2(d.y, flat);
        // The distance is at least 1 and the ratio at most 0.99, so an eye inside the sphere still
        // gets a finite half width, about 82 degrees.
        const float a = std::asin(std::clamp(body.radius / std::max(std::hypot(flat, d.y), 1.0f), 0.0f, 0.99f));
        const float yaw = std::remainder(std::atan2(d.x, d.z) - baseYaw, kTurn);
        // Away from the horizon the same width covers more bearing, hence the division; the floor
        // of 0.2 limits the widening to five times.
        const float across = a / std::max(std::cos(pitch), 0.2f);
        return Span{{yaw - across, pitch - a}, {yaw + across, pitch + a}};
    };
    // A sphere behind the eye (but the first kept) is left out: no turn
    // frames it with the others.
    auto behind = [&](const kit::Sphere& s) {
        const kit::V3d d = s.center - eye;
        return d.x * first.x + d.y * first.y + d.z * first.z <= 0.0f;
    };
    // Inverted bounds, so the first span merged replaces them. The first kept sphere is never
    // skipped, so they cannot survive the loop.
    Span must{{1.0e9f, 1.0e9f}, {-1.0e9f, -1.0e9f}};
    for (const kit::Sphere& s : kept) {
        if (&s != &kept.front() && behind(s))
            continue;
        const Span x = spanOf(s);
        for (int k = 0; k < 2; ++k)
            must.low[k] = std::min(must.low[k], x.low[k]), must.high[k] = std::max(must.high[k], x.high[k]);
    }
    Span all = must;
    for (const kit::Sphere& s : also) {
        if (behind(s))
            continue;
        const Span x = spanOf(s);
        for (int k = 0; k < 2; ++k)
            all.low[k] = std::min(all.low[k], x.low[k]), all.high[k] = std::max(all.high[k], x.high[k]);
    }
    // A sphere of radius 0 has equal low and high, so the middle taken below is the bearing and
    // height of the point itself.
    if (toward)
        all = spanOf({*toward, 0.0f});
    const float half[2] = {std::atan(share * halfWidth), std::atan(share * halfHeight)};
    float look[2];
    for (int k = 0; k < 2; ++k) {
        // Looking lower than `lowest` cuts off the upper edge, higher than `highest` the lower
        // one. For a span of -0.1 to 0.5 and a half extent of 0.4 the range is 0.1 to 0.3, so a
        // wish of 0 becomes 0.1.
        const float lowest = must.high[k] - half[k], highest = must.low[k] + half[k];
        if (fits && lowest > highest)
            *fits = false;
        // A span wider than the picture gets its middle; std::clamp must not be called with its
        // bounds crossed.
        look[k] = lowest > highest ? 0.5f * (must.low[k] + must.high[k])
                                   : std::clamp(0.5f * (all.low[k] + all.high[k]), lowest, highest);
    }
    // Stopping short of straight up or down (about 1.571) keeps the cosine positive, so the
    // bearing cannot flip.
    const float yaw = baseYaw + look[0], pitch = std::clamp(look[1], -1.5f, 1.5f);
    const float reach = std::max(std::sqrt(first.x * first.x + first.y * first.y + first.z * first.z), 1.0f);
    return eye + kit::V3d{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)} * reach;
}

}  // namespace

kit::V3d KeCameraFramingPoint(const kit::V3d& eye, std::span<const kit::Sphere> kept, std::span<const kit::Sphere> also,
                              float halfWidth, float halfHeight, float share)
{
    return Framing(eye, kept, also, nullptr, halfWidth, halfHeight, share);
}

bool KeCameraKeepingPoint(const kit::V3d& eye, std::span<const kit::Sphere> kept, const kit::V3d& toward,
                          float halfWidth, float halfHeight, float share, kit::V3d* look)
{
    // `look` is written whether or not the spheres fit; with none kept it is the eye itself and
    // the answer is false.
    bool fits = false;
    *look = Framing(eye, kept, {}, &toward, halfWidth, halfHeight, share, &fits);
    return fits;
}
