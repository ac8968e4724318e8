/*
 * Evaluates a blend weight that moves along a straight line between two values or stays constant;
 * the line's slope is worked out once, when the ramp is made.
 */
#include "rdweightramp.h"

#include "rdanim.h"

#include "bklink.h"

#include <cmath>

BK_LINK_HOOK(rdweightramp)

BkInt32 RdWeightRamp::IsFlat() const { return std::fabs(GetFrom() - GetTo()) <= 0.01f ? 1 : 0; }

RdLinearRamp::RdLinearRamp(float start, float duration, float from, float to)
    : RdWeightRamp(start, duration), m_from(from), m_to(to), m_slope((to - from) / duration)
{
}

float RdLinearRamp::GetValue(float t) const
{
    if (IsFinished(t))
        return m_to;
    const float v = (t - m_start) * m_slope + m_from;
    // A ramp of no duration has no slope to follow: it is at its end.
    if (!std::isfinite(v))
        return m_to;
    // A ramp counts as finished only 0.01 past its end, so the line can overshoot: start 10,
    // duration 2, 0 to 1 gives 1.0025 at 12.005, cut to 1 here.
    if (IsRising() && v > m_to)
        return m_to;
    if (IsFalling() && v < m_to)
        return m_to;
    return v;
}

RdWeightRamp* RdLinearRamp::Clone() const { return new RdLinearRamp(m_start, m_duration, m_from, m_to); }

RdConstantRamp::RdConstantRamp(float start, float value)
    : RdWeightRamp(start, 9.223372e18f / float(RdTicksPerSecond())), m_value(value)
{
}

RdWeightRamp* RdConstantRamp::Clone() const { return new RdConstantRamp(m_start, m_value); }
