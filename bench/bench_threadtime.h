// The calling thread's CPU time, in seconds: benches that time two loops
// against each other on a shared machine read it around each loop.
#pragma once

#include <ctime>

namespace benchtime {

inline double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace benchtime
