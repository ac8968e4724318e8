// Menus driven by the controller manager's commands: navigation of wrapping
// and clamping menus as a table, the rows of a list menu and of a plain menu,
// string-valued labels, menus torn down from their own callbacks, trees freed
// by their tear-down, and long random command sequences against a model.
#include "widget_testutil.h"

#include "s2ditem.h"
#include "s2dtext.h"
#include "w2dlistmenu.h"
#include "w2dmenu.h"
#include "w2dstringvaluedmenulabel.h"
#include "w2dtextgraphicitem.h"
#include "w2dvaluedmenu.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace widgettest;

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// What a callback does besides logging (tearing a menu down, for example).
std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}

void RunHook()
{
    if (Hook()) {
        std::function<void()> hook = Hook();
        hook();
    }
}

void Action(void* data)
{
    Calls().push_back(std::string("action ") + static_cast<const char*>(data));
    RunHook();
}
BkInt32 Refuse(void* data)
{
    Calls().push_back(std::string("refuse ") + static_cast<const char*>(data));
    RunHook();
    return 0;
}
BkInt32 Accept(void* data)
{
    Calls().push_back(std::string("accept ") + static_cast<const char*>(data));
    RunHook();
    return 1;
}
BkInt32 OnValue(const BkString& value)
{
    Calls().push_back("value " + value);
    RunHook();
    return value == "ON" ? 1 : 2;
}
// Row styles mark the row's screen item with their number as its colour.
template <BkUInt32 N>
void Style(W2dGenericItem* label)
{
    label->SetColour(N);
    if (N == 1 && Hook()) {
        Calls().push_back("style");
        RunHook();
    }
}

class Menus : public RendererOn {
protected:
    void SetUp() override
    {
        RendererOn::SetUp();
        MenuInput();
        Press({});
        Calls().clear();
        Hook() = nullptr;
    }
    void TearDown() override
    {
        Hook() = nullptr;
        Press({});
        RendererOn::TearDown();
    }

    // An entry of `parent` named `name`, with a text label, appended to it
    // the way the front end's screens add their rows.
    template <class MenuClass>
    static MenuClass* AddEntry(W2dMenu* parent, const char* name)
    {
        auto* entry = new Counted<MenuClass>("menu", parent);
        entry->m_name = name;
        auto* label = new CountedText("label", 0, "ID_T16_FONT");
        const kit::V3d size{0.5f, 0.03f, 0.0f};
        entry->SetLabel(label);
        label->SetSize(&size);
        label->SetText(name);
        parent->AddEntry(entry);
        return entry;
    }
    template <class MenuClass>
    static MenuClass* Root(const char* name = "root")
    {
        auto* root = new Counted<MenuClass>("menu", nullptr);
        root->m_name = name;
        BkRefCounted::AddRef(root);
        return root;
    }
    // The front end's tear-down: the root cleared and released.
    static void Destroy(W2dMenu*& menu)
    {
        if (!menu)
            return;
        W2dMenu* root = menu->GetRoot();
        root->Clear();
        BkRefCounted::Release(root);
        menu = nullptr;
    }
    static const S2dItem* Row(W2dMenu* entry)
    {
        auto* label = static_cast<W2dSurfaceGraphicItem*>(entry->GetLabel());
        return label ? label->GetScreenItem() : nullptr;
    }
    static float RowY(W2dMenu* entry)
    {
        float x, y, w, h;
        Row(entry)->GetRect(x, y, w, h);
        return y;
    }
};

std::string NameOf(const W2dMenu* menu) { return menu ? menu->m_name : std::string("null"); }

// Root with three entries: "e0" holds two sub-entries, "e1" refuses to be
// chosen, "e2" has neither entries nor a choose callback.
struct Tree {
    W2dMenu* root = nullptr;
    W2dMenu* e[3] = {};
};

TEST_F(Menus, NavigationFollowsTheCommandsOnePerUpdate)
{
    struct Step {
        std::vector<std::string> commands;
        const char* active;  // the menu the update answers ("null": none)
        BkInt32 selected;    // the selection of the active menu after it
        std::vector<std::string> calls;
    };
    const std::string action = "action tree";
    struct Case {
        const char* name;
        bool list;  // W2dListMenu (clamps), else W2dMenu (wraps)
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"wraps", false,
         {{{"MENU_NEXT"}, "root", 1, {action}},
          {{"MENU_NEXT"}, "root", 2, {action}},
          {{"MENU_NEXT"}, "root", 0, {action}},
          {{"MENU_PREVIOUS"}, "root", 2, {action}},
          {{}, "root", 2, {}}}},
        {"clamps", true,
         {{{"MENU_PREVIOUS"}, "root", 0, {action}},
          {{"MENU_NEXT"}, "root", 1, {action}},
          {{"MENU_NEXT"}, "root", 2, {action}},
          {{"MENU_NEXT"}, "root", 2, {action}},
          {{"MENU_PREVIOUS"}, "root", 1, {action}}}},
        {"enters and leaves", false,
         {{{"MENU_CHOOSE"}, "e0", 0, {action}},
          {{"MENU_NEXT"}, "e0", 1, {action}},
          {{"MENU_CHOOSE"}, "e0", 1, {action}},  // a sub-entry without entries: stays
          {{"MENU_UP"}, "root", 0, {action}},    // shown again: the first entry selected
          {{"MENU_UP"}, "root", 0, {}}}},        // the root has no parent
        {"list keeps its row", true,
         {{{"MENU_CHOOSE"}, "e0", 0, {action}},
          {{"MENU_NEXT"}, "e0", 1, {action}},
          {{"MENU_UP"}, "root", 0, {action}},
          {{"MENU_CHOOSE"}, "e0", 1, {action}}}},
        {"refused and plain entries", false,
         {{{"MENU_NEXT"}, "root", 1, {action}},
          {{"MENU_CHOOSE"}, "null", 1, {action, "refuse e1"}},  // the choose callback answers 0
          {{"MENU_NEXT"}, "root", 2, {action}},
          {{"MENU_CHOOSE"}, "root", 2, {action}}}},  // no callback, no entries
        {"one command a frame", false,
         {{{"MENU_NEXT", "MENU_PREVIOUS"}, "root", 2, {action}},
          {{"MENU_CHOOSE", "MENU_NEXT"}, "root", 0, {action}},
          {{"MENU_UP", "MENU_CHOOSE"}, "e0", 0, {action}},
          {{"MENU_UP", "MENU_NEXT_VALUE"}, "root", 0, {action}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        t.root = c.list ? static_cast<W2dMenu*>(Root<W2dListMenu>()) : Root<W2dMenu>();
        const char* names[] = {"e0", "e1", "e2"};
        for (int i = 0; i < 3; ++i)
            t.e[i] = c.list ? static_cast<W2dMenu*>(AddEntry<W2dListMenu>(t.root, names[i]))
                            : AddEntry<W2dMenu>(t.root, names[i]);
        for (const char* name : {"s0", "s1"}) {
            if (c.list)
                AddEntry<W2dListMenu>(t.e[0], name);
            else
                AddEntry<W2dMenu>(t.e[0], name);
        }
        t.e[1]->SetChooseCallback(&Refuse, const_cast<char*>("e1"));
        EXPECT_EQ(t.root->SetActionCallback(&Action, const_cast<char*>("tree")), 1);
        t.root->Show();
        W2dMenu* active = t.root;
        for (const Step& s : c.steps) {
            const std::string what = "after " + testing::PrintToString(s.commands);
            Calls().clear();
            Press(s.commands);
            W2dMenu* next = active->Update();
            EXPECT_EQ(NameOf(next), s.active) << what;
            if (next)
                active = next;
            EXPECT_EQ(active->GetSelectedIndex(), s.selected) << what;
            EXPECT_EQ(Calls(), s.calls) << what;
        }
        Destroy(t.root);
        EXPECT_EQ(Live()["menu"], 0);
        EXPECT_EQ(Live()["label"], 0);
    }
    EXPECT_TRUE(Screen()->Items().empty());
}

TEST_F(Menus, ListMenusShowTheSelectedRowBetweenItsNeighbours)
{
    W2dMenu* root = Root<W2dListMenu>();
    std::vector<W2dMenu*> e;
    for (const char* name : {"e0", "e1", "e2", "e3"})
        e.push_back(AddEntry<W2dListMenu>(root, name));
    const kit::V3d position{0.1f, 0.2f, 0.0f}, spacing{0.0f, 0.05f, 0.0f};
    root->SetPosition(&position);
    root->SetSpacing(&spacing);
    EXPECT_EQ(root->SetStyle(W2dMenu::kStyleSelected, &Style<1>), 1);
    EXPECT_EQ(root->SetStyle(W2dListMenu::kStyleAfter, &Style<2>), 1);
    EXPECT_EQ(root->SetStyle(W2dListMenu::kStyleBefore, &Style<3>), 1);
    EXPECT_EQ(e[2]->GetStyle(W2dListMenu::kStyleAfter), &Style<2>);  // passed down the tree
    EXPECT_EQ(root->GetStyle(7), nullptr);
    root->Show();

    // Each row: shown, its y and its style colour; "-" hidden.
    struct Place {
        bool shown;
        float y;
        BkUInt32 style;
    };
    const Place hidden{false, 0, 0};
    struct Case {
        std::vector<std::string> commands;
        std::vector<Place> rows;
    };
    const Case cases[] = {
        // The first entry selected: the first row stays empty.
        {{}, {{true, 0.25f, 1}, {true, 0.3f, 2}, hidden, hidden}},
        {{"MENU_NEXT"}, {{true, 0.2f, 3}, {true, 0.25f, 1}, {true, 0.3f, 2}, hidden}},
        {{"MENU_NEXT"}, {hidden, {true, 0.2f, 3}, {true, 0.25f, 1}, {true, 0.3f, 2}}},
        {{"MENU_NEXT"}, {hidden, hidden, {true, 0.2f, 3}, {true, 0.25f, 1}}},
        {{"MENU_NEXT"}, {hidden, hidden, {true, 0.2f, 3}, {true, 0.25f, 1}}},  // stays on the last
        {{"MENU_PREVIOUS"}, {hidden, {true, 0.2f, 3}, {true, 0.25f, 1}, {true, 0.3f, 2}}},
    };
    for (const Case& c : cases) {
        Press(c.commands);
        EXPECT_EQ(root->Update(), root);
        for (size_t i = 0; i < e.size(); ++i) {
            const std::string what = testing::PrintToString(c.commands) + " row " + std::to_string(i);
            EXPECT_EQ(Row(e[i])->m_visible, c.rows[i].shown ? 1 : 0) << what;
            if (!c.rows[i].shown)
                continue;
            EXPECT_NEAR(RowY(e[i]), c.rows[i].y, 1e-6) << what;
            EXPECT_EQ(Row(e[i])->m_colours[0], c.rows[i].style) << what;
        }
    }
    Destroy(root);
}

TEST_F(Menus, PlainMenusLayTheirRowsDownTheSpacing)
{
    W2dMenu* root = Root<W2dMenu>();
    std::vector<W2dMenu*> e;
    for (const char* name : {"e0", "e1", "e2"})
        e.push_back(AddEntry<W2dMenu>(root, name));
    // An entry without a label still takes its row.
    auto* bare = new Counted<W2dMenu>("menu", root);
    root->AddEntry(bare);
    e.push_back(AddEntry<W2dMenu>(root, "e4"));
    const kit::V3d position{0.3f, 0.1f, 0.0f};
    root->SetPosition(&position);
    root->SetStyle(W2dMenu::kStyleNormal, &Style<5>);
    root->SetStyle(W2dMenu::kStyleSelected, &Style<6>);
    root->Show();
    Press({"MENU_NEXT"});
    root->Update();  // the selection moves; the rows follow at the next update
    EXPECT_EQ(Row(e[1])->m_colours[0], 5u);
    Press({});
    root->Update();
    const float y[] = {0.1f, 0.2f, 0.3f, 0.5f};
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(Row(e[i])->m_visible, 1) << i;
        EXPECT_NEAR(RowY(e[i]), y[i], 1e-6) << i;
        EXPECT_EQ(Row(e[i])->m_colours[0], i == 1 ? 6u : 5u) << i;
    }
    // Showing again selects the first entry, and the highlight moves with it.
    root->Show();
    EXPECT_EQ(root->GetSelectedIndex(), 0);
    EXPECT_EQ(Row(e[0])->m_colours[0], 6u);
    EXPECT_EQ(Row(e[1])->m_colours[0], 5u);
    root->SetDirty(1);
    Press({});
    root->Update();
    EXPECT_EQ(Row(e[0])->m_colours[0], 6u);

    // Removing an entry releases it, its label leaves the screen.
    const size_t before = Screen()->Items().size();
    EXPECT_EQ(root->RemoveEntry(e[3]), 1);
    EXPECT_EQ(root->RemoveEntry(bare), 1);
    EXPECT_EQ(root->RemoveEntry(bare), 0);
    EXPECT_EQ(Screen()->Items().size(), before - 1);
    EXPECT_EQ(Live()["menu"], 4);
    EXPECT_EQ(root->GetSelectedIndex(), 0);
    Destroy(root);
}

TEST_F(Menus, StringValuedLabelsStepThroughTheirValues)
{
    W2dMenu* root = Root<W2dListMenu>();
    auto* entry = new Counted<W2dListMenu>("menu", root);
    auto* label = new CountedValuedLabel("label", "ID_T16_FONT");
    EXPECT_TRUE(BkIsKindOf<W2dValuedMenuLabel>(label));
    EXPECT_STREQ(g_w2dRealValuedMenuLabelRecord.Name(), "W2dRealValuedMenuLabel");
    EXPECT_EQ(g_w2dRealValuedMenuLabelRecord.Parent(), &W2dValuedMenuLabel::s_classRecord);
    EXPECT_EQ(label->ShowValue(), 0);  // neither a value nor a value widget yet
    EXPECT_EQ(entry->SetLabel(label), 1);
    ASSERT_NE(label->GetValueWidget(), nullptr);
    EXPECT_EQ(label->Open(), 0);
    label->SetValueOffset(0.2f);
    const kit::V3d size{0.5f, 0.03f, 0.0f};
    label->SetSize(&size);
    label->SetText("Camera");
    EXPECT_EQ(label->AddValue("ON", &OnValue), 1);
    EXPECT_EQ(label->AddValue("OFF", &OnValue), 1);
    EXPECT_EQ(label->AddValue("ON", &OnValue), 0);
    EXPECT_EQ(label->GetValueCount(), 2u);
    root->AddEntry(entry);
    const kit::V3d position{0.38f, 0.36f, 0.0f};
    root->SetPosition(&position);
    root->Show();

    // The value text sits the offset to the right of the label, same size.
    W2dTextGraphicItem* value = label->GetValueWidget();
    float x, y, w, h;
    value->GetTextItem()->GetRect(x, y, w, h);
    EXPECT_NEAR(x, 0.58f, 1e-6);
    EXPECT_NEAR(h, 0.03f, 1e-6);
    EXPECT_EQ(value->GetTextItem()->GetText(), "ON");
    EXPECT_EQ(Row(entry)->m_visible, 1);
    EXPECT_EQ(value->GetScreenItem()->m_visible, 1);

    struct Step {
        const char* command;
        const char* shown;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {"MENU_NEXT_VALUE", "OFF", {"value OFF"}},
        {"MENU_NEXT_VALUE", "OFF", {}},
        {"MENU_PREVIOUS_VALUE", "ON", {"value ON"}},
        {"MENU_PREVIOUS_VALUE", "ON", {}},
    };
    for (const Step& s : steps) {
        Calls().clear();
        Press({s.command});
        EXPECT_EQ(root->Update(), root);
        EXPECT_EQ(value->GetTextItem()->GetText(), s.shown) << s.command;
        EXPECT_EQ(Calls(), s.calls) << s.command;
    }
    EXPECT_EQ(label->SelectValue("OFF"), 1);
    EXPECT_EQ(*label->GetCurrentValue(), "OFF");
    EXPECT_EQ(value->GetTextItem()->GetText(), "OFF");
    EXPECT_EQ(label->SelectValue("MAYBE"), 0);
    EXPECT_EQ(label->ApplyValue(), 2);
    EXPECT_EQ(static_cast<W2dValuedMenu*>(root)->PreviousValue(), 1);  // ON's callback answers 1

    // Hiding and colouring reach the value text too; a plain text row has no values.
    label->Hide();
    EXPECT_EQ(value->GetScreenItem()->m_visible, 0);
    label->SetColour(9);
    EXPECT_EQ(value->GetScreenItem()->m_colours[2], 9u);
    auto* plain = AddEntry<W2dListMenu>(root, "plain");
    root->Show();
    Press({"MENU_NEXT"});
    root->Update();
    EXPECT_EQ(root->GetSelected(), plain);
    EXPECT_EQ(static_cast<W2dValuedMenu*>(root)->NextValue(), 0);

    // Closing the label closes and releases its value text.
    const size_t before = Screen()->Items().size();
    EXPECT_EQ(label->Close(), 1);
    EXPECT_EQ(label->GetValueWidget(), nullptr);
    EXPECT_EQ(Screen()->Items().size(), before - 2);
    Destroy(root);
}

TEST_F(Menus, ACallbackMayTearDownItsOwnMenu)
{
    // Each callback kind tears the whole tree down (as a screen leaving does)
    // while the update that runs it is on the stack.
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        bool descend;  // start one level down
    };
    const Case cases[] = {
        {"action on next", {"MENU_NEXT"}, false},
        {"action on up", {"MENU_UP"}, true},
        {"choose callback", {"MENU_CHOOSE"}, false},
        {"value callback", {"MENU_NEXT_VALUE"}, false},
        {"style of the entered menu", {"MENU_CHOOSE"}, false},
        {"choose of a sub-entry", {"MENU_CHOOSE"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W2dMenu* menu = Root<W2dListMenu>();
        W2dMenu* e0 = AddEntry<W2dListMenu>(menu, "e0");
        W2dMenu* sub = AddEntry<W2dListMenu>(e0, "s0");
        AddEntry<W2dListMenu>(e0, "s1");
        auto* valued = new Counted<W2dListMenu>("menu", menu);
        auto* label = new CountedValuedLabel("label", "ID_T16_FONT");
        valued->SetLabel(label);
        label->AddValue("ON", &OnValue);
        label->AddValue("OFF", &OnValue);
        menu->AddEntry(valued);
        menu->Show();
        if (c.descend) {
            Press({"MENU_CHOOSE"});
            menu = menu->Update();
            ASSERT_EQ(NameOf(menu), "e0");
        }
        const std::string name = c.name;
        if (name == "action on next" || name == "action on up")
            menu->GetRoot()->SetActionCallback(&Action, const_cast<char*>("tree"));
        else if (name == "choose callback")
            e0->SetChooseCallback(&Accept, const_cast<char*>("e0"));
        else if (name == "choose of a sub-entry")
            sub->SetChooseCallback(&Accept, const_cast<char*>("s0"));
        else if (name == "style of the entered menu")
            e0->SetStyle(W2dMenu::kStyleSelected, &Style<1>);
        else if (name == "value callback") {
            Press({"MENU_NEXT"});
            menu->Update();
        }
        W2dMenu* owner = menu;  // the screen's pointer
        Hook() = [&] { Destroy(owner); };
        Press(c.commands);
        EXPECT_EQ(menu->Update(), nullptr);
        EXPECT_EQ(owner, nullptr);
        EXPECT_FALSE(Calls().empty());
        Calls().clear();
        Hook() = nullptr;
        EXPECT_EQ(Live()["menu"], 0);
        EXPECT_EQ(Live()["label"], 0);
        EXPECT_TRUE(Screen()->Items().empty());
    }
}

TEST_F(Menus, ATornDownTreeFreesEveryMenuAndLabel)
{
    // A tree as a screen builds it, entered two levels down; the screen's
    // pointer is the active level and the tear-down starts from its root.
    W2dMenu* root = Root<W2dListMenu>();
    W2dMenu* a = AddEntry<W2dListMenu>(root, "a");
    AddEntry<W2dListMenu>(root, "b");
    W2dMenu* a0 = AddEntry<W2dListMenu>(a, "a0");
    AddEntry<W2dListMenu>(a0, "a00");
    AddEntry<W2dListMenu>(a0, "a01");
    root->Show();
    W2dMenu* active = root;
    for (int i = 0; i < 2; ++i) {
        Press({"MENU_CHOOSE"});
        active = active->Update();
    }
    ASSERT_EQ(NameOf(active), "a0");
    EXPECT_EQ(active->GetRoot(), root);
    EXPECT_EQ(Live()["menu"], 6);
    EXPECT_EQ(Live()["label"], 5);
    Destroy(active);
    EXPECT_EQ(Live()["menu"], 0);
    EXPECT_EQ(Live()["label"], 0);
    EXPECT_TRUE(Screen()->Items().empty());

    // A menu that goes by its last release without a tear-down lets go of its
    // label and its parent.
    W2dMenu* parent = Root<W2dMenu>("parent");
    auto* orphan = new Counted<W2dMenu>("menu", parent);  // made with a parent, never added
    BkRefCounted::AddRef(orphan);
    orphan->SetLabel(new CountedText("label", 0, "ID_T16_FONT"));
    EXPECT_EQ(parent->m_refCount, 2);
    BkRefCounted::Release(orphan);
    EXPECT_EQ(parent->m_refCount, 1);
    EXPECT_EQ(Live()["label"], 0);
    BkRefCounted::Release(parent);
    EXPECT_EQ(Live()["menu"], 0);
}

TEST_F(Menus, AValueStepMayReleaseOrClearTheMenuTheUpdateEntered)
{
    // Choose and a value step in one frame: the choose enters "e0", then the
    // value step runs e0's value callback, which tears e0 down. The update
    // must not hand e0 back.
    struct Case {
        const char* name;
        std::function<void(W2dMenu* root, W2dMenu* e0)> hook;
    };
    const Case cases[] = {
        {"cleared", [](W2dMenu*, W2dMenu* e0) { e0->Clear(); }},
        {"torn down and freed",
         [](W2dMenu* root, W2dMenu* e0) {
             e0->Clear();
             root->RemoveEntry(e0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W2dMenu* root = Root<W2dListMenu>();
        auto* e0 = new Counted<W2dListMenu>("menu", root);
        e0->m_name = "e0";
        auto* label = new CountedValuedLabel("label", "ID_T16_FONT");
        e0->SetLabel(label);
        label->AddValue("ON", &OnValue);
        label->AddValue("OFF", &OnValue);
        root->AddEntry(e0);
        AddEntry<W2dListMenu>(e0, "s0");
        AddEntry<W2dListMenu>(e0, "s1");
        root->Show();
        Hook() = [&] { c.hook(root, e0); };
        Press({"MENU_CHOOSE", "MENU_NEXT_VALUE"});
        EXPECT_EQ(root->Update(), nullptr);
        EXPECT_EQ(Calls(), std::vector<std::string>{"value OFF"});
        Hook() = nullptr;
        Press({});
        EXPECT_EQ(root->Update(), root);  // the root itself goes on
        Destroy(root);
        EXPECT_EQ(Live()["menu"], 0);
        EXPECT_EQ(Live()["label"], 0);
        Calls().clear();
    }
}

TEST_F(Menus, AMenuRefusesItselfAndItsAncestorsAsEntries)
{
    W2dMenu* root = Root<W2dMenu>();
    W2dMenu* a = AddEntry<W2dMenu>(root, "a");
    W2dMenu* b = AddEntry<W2dMenu>(a, "b");
    const struct {
        W2dMenu* menu;
        W2dMenu* entry;
    } refused[] = {{b, b}, {b, a}, {b, root}, {a, root}, {root, root}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.menu->m_name + " <- " + r.entry->m_name);
        const size_t entries = r.menu->GetEntries().size();
        const BkInt32 refs = r.entry->m_refCount;
        W2dMenu* parent = r.entry->GetParent();
        EXPECT_EQ(r.menu->AddEntry(r.entry), 0);
        EXPECT_EQ(r.menu->GetEntries().size(), entries);
        EXPECT_EQ(r.entry->m_refCount, refs);
        EXPECT_EQ(r.entry->GetParent(), parent);
    }
    EXPECT_EQ(b->GetRoot(), root);
    // A new menu joins at any depth.
    W2dMenu* c = AddEntry<W2dMenu>(b, "c");
    EXPECT_EQ(b->GetEntries().size(), 1u);
    EXPECT_EQ(c->GetRoot(), root);
    root->Show();
    Press({"MENU_CHOOSE"});
    EXPECT_EQ(NameOf(root->Update()), "a");
    Destroy(root);
    EXPECT_EQ(Live()["menu"], 0);
}

// An entry adopted by a second menu stays listed by its first: the first
// menu's rows still lead to it, so the first menu cannot go under it.
TEST_F(Menus, AMenuRefusesAMenuWhoseRowsLeadToIt)
{
    W2dMenu* root = Root<W2dMenu>();
    W2dMenu* a = AddEntry<W2dMenu>(root, "a");
    W2dMenu* x = AddEntry<W2dMenu>(a, "x");
    W2dMenu* other = Root<W2dMenu>("other");
    ASSERT_EQ(other->AddEntry(a), 1);
    ASSERT_EQ(a->GetParent(), other);
    const BkInt32 refs = root->m_refCount;
    EXPECT_EQ(x->AddEntry(root), 0);
    EXPECT_TRUE(x->GetEntries().empty());
    EXPECT_EQ(root->m_refCount, refs);
    EXPECT_EQ(root->GetParent(), nullptr);
    // The walks through the tree end.
    const kit::V3d position{0.1f, 0.2f, 0.0f};
    EXPECT_EQ(root->SetPosition(&position), 1);
    root->Clear();
    BkRefCounted::Release(root);
    other->Clear();
    BkRefCounted::Release(other);
    EXPECT_EQ(Live()["menu"], 0);
}

// A model of menu navigation: each menu knows its entries, whether it clamps
// (list menus) and its selection.
struct ModelMenu {
    W2dMenu* menu = nullptr;
    bool clamps = false;
    ModelMenu* parent = nullptr;
    std::vector<std::unique_ptr<ModelMenu>> entries;
    int selected = 0;
};

TEST_F(Menus, RandomCommandSequencesFollowTheModel)
{
    const char* commands[] = {"MENU_NEXT", "MENU_PREVIOUS", "MENU_CHOOSE", "MENU_UP"};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        // A tree three levels deep of plain and list menus, built as screens
        // build theirs.
        ModelMenu model;
        model.clamps = pick(2) == 0;
        model.menu = model.clamps ? static_cast<W2dMenu*>(Root<W2dListMenu>()) : Root<W2dMenu>();
        std::function<void(ModelMenu&, int)> grow = [&](ModelMenu& node, int depth) {
            const int n = depth == 0 ? 1 + pick(5) : pick(4);
            for (int i = 0; i < n; ++i) {
                auto child = std::make_unique<ModelMenu>();
                child->clamps = pick(2) == 0;
                child->parent = &node;
                const std::string name = node.menu->m_name + "." + std::to_string(i);
                child->menu = child->clamps ? static_cast<W2dMenu*>(AddEntry<W2dListMenu>(node.menu, name.c_str()))
                                            : AddEntry<W2dMenu>(node.menu, name.c_str());
                if (depth < 2)
                    grow(*child, depth + 1);
                node.entries.push_back(std::move(child));
            }
        };
        grow(model, 0);
        // The highlighted row carries colour 1, every other row another one.
        model.menu->SetStyle(W2dMenu::kStyleNormal, &Style<5>);
        model.menu->SetStyle(W2dMenu::kStyleSelected, &Style<1>);
        model.menu->SetStyle(W2dListMenu::kStyleAfter, &Style<2>);
        model.menu->SetStyle(W2dListMenu::kStyleBefore, &Style<3>);
        model.menu->Show();
        ModelMenu* active = &model;
        for (int step = 0; step < 1500; ++step) {
            // Up to two commands at once; the first in the order previous,
            // next, choose, up is the one taken.
            std::vector<std::string> pressed;
            int first = 4;
            for (int k = pick(3); k > 0; --k) {
                const int c = pick(4);
                pressed.push_back(commands[c]);
                first = std::min(first, c == 0 ? 1 : c == 1 ? 0 : c);
            }
            const int n = int(active->entries.size());
            ModelMenu* expected = active;
            auto shown = [](ModelMenu* m) {
                if (!m->clamps)
                    m->selected = 0;
            };
            if (n > 0) {
                if (first == 0)
                    active->selected = active->clamps ? std::max(active->selected - 1, 0)
                                                      : (active->selected + n - 1) % n;
                else if (first == 1)
                    active->selected = active->clamps ? std::min(active->selected + 1, n - 1)
                                                      : (active->selected + 1) % n;
                else if (first == 2 && !active->entries[size_t(active->selected)]->entries.empty()) {
                    expected = active->entries[size_t(active->selected)].get();
                    shown(expected);
                } else if (first == 3 && active->parent) {
                    expected = active->parent;
                    shown(expected);
                }
            }
            Press(pressed);
            W2dMenu* got = active->menu->Update();
            ASSERT_EQ(got, expected->menu) << "step " << step << " " << testing::PrintToString(pressed);
            active = expected;
            ASSERT_EQ(active->menu->GetSelectedIndex(), active->entries.empty() ? -1 : active->selected)
                << "step " << step;
            // The rows on the screen: the active menu's, all of them for a
            // plain menu, the selection and its neighbours for a list menu.
            Press({});
            active->menu->Update();
            std::function<void(ModelMenu&)> check = [&](ModelMenu& m) {
                for (size_t i = 0; i < m.entries.size(); ++i) {
                    ModelMenu& e = *m.entries[i];
                    const int d = int(i) - m.selected;
                    const bool want = &m == active && (!m.clamps || (d >= -1 && d <= 1));
                    ASSERT_EQ(Row(e.menu)->m_visible, want ? 1 : 0) << "step " << step << " " << e.menu->m_name;
                    // The row highlighted is the row a choose acts on.
                    if (want) {
                        ASSERT_EQ(Row(e.menu)->m_colours[0] == 1u, d == 0)
                            << "step " << step << " " << e.menu->m_name << " selected " << m.selected;
                    }
                    check(e);
                }
            };
            check(model);
        }
        W2dMenu* root = model.menu;
        Destroy(root);
        EXPECT_EQ(Live()["menu"], 0);
        EXPECT_EQ(Live()["label"], 0);
    }
}

}  // namespace
