// Analogue controls of the input devices: up to three axes, each with a range
// and a dead zone, and the mouse's two-axis control that follows the cursor.
#pragma once

#include "bktypes.h"

class BkInputControl {
public:
    static constexpr BkInt32 kMaxAxes = 3;

    // An axis count below 1 is taken as 1. The count is informative: every
    // control keeps the arrays of three axes and answers for axes 0 to 2.
    explicit BkInputControl(BkInt32 axisCount);
    virtual ~BkInputControl() = default;
    BkInputControl(const BkInputControl&) = delete;
    BkInputControl& operator=(const BkInputControl&) = delete;

    // The raw value mapped through the axis' dead zone and range: 0 inside the
    // dead zone, +1 or -1 beyond it, s * (|raw| - min) / (max - min) between.
    // An empty range (max = min) gives 0.
    virtual BkReal GetValue(BkInt32 axis);
    // Range from the smaller to the larger bound; resets the dead zone to the
    // same bounds. Answers 1 (0 for an axis index outside 0 to 2).
    virtual BkInt32 SetRange(BkInt32 axis, BkInt32 a, BkInt32 b);
    // Dead zone from the smaller to the larger bound. Answers 1 (0 for an
    // axis index outside 0 to 2).
    virtual BkInt32 SetDeadZone(BkInt32 axis, BkInt32 a, BkInt32 b);
    virtual BkReal GetRawValue(BkInt32 axis) = 0;
    virtual void Sample() {}

    struct Axis {
        BkInt32 m_min = 0;
        BkInt32 m_max = 0;
        BkInt32 m_deadZoneLow = 0;
        BkInt32 m_deadZoneHigh = 0;
    };
    Axis m_axes[kMaxAxes];
    BkInt32 m_axisCount;

protected:
    static bool HasAxis(BkInt32 axis) { return axis >= 0 && axis < kMaxAxes; }
};

// The mouse's control: axis 0 is the cursor's horizontal movement since the
// previous sample, axis 1 its vertical movement with up positive, both in
// screen pixels.
class BkInputAxesControl : public BkInputControl {
public:
    BkInputAxesControl();

    BkReal GetRawValue(BkInt32 axis) override;
    // previous = current; current = the cursor position in screen pixels.
    void Sample() override;

    BkInt32 m_previousX = 0;
    BkInt32 m_previousY = 0;
    BkInt32 m_currentX = 0;
    BkInt32 m_currentY = 0;
};
