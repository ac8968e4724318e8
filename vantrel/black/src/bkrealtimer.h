// The real clock: wall time, stepped once per application frame. Readers use
// m_lastReading, m_lastDelta and m_frameTime directly.
#pragma once

#include "bkroot.h"
#include "bkstopwatch.h"

class BkRealTimer : public BkRoot {
public:
    BkRealTimer();
    ~BkRealTimer() override;

    // The clock, created on first use; its deletion is queued in the exit list.
    static BkRealTimer* Instance();
    static BkRealTimer* Get();

    // One step: the real time since the previous step, unclipped and unscaled.
    void Update();

    BkInt64 m_lastReading = 0;
    BkInt64 m_lastDelta = 0;
    float m_frameTime = 0.0f;
    BkStopwatch m_stopwatch;
};

// Exit callback: deletes the real clock.
void BkFreeRealTimer();
