// The game clock: the time the game world lives in. A stage steps it once per
// frame; each step adds the real time since the previous step, clipped to
// 0.1 s and scaled by the speed factor, or in video mode a fixed step per frame
// for recording at a constant frame rate. Readers use m_total, m_lastDelay and
// m_frameTime directly.
#pragma once

#include "bkroot.h"
#include "bkstopwatch.h"

class BkGameTimer : public BkRoot {
public:
    BkGameTimer();
    ~BkGameTimer() override;

    // The clock, created on first use; its deletion is queued in the exit list.
    static BkGameTimer* Instance();
    // The clock if it exists, without creating it.
    static BkGameTimer* Get();

    // One game step.
    void Update();
    // Game time back to 0, stopwatch stopped, frame time 0.017 s.
    void Reset();
    // Switches the 0.1 s clipping of a frame's real delay; answers the previous setting.
    BkInt32 SetDelayClipping(BkInt32 on);

    BkInt64 m_fixedStep = 0;      // ticks per frame in video mode
    BkInt32 m_videoMode = 0;      // 1: fixed step per frame
    BkInt64 m_lastReading = 0;    // stopwatch ticks at the previous step
    BkInt64 m_total = 0;          // game time in ticks
    BkInt64 m_lastDelay = 0;      // game ticks added by the last step
    float m_frameTime = 0.0f;     // last delay in seconds
    BkStopwatch m_stopwatch;      // stopped while game time is paused
    float m_speed = 1.0f;
    BkInt32 m_delayClipping = 1;  // limit each frame's real delay to 0.1 s
};

// Exit callback: deletes the game clock.
void BkFreeGameTimer();
