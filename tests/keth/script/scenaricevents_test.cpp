// The functions that register event handlers, send events, collect the
// actors around one, find paths, draw random numbers and read the game time.
#include "scenarictest.h"
#include "scenaricleveldata.h"

#include "script/kescenaric.h"

#include "bkrandom.h"
#include "gractorevent.h"
#include "resourcetestdouble.h"
#include "skillstandin.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Models for SetModel: "_TSTBALL" makes a node of bounding radius 3.
BkRoot* NewBall()
{
    W3dNode* node = skilltest::FrameNode::Create({0, 0, 0}, 3);
    node->InitCollision();
    return node;
}

struct Events : ScenaricTest {
    bktest::ScopedResourceType models{"TSTBALL", NewBall};

    void SetUp() override
    {
        ScenaricTest::SetUp();
        Script("a, b, c = Actor(), Actor(), Actor()\n"
               "for o in (a, b, c):\n"
               "    scenaric.CreateActor(o, actors_type.GrDof, None)\n"
               "    scenaric.SetModel(o, '_TSTBALL')\n"
               "def f(*args): pass\n"
               "def g(*args): pass\n");
    }
    GrActorEventEntry* Entry(const char* actor, BkInt32 kind) { return ActorOf(actor)->FindEvent(kind); }
    size_t EntryCount(const char* actor) { return ActorOf(actor)->Events().size(); }
    double Number(const std::string& expression) { return std::stod(Repr(expression.c_str())); }
};

}  // namespace

TEST_F(Events, TheStoredValueIsAPeriodForTimersAndASquaredDistanceOtherwise)
{
    struct Case {
        const char* call;
        BkInt32 kind;
        bool stateHalf;
        float parameter;
        float period;
    } cases[] = {
        {"scenaric.AddEventActor(a, 1, 0, f, 0.0)", 1, false, 9.0f, 0.0f},  // the node's radius 3, squared
        {"scenaric.AddEventActor(a, 2, 0, f, 10.0)", 2, false, 100.0f, 0.0f},
        {"scenaric.AddEventActor(a, 256, 0, f, 2.5)", 256, false, 2.5f, 2.5f},  // the countdown starts full
        {"scenaric.AddEventState(a, 3, 0, f, 10)", 3, true, 100.0f, 0.0f},
        {"scenaric.AddEventState(a, 259, 0, f, 4)", 259, true, 4.0f, 4.0f},
    };
    for (const Case& c : cases) {
        Script((std::string(c.call) + "\n").c_str());
        GrActorEventEntry* entry = Entry("a", c.kind);
        ASSERT_NE(entry, nullptr) << c.call;
        const GrActorEventEntry::Half& half = c.stateHalf ? entry->m_state : entry->m_actor;
        EXPECT_FLOAT_EQ(half.parameter, c.parameter) << c.call;
        EXPECT_FLOAT_EQ(half.period, c.period) << c.call;
        EXPECT_EQ(half.callable.Get(), MainObject("f")) << c.call;
    }
    // A node-less actor's own size is 0.
    Script("n = Actor()\nscenaric.CreateActor(n, actors_type.GrDof, None)\nscenaric.AddEventActor(n, 1, 0, f, 0.0)\n");
    ASSERT_NE(ActorOf("n")->FindEvent(1), nullptr);
    EXPECT_FLOAT_EQ(ActorOf("n")->FindEvent(1)->m_actor.parameter, 0.0f);
}

TEST_F(Events, ASecondRegistrationReplacesTheHandlerOfTheOneEntry)
{
    Script("scenaric.AddEventActor(a, 8, 0, f, 5.0)\nscenaric.AddEventActor(a, 8, family.HeroFamily, g, 6.0)\n");
    EXPECT_EQ(EntryCount("a"), 1u);
    EXPECT_EQ(Entry("a", 8)->m_actor.callable.Get(), MainObject("g"));
    EXPECT_FLOAT_EQ(Entry("a", 8)->m_actor.parameter, 36.0f);
    EXPECT_EQ(Entry("a", 8)->m_actor.family, std::stoi(Repr("family.HeroFamily")));
    // The state half joins the same entry.
    Script("scenaric.AddEventState(a, 8, 0, f, 1)\n");
    EXPECT_EQ(EntryCount("a"), 1u);
    EXPECT_EQ(Entry("a", 8)->m_state.callable.Get(), MainObject("f"));
}

TEST_F(Events, RemovingAStateHandlerKeepsAnEntryThatStillHasAnActorHandler)
{
    Script("scenaric.AddEventActor(a, 3, 0, f, 5.0)\nscenaric.AddEventState(a, 3, 0, g, 7)\n"
           "scenaric.RemoveEventState(a, 3)\n");
    ASSERT_NE(Entry("a", 3), nullptr);
    EXPECT_EQ(Entry("a", 3)->m_state.callable.Get(), nullptr);
    EXPECT_FLOAT_EQ(Entry("a", 3)->m_state.parameter, 0.0f);
    EXPECT_EQ(Entry("a", 3)->m_actor.callable.Get(), MainObject("f"));
    // An entry with only a state handler goes with it.
    Script("scenaric.AddEventState(a, 4, 0, g, 7)\nscenaric.RemoveEventState(a, 4)\n");
    EXPECT_EQ(Entry("a", 4), nullptr);
    // RemoveEventActor drops the entry with both handlers.
    Script("scenaric.AddEventState(a, 3, 0, g, 7)\nscenaric.RemoveEventActor(a, 3)\n");
    EXPECT_EQ(Entry("a", 3), nullptr);
    // Removing what is not there does nothing.
    EXPECT_EQ(Repr("scenaric.RemoveEventActor(a, 11)"), "None");
    EXPECT_EQ(Repr("scenaric.RemoveEventState(a, 11)"), "None");
    EXPECT_EQ(EntryCount("a"), 0u);
}

TEST_F(Events, BadRegistrationsRaiseTheirTextsAndAddNothing)
{
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.AddEventActor(a, 1, 0, 5, 1.0)", "TypeError: parameter must be callable (parameter 4)"},
        {"scenaric.AddEventState(a, 1, 0, 'x', 1)", "TypeError: parameter must be callable (parameter 4)"},
        {"scenaric.AddEventActor(a, 1, 1 << 20, f, 1.0)",
         "TypeError: Family filter invalid. It can't have been generate with existent family OR Family == "
         "UndefinedFamily"},
        {"scenaric.AddEventActor(a, 1, 0, None, 1.0)", "TypeError: Event hasn't been Added to Actor"},
        {"scenaric.AddEventActor(3, 1, 0, f, 1.0)", "TypeError: Actor is invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
    EXPECT_EQ(EntryCount("a"), 0u);
}

TEST_F(Events, SendEventQueuesOneEventOfAKindPerReceiver)
{
    const size_t before = spy->QueuedEventCount();
    Script("scenaric.SendEvent(a, b, 11, 3)\nscenaric.SendEvent(c, b, 11, 4)\n");
    EXPECT_EQ(spy->QueuedEventCount(), before + 1);
    Script("scenaric.SendEvent(a, c, 11, 3)\nscenaric.SendEvent(a, b, 10, 3)\n");  // another receiver, another kind
    EXPECT_EQ(spy->QueuedEventCount(), before + 3);
    // The handler gets the first one: a tuple of the sender and the value.
    Script("got = []\n"
           "def heard(event): got.append((event[0] is a, event[1]))\n"
           "scenaric.AddEventActor(b, 11, 0, heard, 1.0)\n");
    Frames(2);
    EXPECT_EQ(Repr("got"), "[(True, 3.0)]");
}

TEST_F(Events, ActorsInRangeComeAsATupleNearestFirstOrNone)
{
    Script("scenaric.SetPosition(a, vertex(0, 0, 0))\nscenaric.SetPosition(b, vertex(40, 0, 0))\n"
           "scenaric.SetPosition(c, vertex(0, 0, 20))\n");
    EXPECT_EQ(Repr("scenaric.GetActorsInRange(a, 50.0, 0) == (c, b)"), "True");
    EXPECT_EQ(Repr("scenaric.GetActorsInRange(a, 30.0, 0) == (c,)"), "True");
    EXPECT_EQ(Repr("scenaric.GetActorsInRange(a, 10.0, 0)"), "None");  // none in range: None
    EXPECT_EQ(ErrorOf("scenaric.GetActorsInRange(a, 0.0, 0)"), "TypeError: GetActorsInRange Failed. Check Parameters");
    // EmitSound queues a sound event for each actor in range.
    const size_t before = spy->QueuedEventCount();
    Script("scenaric.EmitSound(a, 30.0)\n");
    EXPECT_EQ(spy->QueuedEventCount(), before + 1);
    EXPECT_EQ(ErrorOf("scenaric.EmitSound(a, 0.0)"), "TypeError: EmitSound Failed. Check Parameters");
    // A radius below zero or not a number is refused too (its square would pass), and nothing is queued.
    for (const char* radius : {"-30.0", "-1e30", "float('nan')", "-float('inf')"}) {
        const std::string r = radius;
        EXPECT_EQ(ErrorOf(("scenaric.EmitSound(a, " + r + ")").c_str()), "TypeError: EmitSound Failed. Check Parameters")
            << radius;
        EXPECT_EQ(ErrorOf(("scenaric.GetActorsInRange(a, " + r + ", 0)").c_str()),
                  "TypeError: GetActorsInRange Failed. Check Parameters")
            << radius;
    }
    EXPECT_EQ(spy->QueuedEventCount(), before + 1);
    // The world's range takes in every actor; beyond it, or infinite, is refused.
    EXPECT_EQ(Repr("scenaric.GetActorsInRange(a, 1e6, 0) == (c, b)"), "True");
    for (const char* radius : {"float('inf')", "1e30", "1000000.1"})
        EXPECT_EQ(ErrorOf((std::string("scenaric.GetActorsInRange(a, ") + radius + ", 0)").c_str()),
                  "TypeError: GetActorsInRange Failed. Check Parameters")
            << radius;
}

namespace {

// A corridor of `count` zones of 100 along x, each joined to the next.
std::vector<GrAStarPathfinder::Zone> Corridor(int count)
{
    std::vector<GrAStarPathfinder::Zone> zones;
    for (int i = 0; i < count; ++i) {
        GrAStarPathfinder::Zone zone = scenarictest::Zone(i * 100, 0, i * 100 + 100, 100);
        if (i > 0)
            zone.portals.push_back({i * 100, 0, i * 100, 100, i - 1});
        if (i + 1 < count)
            zone.portals.push_back({i * 100 + 100, 0, i * 100 + 100, 100, i + 1});
        zones.push_back(zone);
    }
    return zones;
}

struct Paths : Events {
    std::unique_ptr<scenarictest::LevelData> data;

    void SetUp() override
    {
        Events::SetUp();
        data = std::make_unique<scenarictest::LevelData>("scenaric-paths");
        // The corridor, and an island that no portal reaches.
        std::vector<GrAStarPathfinder::Zone> zones = Corridor(30);
        zones.push_back(scenarictest::Zone(5000, 5000, 5100, 5100));
        data->LoadZones(std::move(zones));
        Script("for o in (a, b, c):\n"
               "    scenaric.SetPosition(o, vertex(50, 0, 50))\n"
               "goal = vertex(2950, 77, 50)\n");
    }
    void TearDown() override
    {
        Events::TearDown();
        data.reset();
    }
    // The next game-clock value (no scheduler frame).
    void Tick() { clock->m_total += 1000; }
    // Loops of `actor` until its search ends; the loops taken.
    int LoopToEnd(const char* actor)
    {
        const std::string call = std::string("scenaric.NewFindPathLoop(") + actor + ")";
        for (int loops = 1; loops < 1000; ++loops) {
            Tick();
            Script(("r = " + call + "\n").c_str());
            if (Repr("r") != "None")
                return loops;
        }
        return -1;
    }
};

}  // namespace

TEST_F(Paths, AWholeSearchAnswersATupleOfVerticesEndingAtTheGoalOnTheGround)
{
    Script("p = scenaric.FindPath(a, goal, 0.0)\n");
    EXPECT_EQ(Repr("type(p).__name__"), "'tuple'");
    ASSERT_NE(Repr("len(p)"), "0");
    EXPECT_NEAR(Number("p[-1].x"), 2950.0, 1.0);
    EXPECT_NEAR(Number("p[-1].y"), 0.0, 1e-4);  // the goal's height is not used
    EXPECT_EQ(Repr("scenaric.FindPath(a, vertex(5050, 0, 5050), 0.0)"), "()");  // the island: no path
    EXPECT_EQ(ErrorOf("scenaric.FindPath(a, 3, 0.0)"), "TypeError: invalid vertex");
    EXPECT_EQ(Repr("scenaric.IsPointInAStarBase(vertex(150, 0, 50))"), "1");
    EXPECT_EQ(Repr("scenaric.IsPointInAStarBase(vertex(150, 0, 500))"), "0");
    EXPECT_EQ(Repr("scenaric.IsSegmentInAStarBase(vertex(10, 0, 50), vertex(900, 0, 50))"), "1");
    EXPECT_EQ(Repr("scenaric.IsSegmentInAStarBase(vertex(10, 0, 50), vertex(900, 0, 900))"), "0");
    EXPECT_EQ(ErrorOf("scenaric.IsPointInAStarBase(3)"), "TypeError: This vertex is invalid");
    EXPECT_EQ(ErrorOf("scenaric.IsSegmentInAStarBase(vertex(0, 0, 0), 3)"), "TypeError: A vertex is invalid");
}

TEST_F(Paths, TheSharedPathFinderServesOneActorAtATime)
{
    // Two actors in one frame: the first starts, the second must wait.
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "0");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, goal, 0.0)"), "1");
    EXPECT_EQ(ErrorOf("scenaric.NewFindPathInit(b, 'x', 0.0)"), "TypeError: invalid vertex");
    // The owner loops a bounded number of steps per call: not done at once.
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathLoop(a)"), "None");
    // A loop by another actor frees the path finder and tells it to start again.
    EXPECT_EQ(Repr("scenaric.NewFindPathLoop(b)"), "1");
    EXPECT_EQ(Repr("scenaric.NewFindPathLoop(a)"), "1");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, goal, 0.0)"), "0");
    // The search ends with the same path a whole search finds.
    ASSERT_GT(LoopToEnd("b"), 1);
    EXPECT_EQ(Repr("r == scenaric.FindPath(b, goal, 0.0)"), "True");
    // Done: the path finder is free again.
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(c, goal, 0.0)"), "0");
}

TEST_F(Paths, AnOwnerThatStoppedLoopingLosesThePathFinderAtTheNextTick)
{
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "0");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, goal, 0.0)"), "1");
    // Next tick: a has not looped since before the tick, so it gave up.
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, goal, 0.0)"), "0");
    // An owner that loops keeps it over the ticks.
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathLoop(b)"), "None");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "1");
    // An owner starting again keeps it too.
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, vertex(950, 0, 50), 0.0)"), "0");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "1");
}

TEST_F(Paths, TheStepBudgetGrowsWhileMoreThanOneActorWasRefused)
{
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "0");
    const int alone = LoopToEnd("a");
    // Two refused in one tick: from the next tick's count on, each loop
    // takes one step more than the last.
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "0");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, goal, 0.0)"), "1");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(c, goal, 0.0)"), "1");
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathLoop(a)"), "None");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, goal, 0.0)"), "1");  // counts the ticks over
    const int crowded = LoopToEnd("a");
    EXPECT_LT(crowded + 1, alone);
    // Alone again: the budget falls back to 5 steps a loop.
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "0");
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathLoop(a)"), "None");
    Tick();
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(b, goal, 0.0)"), "1");  // counts over: none refused last tick
    EXPECT_EQ(LoopToEnd("a") + 1, alone);
}

TEST_F(Events, WithoutAPathFinderSearchesAnswerTryAgainOrNoPath)
{
    Script("goal = vertex(10, 0, 10)\n");
    EXPECT_EQ(Repr("scenaric.FindPath(a, goal, 0.0)"), "()");
    EXPECT_EQ(Repr("scenaric.NewFindPathInit(a, goal, 0.0)"), "1");
    EXPECT_EQ(Repr("scenaric.NewFindPathLoop(a)"), "1");
    EXPECT_EQ(Repr("scenaric.IsPointInAStarBase(goal)"), "0");
    EXPECT_EQ(Repr("scenaric.IsSegmentInAStarBase(goal, goal)"), "0");
}

TEST_F(Events, RandomNumbersFollowTheProgramsGenerators)
{
    EXPECT_EQ(Repr("set(scenaric.GetIntegerRandom(1) for i in range(2000))"), "{0}");
    EXPECT_EQ(Repr("all(0.0 <= scenaric.GetUniformRandom(1.0) < 1.0 for i in range(2000))"), "True");
    // A seeded sequence comes again, value for value.
    BkRandom::Instance();
    BkRandom::s_uniformState = 12345u;
    Script("seq = [scenaric.GetIntegerRandom(1000) for i in range(6)]\n"
           "u = scenaric.GetUniformRandom(8.0)\n");
    BkUInt32 state = 12345u;
    std::string expected = "[";
    for (int i = 0; i < 6; ++i)
        expected += (i ? ", " : "") + std::to_string(int(std::floor(double(BkUniformFromState(state)) * 1000.0)));
    EXPECT_EQ(Repr("seq"), expected + "]");
    EXPECT_DOUBLE_EQ(Number("u"), double(BkUniformFromState(state) * 8.0f));
    ASSERT_NE(BkRandom::s_gaussian, nullptr);
    BkRandom::s_gaussian->m_state = 777;
    const double drawn = Number("scenaric.GetGaussianRandom(10.0, 2.0)");
    BkRandom::s_gaussian->m_state = 777;
    EXPECT_DOUBLE_EQ(drawn, double(BkRandom::DrawGaussian(10.0f, 2.0f)));
}

TEST_F(Events, TheGameTimeIsTheGameClockInSeconds)
{
    clock->m_total = 3 * BkCounterFrequencyValue() + BkCounterFrequencyValue() / 2;
    EXPECT_DOUBLE_EQ(Number("scenaric.GetGameTime()"), 3.5);
}

TEST_F(Events, ATimerHandlerIsCalledOncePerPeriodWithoutArguments)
{
    Script("calls = []\n"
           "def tick(): calls.append(1)\n"
           "scenaric.AddEventActor(a, event.timer1, 0, tick, 0.25)\n");
    Frames(10, 0.1f);  // one second
    EXPECT_EQ(Repr("len(calls)"), "3");  // at 0.3, 0.6 and 0.9 seconds
}
