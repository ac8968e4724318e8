/*
 * Exercises a board control as a registry of themes by id plus a stack whose top theme is the one
 * shown, then the console commands log and set_life. The fixture registers its themes up front;
 * the tests push, pop or query through the board and read the effect from the themes' flags,
 * reference counts and recorded values. The command tests work on shared objects instead, the
 * frontend's own board and the GrSpy instance, so they clear the themes or the hero they set at
 * their end.
 */
#include "hud/boardcontrol.h"
#include "hud/boardcontroltheme.h"
#include "frontend/kefrontend.h"

#include "bkcommand.h"
#include "gractor.h"
#include "grspy.h"

#include "scriptedstate.h"
#include "skillstandin.h"

#include <gtest/gtest.h>

#include <string>

using frontendtest::PlainTheme;
using frontendtest::RecordingInGameTheme;

namespace {

// Returns what the command printed to stdout. Only one capture can be open at a time, so calls
// must not nest.
std::string RunLine(const char* line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line);
    return testing::internal::GetCapturedStdout();
}

bool Shown(const BoardControlTheme* theme) { return (theme->m_flags & BoardControlTheme::kShown) != 0; }

// A board control with the null theme (0), an in-game theme (1) and a button
// bar (2); each theme is held by the board alone.
class Themes : public testing::Test {
protected:
    void SetUp() override
    {
        // Id 0 bypasses Add, which takes a reference on its theme and so needs a real object.
        m_board.AddTheme(0, nullptr);
        m_hud = Add(1, new RecordingInGameTheme());
        m_bar = Add(2, new PlainTheme());
    }
    void TearDown() override { m_board.ClearThemes(); }

    // The temporary reference keeps the theme alive across AddTheme; releasing it leaves the board
    // as sole holder with a count of 1.
    template <class T>
    T* Add(BkInt32 id, T* theme)
    {
        BkRefCounted::AddRef(theme);
        EXPECT_EQ(m_board.AddTheme(id, theme), 1);
        BkRefCounted::Release(theme);
        return theme;
    }

    BoardControl m_board;
    // Borrowed pointers: the board's references keep both themes alive until ClearThemes.
    RecordingInGameTheme* m_hud = nullptr;
    PlainTheme* m_bar = nullptr;
};

TEST_F(Themes, AddedThemesAreBuiltAndHidden)
{
    for (BoardControlTheme* theme : {static_cast<BoardControlTheme*>(m_hud), static_cast<BoardControlTheme*>(m_bar)}) {
        // Compares the whole flag word, so kShown and every other flag must be clear.
        EXPECT_EQ(theme->m_flags, BoardControlTheme::kBuilt);
        EXPECT_NE(theme->m_root, nullptr);
        EXPECT_EQ(theme->m_refCount, 1);
    }
    EXPECT_EQ(m_board.Update(), 0);  // nothing on the stack
}

TEST_F(Themes, AddingAUsedIdOrARegisteredThemeIsRefused)
{
    // The test's own reference lets it check the count after the refusals.
    auto* other = new PlainTheme();
    BkRefCounted::AddRef(other);
    EXPECT_EQ(m_board.AddTheme(1, other), 0);    // id in use
    EXPECT_EQ(m_board.AddTheme(0, other), 0);    // the null entry's id
    EXPECT_EQ(m_board.AddTheme(7, m_bar), 0);    // theme registered under 2
    EXPECT_EQ(m_board.AddTheme(8, nullptr), 0);  // the null theme, registered under 0
    EXPECT_EQ(other->m_flags, 0);                // untouched: not built
    EXPECT_EQ(other->m_refCount, 1);
    EXPECT_EQ(m_bar->m_refCount, 1);
    // The same object is accepted under 7, so the refusals above neither spoiled it nor left that
    // id taken.
    EXPECT_EQ(m_board.AddTheme(7, other), 1);
    BkRefCounted::Release(other);
}

TEST_F(Themes, PushingTheThemeOnTopKeepsOneEntry)
{
    EXPECT_EQ(m_board.PushTheme(1), 1);
    EXPECT_EQ(m_board.PushTheme(1), 1);
    EXPECT_EQ(m_board.Stack().size(), 1u);
    EXPECT_TRUE(Shown(m_hud));
    // One reference from the registration and one from the stack entry; the repeated push added
    // none.
    EXPECT_EQ(m_hud->m_refCount, 2);
    // Popping it uncovers what was below: the bar.
    EXPECT_EQ(m_board.PushTheme(2), 1);
    EXPECT_EQ(m_board.PushTheme(1), 1);
    EXPECT_FALSE(Shown(m_bar));
    EXPECT_EQ(m_board.PopTheme(1), 1);
    EXPECT_TRUE(Shown(m_bar));
    EXPECT_EQ(m_bar->pushes, 1);  // uncovering is not a push
}

TEST_F(Themes, TheNullThemeBlanksTheHudUntilItIsPopped)
{
    ASSERT_EQ(m_board.PushTheme(1), 1);
    EXPECT_EQ(m_board.PushTheme(0), 1);
    EXPECT_FALSE(Shown(m_hud));
    // With the null theme on top Update answers 1, while an empty stack gives 0.
    EXPECT_EQ(m_board.Update(), 1);
    // The HUD under the null theme is not popped.
    EXPECT_EQ(m_board.PopTheme(1), 0);
    EXPECT_EQ(m_board.Stack().size(), 2u);
    EXPECT_FALSE(Shown(m_hud));
    EXPECT_EQ(m_board.PopTheme(0), 1);
    EXPECT_TRUE(Shown(m_hud));
    EXPECT_EQ(m_board.Stack().size(), 1u);
}

TEST_F(Themes, UnknownIdsChangeNothing)
{
    ASSERT_EQ(m_board.PushTheme(2), 1);
    // A refused push must not hide the theme that is on top.
    EXPECT_EQ(m_board.PushTheme(9), 0);
    EXPECT_EQ(m_board.PopTheme(9), 0);
    EXPECT_EQ(m_board.Stack().size(), 1u);
    EXPECT_TRUE(Shown(m_bar));
}

TEST_F(Themes, LogReachesOnlyAnInGameThemeOnTop)
{
    // The cases share one board and run in order, each pushing onto what the last one left: the
    // HUD, then the null theme, then the bar. Reordering them changes what lies on top.
    struct Case {
        const char* what;
        BkInt32 top;  // -1: empty stack
        BkInt32 answer;
    } cases[] = {
        {"empty stack", -1, 0},
        {"the HUD", 1, 1},
        {"the null theme over it", 0, 0},
        {"a button bar", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.top >= 0)
            m_board.PushTheme(c.top);
        // Cleared after the push, so the count below covers this case's Log call alone.
        m_hud->lines.clear();
        EXPECT_EQ(m_board.Log("door open"), c.answer);
        // The answer doubles as the expected number of recorded lines, 1 or 0.
        EXPECT_EQ(m_hud->lines.size(), size_t(c.answer));
    }
}

TEST_F(Themes, TheTimerGoesToTheHudWhereverItIs)
{
    // The HUD is registered but not pushed at all, and the timer calls still reach it.
    m_board.PushTheme(2);
    EXPECT_EQ(m_board.SetTimerValue(90.0f), 1);
    EXPECT_EQ(m_board.SetTimerBlink(1), 1);
    EXPECT_EQ(m_hud->timer, 90.0f);
    EXPECT_EQ(m_hud->blink, 1);
    BoardControl empty;
    EXPECT_EQ(empty.SetTimerValue(1.0f), 0);
    EXPECT_EQ(empty.SetTimerBlink(1), 0);
}

TEST(BoardControlCreate, RegistersTheNullThemeAndTheCompleteClasses)
{
    BoardControl board;
    EXPECT_EQ(board.CreateThemes(), 1);
    EXPECT_TRUE(board.HasTheme(0));
    // The null here is the entry's own value, so it takes HasTheme to tell that id 0 is
    // registered.
    EXPECT_EQ(board.FindTheme(0), nullptr);
    EXPECT_EQ(board.PushTheme(0), 1);
    EXPECT_EQ(board.ClearThemes(), 1);
    EXPECT_FALSE(board.HasTheme(0));
}

TEST(BoardControlCommands, LogTakesExactlyOneMessage)
{
    KeFrontend* frontend = KeFrontend::Instance();
    BoardControl& board = frontend->m_boardControl;
    auto* hud = new RecordingInGameTheme();
    BkRefCounted::AddRef(hud);
    ASSERT_EQ(board.AddTheme(41, hud), 1);
    // The log command writes to the frontend's board, so the recording theme has to be on top
    // there.
    board.PushTheme(41);

    EXPECT_EQ(RunLine("log \"door open\""), "");
    // Without quotes the two words count as two arguments, and the help is printed instead of a
    // line being logged.
    EXPECT_EQ(RunLine("log a b").find("Log a msg in the Boardcontrol : log message") != std::string::npos, true);
    EXPECT_NE(RunLine("log").find("Log a msg in the Boardcontrol : log message"), std::string::npos);
    ASSERT_EQ(hud->lines.size(), 1u);
    EXPECT_EQ(hud->lines[0].find("door open") != std::string::npos, true);

    board.ClearThemes();
    BkRefCounted::Release(hud);
}

TEST(BoardControlCommands, SetLifeClampsToTheMaximumAndNeedsAHero)
{
    GrSpy* spy = GrSpy::GetInstance();
    ASSERT_NE(spy, nullptr);
    spy->SetHero(nullptr);
    const std::string noHero = RunLine("set_life 5");
    // rfind from position 0 is a prefix test, so further text may follow.
    EXPECT_EQ(noHero.rfind("no hero\n", 0), 0u) << noHero;

    auto* hero = new skilltest::NodeActor();
    BkRefCounted::AddRef(hero);
    hero->SetMaxHitPoints(1000);
    hero->SetHitPoints(300);
    spy->SetHero(hero);
    // One hero runs through the cases in order: 300 at first, 5000 cut to the maximum of 1000,
    // then -20 taken as it is, since there is no clamp at zero. The last query still reads -20,
    // which shows that the refused "none" and "1e39" changed nothing.
    struct Case {
        const char* line;
        const char* printed;
    } cases[] = {
        {"set_life", "Life is 300\n"},
        {"set_life 5000", "Life is 1000\n"},
        {"set_life 250abc", "set_life: 250abc is not a whole number from -2147483648 to 2147483647\n"},
        {"set_life   -20", "Life is -20\n"},
        {"set_life none", "set_life: none is not a whole number from -2147483648 to 2147483647\n"},
        {"set_life 1e39", "set_life: 1e39 is not a whole number from -2147483648 to 2147483647\n"},
        {"set_life", "Life is -20\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string out = RunLine(c.line);
        if (std::string(c.printed).rfind("Life is", 0) == 0) {
            EXPECT_EQ(out, c.printed);
        } else {
            EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;  // a refusal is followed by the help
        }
    }
    // The spy lets go of the hero before the test drops its own reference, so it is not left
    // pointing at a released actor.
    spy->SetHero(nullptr);
    BkRefCounted::Release(hero);
}

}  // namespace
