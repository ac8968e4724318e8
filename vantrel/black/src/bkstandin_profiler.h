// STAND-IN until the profilers are in the tree: a node with the profiler
// node's Start and Stop, timing nothing. Replace with BkProfiler.
#pragma once

class BkStandinProfiler {
public:
    explicit BkStandinProfiler(const char* name) : m_name(name) {}
    void Start() { ++m_starts; }
    void Stop() {}
    const char* m_name;
    int m_starts = 0;
};
