// Console commands' number arguments: one reader of a finite number within a
// range that every command taking a number goes through (defined in
// bkcommand.cpp).
#pragma once

#include "bkcommand.h"

namespace kit {
struct V3d;
}

// Argument `index` of a command read as a whole-word finite number: a value
// within [low, high] (by default any a float holds), or a whole number within
// [low, high]. Anything else (a word
// that is no number, NaN, an infinity, a value out of range, a fraction for
// the integer form) prints "<command>: <word> is not a number from <low> to
// <high>\n" (or "is not a whole number ...") and returns false with out
// untouched, so that the command keeps its old value.
bool BkReadFloatArgument(const BkCommandArgs& args, size_t index, float* out);
bool BkReadFloatArgument(const BkCommandArgs& args, size_t index, float low, float high, float* out);
bool BkReadInt32Argument(const BkCommandArgs& args, size_t index, BkInt32 low, BkInt32 high, BkInt32* out);
// The same for whole numbers a 64-bit integer holds exactly as a double
// (bounds within 2^53): 32-bit words typed signed or unsigned, say.
bool BkReadInt64Argument(const BkCommandArgs& args, size_t index, BkInt64 low, BkInt64 high, BkInt64* out);
// Arguments `first` to `first` + 2 read as the three coordinates of a point
// within the world's range (kBkWorldRange either way), each refused as above.
bool BkReadPointArgument(const BkCommandArgs& args, size_t first, kit::V3d* out);
