// The high-resolution counter behind every clock and profiler: CLOCK_MONOTONIC
// in nanoseconds (frequency 1e9). Tests switch to a manual counter whose value
// and frequency they set, so that no test sleeps.
#pragma once

#include <cstdint>

namespace host {

int64_t QueryCounter();
int64_t CounterFrequency();

void UseManualCounter(int64_t frequency, int64_t start = 0);
void SetManualCounter(int64_t value);
void AdvanceManualCounter(int64_t ticks);
void UseRealCounter();

}  // namespace host
