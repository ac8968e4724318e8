// A listener that makes a widget flash: at an activation of the widget more
// than one period (game-clock ticks) after its last toggle, it hides a shown
// widget or shows a hidden one.
#pragma once

#include "w2dgenericitem.h"

class W2dBlinker : public W2dListener {
public:
    // Active, shown, last toggle 0.
    explicit W2dBlinker(BkInt64 period);

    // Nothing (0) until more than a period since the last toggle; then the
    // state turns and the widget is hidden or shown (1, or Show's answer).
    BkInt32 Update(W2dGenericItem* widget) override;
    virtual void Activate();
    BkInt32 IsActive() override;
    virtual void SetPeriod(BkInt64 period);

    BkInt64 GetPeriod() const { return m_period; }
    BkInt32 GetState() const { return m_state; }

private:
    BkInt32 m_active = 1;
    BkInt64 m_lastToggle = 0;
    BkInt64 m_period = 0;
    BkInt32 m_state = 1;  // 1 shown
};
