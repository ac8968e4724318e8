#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/kemenucallbacks.h"
#include "frontend/kegamestates.h"
#include "frontend/keplayerdata.h"

#include "pusoundsource.h"

#include "escapekey.h"
#include "scriptedstate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using frontendtest::EscapeKey;
using frontendtest::ScriptedState;

namespace {

struct LinkRow {
    const char* from;
    const char* to;
    const char* command;
    BkInt32 push;
};

// The links in the order the front end declares them.
const LinkRow kLinks[] = {
    {"GAMESTATE_MAINMENU", "GAMESTATE_EXECUTESAVEGAME", "", 0},
    {"GAMESTATE_MAINMENU", "GAMESTATE_INTRO", "", 0},
    {"GAMESTATE_MAINMENU", "GAMESTATE_ARTGALLERY", "", 0},
    {"GAMESTATE_MAINMENU", "GAMESTATE_CINEMATICS", "", 0},
    {"GAMESTATE_MAINMENU", "GAMESTATE_PREFERENCES", "", 0},
    {"GAMESTATE_MAINMENU", "GAMESTATE_CONTINUESTORY", "", 0},
    {"GAMESTATE_MAINMENU", "GAMESTATE_BEGINNEWSTORY", "", 0},
    {"GAMESTATE_STAGEMENU", "GAMESTATE_STAGE", "ESC", 0},
    {"GAMESTATE_STAGEMENU", "GAMESTATE_OBJECTIVES", "", 1},
    {"GAMESTATE_STAGEMENU", "GAMESTATE_INVENTORY", "", 1},
    {"GAMESTATE_STAGEMENU", "GAMESTATE_EQUIPMENT", "", 1},
    {"GAMESTATE_STAGEMENU", "GAMESTATE_PREFERENCES", "", 1},
    {"GAMESTATE_STAGE", "GAMESTATE_STAGEMENU", "ESC", 1},
    {"GAMESTATE_STAGE", "GAMESTATE_MAINMENU", "", 0},
    {"GAMESTATE_STAGE", "GAMESTATE_EXECUTESAVEGAME", "", 0},
    {"GAMESTATE_STAGE", "GAMESTATE_GAMEOVER", "", 0},
    {"GAMESTATE_STAGE", "GAMESTATE_VICTORY", "", 0},
    {"GAMESTATE_INTRO", "GAMESTATE_MAINMENU", "ESC", 0},
    {"GAMESTATE_EXECUTESAVEGAME", "GAMESTATE_MAINMENU", "", 0},
    {"GAMESTATE_EXECUTESAVEGAME", "GAMESTATE_STAGE", "", 0},
    {"GAMESTATE_ARTGALLERY", "GAMESTATE_MAINMENU", "ESC", 0},
    {"GAMESTATE_CINEMATICS", "GAMESTATE_MAINMENU", "ESC", 0},
    {"GAMESTATE_PREFERENCES", "GAMESTATE_MAINMENU", "", 0},
    {"GAMESTATE_PREFERENCES", "GAMESTATE_STAGEMENU", "", 0},
    {"GAMESTATE_CONTINUESTORY", "GAMESTATE_MAINMENU", "ESC", 0},
    {"GAMESTATE_CONTINUESTORY", "GAMESTATE_EXECUTESAVEGAME", "", 0},
    {"GAMESTATE_BEGINNEWSTORY", "GAMESTATE_MAINMENU", "ESC", 0},
    {"GAMESTATE_BEGINNEWSTORY", "GAMESTATE_EXECUTESAVEGAME", "", 0},
    {"GAMESTATE_OBJECTIVES", "GAMESTATE_STAGEMENU", "", 0},
    {"GAMESTATE_INVENTORY", "GAMESTATE_STAGEMENU", "", 0},
    {"GAMESTATE_EQUIPMENT", "GAMESTATE_STAGEMENU", "", 0},
    {"GAMESTATE_GAMEOVER", "GAMESTATE_MAINMENU", "", 0},
    {"GAMESTATE_GAMEOVER", "GAMESTATE_EXECUTESAVEGAME", "", 0},
    {"GAMESTATE_VICTORY", "GAMESTATE_MAINMENU", "", 0},
    {"GAMESTATE_VICTORY", "GAMESTATE_EXECUTESAVEGAME", "", 0},
};

const char* const kStateNames[] = {
    "GAMESTATE_MAINMENU",    "GAMESTATE_ARTGALLERY",      "GAMESTATE_CINEMATICS", "GAMESTATE_PREFERENCES",
    "GAMESTATE_CONTINUESTORY", "GAMESTATE_BEGINNEWSTORY", "GAMESTATE_EXECUTESAVEGAME", "GAMESTATE_STAGEMENU",
    "GAMESTATE_GAMEOVER",    "GAMESTATE_STAGE",           "GAMESTATE_INTRO",      "GAMESTATE_OBJECTIVES",
    "GAMESTATE_INVENTORY",   "GAMESTATE_EQUIPMENT",       "GAMESTATE_VICTORY",
};

// The front end's state graph without the rest of its start-up; the console
// output of the states' life cycles is swallowed.
class StateGraph : public testing::Test {
protected:
    static void SetUpTestSuite() { EscapeKey::SetUp(); }

    void SetUp() override
    {
        testing::internal::CaptureStdout();
        m_frontend.CreateGameStates();
    }
    void TearDown() override
    {
        m_frontend.DestroyGameStates();
        // Entering the main menu starts the music, which the front end keeps
        // until its shutdown; this front end is never shut down.
        m_frontend.StopMainMusic();
        testing::internal::GetCapturedStdout();
    }

    GameState* State(const char* name)
    {
        for (GameState* state : m_frontend.GetGameStates())
            if (state->GetName() == name)
                return state;
        ADD_FAILURE() << "no state " << name;
        return nullptr;
    }
    // Enters a state and makes it current.
    GameState* Enter(const char* name)
    {
        GameState* state = State(name);
        state->Init();
        m_frontend.m_currentState = state;
        return state;
    }
    BkInt32 EscapeFrame()
    {
        EscapeKey::Press();
        const BkInt32 result = m_frontend.Update();
        EscapeKey::Release();
        return result;
    }

    KeFrontend m_frontend;
};

TEST_F(StateGraph, FifteenStatesAndThirtyFiveLinksInTheirOrder)
{
    ASSERT_EQ(m_frontend.GetGameStates().size(), size_t(KeFrontend::kGameStateCount));
    for (size_t i = 0; i < std::size(kStateNames); ++i)
        EXPECT_EQ(m_frontend.GetGameStates()[i]->GetName(), kStateNames[i]);
    EXPECT_EQ(m_frontend.GetMainMenuState(), State("GAMESTATE_MAINMENU"));

    // Each state's links in the declared order.
    size_t total = 0;
    for (GameState* state : m_frontend.GetGameStates()) {
        std::vector<const LinkRow*> expected;
        for (const LinkRow& row : kLinks)
            if (state->GetName() == row.from)
                expected.push_back(&row);
        ASSERT_EQ(state->m_links.size(), expected.size()) << state->GetName();
        size_t i = 0;
        for (const KeGameStateLink& link : state->m_links) {
            EXPECT_EQ(link.target->GetName(), expected[i]->to) << state->GetName() << " link " << i;
            EXPECT_EQ(link.command, expected[i]->command) << state->GetName() << " link " << i;
            EXPECT_EQ(link.push, expected[i]->push) << state->GetName() << " link " << i;
            ++i;
        }
        total += state->m_links.size();
    }
    EXPECT_EQ(total, size_t(KeFrontend::kLinkCount));

    // The intro is entered and current, and holds the shared player data.
    EXPECT_EQ(m_frontend.GetCurrentState(), State("GAMESTATE_INTRO"));
    EXPECT_EQ(State("GAMESTATE_INTRO")->m_active, 1);
    EXPECT_EQ(State("GAMESTATE_INTRO")->m_playerData, m_frontend.GetPlayerData());
    EXPECT_EQ(m_frontend.GetPlayerData()->m_playerName, "Player");
    EXPECT_EQ(m_frontend.GetPlayerData()->m_saveSlot, -1);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_subtitles, 1);
    for (BkInt32 level : m_frontend.GetPlayerData()->m_levels)
        EXPECT_EQ(level, 10);
}

TEST_F(StateGraph, EveryLinkPushesOrReplacesAndSharesThePlayerData)
{
    for (const LinkRow& row : kLinks) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
        m_frontend.DestroyGameStates();
        m_frontend.CreateGameStates();
        GameState* from = Enter(row.from);
        from->SetPlayerData(m_frontend.GetPlayerData());
        GameState* to = State(row.to);

        ASSERT_EQ(from->ChangeState(row.to), 1);
        EXPECT_EQ(to->m_previousState, from);
        EXPECT_EQ(to->m_playerData, m_frontend.GetPlayerData());
        if (row.push) {
            EXPECT_EQ(from->m_suspended, 1);
            ASSERT_NE(from->m_pushedLink, nullptr);
            EXPECT_EQ(from->m_pushedLink->target, to);
            EXPECT_EQ(from->m_active, 1);
            EXPECT_EQ(from->m_pendingState, nullptr);
        } else {
            EXPECT_EQ(from->m_suspended, 0);
            EXPECT_EQ(from->m_active, 0);
            EXPECT_EQ(from->m_pendingState, to);
        }
    }
}

TEST_F(StateGraph, EscapeFollowsTheCommandLinks)
{
    // The intro leaves for the main menu.
    ASSERT_EQ(m_frontend.GetCurrentState(), State("GAMESTATE_INTRO"));
    EXPECT_EQ(EscapeFrame(), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), State("GAMESTATE_MAINMENU"));
    EXPECT_EQ(State("GAMESTATE_MAINMENU")->m_active, 1);
    EXPECT_EQ(State("GAMESTATE_INTRO")->m_active, 0);
    // The main menu has no command link.
    EXPECT_EQ(EscapeFrame(), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), State("GAMESTATE_MAINMENU"));

    // In the stage ESC pushes the stage menu; there ESC replaces it by the
    // stage, which resumes.
    GameState* stage = Enter("GAMESTATE_STAGE");
    GameState* stageMenu = State("GAMESTATE_STAGEMENU");
    stage->m_exitRequest = 0;
    EXPECT_EQ(EscapeFrame(), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), stage);
    EXPECT_EQ(stage->m_suspended, 1);
    EXPECT_EQ(stageMenu->m_active, 1);
    EXPECT_EQ(EscapeFrame(), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), stage);
    EXPECT_EQ(stage->m_suspended, 0);
    EXPECT_EQ(stage->m_active, 1);
    EXPECT_EQ(stageMenu->m_active, 0);
}

TEST_F(StateGraph, PreferencesPushedOverTheStageMenuReturnToIt)
{
    GameState* stageMenu = Enter("GAMESTATE_STAGEMENU");
    GameState* preferences = State("GAMESTATE_PREFERENCES");
    ASSERT_EQ(stageMenu->ChangeState("GAMESTATE_PREFERENCES"), 1);
    EXPECT_EQ(stageMenu->m_suspended, 1);
    EXPECT_EQ(preferences->m_previousState, stageMenu);
    // Back by the previous state's name: the suspended menu resumes.
    ASSERT_EQ(preferences->ChangeState(preferences->m_previousState->GetName()), 1);
    EXPECT_EQ(stageMenu->m_suspended, 0);
    EXPECT_EQ(stageMenu->m_active, 1);
    EXPECT_EQ(preferences->m_active, 0);
}

TEST_F(StateGraph, ChangeWithoutALinkPrintsOneLineAndChangesNothing)
{
    GameState* inventory = Enter("GAMESTATE_INVENTORY");
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(inventory->ChangeState("GAMESTATE_MCSELECTION"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(out, "GAMESTATE_INVENTORY : no link to GAMESTATE_MCSELECTION, state unchanged\n");
    EXPECT_EQ(inventory->m_active, 1);
    EXPECT_EQ(inventory->m_pendingState, nullptr);
    EXPECT_EQ(inventory->m_suspended, 0);
    EXPECT_EQ(m_frontend.Update(), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), inventory);
}

TEST_F(StateGraph, TheSaveRequestEntersTheSaveExecutionOnceAfterTheStateUpdate)
{
    GameState* mainMenu = Enter("GAMESTATE_MAINMENU");
    mainMenu->SetPlayerData(m_frontend.GetPlayerData());
    GameState* execute = State("GAMESTATE_EXECUTESAVEGAME");
    EXPECT_EQ(m_frontend.StartStage("MISSION01_IN_LEVEL_CODE"), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), mainMenu);

    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_frontend.Update(), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), execute);
    // The save execution leaves in its own first frame, into the stage.
    EXPECT_EQ(m_frontend.Update(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(m_frontend.GetCurrentState(), State("GAMESTATE_STAGE"));
    EXPECT_EQ(State("GAMESTATE_STAGE")->m_previousState, execute);
    EXPECT_EQ(execute->m_previousState, mainMenu);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_saveRequested, 0);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_stageName, "MISSION01_IN_LEVEL_CODE");
    // Raised during a frame by the current state: the change follows its
    // update in the same frame.
    ScriptedState raiser("GAMESTATE_RAISER");
    raiser.AddLink(execute, "", 0);
    raiser.SetPlayerData(m_frontend.GetPlayerData());
    raiser.Init();
    m_frontend.m_currentState = &raiser;
    raiser.action = [this](ScriptedState&) { m_frontend.StartStage("MISSION01_OUT_LEVEL_CODE"); };
    EXPECT_EQ(m_frontend.Update(), 1);
    EXPECT_EQ(raiser.updates, 1);
    EXPECT_EQ(raiser.quits, 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), execute);
    EXPECT_EQ(execute->m_previousState, &raiser);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_saveRequested, 0);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_stageName, "MISSION01_OUT_LEVEL_CODE");

    // Entered once over the two first frames.
    size_t inits = 0;
    for (size_t at = out.find("GameState_ExecuteSaveGame INIT !"); at != std::string::npos;
         at = out.find("GameState_ExecuteSaveGame INIT !", at + 1))
        ++inits;
    EXPECT_EQ(inits, 1u);
}

TEST_F(StateGraph, ASaveAskedInTheFrameOfAStateChangeGoesToTheStateEntered)
{
    // A level script that completes its level then starts the next one: the
    // stage changes to its victory, then the save request must take the
    // victory (entered) to the save execution, not the stage (left) again.
    GameState* execute = State("GAMESTATE_EXECUTESAVEGAME");
    ScriptedState stage("GAMESTATE_LEAVING");
    ScriptedState victory("GAMESTATE_ENTERED");
    stage.AddLink(&victory, "", 0);
    stage.AddLink(execute, "", 0);
    victory.AddLink(execute, "", 0);
    stage.SetPlayerData(m_frontend.GetPlayerData());
    stage.Init();
    m_frontend.m_currentState = &stage;
    stage.action = [this](ScriptedState& self) {
        self.ChangeState("GAMESTATE_ENTERED");
        m_frontend.StartStage("MISSION01_OUT_LEVEL_CODE");
    };
    EXPECT_EQ(m_frontend.Update(), 1);
    EXPECT_EQ(stage.quits, 1);
    EXPECT_EQ(victory.inits, 1);
    EXPECT_EQ(victory.quits, 1);
    EXPECT_EQ(victory.m_active, 0);
    EXPECT_EQ(m_frontend.GetCurrentState(), execute);
    EXPECT_EQ(execute->m_previousState, &victory);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_saveRequested, 0);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_stageName, "MISSION01_OUT_LEVEL_CODE");

    // Asked while a state is entered (a level script's import): the state
    // entered is the one that goes on to the save execution.
    ScriptedState before("GAMESTATE_BEFORE");
    ScriptedState importing("GAMESTATE_IMPORTING");
    before.AddLink(&importing, "", 0);
    importing.AddLink(execute, "", 0);
    before.SetPlayerData(m_frontend.GetPlayerData());
    before.Init();
    m_frontend.m_currentState = &before;
    importing.onInit = [this](ScriptedState&) { m_frontend.StartStage("MISSION01_IN_LEVEL_CODE"); };
    before.action = [](ScriptedState& self) { self.ChangeState("GAMESTATE_IMPORTING"); };
    EXPECT_EQ(m_frontend.Update(), 1);
    EXPECT_EQ(before.quits, 1);
    EXPECT_EQ(importing.inits, 1);
    EXPECT_EQ(importing.quits, 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), execute);
    EXPECT_EQ(execute->m_previousState, &importing);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_saveRequested, 0);
    EXPECT_EQ(m_frontend.GetPlayerData()->m_stageName, "MISSION01_IN_LEVEL_CODE");
}

TEST_F(StateGraph, ASaveAskedUnderAPushedMenuLeavesTheMenuFirst)
{
    // The stage with its menu pushed (and a screen pushed over the menu): a
    // save asked from the menu quits both screens, so that the stage is
    // entered afresh later rather than resumed under a menu that is gone.
    GameState* execute = State("GAMESTATE_EXECUTESAVEGAME");
    ScriptedState stage("GAMESTATE_PLAYING");
    ScriptedState menu("GAMESTATE_PAUSEMENU");
    ScriptedState screen("GAMESTATE_PAUSESCREEN");
    stage.AddLink(&menu, "", 1);
    stage.AddLink(execute, "", 0);
    menu.AddLink(&screen, "", 1);
    stage.SetPlayerData(m_frontend.GetPlayerData());
    stage.Init();
    ASSERT_EQ(stage.ChangeState("GAMESTATE_PAUSEMENU"), 1);
    ASSERT_EQ(menu.ChangeState("GAMESTATE_PAUSESCREEN"), 1);
    m_frontend.m_currentState = &stage;
    screen.action = [this](ScriptedState&) { m_frontend.StartStage("MISSION01_OUT_LEVEL_CODE"); };

    EXPECT_EQ(m_frontend.Update(), 1);
    EXPECT_EQ(screen.updates, 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), execute);
    for (ScriptedState* left : {&screen, &menu, &stage}) {
        EXPECT_EQ(left->quits, 1) << left->GetName();
        EXPECT_EQ(left->m_active, 0) << left->GetName();
        EXPECT_EQ(left->m_suspended, 0) << left->GetName();
        EXPECT_EQ(left->m_pushedLink, nullptr) << left->GetName();
    }
    EXPECT_EQ(execute->m_previousState, &stage);
    m_frontend.m_currentState = execute;
}

TEST_F(StateGraph, DeletedOnceFromEachStateAsCurrent)
{
    // Under the sanitizers: nothing is freed twice or leaked, whichever
    // state is current and however deep the pushes go.
    for (const char* name : kStateNames) {
        SCOPED_TRACE(name);
        m_frontend.DestroyGameStates();
        m_frontend.CreateGameStates();
        GameState* stage = Enter("GAMESTATE_STAGE");
        stage->ChangeState("GAMESTATE_STAGEMENU");
        State("GAMESTATE_STAGEMENU")->ChangeState("GAMESTATE_PREFERENCES");
        m_frontend.m_currentState = State(name);
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        m_frontend.DestroyGameStates();
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        EXPECT_TRUE(m_frontend.GetGameStates().empty());
        EXPECT_EQ(m_frontend.GetCurrentState(), nullptr);
        // The nine states that print their destruction print it once.
        size_t lines = 0;
        for (size_t at = out.find("DESTROYED !"); at != std::string::npos; at = out.find("DESTROYED !", at + 1))
            ++lines;
        EXPECT_EQ(lines, 9u);
    }
}

TEST_F(StateGraph, ARevisitedStateIsNotSkippedForItsOldReplacement)
{
    // The save execution left for the main menu on an earlier visit; it is
    // entered again during a frame: that old replacement is spent.
    GameState* execute = Enter("GAMESTATE_EXECUTESAVEGAME");
    execute->SetPlayerData(m_frontend.GetPlayerData());
    execute->ChangeState("GAMESTATE_MAINMENU");
    ScriptedState raiser("GAMESTATE_RAISER");
    raiser.AddLink(execute, "", 0);
    raiser.Init();
    m_frontend.m_currentState = &raiser;
    raiser.action = [](ScriptedState& s) { s.ChangeState("GAMESTATE_EXECUTESAVEGAME"); };
    EXPECT_EQ(m_frontend.Update(), 1);
    EXPECT_EQ(m_frontend.GetCurrentState(), execute);
    EXPECT_EQ(execute->m_pendingState, nullptr);
}

// Small graphs of scripted states for the update rules.
class StateRules : public testing::Test {
protected:
    static void SetUpTestSuite() { EscapeKey::SetUp(); }

    ScriptedState* Make(const char* name)
    {
        m_states.push_back(std::make_unique<ScriptedState>(name));
        return m_states.back().get();
    }
    // One front-end frame of the states alone: the update, then the
    // current state's replacement adopted.
    BkInt32 Frame()
    {
        const BkInt32 result = m_current->UpdateCurrent();
        if (m_current->m_pendingState)
            m_current = m_current->m_pendingState;
        return result;
    }

    std::vector<std::unique_ptr<ScriptedState>> m_states;
    GameState* m_current = nullptr;
};

TEST_F(StateRules, PushedStatesRunThroughTheirParentsAndResumeThem)
{
    ScriptedState* parent = Make("PARENT");
    ScriptedState* pushed = Make("PUSHED");
    ScriptedState* nested = Make("NESTED");
    parent->AddLink(pushed, "", 1);
    pushed->AddLink(parent, "", 0);
    pushed->AddLink(nested, "", 1);
    nested->AddLink(pushed, "", 0);
    parent->Init();
    m_current = parent;

    parent->action = [](ScriptedState& s) { s.ChangeState("PUSHED"); };
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(m_current, parent);
    EXPECT_EQ(pushed->inits, 1);

    // The pushed state updates through its parent, and pushes further.
    pushed->action = [](ScriptedState& s) { s.ChangeState("NESTED"); };
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(pushed->updates, 1);
    EXPECT_EQ(parent->updates, 1);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(nested->updates, 1);
    EXPECT_EQ(m_current, parent);

    // Each changes back: the suspended state resumes without a new Init.
    nested->action = [](ScriptedState& s) { s.ChangeState("PUSHED"); };
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(pushed->resumes, 1);
    EXPECT_EQ(pushed->inits, 1);
    pushed->action = [](ScriptedState& s) { s.ChangeState("PARENT"); };
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(parent->resumes, 1);
    EXPECT_EQ(parent->inits, 1);
    EXPECT_EQ(parent->m_suspended, 0);
    EXPECT_EQ(m_current, parent);
    EXPECT_EQ(parent->updates, 2);
}

TEST_F(StateRules, APushedStateThatReplacesItselfIsNeverAdopted)
{
    ScriptedState* parent = Make("PARENT");
    ScriptedState* pushed = Make("PUSHED");
    ScriptedState* other = Make("OTHER");
    parent->AddLink(pushed, "", 1);
    pushed->AddLink(other, "", 0);
    parent->Init();
    m_current = parent;
    parent->ChangeState("PUSHED");

    pushed->action = [](ScriptedState& s) { s.ChangeState("OTHER"); };
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(other->inits, 1);
    EXPECT_EQ(m_current, parent);
    // The parent keeps updating the pushed state; the other never runs.
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(pushed->updates, 2);
    EXPECT_EQ(other->updates, 0);
}

TEST_F(StateRules, ExitRequestsEndTheApplicationEvenWhileSuspended)
{
    ScriptedState* parent = Make("PARENT");
    ScriptedState* pushed = Make("PUSHED");
    parent->AddLink(pushed, "", 1);
    parent->Init();
    m_current = parent;
    parent->ChangeState("PUSHED");

    struct Case {
        const char* what;
        BkInt32 parentExit;
        BkInt32 pushedExit;
        BkInt32 result;
    } cases[] = {
        {"nothing asked", 0, 0, 1},
        {"the suspended state asks", 1, 0, 0},
        {"the pushed state asks", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parent->m_exitRequest = c.parentExit;
        pushed->m_exitRequest = c.pushedExit;
        EXPECT_EQ(parent->UpdateCurrent(), c.result);
    }
    // A suspended state asking to exit does not run its pushed state.
    parent->m_exitRequest = 1;
    pushed->m_exitRequest = 0;
    const int updates = pushed->updates;
    EXPECT_EQ(parent->UpdateCurrent(), 0);
    EXPECT_EQ(pushed->updates, updates);
}

TEST_F(StateRules, TheFirstLinkInListOrderWins)
{
    // Two command links fire together; two links lead to states of one name.
    ScriptedState* source = Make("SOURCE");
    ScriptedState* first = Make("TWIN");
    ScriptedState* second = Make("TWIN");
    ScriptedState* third = Make("THIRD");
    source->AddLink(third, "", 0);
    source->AddLink(first, "ESC", 0);
    source->AddLink(second, "ESC", 1);
    source->Init();
    m_current = source;

    EscapeKey::Press();
    BkControlerManager::Instance()->Update();
    EXPECT_EQ(Frame(), 1);
    EscapeKey::Release();
    EXPECT_EQ(source->updates, 0);  // a fired command link ends the state's frame
    EXPECT_EQ(m_current, first);
    EXPECT_EQ(first->inits, 1);
    EXPECT_EQ(second->inits, 0);
    EXPECT_EQ(source->FindLink("TWIN")->target, first);
}

TEST_F(StateRules, TheStageMenusQuitReachesTheMainMenuInOneFrame)
{
    // The real stage with a stage menu whose frame chooses quit.
    GameState_Stage stage;
    ScriptedState* stageMenu = Make("GAMESTATE_STAGEMENU");
    ScriptedState* mainMenu = Make("GAMESTATE_MAINMENU");
    stage.AddLink(stageMenu, "", 1);
    stage.AddLink(mainMenu, "", 0);
    stageMenu->AddLink(&stage, "", 0);
    stage.Init();
    m_current = &stage;
    stage.ChangeState("GAMESTATE_STAGEMENU");

    stageMenu->action = [](ScriptedState& s) { KeMenuQuitStage(&s); };
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(m_current, mainMenu);
    EXPECT_EQ(mainMenu->inits, 1);
    EXPECT_EQ(stage.m_active, 0);
    EXPECT_EQ(stage.m_suspended, 0);
    EXPECT_EQ(stageMenu->quits, 1);
    EXPECT_EQ(stageMenu->m_exitRequest, 1);
}

TEST(MenuCallbacks, ActionsChangeTheirOwnerAlongItsLinks)
{
    struct Case {
        BkInt32 (*action)(void*);
        const char* target;
    } cases[] = {
        {KeMenuGoToIntro, "GAMESTATE_INTRO"},
        {KeMenuGoToStage, "GAMESTATE_STAGE"},
        {KeMenuGoToMainMenu, "GAMESTATE_MAINMENU"},
        {KeMenuGoToPreferences, "GAMESTATE_PREFERENCES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ScriptedState owner("OWNER");
        ScriptedState target(c.target);
        owner.AddLink(&target, "", 0);
        owner.Init();
        EXPECT_EQ(c.action(&owner), 0);
        EXPECT_EQ(owner.m_pendingState, &target);
        EXPECT_EQ(c.action(nullptr), 0);
    }

    ScriptedState owner("OWNER");
    EXPECT_EQ(KeMenuRequestExit(&owner), 0);
    EXPECT_EQ(owner.m_exitRequest, 1);
    auto* data = new KePlayerData();
    owner.SetPlayerData(data);
    EXPECT_EQ(KeMenuRequestSave(&owner), 0);
    EXPECT_EQ(data->m_saveRequested, 1);
}

TEST(GameStateSounds, TheStateOwnsItsSoundsUntilItEnds)
{
    // Under the sanitizers: a sound the state still holds at its end is
    // released with it.
    auto state = std::make_unique<ScriptedState>("SOUNDS");
    testing::internal::CaptureStdout();
    Pu2dSoundSource* kept = state->CreateSound("ID_MENUCLICK_S2DSB");
    Pu2dSoundSource* dropped = state->CreateSound("ID_MENUCLICK_S2DSB");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(state->m_sounds.size(), 2u);
    EXPECT_EQ(kept->m_refCount, 1);

    state->DestroySound(dropped);
    EXPECT_EQ(state->m_sounds.size(), 1u);
    // A source the state does not own is left alone.
    auto* foreign = new Pu2dSoundSource();
    BkRefCounted::AddRef(foreign);
    state->DestroySound(foreign);
    EXPECT_EQ(foreign->m_refCount, 1);
    EXPECT_EQ(state->m_sounds.size(), 1u);
    BkRefCounted::Release(foreign);
    state.reset();
}

}  // namespace

TEST_F(StateRules, AChangeAskedWhileEnteringAStateIsFollowedByTheFrontEnd)
{
    ScriptedState* first = Make("FIRST");
    ScriptedState* passing = Make("PASSING");
    ScriptedState* last = Make("LAST");
    first->AddLink(passing, "", 0);
    passing->AddLink(last, "", 0);
    first->Init();
    KeFrontend frontend;
    frontend.m_currentState = first;

    // The state entered hands over at once: the front end ends on the last
    // one entered, not on the state that has already quit.
    first->action = [](ScriptedState& s) { s.ChangeState("PASSING"); };
    passing->onInit = [](ScriptedState& s) { s.ChangeState("LAST"); };
    EXPECT_EQ(frontend.Update(), 1);
    EXPECT_EQ(passing->quits, 1);
    EXPECT_EQ(last->inits, 1);
    EXPECT_EQ(frontend.GetCurrentState(), last);
    EXPECT_EQ(frontend.Update(), 1);
    EXPECT_EQ(last->updates, 1);
    EXPECT_EQ(passing->updates, 0);
    frontend.m_currentState = nullptr;
}
