// Profiler nodes, the registry's statistics windows, its screen lines, the log
// file and the three commands, driven by the manual counter (1000 ticks/s).
#include "bkcommand.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "manualcounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Used for its size alone: one empty entry per line handed out. The text itself lands in
// g_lineBuffers.
std::vector<std::string> g_lines;
char g_lineBuffers[64][kBkProfilerLineSize];

// A line provider that keeps every line handed out, as the renderer's print
// lines would show them.
char* CollectLine()
{
    // The size before the append is the new line's index, so the first line gets buffer 0 and the
    // 65th gets buffer 0 again. CollectFrame finds the text by the same rule, so a step drawing
    // more than 64 lines would lose its earliest texts.
    char* line = g_lineBuffers[g_lines.size() % 64];
    line[0] = '\0';
    g_lines.emplace_back();
    return line;
}

class ProfilerTest : public ManualCounterTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, before any line or node belonging to this fixture is
        // touched.
        ManualCounterTest::SetUp();
        g_lines.clear();
        m_registry.SetLineProvider(&CollectLine);
        m_registry.Register(&m_a, "A");
        m_registry.Register(&m_b, "B");
    }

    // One frame: node A runs `aTicks` within a frame of `frameTicks`.
    void Frame(BkInt64 frameTicks, BkInt64 aTicks, int aStarts = 1)
    {
        m_registry.StartFrame();
        for (int s = 0; s < aStarts; ++s) {
            m_a.Start();
            // Whole-number division, so aTicks should be a multiple of aStarts: 10 ticks over 3
            // starts would give the node 9 and leave the frame one tick short. With aStarts 0 the
            // loop body never runs, so nothing divides by zero.
            Advance(aTicks / aStarts);
            m_a.Stop();
        }
        // The rest of the frame passes with the node stopped, which requires aTicks to be no more
        // than frameTicks.
        Advance(frameTicks - aTicks);
        m_registry.EndFrame();
        CollectFrame();
    }

    // Runs the statistics step and returns the lines it drew.
    std::vector<std::string> CollectFrame()
    {
        // Emptying the list restarts the numbering at buffer 0, so the texts read below belong to
        // this step.
        g_lines.clear();
        m_registry.ComputeStats();
        std::vector<std::string> lines;
        for (size_t i = 0; i < g_lines.size(); ++i)
            lines.emplace_back(g_lineBuffers[i % 64]);
        // Kept because Frame drops the returned vector; tests that go through Frame read the lines
        // here.
        m_lastLines = lines;
        return lines;
    }

    BkProfilerRegistry m_registry;
    // Constructing a node also enters it in the global registry under this name, besides the "A"
    // entry in m_registry. The TEST_ prefix lets the count of named nodes skip it.
    BkProfiler m_a{"TEST_PROFILER_A"};
    BkProfiler m_b{"TEST_PROFILER_B"};
    std::vector<std::string> m_lastLines;
};

// The second Start raises the count but leaves the running stopwatch alone, so 4 + 6 ticks give
// 10. The second Stop finds nothing running and adds nothing.
TEST_F(ProfilerTest, ANodeStartedTwiceCountsTwoStartsAndTimesOnce)
{
    m_a.Start();
    Advance(4);
    m_a.Start();
    Advance(6);
    m_a.Stop();
    m_a.Stop();
    EXPECT_EQ(m_a.m_startCount, 2);
    EXPECT_EQ(m_a.m_stopwatch.GetElapsed(), 10);
}

TEST_F(ProfilerTest, FirstStepOfAFreshRegistrySeesNoTicks)
{
    // No StartFrame comes first, so the frame stopwatch holds no time. The step then draws
    // nothing, counts no frame and leaves the node's 10 ticks where they are.
    m_a.Start();
    Advance(10);
    m_registry.EndFrame();
    EXPECT_TRUE(CollectFrame().empty());
    EXPECT_EQ(m_registry.m_frameCounter, 0);
    EXPECT_EQ(m_a.m_lastFrameTicks, 0);
    EXPECT_EQ(m_a.m_stopwatch.GetElapsed(), 10);  // carried over
}

TEST_F(ProfilerTest, DisplayModeTwoDrawsTheFrameRateAndOneLinePerNode)
{
    m_registry.m_displayMode = 2;
    Frame(40, 10);
    ASSERT_EQ(m_lastLines.size(), 3u);
    // One tick is 1 ms here, so 40 ticks are 0.04 s, or 25 frames per second. Both averages cover
    // just this one frame so far.
    EXPECT_EQ(m_lastLines[0], "FPS : 25.0 , avg16 25.0 , avg256 25.0");
    // The line of a started node is cut at the 99 characters a print line holds.
    EXPECT_EQ(m_lastLines[1], "                             A :     10.0000 ms       0.0000 %      10.0000 ms   Cycle 1  "
                              "10.0000 m");
    EXPECT_EQ(m_lastLines[2], "                             B :      0.0000 ms       0.0000 %      Max :   0.0000 ms");
    EXPECT_EQ(m_a.m_startCount, 0);  // cleared by its line
    EXPECT_EQ(m_a.m_lastFrameTicks, 10);
    EXPECT_EQ(m_a.m_ticksPerStart, 10);
    // 10 node ticks out of the frame's 40.
    EXPECT_FLOAT_EQ(m_a.m_frameShare, 0.25f);
    EXPECT_EQ(m_registry.m_lastFrameTicks, 40);
    // In a drawing mode the step empties both stopwatches; otherwise the next frame's figures
    // would include this one.
    EXPECT_EQ(m_a.m_stopwatch.GetElapsed(), 0);
    EXPECT_EQ(m_registry.m_frameStopwatch.GetElapsed(), 0);

    // A frame without a start shows 0 ms and keeps the previous ticks per start.
    Frame(20, 0, 0);
    EXPECT_EQ(m_a.m_lastFrameTicks, 0);
    EXPECT_EQ(m_a.m_ticksPerStart, 10);
    // 20 ticks give 50 per second, while the averages take 2 frames over 40 + 20 ticks: 2 / 0.06 s
    // = 33.3. They divide frames by total time and do not average the two rates, which would give
    // 37.5.
    EXPECT_EQ(m_lastLines[0], "FPS : 50.0 , avg16 33.3 , avg256 33.3");
    // With a start count of 0 the line takes its Max form, here still showing the 10 ms of the
    // frame before.
    EXPECT_EQ(m_lastLines[1], "                             A :      0.0000 ms       0.0000 %      Max :  10.0000 ms");
}

TEST_F(ProfilerTest, DisplayModeOneDrawsOnlyTheFrameRateAndKeepsCountingStarts)
{
    Frame(40, 10);
    Frame(40, 10);
    ASSERT_EQ(m_lastLines.size(), 1u);
    // Mode 1 draws no node lines, and the count is cleared along with those, so it runs on from
    // frame to frame. The second frame's 10 ticks over 2 starts give the 5 below.
    EXPECT_EQ(m_a.m_startCount, 2);
    EXPECT_EQ(m_a.m_ticksPerStart, 5);  // this frame's ticks over every start so far
}

// In display mode 1 the start count is never cleared: a node started every
// frame of a long session runs past 2^31 starts.
TEST_F(ProfilerTest, StartCountPastTwoToTheThirtyOneStillCountsAndShows)
{
    // Set by hand to the largest signed 32-bit value, so that the single Start below crosses the
    // boundary.
    m_a.m_startCount = 0x7FFFFFFF;
    m_a.Start();
    Advance(8);
    m_a.Stop();
    EXPECT_EQ(m_a.m_startCount, BkInt64(0x80000000));
    // Mode 2 is needed for the node's line, the place where the count is shown.
    m_registry.m_displayMode = 2;
    m_registry.StartFrame();
    Advance(10);
    m_registry.EndFrame();
    CollectFrame();
    ASSERT_EQ(m_lastLines.size(), 3u);
    EXPECT_NE(m_lastLines[1].find("Cycle 2147483648 "), std::string::npos) << m_lastLines[1];
    EXPECT_EQ(m_a.m_ticksPerStart, 0) << "8 ticks over 2^31 starts";
}

TEST_F(ProfilerTest, DisplayModeZeroResetsNothingSoTheNextStepIncludesItsTime)
{
    m_registry.m_displayMode = 0;
    Frame(40, 10);
    EXPECT_TRUE(m_lastLines.empty());
    // Mode 0 still records the frame's length, but neither counts the frame nor touches the node.
    EXPECT_EQ(m_registry.m_lastFrameTicks, 40);
    EXPECT_EQ(m_registry.m_frameCounter, 0);
    EXPECT_EQ(m_a.m_lastFrameTicks, 0);

    m_registry.m_displayMode = 1;
    Frame(60, 20);
    // The stopwatches ran on through both frames: 40 + 60 ticks for the frame and 10 + 20 for the
    // node. The step counts them as one frame of 0.1 s, hence 10 per second in all three figures.
    EXPECT_EQ(m_registry.m_lastFrameTicks, 100);
    EXPECT_EQ(m_a.m_lastFrameTicks, 30);
    EXPECT_EQ(m_registry.m_frameCounter, 1);
    EXPECT_EQ(m_lastLines[0], "FPS : 10.0 , avg16 10.0 , avg256 10.0");
}

TEST_F(ProfilerTest, SixteenFrameWindowAveragesTheLastSixteenFrames)
{
    m_registry.m_displayMode = 2;
    BkInt64 frames = 0, nodeTicks = 0;
    for (int f = 1; f <= 16; ++f) {
        Frame(10 * f, f, 1);
        frames += 10 * f;
        nodeTicks += f;
        if (f < 16) {
            // The average is written when a window closes, so it stays 0 for the first 15 frames.
            EXPECT_EQ(m_a.m_average16, 0) << f;
        }
    }
    // The node's ticks add up to 1 + 2 + ... + 16 = 136, and 136 / 16 is cut to 8. The per-start
    // average agrees because each frame has one start and mode 2 clears the count every time. The
    // frames add up to 1360, so the share is 0.1.
    EXPECT_EQ(m_a.m_average16, nodeTicks / 16);
    EXPECT_EQ(m_a.m_averagePerStart16, nodeTicks / 16);
    EXPECT_FLOAT_EQ(m_a.m_share16, float(double(nodeTicks) / double(frames)));
    EXPECT_EQ(m_a.m_accumulator16, 0);
    EXPECT_EQ(m_registry.m_accumulator16, 0);
    // The accumulators are already 0 after this step, yet its line still shows the full window: 16
    // / 1.36 s = 11.8. The last frame alone took 160 ticks, which is 6.25 per second.
    EXPECT_EQ(m_lastLines[0], "FPS : 6.2 , avg16 11.8 , avg256 11.8");  // 16 frames in 1.36 s

    // The next window starts afresh; the 256-frame window goes on.
    Frame(100, 50);
    EXPECT_EQ(m_a.m_accumulator16, 50);
    EXPECT_EQ(m_lastLines[0], "FPS : 10.0 , avg16 10.0 , avg256 11.6");  // 17 frames in 1.46 s
}

TEST_F(ProfilerTest, TwoHundredFiftySixthFrameRestartsTheMaximum)
{
    for (int f = 1; f <= 255; ++f)
        Frame(10, f == 3 ? 5 : 1);
    // Frame 3 ran the node for 5 of its 10 ticks, which sets both the largest time and the largest
    // share, 0.5.
    EXPECT_EQ(m_a.m_maxFrameTicks, 5);
    EXPECT_FLOAT_EQ(m_a.m_maxShare, 0.5f);
    Frame(10, 1);
    // The maximum is cleared after the closing frame has been taken in, so not even that frame's
    // own tick remains.
    EXPECT_EQ(m_a.m_maxFrameTicks, 0);
    // 254 frames of 1 tick, one of 5 and the closing one of 1 make 260; the whole-number average
    // is 1, while the share keeps its fraction, 260 / 2560.
    EXPECT_EQ(m_a.m_average256, 260 / 256);
    EXPECT_FLOAT_EQ(m_a.m_share256, 260.0f / 2560.0f);
    EXPECT_EQ(m_a.m_accumulator256, 0);
    EXPECT_EQ(m_registry.m_accumulator256, 0);
    EXPECT_FLOAT_EQ(m_a.m_maxShare, 0.5f);  // the largest share is never cleared
}

TEST_F(ProfilerTest, ResetClearsTheNodeFiguresButNotThePerStartAverage)
{
    m_registry.m_displayMode = 2;
    // Sixteen frames close a window, which fills the averages, and the seventeenth leaves the new
    // window's accumulators above 0. Without it the checks on kept accumulators would compare 0
    // with 0. Each frame gives 8 / 2 = 4 ticks per start.
    for (int f = 1; f <= 17; ++f)
        Frame(40, 8, 2);
    ASSERT_NE(m_a.m_averagePerStart16, 0);
    const BkInt64 perStart = m_a.m_averagePerStart16, perStartAcc = m_a.m_accumulatorPerStart16;
    const BkInt64 frameAcc = m_registry.m_accumulator16;
    m_registry.ResetStats();
    EXPECT_EQ(m_a.m_startCount, 0);
    EXPECT_EQ(m_a.m_lastFrameTicks, 0);
    EXPECT_EQ(m_a.m_ticksPerStart, 0);
    EXPECT_EQ(m_a.m_average16, 0);
    EXPECT_EQ(m_a.m_accumulator16, 0);
    EXPECT_EQ(m_a.m_average256, 0);
    EXPECT_EQ(m_a.m_accumulator256, 0);
    EXPECT_EQ(m_a.m_maxFrameTicks, 0);
    EXPECT_EQ(m_a.m_frameShare, 0.0f);
    EXPECT_EQ(m_a.m_share16, 0.0f);
    EXPECT_EQ(m_a.m_share256, 0.0f);
    EXPECT_EQ(m_a.m_maxShare, 0.0f);
    EXPECT_EQ(m_a.m_averagePerStart16, perStart);
    EXPECT_EQ(m_a.m_accumulatorPerStart16, perStartAcc);
    // The registry's own frame window is not part of the reset, so it still holds the seventeenth
    // frame's 40 ticks while the node's accumulator is back at 0.
    EXPECT_EQ(m_registry.m_accumulator16, frameAcc);
}

TEST_F(ProfilerTest, RegistryWithoutLineProviderStillComputes)
{
    BkProfilerRegistry quiet;
    quiet.Register(&m_a, "A");
    quiet.m_displayMode = 2;
    quiet.StartFrame();
    // There is no matching Stop: the step also counts the time of a node that is still running.
    m_a.Start();
    Advance(10);
    quiet.EndFrame();
    quiet.ComputeStats();
    EXPECT_EQ(m_a.m_lastFrameTicks, 10);
    // In mode 2 the count is cleared even when no provider hands out a line to draw on.
    EXPECT_EQ(m_a.m_startCount, 0);
}

// Runs the test inside an empty temporary folder.
class ScopedTempFolder {
public:
    // Changes the working folder of the whole process, since the log is opened by a relative name.
    // It must be created inside a running test, because current_test_info() is null elsewhere.
    ScopedTempFolder()
    {
        m_old = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path() /
                ("vantrel_profiler_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, with an old log in it.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }
    ~ScopedTempFolder()
    {
        // The old folder is restored before the removal, as some systems refuse to delete a
        // process's current folder.
        std::filesystem::current_path(m_old);
        std::filesystem::remove_all(m_dir);
    }

private:
    std::filesystem::path m_old, m_dir;
};

// A file that cannot be opened yields an empty string, so a missing log shows up as a failed
// comparison in the caller.
std::string ReadFile(const char* name)
{
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ProfilerTest, LogHasOneLinePerNodeInNameOrder)
{
    ScopedTempFolder folder;
    // The log prints the stored figures without a statistics step, so they can be set directly.
    m_b.m_average16 = 125;  // 125 ms
    m_b.m_share16 = 0.5f;
    m_b.m_maxFrameTicks = 250;
    m_b.m_startCount = 4;
    // The last column is worked out from this and the start count: 10 ticks over 4 starts print as
    // 2.50 ms. Node A, with no starts, prints 0.00.
    m_b.m_lastFrameTicks = 10;
    ASSERT_EQ(m_registry.WriteLog(), 1);
    EXPECT_EQ(ReadFile("profilers.log"),
              "A   0.00 \t  0.00 % \t Max :  0.00  \t Cycle 0 \t  0.00 \n"
              "B  125.00 \t 50.00 % \t Max : 250.00  \t Cycle 4 \t  2.50 \n");
}

// Captures every line that the screenshot command is given.
std::vector<std::string> g_shots;
BkInt32 FakeShoot(BkCommandArgs& args)
{
    // Word 0 is the command's own name, so the file name is args[1], present when the count is
    // above 1.
    g_shots.push_back(args.Count() > 1 ? args[1] : "");
    return 1;
}

TEST_F(ProfilerTest, DumpCommandWritesTheLogAndTakesTheScreenshotEvenWhenTheLogFails)
{
    ScopedTempFolder folder;
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    std::unique_ptr<BkFunctionCommand> shoot;
    // Constructing the command is enough to register it. If the program already has a "shoot"
    // command, that one runs and the check on g_shots at the end is skipped.
    if (!commands->Find("shoot"))
        shoot = std::make_unique<BkFunctionCommand>("shoot", "test screenshot", &FakeShoot);
    g_shots.clear();

    testing::internal::CaptureStdout();
    EXPECT_EQ(commands->ExecuteLine("DumpProfilingStatsToDisk"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string log = ReadFile("profilers.log");
    // The command writes the global registry, not m_registry. The zeros hold as long as nothing
    // earlier in the process has timed this node.
    EXPECT_NE(log.find("P_1_1_2_000_STAGE_RENDER   0.00 \t  0.00 % \t Max :  0.00  \t Cycle 0 \t  0.00 \n"),
              std::string::npos);
    EXPECT_EQ(out.find("unable to open"), std::string::npos);

    // The file has to go first: a directory cannot be created under a name already in use.
    std::filesystem::remove("profilers.log");
    std::filesystem::create_directory("profilers.log");  // cannot be opened for writing
    testing::internal::CaptureStdout();
    // The result is 0 even though the log fails; the printed line is the sign of the failure.
    EXPECT_EQ(commands->ExecuteLine("DumpProfilingStatsToDisk"), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("unable to open profilers.log\n"), std::string::npos);
    if (shoot) {
        // One entry per run, so the second proves that the screenshot follows a failed log too.
        EXPECT_EQ(g_shots, (std::vector<std::string>{"profilers.bmp", "profilers.bmp"}));
    }
}

TEST_F(ProfilerTest, ToggleCyclesTheDisplayModeAndResetClearsEveryNode)
{
    BkProfilerRegistry* global = BkProfilerRegistry::Instance();
    // The global registry outlives this test, so its mode is saved here and put back after the
    // toggling.
    const BkInt32 saved = global->m_displayMode;
    global->m_displayMode = 1;
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    std::vector<BkInt32> modes;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(commands->ExecuteLine("ToggleProfilingStats"), 0);
        modes.push_back(global->m_displayMode);
    }
    // From 1 the mode goes to 2, wraps to 0, then comes back through 1 to 2.
    EXPECT_EQ(modes, (std::vector<BkInt32>{2, 0, 1, 2}));
    global->m_displayMode = saved;

    // The command reaches m_a through the entry its constructor made in the global registry.
    m_a.m_lastFrameTicks = 7;
    EXPECT_EQ(commands->ExecuteLine("ResetProfilingStats"), 0);
    EXPECT_EQ(m_a.m_lastFrameTicks, 0);
}

TEST(ProfilerNodes, EveryNamedNodeIsRegisteredOnceUnderItsName)
{
    BkProfilerRegistry* global = BkProfilerRegistry::Instance();
    EXPECT_EQ(global->Find("P_1_1_2_000_STAGE_RENDER"), &P_1_1_2_000_STAGE_RENDER);
    EXPECT_EQ(global->Find("P_1_1_1_1_X_000_RESIDUAL_STAGE_UPDATE"), nullptr);
    EXPECT_EQ(global->Find("P_1_1_X_000_RESIDUAL_GAMESTATE_UPDATE"), &P_1_1_X_000_RESIDUAL_GAMESTATE_UPDATE);
    EXPECT_EQ(global->Find("CONTROLER_MANAGER_GET"), &CONTROLER_MANAGER_GET);
    EXPECT_EQ(global->Find("IK"), &IK);
    EXPECT_EQ(global->Find("PURPLE_UPDATE"), &PURPLE_UPDATE);
    int named = 0;
    for (const auto& [name, node] : global->m_nodes)
        if (name.rfind("TEST_", 0) != 0) {
            ++named;
            EXPECT_EQ(node->m_name, name);
        }
    // Adding or removing a named node means changing this constant with it. Two nodes sharing a
    // name would also leave the count short, as the second is not entered.
    EXPECT_EQ(named, kBkProfilerNodeCount);
}

TEST(ProfilerNodes, ASecondNodeOfATakenNameStaysUnregistered)
{
    BkProfilerRegistry* global = BkProfilerRegistry::Instance();
    auto first = std::make_unique<BkProfiler>("TEST_DUPLICATE");
    {
        // The inner scope destroys this node while the first still lives; its destructor must not
        // take away an entry that belongs to the other.
        BkProfiler second("TEST_DUPLICATE");
        EXPECT_EQ(global->Find("TEST_DUPLICATE"), first.get());
    }
    EXPECT_EQ(global->Find("TEST_DUPLICATE"), first.get());
    // Destroying the node that holds the name removes the entry, so the registry keeps no pointer
    // to a dead node.
    first.reset();
    EXPECT_EQ(global->Find("TEST_DUPLICATE"), nullptr);
}

}  // namespace

// On the real clocks (no manual counter): a node timed inside a frame shows
// the milliseconds a steady clock measured around it, the frame those of the
// frame, and the node's share is their ratio.
TEST(ProfilerOnTheRealClock, NodeAndFrameTimesAddUp)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // Waits by polling, so it never returns early but may overrun if the thread is interrupted.
    // That is why the upper limits below come from measured times and not from 8 and 16.
    const auto spin = [](double milliseconds) {
        const auto end = Clock::now() + std::chrono::duration<double, std::milli>(milliseconds);
        while (Clock::now() < end) {
        }
    };
    host::UseRealCounter();
    const BkInt64 savedFrequency = BkCounterFrequency;
    // The counter and its frequency must change together, or the ticks would convert to wrong
    // milliseconds.
    BkCounterFrequency = host::CounterFrequency();
    BkProfilerRegistry registry;
    BkProfiler node("TEST_PROFILER_REAL_CLOCK");
    registry.Register(&node, "R");

    const auto frameStart = Clock::now();
    registry.StartFrame();
    spin(4);
    // Read before Start, and its partner after Stop, so the steady clock's span encloses the
    // node's and bounds it from above. The frame is bracketed the same way.
    const auto nodeStart = Clock::now();
    node.Start();
    spin(8);
    node.Stop();
    const auto nodeEnd = Clock::now();
    spin(4);
    registry.EndFrame();
    const auto frameEnd = Clock::now();
    registry.ComputeStats();

    const double nodeMs = double(node.m_lastFrameTicks) * 1000.0 / double(BkCounterFrequency);
    const double frameMs = double(registry.m_lastFrameTicks) * 1000.0 / double(BkCounterFrequency);
    // The 8 ms wait lies wholly between Start and Stop, which gives the lower limit. The factor of
    // 0.999 allows for two clocks running at slightly different rates.
    EXPECT_GE(nodeMs, 8.0 * 0.999);
    EXPECT_LE(nodeMs, ms(nodeEnd - nodeStart) * 1.001 + 0.01);
    // The three waits inside the frame: 4 + 8 + 4 ms.
    EXPECT_GE(frameMs, 16.0 * 0.999);
    EXPECT_LE(frameMs, ms(frameEnd - frameStart) * 1.001 + 0.01);
    // About 8 / 16 = 0.5 on an undisturbed run; comparing with the measured ratio keeps the check
    // valid when a wait overruns.
    EXPECT_NEAR(node.m_frameShare, nodeMs / frameMs, 1e-4);
    EXPECT_LT(node.m_lastFrameTicks, registry.m_lastFrameTicks);
    // The EXPECT checks above do not leave the test when they fail, so the frequency is put back
    // in that case as well.
    BkCounterFrequency = savedFrequency;
}
