// Counts the heap allocations of a benchmark program: the engine's allocator
// and the kit's reach the C heap through malloc, calloc and realloc, which
// the program is linked to wrap (-Wl,--wrap=malloc and so on, set by
// vantrel_bench_count_allocations in bench/CMakeLists.txt). Include this
// header in exactly one source file of the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace benchallocs {

inline std::atomic<uint64_t> g_count{0};

// Allocations since the program started.
inline uint64_t Count() { return g_count.load(std::memory_order_relaxed); }

}  // namespace benchallocs

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);

void* __wrap_malloc(size_t size)
{
    benchallocs::g_count.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size)
{
    benchallocs::g_count.fetch_add(1, std::memory_order_relaxed);
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size)
{
    benchallocs::g_count.fetch_add(1, std::memory_order_relaxed);
    return __real_realloc(p, size);
}
}
