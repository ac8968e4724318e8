// 2D widgets: groups moving, fitting and rescaling their children, stacks and
// their layout, timed lists on game time, the gradient ramp, text lists,
// surface widgets and their screen items, the blinker, and callbacks that
// edit the walks running them.
#include "renderer_testutil.h"
#include "widget_testutil.h"

#include "resourcemanager.h"
#include "s2ditem.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "w2dblinker.h"
#include "w2dgradientlist.h"
#include "w2dgroupitem.h"
#include "w2dnameditem.h"
#include "w2dpictureitem.h"
#include "w2dtextlist.h"
#include "w2dtimedlist.h"

#include "kit/font.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace widgettest;

class Widgets : public RendererOn {
protected:
    void SetUp() override
    {
        RendererOn::SetUp();
        Actions().clear();
        Events().clear();
    }
    void TearDown() override
    {
        Actions().clear();
        RendererOn::TearDown();
    }

    // What each widget's activation callback does, by widget.
    static std::map<W2dGenericItem*, std::function<void()>>& Actions()
    {
        static std::map<W2dGenericItem*, std::function<void()>> actions;
        return actions;
    }
    static std::vector<std::string>& Events()
    {
        static std::vector<std::string> events;
        return events;
    }
    // The activation callback of the tests: logs the widget and runs its action.
    static void OnActivate(W2dGenericItem* widget)
    {
        Events().push_back("activate " + widget->GetName());
        auto it = Actions().find(widget);
        if (it != Actions().end()) {
            std::function<void()> action = it->second;
            action();
        }
    }
};

kit::V3d V(float x, float y, float z = 0.0f) { return kit::V3d{x, y, z}; }

void ExpectV(const kit::V3d& got, const kit::V3d& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

// A plain widget placed and sized.
CountedItem* Item(const char* name, kit::V3d position, kit::V3d size)
{
    auto* item = new CountedItem("item", name);
    item->SetPosition(&position);
    item->SetSize(&size);
    return item;
}

// A listener that logs its updates and runs an action on them.
class LogListener : public Counted<W2dListener> {
public:
    LogListener(std::string name, std::vector<std::string>& log) : Counted("listener"), m_label(std::move(name)), m_log(log) {}
    BkInt32 Update(W2dGenericItem*) override
    {
        m_log.push_back("update " + m_label);
        if (onUpdate)
            onUpdate();
        return 1;
    }
    BkInt32 IsActive() override { return active; }
    std::function<void()> onUpdate;
    BkInt32 active = 1;

private:
    std::string m_label;
    std::vector<std::string>& m_log;
};

TEST_F(Widgets, FreshWidgetsStartClosedAndHiddenWithTheirSizes)
{
    W2dGenericItem item;
    EXPECT_EQ(item.IsClosed(), 1);
    EXPECT_EQ(item.IsHidden(), 1);
    ExpectV(item.GetSize(), V(1, 1, 1), "widget");
    ExpectV(item.GetPosition(), V(0, 0, 0), "widget");
    EXPECT_EQ(item.GetName(), "");
    ExpectV(W2dGroupItem().GetSize(), V(1, 1, 1), "default group");
    ExpectV(W2dGroupItem("G").GetSize(), V(0, 0, 0), "named group");
    EXPECT_EQ(item.SetPosition(nullptr), 0);
    EXPECT_EQ(item.SetSize(nullptr), 0);
    EXPECT_EQ(item.SetColour(0x12345678u), 0);  // the base has no colours
    EXPECT_TRUE(BkIsKindOf<W2dGenericItem>(&item));
    EXPECT_STREQ(W2dGenericItem::s_classRecord.Name(), "W2dGenericItem");
}

TEST_F(Widgets, GroupsMoveFitAndRescaleTheirChildren)
{
    auto* group = new W2dGroupItem("G");
    BkRefCounted::AddRef(group);
    CountedItem* a = Item("", V(0.1f, 0.1f), V(0.2f, 0.1f));
    CountedItem* b = Item("", V(0.0f, 0.05f), V(0.1f, 0.1f));
    CountedItem* named = Item("N", V(0.0f, 0.0f), V(0.05f, 0.05f));
    CountedItem* twin = Item("N", V(0.0f, 0.0f), V(0.05f, 0.05f));
    EXPECT_EQ(group->AddChild(a), 1);
    EXPECT_EQ(group->AddChild(b), 1);  // two unnamed children
    EXPECT_EQ(group->AddChild(named), 1);
    EXPECT_EQ(group->AddChild(twin), 0);  // the name is taken
    EXPECT_EQ(twin->m_refCount, 0);
    EXPECT_EQ(group->AddChild(nullptr), 0);
    delete twin;
    EXPECT_EQ(group->GetChildCount(), 3);
    EXPECT_EQ(a->m_refCount, 1);

    // Fitting: the largest extent of the children from the group's corner.
    EXPECT_EQ(group->SetFlag(W2dGroupItem::kFitBit), 1);
    ExpectV(group->GetSize(), V(0.3f, 0.2f, 0.0f), "fitted");
    EXPECT_EQ(group->SetFlag(32), 0);
    EXPECT_EQ(group->SetFlag(-1), 0);

    // Moving the group moves every child by the same amount.
    const kit::V3d moved = V(0.1f, 0.0f);
    group->SetPosition(&moved);
    ExpectV(a->GetPosition(), V(0.2f, 0.1f), "a moved");
    ExpectV(b->GetPosition(), V(0.1f, 0.05f), "b moved");
    ExpectV(group->GetSize(), V(0.3f, 0.2f, 0.0f), "size kept");

    // Rescaling about the corner (0.1, 0): twice as large; the depth axis,
    // from 0, stays as it was.
    const kit::V3d twice = V(0.6f, 0.4f, 0.0f);
    group->SetSize(&twice);
    ExpectV(a->GetPosition(), V(0.3f, 0.2f), "a scaled");
    ExpectV(a->GetSize(), V(0.4f, 0.2f), "a scaled");
    ExpectV(b->GetPosition(), V(0.1f, 0.1f), "b scaled");
    ExpectV(b->GetSize(), V(0.2f, 0.2f), "b scaled");

    // A new size of 0 on an axis collapses the children onto the corner on it.
    const kit::V3d flat = V(0.6f, 0.0f, 0.0f);
    group->SetSize(&flat);
    ExpectV(a->GetPosition(), V(0.3f, 0.0f), "a flat");
    ExpectV(a->GetSize(), V(0.4f, 0.0f), "a flat");
    // From 0 nothing scales back: the children stay.
    group->SetSize(&twice);
    ExpectV(a->GetSize(), V(0.4f, 0.0f), "a from flat");

    // Without the bit a size change leaves the children alone.
    group->ClearFlag(W2dGroupItem::kFitBit);
    const kit::V3d half = V(0.3f, 0.2f, 0.0f);
    group->SetSize(&half);
    ExpectV(a->GetSize(), V(0.4f, 0.0f), "a unscaled");

    BkRefCounted::Release(group);
    EXPECT_EQ(Live()["item"], 0);
}

TEST_F(Widgets, SettingOneSideDerivesTheOtherFromTheWindowAspect)
{
    struct Case {
        kit::V3d size;
        bool width;  // SetWidth, else SetHeight
        float value;
        kit::V3d expected;
    };
    const float aspect = 800.0f / 600.0f;
    const Case cases[] = {
        {V(0.3f, 0.2f, 0.5f), true, 0.6f, V(0.6f, 0.6f * (0.2f / 0.3f) * aspect, 0.0f)},
        {V(0.3f, 0.2f, 0.5f), false, 0.4f, V((0.3f / 0.2f) * 0.4f / aspect, 0.4f, 0.0f)},
        {V(0.0f, 0.2f, 0.0f), true, 0.5f, V(0.5f, 0.2f, 0.0f)},  // no width to keep a ratio of
        {V(0.3f, 0.0f, 0.0f), false, 0.5f, V(0.3f, 0.5f, 0.0f)},
    };
    for (const Case& c : cases) {
        W2dGroupItem group("G");
        group.SetSize(&c.size);
        EXPECT_EQ(c.width ? group.SetWidth(c.value) : group.SetHeight(c.value), 1);
        ExpectV(group.GetSize(), c.expected, c.width ? "width" : "height");
    }
}

TEST_F(Widgets, RemovedChildrenAreClosedAndReleased)
{
    auto* group = new W2dGroupItem("G");
    BkRefCounted::AddRef(group);
    CountedItem* kept = Item("kept", V(0, 0), V(1, 1));
    CountedItem* first = Item("", V(0, 0), V(1, 1));
    CountedItem* second = Item("", V(0, 0), V(1, 1));
    BkRefCounted::AddRef(kept);  // the test's own reference
    for (CountedItem* child : {kept, first, second})
        group->AddChild(child);
    group->Open();
    group->Show();
    EXPECT_EQ(kept->IsClosed(), 0);
    EXPECT_EQ(kept->IsHidden(), 0);

    EXPECT_EQ(group->RemoveChildByName(""), 1);  // the first unnamed child
    EXPECT_EQ(Live()["item"], 2);
    EXPECT_EQ(group->RemoveChild(kept), 0);
    EXPECT_EQ(kept->IsClosed(), 1);
    EXPECT_EQ(kept->IsHidden(), 1);
    EXPECT_EQ(kept->m_refCount, 1);
    EXPECT_EQ(group->RemoveChild(kept), -1);
    EXPECT_EQ(group->RemoveChildByName("missing"), -1);
    EXPECT_EQ(group->GetChildCount(), 1);

    // Deleting the group releases the children it still holds.
    BkRefCounted::Release(group);
    EXPECT_EQ(Live()["item"], 1);
    BkRefCounted::Release(kept);
}

TEST_F(Widgets, GroupsRefuseThemselvesAndTheirAncestorsAsChildren)
{
    // outer > middle > inner, of each group kind that takes children.
    using Make = std::function<W2dGroupItem*(const char*)>;
    const struct {
        const char* kind;
        Make make;
    } kinds[] = {
        {"group", [](const char* n) -> W2dGroupItem* { return new W2dGroupItem(n); }},
        {"stack", [](const char* n) -> W2dGroupItem* { return new W2dNamedItem(n); }},
        {"timed list", [](const char* n) -> W2dGroupItem* { return new W2dTimedList(n); }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        W2dGroupItem* outer = k.make("outer");
        W2dGroupItem* middle = k.make("middle");
        W2dGroupItem* inner = k.make("inner");
        BkRefCounted::AddRef(outer);
        // Room for every row the stacks take.
        const kit::V3d room = V(1, 4), row = V(1, 1);
        outer->SetSize(&room);
        middle->SetSize(&row);
        inner->SetSize(&row);
        EXPECT_EQ(outer->AddChild(middle), 1);
        EXPECT_EQ(middle->AddChild(inner), 1);
        const struct {
            W2dGroupItem* group;
            W2dGroupItem* child;
        } refused[] = {{inner, inner}, {inner, middle}, {inner, outer}, {middle, outer}, {outer, outer}};
        for (const auto& r : refused) {
            SCOPED_TRACE(r.group->GetName() + " <- " + r.child->GetName());
            const BkInt32 refs = r.child->m_refCount;
            EXPECT_EQ(r.group->AddChild(r.child), 0);
            EXPECT_EQ(r.child->m_refCount, refs);
        }
        EXPECT_EQ(inner->GetChildCount(), 0);
        EXPECT_EQ(middle->GetChildCount(), 1);
        EXPECT_EQ(outer->GetChildCount(), 1);
        // The walks end; a widget held twice (no cycle) is accepted.
        CountedItem* shared = Item("shared", V(0, 0), V(0.1f, 0.1f));
        EXPECT_EQ(inner->AddChild(shared), 1);
        EXPECT_EQ(outer->AddChild(shared), 1);
        EXPECT_EQ(outer->Open(), 1);
        EXPECT_EQ(outer->Show(), 1);
        EXPECT_EQ(outer->Activate(), 1);
        EXPECT_EQ(inner->IsHidden(), 0);
        BkRefCounted::Release(outer);
        EXPECT_EQ(Live()["item"], 0);
    }
}

TEST_F(Widgets, ActivationCallbacksMayEditTheWalkRunningThem)
{
    // Listeners: the first removes the second and the fourth closes the
    // widget, which lets go of every listener.
    std::vector<std::string> log;
    auto* widget = new W2dGenericItem("W");
    BkRefCounted::AddRef(widget);
    std::vector<LogListener*> listeners;
    for (const char* name : {"L1", "L2", "L3", "L4", "L5"}) {
        listeners.push_back(new LogListener(name, log));
        EXPECT_EQ(widget->AddListener(listeners.back()), 1);
    }
    EXPECT_EQ(widget->AddListener(listeners[0]), 0);  // listed once
    EXPECT_EQ(widget->AddListener(nullptr), 0);
    listeners[2]->active = 0;
    listeners[0]->onUpdate = [&] { widget->RemoveListener(listeners[1]); };
    listeners[3]->onUpdate = [&] { widget->Close(); };
    widget->Activate();
    EXPECT_EQ(log, (std::vector<std::string>{"update L1", "update L4"}));
    EXPECT_EQ(Live()["listener"], 0);
    EXPECT_TRUE(widget->GetListeners().empty());

    // Children: A's callback removes B from the group (B is closed, released
    // and not activated) and drops the group's last outside reference (the
    // group lives until its activation is over).
    auto* group = new W2dGroupItem("G");
    BkRefCounted::AddRef(group);
    CountedItem* a = Item("A", V(0, 0), V(1, 1));
    CountedItem* b = Item("B", V(0, 0), V(1, 1));
    CountedItem* c = Item("C", V(0, 0), V(1, 1));
    for (CountedItem* child : {a, b, c}) {
        group->AddChild(child);
        child->SetCallback(&OnActivate);
    }
    group->SetCallback(&OnActivate);
    Actions()[a] = [&] {
        group->RemoveChild(b);
        BkRefCounted::Release(group);
    };
    group->Activate();
    EXPECT_EQ(Events(), (std::vector<std::string>{"activate G", "activate A", "activate C"}));
    EXPECT_EQ(Live()["item"], 0);  // the group went after its walk, and its children with it
    BkRefCounted::Release(widget);
}

TEST_F(Widgets, StacksKeepTheRowsThatFitInEitherDirection)
{
    // A stack at y 0.5, 0.25 high, given three rows 0.125 high: the first goes.
    struct Case {
        BkInt32 direction;
        float y[2];
    };
    const Case cases[] = {{1, {0.625f, 0.5f}}, {0, {0.625f, 0.75f}}};
    for (const Case& c : cases) {
        auto* stack = new W2dNamedItem("S");
        BkRefCounted::AddRef(stack);
        stack->SetDirection(c.direction);
        const kit::V3d position = V(0.2f, 0.5f), size = V(0.6f, 0.25f);
        stack->SetPosition(&position);
        stack->SetSize(&size);
        std::vector<CountedItem*> rows;
        for (const char* name : {"r0", "r1", "r2"}) {
            rows.push_back(Item(name, V(0, 0), V(0.3f, 0.125f)));
            EXPECT_EQ(stack->AddChild(rows.back()), 1);
            EXPECT_EQ(rows.back()->IsClosed(), 0);  // opened and shown
            EXPECT_EQ(rows.back()->IsHidden(), 0);
        }
        ASSERT_EQ(stack->GetChildCount(), 2) << c.direction;
        EXPECT_EQ(stack->GetChildren()[0], rows[1]);
        for (int k = 0; k < 2; ++k) {
            ExpectV(stack->GetChildren()[size_t(k)]->GetPosition(), V(0.2f, c.y[k]),
                    "direction " + std::to_string(c.direction) + " row " + std::to_string(k));
            ExpectV(stack->GetChildren()[size_t(k)]->GetSize(), V(0.6f, 0.125f), "row size");
        }
        // Removing by name lays the rest out again.
        EXPECT_EQ(stack->RemoveChildByName("r1"), 0);
        ExpectV(rows[2]->GetPosition(), V(0.2f, c.direction ? 0.625f : 0.75f), "after removal");
        EXPECT_EQ(stack->RemoveFirst(), 0);
        EXPECT_EQ(stack->RemoveFirst(), -1);
        BkRefCounted::Release(stack);
    }
    EXPECT_EQ(Live()["item"], 0);
}

TEST_F(Widgets, TimedListRowsExpireOnGameTime)
{
    auto* list = new W2dTimedList("LOGS");
    BkRefCounted::AddRef(list);
    const kit::V3d position = V(0.0f, 0.5f), size = V(1.0f, 0.5f);
    list->SetPosition(&position);
    list->SetSize(&size);
    EXPECT_EQ(list->GetLifetime(), -1.0f);

    // The default lifetime: nothing expires.
    SetGameTime(0.0);
    list->AddChild(Item("a", V(0, 0), V(1, 0.1f)));
    SetGameTime(1000.0);
    list->Activate();
    EXPECT_EQ(list->GetChildCount(), 1);

    EXPECT_EQ(list->SetLifetime(2.0f), 1);
    list->RemoveFirst();
    EXPECT_TRUE(list->GetStamps().empty());
    struct Step {
        double time;
        const char* add;            // a row added at that time, or null
        std::vector<std::string> rows;  // after an activation at that time
    };
    const Step steps[] = {
        {10.0, "a", {"a"}},
        {11.0, "b", {"a", "b"}},
        {11.5, "c", {"a", "b", "c"}},
        {12.0, nullptr, {"a", "b", "c"}},  // exactly the lifetime: kept
        {12.01, nullptr, {"b", "c"}},
        {20.0, nullptr, {}},
    };
    for (const Step& s : steps) {
        SetGameTime(s.time);
        if (s.add) {
            EXPECT_EQ(list->AddChild(Item(s.add, V(0, 0), V(1, 0.1f))), 1);
        }
        list->Activate();
        std::vector<std::string> rows;
        for (W2dGenericItem* child : list->GetChildren())
            rows.push_back(child->GetName());
        EXPECT_EQ(rows, s.rows) << "at " << s.time;
        EXPECT_EQ(list->GetStamps().size(), rows.size());
    }

    // A row taken out by identity takes its stamp with it: the next row
    // keeps its own time.
    SetGameTime(30.0);
    list->AddChild(Item("x", V(0, 0), V(1, 0.1f)));
    SetGameTime(31.0);
    W2dGenericItem* y = Item("y", V(0, 0), V(1, 0.1f));
    list->AddChild(y);
    list->RemoveChild(list->GetChildren()[0]);
    SetGameTime(32.5);
    list->Activate();
    EXPECT_EQ(list->GetChildCount(), 1);
    SetGameTime(33.01);
    list->Activate();
    EXPECT_EQ(list->GetChildCount(), 0);
    EXPECT_EQ(list->RemoveChildByName("gone"), 0);

    // The HUD's log: 0.06 high with rows 0.025 high keeps two.
    const kit::V3d hudPosition = V(0.17f, 0.135f), hudSize = V(0.85f, 0.06f);
    list->SetPosition(&hudPosition);
    list->SetSize(&hudSize);
    for (const char* name : {"1", "2", "3"})
        list->AddChild(Item(name, V(0, 0), V(0.8f, 0.025f)));
    EXPECT_EQ(list->GetChildCount(), 2);
    EXPECT_EQ(list->GetStamps().size(), 2u);
    BkRefCounted::Release(list);
    EXPECT_EQ(Live()["item"], 0);
}

// The four corner colours of a text widget's screen item, as bytes of one
// channel (all four channels are equal in these tests): top, then bottom.
std::pair<int, int> TopAndBottom(W2dGenericItem* child)
{
    auto* text = static_cast<W2dTextGraphicItem*>(child);
    const S2dItem* item = text->GetScreenItem();
    const kit::Rgba top = S2dUnpackColour(item->m_colours[0]);
    const kit::Rgba bottom = S2dUnpackColour(item->m_colours[2]);
    EXPECT_EQ(item->m_colours[0], item->m_colours[1]);
    EXPECT_EQ(item->m_colours[2], item->m_colours[3]);
    EXPECT_TRUE(top.r == top.g && top.g == top.b && top.b == top.a);
    return {top.r, bottom.r};
}

TEST_F(Widgets, GradientRowsStepFromColourAToColourB)
{
    // Four rows from opaque white to 0: a step of 63 per channel.
    struct Case {
        BkInt32 direction;
        std::vector<std::pair<int, int>> rows;  // top and bottom of each child, in order
    };
    const Case cases[] = {
        {1, {{192, 255}, {129, 192}, {66, 129}, {3, 66}}},
        {0, {{63, 0}, {126, 63}, {189, 126}, {252, 189}}},
    };
    for (const Case& c : cases) {
        auto* list = new W2dGradientList("G");
        BkRefCounted::AddRef(list);
        list->SetDirection(c.direction);
        const kit::V3d size = V(1.0f, 1.0f);
        list->SetSize(&size);
        for (int k = 0; k < 4; ++k) {
            auto* row = new W2dTextGraphicItem(0, "ID_T16_FONT");
            row->Open();
            const kit::V3d rowSize = V(1.0f, 0.1f);
            row->SetSize(&rowSize);
            list->AddChild(row);
        }
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(TopAndBottom(list->GetChildren()[k]), c.rows[k]) << "direction " << c.direction << " row " << k;
        BkRefCounted::Release(list);
    }
    EXPECT_TRUE(Screen()->Items().empty());
}

TEST_F(Widgets, TextListLinesTakeTheListWidthAndTheFirstLineHeight)
{
    auto* list = new W2dTextList("MSGLIST");
    BkRefCounted::AddRef(list);
    EXPECT_EQ(list->GetLineHeight(), 0.05f);
    EXPECT_EQ(list->GetTextFlag(), 1);
    for (float bad : {0.0f, -0.1f, 1.5f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(list->SetLineHeight(bad), 0) << bad;
    EXPECT_EQ(list->GetLineHeight(), 0.05f);
    EXPECT_EQ(list->SetLineHeight(1.0f), 1);
    EXPECT_EQ(list->SetLineHeight(0.0625f), 1);
    list->SetTextFlag(0);
    list->SetDirection(0);
    const BkUInt32 yellow = S2dPackColour({255, 255, 0, 255});
    EXPECT_EQ(list->SetColourA(&yellow), 1);
    EXPECT_EQ(list->SetColourA(nullptr), 0);
    const kit::V3d position = V(0.0f, 0.5f), size = V(0.5f, 0.25f);
    list->SetPosition(&position);
    list->SetSize(&size);
    list->Open();

    // Four lines of 0.0625 fit in 0.25; a fifth drops the oldest.
    for (const char* text : {"one", "two", "three", "four", "five"})
        EXPECT_EQ(list->AddLine(text), 1);
    ASSERT_EQ(list->GetChildCount(), 4);
    const char* expected[] = {"two", "three", "four", "five"};
    for (size_t k = 0; k < 4; ++k) {
        auto* line = static_cast<W2dTextGraphicItem*>(list->GetChildren()[k]);
        S2dText* text = line->GetTextItem();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetText(), expected[k]);
        EXPECT_EQ(line->GetFontName(), "ID_T16_FONT");
        EXPECT_EQ(text->GetToolkitJustification(), BkInt32(kit::Justify::Centre));
        EXPECT_TRUE(OnScreen(text));
        // Every line spans the list's width at the line height; the newest
        // is lowest, its top on the list's bottom edge.
        float x, y, w, h;
        text->GetRect(x, y, w, h);
        EXPECT_NEAR(x, 0.0f, 1e-6);
        EXPECT_NEAR(y, 0.5f + 0.0625f * float(k + 1), 1e-6) << k;
        EXPECT_NEAR(w, 0.5f, 1e-6);
        EXPECT_NEAR(h, 0.0625f, 1e-6);
    }
    // The first line's height sets the rows': a taller line makes them taller.
    list->RemoveChildByName("");
    list->RemoveChildByName("");
    list->RemoveChildByName("");
    list->RemoveChildByName("");
    EXPECT_EQ(list->GetChildCount(), 0);
    EXPECT_EQ(list->AddLine("tall", 0.3f, 0.125f), 1);
    EXPECT_EQ(list->AddLine("short", 0.3f, 0.05f), 1);
    for (W2dGenericItem* line : list->GetChildren())
        ExpectV(line->GetSize(), V(0.5f, 0.125f), "rows of the first line's height");
    BkRefCounted::Release(list);
    EXPECT_TRUE(Screen()->Items().empty());
}

TEST_F(Widgets, SurfaceWidgetsActOnlyWhileOpen)
{
    auto* text = new CountedText("text", 0, "ID_T16_FONT");
    BkRefCounted::AddRef(text);
    const kit::V3d position = V(0.1f, 0.2f), size = V(0.5f, 0.04f);
    // Closed: everything answers 0 and nothing changes.
    EXPECT_EQ(text->SetPosition(&position), 0);
    EXPECT_EQ(text->SetSize(&size), 0);
    EXPECT_EQ(text->SetColour(0), 0);
    EXPECT_EQ(text->Show(), 0);
    EXPECT_EQ(text->Close(), 0);
    EXPECT_EQ(text->SetText("lost"), 0);
    EXPECT_EQ(text->SetJustification(0), 0);
    ExpectV(text->GetPosition(), V(0, 0), "closed position");
    ExpectV(text->GetSize(), V(0, 0), "closed size");
    EXPECT_EQ(text->IsHidden(), 1);
    EXPECT_EQ(text->SetPriority(7), 1);
    EXPECT_TRUE(BkIsKindOf<W2dSurfaceGraphicItem>(text));

    // Open: the text item joins the main list with the widget's priority and
    // shows "undefined" (the text set before is lost).
    EXPECT_EQ(text->Open(), 1);
    EXPECT_EQ(text->Open(), 0);
    EXPECT_EQ(text->SetPriority(8), 0);
    S2dText* item = text->GetTextItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(OnScreen(item));
    EXPECT_EQ(item->GetText(), "undefined");
    EXPECT_EQ(item->GetPriority(), 7);
    EXPECT_EQ(item->GetToolkitJustification(), BkInt32(kit::Justify::Left));
    EXPECT_EQ(text->IsClosed(), 0);

    EXPECT_EQ(text->SetPosition(&position), 1);
    EXPECT_EQ(text->SetSize(&size), 1);
    float x, y, w, h;
    item->GetRect(x, y, w, h);
    EXPECT_NEAR(x, 0.1f, 1e-6);
    EXPECT_NEAR(y, 0.2f, 1e-6);
    EXPECT_NEAR(w, 0.5f, 1e-6);
    EXPECT_NEAR(h, 0.04f, 1e-6);
    // The size read back is the screen item's, clipped to the screen.
    const kit::V3d wide = V(1.5f, 0.04f, 3.0f);
    text->SetSize(&wide);
    ExpectV(text->GetSize(), V(0.9f, 0.04f, 0.0f), "clipped size");
    EXPECT_EQ(text->SetText("hello"), 1);
    EXPECT_EQ(item->GetText(), "hello");
    EXPECT_EQ(text->SetJustification(2), 1);
    EXPECT_EQ(item->GetToolkitJustification(), BkInt32(kit::Justify::Right));
    EXPECT_EQ(text->SetColour(S2dPackColour({1, 2, 3, 4})), 1);
    EXPECT_EQ(item->m_colours[3], S2dPackColour({1, 2, 3, 4}));

    EXPECT_EQ(text->Show(), 1);
    EXPECT_EQ(item->m_visible, 1);
    text->Hide();
    EXPECT_EQ(item->m_visible, 0);
    text->Show();

    // Closing takes the item off the screen; opening again makes a new one.
    EXPECT_EQ(text->Close(), 1);
    EXPECT_EQ(text->GetTextItem(), nullptr);
    EXPECT_TRUE(Screen()->Items().empty());
    EXPECT_EQ(text->Open(), 1);
    EXPECT_EQ(Screen()->Items().size(), 1u);
    // Released while open: its item leaves the screen with it.
    BkRefCounted::Release(text);
    EXPECT_TRUE(Screen()->Items().empty());
}

TEST_F(Widgets, PicturesCoverTheScreenUntilSizedAndKeepTheirTextureAspect)
{
    whitetest::TempFolder folder;
    const std::string path = (folder.path / "pic.bmp").string();
    ASSERT_TRUE(whitetest::WriteFlatBmp(path, 64, 32, 200));
    ResourceManager::Instance()->SetDescription("WIDGET_PICTURE_TEX", path.c_str(), 0);

    W2dPictureItem picture("WIDGET_PICTURE_TEX");
    float tw = 0, th = 0;
    EXPECT_EQ(picture.GetTextureSize(tw, th), 0);
    EXPECT_EQ(picture.SetWidth(0.2f), 0);
    EXPECT_EQ(picture.Open(), 1);
    auto* sprite = static_cast<S2dSprite*>(picture.GetScreenItem());
    EXPECT_TRUE(OnScreen(sprite));
    float x, y, w, h;
    sprite->GetRect(x, y, w, h);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(w, 1.0f);
    EXPECT_EQ(h, 1.0f);
    ASSERT_EQ(picture.GetTextureSize(tw, th), 1);
    EXPECT_EQ(tw, 64.0f);
    EXPECT_EQ(th, 32.0f);
    // 0.2 of 800 pixels is 160 pixels wide, so 80 of the 600 high.
    EXPECT_EQ(picture.SetWidth(0.2f), 1);
    ExpectV(picture.GetSize(), V(0.2f, 80.0f / 600.0f), "width set");
    EXPECT_EQ(picture.SetHeight(0.1f), 1);
    ExpectV(picture.GetSize(), V(120.0f / 800.0f, 0.1f), "height set");
    picture.Close();

    // Without its texture the sprite is refused by the list and the picture
    // has no size to keep.
    W2dPictureItem missing("NO_SUCH_TEX");
    EXPECT_EQ(missing.Open(), 1);
    EXPECT_FALSE(OnScreen(missing.GetScreenItem()));
    EXPECT_EQ(missing.GetTextureSize(tw, th), 0);
    EXPECT_EQ(missing.SetHeight(0.1f), 0);
    EXPECT_EQ(missing.Close(), 1);
}

TEST_F(Widgets, OpenWidgetsOutliveARendererRestart)
{
    auto* text = new CountedText("text", 0, "ID_T16_FONT");
    BkRefCounted::AddRef(text);
    text->Open();
    auto* other = new CountedText("text", 0, "ID_T16_FONT");
    BkRefCounted::AddRef(other);
    other->Open();
    ASSERT_EQ(Screen()->Items().size(), 2u);

    // The renderer stops (its list lets go of the items) and starts again.
    WRenderer::Get()->Shutdown();
    EXPECT_EQ(text->SetText("still held"), 1);
    StartRenderer();
    EXPECT_TRUE(Screen()->Items().empty());

    // Closing and releasing the old widgets touches nothing of the new list.
    EXPECT_EQ(text->Close(), 1);
    BkRefCounted::Release(text);
    BkRefCounted::Release(other);
    EXPECT_EQ(Live()["text"], 0);
    EXPECT_TRUE(Screen()->Items().empty());
    auto* fresh = new W2dTextGraphicItem(0, "ID_T16_FONT");
    BkRefCounted::AddRef(fresh);
    fresh->Open();
    EXPECT_TRUE(OnScreen(fresh->GetScreenItem()));
    BkRefCounted::Release(fresh);
}

TEST_F(Widgets, BlinkerTogglesOncePerPeriodOfGameTime)
{
    auto* text = new W2dTextGraphicItem(0, "ID_T16_FONT");
    BkRefCounted::AddRef(text);
    text->Open();
    text->Show();
    auto* blinker = new Counted<W2dBlinker>("blinker", BkInt64(0.5 * double(W2dGameFrequency())));
    EXPECT_EQ(text->AddListener(blinker), 1);
    EXPECT_EQ(text->AddListener(blinker), 0);
    EXPECT_EQ(blinker->m_refCount, 1);

    struct Step {
        double time;
        BkInt32 visible;
    };
    const Step steps[] = {{10.0, 0}, {10.3, 0}, {10.5, 0}, {10.51, 1}, {10.9, 1}, {11.02, 0}, {11.6, 1}};
    for (const Step& s : steps) {
        SetGameTime(s.time);
        text->Activate();
        EXPECT_EQ(text->GetScreenItem()->m_visible, s.visible) << "at " << s.time;
        EXPECT_EQ(text->IsHidden(), s.visible ? 0 : 1);
    }
    // Taken off, it toggles nothing more; closing drops the listeners.
    EXPECT_EQ(text->RemoveListener(blinker), 1);
    EXPECT_EQ(Live()["blinker"], 0);
    SetGameTime(20.0);
    text->Activate();
    EXPECT_EQ(text->GetScreenItem()->m_visible, 1);
    auto* second = new Counted<W2dBlinker>("blinker", BkInt64(0));
    text->AddListener(second);
    text->Close();
    EXPECT_EQ(Live()["blinker"], 0);
    BkRefCounted::Release(text);
}

}  // namespace
