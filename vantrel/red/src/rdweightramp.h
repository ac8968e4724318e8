// Weight ramps: a channel's blend weight over time (seconds of the game
// clock). A linear ramp moves from one weight to another over a duration and
// then holds its end; a constant ramp holds one weight and never finishes.
#pragma once

#include "bkroot.h"

class RdWeightRamp : public BkRoot {
public:
    RdWeightRamp(float start, float duration) : m_start(start), m_duration(duration) {}

    virtual float GetValue(float t) const = 0;
    virtual float GetTo() const = 0;
    virtual float GetFrom() const = 0;
    // Against the margin 0.01.
    BkInt32 IsRising() const { return GetTo() - 0.01f > GetFrom() ? 1 : 0; }
    BkInt32 IsFalling() const { return GetTo() + 0.01f < GetFrom() ? 1 : 0; }
    BkInt32 IsFlat() const;
    BkInt32 IsFinished(float t) const { return t > m_start + m_duration + 0.01f ? 1 : 0; }
    // A new ramp of the same class and fields (no reference taken).
    virtual RdWeightRamp* Clone() const = 0;
    void SetStart(float t) { m_start = t; }

    float GetStart() const { return m_start; }
    float GetDuration() const { return m_duration; }

protected:
    float m_start;
    float m_duration;
};

class RdLinearRamp : public RdWeightRamp {
public:
    RdLinearRamp(float start, float duration, float from, float to);

    // `to` once finished; otherwise the line through (start, from), held at
    // `to` beyond it (before the start it extrapolates).
    float GetValue(float t) const override;
    float GetTo() const override { return m_to; }
    float GetFrom() const override { return m_from; }
    RdWeightRamp* Clone() const override;

private:
    float m_from;
    float m_to;
    float m_slope;
};

class RdConstantRamp : public RdWeightRamp {
public:
    // Lasts 2^63 ticks: never finishes.
    RdConstantRamp(float start, float value);

    float GetValue(float) const override { return m_value; }
    float GetTo() const override { return m_value; }
    float GetFrom() const override { return m_value; }
    RdWeightRamp* Clone() const override;

private:
    float m_value;
};
