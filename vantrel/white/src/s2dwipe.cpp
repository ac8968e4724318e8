/*
 * Moves a wipe between empty (0) and full (1) over time. A start call records the value last
 * drawn, the target and the time the rest of the way needs; Draw interpolates between them and
 * stores the result, so a change of direction goes on from what was last shown.
 */
#include "s2dwipe.h"

#include "bklink.h"

#include "kit/toolkit2d.h"

BK_LINK_HOOK(s2dwipe)

S2dWipe::S2dWipe(const std::string& textureName, BkInt64 duration, BkInt32 mode, float x, float y, float width,
                 float height, BkInt32 priority)
    : S2dWipeQuad(textureName, mode, x, y, width, height, priority), m_duration(duration)
{
}

BkInt32 S2dWipe::Attach(S2dItemList*)
{
    if (m_attached)
        return 0;
    m_attached = 1;
    CreateBrush();
    return 1;
}

BkInt32 S2dWipe::Detach(S2dItemList*)
{
    if (!m_attached)
        return 0;
    m_attached = 0;
    DestroyBrush();
    DropPath();
    return 1;
}

void S2dWipe::Reset(BkInt32 flag)
{
    m_target = flag ? 1 : 0;
    m_startValue = m_currentValue = flag ? 1.0f : 0.0f;
    // With no time left, the next draw shows the target itself.
    m_remaining = 0;
}

void S2dWipe::StartToFull()
{
    if (m_target == 1)
        return;
    m_running = 1;
    m_target = 1;
    m_startValue = m_currentValue;
    // Time in proportion to the way left: a duration of 1000 at value 0.25 leaves 750, and 375
    // ticks later the value is 0.625.
    m_remaining = BkInt64(double(m_duration) * double(1.0f - m_currentValue));
    m_startTime = S2dNow();
}

void S2dWipe::StartToEmpty()
{
    if (m_target == 0)
        return;
    m_running = 1;
    m_target = 0;
    m_startValue = m_currentValue;
    m_remaining = BkInt64(double(m_duration) * double(m_currentValue));
    m_startTime = S2dNow();
}

void S2dWipe::Draw()
{
    float value = float(m_target);
    // Zero means there is no movement to make, and it would be the divisor below.
    if (m_remaining != 0) {
        const BkInt64 elapsed = S2dNow() - m_startTime;
        if (elapsed <= m_remaining)
            value = m_startValue + (float(m_target) - m_startValue) * float(double(elapsed) / double(m_remaining));
        else
            m_running = 0;
    }
    m_currentValue = value;
    ApplyWipe(value);
    FillPath();
}
