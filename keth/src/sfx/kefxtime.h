// Seconds of the effects as game-clock ticks: seconds x the counter
// frequency, truncated; lengths beyond the counter's range saturate and one
// that is no number is 0.
#pragma once

#include "bkconvert.h"
#include "bkstopwatch.h"

inline BkInt64 KeFxTicks(double seconds)
{
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    return BkSaturateToInt64(double(BkCounterFrequency) * seconds);
}
