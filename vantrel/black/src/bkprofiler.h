// The frame profiler. Every timed code region owns a static node, named after
// its place in the tree of frame phases ("P_1_1_2_000_STAGE_RENDER"), and
// starts and stops it around the region. At the end of each frame the registry
// turns the nodes' counter ticks into frame times, shares of the frame and
// 16-frame and 256-frame averages and maxima, shows a frame-rate line and, in
// display mode 2, one line per node through its line provider, and can write
// every node to "profilers.log".
#pragma once

#include "bkstopwatch.h"
#include "host/fastcounter.h"

#include <map>

class BkProfiler {
public:
    // Registers the node under its name (creating the registry); a name that is
    // already taken leaves the node unregistered.
    explicit BkProfiler(const char* name);
    virtual ~BkProfiler();
    BkProfiler(const BkProfiler&) = delete;
    BkProfiler& operator=(const BkProfiler&) = delete;

    // Starts the stopwatch unless running; every call counts as a start.
    // Nodes, the frame's stopwatch and the time budgets read the fast
    // counter (host::QueryFastCounter): a node timed around every script
    // call reads it twice a call.
    void Start()
    {
        if (!m_stopwatch.m_running)
            m_stopwatch.StartAt(host::QueryFastCounter());
        ++m_startCount;
    }
    void Stop()
    {
        if (m_stopwatch.m_running)
            m_stopwatch.StopAt(host::QueryFastCounter());
    }

    // Clears every statistic that ResetProfilingStats clears.
    void ResetStats();

    BkStopwatch m_stopwatch;
    BkString m_name;
    // Starts since the last displayed line or reset: 64-bit, since display
    // mode 1 never clears it.
    BkInt64 m_startCount = 0;
    BkInt64 m_lastFrameTicks = 0;
    BkInt64 m_ticksPerStart = 0;     // kept through frames without a start
    BkInt64 m_average16 = 0;
    BkInt64 m_averagePerStart16 = 0;
    BkInt64 m_accumulator16 = 0;
    BkInt64 m_accumulatorPerStart16 = 0;
    BkInt64 m_average256 = 0;
    BkInt64 m_accumulator256 = 0;
    BkInt64 m_maxFrameTicks = 0;     // in the current 256-frame window
    float m_frameShare = 0.0f;
    float m_share16 = 0.0f;
    float m_share256 = 0.0f;
    float m_maxShare = 0.0f;
};

// Runs a node for the length of a scope: started on construction, stopped
// on every path out of it.
class BkProfilerScope {
public:
    explicit BkProfilerScope(BkProfiler& node) : m_node(node) { m_node.Start(); }
    ~BkProfilerScope() { m_node.Stop(); }
    BkProfilerScope(const BkProfilerScope&) = delete;
    BkProfilerScope& operator=(const BkProfilerScope&) = delete;

private:
    BkProfiler& m_node;
};

// Size of one screen line handed out by a line provider.
constexpr size_t kBkProfilerLineSize = 100;

// Hands out one screen line buffer of kBkProfilerLineSize bytes per call (the
// front end gives the renderer's next print line). Null hands out nothing.
using BkProfilerLineProvider = char* (*)();

class BkProfilerRegistry {
public:
    BkProfilerRegistry();
    virtual ~BkProfilerRegistry();
    BkProfilerRegistry(const BkProfilerRegistry&) = delete;
    BkProfilerRegistry& operator=(const BkProfilerRegistry&) = delete;

    static BkProfilerRegistry* Instance();
    // The registry if it exists, without creating it.
    static BkProfilerRegistry* Get();

    // 1 when registered; 0 when the name is taken.
    BkInt32 Register(BkProfiler* node, const BkString& name);
    // Removes the node when it is the one registered under its name.
    void Unregister(BkProfiler* node);
    BkProfiler* Find(const BkString& name) const;

    // Stops every running node and the frame stopwatch.
    void EndFrame();
    // The statistics step and the screen lines.
    void ComputeStats();
    // Starts the frame stopwatch.
    void StartFrame();

    // Writes "profilers.log" (one line per node), replacing the file in one
    // step; 0 when it cannot be written.
    BkInt32 WriteLog() const;
    // ResetProfilingStats: clears every node's statistics; the per-start
    // 16-frame figures and the registry's frame sums stay.
    void ResetStats();

    void SetLineProvider(BkProfilerLineProvider provider) { m_lineProvider = provider; }

    std::map<BkString, BkProfiler*> m_nodes;  // not owned
    BkStopwatch m_frameStopwatch;
    BkInt32 m_frameCounter = 0;               // only its low byte drives the windows
    BkInt64 m_lastFrameTicks = 0;
    BkInt64 m_accumulator16 = 0;
    BkInt64 m_accumulator256 = 0;
    BkInt32 m_displayMode = 1;                // 0 off, 1 frame rate, 2 frame rate and nodes
    BkProfilerLineProvider m_lineProvider = nullptr;

private:
    // The next screen line: the provider's, or a scratch line when there is
    // none, so that the statistics do not depend on whether they are shown.
    char* NextLine();
    char m_scratchLine[kBkProfilerLineSize] = {};
};
