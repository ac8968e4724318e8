// Test fixture that drives every stopwatch from the host's manual counter at a
// frequency of the test's choosing, so that no test sleeps.
#pragma once

#include "bkstopwatch.h"
#include "host/counter.h"

#include <gtest/gtest.h>

class ManualCounterTest : public ::testing::Test {
protected:
    static constexpr BkInt64 kFrequency = 1000;  // one tick per millisecond

    void SetUp() override
    {
        m_savedFrequency = BkCounterFrequency;
        host::UseManualCounter(kFrequency, 0);
        BkCounterFrequency = kFrequency;
    }
    void TearDown() override
    {
        host::UseRealCounter();
        BkCounterFrequency = m_savedFrequency;
    }
    static void Advance(BkInt64 ticks) { host::AdvanceManualCounter(ticks); }

private:
    BkInt64 m_savedFrequency = 0;
};
