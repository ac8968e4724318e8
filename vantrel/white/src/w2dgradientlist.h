// A stack whose rows are coloured along a ramp from colour A towards colour
// B: each row's bottom corners take the ramp's previous colour and its top
// corners the next one.
#pragma once

#include "w2dnameditem.h"

class W2dGradientList : public W2dNamedItem {
public:
    // Colour A opaque white, colour B 0.
    explicit W2dGradientList(const BkString& name);

    // The stack's layout, then the ramp: with n rows, a per-channel step of
    // (A - B) / n (truncated towards zero); from A stepping down with
    // direction 1, from B stepping up with direction 0, each channel
    // wrapping as a byte.
    void Layout() override;

    BkUInt32 GetColourA() const { return m_colourA; }
    BkUInt32 GetColourB() const { return m_colourB; }

protected:
    BkUInt32 m_colourA = 0xFFFFFFFFu;
    BkUInt32 m_colourB = 0;
};
