// The analogue control's range and dead-zone scaling on a control whose raw
// reading the test sets, and the release of key events by their commands.
#include "bkinputcommand.h"
#include "bkinputcontrol.h"
#include "bkref.h"

#include "host/headless.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct SetControl : BkInputControl {
    explicit SetControl(BkInt32 axes = 3) : BkInputControl(axes) {}
    BkReal GetRawValue(BkInt32) override { return raw; }
    BkReal raw = 0.0f;
};

TEST(InputControl, RangeAndDeadZoneScaleTheReading)
{
    SetControl c;
    ASSERT_EQ(c.SetRange(0, 800, 0), 1);
    EXPECT_EQ(c.m_axes[0].m_min, 0);
    EXPECT_EQ(c.m_axes[0].m_max, 800);
    EXPECT_EQ(c.m_axes[0].m_deadZoneLow, 0);
    EXPECT_EQ(c.m_axes[0].m_deadZoneHigh, 800);

    struct Row {
        int lo, hi;          // range
        int dzLow, dzHigh;   // dead zone given (0, 0: none set)
        float raw, expected;
    } rows[] = {
        {0, 800, 0, 0, 0.0f, 0.0f},       {0, 800, 0, 0, -400.0f, -0.5f},
        {0, 800, 0, 0, 1000.0f, 1.0f},    {0, 800, 0, 0, -800.0f, -1.0f},
        {0, 800, 700, 50, 30.0f, 0.0f},   {0, 800, 700, 50, 60.0f, 0.075f},
        {0, 800, 700, 50, -750.0f, -1.0f}, {100, 900, 0, 0, 50.0f, 0.0f},
        {100, 900, 0, 0, 300.0f, 0.25f},
        // The widest range: s x minimum and maximum - minimum overflow 32 bits.
        {INT32_MIN, INT32_MAX, 0, 0, 0.0f, 0.5f},
        {INT32_MIN, INT32_MAX, 0, 0, -1.0f, -0.5f},
        {INT32_MIN, INT32_MAX, 0, 0, 3.0e9f, 1.0f},
    };
    for (const Row& r : rows) {
        SetControl x;
        x.SetRange(1, r.lo, r.hi);
        if (r.dzLow || r.dzHigh)
            x.SetDeadZone(1, r.dzLow, r.dzHigh);
        x.raw = r.raw;
        EXPECT_FLOAT_EQ(x.GetValue(1), r.expected) << r.lo << ".." << r.hi << " raw " << r.raw;
    }

    // A new range resets the dead zone; an empty range reads 0; no axis 3.
    c.SetDeadZone(0, 700, 50);
    c.SetRange(0, 100, 900);
    EXPECT_EQ(c.m_axes[0].m_deadZoneLow, 100);
    EXPECT_EQ(c.m_axes[0].m_deadZoneHigh, 900);
    c.SetRange(2, 5, 5);
    c.raw = 7.0f;
    EXPECT_EQ(c.GetValue(2), 0.0f);
    EXPECT_EQ(c.SetRange(3, 0, 1), 0);
    SetControl one(0);  // a count below 1 is 1; axes 0 to 2 all answer
    EXPECT_EQ(one.m_axisCount, 1);
    EXPECT_EQ(one.SetRange(2, 0, 10), 1);
    one.raw = 5.0f;
    EXPECT_FLOAT_EQ(one.GetValue(2), 0.5f);
    EXPECT_EQ(c.SetDeadZone(-1, 0, 1), 0);
    EXPECT_EQ(c.GetValue(3), 0.0f);
}

TEST(InputControl, MouseAxesMeasureTheCursorBetweenSamples)
{
    host::headless::Reset();
    BkInputAxesControl c;
    host::headless::SetCursor(100, 300);
    c.Sample();  // the first sample measures from (0, 0)
    EXPECT_EQ(c.GetRawValue(0), 100.0f);
    EXPECT_EQ(c.GetRawValue(1), -300.0f);
    host::headless::SetCursor(140, 250);
    c.Sample();
    EXPECT_EQ(c.GetRawValue(0), 40.0f) << "right is positive";
    EXPECT_EQ(c.GetRawValue(1), 50.0f) << "up is positive";
    EXPECT_EQ(c.GetRawValue(2), 0.0f);
    // Screen coordinates far apart: the difference is taken in 64 bits.
    c.m_previousX = INT32_MIN;
    c.m_currentX = INT32_MAX;
    EXPECT_FLOAT_EQ(c.GetRawValue(0), 4294967295.0f);
    host::headless::Reset();
}

// A key event that counts its destructions.
struct CountedKeyEvent : BkInputKeyEvent {
    using BkInputKeyEvent::BkInputKeyEvent;
    ~CountedKeyEvent() override { ++destroyed; }
    static inline int destroyed = 0;
};

TEST(InputControl, CommandsReleaseTheirKeyEvents)
{
    CountedKeyEvent::destroyed = 0;
    auto* shared = new CountedKeyEvent(1, 0);
    auto* own = new CountedKeyEvent(2, 0);
    BkRefCounted::AddRef(shared);
    auto* command = new BkInputCommand("FIRE", nullptr, 0);
    BkRefCounted::AddRef(command);
    ASSERT_EQ(command->AddKeyEvent(shared), 1);
    ASSERT_EQ(command->AddKeyEvent(own), 1);
    EXPECT_EQ(shared->m_refCount, 2);
    BkRefCounted::Release(command);
    EXPECT_EQ(shared->m_refCount, 1) << "an event held elsewhere stays";
    EXPECT_EQ(CountedKeyEvent::destroyed, 1) << "the event held only by the command goes with it";
    BkRefCounted::Release(shared);
    EXPECT_EQ(CountedKeyEvent::destroyed, 2);
}

}  // namespace
