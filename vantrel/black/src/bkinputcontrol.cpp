/*
 * Scales raw axis readings by a range and dead zone; GetValue pulls them through the virtual
 * GetRawValue, which for the mouse changes only when Sample runs.
 */
#include "bkinputcontrol.h"

#include "bklink.h"

#include "host/host.h"

#include <algorithm>

BK_LINK_HOOK(bkinputcontrol)

BkInputControl::BkInputControl(BkInt32 axisCount)
    : m_axisCount(std::clamp(axisCount, BkInt32(1), kMaxAxes))
{
}

BkReal BkInputControl::GetValue(BkInt32 axis)
{
    if (!HasAxis(axis))
        return 0.0f;
    const Axis& a = m_axes[axis];
    if (a.m_max == a.m_min)
        return 0.0f;
    double r = GetRawValue(axis);
    // Sign and magnitude are split so one range serves both directions: with range 0 to 100 and
    // dead zone 10 to 90, -50 gives -0.5 and -95 gives -1.
    const double s = r >= 0.0 ? 1.0 : -1.0;
    const double m = r >= 0.0 ? r : -r;
    if (m < a.m_deadZoneLow)
        r = s * a.m_min;
    else if (m > a.m_deadZoneHigh)
        r = s * a.m_max;
    return BkReal((r - s * a.m_min) / (double(a.m_max) - double(a.m_min)));
}

BkInt32 BkInputControl::SetRange(BkInt32 axis, BkInt32 a, BkInt32 b)
{
    if (!HasAxis(axis))
        return 0;
    Axis& x = m_axes[axis];
    x.m_min = std::min(a, b);
    x.m_max = std::max(a, b);
    // A dead zone set earlier is lost here, so SetDeadZone has to come after SetRange.
    x.m_deadZoneLow = x.m_min;
    x.m_deadZoneHigh = x.m_max;
    return 1;
}

BkInt32 BkInputControl::SetDeadZone(BkInt32 axis, BkInt32 a, BkInt32 b)
{
    if (!HasAxis(axis))
        return 0;
    m_axes[axis].m_deadZoneLow = std::min(a, b);
    m_axes[axis].m_deadZoneHigh = std::max(a, b);
    return 1;
}

BkInputAxesControl::BkInputAxesControl() : BkInputControl(2) {}

BkReal BkInputAxesControl::GetRawValue(BkInt32 axis)
{
    // Widened to 64 bits first, so the difference of two 32-bit positions cannot overflow.
    if (axis == 0)
        return BkReal(BkInt64(m_currentX) - m_previousX);
    if (axis == 1)
        return BkReal(BkInt64(m_previousY) - m_currentY);
    return 0.0f;
}

void BkInputAxesControl::Sample()
{
    m_previousX = m_currentX;
    m_previousY = m_currentY;
    int32_t x = 0, y = 0;
    host::Get().GetCursorPos(x, y);
    m_currentX = x;
    m_currentY = y;
}
