// The high-resolution stopwatch behind the clocks, the profilers, the time
// budget and the system benchmark, and the process-wide counter frequency.
#pragma once

#include "bktypes.h"
#include "host/counter.h"

// Counter ticks per second, read from the host by the first stopwatch built
// while it is still 0, and never again.
extern BkInt64 BkCounterFrequency;

// The frame time both clocks assume before their first measured frame.
constexpr double kBkInitialFrameSeconds = 0.017;

class BkStopwatch {
public:
    BkStopwatch()
    {
        if (BkCounterFrequency == 0)
            BkCounterFrequency = host::CounterFrequency();
    }

    // Starts unless already running.
    void Start()
    {
        if (!m_running) {
            m_start = host::QueryCounter();
            m_running = 1;
        }
    }
    // The same from a counter reading the caller just took (`now`).
    void StartAt(BkInt64 now)
    {
        if (!m_running) {
            m_start = now;
            m_running = 1;
        }
    }
    // When running: adds the ticks since the start and stops.
    void Stop()
    {
        if (m_running)
            StopAt(host::QueryCounter());
    }
    // The same with a counter reading the caller just took (`now`).
    void StopAt(BkInt64 now)
    {
        if (m_running) {
            m_accumulated += now - m_start;
            m_running = 0;
        }
    }
    void Reset()
    {
        m_accumulated = 0;
        m_running = 0;
    }
    // Accumulated ticks, plus the current period while running.
    BkInt64 GetElapsed() const { return m_running ? ElapsedAt(host::QueryCounter()) : m_accumulated; }
    // The same at a counter reading the caller took (`now`).
    BkInt64 ElapsedAt(BkInt64 now) const { return m_running ? m_accumulated + (now - m_start) : m_accumulated; }

    BkInt64 m_start = 0;
    BkInt64 m_accumulated = 0;
    BkInt32 m_running = 0;
};
