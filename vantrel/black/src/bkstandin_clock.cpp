// STAND-IN until the real clock is in the tree (see bkstandin_clock.h).
#include "bkstandin_clock.h"

#include "bklink.h"

#include "host/counter.h"

BK_LINK_HOOK(bkstandin_clock)

float BkStandinPressTime()
{
    return float(double(host::QueryCounter()) / double(host::CounterFrequency()));
}
