// The hero's and the camera's state machines: chains, retries, duplicates,
// unknown ids and the bound on a frame that cannot settle.
#include "greentest.h"

#include "grstatemachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

// A state whose NextState answers the ids of `nexts` in turn and whose
// Execute answers the values of `executes` in turn (each list then repeats
// its last value).
class ScriptedState : public GrState {
public:
    ScriptedState(BkUInt32 id, std::vector<BkUInt32> nexts, std::vector<BkInt32> executes = {1})
        : GrState(id), m_nexts(std::move(nexts)), m_executes(std::move(executes))
    {
    }
    BkInt32 Execute(GrActor*) override
    {
        g_log.push_back("execute " + std::to_string(GetId()));
        return m_executes[std::min(m_executeCalls++, m_executes.size() - 1)];
    }
    BkUInt32 NextState(GrActor*) override
    {
        g_log.push_back("ask " + std::to_string(GetId()));
        return m_nexts[std::min(m_nextCalls++, m_nexts.size() - 1)];
    }

private:
    std::vector<BkUInt32> m_nexts;
    std::vector<BkInt32> m_executes;
    size_t m_executeCalls = 0;
    size_t m_nextCalls = 0;
};

struct StateMachine : testing::Test {
    GrHeroStateMachine machine{nullptr};
    void SetUp() override { g_log.clear(); }
    ScriptedState* Add(BkUInt32 id, std::vector<BkUInt32> nexts, std::vector<BkInt32> executes = {1})
    {
        auto* state = new ScriptedState(id, std::move(nexts), std::move(executes));
        EXPECT_EQ(machine.AddState(state), 1);
        return state;
    }
    void Frame()
    {
        g_log.clear();
        machine.Update();
    }
};

TEST_F(StateMachine, AStateThatKeepsItselfIsExecutedDirectly)
{
    Add(1, {1});
    Add(2, {2});
    machine.Update();
    EXPECT_TRUE(g_log.empty()) << "no current state: nothing happens";
    ASSERT_EQ(machine.SetState(1), 1);
    Frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ask 1", "execute 1"}));
}

TEST_F(StateMachine, AChainIsAskedAndOnlyItsLastStateExecuted)
{
    Add(1, {2});
    Add(2, {3});
    Add(3, {3});
    machine.SetState(1);
    Frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ask 1", "ask 2", "ask 3", "execute 3"}));
    EXPECT_EQ(machine.GetCurrentState()->GetId(), 3u);
}

TEST_F(StateMachine, AnExecuteOfZeroLooksAgainInTheSameFrame)
{
    // State 1's skill ends at once; looked at again, it hands over to state 2.
    Add(1, {1, 2}, {0});
    Add(2, {2});
    machine.SetState(1);
    Frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ask 1", "execute 1", "ask 1", "ask 2", "execute 2"}));
    EXPECT_EQ(machine.GetCurrentState()->GetId(), 2u);
}

TEST_F(StateMachine, UnknownIdsAndDuplicates)
{
    Add(5, {5});
    auto* duplicate = new ScriptedState(5, {9});
    EXPECT_EQ(machine.AddState(duplicate), 0) << "the first state of id 5 stays";
    EXPECT_EQ(machine.SetState(5), 1);
    EXPECT_EQ(machine.SetState(6), 0);
    EXPECT_EQ(machine.GetCurrentState()->GetId(), 5u) << "an unknown id changes nothing";
    Frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ask 5", "execute 5"}));
    // A state naming no state: the following stops and the current state stays.
    Add(7, {42});
    machine.SetState(7);
    Frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ask 7", "execute 7"}));
}

TEST_F(StateMachine, AFrameThatCannotSettleStopsWithOneWarning)
{
    // A state that names itself and whose skill ends at once, every time.
    Add(1, {1}, {0});
    Add(2, {2});
    machine.SetState(1);
    std::string out = CaptureOut([&] { Frame(); });
    EXPECT_EQ(out, "state machine: the states do not settle in one frame; the frame goes on with state 0x1\n");
    EXPECT_EQ(g_log.size(), 2u * 4) << "states plus two looks, each an ask and an execute";
    out = CaptureOut([&] { Frame(); });
    EXPECT_EQ(out, "") << "one warning per machine";

    // A cycle of NextState answers.
    GrCameraStateMachine camera(nullptr);
    camera.AddState(new ScriptedState(10, {11}));
    camera.AddState(new ScriptedState(11, {10}));
    camera.SetState(10);
    g_log.clear();
    out = CaptureOut([&] { camera.Update(); });
    EXPECT_NE(out.find("do not settle"), std::string::npos);
    EXPECT_EQ(g_log.back().rfind("execute ", 0), 0u) << "the frame goes on with a state";
}

// A state that records the machine's running frame when it runs.
class FrameReadingState : public GrState {
public:
    FrameReadingState(BkUInt32 id, GrStateMachine* machine) : GrState(id), m_machine(machine) {}
    BkInt32 Execute(GrActor*) override
    {
        seen.push_back(m_machine->GetRunningFrame());
        return 1;
    }
    BkUInt32 NextState(GrActor*) override { return GetId(); }
    std::vector<BkInt64> seen;

private:
    GrStateMachine* m_machine;
};

TEST_F(StateMachine, StatesSeeTheNumberOfTheFrameThatRunsThem)
{
    auto* state = new FrameReadingState(1, &machine);
    machine.AddState(state);
    machine.Update();  // no current state: no frame
    machine.SetState(1);
    EXPECT_EQ(machine.GetRunningFrame(), 0);
    machine.Update();
    machine.Update();
    EXPECT_EQ(state->seen, (std::vector<BkInt64>{1, 2}));
    EXPECT_EQ(machine.GetRunningFrame(), 0) << "outside Update";
}

}  // namespace
