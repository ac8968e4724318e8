// A wipe quad that runs from empty to full or back over a duration of real
// time. With a duration of 0 the value jumps to its target at the next draw.
#pragma once

#include "s2dwipequad.h"

class S2dWipe : public S2dWipeQuad {
public:
    // Duration in counter ticks. Target 0, values 0, not running.
    S2dWipe(const std::string& textureName, BkInt64 duration, BkInt32 mode, float x, float y, float width,
            float height, BkInt32 priority);

    // Always a new brush (the texture may be null) when not attached.
    BkInt32 Attach(S2dItemList* list) override;
    // Destroys the brush and the path.
    BkInt32 Detach(S2dItemList* list) override;
    void Draw() override;

    // Target = flag, value 1 when set else 0, nothing remaining; the running
    // flag keeps its value.
    void Reset(BkInt32 flag);
    // Ignored when already heading there; else runs from the current value
    // over the matching part of the duration.
    void StartToFull();
    void StartToEmpty();
    void SetDuration(BkInt64 ticks) { m_duration = ticks; }
    BkInt32 IsDone() const { return m_running ? 0 : 1; }

    BkInt32 GetTarget() const { return m_target; }
    BkInt64 GetDuration() const { return m_duration; }
    BkInt64 GetRemaining() const { return m_remaining; }
    float GetCurrentValue() const { return m_currentValue; }

private:
    BkInt32 m_target = 0;
    BkInt64 m_duration = 0;
    BkInt64 m_remaining = 0;
    float m_startValue = 0.0f;
    float m_currentValue = 0.0f;
    BkInt32 m_running = 0;
    BkInt64 m_startTime = 0;
};
