// A gradient list of text lines (the HUD's and the front end's message list
// "MSGLIST"): each line is a centred text widget of the list's line height,
// added at the end; the oldest lines that no longer fit are dropped.
#pragma once

#include "w2dgradientlist.h"

class W2dTextList : public W2dGradientList {
public:
    static constexpr const char* kDefaultFont = "ID_T16_FONT";

    // Flag 1, line height 0.05.
    explicit W2dTextList(const BkString& name);

    // The ramp's colours (packed RGBA); 0 for a null pointer.
    virtual BkInt32 SetColourA(const BkUInt32* colour);
    virtual BkInt32 SetColourB(const BkUInt32* colour);
    // A line of `width` x `height` in `font` with the colour on all four
    // corners, opened, centred and added as the list's last child.
    virtual BkInt32 AddLine(const BkString& text, float width, float height, const BkString& font, BkUInt32 colour);
    // The same in opaque white.
    virtual BkInt32 AddLine(const BkString& text, float width, float height, const BkString& font);
    // The same in "ID_T16_FONT".
    virtual BkInt32 AddLine(const BkString& text, float width, float height);
    // The same 1.0 wide at the list's line height.
    virtual BkInt32 AddLine(const BkString& text);
    // A stored word that none of the list's operations reads.
    virtual void SetTextFlag(BkInt32 flag);
    // Accepted (1) when 0 < height <= 1; else 0 and unchanged.
    virtual BkInt32 SetLineHeight(float height);

    BkInt32 GetTextFlag() const { return m_textFlag; }
    float GetLineHeight() const { return m_lineHeight; }

private:
    BkInt32 m_textFlag = 1;
    float m_lineHeight = 0.05f;
};
