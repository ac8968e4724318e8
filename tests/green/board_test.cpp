// Board items (blink, lock), boards, OBJ objectives and the objective list.
#include "bkgametimer.h"
#include "bkref.h"
#include "bkstream.h"
#include "grboard.h"
#include "grobjective.h"
#include "grspyprivate.h"
#include "resourcemanager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Moves the game clock by writing the timer's total, which is kept in counter ticks: seconds times
// the counter's frequency, so 10 s at a frequency of 1000 would be 10000. The timer is shared by
// all tests and keeps its value, so a test that depends on time sets it first.
void SetGameSeconds(double seconds)
{
    BkGameTimer::Instance()->m_total = BkInt64(seconds * double(BkCounterFrequencyValue()));
}

// An item that records what its display was told: the subclass's side of
// Show and Hide.
class RecordingItem : public GrBoardItem {
public:
    explicit RecordingItem(const BkString& text) : GrBoardItem(text) {}
    BkInt32 Show() override
    {
        // The call is noted before the base class runs. The 7 returned here and the 5 from Hide
        // replace the base's results, so a test can tell that a caller hands on what the subclass
        // answered.
        calls += "S";
        GrBoardItem::Show();
        return 7;
    }
    BkInt32 Hide() override
    {
        calls += "H";
        GrBoardItem::Hide();
        return 5;
    }
    std::string calls;
};

// Holds one reference for the length of a scope. A new object starts with a count of 0, so
// wrapping it gives 1, and the release also happens when an ASSERT leaves the test early.
template <class T>
struct Held {
    T* p;
    explicit Held(T* object) : p(object) { BkRefCounted::AddRef(p); }
    ~Held() { BkRefCounted::Release(p); }
    T* operator->() const { return p; }
};

TEST(BoardItem, BlinkingTogglesOnlyOncePeriodAndMarginHavePassed)
{
    SetGameSeconds(10.0);
    Held<RecordingItem> item(new RecordingItem("LIFE"));
    // Turning blinking on stamps the current time as the last toggle, so the first wait counts
    // from 10.0 and not from the item's creation.
    item->SetMode(GrBoardItem::kBlinking);
    EXPECT_FLOAT_EQ(item->GetLastToggleTime(), 10.0f);
    SetGameSeconds(10.505);  // within period + 0.01
    item->Tick();
    EXPECT_EQ(item->calls, "");
    EXPECT_EQ(item->IsShown(), 1);
    // 0.52 s after the stamp a tick toggles, whereas 0.505 s was too early. The new stamp is the
    // time of the tick itself, 10.52, so the next toggle is measured from there: 11.04 is again
    // 0.52 s later.
    SetGameSeconds(10.52);
    item->Tick();
    EXPECT_EQ(item->calls, "H");
    EXPECT_EQ(item->IsShown(), 0);
    EXPECT_NEAR(item->GetLastToggleTime(), 10.52f, 1e-4);
    SetGameSeconds(11.04);
    item->Tick();
    EXPECT_EQ(item->calls, "HS");
    EXPECT_EQ(item->IsShown(), 1);

    // Steady mode never toggles.
    item->SetMode(GrBoardItem::kSteady);
    SetGameSeconds(50.0);
    item->Tick();
    EXPECT_EQ(item->calls, "HS");
}

TEST(BoardItem, LockKeepsTheShownStateAndActivateReappliesIt)
{
    Held<RecordingItem> item(new RecordingItem("AMMO"));
    // Deactivate on a shown item hides the display and returns Hide's result;
    // shown stays 1 because the item is locked first.
    EXPECT_EQ(item->Deactivate(), 5);
    EXPECT_EQ(item->IsLocked(), 1);
    EXPECT_EQ(item->IsShown(), 1);
    EXPECT_EQ(item->calls, "H");
    // Hide on a locked item still reaches the display, which adds the second H, but the remembered
    // state stays at shown. Activate then unlocks and brings that state back with a Show, giving
    // HHS.
    item->Hide();
    EXPECT_EQ(item->IsShown(), 1);
    item->Activate();
    EXPECT_EQ(item->IsLocked(), 0);
    EXPECT_EQ(item->calls, "HHS");

    // A hidden item: Deactivate answers 0 without touching the display, and
    // Activate hides it again.
    item->Hide();
    EXPECT_EQ(item->IsShown(), 0);
    item->calls.clear();
    // Nothing is on display, so Deactivate only locks; the 0 shows that Hide was not called, as
    // the override would have answered 5.
    EXPECT_EQ(item->Deactivate(), 0);
    EXPECT_EQ(item->calls, "");
    item->Show();  // the lock does not stop Show
    EXPECT_EQ(item->IsShown(), 1);
    item->Hide();  // but it stops Hide
    EXPECT_EQ(item->IsShown(), 1);
    // Show changed the remembered state to shown while the item was locked, and the locked Hide
    // could not change it back. Activate therefore ends with a Show, and the record reads SHS.
    item->Activate();
    EXPECT_EQ(item->calls, "SHS");
    item->Hide();
    EXPECT_EQ(item->IsShown(), 0);
    // The value needs more than 32 bits: cut to 32 it would come back as 0x23456789.
    EXPECT_EQ(item->SetUserValue(0x123456789LL), 0x123456789LL);
    EXPECT_EQ(item->GetText(), "AMMO");
}

TEST(Board, AddRefusesADuplicateTextWithoutTakingAReference)
{
    Held<GrBoard> board(new GrBoard());
    Held<RecordingItem> a(new RecordingItem("TIMER"));
    Held<RecordingItem> b(new RecordingItem("TIMER"));
    EXPECT_EQ(board->Add(a.p), 1);
    EXPECT_EQ(a.p->m_refCount, 2);
    // The board tells items apart by text, not by address, so a second object with the text TIMER
    // is refused. Its count stays at 1, which leaves the caller as its sole owner.
    EXPECT_EQ(board->Add(b.p), 0);
    EXPECT_EQ(b.p->m_refCount, 1);
    EXPECT_EQ(board->Items().size(), 1u);
    EXPECT_EQ(board->Find("TIMER"), a.p);
    EXPECT_EQ(board->Find("NONE"), nullptr);

    // An unknown text answers 0; a known one passes the mode to the item and answers 1.
    EXPECT_EQ(board->SetModeByText("NONE", 1), 0);
    EXPECT_EQ(board->SetModeByText("TIMER", 1), 1);
    EXPECT_EQ(a->GetMode(), 1);
    board->Clear();
    EXPECT_EQ(a.p->m_refCount, 1);
    EXPECT_TRUE(board->Items().empty());
}

TEST(Board, WalksSkipItemsThatAnEarlierHookTookOffTheBoard)
{
    // The first item's display hook empties the board (releasing every item)
    // in the middle of each walk: the items after it are not reached.
    struct Clearing : RecordingItem {
        GrBoard* board = nullptr;
        // Off during the preparation, because the Hide calls that set up the ShowAll case run
        // through the same hook and would empty the board before the walk under test.
        bool armed = false;
        Clearing(GrBoard* b) : RecordingItem("CLEAR"), board(b) {}
        BkInt32 Show() override
        {
            const BkInt32 r = RecordingItem::Show();
            Fire();
            return r;
        }
        BkInt32 Hide() override
        {
            const BkInt32 r = RecordingItem::Hide();
            Fire();
            return r;
        }
        // Empties the board from inside a call the board itself is making. The board's references
        // to both items go at that moment; the test's extra ones keep the items readable.
        void Fire()
        {
            if (armed)
                board->Clear();
        }
    };
    struct Case {
        const char* walk;
        std::function<void(GrBoard*)> run;
        bool hidden;  // the items start hidden
    };
    const Case cases[] = {
        {"ActivateAll", [](GrBoard* b) { b->ActivateAll(); }, false},
        {"DeactivateAll", [](GrBoard* b) { b->DeactivateAll(); }, false},
        {"TickAll", [](GrBoard* b) { b->TickAll(); }, false},
        {"ShowAll", [](GrBoard* b) { b->ShowAll(); }, true},
        {"HideAll", [](GrBoard* b) { b->HideAll(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walk);
        // Blinking is switched on at 99 s and the walk runs at 100 s, so one full second has
        // passed, more than the toggle needs. Without this TickAll would call no hook at all.
        SetGameSeconds(99.0);  // blinking from here: a toggle is due at 100 s
        Held<GrBoard> board(new GrBoard());
        auto* clearing = new Clearing(board.p);
        auto* last = new RecordingItem("B");
        board->Add(clearing);
        board->Add(last);
        std::vector<RecordingItem*> items{clearing, last};
        for (RecordingItem* i : items) {
            // Each item now has two references, the board's and the test's. After the hook has
            // cleared the board exactly 1 must be left, which is checked before the test gives up
            // its own.
            BkRefCounted::AddRef(i);  // kept to read afterwards
            i->SetMode(GrBoardItem::kBlinking);
            if (c.hidden)
                i->Hide();
            // Drops the H left by hiding the items, so that only calls made by the walk are
            // counted.
            i->calls.clear();
        }
        SetGameSeconds(100.0);
        clearing->armed = true;
        c.run(board.p);
        EXPECT_EQ(clearing->calls.size(), 1u);
        EXPECT_EQ(last->calls, "");  // off the board before its turn
        EXPECT_TRUE(board->Items().empty());
        for (RecordingItem* i : items) {
            EXPECT_EQ(i->m_refCount, 1);
            BkRefCounted::Release(i);
        }
    }

    // Without a hook every walk reaches every item.
    Held<GrBoard> board(new GrBoard());
    auto* a = new RecordingItem("A");
    auto* b = new RecordingItem("B");
    board->Add(a);
    board->Add(b);
    // New items start out shown, so activating them calls Show and deactivating them calls Hide,
    // which gives SH for each. The board's own active flag follows the two calls.
    board->ActivateAll();
    EXPECT_EQ(board->IsActive(), 1);
    EXPECT_EQ(board->DeactivateAll(), 1);
    EXPECT_EQ(board->IsActive(), 0);
    EXPECT_EQ(a->calls, "SH");
    EXPECT_EQ(b->calls, "SH");
}

// ---- Objectives -------------------------------------------------------------

std::string WriteObjectiveFile(const std::string& id, const std::string& bytes)
{
    // The process id in the name keeps test processes that run at the same time from writing each
    // other's files.
    const std::string path = ::testing::TempDir() + "green_" + id + "_" + std::to_string(::getpid());
    // Binary mode and a write by length, so that zero bytes and CR LF pairs arrive in the file
    // exactly as the case spells them.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ResourceManager::Instance()->SetDescription(id.c_str(), path.c_str(), 0);
    return path;
}

// Goes through the resource manager by id, so the id must have been described before. The tests
// take a reference of their own on the result before they use it.
GrObjective* LoadObjective(const std::string& id)
{
    return BkCast<GrObjective>(ResourceManager::Instance()->GetLoadedResource(id.c_str()));
}

TEST(Objective, TheTitleAndTheTextKeepTheirTerminatingByte)
{
    struct Case {
        const char* id;
        std::string bytes;
        std::string title;
        std::string text;
    };
    // A line ends with a newline or a zero byte, and that byte belongs to the string. The
    // zero-byte case gives its length, 5 + 1 + 4 + 1 + 4 = 15, because a plain literal would stop
    // at the first zero; its "rest" lies beyond the two strings and is not read. Where the data
    // ends first, the string has no terminating byte.
    const std::vector<Case> cases = {
        {"OBJT_LF_OBJ", "Find the key\nOpen the gate", "Find the key\n", "Open the gate"},
        {"OBJT_NUL_OBJ", std::string("Title\0Text\0rest", 15), std::string("Title\0", 6), std::string("Text\0", 5)},
        {"OBJT_CRLF_OBJ", "Title\r\nText\r\n", "Title\r\n", "Text\r\n"},
        {"OBJT_ONE_OBJ", "Only a title", "Only a title", ""},
        {"OBJT_EMPTY_OBJ", "", "", ""},
        {"OBJT_BLANK_OBJ", "\n\n", "\n", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string path = WriteObjectiveFile(c.id, c.bytes);
        GrObjective* objective = LoadObjective(c.id);
        ASSERT_NE(objective, nullptr);
        BkRefCounted::AddRef(objective);
        EXPECT_EQ(objective->GetObjectiveName(), c.id);
        EXPECT_EQ(objective->GetTitle(), c.title);
        EXPECT_EQ(objective->GetText(), c.text);
        EXPECT_EQ(objective->GetState(), GrObjective::kNew);
        EXPECT_STREQ(objective->GetClassRecord()->Name(), "GrObjective");
        EXPECT_EQ(objective->GetTypeTag(), "OBJ");
        BkRefCounted::Release(objective);
        std::remove(path.c_str());
    }
}

TEST(Objective, CopiesOfOneResourceShareOneObjective)
{
    const std::string path = WriteObjectiveFile("OBJT_SHARED_OBJ", "Reach the roof\nClimb the ladder\n");
    GrObjective* first = LoadObjective("OBJT_SHARED_OBJ");
    ASSERT_NE(first, nullptr);
    BkRefCounted::AddRef(first);
    std::remove(path.c_str());  // the second request does not read the file
    GrObjective* second = LoadObjective("OBJT_SHARED_OBJ");
    ASSERT_NE(second, nullptr);
    BkRefCounted::AddRef(second);
    EXPECT_TRUE(second->IsSameAs(first));
    EXPECT_EQ(second->GetTitle(), "Reach the roof\n");

    GrObjectiveList hero;
    EXPECT_EQ(hero.Add(second), 1);
    // The list is given the second object, yet the state is read from the first: completing has to
    // show in both, as the state belongs to what they share.
    hero.Complete("OBJT_SHARED_OBJ");
    EXPECT_EQ(first->GetState(), GrObjective::kComplete);  // completed for every holder
    BkRefCounted::Release(second);
    BkRefCounted::Release(first);

    // A target of another class is refused.
    Held<GrBoard> other(new GrBoard());
    GrObjective source;
    EXPECT_EQ(source.CloneInto(other.p), 0);
}

// Builds an objective straight from a memory stream, past the resource manager, so that two calls
// with one name give two separate objects with separate states. It comes back with one reference,
// which the caller releases.
GrObjective* MakeObjective(const char* name)
{
    auto* objective = new GrObjective();
    const std::string bytes = std::string(name) + " title\n";
    BkMemoryStream stream(64);
    stream.Open(nullptr, nullptr);
    BkStreamWriteCString(&stream, bytes.c_str());
    // Writing leaves the position behind the text; without going back to the start the load would
    // begin there and miss the title.
    stream.GetDevice()->Seek(0, SEEK_SET);
    objective->LoadResource(&stream, name);
    BkRefCounted::AddRef(objective);
    return objective;
}

TEST(ObjectiveList, StatesAddDuplicatesAndCompletion)
{
    GrObjective* a = MakeObjective("OBJ_A_OBJ");
    GrObjective* b = MakeObjective("OBJ_B_OBJ");
    GrObjective* aAgain = MakeObjective("OBJ_A_OBJ");
    EXPECT_EQ(a->GetTitle(), "OBJ_A_OBJ title\n");
    {
        // The list lives in an inner block so that its destructor runs before the last counts are
        // checked: b and aAgain were still listed and must fall from 2 to 1.
        GrObjectiveList list;
        EXPECT_EQ(list.HasNew(), 0);
        EXPECT_EQ(list.Add(a), 1);
        EXPECT_EQ(list.Add(b), 1);
        EXPECT_EQ(list.Add(aAgain), 0);  // same name: refused, no reference
        EXPECT_EQ(aAgain->m_refCount, 1);
        EXPECT_EQ(a->m_refCount, 2);
        EXPECT_EQ(list.HasNew(), 1);
        list.MarkAllSeen();
        EXPECT_EQ(list.HasNew(), 0);
        EXPECT_EQ(a->GetState(), GrObjective::kSeen);

        // A complete objective still listed counts as complete.
        b->SetState(GrObjective::kComplete);
        EXPECT_EQ(list.IsComplete("OBJ_B_OBJ"), 1);
        list.MarkAllSeen();  // only new ones change
        EXPECT_EQ(b->GetState(), GrObjective::kComplete);

        // Completing marks the objective, takes it off the list and drops the list's reference,
        // here from 2 to 1. IsComplete looks at listed objectives, so it answers 0 for this name
        // afterwards, just as for a name that was never added.
        list.Complete("OBJ_A_OBJ");
        EXPECT_EQ(a->GetState(), GrObjective::kComplete);
        EXPECT_EQ(a->m_refCount, 1);
        EXPECT_EQ(list.Find("OBJ_A_OBJ"), nullptr);
        EXPECT_EQ(list.IsComplete("OBJ_A_OBJ"), 0);  // completed and gone
        list.Complete("OBJ_MISSING_OBJ");
        EXPECT_EQ(list.Objectives().size(), 1u);
        // This object was refused earlier and never marked seen, so it is still new and makes
        // HasNew answer 1 again.
        EXPECT_EQ(list.Add(aAgain), 1);  // the name is free again
        EXPECT_EQ(list.HasNew(), 1);
    }
    EXPECT_EQ(b->m_refCount, 1);
    EXPECT_EQ(aAgain->m_refCount, 1);
    BkRefCounted::Release(a);
    BkRefCounted::Release(b);
    BkRefCounted::Release(aAgain);
}

TEST(ObjectiveList, ShowAndHideRunOnceEachAndSkipWhatAHookCompleted)
{
    struct Screen : GrObjective {
        GrObjectiveList* list = nullptr;
        std::string* log = nullptr;
        std::string completes;  // the objective its Show completes
        void Show() override
        {
            *log += "S" + GetObjectiveName();
            if (!completes.empty())
                list->Complete(completes);
        }
        void Hide() override { *log += "H" + GetObjectiveName(); }
    };
    struct Case {
        const char* what;
        const char* completes;  // by the first objective's Show
        const char* shown;
        const char* hidden;
    };
    // With "1" the first objective leaves the list during its own Show, the walk still reaches the
    // second, and only the second is left to hide. With "2" the second is gone before its turn, so
    // it is neither shown nor hidden.
    const Case cases[] = {
        {"nothing completed", "", "S1S2", "S1S2H1H2"},
        {"completes itself", "1", "S1S2", "S1S2H2"},
        {"completes the next", "2", "S1", "S1H1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the list so that it outlives the list, whose objectives keep a pointer
        // to it.
        std::string log;
        GrObjectiveList list;
        auto* one = new Screen();
        auto* two = new Screen();
        for (auto [o, n] : {std::pair{one, "1"}, std::pair{two, "2"}}) {
            // The stream is empty because only the name matters here, and the name is passed to
            // LoadResource separately.
            BkMemoryStream empty(4);
            empty.Open(nullptr, nullptr);
            o->LoadResource(&empty, n);
            o->log = &log;
            o->list = &list;
            EXPECT_EQ(list.Add(o), 1);
        }
        // The list has the only reference to both objectives, so neither pointer may be used once
        // ShowAll has run: the hook may have completed the objective behind it.
        one->completes = c.completes;
        list.ShowAll();
        // The repeated call must add nothing to the log: what is already shown is not shown again,
        // and the same holds for the second HideAll.
        list.ShowAll();
        EXPECT_EQ(log, c.shown);
        list.HideAll();
        list.HideAll();
        EXPECT_EQ(log, c.hidden);
    }
}

}  // namespace

namespace {

// The sample game's objectives: every OBJ resource that data/resource.dat
// describes loads with a title line and a text line.
TEST(Objective, TheSampleObjectivesLoadWithATitleAndAText)
{
    const std::string root = std::string(KETH_SOURCE_DIR) + "/data/";
    FILE* dat = std::fopen((root + "resource.dat").c_str(), "rb");
    ASSERT_NE(dat, nullptr);
    char id[256], path[256];
    int offset = 0, found = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, dat)) {
        // Lines without all three fields and lines starting with # are skipped. The width of 255
        // leaves room for the terminating zero in the 256-byte buffers.
        if (std::sscanf(line, "%255s %255s %d", id, path, &offset) != 3 || id[0] == '#')
            continue;
        const std::string name(id);
        // The length is tested first, since size() - 4 would wrap around for a shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, "_OBJ") != 0)
            continue;
        SCOPED_TRACE(name);
        std::string file = root + path;
        // Paths in the data file may use backslashes, which are turned into slashes so that the
        // file opens on any platform.
        for (char& c : file)
            if (c == '\\')
                c = '/';
        ResourceManager::Instance()->SetDescription(id, file.c_str(), offset);
        GrObjective* objective = BkCast<GrObjective>(ResourceManager::Instance()->GetLoadedResource(id));
        ASSERT_NE(objective, nullptr);
        BkRefCounted::AddRef(objective);
        // More than one byte means that at least one character stands before the newline, so a
        // blank line does not count as a title or a text.
        EXPECT_GT(objective->GetTitle().size(), 1u);
        EXPECT_EQ(objective->GetTitle().back(), '\n');
        EXPECT_GT(objective->GetText().size(), 1u);
        EXPECT_EQ(objective->GetText().back(), '\n');
        BkRefCounted::Release(objective);
        ++found;
    }
    std::fclose(dat);
    // Guards against a run that checks nothing: if no line matched the _OBJ ending, the loop would
    // finish without a single failure.
    EXPECT_GE(found, 3);
}

}  // namespace
