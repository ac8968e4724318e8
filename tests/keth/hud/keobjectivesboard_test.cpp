// The objectives board: held up with its key, built from the hero's
// objectives, closed when the key is let go.
#include "hud/keobjectivesboard.h"
#include "hud/keboardentry.h"

#include "gamebindings.h"
#include "headlessrenderer.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "bkstream.h"
#include "grheroactor.h"
#include "grobjective.h"
#include "grspy.h"
#include "s2dtext.h"

#include "herostandin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An objective of the ID with a title line and, when given, a text line.
GrObjective* MakeObjective(const char* id, const char* text)
{
    // Writes the title and text into a memory stream and loads the objective from it as from a
    // resource. With an empty text the data end at the newline after the title, which gives an
    // objective without a text line.
    auto* objective = new GrObjective();
    const std::string bytes = std::string("title\n") + text;
    BkMemoryStream stream(64);
    stream.Open(nullptr, nullptr);
    BkStreamWriteCString(&stream, bytes.c_str());
    // Writing leaves the stream at its end; without going back to the start, the load would find
    // nothing to read.
    stream.GetDevice()->Seek(0, SEEK_SET);
    objective->LoadResource(&stream, id);
    return objective;
}

// A board and a hero on a clock the test moves by hand. The clock, its frequency and GrSpy's hero
// are global, so TearDown puts them back.
class ObjectivesBoard : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        frontendtest::HeadlessRenderer::SetUp();
        ASSERT_TRUE(frontendtest::GameBindings::Load());
        m_savedFrequency = BkCounterFrequency;
        // At 1000 counts a second, one count of m_total is one millisecond, so Frame can add its
        // `ms` directly.
        BkCounterFrequency = 1000;
        m_clock = BkGameTimer::Instance();
        m_clock->m_total = 0;
        hero = new stagetest::StandInHero();
        BkRefCounted::AddRef(hero);
        GrSpy::GetInstance()->SetHero(hero);
        board = new KeObjectivesBoard();
        BkRefCounted::AddRef(board);
    }
    void TearDown() override
    {
        frontendtest::GameBindings::Release("VK_TAB");
        BkRefCounted::Release(board);
        GrSpy::GetInstance()->SetHero(nullptr);
        BkRefCounted::Release(hero);
        m_clock->Reset();
        BkCounterFrequency = m_savedFrequency;
        frontendtest::HeadlessRenderer::TearDown();
    }
    // One frame of `ms`, the key held or not.
    BkInt32 Frame(bool held, BkInt64 ms = 10)
    {
        if (held)
            frontendtest::GameBindings::Press("VK_TAB");
        else
            frontendtest::GameBindings::Release("VK_TAB");
        BkControlerManager::Instance()->Update();
        // The clock moves before the board's step, so the board already sees this frame's time;
        // Frame(true, 0) opens it without any time passing.
        m_clock->m_total += ms;
        return board->Update();
    }
    // Null when the board has no item of that name, so it can be used to check that a line is
    // absent. Line reads through the result and needs an entry that exists and holds a text.
    KeBoardEntry* Entry(const char* name) { return static_cast<KeBoardEntry*>(board->Find(name)); }
    S2dText* Line(const char* name) { return static_cast<S2dText*>(Entry(name)->GetItem()); }

    stagetest::StandInHero* hero = nullptr;
    KeObjectivesBoard* board = nullptr;
    BkGameTimer* m_clock = nullptr;

private:
    BkInt64 m_savedFrequency = 0;
};

TEST_F(ObjectivesBoard, HeldForOneFrameItShowsThenClosesAndMarksSeen)
{
    GrObjectiveList* list = hero->GetObjectives();
    list->Add(MakeObjective("ONE_OBJ", "Reach the platform"));
    list->Add(MakeObjective("TWO_OBJ", ""));
    list->Add(MakeObjective("THREE_OBJ", "Open the door"));
    // Completed before the board opens, because the lines are built at opening.
    list->Objectives()[2]->SetState(GrObjective::kComplete);
    EXPECT_EQ(board->GetTitle(), "undefined");

    // The result is 0 while the board is held open and 1 in the frame that closes it, the reverse
    // of the inventory board's.
    EXPECT_EQ(Frame(true), 0);
    EXPECT_EQ(board->IsActive(), 1);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 0);
    EXPECT_EQ(list->IsShown(), 1);
    // The background, the title and two lines: the second objective has no
    // text and takes no line.
    ASSERT_EQ(board->Items().size(), 4u);
    EXPECT_EQ(board->Items()[0]->GetText(), "ID_OBJECTIVE_BACKGROUND_TEX");
    EXPECT_EQ(Line("a")->GetText(), "undefined");
    frontendtest::ExpectRect(Line("a"), 0.0f, 0.0f, 1.0f, 0.1f);
    // Each line's name is one "a" longer than the one before, starting from the title's "a". Names
    // and places count shown lines, not objectives: the third objective is "aaa" at 0.35, right
    // below "aa" at 0.3, with no gap for the second.
    EXPECT_EQ(Line("aa")->GetText(), "Reach the platform");
    frontendtest::ExpectRect(Line("aa"), 0.25f, 0.3f, 0.75f, 0.05f);  // clipped at the right edge
    EXPECT_EQ(Line("aaa")->GetText(), "Open the door");
    frontendtest::ExpectRect(Line("aaa"), 0.25f, 0.35f, 0.75f, 0.05f);
    // New: blinking; complete: grey and steady.
    EXPECT_EQ(Entry("aa")->GetMode(), GrBoardItem::kBlinking);
    EXPECT_EQ(Entry("aaa")->GetMode(), GrBoardItem::kSteady);
    kit::Rgba corners[4];
    Line("aaa")->BrushColours(corners);
    EXPECT_EQ(corners[0].r, 200);
    EXPECT_EQ(corners[3].a, 200);
    EXPECT_TRUE(OnScreen(Line("aa")));
    S2dText* first = Line("aa");

    EXPECT_EQ(Frame(false), 1);
    EXPECT_EQ(board->IsActive(), 0);
    EXPECT_TRUE(board->Items().empty());
    EXPECT_FALSE(OnScreen(first));
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    // Closing is what marks the objectives as seen, so "ONE_OBJ" is no longer new after a single
    // frame on show.
    EXPECT_EQ(list->HasNew(), 0);
    EXPECT_EQ(list->IsShown(), 0);
    EXPECT_EQ(board->CloseBoard(), 0);  // closed already
}

TEST_F(ObjectivesBoard, ANewLineBlinksEveryHalfSecond)
{
    hero->GetObjectives()->Add(MakeObjective("ONE_OBJ", "Reach the platform"));
    Frame(true, 0);
    KeBoardEntry* line = Entry("aa");
    std::vector<BkInt32> visible;
    // The clock reads 505, 515, 1015 and 1035 in turn. The line is still visible at 505, hidden at
    // 515 and 1015, and back at 1035.
    for (BkInt64 ms : {505, 10, 500, 20}) {
        Frame(true, ms);
        visible.push_back(line->GetItem()->m_visible);
    }
    EXPECT_EQ(visible, (std::vector<BkInt32>{1, 0, 0, 1}));
}

TEST_F(ObjectivesBoard, TheTitleAndChangesShowOnlyWhenReopened)
{
    Frame(true);
    board->SetTitle("Mission");
    hero->GetObjectives()->Add(MakeObjective("ONE_OBJ", "Reach the platform"));
    Frame(true);
    // The open board keeps the lines it was built with; the new title and objective wait for the
    // close and reopening below.
    EXPECT_EQ(Line("a")->GetText(), "undefined");
    EXPECT_EQ(Entry("aa"), nullptr);
    Frame(false);
    Frame(true);
    EXPECT_EQ(Line("a")->GetText(), "Mission");
    EXPECT_NE(Entry("aa"), nullptr);
}

TEST_F(ObjectivesBoard, WithoutAHeroTheBoardClosesAndIsEmptied)
{
    Frame(true);
    ASSERT_EQ(board->IsActive(), 1);
    GrSpy::GetInstance()->SetHero(nullptr);
    // The key is still held, so it is the missing hero that closes the board.
    EXPECT_EQ(Frame(true), 1);
    EXPECT_EQ(board->IsActive(), 0);
    EXPECT_TRUE(board->Items().empty());
    EXPECT_EQ(hero->m_inventoryScreenFlag, 0);  // no hero to give it back to
}

}  // namespace
