// The small functions every front-end screen shares: text lookup, the title
// line, the logo at the top, the message list, list-menu entries and the
// teardown of widgets and menus. Out pointers and the owners' pointers hold
// one reference each.
#pragma once

#include "bktypes.h"
#include "kit/types.h"
#include "w2dmenu.h"

class S2dSprite;
class W2dGenericItem;
class W2dPictureItem;
class W2dTextGraphicItem;
class W2dTextList;

// The font of every front-end text.
inline constexpr const char* kKeMenuFont = "ID_T16_FONT";

// The text of a text resource: 1 and the text when the resource manager
// gives a loaded text resource for the ID, else 0 and the text untouched.
BkInt32 KeReadText(const BkString& textId, BkString& text);
// The text of the text resource, or a single space " " when there is none.
BkString KeGetText(const BkString& textId);
// The number as "%d" formats it.
BkString KeIntToText(BkInt32 value);

// A yellow title line of the text resource, centred across (0.1, 0.6),
// 0.8 x 0.03, priority 100, shown.
void KeCreateTitle(W2dTextGraphicItem*& title, const BkString& textId);
// The game's logo picture ("ID_KETH_BACKGROUND_TEX") at the top: (0.25,
// 0.05), 0.5 x 0.28, priority -100, shown.
void KeCreateLogo(W2dPictureItem*& logo);
// The message list "MSGLIST": yellow, (0, 0.7), 1.0 x 0.15, line height
// 0.03, started with ten blank lines.
void KeCreateMessageList(W2dTextList*& list);

// A screen sprite of the texture (x, y from the top, width, height in screen
// fractions), put into the renderer's screen list with the visible flag
// given; one reference for the caller. A texture that is not there leaves
// the sprite off the list, as the 2D layer does, and nothing fails.
S2dSprite* KeCreateSprite(const BkString& textureId, float x, float y, float width, float height, BkInt32 priority,
                          BkInt32 visible);
// Takes the sprite off the screen list and drops the owner's reference;
// nothing for null.
void KeRemoveSprite(S2dSprite* sprite);

// Appends an entry to the menu: a list menu under it showing a text widget
// in the front end's font of the given size, with the entry's choose
// callback and data. KeAddMenuText shows the text resource's text,
// KeAddMenuLiteral the string itself. 0 without a menu, else 1; the menu
// holds the entry, the entry its text widget.
// The same with a widget of the caller's as the entry's label (opened; the
// entry takes its own reference).
BkInt32 KeAddMenuWidget(W2dMenu* menu, W2dGenericItem* label, W2dMenu::ChooseCallback callback, void* data);
BkInt32 KeAddMenuText(W2dMenu* menu, const BkString& textId, const kit::V3d& size, W2dMenu::ChooseCallback callback,
                      void* data);
BkInt32 KeAddMenuLiteral(W2dMenu* menu, const BkString& text, const kit::V3d& size, W2dMenu::ChooseCallback callback,
                         void* data);

// The front end's menu look: the first row at the position, rows 0.05
// apart, the selected row opaque white and its neighbours fading out
// (entry styles 1, 2, 3), and KeMenuSelectSound with the owner (a
// GameState) before every move, choice and return to the upper level.
void KeStyleMenu(W2dMenu* menu, const kit::V3d& position, void* owner);

// Closes the widget and drops the owner's reference; nothing for null.
void KeCloseAndRelease(W2dGenericItem* widget);
// Tears down the whole tree the menu belongs to (every entry and label
// closed and released, the parent links dropped) and drops the owner's
// reference on its root; nothing for null.
void KeTearDownMenu(W2dMenu* menu);

// The same, clearing the owner's pointer.
template <class Widget>
void KeReleaseWidget(Widget*& widget)
{
    W2dGenericItem* held = widget;
    widget = nullptr;
    KeCloseAndRelease(held);
}

inline void KeReleaseSprite(S2dSprite*& sprite)
{
    S2dSprite* held = sprite;
    sprite = nullptr;
    KeRemoveSprite(held);
}

template <class Menu>
void KeDestroyMenu(Menu*& menu)
{
    W2dMenu* held = menu;
    menu = nullptr;
    KeTearDownMenu(held);
}
