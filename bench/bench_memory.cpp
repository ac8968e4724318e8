// The pools' allocate and free against the C library's malloc and free on the
// same size mix. The ratio of the two figures is the one to read.
#include "bkmemory.h"
#include "bkmemorymanager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<size_t> SizeMix()
{
    // Mostly small requests with a tail of larger ones, as game data has.
    std::vector<size_t> sizes;
    uint32_t w = 12345;
    for (int i = 0; i < 4096; ++i) {
        w = w * 1664525u + 1013904223u;
        uint32_t r = w >> 16;
        size_t n = (r % 100) < 85 ? 8 + (r % 256) : 512 + (r % 16384);
        sizes.push_back(n);
    }
    return sizes;
}

// The argument is the pool's alignment: the world pool's blocks are 16-byte
// aligned for the objects operator new puts there. The counter gives the pool
// bytes the size mix takes, per request.
void BM_PoolMallocFree(benchmark::State& state)
{
    static std::vector<uint8_t> buffer(32u << 20);
    BkMemoryManager pool;
    pool.Init(buffer.data(), buffer.size(), uint32_t(state.range(0)));
    const std::vector<size_t> sizes = SizeMix();
    std::vector<void*> live(sizes.size());
    const int32_t before = pool.FreeBytes();
    for (size_t i = 0; i < sizes.size(); ++i)
        live[i] = pool.Malloc(sizes[i]);
    state.counters["pool_bytes_per_request"] = double(before - pool.FreeBytes()) / double(sizes.size());
    for (void* p : live)
        pool.Free(p);
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            live[i] = pool.Malloc(sizes[i]);
        for (size_t i = 0; i < sizes.size(); i += 2)
            pool.Free(live[i]);
        for (size_t i = 1; i < sizes.size(); i += 2)
            pool.Free(live[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}
BENCHMARK(BM_PoolMallocFree)->Arg(8)->Arg(16);

void BM_LibcMallocFree(benchmark::State& state)
{
    const std::vector<size_t> sizes = SizeMix();
    std::vector<void*> live(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            live[i] = std::malloc(sizes[i]);
        for (size_t i = 0; i < sizes.size(); i += 2)
            std::free(live[i]);
        for (size_t i = 1; i < sizes.size(); i += 2)
            std::free(live[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}
BENCHMARK(BM_LibcMallocFree);

}  // namespace

BENCHMARK_MAIN();
