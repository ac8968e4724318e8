/*
 * Tests the host layer's counters and its headless backend. The counter functions share one choice
 * of clock, which outlives a test, so a test that picks the manual counter switches back to the
 * real one at its end. The headless test plays both sides: it feeds window origin, events, keys
 * and cursor in through host::headless and reads them back through the Backend interface.
 */
#include "host/counter.h"
#include "host/fastcounter.h"
#include "host/headless.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Counter, RealCounterIsMonotonicNanoseconds)
{
    host::UseRealCounter();
    EXPECT_EQ(host::CounterFrequency(), 1000000000);
    int64_t a = host::QueryCounter();
    int64_t b = host::QueryCounter();
    EXPECT_LE(a, b);
}

TEST(Counter, ManualCounterIsDrivenByTests)
{
    host::UseManualCounter(1000, 5);
    EXPECT_EQ(host::CounterFrequency(), 1000);
    EXPECT_EQ(host::QueryCounter(), 5);
    host::AdvanceManualCounter(10);
    EXPECT_EQ(host::QueryCounter(), 15);
    host::SetManualCounter(100);
    EXPECT_EQ(host::QueryCounter(), 100);
    host::UseRealCounter();
}

// The fast counter keeps the counter's frequency: its readings differ by what
// the monotonic counter's differ by over the same span. Under the manual
// counter it reads the manual value.
TEST(Counter, FastCounterTicksAtTheCountersFrequency)
{
    host::UseRealCounter();
    const int64_t fastBefore = host::QueryFastCounter();
    const int64_t before = host::QueryCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t after = host::QueryCounter();
    const int64_t fastAfter = host::QueryFastCounter();
    const int64_t fastSpan = fastAfter - fastBefore;
    // The fast readings enclose the monotonic ones, so the fast span also holds the time between
    // neighbouring calls. For a span of 20 ms the bounds are 19,980,000 and 21,020,000 ns: 0.1%
    // either way for a difference in rate, and 1 ms on top for that extra time.
    EXPECT_GE(fastSpan, (after - before) * 999 / 1000);
    EXPECT_LE(fastSpan, (after - before) * 1001 / 1000 + 1000000);

    host::UseManualCounter(1000, 42);
    EXPECT_EQ(host::QueryFastCounter(), 42);
    host::AdvanceManualCounter(8);
    EXPECT_EQ(host::QueryFastCounter(), 50);
    host::UseRealCounter();
}

TEST(HeadlessHost, EventsKeysCursorAndBoxes)
{
    host::ForceHeadless();
    host::Backend& h = host::Get();
    ASSERT_STREQ(h.Name(), "headless");
    host::headless::Reset();
    host::headless::SetWindowOrigin(100, 50);
    ASSERT_TRUE(h.CreateMainWindow("Vantrel", 800, 600, true));
    host::Rect r;
    ASSERT_TRUE(h.GetWindowRect(r));
    EXPECT_EQ(r.Width(), 800);
    EXPECT_EQ(r.Height(), 600);

    host::Event in;
    in.type = host::EventType::LButtonDown;
    host::headless::InjectEvent(in);
    // The quit waits behind the injected button press, so the polls below must return the two in
    // that order and then nothing.
    h.PostQuit(4);
    host::Event out;
    ASSERT_TRUE(h.PeekEvent(out));
    EXPECT_EQ(out.type, host::EventType::LButtonDown);
    ASSERT_TRUE(h.PeekEvent(out));
    EXPECT_EQ(out.type, host::EventType::Quit);
    EXPECT_EQ(out.code, 4);
    EXPECT_FALSE(h.PeekEvent(out));

    host::headless::SetKey(host::kVkLButton, true);
    h.UpdateKeyboardState();
    EXPECT_EQ(h.KeyboardState()[host::kVkLButton], 0x80);

    host::headless::SetCursor(130, 70);
    int32_t x, y;
    h.GetCursorPos(x, y);
    // Converts in place by taking off the window origin: (130, 70) less (100, 50) is (30, 20).
    h.ScreenToClient(x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);

    EXPECT_EQ(h.MessageBox("text", "Vantrel Error", host::BoxKind::Question), host::kBoxNo);
    host::headless::SetQuestionAnswer(host::kBoxYes);
    EXPECT_EQ(h.MessageBox("text", "Vantrel Error", host::BoxKind::Question), host::kBoxYes);
    EXPECT_EQ(host::headless::LastBoxTitle(), "Vantrel Error");

    EXPECT_TRUE(h.DestroyMainWindow());
    // The window is already gone, so a second call reports false.
    EXPECT_FALSE(h.DestroyMainWindow());
}
