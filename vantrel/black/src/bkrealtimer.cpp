/*
 * Measures the time between application frames with a stopwatch. Each Update subtracts the
 * previous reading from the current one and stores the difference both in counter ticks and in
 * seconds, so it must run exactly once per frame.
 */
#include "bkrealtimer.h"

#include "bkcallbacks.h"
#include "bkconvert.h"
#include "bklink.h"

#include <new>

BK_LINK_HOOK(bkrealtimer)

namespace {
BkRealTimer* g_realTimer = nullptr;
bool g_realTimerCreated = false;
}  // namespace

BkRealTimer::BkRealTimer()
{
    m_lastReading = m_stopwatch.GetElapsed();
    // Readers that come before the first Update see a nominal frame length instead of zero.
    m_lastDelta = BkSaturateToInt64(double(BkCounterFrequency) * kBkInitialFrameSeconds);
    m_frameTime = float(kBkInitialFrameSeconds);
}

BkRealTimer::~BkRealTimer() = default;

BkRealTimer* BkRealTimer::Instance()
{
    if (!g_realTimerCreated) {
        // Set before construction and never cleared, so the clock is not made again after
        // BkFreeRealTimer.
        g_realTimerCreated = true;
        g_realTimer = new (std::nothrow) BkRealTimer();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(&BkFreeRealTimer);
    }
    return g_realTimer;
}

BkRealTimer* BkRealTimer::Get() { return g_realTimer; }

void BkFreeRealTimer()
{
    delete g_realTimer;
    g_realTimer = nullptr;
}

void BkRealTimer::Update()
{
    BkInt64 now = m_stopwatch.GetElapsed();
    m_lastDelta = now - m_lastReading;
    m_lastReading = now;
    m_frameTime = float(double(m_lastDelta) / double(BkCounterFrequency));
}
