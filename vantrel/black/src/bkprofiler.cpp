/*
 * Measures how much of each frame the named profilers take and shows it as text lines or writes it
 * to a log. Profilers add themselves to the registry when built and leave it when destroyed.
 * StartFrame and EndFrame bracket a frame with the registry's stopwatch; ComputeStats then turns
 * the elapsed ticks into last-frame values and averages over blocks of 16 and 256 frames, and
 * resets the stopwatches for the next frame. WriteLog measures nothing itself and prints what the
 * last ComputeStats left in the nodes.
 */
#include "bkprofiler.h"

#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bklink.h"
#include "bkreplacefile.h"

#include <cstdarg>
#include <cstdio>
#include <string>

BK_LINK_HOOK(bkprofiler)

BkProfiler::BkProfiler(const char* name) : m_name(name ? name : "")
{
    if (BkProfilerRegistry* registry = BkProfilerRegistry::Instance())
        registry->Register(this, m_name);
}

BkProfiler::~BkProfiler()
{
    if (BkProfilerRegistry* registry = BkProfilerRegistry::Get())
        registry->Unregister(this);
}

void BkProfiler::ResetStats()
{
    m_startCount = 0;
    m_lastFrameTicks = 0;
    m_ticksPerStart = 0;
    m_average16 = 0;
    m_accumulator16 = 0;
    m_average256 = 0;
    m_accumulator256 = 0;
    m_maxFrameTicks = 0;
    m_frameShare = 0.0f;
    m_share16 = 0.0f;
    m_share256 = 0.0f;
    m_maxShare = 0.0f;
}

BkProfilerRegistry::BkProfilerRegistry() = default;
BkProfilerRegistry::~BkProfilerRegistry() = default;

BkProfilerRegistry* BkProfilerRegistry::Instance() { return BkSingleton<BkProfilerRegistry>::Instance(); }
BkProfilerRegistry* BkProfilerRegistry::Get() { return BkSingleton<BkProfilerRegistry>::Get(); }

BkInt32 BkProfilerRegistry::Register(BkProfiler* node, const BkString& name)
{
    // The first profiler of a name keeps the entry. A second one with the same name gets 0 and is
    // left out of the statistics and the log.
    return m_nodes.emplace(name, node).second ? 1 : 0;
}

void BkProfilerRegistry::Unregister(BkProfiler* node)
{
    auto it = m_nodes.find(node->m_name);
    // The pointer is compared as well as the name, so destroying an unlisted duplicate does not
    // remove the profiler that holds the entry.
    if (it != m_nodes.end() && it->second == node)
        m_nodes.erase(it);
}

BkProfiler* BkProfilerRegistry::Find(const BkString& name) const
{
    auto it = m_nodes.find(name);
    return it == m_nodes.end() ? nullptr : it->second;
}

void BkProfilerRegistry::EndFrame()
{
    // Nodes are stopped before the frame stopwatch, so a profiler still running at the end of the
    // frame does not count past it.
    for (auto& [name, node] : m_nodes)
        node->Stop();
    m_frameStopwatch.StopAt(host::QueryFastCounter());
}

void BkProfilerRegistry::StartFrame() { m_frameStopwatch.StartAt(host::QueryFastCounter()); }

char* BkProfilerRegistry::NextLine()
{
    char* line = m_lineProvider ? m_lineProvider() : nullptr;
    // Without a provider, or when it has no line left, the text goes to a scratch line that the
    // next such call overwrites. Callers can therefore format without a null check.
    return line ? line : m_scratchLine;
}

namespace {
// Formats into one screen line; text beyond the line is cut.
[[gnu::format(printf, 2, 3)]] void FormatLine(char* line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, kBkProfilerLineSize, format, args);
    va_end(args);
}

// With a counter frequency of 1,000,000, for example, 2500 ticks give 2.5 ms.
double TicksToMs(BkInt64 ticks) { return double(ticks) / double(BkCounterFrequency) * 1000.0; }
}  // namespace

void BkProfilerRegistry::ComputeStats()
{
    // One reading for every stopwatch still running: all measure to the same instant.
    const BkInt64 now = host::QueryFastCounter();
    const BkInt64 frameTicks = m_frameStopwatch.ElapsedAt(now);
    m_lastFrameTicks = frameTicks;
    // Off, or nothing measured: everything carries over into the next step.
    if (m_displayMode == 0 || frameTicks == 0)
        return;

    m_accumulator16 += frameTicks;
    m_accumulator256 += frameTicks;
    // The addition is done unsigned because overflowing a signed counter would be undefined. The
    // block tests below use only the low bits, so they stay right when it wraps.
    m_frameCounter = BkInt32(uint32_t(m_frameCounter) + 1u);
    const uint32_t counter = uint32_t(m_frameCounter);
    const bool end16 = (counter & 0x0Fu) == 0;
    const bool end256 = (counter & 0xFFu) == 0;

    for (auto& [name, node] : m_nodes) {
        BkInt64 t = node->m_stopwatch.ElapsedAt(now);
        node->m_lastFrameTicks = t;
        node->m_frameShare = float(double(t) / double(frameTicks));
        // A node not started keeps its previous ticks per start, which also avoids dividing by
        // zero.
        if (node->m_startCount != 0)
            node->m_ticksPerStart = t / node->m_startCount;
        node->m_accumulator16 += t;
        node->m_accumulator256 += t;
        node->m_accumulatorPerStart16 += node->m_ticksPerStart;
        if (t > node->m_maxFrameTicks)
            node->m_maxFrameTicks = t;
        if (node->m_frameShare > node->m_maxShare)
            node->m_maxShare = node->m_frameShare;
        // Closes a block on counts 16, 32 and so on. If a node took 200 of 1000 ticks in each of
        // 16 frames, its sum is 3200, its average 200 and its share 3200 / 16000 = 0.2. The frame
        // sum must not be cleared in this loop, since each node divides by it.
        if (end16) {
            node->m_average16 = node->m_accumulator16 / 16;
            node->m_averagePerStart16 = node->m_accumulatorPerStart16 / 16;
            node->m_share16 = float(double(node->m_accumulator16) / double(m_accumulator16));
            node->m_accumulator16 = 0;
            node->m_accumulatorPerStart16 = 0;
        }
        if (end256) {
            node->m_average256 = node->m_accumulator256 / 256;
            node->m_share256 = float(double(node->m_accumulator256) / double(m_accumulator256));
            node->m_accumulator256 = 0;
            // The tick maximum starts again with each block of 256 frames, while m_maxShare runs
            // on until ResetStats.
            node->m_maxFrameTicks = 0;
        }
        node->m_stopwatch.Reset();
    }

    const double freq = double(BkCounterFrequency);
    // Frames summed so far in the current block, this one included: count 16 gives 16 and count 17
    // gives 1, in step with the sums cleared at the end of a block. An average is thus right in a
    // partly filled block too.
    const int frames16 = int((counter - 1u) & 0x0Fu) + 1;
    const int frames256 = int((counter - 1u) & 0xFFu) + 1;
    // With a frequency of 1,000,000, a frame of 20,000 ticks shows 50.0. The early return for zero
    // ticks keeps the divisors from being zero.
    FormatLine(NextLine(), "FPS : %3.1f , avg16 %3.1f , avg256 %3.1f",
                  1.0 / (double(frameTicks) / freq), frames16 / (double(m_accumulator16) / freq),
                  frames256 / (double(m_accumulator256) / freq));
    if (m_displayMode == 2) {
        for (auto& [name, node] : m_nodes) {
            char* line = NextLine();
            double lastMs = TicksToMs(node->m_lastFrameTicks);
            double maxMs = TicksToMs(node->m_maxFrameTicks);
            if (node->m_startCount == 0) {
                // The name is padded and cut to 30 characters so the columns line up.
                FormatLine(line, "%30.30s :    %8.4f ms     %8.4f %%      Max : %8.4f ms",
                              name.c_str(), lastMs, double(node->m_share16) * 100.0, maxMs);
            } else {
                FormatLine(line,
                              "%30.30s :    %8.4f ms     %8.4f %%     %8.4f ms   Cycle %lld %8.4f ms", name.c_str(),
                              lastMs, double(node->m_share16) * 100.0, maxMs, (long long)node->m_startCount,
                              lastMs / double(node->m_startCount));
                // Cleared only after the line has used it, so the next listing counts starts from
                // zero.
                node->m_startCount = 0;
            }
        }
    }

    // The frame sums are cleared only now because the node shares and the averages in the first
    // line still needed them.
    if (end16)
        m_accumulator16 = 0;
    if (end256)
        m_accumulator256 = 0;
    m_frameStopwatch.Reset();
}

BkInt32 BkProfilerRegistry::WriteLog() const
{
    // The log is made in memory and replaces the file in one step, as saves
    // do: never written through a link or into a FIFO, whole or not at all.
    std::string log;
    for (const auto& [name, node] : m_nodes) {
        double lastMs = TicksToMs(node->m_lastFrameTicks);
        double perStartMs = node->m_startCount ? lastMs / double(node->m_startCount) : 0.0;
        char numbers[256];
        std::snprintf(numbers, sizeof numbers, "  %5.2f \t %5.2f %% \t Max : %5.2f  \t Cycle %lld \t %5.2f \n",
                      TicksToMs(node->m_average16), double(node->m_share16) * 100.0, TicksToMs(node->m_maxFrameTicks),
                      (long long)node->m_startCount, perStartMs);
        // The name is appended apart from the fixed buffer, so a long one is not cut.
        log += name;
        log += numbers;
    }
    if (!BkReplaceFileBytes("profilers.log", log.data(), log.size())) {
        std::printf("unable to open profilers.log\n");
        return 0;
    }
    return 1;
}

void BkProfilerRegistry::ResetStats()
{
    // Clears the nodes only. The frame counter and the registry's frame sums run on, so the 16 and
    // 256 frame blocks still end on the same counts.
    for (auto& [name, node] : m_nodes)
        node->ResetStats();
}

BK_COMMAND(CmdToggleProfilingStats, "ToggleProfilingStats", "Dump the profiling stats")
{
    if (BkProfilerRegistry* registry = BkProfilerRegistry::Instance()) {
        BkInt32 mode = registry->m_displayMode + 1;
        // Steps through 0, 1, 2 and back to 0: off, the frame rate line alone, then that line
        // followed by one for each profiler.
        registry->m_displayMode = mode > 2 ? 0 : mode;
    }
    return 1;
}

BK_COMMAND(CmdDumpProfilingStatsToDisk, "DumpProfilingStatsToDisk", "dump the profiling stats to the disk\n")
{
    if (BkProfilerRegistry* registry = BkProfilerRegistry::Instance())
        registry->WriteLog();
    if (BkCommandRegistry* commands = BkCommandRegistry::Instance())
        commands->ExecuteLine("shoot profilers.bmp");
    return 1;
}

BK_COMMAND(CmdResetProfilingStats, "ResetProfilingStats", "reset all profiling stats \n")
{
    if (BkProfilerRegistry* registry = BkProfilerRegistry::Instance())
        registry->ResetStats();
    return 1;
}
