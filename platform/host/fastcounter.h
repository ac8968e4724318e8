// The counter's ticks from a cheaper source, for code that reads the clock
// around short regions many times a frame (profilers, time budgets): the same
// frequency as host::QueryCounter, but a zero of its own, so only the
// difference between two of its readings means anything. The processor's
// time-stamp counter where it runs at a constant rate (converted at a rate
// measured against the monotonic clock once, at the first reading), else the
// monotonic clock itself; under the manual counter, the manual value.
#pragma once

#include <cstdint>

namespace host {

int64_t QueryFastCounter();

}  // namespace host
