/*
 * Wraps an S2dText as a widget. Open creates the text item and hands it to AttachItem, and the
 * setters then pass text, justification and height on to it. The item must exist first: the
 * setters answer 0 without it.
 */
#include "w2dtextgraphicitem.h"

#include "bklink.h"
#include "s2dtext.h"

#include <new>

BK_LINK_HOOK(w2dtextgraphicitem)

BK_IMPLEMENT_CLASS(W2dTextGraphicItem, W2dSurfaceGraphicItem)

W2dTextGraphicItem::W2dTextGraphicItem(BkInt32 paged, const BkString& fontName)
    : m_paged(paged), m_fontName(fontName)
{
}

S2dText* W2dTextGraphicItem::GetTextItem() const { return static_cast<S2dText*>(m_item); }

BkInt32 W2dTextGraphicItem::Open()
{
    if (m_item)
        return 0;
    auto* text = new (std::nothrow) S2dText("undefined", m_size.y, 1, m_fontName, m_position.x, m_position.y,
                                            m_size.x, m_size.y, m_priority, m_paged);
    if (!text)
        return 0;
    AttachItem(text);
    return 1;
}

BkInt32 W2dTextGraphicItem::SetSize(const kit::V3d* size)
{
    if (!W2dSurfaceGraphicItem::SetSize(size))
        return 0;
    // GetTextItem's result is used unchecked here, which relies on the base SetSize having
    // answered 0 when nothing is open.
    GetTextItem()->SetHeight(m_size.y);
    return 1;
}

BkInt32 W2dTextGraphicItem::SetText(const BkString& text)
{
    if (!m_item)
        return 0;
    GetTextItem()->SetText(text);
    return 1;
}

BkInt32 W2dTextGraphicItem::SetJustification(BkInt32 justification)
{
    if (!m_item)
        return 0;
    GetTextItem()->SetJustification(justification);
    return 1;
}
