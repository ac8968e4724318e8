// What the animation console commands share: the picked animated object and
// the game clock's seconds as ticks. Their numbers are read through the
// console's number reader (bknumberargument.h).
#pragma once

#include "bktypes.h"

class W3dAnimObject;

// The first picked node when it is a live animated object. Otherwise null
// with the command's answer in *answer: an empty pick list prints the pick
// message and answers 1 when `reportEmpty`, else answers 0 silently; a first
// node that is no animated object answers 0.
W3dAnimObject* RdFindPickedAnimObject(bool reportEmpty, BkInt32* answer);
// Seconds as ticks of the game clock's counter, truncated.
BkInt64 RdSecondsToTicks(float seconds);
