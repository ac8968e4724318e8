/*
 * Pairs the label's own text with a second text widget for the value, and repeats showing,
 * colours, position and size on both. The value widget is made by Open and dropped by Close or the
 * destructor, so the forwarding methods test for it before use.
 */
#include "w2dvaluedmenulabel.h"

#include "bklink.h"

#include <new>

BK_LINK_HOOK(w2dvaluedmenulabel)

BK_IMPLEMENT_CLASS(W2dValuedMenuLabel, W2dTextGraphicItem)

BkClassRecord g_w2dRealValuedMenuLabelRecord("W2dRealValuedMenuLabel", &W2dValuedMenuLabel::s_classRecord);

W2dValuedMenuLabel::W2dValuedMenuLabel(const BkString& fontName) : W2dTextGraphicItem(0, fontName) {}

W2dValuedMenuLabel::~W2dValuedMenuLabel()
{
    if (W2dTextGraphicItem* value = m_valueWidget) {
        m_valueWidget = nullptr;
        BkRefCounted::Release(value);
    }
}

BkInt32 W2dValuedMenuLabel::Open()
{
    // The base Open answers 0 when the text is already open, so a repeated Open stops before a
    // second value widget could replace the first.
    if (!W2dTextGraphicItem::Open() || m_valueWidget)
        return 0;
    m_valueWidget = new (std::nothrow) W2dTextGraphicItem(0, GetFontName());
    if (!m_valueWidget)
        return 0;
    BkRefCounted::AddRef(m_valueWidget);
    m_valueWidget->Open();
    return 1;
}

BkInt32 W2dValuedMenuLabel::Show()
{
    const BkInt32 result = W2dTextGraphicItem::Show();
    if (m_valueWidget)
        m_valueWidget->Show();
    return result;
}

void W2dValuedMenuLabel::Hide()
{
    W2dTextGraphicItem::Hide();
    if (m_valueWidget)
        m_valueWidget->Hide();
}

BkInt32 W2dValuedMenuLabel::SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft,
                                       BkUInt32 bottomRight)
{
    const BkInt32 result = W2dTextGraphicItem::SetColours(topLeft, topRight, bottomLeft, bottomRight);
    if (m_valueWidget)
        m_valueWidget->SetColours(topLeft, topRight, bottomLeft, bottomRight);
    return result;
}

BkInt32 W2dValuedMenuLabel::Close()
{
    if (!W2dTextGraphicItem::Close())
        return 0;
    // The member is cleared before the widget is closed and released, so code reached from those
    // calls cannot find it through this label.
    if (W2dTextGraphicItem* value = m_valueWidget) {
        m_valueWidget = nullptr;
        value->Close();
        BkRefCounted::Release(value);
    }
    return 1;
}

BkInt32 W2dValuedMenuLabel::SetPosition(const kit::V3d* position)
{
    if (!W2dTextGraphicItem::SetPosition(position))
        return 0;
    if (m_valueWidget) {
        // With x 0.2 and an offset of 0.3 the value lands at x 0.5.
        const kit::V3d shifted{position->x + m_valueOffset, position->y, position->z};
        m_valueWidget->SetPosition(&shifted);
    }
    return 1;
}

BkInt32 W2dValuedMenuLabel::SetSize(const kit::V3d* size)
{
    if (!W2dTextGraphicItem::SetSize(size))
        return 0;
    if (m_valueWidget)
        m_valueWidget->SetSize(size);
    return 1;
}

// Only stored: an existing value widget moves at the next SetPosition.
void W2dValuedMenuLabel::SetValueOffset(float offset) { m_valueOffset = offset; }
