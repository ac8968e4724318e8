// Stopwatch, game and real clocks, their console commands and the time budget,
// all driven by the manual counter at 1000 ticks per second.
#include "bkcommand.h"
#include "bkgametimer.h"
#include "bkrealtimer.h"
#include "bktimebudget.h"
#include "host/fastcounter.h"
#include "manualcounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using StopwatchTest = ManualCounterTest;

TEST_F(StopwatchTest, AccumulatesStartStopPeriodsAndIgnoresRepeatedStart)
{
    BkStopwatch watch;
    EXPECT_EQ(watch.GetElapsed(), 0);
    watch.Start();
    Advance(5);
    watch.Start();  // already running: keeps the first start
    Advance(5);
    EXPECT_EQ(watch.GetElapsed(), 10);
    watch.Stop();
    Advance(100);
    watch.Stop();
    EXPECT_EQ(watch.GetElapsed(), 10);
    watch.Start();
    Advance(7);
    watch.Stop();
    EXPECT_EQ(watch.GetElapsed(), 17);
    watch.Reset();
    EXPECT_EQ(watch.GetElapsed(), 0);
    EXPECT_EQ(watch.m_running, 0);
}

using GameTimerTest = ManualCounterTest;

TEST_F(GameTimerTest, StartsWithAFrameOf17MsBeforeAnyStep)
{
    BkGameTimer timer;
    EXPECT_EQ(timer.m_total, 0);
    EXPECT_EQ(timer.m_lastDelay, 17);
    EXPECT_FLOAT_EQ(timer.m_frameTime, 0.017f);
    EXPECT_FLOAT_EQ(timer.m_speed, 1.0f);
    EXPECT_EQ(timer.m_delayClipping, 1);
    EXPECT_EQ(timer.m_videoMode, 0);

    timer.m_stopwatch.Start();
    Advance(40);
    timer.Update();
    timer.Reset();
    EXPECT_EQ(timer.m_total, 0);
    EXPECT_EQ(timer.m_lastDelay, 17);
    EXPECT_FLOAT_EQ(timer.m_frameTime, 0.017f);
    EXPECT_EQ(timer.m_stopwatch.m_running, 0);
}

TEST_F(GameTimerTest, StepClipsScalesAndAccumulates)
{
    struct Case {
        BkInt32 clipping;
        float speed;
        BkInt64 realTicks;
        BkInt64 gameTicks;
    };
    const Case cases[] = {
        {1, 1.0f, 500, 100},   // 0.5 s of real time adds 0.1 s
        {0, 1.0f, 500, 500},   // unclipped
        {1, 2.0f, 500, 200},   // clipped, then scaled
        {1, 1.0f, 40, 40},     // under the limit
        {1, 1.0f, 100, 100},   // exactly the limit
        {1, 0.5f, 41, 20},     // truncated toward zero
        {1, 0.0f, 500, 0},     // frozen
        {1, -1.0f, 50, -50},   // running backwards
    };
    for (const Case& c : cases) {
        BkGameTimer timer;
        timer.m_delayClipping = c.clipping;
        timer.m_speed = c.speed;
        timer.m_stopwatch.Start();
        Advance(c.realTicks);
        timer.Update();
        EXPECT_EQ(timer.m_lastDelay, c.gameTicks) << c.realTicks << " ticks at speed " << c.speed;
        EXPECT_EQ(timer.m_total, c.gameTicks);
        EXPECT_FLOAT_EQ(timer.m_frameTime, float(c.gameTicks) / 1000.0f);
        Advance(c.realTicks);
        timer.Update();
        EXPECT_EQ(timer.m_total, 2 * c.gameTicks);
    }
}

TEST_F(GameTimerTest, SetDelayClippingAnswersThePreviousSetting)
{
    BkGameTimer timer;
    EXPECT_EQ(timer.SetDelayClipping(0), 1);
    EXPECT_EQ(timer.SetDelayClipping(1), 0);
    EXPECT_EQ(timer.m_delayClipping, 1);
}

TEST_F(GameTimerTest, RealTimerFollowsWallTimeUnclipped)
{
    BkRealTimer timer;
    EXPECT_EQ(timer.m_lastDelta, 17);
    EXPECT_FLOAT_EQ(timer.m_frameTime, 0.017f);
    timer.m_stopwatch.Start();
    Advance(500);
    timer.Update();
    EXPECT_EQ(timer.m_lastDelta, 500);
    EXPECT_EQ(timer.m_lastReading, 500);
    EXPECT_FLOAT_EQ(timer.m_frameTime, 0.5f);
    Advance(3);
    timer.Update();
    EXPECT_EQ(timer.m_lastDelta, 3);
}

// The commands work on the game clock singleton; each test starts it afresh
// from a known state and puts the settings back.
class GameTimeCommandTest : public ManualCounterTest {
protected:
    void SetUp() override
    {
        ManualCounterTest::SetUp();
        m_timer = BkGameTimer::Instance();
        ASSERT_NE(m_timer, nullptr);
        m_timer->m_speed = 1.0f;
        m_timer->m_videoMode = 0;
        m_timer->m_delayClipping = 1;
        m_timer->Reset();
        m_timer->m_stopwatch.Start();
    }
    void TearDown() override
    {
        m_timer->m_speed = 1.0f;
        m_timer->m_videoMode = 0;
        m_timer->m_delayClipping = 1;
        ManualCounterTest::TearDown();
    }
    static BkInt32 Run(const char* line)
    {
        std::string printed;
        return Run(line, &printed);
    }
    // The same, keeping what the line printed.
    static BkInt32 Run(const std::string& line, std::string* printed)
    {
        testing::internal::CaptureStdout();
        BkInt32 result = BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
        *printed = testing::internal::GetCapturedStdout();
        return result;
    }
    BkInt64 Step(BkInt64 realTicks)
    {
        Advance(realTicks);
        m_timer->Update();
        return m_timer->m_lastDelay;
    }
    BkGameTimer* m_timer = nullptr;
};

TEST_F(GameTimeCommandTest, ChangeGameSpeedReadsARealAndChecksItsArgumentCount)
{
    EXPECT_EQ(Run("changeGameSpeed 2.5"), 0);
    EXPECT_FLOAT_EQ(m_timer->m_speed, 2.5f);
    EXPECT_EQ(Step(40), 100);
    EXPECT_EQ(Run("changeGameSpeed 0"), 0);  // frozen
    EXPECT_FLOAT_EQ(m_timer->m_speed, 0.0f);
    EXPECT_EQ(Step(40), 0);
    EXPECT_EQ(Run("changeGameSpeed"), 1);
    EXPECT_EQ(Run("changeGameSpeed 1 2"), 1);
    EXPECT_FLOAT_EQ(m_timer->m_speed, 0.0f);
    // A negative speed runs game time backwards.
    EXPECT_EQ(Run("changeGameSpeed -1"), 0);
    const BkInt64 before = m_timer->m_total;
    EXPECT_EQ(Step(40), -40);
    EXPECT_EQ(m_timer->m_total, before - 40);
}

// What is no finite number, or a speed whose step of a clipped frame (0.1 s
// of real time) would not fit the ticks, is refused with a line naming the
// command and the word: the speed and the clock's steps stay as they were.
TEST_F(GameTimeCommandTest, ChangeGameSpeedRefusesWhatIsNoSpeedTheTicksHold)
{
    EXPECT_EQ(Run("changeGameSpeed 2.5"), 0);
    // 0.1 s is 100 ticks of the test counter: the step fits up to 9.2e16.
    EXPECT_EQ(Run("changeGameSpeed 9e16"), 0);
    EXPECT_EQ(Step(500), BkInt64(100 * double(9e16f)));
    EXPECT_EQ(Run("changeGameSpeed 2.5"), 0);
    for (const char* word : {"nan", "inf", "-inf", "3e38", "-3e38", "1e39", "1e17", "-1e17", "abc", "2.5x"}) {
        SCOPED_TRACE(word);
        std::string printed;
        EXPECT_EQ(Run(std::string("changeGameSpeed ") + word, &printed), 1);
        EXPECT_EQ(printed.rfind(std::string("changeGameSpeed: ") + word + " is not a number from -", 0), 0u) << printed;
        EXPECT_FLOAT_EQ(m_timer->m_speed, 2.5f);
        EXPECT_EQ(Step(40), 100);
    }
}

// The total stops at the ends of the tick range instead of wrapping round.
TEST_F(GameTimeCommandTest, TheTotalStopsAtTheEndsOfTheTickRange)
{
    m_timer->m_total = INT64_MAX - 50;
    EXPECT_EQ(Step(40), 40);
    EXPECT_EQ(Step(40), 40);
    EXPECT_EQ(m_timer->m_total, INT64_MAX);
    EXPECT_EQ(Run("changeGameSpeed -1"), 0);
    m_timer->m_total = INT64_MIN + 50;
    EXPECT_EQ(Step(40), -40);
    EXPECT_EQ(Step(40), -40);
    EXPECT_EQ(m_timer->m_total, INT64_MIN);
}

TEST_F(GameTimeCommandTest, VideoModeStepsAFixedStepWhateverTheRealTime)
{
    EXPECT_EQ(Run("gametimesetvideomode 25"), 0);
    EXPECT_EQ(m_timer->m_videoMode, 1);
    EXPECT_EQ(m_timer->m_fixedStep, 40);  // 0.04 s per frame
    EXPECT_EQ(Step(5), 40);
    EXPECT_EQ(Step(5000), 40);
    EXPECT_FLOAT_EQ(m_timer->m_frameTime, 0.04f);

    // Paused game time does not stop video mode.
    EXPECT_EQ(Run("toggleGameTime"), 0);
    EXPECT_EQ(Step(10), 40);
    EXPECT_EQ(Run("toggleGameTime"), 0);

    // The speed is taken when the mode is set, not afterwards.
    EXPECT_EQ(Run("changeGameSpeed 2"), 0);
    EXPECT_EQ(Step(10), 40);
    EXPECT_EQ(Run("gametimesetvideomode 25"), 0);
    EXPECT_EQ(Step(10), 80);

    EXPECT_EQ(Run("gametimeresetvideomode"), 0);
    EXPECT_EQ(m_timer->m_videoMode, 0);
    EXPECT_EQ(Step(10), 20);
}

TEST_F(GameTimeCommandTest, VideoModeRefusesAFrameRateOfZeroOrBelow)
{
    for (const char* line : {"gametimesetvideomode 0", "gametimesetvideomode -25", "gametimesetvideomode abc",
                             "gametimesetvideomode nan", "gametimesetvideomode", "gametimesetvideomode 25 1"}) {
        EXPECT_EQ(Run(line), 1) << line;
        EXPECT_EQ(m_timer->m_videoMode, 0) << line;
    }
}

// A rate whose step is less than a tick, or more than the ticks hold at the
// current speed, is refused with the line; the mode and its step stay.
TEST_F(GameTimeCommandTest, VideoModeRefusesARateWhoseStepTheTicksDoNotHold)
{
    EXPECT_EQ(Run("gametimesetvideomode 25"), 0);
    EXPECT_EQ(Run("gametimesetvideomode 1000"), 0);  // one tick of the test counter
    EXPECT_EQ(m_timer->m_fixedStep, 1);
    EXPECT_EQ(Run("gametimesetvideomode 25"), 0);
    for (const char* word : {"1e-300", "1e-17", "1001", "3e38", "-3e38", "inf", "-inf", "nan"}) {
        SCOPED_TRACE(word);
        std::string printed;
        EXPECT_EQ(Run(std::string("gametimesetvideomode ") + word, &printed), 1);
        EXPECT_EQ(printed.rfind(std::string("gametimesetvideomode: ") + word + " is not a number from ", 0), 0u)
            << printed;
        EXPECT_EQ(m_timer->m_videoMode, 1);
        EXPECT_EQ(m_timer->m_fixedStep, 40);
        EXPECT_EQ(Step(5), 40);
    }
    // The least rate follows the speed: at a huge speed a slow rate's step
    // would not fit.
    EXPECT_EQ(Run("changeGameSpeed 9e16"), 0);
    EXPECT_EQ(Run("gametimesetvideomode 0.5"), 1);
    EXPECT_EQ(m_timer->m_fixedStep, 40);
    EXPECT_EQ(Run("gametimesetvideomode 25"), 0);
    EXPECT_EQ(m_timer->m_fixedStep, BkInt64(0.04 * double(9e16f) * 1000.0));
}

TEST_F(GameTimeCommandTest, ToggleGameTimePausesThenResumes)
{
    EXPECT_EQ(Step(30), 30);
    EXPECT_EQ(Run("toggleGameTime"), 0);
    EXPECT_EQ(Step(30), 0);
    EXPECT_EQ(Step(500), 0);
    EXPECT_EQ(Run("toggleGameTime"), 0);
    EXPECT_EQ(Step(30), 30);
    EXPECT_EQ(m_timer->m_total, 60);
}

TEST_F(GameTimeCommandTest, ToggleClippingSwitchesTheLimit)
{
    EXPECT_EQ(Step(500), 100);
    EXPECT_EQ(Run("toggleMaxFrameDelayClippingStatus"), 0);
    EXPECT_EQ(m_timer->m_delayClipping, 0);
    EXPECT_EQ(Step(500), 500);
    EXPECT_EQ(Run("toggleMaxFrameDelayClippingStatus extra words"), 0);
    EXPECT_EQ(Step(500), 100);
}

// A step object that takes a fixed number of ticks per step.
class CountingWork : public BkTimeBudgetCallback {
public:
    CountingWork(BkInt64 ticksPerStep, int stepsOfWork) : m_ticks(ticksPerStep), m_left(stepsOfWork) {}
    BkInt32 WalkStep() override
    {
        ++m_steps;
        host::AdvanceManualCounter(m_ticks);
        return --m_left > 0 ? 1 : 0;
    }
    BkInt64 m_ticks;
    int m_left;
    int m_steps = 0;
};

using TimeBudgetTest = ManualCounterTest;

TEST_F(TimeBudgetTest, StopsAtTheFirstTestAfterTheBudgetIsReached)
{
    CountingWork work(3, 1000);
    BkTimeBudget budget(10, &work);
    EXPECT_EQ(budget.Run(), 12);  // steps start at 0, 3, 6 and 9
    EXPECT_EQ(work.m_steps, 4);
    EXPECT_EQ(budget.m_longestRun, 12);

    budget.SetBudget(3);
    EXPECT_EQ(budget.Run(), 3);
    EXPECT_EQ(work.m_steps, 5);
    EXPECT_EQ(budget.m_longestRun, 12);
}

TEST_F(TimeBudgetTest, EndsWhenTheWorkIsDoneOrTheBudgetIsEmpty)
{
    CountingWork work(3, 1);
    BkTimeBudget budget(1000, &work);
    EXPECT_EQ(budget.Run(), 3);
    EXPECT_EQ(work.m_steps, 1);

    for (BkInt64 none : {BkInt64(0), BkInt64(-5)}) {
        CountingWork idle(3, 1000);
        BkTimeBudget empty(none, &idle);
        EXPECT_EQ(empty.Run(), 0);
        EXPECT_EQ(idle.m_steps, 0);
    }
}

// Work that gives the budget a reading of its own after each step: the
// counter after the step, moved by `offset` (none when `hands` is false).
class ReadingWork : public CountingWork {
public:
    ReadingWork(BkInt64 ticksPerStep, bool hands, BkInt64 offset)
        : CountingWork(ticksPerStep, 1000), m_hands(hands), m_offset(offset)
    {
    }
    BkInt32 StepEndReading(BkInt64* reading) override
    {
        if (!m_hands)
            return 0;
        *reading = host::QueryFastCounter() + m_offset;
        return 1;
    }
    bool m_hands;
    BkInt64 m_offset;
};

// The test after a step uses the reading the step handed over; the run's
// own figures (its length, the longest run) stay real readings.
TEST_F(TimeBudgetTest, ATestAfterAStepUsesTheReadingTheStepHandedOver)
{
    struct Row {
        const char* name;
        bool hands;
        BkInt64 offset;
        int steps;
        BkInt64 run;
    };
    const Row rows[] = {
        {"no reading handed over", false, 0, 4, 12},
        {"the counter as it stands", true, 0, 4, 12},
        {"a reading five ticks early", true, -5, 5, 15},
        {"a reading five ticks late", true, 5, 2, 6},
    };
    for (const Row& row : rows) {
        host::SetManualCounter(0);
        ReadingWork work(3, row.hands, row.offset);
        BkTimeBudget budget(10, &work);
        EXPECT_EQ(budget.Run(), row.run) << row.name;
        EXPECT_EQ(work.m_steps, row.steps) << row.name;
        EXPECT_EQ(budget.m_longestRun, row.run) << row.name;
    }
}

}  // namespace
