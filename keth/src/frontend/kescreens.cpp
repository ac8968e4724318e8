/*
 * Supplies the building blocks that the front-end screens share: texts, the title, logo and
 * message list, sprites and menus. Each widget or sprite is handed over with one reference, which
 * the matching release function gives back after taking the item off the screen. A menu is filled
 * entry by entry, then styled, and can later be torn down from any of its levels.
 */
#include "frontend/kescreens.h"

#include "frontend/kemenucallbacks.h"

#include "bklink.h"
#include "bktext.h"
#include "resourcemanager.h"
#include "s2ditem.h"
#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "w2dlistmenu.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"
#include "w2dtextlist.h"
#include "wrenderer.h"

#include <cstdio>
#include <memory>
#include <new>

BK_LINK_HOOK(kescreens)

namespace {

BkUInt32 Yellow()
{
    kit::Rgba colour;
    colour.r = 255;
    colour.g = 255;
    colour.b = 0;
    colour.a = 255;
    return S2dPackColour(colour);
}

// A new widget held once by the caller.
template <class Widget, class... Args>
Widget* NewHeld(Args&&... args)
{
    // A failed allocation gives null instead of an exception, so callers test the result before
    // using it. The reference added here is theirs to release.
    auto* widget = new (std::nothrow) Widget(std::forward<Args>(args)...);
    if (widget)
        BkRefCounted::AddRef(widget);
    return widget;
}

S2dItemList* ScreenList()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->GetScreenItems() : nullptr;
}

BkInt32 AddMenuEntry(W2dMenu* menu, const BkString& text, const kit::V3d& size, W2dMenu::ChooseCallback callback,
                     void* data)
{
    if (!menu)
        return 0;
    W2dTextGraphicItem* label = NewHeld<W2dTextGraphicItem>(0, kKeMenuFont);
    if (!label)
        return 0;
    label->Open();
    label->SetSize(&size);
    label->SetText(text);
    const BkInt32 added = KeAddMenuWidget(menu, label, callback, data);
    // Drops the reference from NewHeld whether or not the entry was added.
    BkRefCounted::Release(label);
    return added;
}

}  // namespace

BkInt32 KeReadText(const BkString& textId, BkString& text)
{
    ResourceManager* resources = ResourceManager::Get();
    if (!resources || textId.empty())
        return 0;
    // The loaded resource is a new object of the caller's.
    std::unique_ptr<BkRoot> resource(resources->GetLoadedResource(textId.c_str()));
    // A resource of another type fails the cast and is still deleted by the unique_ptr; the
    // caller's text is left untouched on every failure.
    auto* loaded = dynamic_cast<BkText*>(resource.get());
    if (!loaded)
        return 0;
    text = loaded->GetText();
    return 1;
}

BkString KeGetText(const BkString& textId)
{
    BkString text;
    // Only a failed read gives the single blank; a text that loads but is empty comes back empty.
    return KeReadText(textId, text) ? text : BkString(" ");
}

BkString KeIntToText(BkInt32 value)
{
    // The longest value, -2147483648, needs 11 characters and the terminator, so 16 bytes are
    // enough.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

void KeCreateTitle(W2dTextGraphicItem*& title, const BkString& textId)
{
    // Overwrites the pointer without releasing what it held, so the caller lets go of an earlier
    // title first, as the preferences do.
    title = NewHeld<W2dTextGraphicItem>(0, kKeMenuFont);
    if (!title)
        return;
    title->SetPriority(100);
    title->Open();
    const kit::V3d size{0.8f, 0.03f, 0.0f};
    title->SetSize(&size);
    title->SetJustification(0);
    const kit::V3d position{0.1f, 0.6f, 0.0f};
    title->SetPosition(&position);
    title->SetText(KeGetText(textId));
    const BkUInt32 yellow = Yellow();
    title->SetColours(yellow, yellow, yellow, yellow);
    title->Show();
}

void KeCreateLogo(W2dPictureItem*& logo)
{
    logo = NewHeld<W2dPictureItem>("ID_KETH_BACKGROUND_TEX");
    if (!logo)
        return;
    logo->SetPriority(-100);
    logo->Open();
    const kit::V3d size{0.5f, 0.28f, 0.0f};
    logo->SetSize(&size);
    // A width of 0.5 starting at 0.25 leaves 0.25 on either side, which centres the logo; its
    // bottom edge at 0.33 stays clear of the title at 0.6.
    const kit::V3d position{0.25f, 0.05f, 0.0f};
    logo->SetPosition(&position);
    logo->Show();
}

void KeCreateMessageList(W2dTextList*& list)
{
    list = NewHeld<W2dTextList>("MSGLIST");
    if (!list)
        return;
    list->SetTextFlag(0);
    const kit::V3d position{0.0f, 0.7f, 0.0f};
    list->SetPosition(&position);
    const kit::V3d size{1.0f, 0.15f, 0.0f};
    list->SetSize(&size);
    list->SetTextFlag(0);
    const BkUInt32 yellow = Yellow();
    list->SetColourA(&yellow);
    list->Open();
    // GetFlags returns a mask but ClearFlag takes a bit index, so the set bits are cleared one by
    // one: a mask of 5 clears bits 0 and 2.
    for (BkInt32 bit = 0; bit < 32; ++bit)
        if (list->GetFlags() & (1u << bit))
            list->ClearFlag(bit);
    // At 0.03 a line the box of height 0.15 has room for five lines, so the ten blanks below fill
    // it twice over.
    list->SetLineHeight(0.03f);
    // Blank lines first, so that the list starts empty on screen and new
    // lines scroll in from the bottom.
    for (int i = 0; i < 10; ++i)
        list->AddLine(" ");
}

S2dSprite* KeCreateSprite(const BkString& textureId, float x, float y, float width, float height, BkInt32 priority,
                          BkInt32 visible)
{
    S2dSprite* sprite = NewHeld<S2dSprite>(textureId, x, y, width, height, priority);
    if (!sprite)
        return nullptr;
    // Without a renderer the sprite is still returned and held by the caller, but it is on no
    // list.
    if (S2dItemList* list = ScreenList())
        list->Insert(sprite);
    sprite->m_visible = visible;
    return sprite;
}

void KeRemoveSprite(S2dSprite* sprite)
{
    if (!sprite)
        return;
    // Leaves the list before the release, which may destroy the sprite.
    if (S2dItemList* list = ScreenList())
        list->Remove(sprite);
    BkRefCounted::Release(sprite);
}

BkInt32 KeAddMenuWidget(W2dMenu* menu, W2dGenericItem* label, W2dMenu::ChooseCallback callback, void* data)
{
    if (!menu || !label)
        return 0;
    // An entry is itself a list menu with the given menu as its parent, showing the label and
    // running the callback when chosen.
    W2dListMenu* entry = NewHeld<W2dListMenu>(menu);
    if (!entry)
        return 0;
    entry->SetLabel(label);
    entry->SetChooseCallback(callback, data);
    // Kept for the return value, because the entry must not be touched after its release: if the
    // menu did not take it, that was the last reference.
    const BkInt32 added = menu->AddEntry(entry);
    // The menu holds the entry.
    BkRefCounted::Release(entry);
    return added;
}

BkInt32 KeAddMenuText(W2dMenu* menu, const BkString& textId, const kit::V3d& size, W2dMenu::ChooseCallback callback,
                      void* data)
{
    return AddMenuEntry(menu, KeGetText(textId), size, callback, data);
}

BkInt32 KeAddMenuLiteral(W2dMenu* menu, const BkString& text, const kit::V3d& size, W2dMenu::ChooseCallback callback,
                         void* data)
{
    return AddMenuEntry(menu, text, size, callback, data);
}

void KeStyleMenu(W2dMenu* menu, const kit::V3d& position, void* owner)
{
    if (!menu)
        return;
    menu->SetPosition(&position);
    const kit::V3d spacing{0.0f, 0.05f, 0.0f};
    menu->SetSpacing(&spacing);
    menu->SetStyle(W2dMenu::kStyleSelected, KeMenuItemNormal);
    menu->SetStyle(W2dListMenu::kStyleAfter, KeMenuItemFadeDown);
    menu->SetStyle(W2dListMenu::kStyleBefore, KeMenuItemFadeUp);
    // The owner travels as untyped data to KeMenuSelectSound, which casts it to GameState, so it
    // has to be one or null.
    menu->SetActionCallback(KeMenuSelectSound, owner);
}

void KeCloseAndRelease(W2dGenericItem* widget)
{
    if (!widget)
        return;
    widget->Close();
    BkRefCounted::Release(widget);
}

void KeTearDownMenu(W2dMenu* menu)
{
    if (!menu)
        return;
    // The caller's pointer may stand on a submenu, while the reference taken at building is on the
    // root. Clearing comes first because the release may delete the root.
    W2dMenu* root = menu->GetRoot();
    root->Clear();
    BkRefCounted::Release(root);
}
