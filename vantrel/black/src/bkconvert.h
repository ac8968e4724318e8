// Conversions of reals into integers that cannot overflow: NaN gives 0, a value
// beyond the target's range gives the nearest end of the range, anything else
// is truncated toward zero. Used wherever a number typed or read from data
// becomes ticks or a count.
#pragma once

#include "bktypes.h"

#include <cstdint>

inline BkInt64 BkSaturateToInt64(double value)
{
    if (value != value)
        return 0;
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return BkInt64(value);
}

// a + b, or the nearest end of the range when the sum does not fit.
inline BkInt64 BkSaturatingAdd(BkInt64 a, BkInt64 b)
{
    BkInt64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// a - b, or the nearest end of the range when the difference does not fit.
inline BkInt64 BkSaturatingSub(BkInt64 a, BkInt64 b)
{
    BkInt64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}

inline BkInt32 BkSaturateToInt32(double value)
{
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return BkInt32(value);
}
