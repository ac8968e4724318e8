// What the animation console commands share: the picked animated object and
// the reading of their arguments.
#pragma once

#include "bktypes.h"

class W3dAnimObject;

// The first picked node when it is a live animated object. Otherwise null
// with the command's answer in *answer: an empty pick list prints the pick
// message and answers 1 when `reportEmpty`, else answers 0 silently; a first
// node that is no animated object answers 0.
W3dAnimObject* RdFindPickedAnimObject(bool reportEmpty, BkInt32* answer);
// Decimal integers read as far as they go (0 without digits), saturated.
BkInt32 RdReadInt(const BkString& text);
// Decimal reals (0.0 without a number).
float RdReadReal(const BkString& text);
// Seconds as ticks of the game clock's counter, truncated.
BkInt64 RdSecondsToTicks(float seconds);
