#include "sfx/kealarmlight.h"

#include "sfx/kefxtime.h"

#include "bklink.h"
#include "w3dtimedquad.h"

#include "kit/light.h"

#include <algorithm>
#include <limits>

BK_LINK_HOOK(kealarmlight)

BK_IMPLEMENT_CLASS(KeAlarmLight, W3dAmbientLight)

namespace {

// Each time is kept well inside the clock's range, so that their sum and the
// pulse start plus the period never overflow.
constexpr BkInt64 kLongestTime = std::numeric_limits<BkInt64>::max() / 8;

BkInt64 Bounded(BkInt64 ticks) { return std::clamp<BkInt64>(ticks, 0, kLongestTime); }

}  // namespace

KeAlarmLight* KeAlarmLight::Create() { return W3dCreateLight<KeAlarmLight>(); }

KeAlarmLight::KeAlarmLight() = default;

void KeAlarmLight::SetParameters(float riseSeconds, float holdSeconds, float fallSeconds, const kit::RgbaReal& colour)
{
    SetTicks(KeFxTicks(riseSeconds), KeFxTicks(holdSeconds), KeFxTicks(fallSeconds), colour);
}

void KeAlarmLight::SetTicks(BkInt64 rise, BkInt64 hold, BkInt64 fall, const kit::RgbaReal& colour)
{
    m_rise = Bounded(rise);
    m_hold = Bounded(hold);
    m_fall = Bounded(fall);
    m_period = m_rise + m_hold + m_fall;
    m_alarmColour = colour;
}

void KeAlarmLight::AddToWorld()
{
    if (m_light)
        m_light->SetFlags(kit::LightLightsAtomics | kit::LightLightsWorld);
    W3dAmbientLight::AddToWorld();
    m_phaseStart = W3dGameNow();
}

float KeAlarmLight::LevelAt(BkInt64 d) const
{
    if (m_period <= 0)
        return 1.0f;  // no pulse: steady full colour
    if (d < m_rise)
        return float(double(std::max<BkInt64>(d, 0)) / double(m_rise));
    if (d < m_rise + m_hold)
        return 1.0f;
    if (m_fall <= 0)
        return 0.0f;  // an instant fall: the pulse is over
    const double down = double(d - m_rise - m_hold) / double(m_fall);
    return float(std::clamp(1.0 - down, 0.0, 1.0));
}

void KeAlarmLight::Update()
{
    const BkInt64 now = W3dGameNow();
    if (m_period > 0) {
        if (now < m_phaseStart) {
            m_phaseStart = now;  // the clock went back (a restarted game clock): a new pulse
        } else if (m_phaseStart + m_period < now) {
            // Whole periods at once: the smallest k with start + (k + 1) period >= now.
            const BkInt64 behind = now - m_phaseStart - m_period;
            const BkInt64 periods = behind / m_period + (behind % m_period != 0 ? 1 : 0);
            m_phaseStart += periods * m_period;
        }
    }
    const float level = LevelAt(now - m_phaseStart);
    if (m_light)
        m_light->SetColor({level * m_alarmColour.r, level * m_alarmColour.g, level * m_alarmColour.b,
                           level * m_alarmColour.a});
}
