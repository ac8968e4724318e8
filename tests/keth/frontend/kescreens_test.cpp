// The front end's shared screen functions: text lookup, the title, logo and
// message list, list-menu entries and the teardown of widgets and menus.
#include "frontend/kescreens.h"

#include "resourcemanager.h"
#include "resourcetestdouble.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "w2dlistmenu.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"
#include "w2dtextlist.h"

#include "kit/font.h"

#include "headlessrenderer.h"
#include "textresources.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using frontendtest::TextResources;
using frontendtest::ExpectRect;
using ScreenFunctions = frontendtest::HeadlessRenderer;

// Compared as a packed word, alpha included, so a yellow that was not fully opaque would fail as
// well.
const BkUInt32 kYellow = S2dPackColour(kit::Rgba{255, 255, 0, 255});

// A sprite carries one colour per corner; checking each of them catches a gradient that a look at
// the first corner would miss.
void ExpectColours(const S2dItem* item, BkUInt32 colour)
{
    for (BkUInt32 corner : item->m_colours)
        EXPECT_EQ(corner, colour);
}

// KeGetText and KeReadText answer differently for a missing text: the first substitutes a single
// space, the second returns 0. A text that exists but is empty counts as found, so the two cases
// must not be merged.
TEST(ScreenTexts, TextsComeFromTextResourcesAndAMissingOneIsASpace)
{
    TextResources texts{{"TEST_SCREEN_HELLO_TXT", "Hello"}, {"TEST_SCREEN_EMPTY_TXT", ""}};
    // A resource of another kind is not a text.
    bktest::FakeResource::Reset();
    bktest::ScopedResourceType fake("FAKE", bktest::FakeResource::Create);
    texts.Set("TEST_SCREEN_OTHER_FAKE", "not a text");
    struct Case {
        const char* id;
        const char* text;
        BkInt32 found;
    } cases[] = {
        {"TEST_SCREEN_HELLO_TXT", "Hello", 1},
        {"TEST_SCREEN_EMPTY_TXT", "", 1},
        {"TEST_SCREEN_NOWHERE_TXT", " ", 0},
        {"", " ", 0},
        {"TEST_SCREEN_OTHER_FAKE", " ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(KeGetText(c.id), c.text);
        // The marker shows that a failed read leaves the caller's string as it was, rather than
        // clearing it or writing the space.
        BkString read = "untouched";
        EXPECT_EQ(KeReadText(c.id, read), c.found);
        EXPECT_EQ(read, c.found ? c.text : "untouched");
    }
    // A text whose file went reads as missing.
    {
        // The inner scope ends the life of this text. Finding it first proves that the later miss
        // comes from its removal, and that the earlier lookup does not go on answering from
        // memory.
        TextResources gone{{"TEST_SCREEN_GONE_TXT", "soon gone"}};
        EXPECT_EQ(KeGetText("TEST_SCREEN_GONE_TXT"), "soon gone");
    }
    EXPECT_EQ(KeGetText("TEST_SCREEN_GONE_TXT"), " ");
}

TEST(ScreenTexts, NumbersAreFormattedAsDecimals)
{
    // INT_MIN is the case to keep: its magnitude does not fit a signed 32-bit integer, so a
    // formatter that negates first would overflow.
    const std::pair<BkInt32, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(KeIntToText(value), text);
}

TEST_F(ScreenFunctions, TheTitleIsAYellowCentredLineAndTheLogoAPictureAtTheTop)
{
    TextResources texts{{"TEST_SCREEN_TITLE_TXT", "Preferences"}};
    struct Case {
        const char* id;
        const char* shown;
    } cases[] = {{"TEST_SCREEN_TITLE_TXT", "Preferences"}, {"TEST_SCREEN_NO_TITLE_TXT", " "}};
    // The second pass uses an id without a text: the title is still built in full, showing a
    // space, so callers get a widget either way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        W2dTextGraphicItem* title = nullptr;
        KeCreateTitle(title, c.id);
        ASSERT_NE(title, nullptr);
        // The single reference belongs to the caller, and KeReleaseWidget below gives it up.
        EXPECT_EQ(title->m_refCount, 1);
        EXPECT_EQ(title->GetFontName(), "ID_T16_FONT");
        EXPECT_EQ(title->GetPriority(), 100);
        EXPECT_FALSE(title->IsClosed());
        EXPECT_FALSE(title->IsHidden());
        S2dText* text = title->GetTextItem();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(OnScreen(text));
        EXPECT_EQ(text->m_visible, 1);
        EXPECT_EQ(text->GetText(), c.shown);
        EXPECT_EQ(text->GetToolkitJustification(), BkInt32(kit::Justify::Centre));
        EXPECT_EQ(text->GetPriority(), 100);
        // From 0.1 with a width of 0.8 the line ends at 0.9, so centred text falls on the middle
        // of the screen, 0.5.
        ExpectRect(text, 0.1f, 0.6f, 0.8f, 0.03f);
        ExpectColours(text, kYellow);
        KeReleaseWidget(title);
        EXPECT_EQ(title, nullptr);
    }

    W2dPictureItem* logo = nullptr;
    KeCreateLogo(logo);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->m_refCount, 1);
    EXPECT_EQ(logo->GetTextureName(), "ID_KETH_BACKGROUND_TEX");
    EXPECT_EQ(logo->GetPriority(), -100);
    EXPECT_FALSE(logo->IsHidden());
    S2dItem* sprite = logo->GetScreenItem();
    ASSERT_NE(sprite, nullptr);
    // Without the texture (none is loaded here) the sprite stays off the
    // screen list, as the 2D layer leaves a missing texture.
    EXPECT_EQ(sprite->GetPriority(), -100);
    // Centred too (0.25 + 0.5 / 2 = 0.5); its lower edge at 0.05 + 0.28 = 0.33 stays clear of the
    // title at 0.6.
    ExpectRect(sprite, 0.25f, 0.05f, 0.5f, 0.28f);
    KeReleaseWidget(logo);
    EXPECT_EQ(logo, nullptr);
    EXPECT_TRUE(Screen()->Items().empty());
}

TEST_F(ScreenFunctions, TheMessageListStartsBlankInYellow)
{
    W2dTextList* list = nullptr;
    KeCreateMessageList(list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_refCount, 1);
    EXPECT_EQ(list->GetName(), "MSGLIST");
    EXPECT_EQ(list->GetTextFlag(), 0);
    EXPECT_EQ(list->GetFlags(), 0u);
    EXPECT_EQ(list->GetColourA(), kYellow);
    EXPECT_FLOAT_EQ(list->GetLineHeight(), 0.03f);
    EXPECT_FALSE(list->IsClosed());
    EXPECT_FLOAT_EQ(list->GetPosition().y, 0.7f);
    // The blank lines fill the rows that fit in the list's height (the
    // oldest of the ten are dropped), so new lines scroll in below them.
    ASSERT_GE(list->GetChildCount(), 4);
    ASSERT_LE(list->GetChildCount(), 5);
    // The lower bound above also ensures that this loop runs; with no children its checks would
    // pass without testing anything.
    for (W2dGenericItem* child : list->GetChildren()) {
        // The cast is unchecked and relies on the list's rows being text graphic items.
        S2dText* line = static_cast<W2dTextGraphicItem*>(child)->GetTextItem();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetText(), " ");
        EXPECT_TRUE(OnScreen(line));
    }
    KeReleaseWidget(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(Screen()->Items().empty());
}

// Written by Choose and read back by the menu test; 0 means that no callback ran, as no entry uses
// it as data.
BkInt32 g_chosen = 0;
// The data pointer must lead to a live BkInt32 when the entry is chosen, not only when it is
// added.
BkInt32 Choose(void* data)
{
    g_chosen = *static_cast<BkInt32*>(data);
    return 1;
}

TEST_F(ScreenFunctions, MenuEntriesShowTheirTextAndCallBackWithTheirData)
{
    TextResources texts{{"TEST_SCREEN_ENTRY_TXT", "Preferences"}};
    auto* menu = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(menu);
    const kit::V3d size{1.0f, 0.03f, 0.0f};
    BkInt32 first = 1, second = 2, third = 3;
    EXPECT_EQ(KeAddMenuLiteral(menu, "Zadudadad Out", size, Choose, &first), 1);
    EXPECT_EQ(KeAddMenuText(menu, "TEST_SCREEN_ENTRY_TXT", size, Choose, &second), 1);
    // A missing text does not refuse the entry: the call returns 1 and the row shows a space. Only
    // the null menus below give 0.
    EXPECT_EQ(KeAddMenuText(menu, "TEST_SCREEN_NO_ENTRY_TXT", size, Choose, &third), 1);
    EXPECT_EQ(KeAddMenuLiteral(nullptr, "nowhere", size, Choose, &first), 0);
    EXPECT_EQ(KeAddMenuText(nullptr, "TEST_SCREEN_ENTRY_TXT", size, Choose, &first), 0);

    const char* shown[] = {"Zadudadad Out", "Preferences", " "};
    const BkInt32 data[] = {1, 2, 3};
    ASSERT_EQ(menu->GetEntries().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        W2dMenu* entry = menu->GetEntries()[i];
        // Each entry is a list menu itself, which is what lets a row hold rows of its own, as the
        // teardown test does.
        EXPECT_NE(dynamic_cast<W2dListMenu*>(entry), nullptr);
        EXPECT_EQ(entry->GetParent(), menu);
        // Held by the menu alone, its label by the entry alone.
        EXPECT_EQ(entry->m_refCount, 1);
        auto* label = dynamic_cast<W2dTextGraphicItem*>(entry->GetLabel());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->m_refCount, 1);
        EXPECT_EQ(label->GetFontName(), "ID_T16_FONT");
        ASSERT_NE(label->GetTextItem(), nullptr);
        EXPECT_EQ(label->GetTextItem()->GetText(), shown[i]);
        EXPECT_NEAR(label->GetSize().y, 0.03f, 1e-6);
        // Cleared on each pass so that a value left by the previous entry cannot stand in for a
        // callback that never ran.
        g_chosen = 0;
        // Despite its name this call runs the entry's callback, and it returns the callback's 1.
        EXPECT_EQ(entry->CanChoose(), 1);
        EXPECT_EQ(g_chosen, data[i]);
    }
    // KeDestroyMenu nulls the pointer it is given, here the copy; the test's only reference goes
    // with it, so menu must not be used afterwards.
    W2dMenu* held = menu;
    KeDestroyMenu(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_TRUE(Screen()->Items().empty());
}

TEST_F(ScreenFunctions, ReleasingClosesAndTearingDownReachesTheWholeTree)
{
    // A widget kept alive by another holder is closed and loses one reference.
    W2dTextGraphicItem* title = nullptr;
    KeCreateTitle(title, "TEST_SCREEN_NO_TITLE_TXT");
    // With this second reference the count is 2; the release takes one, leaving the closed widget
    // to be inspected.
    W2dTextGraphicItem* other = title;
    BkRefCounted::AddRef(other);
    KeReleaseWidget(title);
    EXPECT_EQ(title, nullptr);
    EXPECT_TRUE(other->IsClosed());
    EXPECT_EQ(other->GetTextItem(), nullptr);
    EXPECT_EQ(other->m_refCount, 1);
    BkRefCounted::Release(other);
    W2dPictureItem* none = nullptr;
    // Null pointers are accepted by both teardown functions; returning normally is the whole
    // check.
    KeReleaseWidget(none);
    W2dMenu* noMenu = nullptr;
    KeDestroyMenu(noMenu);

    // A two-level tree destroyed through its sub-level: the root and every
    // label go, whichever level the owner's pointer is on.
    auto* root = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(root);
    const kit::V3d size{1.0f, 0.03f, 0.0f};
    KeAddMenuLiteral(root, "top", size, nullptr, nullptr);
    // Borrowed from the root without a reference, so it must not be used once the tree is
    // destroyed.
    W2dMenu* sub = root->GetEntries()[0];
    KeAddMenuLiteral(sub, "inner", size, nullptr, nullptr);
    KeAddMenuLiteral(sub, "inner too", size, nullptr, nullptr);
    W2dGenericItem* innerLabel = sub->GetEntries()[1]->GetLabel();
    // Keeps the deepest label alive past the teardown: its count goes from 2 to 1 when its entry
    // lets go.
    BkRefCounted::AddRef(innerLabel);
    // The root now counts 2, so it outlives KeDestroyMenu with 1 and its emptied state can be
    // read.
    BkRefCounted::AddRef(root);
    // Without something on screen here, the empty list after the teardown would prove nothing.
    EXPECT_FALSE(Screen()->Items().empty());

    W2dMenu* current = sub;
    KeDestroyMenu(current);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(root->m_refCount, 1);
    EXPECT_TRUE(root->GetEntries().empty());
    EXPECT_EQ(root->GetLabel(), nullptr);
    EXPECT_TRUE(innerLabel->IsClosed());
    EXPECT_EQ(innerLabel->m_refCount, 1);
    EXPECT_TRUE(Screen()->Items().empty());
    BkRefCounted::Release(innerLabel);
    BkRefCounted::Release(root);
}

}  // namespace
