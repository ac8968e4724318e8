#include "host/counter.h"

#include <atomic>
#include <ctime>

namespace host {

namespace {
std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manualValue{0};
std::atomic<int64_t> g_manualFrequency{1000000000};
}  // namespace

int64_t QueryCounter()
{
    if (g_manual.load(std::memory_order_relaxed))
        return g_manualValue.load(std::memory_order_relaxed);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t CounterFrequency()
{
    return g_manual.load(std::memory_order_relaxed) ? g_manualFrequency.load(std::memory_order_relaxed)
                                                    : 1000000000;
}

void UseManualCounter(int64_t frequency, int64_t start)
{
    g_manualFrequency = frequency > 0 ? frequency : 1;
    g_manualValue = start;
    g_manual = true;
}

void SetManualCounter(int64_t value) { g_manualValue = value; }
void AdvanceManualCounter(int64_t ticks) { g_manualValue += ticks; }
void UseRealCounter() { g_manual = false; }

}  // namespace host
