// One stage frame's cost with effects live against the same frame with, in
// their place, as many plain quads standing still in the level world as the
// effects keep there, in one run: the effects added, warmed and timed, then
// taken out and the bare world's frame timed, then the quads put in and the
// same number of frames timed (thread CPU time, all three). The ratio so
// says what the effects' own machinery costs over the render walk of the
// atomics they show, and the microseconds what the effects cost over the
// bare world. Counters: "ratio" = frame time with the effects / frame time
// with the plain quads, "frame_us", "bare_us" and "quads_us" = the frame
// with the effects, with nothing in their place and with the quads, in
// microseconds, "effects_us" = frame_us - bare_us (what the effects cost a
// frame), "allocs" = heap allocations per frame with the effects (meant to
// be 0), "atomics" = the atomics the effects keep in the world, "walk_us"
// and "quads_walk_us" = the world's render walk per frame, in microseconds,
// with the effects and with the quads. With
// BENCH_ALLOC_SITES=1 in the environment, the call stacks of the timed
// frames' allocations are printed (to standard error), grouped and most
// frequent first.
#pragma once

#include "bench_allocs.h"
#include "bench_stageframe.h"
#include "bench_threadtime.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "w3dnode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace benchratio {

// CPU seconds (this thread's) that `frames` calls of the frame take.
template <class Frame>
double Seconds(Frame&& frame, int frames)
{
    const double start = benchtime::ThreadSeconds();
    for (int i = 0; i < frames; ++i)
        frame();
    return benchtime::ThreadSeconds() - start;
}

// `frame` runs one frame; `add` puts the effects under `root`; `warm` runs
// the frames that bring them to their steady state (pools full, every mode
// met) before the measured ones; `takeOut` ends what of them is not a child
// of the root and forgets the children the bench keeps pointers to (they
// leave the root here). Only the frames' own allocations count.
template <class Frame, class Add, class Warm, class TakeOut>
void AgainstPlainQuads(benchmark::State& state, W3dNode* root, benchstage::LevelWorld& world, Frame&& frame,
                       Add&& add, Warm&& warm, TakeOut&& takeOut)
{
    const std::vector<W3dNode*> before = root->GetChildren();
    Seconds(frame, 60);
    add();
    warm();
    const int atomics = world.RenderAtomics();
    world.TakeWalkSeconds();
    uint64_t allocs = 0;
    double busy = 0.0;
    int frames = 0;
    const char* sites = std::getenv("BENCH_ALLOC_SITES");
    const bool recordSites = sites && *sites && *sites != '0';
    if (recordSites)
        benchallocs::StartRecording();
    for (auto _ : state) {
        const uint64_t a = benchallocs::Count();
        busy += Seconds(frame, 1);
        allocs += benchallocs::Count() - a;
        ++frames;
    }
    if (recordSites) {
        benchallocs::StopRecording();
        std::fprintf(stderr, "== allocation sites\n");
        benchallocs::PrintSites(stderr, benchallocs::kDepth, double(frames));
    }
    const double walk = world.TakeWalkSeconds();
    // The effects out (what they left in the pools dies with the time), the
    // plain quads in.
    takeOut();
    const std::vector<W3dNode*> after = root->GetChildren();
    for (W3dNode* node : after)
        if (std::find(before.begin(), before.end(), node) == before.end())
            root->RemoveChild(node);
    BkGameTimer::Instance()->m_total += 10000 * BkCounterFrequency;
    Seconds(frame, 60);
    const double bare = Seconds(frame, frames);
    world.AddPlainQuads(atomics - world.RenderAtomics());
    Seconds(frame, 60);
    world.TakeWalkSeconds();
    const double plain = Seconds(frame, frames);
    const double plainWalk = world.TakeWalkSeconds();
    state.counters["allocs"] = double(allocs) / double(frames);
    state.counters["ratio"] = plain > 0.0 ? busy / plain : 0.0;
    state.counters["frame_us"] = busy * 1e6 / double(frames);
    state.counters["bare_us"] = bare * 1e6 / double(frames);
    state.counters["quads_us"] = plain * 1e6 / double(frames);
    state.counters["effects_us"] = (busy - bare) * 1e6 / double(frames);
    state.counters["atomics"] = double(atomics);
    state.counters["walk_us"] = walk * 1e6 / double(frames);
    state.counters["quads_walk_us"] = plainWalk * 1e6 / double(frames);
}

}  // namespace benchratio
