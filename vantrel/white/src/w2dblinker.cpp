/*
 * Flips a widget between hidden and shown on a timer, driven by the updates its activations send.
 */
#include "w2dblinker.h"

#include "bklink.h"

BK_LINK_HOOK(w2dblinker)

W2dBlinker::W2dBlinker(BkInt64 period) : m_period(period) {}

BkInt32 W2dBlinker::Update(W2dGenericItem* widget)
{
    const BkInt64 now = W2dGameNow();
    // now <= last + period, without overflowing for long periods.
    if (now - m_lastToggle <= m_period)
        return 0;
    // The next period counts from this moment, so a late update is not made up for by extra
    // toggles.
    m_lastToggle = now;
    const BkInt32 wasShown = m_state;
    m_state = wasShown ? 0 : 1;
    if (!widget)
        return 0;
    if (wasShown) {
        widget->Hide();
        return 1;
    }
    return widget->Show();
}

void W2dBlinker::Activate() { m_active = 1; }

BkInt32 W2dBlinker::IsActive() { return m_active; }

void W2dBlinker::SetPeriod(BkInt64 period) { m_period = period; }
