/*
 * Puts up to four key pictures with labels at fixed places in a theme's group, and defines the
 * four bars made from them. A bar's Build first runs the base Build, which must succeed since
 * SetButton needs the group, then fills its places. SetButton makes both widgets, holds one
 * reference to each beside the group's own and lays them out from a table computed at start-up.
 * Close and the destructor share ReleaseButtons to give those references back.
 */
#include "hud/boardcontrolbars.h"

#include "frontend/kescreens.h"

#include "bklink.h"
#include "w2dgroupitem.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"

BK_LINK_HOOK(boardcontrolbars)

BK_IMPLEMENT_CLASS(BoardControlTheme_Buttons, BoardControlTheme)
BK_IMPLEMENT_CLASS(BoardControlTheme_Back, BoardControlTheme_Buttons)
BK_IMPLEMENT_CLASS(BoardControlTheme_SelectBack, BoardControlTheme_Buttons)
BK_IMPLEMENT_CLASS(BoardControlTheme_SelectBackDelete, BoardControlTheme_Buttons)
BK_IMPLEMENT_CLASS(BoardControlTheme_PlusMinusBack, BoardControlTheme_Buttons)

namespace {

constexpr const char* kBackKey = "ID_BC_THEME_BACK_PC_TEX";
constexpr const char* kSelectKey = "ID_BC_THEME_SELECT_PC_TEX";
constexpr const char* kCircleKey = "ID_CIRCLE_BUTTON_TEX";

// Worked out, the label drop is (0.062 - 0.03) / 2 = 0.016. The right-hand keys lie at x 0.89, A
// at y 0.11 and B at 0.182; the left-hand keys lie at x 0.05, D at y 0.828 and C above it at
// 0.756.
std::array<BoardControlButtonPlace, BoardControlTheme_Buttons::kPlaceCount> ComputePlaces()
{
    using B = BoardControlTheme_Buttons;
    constexpr BkInt32 kLeft = 1, kRight = 2;
    // The label's top lies so that the label is centred on its key.
    const float labelDown = (B::kButtonHeight - B::kLabelHeight) / 2.0f;
    const float rightX = 1.0f - 0.05f - B::kButtonSize;
    const float leftX = 0.05f;
    const float aY = 0.1f + B::kMargin;
    const float bY = aY + B::kButtonHeight + B::kMargin;
    const float dY = 1.0f - (B::kButtonHeight + 0.1f + B::kMargin);
    const float cY = dY - B::kMargin - B::kButtonHeight;
    auto right = [&](float y) {
        // The label's box ends where the key begins, 0.69 + 0.2 = 0.89, and right justification
        // sets its text against the key.
        return BoardControlButtonPlace{{rightX, y, 0.0f}, {rightX - B::kLabelWidth, y + labelDown, 0.0f}, kRight};
    };
    auto left = [&](float y) {
        return BoardControlButtonPlace{{leftX, y, 0.0f}, {leftX + B::kButtonSize, y + labelDown, 0.0f}, kLeft};
    };
    // SetButton indexes this with a Place, so the order has to stay that of the enum: A, B, C, D.
    return {right(aY), right(bY), left(cY), left(dY)};
}

// Computed at start-up.
const std::array<BoardControlButtonPlace, BoardControlTheme_Buttons::kPlaceCount> g_places = ComputePlaces();

}  // namespace

const std::array<BoardControlButtonPlace, BoardControlTheme_Buttons::kPlaceCount>& BoardControlTheme_Buttons::Places()
{
    return g_places;
}

BoardControlTheme_Buttons::~BoardControlTheme_Buttons()
{
    ReleaseButtons();
}

// Resetting each slot to null makes a second call harmless, which the destructor relies on after a
// Close.
void BoardControlTheme_Buttons::ReleaseButtons()
{
    for (Button& button : m_buttons) {
        if (button.picture)
            BkRefCounted::Release(button.picture);
        if (button.label)
            BkRefCounted::Release(button.label);
        button = Button{};
    }
}

BkInt32 BoardControlTheme_Buttons::Close()
{
    ReleaseButtons();
    return BoardControlTheme::Close();
}

BkInt32 BoardControlTheme_Buttons::SetButtonA(const BkString& textureId, const BkString& label)
{
    return SetButton(kPlaceA, textureId, label);
}

BkInt32 BoardControlTheme_Buttons::SetButtonB(const BkString& textureId, const BkString& label)
{
    return SetButton(kPlaceB, textureId, label);
}

BkInt32 BoardControlTheme_Buttons::SetButtonC(const BkString& textureId, const BkString& label)
{
    return SetButton(kPlaceC, textureId, label);
}

BkInt32 BoardControlTheme_Buttons::SetButtonD(const BkString& textureId, const BkString& label)
{
    return SetButton(kPlaceD, textureId, label);
}

BkInt32 BoardControlTheme_Buttons::SetButton(Place place, const BkString& textureId, const BkString& label)
{
    // Tested before the old widgets are touched, so a refused call changes nothing.
    if (!m_root)
        return 0;
    Button& button = m_buttons[place];
    // What the place held leaves the group (closed, the group's reference
    // dropped) and loses the theme's reference.
    if (button.picture) {
        m_root->RemoveChild(button.picture);
        BkRefCounted::Release(button.picture);
        button.picture = nullptr;
    }
    if (button.label) {
        m_root->RemoveChild(button.label);
        BkRefCounted::Release(button.label);
        button.label = nullptr;
    }
    button.picture = new W2dPictureItem(textureId);
    BkRefCounted::AddRef(button.picture);
    button.label = new W2dTextGraphicItem(0, kKeMenuFont);
    BkRefCounted::AddRef(button.label);
    button.picture->SetPriority(kPriority);
    button.label->SetPriority(kPriority);
    m_root->AddChild(button.picture);
    m_root->AddChild(button.label);
    m_root->Open();

    const BoardControlButtonPlace& where = Places()[place];
    // The picture keeps its texture's aspect.
    button.picture->SetWidth(kButtonSize);
    button.picture->SetPosition(&where.picture);
    const kit::V3d labelSize{kLabelWidth, kLabelHeight, 0.0f};
    button.label->SetSize(&labelSize);
    button.label->SetPosition(&where.label);
    button.label->SetText(label);
    button.label->SetJustification(where.justification);
    return 1;
}

// The results of the SetButton calls are not passed on: once the base Build has succeeded, a bar
// reports 1.
BkInt32 BoardControlTheme_Back::Build()
{
    if (!BoardControlTheme_Buttons::Build())
        return 0;
    SetButtonA(kBackKey, KeGetText("FRONTEND_BOARDCONTROL_BACK_TXT"));
    return 1;
}

BkInt32 BoardControlTheme_SelectBack::Build()
{
    if (!BoardControlTheme_Buttons::Build())
        return 0;
    // Alone with Back, Select takes the bottom place D; in the three-button bars D goes to the
    // third key and this picture moves up to C.
    SetButtonD(kSelectKey, KeGetText("FRONTEND_BOARDCONTROL_SELECT_TXT"));
    SetButtonA(kBackKey, KeGetText("FRONTEND_BOARDCONTROL_BACK_TXT"));
    return 1;
}

BkInt32 BoardControlTheme_SelectBackDelete::Build()
{
    if (!BoardControlTheme_Buttons::Build())
        return 0;
    SetButtonA(kBackKey, KeGetText("FRONTEND_BOARDCONTROL_BACK_TXT"));
    SetButtonC(kSelectKey, KeGetText("FRONTEND_BOARDCONTROL_SELECT_TXT"));
    SetButtonD(kCircleKey, KeGetText("FRONTEND_BOARDCONTROL_DELETE_TXT"));
    return 1;
}

BkInt32 BoardControlTheme_PlusMinusBack::Build()
{
    if (!BoardControlTheme_Buttons::Build())
        return 0;
    SetButtonA(kBackKey, KeGetText("FRONTEND_BOARDCONTROL_BACK_TXT"));
    // The two signs are used as they stand, without KeGetText, and the keys are those of Select
    // and Delete in the bar above.
    SetButtonC(kSelectKey, "+");
    SetButtonD(kCircleKey, "-");
    return 1;
}
