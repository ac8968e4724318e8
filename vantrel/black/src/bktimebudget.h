// A CPU-time budget per run: repeats one step of work until the step reports
// that no work is left or the budget is used up. The budget is tested before
// each step, so a run may exceed it by one step; a budget of 0 or less runs none.
// A test after a step may use the counter reading that ended the step (see
// StepEndReading), which saves a clock read per step.
#pragma once

#include "bkstopwatch.h"

// The work a budget runs: one step per call, non-zero while more work remains.
class BkTimeBudgetCallback {
public:
    virtual BkInt32 WalkStep() = 0;
    // A step whose last act was a reading of the fast counter
    // (host::QueryFastCounter, the budget's clock) may give it here (1, the
    // reading in `reading`): the budget's next test uses it in place of a
    // reading of its own. 0 by default.
    virtual BkInt32 StepEndReading(BkInt64* reading) { return 0; }

protected:
    ~BkTimeBudgetCallback() = default;
};

class BkTimeBudget {
public:
    BkTimeBudget(BkInt64 budget, BkTimeBudgetCallback* stepObject);

    void SetBudget(BkInt64 budget) { m_budget = budget; }
    // Runs steps within the budget; answers the ticks the run took.
    BkInt64 Run();

    BkInt64 m_budget;                    // allowed ticks per run
    BkTimeBudgetCallback* m_stepObject;  // not owned
    BkStopwatch m_stopwatch;
    BkInt64 m_longestRun = 0;
};
