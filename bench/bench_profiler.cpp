// A profiler node's start/stop pair against one bare read of the fast counter
// it reads. A pair reads it twice, so a ratio near 2 means the node adds next
// to nothing. The monotonic counter's read is there to compare the two clocks.
#include "bkprofiler.h"
#include "host/counter.h"
#include "host/fastcounter.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CounterRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(host::QueryCounter());
}
BENCHMARK(BM_CounterRead);

void BM_FastCounterRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(host::QueryFastCounter());
}
BENCHMARK(BM_FastCounterRead);

void BM_ProfilerStartStop(benchmark::State& state)
{
    static BkProfiler node("BENCH_PROFILER_NODE");
    for (auto _ : state) {
        node.Start();
        node.Stop();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(node.m_stopwatch.m_accumulated);
}
BENCHMARK(BM_ProfilerStartStop);

}  // namespace

BENCHMARK_MAIN();
