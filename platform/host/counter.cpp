#include "host/counter.h"
#include "host/fastcounter.h"

#include <atomic>
#include <ctime>
#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace host {

namespace {
std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manualValue{0};
std::atomic<int64_t> g_manualFrequency{1000000000};

int64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The fast counter's rate: nanoseconds per time-stamp tick in 32.32 fixed
// point; 0 until measured, kNoStampCounter where there is no usable one.
constexpr uint64_t kNoStampCounter = ~uint64_t(0);
std::atomic<uint64_t> g_stampScale{0};
std::once_flag g_stampOnce;

#if defined(__x86_64__)
// A time-stamp counter that runs at one rate whatever the processor's power
// state (the invariant one) can stand for the monotonic clock.
bool InvariantStampCounter()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000007u, &a, &b, &c, &d) && (d & (1u << 8)) != 0;
}

// A monotonic-clock reading and the time-stamp counter at the same instant:
// of a few tries, the one whose two stamps around the clock's read lie
// closest together (a try interrupted half-way is left out).
struct ClockPair {
    int64_t nanoseconds = 0;
    uint64_t stamp = 0;
};

ClockPair ReadClockPair()
{
    ClockPair best;
    uint64_t window = ~uint64_t(0);
    for (int i = 0; i < 5; ++i) {
        const uint64_t before = __rdtsc();
        const int64_t nanoseconds = MonotonicNanoseconds();
        const uint64_t after = __rdtsc();
        if (after - before < window) {
            window = after - before;
            best = {nanoseconds, before + (after - before) / 2};
        }
    }
    return best;
}

// Time-stamp ticks against the monotonic clock from a pair read at start-up
// to one read at least 10 ms later (the difference of two readings is then
// off by a few parts in a million at most).
const ClockPair g_start = ReadClockPair();

void MeasureStampRate()
{
    if (!InvariantStampCounter()) {
        g_stampScale.store(kNoStampCounter, std::memory_order_relaxed);
        return;
    }
    constexpr int64_t kSpan = 10000000;
    while (MonotonicNanoseconds() - g_start.nanoseconds < kSpan) {
    }
    const ClockPair end = ReadClockPair();
    const uint64_t stamps = end.stamp - g_start.stamp;
    const double perStamp = double(end.nanoseconds - g_start.nanoseconds) / double(stamps ? stamps : 1);
    const uint64_t scale = uint64_t(perStamp * 4294967296.0);
    g_stampScale.store(scale ? scale : kNoStampCounter, std::memory_order_release);
}
#else
void MeasureStampRate() { g_stampScale.store(kNoStampCounter, std::memory_order_relaxed); }
#endif

}  // namespace

int64_t QueryCounter()
{
    if (g_manual.load(std::memory_order_relaxed))
        return g_manualValue.load(std::memory_order_relaxed);
    return MonotonicNanoseconds();
}

int64_t QueryFastCounter()
{
    if (g_manual.load(std::memory_order_relaxed))
        return g_manualValue.load(std::memory_order_relaxed);
    uint64_t scale = g_stampScale.load(std::memory_order_acquire);
    if (scale == 0) {
        std::call_once(g_stampOnce, MeasureStampRate);
        scale = g_stampScale.load(std::memory_order_acquire);
    }
#if defined(__x86_64__)
    if (scale != kNoStampCounter)
        return int64_t((unsigned __int128)__rdtsc() * scale >> 32);
#endif
    return MonotonicNanoseconds();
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
