// The `systeminfo` command: a space cost model (type sizes and the spacing of
// successive small allocations) and a time cost model (elementary operations
// timed in n x n loops) of this machine and the engine's allocator.
#pragma once

#include "bktypes.h"

// The loop bound n of the time model, 5000 by default; the math group uses
// n / 5 and the allocation group n / 10 (at least 1). Values are kept within
// 1 .. 5000; tests set a small n so that the command runs quickly.
void BkSetSystemInfoLoopCount(BkInt32 n);
BkInt32 BkGetSystemInfoLoopCount();

// Prints both models; always answers 1.
BkInt32 BkSystemInfo();
