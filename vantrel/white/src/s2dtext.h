// A text flowed into the item's rectangle with a toolkit font looked up by
// resource ID when the item is attached. A paged text is split into pages of
// at least 60 characters (cut at the next space) shown in turn every 3.5
// seconds of real time, the last one staying. Without its font (not
// readable) the text draws nothing. A text that outlives the fonts (the
// renderer's shutdown destroys them) looks its font up again before drawing.
#pragma once

#include "s2ditem.h"

#include <string>
#include <vector>

namespace kit {
class Font;
}

class S2dText : public S2dItem {
public:
    static constexpr BkUInt16 kPageLength = 60;

    // Justification 0 centres, 1 aligns left, 2 aligns right.
    S2dText(const std::string& text, float height, BkInt32 justification, const std::string& fontName, float x,
            float y, float width, float boxHeight, BkInt32 priority, BkInt32 paged);
    ~S2dText() override;

    // Points the toolkit at the list's camera, creates the brush, looks the
    // font up and starts the page clock.
    BkInt32 Attach(S2dItemList* list) override;
    BkInt32 Detach(S2dItemList* list) override;
    void Draw() override;

    void SetText(const std::string& text);
    void SetHeight(float height) { m_textHeight = height; }
    // 0 centre, 1 left, 2 right; other values leave it unchanged.
    void SetJustification(BkInt32 justification);

    const std::string& GetText() const { return m_text; }
    const std::vector<std::string>& GetPages() const { return m_pages; }
    // The string the next draw shows.
    const std::string& GetShownString() const;
    BkInt32 GetToolkitJustification() const { return m_justification; }
    kit::Font* GetFont() const { return m_font; }

protected:
    kit::Font* m_font = nullptr;  // the font manager's
    BkUInt32 m_fontGeneration = 0;  // the font manager's generation m_font belongs to

private:
    void SplitPages();

    std::string m_text;
    std::vector<std::string> m_pages;
    BkInt64 m_pagePeriod = 0;
    BkUInt16 m_pageLength = 0;
    BkInt64 m_startTime = 0;
    BkInt32 m_paged = 0;
    BkInt32 m_justification = 1;  // toolkit code
    std::string m_fontName;
    float m_textHeight = 0.0f;
    float m_boxX = 0.0f, m_boxY = 0.0f, m_boxWidth = 0.0f, m_boxHeight = 0.0f;
    kit::Brush* m_brush = nullptr;
};
