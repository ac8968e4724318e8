/*
 * Flows a string, or the current page of it, into the item's box with a font that the font manager
 * owns. Pages are cut when the text is set, and the one to show is worked out from the time since
 * Attach, so no draw has to advance a counter. The font pointer belongs to one generation of the
 * font manager, which Draw compares before using it.
 */
#include "s2dtext.h"

#include "bklink.h"
#include "s2ditemlist.h"
#include "wfontmanager.h"

#include "kit/font.h"
#include "kit/toolkit2d.h"

BK_LINK_HOOK(s2dtext)

namespace {
// The toolkit's justification for ours: 0 centre, 1 left, 2 right.
bool ToolkitJustification(BkInt32 justification, BkInt32& out)
{
    switch (justification) {
    case 0:
        out = BkInt32(kit::Justify::Centre);
        return true;
    case 1:
        out = BkInt32(kit::Justify::Left);
        return true;
    case 2:
        out = BkInt32(kit::Justify::Right);
        return true;
    default:
        // The output is left untouched, which is how an unknown code keeps the previous
        // justification.
        return false;
    }
}
}  // namespace

S2dText::S2dText(const std::string& text, float height, BkInt32 justification, const std::string& fontName, float x,
                 float y, float width, float boxHeight, BkInt32 priority, BkInt32 paged)
    : S2dItem(x, y, width, boxHeight, priority),
      m_text(text),
      m_paged(paged),
      m_fontName(fontName),
      m_textHeight(height)
{
    ToolkitJustification(justification, m_justification);
    if (m_paged) {
        m_pageLength = kPageLength;
        // 3.5 seconds in ticks: 35,000,000 at 10,000,000 ticks a second.
        m_pagePeriod = BkInt64(3.5 * double(S2dFrequency()));
        SplitPages();
    }
}

S2dText::~S2dText()
{
    if (m_brush)
        m_brush->Destroy();
}

void S2dText::SplitPages()
{
    m_pages.clear();
    std::string rest = m_text;
    while (rest.size() > m_pageLength) {
        // The search starts at the page length, so each pass removes at least 60 characters and
        // the loop ends. The space opens the next page: 130 characters with spaces at 63 and 125
        // give pages of 63, 62 and 5.
        size_t cut = rest.find(' ', m_pageLength);
        if (cut == std::string::npos)
            cut = rest.size();
        m_pages.push_back(rest.substr(0, cut));
        rest.erase(0, cut);
    }
    m_pages.push_back(rest);
}

void S2dText::SetText(const std::string& text)
{
    // Copied before the split clears m_pages, so the argument may refer to one of the pages. The
    // page clock runs on.
    if (&text != &m_text)
        m_text = text;
    if (m_paged)
        SplitPages();
}

void S2dText::SetJustification(BkInt32 justification) { ToolkitJustification(justification, m_justification); }

BkInt32 S2dText::Attach(S2dItemList* list)
{
    if (m_attached)
        return 0;
    m_attached = 1;
    if (list)
        kit::Toolkit2DSetDeviceCamera(list->GetCamera());
    if (m_brush)
        m_brush->Destroy();
    m_brush = kit::Brush::Create();
    m_font = nullptr;
    if (WFontManager* fonts = WFontManager::Instance()) {
        m_font = fonts->GetFont(m_fontName.c_str());
        m_fontGeneration = fonts->Generation();
    }
    m_startTime = S2dNow();
    return 1;
}

BkInt32 S2dText::Detach(S2dItemList* list)
{
    if (!S2dItem::Detach(list))
        return 0;
    if (m_brush)
        m_brush->Destroy();
    m_brush = nullptr;
    return 1;
}

const std::string& S2dText::GetShownString() const
{
    if (!m_paged || m_pages.empty() || m_pagePeriod <= 0)
        return m_text;
    // Whole periods since Attach: 80,000,000 ticks over a period of 35,000,000 give page 2. The
    // test above keeps the divisor from being zero.
    const BkUInt16 page = BkUInt16((S2dNow() - m_startTime) / m_pagePeriod);
    return page < m_pages.size() ? m_pages[page] : m_pages.back();
}

void S2dText::Draw()
{
    // Fonts destroyed since the look-up: look again.
    WFontManager* fonts = WFontManager::Get();
    if (!fonts) {
        m_font = nullptr;
    } else if (fonts->Generation() != m_fontGeneration) {
        // Noted even when the look-up finds nothing, so a missing font is not sought again until
        // the generation changes or the item is attached anew.
        m_fontGeneration = fonts->Generation();
        m_font = fonts->GetFont(m_fontName.c_str());
    }
    if (!m_font || !m_brush)
        return;
    m_boxX = m_x;
    m_boxY = m_y;
    m_boxWidth = m_width;
    m_boxHeight = m_height;
    kit::Rgba colours[4];
    BrushColours(colours);
    m_brush->SetColours(colours);
    m_brush->SetWidth(m_textHeight);
    kit::Rect2d box;
    box.x = m_boxX;
    box.y = m_boxY;
    box.w = m_boxWidth;
    box.h = m_boxHeight;
    m_font->Flow(GetShownString().c_str(), m_textHeight, box, kit::Justify(m_justification), m_brush);
}
