// The button bars: board-control themes that show at the screen's corners
// which key does what. Each is a BoardControlTheme_Buttons, which offers four
// fixed places, each a picture of the key with a label beside it: A and B on
// the right near the top, C and D on the left near the bottom. A bar sets its
// places when it is built; its labels are read then, once.
#pragma once

#include "hud/boardcontroltheme.h"

#include "kit/types.h"

#include <array>
#include <cstddef>

class W2dPictureItem;
class W2dTextGraphicItem;

// Where a place puts its key picture and its label (top-left corners, screen
// fractions, y down) and how the label is justified.
struct BoardControlButtonPlace {
    kit::V3d picture;
    kit::V3d label;
    BkInt32 justification;  // 1 left, 2 right
};

class BoardControlTheme_Buttons : public BoardControlTheme {
    BK_DECLARE_CLASS(BoardControlTheme_Buttons)
public:
    enum Place : size_t { kPlaceA, kPlaceB, kPlaceC, kPlaceD, kPlaceCount };

    // The layout: the key pictures 0.06 wide; a place is 0.06 high plus a
    // margin of 0.002; 0.01 between places; labels 0.2 x 0.03, centred on
    // their key.
    static constexpr float kButtonSize = 0.06f;
    static constexpr float kButtonHeight = kButtonSize + 0.002f;
    static constexpr float kMargin = 0.01f;
    static constexpr float kLabelWidth = 0.2f;
    static constexpr float kLabelHeight = 0.03f;
    static constexpr BkInt32 kPriority = 110;

    // The four places, computed once at start-up and shared by every bar.
    static const std::array<BoardControlButtonPlace, kPlaceCount>& Places();

    BoardControlTheme_Buttons() = default;
    // Lets go of the pictures and labels still held.
    ~BoardControlTheme_Buttons() override;

    // Lets go of the pictures and labels, then the base Close (0 when not
    // built).
    BkInt32 Close() override;
    // The key picture of the texture and the label in a place, replacing
    // what the place held. 1; 0 while the theme is not built.
    virtual BkInt32 SetButtonA(const BkString& textureId, const BkString& label);
    virtual BkInt32 SetButtonB(const BkString& textureId, const BkString& label);
    virtual BkInt32 SetButtonC(const BkString& textureId, const BkString& label);
    virtual BkInt32 SetButtonD(const BkString& textureId, const BkString& label);

    // What a place holds (null when it is empty).
    W2dPictureItem* GetPicture(Place place) const { return m_buttons[place].picture; }
    W2dTextGraphicItem* GetLabel(Place place) const { return m_buttons[place].label; }

protected:
    // The routine of the four setters.
    BkInt32 SetButton(Place place, const BkString& textureId, const BkString& label);

private:
    struct Button {
        W2dPictureItem* picture = nullptr;     // one reference
        W2dTextGraphicItem* label = nullptr;  // one reference
    };
    // Drops the theme's references on every place's widgets.
    void ReleaseButtons();

    // Places A to D: pictureA, labelA, pictureB, labelB, ...
    std::array<Button, kPlaceCount> m_buttons{};
};

// Theme 2: Back at A.
class BoardControlTheme_Back : public BoardControlTheme_Buttons {
    BK_DECLARE_CLASS(BoardControlTheme_Back)
public:
    BkInt32 Build() override;
};

// Theme 3: Select at D, Back at A.
class BoardControlTheme_SelectBack : public BoardControlTheme_Buttons {
    BK_DECLARE_CLASS(BoardControlTheme_SelectBack)
public:
    BkInt32 Build() override;
};

// Theme 4: Back at A, Select at C, Delete at D.
class BoardControlTheme_SelectBackDelete : public BoardControlTheme_Buttons {
    BK_DECLARE_CLASS(BoardControlTheme_SelectBackDelete)
public:
    BkInt32 Build() override;
};

// Theme 5: Back at A, "+" at C, "-" at D.
class BoardControlTheme_PlusMinusBack : public BoardControlTheme_Buttons {
    BK_DECLARE_CLASS(BoardControlTheme_PlusMinusBack)
public:
    BkInt32 Build() override;
};
