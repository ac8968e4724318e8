// Uniform draws of the shared generator against a plain LCG loop that makes the
// same floats from a local state word. A ratio near 1 means the shared state
// costs nothing over the bare arithmetic.
#include "bkrandom.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>

namespace {

constexpr int kDraws = 4096;

void BM_DrawUniform(benchmark::State& state)
{
    BkRandom::Instance();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i)
            sum += BkRandom::DrawUniform();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawUniform);

void BM_PlainLcg(benchmark::State& state)
{
    uint32_t w = 12345;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i) {
            w = w * 1664525u + 1013904223u;
            sum += std::bit_cast<float>(0x3F800000u | (w & 0x007FFFFFu)) - 1.0f;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_PlainLcg);

void BM_DrawGaussian(benchmark::State& state)
{
    BkRandom::Instance();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i)
            sum += BkRandom::DrawGaussian(0.0f, 1.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawGaussian);

}  // namespace

BENCHMARK_MAIN();
