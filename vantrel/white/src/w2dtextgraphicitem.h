// A text widget: shows an S2dText in a font named by resource ID, its text
// height following the widget's height. The text lives in the screen item
// only, so a text set before opening is lost.
#pragma once

#include "w2dsurfacegraphicitem.h"

class S2dText;

class W2dTextGraphicItem : public W2dSurfaceGraphicItem {
    BK_DECLARE_CLASS(W2dTextGraphicItem)
public:
    W2dTextGraphicItem(BkInt32 paged, const BkString& fontName);

    // 0 when open; else the text "undefined", left-aligned, as high as the
    // widget, in the widget's rectangle, priority and paging; 1.
    BkInt32 Open() override;
    // The surface SetSize, then the text height; 0 when not open.
    BkInt32 SetSize(const kit::V3d* size) override;

    // 0 when not open.
    virtual BkInt32 SetText(const BkString& text);
    // 0 centre, 1 left, 2 right; 0 when not open.
    virtual BkInt32 SetJustification(BkInt32 justification);

    // The screen item while open, else null.
    S2dText* GetTextItem() const;
    const BkString& GetFontName() const { return m_fontName; }

private:
    BkInt32 m_paged = 0;
    BkString m_fontName;
};
