/*
 * Defines the shared tick rate, constant-initialised to zero so that even a stopwatch built during
 * static initialisation finds it unset and fills it.
 */
#include "bkstopwatch.h"

#include "bklink.h"

BK_LINK_HOOK(bkstopwatch)

BkInt64 BkCounterFrequency = 0;
