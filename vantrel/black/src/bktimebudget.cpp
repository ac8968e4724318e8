/*
 * Repeats a caller's work step while the ticks since the start stay below the budget, and
 * remembers the longest run.
 */
#include "bktimebudget.h"

#include "bklink.h"
#include "host/fastcounter.h"

BK_LINK_HOOK(bktimebudget)

BkTimeBudget::BkTimeBudget(BkInt64 budget, BkTimeBudgetCallback* stepObject)
    : m_budget(budget), m_stepObject(stepObject)
{
}

BkInt64 BkTimeBudget::Run()
{
    m_stopwatch.Reset();
    m_stopwatch.StartAt(host::QueryFastCounter());
    BkInt64 reading = 0;
    BkInt32 handed = 0;
    // Before the first step handed is 0, so the clock is read here.
    while (m_stopwatch.ElapsedAt(handed ? reading : host::QueryFastCounter()) < m_budget) {
        if (!m_stepObject || !m_stepObject->WalkStep())
            break;
        handed = m_stepObject->StepEndReading(&reading);
    }
    m_stopwatch.StopAt(host::QueryFastCounter());
    BkInt64 run = m_stopwatch.m_accumulated;
    if (run > m_longestRun)
        m_longestRun = run;
    return run;
}
