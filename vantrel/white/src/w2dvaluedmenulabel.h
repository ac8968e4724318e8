// Valued menu labels: a text widget (the row's name) followed by a second
// text widget showing the row's current value, placed a value offset to the
// right. Derived labels keep the values and step through them.
#pragma once

#include "w2dtextgraphicitem.h"

class W2dValuedMenuLabel : public W2dTextGraphicItem {
    BK_DECLARE_CLASS(W2dValuedMenuLabel)
public:
    // Not paged; no value widget until opened; offset 0.
    explicit W2dValuedMenuLabel(const BkString& fontName);
    ~W2dValuedMenuLabel() override;

    // The text's Open, then the value widget (same font) is made and opened;
    // 0 when the text does not open or the value widget exists.
    BkInt32 Open() override;
    // Each of these acts on the text, then on the value widget.
    BkInt32 Show() override;
    void Hide() override;
    BkInt32 SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft, BkUInt32 bottomRight) override;
    // The text's Close; then the value widget is closed and released.
    BkInt32 Close() override;
    // The value widget goes to (x + value offset, y, z).
    BkInt32 SetPosition(const kit::V3d* position) override;
    // The value widget takes the same size.
    BkInt32 SetSize(const kit::V3d* size) override;

    // Step to the next (previous) value; 1 when the value changed.
    virtual BkInt32 NextValue() = 0;
    virtual BkInt32 PreviousValue() = 0;
    // Runs the current value's callback; its answer.
    virtual BkInt32 ApplyValue() = 0;
    virtual void SetValueOffset(float offset);
    // Puts the current value into the value widget.
    virtual BkInt32 ShowValue() = 0;

    W2dTextGraphicItem* GetValueWidget() const { return m_valueWidget; }
    float GetValueOffset() const { return m_valueOffset; }

protected:
    W2dTextGraphicItem* m_valueWidget = nullptr;  // one reference
    float m_valueOffset = 0.0f;
};

// The class record of real-valued labels: registered, no class of its own.
extern BkClassRecord g_w2dRealValuedMenuLabelRecord;
