// Code panel play: keypad and value grid driven by the game's own bindings,
// frame by frame, with the game clock stepped by hand.
#include "actors/kecodepanel.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"

#include "gamebindings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The keys released before a frame's own keys go down. A key used in a step but left out of this
// list would stay down in the frames and tests that follow.
const char* const kKeys[] = {"VK_LEFT", "VK_RIGHT", "VK_UP", "VK_DOWN", "VK_RETURN", "VK_BACK"};

// Sets up what a panel needs to be played: loaded bindings, its own key context, a clock at a
// known time and the length of one key press in clock ticks. A test moves clock->m_total, sends a
// controller frame and then calls the panel's Update. The order matters, as the panel acts on the
// keys of the latest controller frame and on the time at that moment.
class CodePanelPlay : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(frontendtest::GameBindings::Load());
        // The panel keys are read in their own context, as while a level shows a panel.
        ASSERT_EQ(BkControlerManager::Instance()->PushContext("CodePanel"), 1);
        // The timer is shared through Instance(), so a fixed start time keeps a test free of the
        // time an earlier one reached.
        clock = BkGameTimer::Instance();
        clock->m_total = 1000;
        // The press time in counter ticks, cut to a whole number: a counter of 1000 ticks a second
        // would give 150.
        pressTicks = BkInt64(double(BkCounterFrequency) * 0.15);
        // With a zero length the scenarios could not tell a running press from one that is over.
        ASSERT_GT(pressTicks, 0);
    }
    void TearDown() override
    {
        // The key state outlives the fixture object, so the last frame's keys are let go before
        // the context is popped.
        for (const char* key : kKeys)
            frontendtest::GameBindings::Release(key);
        BkControlerManager::Instance()->PopContext("CodePanel");
    }
    // One controller frame with these keys down (every other key up).
    static void Keys(std::initializer_list<const char*> keys)
    {
        for (const char* key : kKeys)
            frontendtest::GameBindings::Release(key);
        for (const char* key : keys)
            frontendtest::GameBindings::Press(key);
        // Passes the new key state on to the bindings. The panel's own Update is left to the
        // caller, who may want to check what it returns.
        BkControlerManager::Instance()->Update();
    }

    BkGameTimer* clock = nullptr;
    // Length of one press in clock ticks. Adding it to m_total ends a press begun at the earlier
    // time.
    BkInt64 pressTicks = 0;
};

// A keypad of `rows` rows of four keys, without sprites: the play alone.
struct Keypad {
    // Sets the layout by hand in place of loading a description. Keys count along the rows, four
    // to a row, so the key at column 1 of row 1 enters 1 * 4 + 1 = 5.
    explicit Keypad(BkInt32 rows)
    {
        panel.m_rows = rows;
        panel.m_keyCount = rows * 4;
    }
    KeCodePanelType1 panel;
};

// One scenario step: keys down this frame, game time advanced before the
// update, and what the update, state, result and entered code must be.
struct Step {
    // The complete key state of the step. An empty list means that no key is down.
    std::vector<const char*> keys;
    BkInt64 advance;  // in press lengths (0.15 s); -1 for one tick
    // Update gives 1 while the play goes on and 0 once it has ended. State is 0 during entry, 1
    // when solved and 2 when failed or cancelled. Result is the index of the matching valid code,
    // or -1.
    BkInt32 update, state, result;
    // A place without a digit holds -1. RunScenario indexes this list without a bounds check, so
    // each step must give five values.
    std::vector<BkInt32> entered;  // the five places
};

// Plays the steps in order on one panel. Each step moves the clock, sets the keys, runs the
// controller and then the panel, so time and keys are both current when the panel looks at them.
// The panel keeps its state from step to step, so a step's expected values depend on those before
// it.
void RunScenario(KeCodePanelType1& panel, BkGameTimer* clock, BkInt64 pressTicks,
                 const std::vector<Step>& steps)
{
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        // An advance of 0 leaves the clock still, 1 ends a running press, and -1 moves one tick so
        // that the press is still running.
        clock->m_total += step.advance < 0 ? 1 : step.advance * pressTicks;
        // The same work as Keys, written out because that takes an initializer_list and a step
        // holds a vector.
        for (const char* key : kKeys)
            frontendtest::GameBindings::Release(key);
        for (const char* key : step.keys)
            frontendtest::GameBindings::Press(key);
        BkControlerManager::Instance()->Update();
        EXPECT_EQ(panel.Update(), step.update);
        EXPECT_EQ(panel.m_state, step.state);
        EXPECT_EQ(panel.m_result, step.result);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(panel.m_enteredCode.At(i), step.entered[size_t(i)]) << "place " << i;
    }
}

TEST(CodeValues, KeypadCodesFillPlacesInOrderAndCompareWhole)
{
    KeCodeType1 code;
    EXPECT_EQ(code.IsComplete(), 0);
    // The digits go to the first empty place, so the code reads 3, 1, 4, 1, 5 from place 0 on.
    for (BkInt32 k : {3, 1, 4, 1, 5})
        code.AddDigit(k);
    EXPECT_EQ(code.IsComplete(), 1);
    code.AddDigit(9);  // a full code is left alone
    EXPECT_EQ(code.Equals(KeCodeType1(3, 1, 4, 1, 5)), 1);
    // The codes differ in the last place alone, so a comparison that stopped early would call them
    // equal.
    EXPECT_EQ(code.Equals(KeCodeType1(3, 1, 4, 1, 6)), 0);
    KeCodeType1 copy(code);
    // Clearing the source after the copy shows that the copy has digits of its own.
    code.Clear();
    EXPECT_EQ(code.Equals(KeCodeType1()), 1);
    EXPECT_EQ(copy.Equals(KeCodeType1(3, 1, 4, 1, 5)), 1);
    EXPECT_STREQ(copy.GetClassRecord()->Name(), "KeCodeType1");

    KeCodeType2 grid;
    EXPECT_EQ(grid.IsEmpty(), 1);
    grid.Resize(4, 5);
    // Resize makes 4 * 5 = 20 values, all zero.
    EXPECT_EQ(grid.Values(), std::vector<BkInt32>(20, 0));
    KeCodeType2 twice;
    // Assign appends to what is there: the first call gives 20 values and the second 40.
    twice.Assign(grid);
    twice.Assign(grid);
    EXPECT_EQ(twice.Values().size(), 40u);
    // 40 values against 20. Every value is zero, so the length is what makes the two unequal.
    EXPECT_EQ(twice.SameLength(grid), 0);
    EXPECT_EQ(twice.Equals(grid), 0);
    EXPECT_STREQ(grid.GetClassRecord()->Name(), "KeCodeType2");
}

TEST_F(CodePanelPlay, FivePressesOfAValidCodeReportTheFirstEqualCode)
{
    Keypad pad(3);
    // This code takes index 0 and does not match. The next two are the same, at indices 1 and 2,
    // and the result must be the lower one.
    pad.panel.AddValidCode(KeCodeType1(9, 9, 9, 9, 9));
    pad.panel.AddValidCode(KeCodeType1(0, 1, 1, 5, 5));
    pad.panel.AddValidCode(KeCodeType1(0, 1, 1, 5, 5));
    // Five values like a keypad code but of the grid's class. The count of three below shows that
    // it was not added.
    KeCodeType2 otherKind(std::vector<BkInt32>(5, 0));
    pad.panel.AddValidCode(otherKind);  // ignored
    ASSERT_EQ(pad.panel.m_validCodes.size(), 3u);
    // The cursor starts on key 0, moves right to key 1 and down to key 5. While a press runs, the
    // keys wait. When a step's advance ends the press, the same update reads that step's key,
    // which is how one update can close a press and begin the next.
    RunScenario(pad.panel, clock, pressTicks,
                {
                    {{"VK_RETURN"}, 0, 1, 0, -1, {0, -1, -1, -1, -1}},
                    {{}, 1, 1, 0, -1, {0, -1, -1, -1, -1}},  // press over, no key
                    {{"VK_RIGHT"}, 0, 1, 0, -1, {0, -1, -1, -1, -1}},
                    {{"VK_RETURN"}, 0, 1, 0, -1, {0, 1, -1, -1, -1}},
                    // Read in step 3 when the first press ends.
                    {{"VK_RETURN"}, 1, 1, 0, -1, {0, 1, 1, -1, -1}},
                    {{"VK_DOWN"}, 1, 1, 0, -1, {0, 1, 1, -1, -1}},
                    {{"VK_RETURN"}, 0, 1, 0, -1, {0, 1, 1, 5, -1}},
                    // The fifth press, read in step 3, solves and ends in that update.
                    {{"VK_RETURN"}, 1, 0, 1, 1, {0, 1, 1, 5, 5}},
                });
    EXPECT_EQ(pad.panel.m_pressed, 1);  // the pressed key still shows
}

TEST_F(CodePanelPlay, ASolveReadInTheFirstStepEndsOnTheNextUpdate)
{
    Keypad pad(2);
    // Code of zeros, so the cursor can stay on its first key for all five presses.
    pad.panel.AddValidCode(KeCodeType1(0, 0, 0, 0, 0));
    std::vector<Step> steps;
    // Two steps for each of the first four digits: the press itself, then a press length with no
    // key down. No press is running when the fifth digit comes, so it is read at the start of the
    // update.
    for (int i = 0; i < 4; ++i) {
        std::vector<BkInt32> entered(5, -1);
        for (int k = 0; k <= i; ++k)
            entered[size_t(k)] = 0;
        steps.push_back({{"VK_RETURN"}, 0, 1, 0, -1, entered});
        std::vector<BkInt32> same = entered;
        steps.push_back({{}, 1, 1, 0, -1, same});
    }
    // The fifth digit solves the code, yet this update still returns 1. The end is reported by the
    // next one.
    steps.push_back({{"VK_RETURN"}, 0, 1, 1, 0, {0, 0, 0, 0, 0}});
    // Still within the press: ended since solved.
    steps.push_back({{"VK_BACK"}, -1, 0, 1, 0, {0, 0, 0, 0, 0}});
    RunScenario(pad.panel, clock, pressTicks, steps);
}

TEST_F(CodePanelPlay, AWrongCodeIsWipedWhenItsPressEndsAndNoSixthKeyIsRead)
{
    Keypad pad(3);
    // Pressing the first key five times enters zeros, which this code of ones cannot match.
    pad.panel.AddValidCode(KeCodeType1(1, 1, 1, 1, 1));
    std::vector<Step> steps;
    std::vector<BkInt32> entered(5, -1);
    for (int i = 0; i < 5; ++i) {
        entered[size_t(i)] = 0;
        // From the second press on, each step ends the press before it. The fifth digit sets state
        // 2 at once, but the wrong digits stay in place until its own press is over.
        steps.push_back({{"VK_RETURN"}, i == 0 ? 0 : 1, 1, i == 4 ? 2 : 0, -1, entered});
    }
    // Within the press the keys are not read: no sixth digit, no cursor move.
    steps.push_back({{"VK_RETURN"}, -1, 1, 2, -1, entered});
    steps.push_back({{"VK_RIGHT"}, -1, 1, 2, -1, entered});
    // The press ends: the wrong code is wiped, entry starts again with this key.
    steps.push_back({{"VK_RETURN"}, 1, 1, 0, -1, {0, -1, -1, -1, -1}});
    RunScenario(pad.panel, clock, pressTicks, steps);
    // The move to the right was dropped, not kept for later: the cursor is still in column 0.
    EXPECT_EQ(pad.panel.m_column, 0);
}

TEST_F(CodePanelPlay, NoValidCodeMeansEveryFifthPressFails)
{
    Keypad pad(1);
    for (int i = 0; i < 5; ++i) {
        // Moving the clock first ends the press of the round before, so each round enters one
        // digit.
        clock->m_total += pressTicks;
        Keys({"VK_RETURN"});
        pad.panel.Update();
    }
    EXPECT_EQ(pad.panel.m_state, 2);
    EXPECT_EQ(pad.panel.m_result, -1);
}

TEST_F(CodePanelPlay, TheClearKeyIsBelowTheLastRowAndWipesTheEntry)
{
    Keypad pad(3);
    // Expected cursor place after each key. The three rows are 0 to 2, so row 3 stands for the
    // line below them, where the clear key is reached in column 3 from any column.
    struct Move {
        const char* key;
        BkInt32 column, row;
    } moves[] = {
        {"VK_RIGHT", 1, 0}, {"VK_DOWN", 1, 1}, {"VK_DOWN", 1, 2},
        {"VK_DOWN", 3, 3},  // the clear key
        {"VK_DOWN", 3, 3},  {"VK_LEFT", 3, 3}, {"VK_RIGHT", 3, 3},
        {"VK_UP", 3, 2},    // back onto the bottom-right key
        {"VK_RIGHT", 3, 2}, {"VK_UP", 3, 1},   {"VK_UP", 3, 0}, {"VK_UP", 3, 0},
        {"VK_LEFT", 2, 0},  {"VK_LEFT", 1, 0}, {"VK_LEFT", 0, 0}, {"VK_LEFT", 0, 0},
    };
    // The clock stands still through all the moves. Moving the cursor starts no press, so each key
    // is read at once.
    for (const Move& m : moves) {
        SCOPED_TRACE(m.key + std::string(" to ") + std::to_string(m.column) + "," + std::to_string(m.row));
        Keys({m.key});
        EXPECT_EQ(pad.panel.Update(), 1);
        EXPECT_EQ(pad.panel.m_column, m.column);
        EXPECT_EQ(pad.panel.m_row, m.row);
    }
    // Two digits, then the clear key.
    for (int i = 0; i < 2; ++i) {
        clock->m_total += pressTicks;
        Keys({"VK_RETURN"});
        pad.panel.Update();
    }
    EXPECT_EQ(pad.panel.m_enteredCode.At(1), 0);
    // From column 0 of row 0, three moves down pass rows 1 and 2 and land on the clear key, and
    // the last key presses it.
    for (const char* key : {"VK_DOWN", "VK_DOWN", "VK_DOWN", "VK_RETURN"}) {
        clock->m_total += pressTicks;
        Keys({key});
        pad.panel.Update();
    }
    EXPECT_EQ(pad.panel.m_row, 3);
    // The clear key empties the entry without ending the play, so state stays 0.
    EXPECT_EQ(pad.panel.m_enteredCode.At(0), -1);
    EXPECT_EQ(pad.panel.m_state, 0);
}

TEST_F(CodePanelPlay, CancelEndsWithNoResultInTheUpdateOrTheNextOne)
{
    {
        // No press is running, so the cancel is read and reported in one update.
        SCOPED_TRACE("read in the first step");
        Keypad pad(2);
        pad.panel.AddValidCode(KeCodeType1(0, 0, 0, 0, 0));
        Keys({"VK_BACK"});
        EXPECT_EQ(pad.panel.Update(), 0);
        EXPECT_EQ(pad.panel.m_state, 2);
        EXPECT_EQ(pad.panel.m_result, -1);
    }
    {
        // Here the cancel is read in the update that ends a press. That update sets state 2 but
        // returns 1, and the next returns 0.
        SCOPED_TRACE("read when a press ends");
        Keypad pad(2);
        pad.panel.AddValidCode(KeCodeType1(0, 0, 0, 0, 0));
        Keys({"VK_RETURN"});
        EXPECT_EQ(pad.panel.Update(), 1);
        clock->m_total += pressTicks;
        Keys({"VK_BACK"});
        EXPECT_EQ(pad.panel.Update(), 1);
        EXPECT_EQ(pad.panel.m_state, 2);
        // No key and no further time are needed for the end to be reported.
        Keys({});
        EXPECT_EQ(pad.panel.Update(), 0);
        EXPECT_EQ(pad.panel.m_result, -1);
    }
}

// A 4 x 5 grid without sprites.
struct Grid {
    Grid()
    {
        panel.m_rows = 4;
        panel.m_columns = 5;
        // One value for each cell, 4 * 5 = 20, which a loaded description would otherwise have
        // provided.
        panel.m_entered.assign(20, 0);
    }
    KeCodePanelType2 panel;
};

TEST_F(CodePanelPlay, GridValuesCycleAndTheGridIsSolvedWhenAllMatch)
{
    Grid grid;
    std::vector<BkInt32> valid(20, 0);
    // The first cell needs two presses and the last one needs one. The others match from the
    // start.
    valid[0] = 2;
    valid[19] = 1;
    grid.panel.AddValidCode(KeCodeType2(valid));
    grid.panel.AddValidCode(KeCodeType2(std::vector<BkInt32>(20, 3)));  // later codes ignored
    EXPECT_EQ(grid.panel.m_validCode.Values(), valid);
    // A cell counts 0, 1, 2, 3 and back to 0, so six presses leave it on the wanted 2. Passing 2
    // on the second press ends nothing, as the last cell is still wrong. The clock is not moved:
    // grid presses need no wait.
    for (BkInt32 expected : {1, 2, 3, 0, 1, 2}) {
        Keys({"VK_RETURN"});
        EXPECT_EQ(grid.panel.Update(), 1);
        EXPECT_EQ(grid.panel.m_entered[0], expected);
    }
    // One move more than needed in each direction. The cursor stops at row 3 and column 4, which
    // gives index 3 * 5 + 4 = 19.
    for (const char* key : {"VK_DOWN", "VK_DOWN", "VK_DOWN", "VK_DOWN", "VK_RIGHT", "VK_RIGHT", "VK_RIGHT",
                            "VK_RIGHT", "VK_RIGHT"}) {
        Keys({key});
        grid.panel.Update();
    }
    EXPECT_EQ(grid.panel.GetSelectedIndex(), 19);
    Keys({"VK_RETURN"});
    // The last cell goes from 0 to 1, the whole grid matches, and the same update ends the play.
    EXPECT_EQ(grid.panel.Update(), 0);
    EXPECT_EQ(grid.panel.m_state, 1);
}

TEST_F(CodePanelPlay, AGridRefusesACodeOfAnotherLengthAndCanOnlyBeCancelled)
{
    Grid grid;
    KeCodeType2 twice;
    // Two appends give 40 values, twice what the grid has cells for.
    twice.Assign(KeCodeType2(std::vector<BkInt32>(20, 0)));
    twice.Assign(KeCodeType2(std::vector<BkInt32>(20, 0)));
    grid.panel.AddValidCode(twice);
    EXPECT_EQ(grid.panel.m_validCode.IsEmpty(), 1);
    // Four presses take the first cell through 1, 2 and 3 back to 0. The grid then holds the zeros
    // that the refused code was made of, and it must not count as solved.
    for (int i = 0; i < 4; ++i) {
        Keys({"VK_RETURN"});
        EXPECT_EQ(grid.panel.Update(), 1);
    }
    EXPECT_EQ(grid.panel.m_entered, std::vector<BkInt32>(20, 0));
    EXPECT_EQ(grid.panel.m_state, 0);
    Keys({"VK_BACK"});
    EXPECT_EQ(grid.panel.Update(), 0);
    EXPECT_EQ(grid.panel.m_state, 2);
}

}  // namespace
