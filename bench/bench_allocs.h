// Counts the heap allocations of a benchmark program: the engine's allocator
// and the kit's reach the C heap through malloc, calloc and realloc, which
// the program is linked to wrap (-Wl,--wrap=malloc and so on, set by
// vantrel_bench_count_allocations in bench/CMakeLists.txt). Include this
// header in exactly one source file of the program.
//
// To find where allocations come from, a program may record their call
// stacks for a stretch (StartRecording / StopRecording) and print them,
// grouped and most frequent first, with PrintSites (names and lines through
// addr2line, so the program wants its debug information).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

namespace benchallocs {

inline std::atomic<uint64_t> g_count{0};

// Allocations since the program started.
inline uint64_t Count() { return g_count.load(std::memory_order_relaxed); }

constexpr int kDepth = 14;
constexpr int kMaxStacks = 1 << 17;

struct Stack {
    void* frames[kDepth];
    int depth;
};

inline std::atomic<bool> g_recording{false};
inline Stack g_stacks[kMaxStacks];
inline std::atomic<int> g_stackCount{0};
inline thread_local bool t_inside = false;

// Called by the wrappers: the caller's stack kept while recording.
inline void Record()
{
    if (!g_recording.load(std::memory_order_relaxed) || t_inside)
        return;
    t_inside = true;
    const int slot = g_stackCount.fetch_add(1, std::memory_order_relaxed);
    if (slot < kMaxStacks) {
        void* frames[kDepth + 2];
        const int n = backtrace(frames, kDepth + 2);
        // The first two frames are this function and the wrapper.
        Stack& s = g_stacks[slot];
        s.depth = std::max(0, n - 2);
        std::memcpy(s.frames, frames + 2, sizeof(void*) * size_t(s.depth));
    }
    t_inside = false;
}

inline void StartRecording()
{
    // The unwinder loads itself on its first use (which allocates): done now.
    void* warm[2];
    t_inside = true;
    backtrace(warm, 2);
    t_inside = false;
    g_stackCount = 0;
    g_recording = true;
}

inline void StopRecording() { g_recording = false; }

// "function at file:line" for each return address, through addr2line (one
// run per binary).
inline std::map<void*, std::string> Describe(const std::vector<void*>& addresses)
{
    std::map<void*, std::string> names;
    std::map<std::string, std::vector<std::pair<void*, uintptr_t>>> byFile;
    for (void* address : addresses) {
        Dl_info info{};
        if (!dladdr(address, &info) || !info.dli_fname) {
            names[address] = "?";
            continue;
        }
        // The program itself may be named relative to a folder left since.
        std::string file = info.dli_fname;
        if (file.empty() || file[0] != '/') {
            char self[4096];
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0)
                file.assign(self, size_t(n));
        }
        // A return address points after the call: look one byte back.
        byFile[file].push_back({address, uintptr_t(address) - 1 - uintptr_t(info.dli_fbase)});
        names[address] = std::string(info.dli_sname ? info.dli_sname : "?") + " in " + info.dli_fname;
    }
    for (auto& [file, list] : byFile) {
        const std::string listFile = "/tmp/benchallocs_" + std::to_string(getpid()) + ".txt";
        if (FILE* f = std::fopen(listFile.c_str(), "w")) {
            for (auto& [address, offset] : list)
                std::fprintf(f, "0x%lx\n", static_cast<unsigned long>(offset));
            std::fclose(f);
        }
        const std::string command = "addr2line -C -f -i -p -e '" + file + "' < " + listFile + " 2>/dev/null";
        if (FILE* p = popen(command.c_str(), "r")) {
            char line[2048];
            size_t i = 0;
            std::string text;
            // -i prints inlined callers on further lines starting with " (inlined by)".
            while (std::fgets(line, sizeof line, p)) {
                std::string l(line);
                while (!l.empty() && l.back() == '\n')
                    l.pop_back();
                if (l.rfind(" (inlined by)", 0) == 0) {
                    if (i > 0)
                        names[list[i - 1].first] += "\n       " + l;
                    continue;
                }
                if (i < list.size() && l.rfind("??", 0) != 0)
                    names[list[i].first] = l;
                ++i;
            }
            pclose(p);
        }
        std::remove(listFile.c_str());
    }
    return names;
}

// The recorded stacks, the same ones together, most frequent first, each
// over `frames` frames at most; `per` divides the counts (e.g. by the
// frames recorded).
inline void PrintSites(FILE* out, int frames = kDepth, double per = 1.0)
{
    const int n = std::min(g_stackCount.load(), kMaxStacks);
    std::map<std::vector<void*>, int> groups;
    for (int i = 0; i < n; ++i)
        ++groups[std::vector<void*>(g_stacks[i].frames, g_stacks[i].frames + std::min(frames, g_stacks[i].depth))];
    std::vector<std::pair<int, std::vector<void*>>> sorted;
    std::vector<void*> all;
    for (auto& [stack, count] : groups) {
        sorted.push_back({count, stack});
        all.insert(all.end(), stack.begin(), stack.end());
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::map<void*, std::string> names = Describe(all);
    std::fprintf(out, "%d allocations recorded (%.2f per frame), %zu call stacks\n", g_stackCount.load(),
                 double(g_stackCount.load()) / per, sorted.size());
    for (auto& [count, stack] : sorted) {
        std::fprintf(out, "-- %.2f per frame (%d)\n", double(count) / per, count);
        for (void* frame : stack)
            std::fprintf(out, "     %s\n", names.at(frame).c_str());
    }
}

}  // namespace benchallocs

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);

void* __wrap_malloc(size_t size)
{
    benchallocs::g_count.fetch_add(1, std::memory_order_relaxed);
    benchallocs::Record();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size)
{
    benchallocs::g_count.fetch_add(1, std::memory_order_relaxed);
    benchallocs::Record();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size)
{
    benchallocs::g_count.fetch_add(1, std::memory_order_relaxed);
    benchallocs::Record();
    return __real_realloc(p, size);
}
}
