// One stage frame's cost with effects live against the same frame without
// them, in one run: the bare frame warmed and timed, the effects added and
// warmed, then the measured frames' allocations per frame ("allocs") and
// time ratio to the bare frame ("ratio") as the benchmark's counters.
#pragma once

#include "bench_allocs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace benchratio {

// Seconds that `frames` calls of the frame take.
template <class Frame>
double Seconds(Frame&& frame, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `frame` runs one frame; `add` puts the effects in the stage; `warm` runs
// the frames that bring them to their steady state (pools full, every mode
// met) before the measured ones.
template <class Frame, class Add, class Warm>
void AgainstTheBareFrame(benchmark::State& state, Frame&& frame, Add&& add, Warm&& warm)
{
    Seconds(frame, 60);
    const double bare = Seconds(frame, 600) / 600.0;
    add();
    warm();
    const uint64_t allocsBefore = benchallocs::Count();
    double busy = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        busy += Seconds(frame, 1);
        ++frames;
    }
    state.counters["allocs"] = double(benchallocs::Count() - allocsBefore) / double(frames);
    state.counters["ratio"] = bare > 0.0 ? (busy / double(frames)) / bare : 0.0;
}

}  // namespace benchratio
