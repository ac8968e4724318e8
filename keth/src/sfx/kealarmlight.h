// The alarm light: an ambient light of the scene whose colour pulses. Each
// pulse ramps up from 0 to the full colour, holds it, ramps back down to 0
// and starts again, so the whole lit scene flashes in the alarm colour. The
// pulse follows the game clock: after a long frame or a pause whole periods
// are skipped, so the phase is the clock's, never where the light stopped.
//
// A light whose three times add up to 0 (or that never got them) does not
// pulse: it shines steadily in the full colour. Negative times count as 0.
// Taking it out of its scene takes its light out of the world, which gives
// the scene back its own ambient light.
#pragma once

#include "w3dlight.h"

#include "kit/types.h"

class KeAlarmLight : public W3dAmbientLight {
    BK_DECLARE_CLASS(KeAlarmLight)
public:
    // Constructed and initialised; null when that fails.
    static KeAlarmLight* Create();
    KeAlarmLight();

    // The rise, hold and fall times in seconds (truncated to clock ticks) and
    // the full colour.
    void SetParameters(float riseSeconds, float holdSeconds, float fallSeconds, const kit::RgbaReal& colour);
    // The same with the times already in clock ticks.
    void SetTicks(BkInt64 rise, BkInt64 hold, BkInt64 fall, const kit::RgbaReal& colour);

    // Into the world lighting both atomics and the world; the pulse starts now.
    void AddToWorld() override;
    // Catches the pulse up with the clock and sets the light's colour.
    void Update() override;

    // The level (0 to 1) at d ticks into a pulse.
    float LevelAt(BkInt64 d) const;

    BkInt64 GetPhaseStart() const { return m_phaseStart; }
    BkInt64 GetPeriod() const { return m_period; }
    BkInt64 GetRise() const { return m_rise; }
    BkInt64 GetHold() const { return m_hold; }
    BkInt64 GetFall() const { return m_fall; }
    const kit::RgbaReal& GetAlarmColour() const { return m_alarmColour; }

private:
    BkInt64 m_phaseStart = 0;
    BkInt64 m_period = 0;
    BkInt64 m_rise = 0;
    BkInt64 m_hold = 0;
    BkInt64 m_fall = 0;
    kit::RgbaReal m_alarmColour{1.0f, 1.0f, 1.0f, 1.0f};
};
