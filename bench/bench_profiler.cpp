// A profiler node's start/stop pair against one bare counter read. A pair reads
// the counter twice, so a ratio near 2 means the node adds next to nothing.
#include "bkprofiler.h"
#include "host/counter.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CounterRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(host::QueryCounter());
}
BENCHMARK(BM_CounterRead);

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
