#include "bktimebudget.h"

#include "bklink.h"

BK_LINK_HOOK(bktimebudget)

BkTimeBudget::BkTimeBudget(BkInt64 budget, BkTimeBudgetCallback* stepObject)
    : m_budget(budget), m_stepObject(stepObject)
{
}

BkInt64 BkTimeBudget::Run()
{
    m_stopwatch.Reset();
    m_stopwatch.Start();
    BkInt64 reading = 0;
    BkInt32 handed = 0;
    while ((handed ? m_stopwatch.ElapsedAt(reading) : m_stopwatch.GetElapsed()) < m_budget) {
        if (!m_stepObject || !m_stepObject->WalkStep())
            break;
        handed = m_stepObject->StepEndReading(&reading);
    }
    m_stopwatch.Stop();
    BkInt64 run = m_stopwatch.GetElapsed();
    if (run > m_longestRun)
        m_longestRun = run;
    return run;
}
