// Console commands' number arguments: one reader of a finite number within a
// range that every command taking a number goes through (defined in
// bkcommand.cpp).
#pragma once

#include "bkcommand.h"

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
