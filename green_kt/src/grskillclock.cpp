/*
 * Measures the game time between two updates of a skill; Reset sets the stamp from which the next
 * Update counts.
 */
#include "grskillclock.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"

BK_LINK_HOOK(grskillclock)

void GrSkillClock::Reset()
{
    BkGameTimer* clock = BkGameTimer::Instance();
    m_stamp = clock ? clock->m_total : 0;
    m_delta = clock ? clock->m_frameTime : 0.0f;
}

void GrSkillClock::Update()
{
    BkGameTimer* clock = BkGameTimer::Instance();
    if (!clock)
        return;
    const BkInt64 now = clock->m_total;
    if (now != m_stamp && BkCounterFrequency > 0)
        m_delta = float(double(now - m_stamp) / double(BkCounterFrequency));
    m_stamp = now;
    // At 1000 ticks a second, 500 ticks give 0.5 s, which is cut to 0.3.
    if (m_delta > kMaxDelta)
        m_delta = kMaxDelta;
    else if (!(m_delta >= 0.0f))
        m_delta = 0.0f;  // the game clock was reset under the skill: no step back in time
}
