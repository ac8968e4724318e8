/*
 * Builds text widgets and adds them as children of the list. The shorter AddLine overloads fill in
 * a default and call the next longer one, so the widget is made in the five-argument version
 * alone.
 */
#include "w2dtextlist.h"

#include "bklink.h"
#include "s2ditem.h"
#include "w2dtextgraphicitem.h"

#include <new>

BK_LINK_HOOK(w2dtextlist)

W2dTextList::W2dTextList(const BkString& name) : W2dGradientList(name) {}

BkInt32 W2dTextList::SetColourA(const BkUInt32* colour)
{
    if (!colour)
        return 0;
    m_colourA = *colour;
    return 1;
}

BkInt32 W2dTextList::SetColourB(const BkUInt32* colour)
{
    if (!colour)
        return 0;
    m_colourB = *colour;
    return 1;
}

BkInt32 W2dTextList::AddLine(const BkString& text, float width, float height, const BkString& font, BkUInt32 colour)
{
    auto* line = new (std::nothrow) W2dTextGraphicItem(0, font);
    if (!line)
        return 0;
    // Held while it is built: the list takes its own reference.
    BkRefCounted::AddRef(line);
    // Open precedes the setters because size, text and justification need the screen item: SetText
    // and SetJustification answer 0 and drop their value without it.
    line->Open();
    const kit::V3d size{width, height, 0.0f};
    line->SetSize(&size);
    line->SetText(text);
    line->SetJustification(0);
    line->SetColour(colour);
    const BkInt32 added = AddChild(line);
    BkRefCounted::Release(line);
    return added;
}

BkInt32 W2dTextList::AddLine(const BkString& text, float width, float height, const BkString& font)
{
    return AddLine(text, width, height, font, kS2dWhite);
}

BkInt32 W2dTextList::AddLine(const BkString& text, float width, float height)
{
    return AddLine(text, width, height, kDefaultFont);
}

BkInt32 W2dTextList::AddLine(const BkString& text) { return AddLine(text, 1.0f, m_lineHeight); }

void W2dTextList::SetTextFlag(BkInt32 flag) { m_textFlag = flag; }

BkInt32 W2dTextList::SetLineHeight(float height)
{
    // The range test is negated so that NaN, which fails both comparisons, is refused as well.
    if (!(height > 0.0f && height <= 1.0f))
        return 0;
    m_lineHeight = height;
    return 1;
}
