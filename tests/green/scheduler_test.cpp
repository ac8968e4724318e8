// The spy scheduler driven by a small level script: the hero, the camera and
// a few actors over frames; the event queue, state changes, behaviours,
// removals from inside callbacks, actors destroyed while their scripts run
// (under the sanitizers, a finally block that reached a half-destroyed actor
// is reported, or aborts on a pure virtual call), the event dispatch and the
// contextual actions.
#include "actorstandin.h"
#include "greentest.h"

#include "bkcommand.h"
#include "bkgametimer.h"
#include "bkhandletable.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "granimactor.h"
#include "grpython.h"
#include "grspy.h"
#include "grspydispatch.h"
#include "grspyprivate.h"
#include "gruthread.h"
#include "w3dpicker.h"
#include "w3dscenehooks.h"

#include "host/counter.h"
#include "kit/engine.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using actortest::TestActor;

namespace {

BkInt32 g_command = 0;
BkInt32 ReadCommand(const char*) { return g_command; }

// spend(ticks): moves the manual counter on, as a costly behaviour would.
PyObject* Spend(PyObject*, PyObject* args)
{
    long long ticks = 0;
    if (!PyArg_ParseTuple(args, "L:spend", &ticks))
        return nullptr;
    host::AdvanceManualCounter(ticks);
    Py_RETURN_NONE;
}

// Gives __main__ spend(ticks).
void AddSpend()
{
    static PyMethodDef spend = {"spend", Spend, METH_VARARGS, nullptr};
    PyObject* function = PyCFunction_New(&spend, nullptr);
    ASSERT_NE(function, nullptr);
    PyObject_SetAttrString(PyImport_AddModule("__main__"), "spend", function);
    Py_DECREF(function);
}

struct Scheduler : testing::Test {
    WScene* scene = nullptr;
    BkGameTimer* clock = nullptr;
    GrSpy* spy = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        scene = new WScene();
        BkRefCounted::AddRef(scene);
        scene->GetRootNode()->SetScene(scene);
        actortest::Scene() = scene;
        actortest::Count() = actortest::Counters();
        clock = BkGameTimer::Instance();
        clock->m_total = 1;
        clock->m_frameTime = 0.0f;
        spy = GrSpy::GetInstance();
        g_command = 0;
        GrSetCommandReader(ReadCommand);
        // A begin function clears a stop left by an earlier test.
        ASSERT_EQ(GrPython::Start(), 1);
        PyObject* begin = PyRun_String("lambda: None", Py_eval_input, PyEval_GetBuiltins(), nullptr);
        ASSERT_NE(begin, nullptr);
        spy->SetBeginEnd(begin, nullptr);
        Py_DECREF(begin);
        StartBareStage();
        // The level: a hero, a camera and three actors in a row along +z.
        Script("import skills, event, family\n"
               "class Actor: pass\n"
               "hero, camera, a, b, c = Actor(), Actor(), Actor(), Actor(), Actor()\n"
               "skills.NewActor(hero, 0, 0, 0, family.HeroFamily)\n"
               "skills.MakeHero(hero)\n"
               "skills.NewActor(camera, 0, 5, -100)\n"
               "skills.MakeCamera(camera)\n"
               "skills.NewActor(a, 0, 0, 10, family.HeroEnemyFamily)\n"
               "skills.NewActor(b, 0, 0, 20, family.HeroEnemyFamily)\n"
               "skills.NewActor(c, 0, 0, 30, family.HeroFriendFamily)\n"
               "calls = []\n");
    }
    void TearDown() override
    {
        // A test may have run on the manual counter.
        host::UseRealCounter();
        spy->Shutdown();
        GrSetCommandReader(nullptr);
        GrSetContextHeroHooks(nullptr);
        actortest::Scene() = nullptr;
        BkRefCounted::Release(scene);
        kit::Terminate();
        clock->Reset();
    }
    // A fresh level within the same test.
    void SetUpAgain()
    {
        TearDown();
        SetUp();
    }
    // A fresh level with the script added, run for `frames` frames; what they printed.
    std::string RunFreshLevel(const char* script, int frames)
    {
        SetUpAgain();
        Script(script);
        return CaptureOut([&] { Frames(frames); });
    }
    void Frames(int n, float seconds = 0.1f)
    {
        for (int i = 0; i < n; ++i) {
            clock->m_frameTime = seconds;
            clock->m_total += BkInt64(double(seconds) * double(BkCounterFrequencyValue()));
            spy->Update();
        }
    }
    // spend(ticks) in __main__, moving on a manual counter that stands at
    // 1000 (the real counter is back after the test).
    void UseSpendingCounter()
    {
        AddSpend();
        host::UseManualCounter(1000, 0);
    }
    // On the manual counter, behaviours for a, b and c that spend 10, 20 and
    // 40 ticks a visit, then the script `more`; one frame makes their
    // microthreads.
    void CostlyBehaviours(const std::string& more = "")
    {
        UseSpendingCounter();
        Script(("import scenaric\n"
                "def behave(cost):\n"
                "    def run():\n"
                "        while True:\n"
                "            spend(cost)\n"
                "            scenaric.Next()\n"
                "    return run\n"
                "skills.SetExecute(a, behave(10))\n"
                "skills.SetExecute(b, behave(20))\n"
                "skills.SetExecute(c, behave(40))\n" +
                more)
                   .c_str());
        Frames(1);
    }
    TestActor* Actor(const char* name) { return actortest::ActorOf(MainObject(name)); }
    int Evaluations(const char* name) { return Actor(name)->evaluations; }
    BkInt32 Command(const char* line) { return BkCommandRegistry::Instance()->ExecuteLine(line); }
};

TEST_F(Scheduler, TheDefaultBudgetVisitsEveryActorOncePerFrame)
{
    Frames(5);
    for (const char* name : {"hero", "camera", "a", "b", "c"})
        EXPECT_EQ(Evaluations(name), 5) << name;
    EXPECT_EQ(spy->GetActiveActors().size(), 5u);
    EXPECT_EQ(spy->GetActiveActors().front(), Actor("hero"));
    EXPECT_EQ(spy->GetAllies().size(), 2u);  // the hero and c
    EXPECT_EQ(spy->GetEnemies().size(), 2u);
}

TEST_F(Scheduler, ABudgetOfZeroVisitsOnlyTheHeroAndTheCameraAndKeepsTheQueue)
{
    std::string out = CaptureOut([&] { EXPECT_EQ(Command("SetSpyCpuRequestedTime 0"), 0); });
    EXPECT_EQ(out, "Spy Cpu Requested Time seted to 0 ms\n");
    Script("skills.SendEvent(None, a, event.hit, 3.0)\n");
    Frames(3);
    EXPECT_EQ(Evaluations("hero"), 3);
    EXPECT_EQ(Evaluations("camera"), 3);
    EXPECT_EQ(Evaluations("a"), 0);
    EXPECT_EQ(spy->QueuedEventCount(), 1u);
}

TEST_F(Scheduler, ARequestedBudgetBeforeTheFirstFrameIsKept)
{
    std::string out = CaptureOut([&] { Command("SetSpyCpuRequestedTime 2"); });
    EXPECT_EQ(out, "Spy Cpu Requested Time seted to 2 ms\n");
    EXPECT_EQ(spy->GetTimeBudget(), nullptr);
    Frames(1);
    ASSERT_NE(spy->GetTimeBudget(), nullptr);
    EXPECT_EQ(spy->GetTimeBudget()->m_budget, BkInt64(double(0.002f) * double(BkCounterFrequencyValue())));
}

// A visit ends on the reading that stopped the behaviour's timing, and the
// spy hands it to the time budget; not after a visit whose actor then left
// the stage (the removal took time after it). The budget and the profiler
// figures are those of readings of their own.
TEST_F(Scheduler, AVisitHandsTheReadingThatEndedItToTheTimeBudget)
{
    CostlyBehaviours();
    BkProfiler& execute = P_1_1_1_1_3_000_SPY_EXECUTE_STATE;
    execute.m_stopwatch.Reset();
    host::SetManualCounter(1000);
    std::vector<BkInt64> readings;
    for (int step = 0; step < 20 && readings.size() < 3; ++step) {
        spy->WalkStep();
        BkInt64 reading = -1;
        if (spy->StepEndReading(&reading))
            readings.push_back(reading);
        BkInt64 again = -1;
        EXPECT_EQ(spy->StepEndReading(&again), 0) << "a reading is handed over once";
    }
    EXPECT_EQ(readings, (std::vector<BkInt64>{1010, 1030, 1070}));
    EXPECT_EQ(execute.m_stopwatch.m_accumulated, 70);

    // b leaves the stage from its own behaviour: its visit hands nothing,
    // a's (before it) does.
    SetUpAgain();
    UseSpendingCounter();
    Script("import scenaric\n"
           "def run():\n"
           "    while True:\n"
           "        spend(5)\n"
           "        skills.RemoveActor(b)\n"
           "        scenaric.Next()\n"
           "skills.SetExecute(b, run)\n");
    Frames(1);
    int handedBefore = 0;
    for (int step = 0; step < 20; ++step) {
        const size_t before = spy->GetActiveActors().size();
        spy->WalkStep();
        BkInt64 reading = -1;
        const BkInt32 handed = spy->StepEndReading(&reading);
        if (spy->GetActiveActors().size() != before) {
            EXPECT_EQ(handed, 0);
            break;
        }
        handedBefore += handed;
    }
    EXPECT_EQ(spy->GetActiveActors().size(), 4u);
    EXPECT_EQ(handedBefore, 1);
}

// Visits that follow each other time their behaviours from the reading that
// ended the visit before; a visit whose event entries (or state change) ran
// first reads the clock again, so their time never counts as the
// behaviour's.
TEST_F(Scheduler, ABehavioursTimingNeverHoldsTheEntriesRunBeforeIt)
{
    CostlyBehaviours("def entry(*args):\n"
                     "    spend(100)\n"
                     "skills.AddEventActor(b, event.distanceIn, entry, 100.0, 0)\n");
    BkProfiler& execute = P_1_1_1_1_3_000_SPY_EXECUTE_STATE;
    BkProfiler& entries = P_1_1_1_1_1_000_SPY_PUBLIC_EV;
    execute.m_stopwatch.Reset();
    entries.m_stopwatch.Reset();
    host::SetManualCounter(1000);
    Frames(1);
    EXPECT_EQ(execute.m_stopwatch.m_accumulated, 70);
    EXPECT_GE(entries.m_stopwatch.m_accumulated, 100);
}

TEST_F(Scheduler, AHitSentTwiceIsDeliveredOnce)
{
    Script("def hit(args):\n    calls.append(('hit', args[0] is b, args[1]))\n"
           "skills.AddEventActor(a, event.hit, hit, 0.0, 0)\n"
           "first = skills.SendEvent(b, a, event.hit, 4.0)\n"
           "second = skills.SendEvent(c, a, event.hit, 5.0)\n");
    EXPECT_EQ(Repr("(first, second)"), "(1, 0)");
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[('hit', True, 4.0)]");
    // Two hurthero commands before the queue phase: one hit for the hero.
    Command("hurthero");
    Command("hurthero");
    Frames(1);
    ASSERT_EQ(actortest::Count().hits.size(), 1u);
    EXPECT_EQ(actortest::Count().hits[0], "10 0");
}

TEST_F(Scheduler, AStateChangeReturningOneRecreatesTheBehaviour)
{
    Script("import scenaric\n"
           "def behave():\n"
           "    calls.append('start')\n"
           "    while True:\n"
           "        calls.append('step')\n"
           "        scenaric.Next()\n"
           "answers = [1, 0, 1]\n"
           "def control():\n"
           "    return answers.pop(0)\n"
           "skills.SetControl(a, control)\n"
           "skills.SetExecute(a, behave)\n");
    // Frame 1: control answers 1, the behaviour is made (no step yet).
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[]");
    Frames(2);
    EXPECT_EQ(Repr("calls"), "['start', 'step', 'step']");
    // An update asked for and answered 0: the running behaviour goes on.
    Script("skills.NeedStateUpdate(a)\ncalls.clear()\n");
    Frames(1);
    EXPECT_EQ(Repr("calls"), "['step']");
    // Answered 1: a new behaviour, first stepped at the next visit.
    Script("skills.NeedStateUpdate(a)\ncalls.clear()\n");
    Frames(2);
    EXPECT_EQ(Repr("calls"), "['start', 'step']");
    EXPECT_EQ(Repr("answers"), "[]");
}

TEST_F(Scheduler, AnActorWhoseFirstAnswerIsZeroNeverStartsItsBehaviour)
{
    Script("def behave():\n    calls.append('start')\n"
           "skills.SetControl(a, lambda: 0)\n"
           "skills.SetExecute(a, behave)\n");
    Frames(4);
    EXPECT_EQ(Repr("calls"), "[]");
    EXPECT_EQ(Evaluations("a"), 4);
}

TEST_F(Scheduler, AFailingBehaviourStopsTheSchedulerUntilTheNextBeginFunction)
{
    Script("import scenaric\n"
           "def behave():\n"
           "    scenaric.Next()\n"
           "    raise ValueError('broken')\n"
           "skills.SetExecute(a, behave)\n");
    std::string out = CaptureOut([&] { Frames(3); });
    EXPECT_NE(out.find("***** STOP RUNNING *****\n"), std::string::npos);
    EXPECT_NE(out.find("broken"), std::string::npos);
    EXPECT_TRUE(spy->IsStopped());
    // a failed in its third visit, before b's: b saw two frames.
    EXPECT_EQ(Evaluations("b"), 2);
    const int hero = Evaluations("hero");
    Frames(3);
    EXPECT_EQ(Evaluations("hero"), hero);
    EXPECT_EQ(Evaluations("b"), 2);
}

TEST_F(Scheduler, AFailingStateChangeStopsAndAFailingEntryCallableDoesNot)
{
    Script("def bad(*args):\n    raise KeyError('entry')\n"
           "skills.AddEventActor(a, event.distanceIn, bad, 100.0, 0)\n");
    std::string out = CaptureOut([&] { Frames(2); });
    EXPECT_NE(out.find("KeyError"), std::string::npos);
    EXPECT_FALSE(spy->IsStopped());
    EXPECT_EQ(Evaluations("c"), 2);
    Script("skills.SetControl(b, lambda: 1 / 0)\n");
    out = CaptureOut([&] { Frames(1); });
    EXPECT_NE(out.find("***** STOP RUNNING *****"), std::string::npos);
    EXPECT_TRUE(spy->IsStopped());
}

TEST_F(Scheduler, AnActorRemovingItselfAndAnotherDuringItsVisit)
{
    Script("import scenaric\n"
           "def behave():\n"
           "    calls.append(('self', skills.RemoveActor(a)))\n"
           "    calls.append(('other', skills.RemoveActor(b)))\n"
           "    calls.append(('again', skills.RemoveActor(b)))\n"
           "    scenaric.Next()\n"
           "skills.SetExecute(a, behave)\n");
    TestActor* c = Actor("c");
    Frames(1);  // the behaviour is made
    // Its first step removes a (deferred to the end of its visit) and b (at
    // once); the active list held their only references.
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[('self', 0), ('other', 1), ('again', 0)]");
    EXPECT_EQ(actortest::Count().destroyed, 2);
    EXPECT_EQ(c->evaluations, 2);  // the walk went on with c
    EXPECT_EQ(spy->GetActiveActors().size(), 3u);
    EXPECT_EQ(spy->GetEnemies().size(), 0u);
    EXPECT_EQ(ErrorOf("skills.RemoveActor(a)\nskills.SetFamily(b, 4)\n"), "TypeError: This object is not an actor");
    Frames(1);
    EXPECT_EQ(c->evaluations, 3);
}

namespace {

// The script functions that take an actor, each called with the dying actor
// from its behaviour's finally block, and the error each gives.
const struct {
    const char* call;
    const char* error;
} kActorFunctions[] = {
    {"skills.DoesActorSeesActor(a, b)", "TypeError: This object is not an actor (parameter 1)"},
    {"skills.DoesActorSeesActor(b, a)", "TypeError: This object is not an actor"},
    {"skills.DofTranslate(a, 0, 1, 0, 50, 200)", "TypeError: This object is not an actor"},
    {"skills.DofRotate(a, 0, 1, 0, 45, 90)", "TypeError: This object is not an actor"},
    {"skills.GrWastingTime(a, 1.5)", "TypeError: This object is not an actor"},
    {"skills.GrNothingToDo(a)", "TypeError: This object is not an actor"},
};

// A behaviour for a, suspended in scenaric.Next, whose finally block calls
// every function of the table and records what each gave.
std::string DyingBehaviour()
{
    std::string calls = "calls = [";
    for (const auto& row : kActorFunctions)
        calls += std::string("lambda: ") + row.call + ",\n    ";
    calls += "]\n";
    return calls + "def report(e):\n"
                   "    return '%s: %s' % (type(e).__name__, e)\n"
                   "def dying():\n"
                   "    try:\n"
                   "        while 1: scenaric.Next()\n"
                   "    finally:\n"
                   "        for call in calls:\n"
                   "            try:\n"
                   "                call(); seen.append('reached the actor')\n"
                   "            except Exception as e:\n"
                   "                seen.append(report(e))\n"
                   "skills.SetExecute(a, dying)\n";
}

}  // namespace

TEST_F(Scheduler, EveryActorFunctionCalledFromAFinallyDuringTheActorsDestructionReadsItAsDead)
{
    // Who removes a, whose only counted holder is the active list: the top
    // level, the behaviour of another actor (visited by the walk), and a
    // behaviour on the hero (visited first, outside the walk).
    const struct {
        const char* remover;
        const char* script;
    } removers[] = {
        {"top level", ""},
        {"b's behaviour",
         "def remover():\n"
         "    while 1:\n"
         "        if go: skills.RemoveActor(a)\n"
         "        scenaric.Next()\n"
         "skills.SetExecute(b, remover)\n"},
        {"the hero's behaviour",
         "def remover():\n"
         "    while 1:\n"
         "        if go: skills.RemoveActor(a)\n"
         "        scenaric.Next()\n"
         "skills.SetExecute(hero, remover)\n"},
    };
    for (const auto& r : removers) {
        SCOPED_TRACE(r.remover);
        SetUpAgain();
        Script(("import scenaric\nseen = []\ngo = 0\n" + DyingBehaviour() + r.script).c_str());
        Frames(2);  // the behaviours are made, then stepped once
        ASSERT_EQ(GrUthread::LiveCount(), *r.script ? 2 : 1);
        const int destroyed = actortest::Count().destroyed;
        if (*r.script) {
            Script("go = 1\n");
            Frames(1);
        } else {
            Script("skills.RemoveActor(a)\n");
        }
        EXPECT_EQ(actortest::Count().destroyed, destroyed + 1);
        const size_t rows = sizeof kActorFunctions / sizeof kActorFunctions[0];
        ASSERT_EQ(Repr("len(seen)"), std::to_string(rows)) << Repr("seen");
        for (size_t i = 0; i < rows; ++i) {
            const std::string item = "seen[" + std::to_string(i) + "]";
            EXPECT_EQ(Repr(item.c_str()), "'" + std::string(kActorFunctions[i].error) + "'")
                << kActorFunctions[i].call;
        }
        EXPECT_FALSE(spy->IsStopped());
        // The stage goes on: b and the hero are stepped again.
        Frames(2);
        EXPECT_FALSE(spy->IsStopped());
        EXPECT_EQ(GrUthread::LiveCount(), *r.script ? 1 : 0);
    }
}

TEST_F(Scheduler, TheObjectInAHandGoesWhileItsHolderIsWholeAndDeadToScripts)
{
    // A holder with a weapon in hand; the weapon's behaviour, suspended, names
    // its holder (and itself) from its finally block.
    auto* holder = new GrAnimActor();
    BkRefCounted::AddRef(holder);
    auto* weapon = new actortest::TestActor(false);
    BkRefCounted::AddRef(weapon);
    Script("import scenaric, uthread\n"
           "seen = []\n"
           "holder, weapon = Actor(), Actor()\n"
           "def armed():\n"
           "    try:\n"
           "        while 1: scenaric.Next()\n"
           "    finally:\n"
           "        for who in (holder, weapon):\n"
           "            try:\n"
           "                skills.GrNothingToDo(who); seen.append('alive')\n"
           "            except TypeError as e:\n"
           "                seen.append(str(e))\n"
           "t = uthread.thread(armed)\n"
           "t.step()\n");
    ASSERT_EQ(GrLinkScriptObject(MainObject("holder"), holder), 1);
    ASSERT_EQ(GrLinkScriptObject(MainObject("weapon"), weapon), 1);
    PyObject* thread = MainObject("t");
    Py_INCREF(thread);
    weapon->AdoptBehaviourThread(thread);
    Script("del t\n");
    holder->SetObjectInHand(weapon);
    BkRefCounted::Release(weapon);
    const int destroyed = actortest::Count().destroyed;
    BkRefCounted::Release(holder);  // the holder goes, and the weapon with it
    EXPECT_EQ(actortest::Count().destroyed, destroyed + 1);
    EXPECT_EQ(Repr("seen"), "['This object is not an actor', 'This object is not an actor']");
    EXPECT_EQ(GrUthread::LiveCount(), 0);
}

TEST_F(Scheduler, AFamilyChangeMovesTheActorBetweenSides)
{
    Script("skills.SetFamily(a, family.HeroFriendFamily)\n");
    EXPECT_EQ(spy->GetAllies().size(), 3u);
    EXPECT_EQ(spy->GetEnemies().size(), 1u);
    Script("skills.SetFamily(a, 32)\n");  // invalid: nothing changes
    EXPECT_EQ(Actor("a")->GetFamily(), HeroFriendFamily);
    Script("skills.SetFamily(a, family.WeaponFamily)\n");
    EXPECT_EQ(spy->GetAllies().size(), 2u);
    EXPECT_EQ(spy->GetEnemies().size(), 1u);
    // An inactive actor's family change files it nowhere; removal takes it
    // off its side.
    auto* loose = new TestActor();
    BkRefCounted::AddRef(loose);
    spy->SetActorFamily(loose, HeroEnemyFamily);
    EXPECT_EQ(spy->GetEnemies().size(), 1u);
    spy->AddActor(loose);
    EXPECT_EQ(spy->GetEnemies().size(), 2u);
    EXPECT_EQ(spy->RemoveActor(loose), 1);
    EXPECT_EQ(spy->GetEnemies().size(), 1u);
    BkRefCounted::Release(loose);
}

TEST_F(Scheduler, EventsOfARemovedActorLeaveTheQueueAndDeadTargetsAreSkipped)
{
    Script("def hit(args):\n    calls.append('hit')\n"
           "skills.AddEventActor(c, event.hit, hit, 0.0, 0)\n"
           "skills.SendEvent(a, c, event.hit, 1.0)\n"
           "skills.RemoveActor(a)\n");
    EXPECT_EQ(spy->QueuedEventCount(), 0u);
    // An event for an actor that is not active and dies before the queue
    // phase is passed over.
    auto* loose = new TestActor();
    BkRefCounted::AddRef(loose);
    GrActorEvent event;
    event.m_kind = GR_EVENT_HIT;
    event.m_target = loose;
    EXPECT_EQ(spy->SendEvent(event), 1);
    BkRefCounted::Release(loose);
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[]");
}

TEST_F(Scheduler, RemovingTheEntryBeingDispatchedGoesOnWithTheNext)
{
    Script("def first(k):\n"
           "    calls.append('first')\n"
           "    skills.RemoveEventActor(b, event.distanceIn)\n"
           "def second(k):\n    calls.append('second')\n"
           "skills.AddEventActor(b, event.distanceIn, first, 15.0, 0)\n"
           "skills.AddEventActor(b, event.distanceOut, second, 15.0, family.HeroEnemyFamily)\n");
    Frames(2);
    // a and c are within 15 of b: the first fires once, for a, and removes
    // itself (c is offered nothing more); the second (distance out) has no
    // candidate among the enemies but a.
    EXPECT_EQ(Repr("calls"), "['first']");
    EXPECT_EQ(Actor("b")->FindEvent(GR_EVENT_DISTANCE_IN), nullptr);
    ASSERT_NE(Actor("b")->FindEvent(GR_EVENT_DISTANCE_OUT), nullptr);
    Script("skills.MoveActor(a, 0, 0, -100)\n");
    Frames(1);
    EXPECT_EQ(Repr("calls"), "['first', 'second']");
}

TEST_F(Scheduler, AnEntryRemovedAndRegisteredAgainInItsOwnCallableStays)
{
    Script("def first(k):\n"
           "    calls.append('first')\n"
           "    skills.RemoveEventActor(b, event.distanceIn)\n"
           "    skills.AddEventActor(b, event.distanceIn, again, 15.0, family.HeroEnemyFamily)\n"
           "def again(k):\n    calls.append('again')\n"
           "skills.AddEventActor(b, event.distanceIn, first, 15.0, family.HeroEnemyFamily)\n");
    Frames(2);
    EXPECT_EQ(Repr("calls"), "['first', 'again', 'again']");
}

TEST_F(Scheduler, ALevelUnloadedFromInsideABehaviourEndsTheFrameCleanly)
{
    Script("import scenaric\n"
           "def behave():\n"
           "    scenaric.Next()\n"
           "    calls.append('restart')\n"
           "    skills.RunConsoleLine('restart')\n"
           "    scenaric.Next()\n"
           "skills.SetExecute(b, behave)\n"
           "del hero, camera, a, b, c\n");
    Frames(3);
    EXPECT_EQ(Repr("calls"), "['restart']");
    EXPECT_EQ(actortest::Count().destroyed, 5);
    EXPECT_TRUE(spy->GetActiveActors().empty());
    EXPECT_EQ(spy->GetTimeBudget(), nullptr);
    Frames(2);  // a new budget, nothing to walk
    EXPECT_NE(spy->GetTimeBudget(), nullptr);
}

TEST_F(Scheduler, DistanceEntriesCallForEveryAcceptedCandidateButNeverTheOwner)
{
    Script("def near(k):\n    calls.append(k is a and 'a' or k is c and 'c' or k is hero and 'hero' or '?')\n"
           "skills.AddEventActor(b, event.distanceIn, near, 10.0, 0)\n");
    Frames(1);
    EXPECT_EQ(Repr("calls"), "['a', 'c']");
    // A filter of HeroFamily | HeroEnemyFamily looks at the allies only.
    Script("calls.clear()\nskills.AddEventActor(b, event.distanceIn, near, 25.0, family.HeroFamily | family.HeroEnemyFamily)\n");
    Frames(1);
    EXPECT_EQ(Repr("calls"), "['hero']");
}

// The distance tests read the candidates' places from a cache that a's
// entry fills (it walks every candidate first, in the same frame); a
// handler of b's entry then changes a place the cache already holds, and
// the rest of b's walk must see the change.
TEST_F(Scheduler, AHandlerThatMovesOrRemovesAnActorChangesWhatTheRestOfTheWalkSees)
{
    struct Row {
        const char* name;
        const char* onFirstCall;  // run by b's handler when it reaches a
        const char* expected;
    };
    const Row rows[] = {
        {"nothing changes", "pass", "['a', 'c']"},
        {"c moved away", "skills.MoveActor(c, 0, 0, 500)", "['a']"},
        {"d moved within reach", "skills.MoveActor(d, 0, 0, 25)", "['a', 'c', 'd']"},
        {"c removed from the stage", "skills.RemoveActor(c)", "['a']"},
        {"b itself moved next to d", "skills.MoveActor(b, 0, 0, 95)", "['a', 'd']"},
    };
    for (const Row& row : rows) {
        SetUpAgain();
        Script((std::string("d = Actor()\nskills.NewActor(d, 0, 0, 100)\n"
                            "def warm(k):\n    pass\n"
                            "skills.AddEventActor(a, event.distanceIn, warm, 1.0, 0)\n"
                            "armed = False\n"
                            "def near(k):\n"
                            "    global armed\n"
                            "    calls.append(k is a and 'a' or k is c and 'c' or k is d and 'd' or '?')\n"
                            "    if armed:\n"
                            "        armed = False\n"
                            "        ") +
                row.onFirstCall + "\nskills.AddEventActor(b, event.distanceIn, near, 15.0, 0)\n")
                   .c_str());
        Frames(1);
        ASSERT_EQ(Repr("calls"), "['a', 'c']") << row.name;
        Script("calls.clear()\narmed = True\n");
        Frames(1);
        EXPECT_EQ(Repr("calls"), row.expected) << row.name;
    }
}

// The distance entries compare with a row of distances measured once for
// all of an actor's entries; the answers must be those of the sense test
// asked at each candidate. Seeded runs of actors with several distance
// entries each, whose handlers move, add and remove actors, change
// families, entries and the hero, dispatched once through the spy and once
// with the sense test asked at every candidate (the same script, the same
// seed): the calls must be the same, in the same order.
TEST_F(Scheduler, DistanceEntriesAnswerAsTheSenseTestAskedAtEveryCandidate)
{
    const char* script = R"(
import random
rnd = random.Random(SEED)
names = {}
def name(k):
    return names.get(id(k), '?')
pool = [a, b, c, hero]
for n, k in (('a', a), ('b', b), ('c', c), ('hero', hero)):
    names[id(k)] = n
def spawn():
    k = Actor()
    names[id(k)] = 'x%d' % len(names)
    skills.NewActor(k, rnd.uniform(-20, 20), 0, rnd.uniform(-20, 40),
                    rnd.choice([0, family.HeroEnemyFamily, family.HeroFriendFamily]))
    pool.append(k)
    return k
def change():
    r = rnd.random()
    k = rnd.choice(pool)
    if r < 0.35:
        skills.MoveActor(k, rnd.uniform(-20, 20), 0, rnd.uniform(-20, 40))
    elif r < 0.45:
        skills.RemoveActor(k)
        pool.remove(k)  # dead with its removal
    elif r < 0.55:
        arm(spawn())
    elif r < 0.65:
        skills.SetFamily(k, rnd.choice([family.HeroEnemyFamily, family.HeroFriendFamily]))
    elif r < 0.72:
        skills.MakeHero(k)
    elif r < 0.80:
        skills.RemoveEventActor(k, rnd.choice([event.distanceIn, event.distanceOut]))
def arm(k):
    for kind in (event.distanceIn, event.distanceOut):
        if rnd.random() < 0.8:
            def call(o, kind=kind, k=k):
                calls.append((name(k), kind, name(o)))
                if rnd.random() < 0.2:
                    change()
            skills.AddEventActor(k, kind, call, rnd.uniform(0, 30),
                                 rnd.choice([0, 0, family.HeroFamily, family.HeroEnemyFamily, family.HeroFriendFamily]))
for i in range(9):
    spawn()
for k in list(pool):
    arm(k)
)";
    // The reference: the sense test itself, asked by the dispatch's plain walk.
    static const GrEventTest askedIn = [](GrActor* a, GrActor* b, float& limit) { return GrDistanceInTest(a, b, limit); };
    static const GrEventTest askedOut = [](GrActor* a, GrActor* b, float& limit) { return GrDistanceOutTest(a, b, limit); };
    auto run = [&](int seed, bool asked) {
        SetUpAgain();
        Script(("SEED = " + std::to_string(seed) + "\n" + script).c_str());
        for (int frame = 0; frame < 4; ++frame) {
            GrForEachListed(spy->GetActiveActors(), [&](GrActor* actor) {
                if (!actor->m_inActiveList)
                    return;
                if (!asked) {
                    spy->DispatchActorEvents(actor);
                    return;
                }
                GrForEachEventEntry(actor, [&](GrActorEventEntry* entry) {
                    if (entry->m_kind == GR_EVENT_DISTANCE_IN || entry->m_kind == GR_EVENT_DISTANCE_OUT)
                        GrDispatchEntry(actor, entry, entry->m_kind == GR_EVENT_DISTANCE_IN ? askedIn : askedOut,
                                        GrCallEntryCallable);
                    return true;
                });
            });
        }
        return Repr("calls");
    };
    for (int seed = 1; seed <= 12; ++seed) {
        const std::string asked = run(seed, true);
        EXPECT_GT(asked.size(), 200u) << "seed " << seed << ": the run makes calls";
        EXPECT_EQ(run(seed, false), asked) << "seed " << seed;
    }
}

// The cache over the candidates of a walk: what it answers after a change
// made outside any script (through the kit, the scene and the spy), with
// every place read before the change.
TEST_F(Scheduler, ThePositionCacheReadsAgainWhateverChangedWhereAnActorStands)
{
    struct Row {
        const char* name;
        std::function<void(TestActor*)> change;
        GrPlace expected;
    };
    kit::Frame* parent = nullptr;
    const Row rows[] = {
        {"nothing", [](TestActor*) {}, {{0, 0, 30}, 0, true, true, true}},
        {"frame translated by the kit",
         [](TestActor* c) { c->GetNode()->GetFrame()->Translate({1, 0, 0}, kit::Combine::Postcombine); },
         {{1, 0, 30}, 0, true, true, true}},
        {"written through the writable matrix",
         [](TestActor* c) { c->GetNode()->GetFrame()->GetMatrix()->pos = {5, 6, 7}; },
         {{5, 6, 7}, 0, true, true, true}},
        {"its frame's parent moved",
         [&](TestActor* c) {
             parent = kit::Frame::Create();
             parent->AddChild(c->GetNode()->GetFrame());
             parent->Translate({0, 0, 10}, kit::Combine::Replace);
         },
         {{0, 0, 40}, 0, true, true, true}},
        {"its node left the scene", [](TestActor* c) { c->GetNode()->ClearScene(); },
         {{0, 0, 0}, 0, true, true, false}},
        {"it left the stage", [&](TestActor* c) { spy->RemoveActor(c); }, {{0, 0, 30}, 0, false, true, true}},
    };
    for (const Row& row : rows) {
        SetUpAgain();
        TestActor* c = Actor("c");
        GrActorHold hold(c);  // through its removal from the stage
        GrPositionCache cache(1);
        const GrPlace before = cache.At(0, c);
        EXPECT_TRUE(before.onStage && before.hasNode && before.inScene) << row.name;
        cache.At(0, c);
        EXPECT_EQ(cache.Reads(), 1u) << row.name << ": a place is read once while nothing changes";
        // A parent made by the row is placed where the frame was first.
        kit::Frame* frame = c->GetNode()->GetFrame();
        parent = nullptr;
        row.change(c);
        const GrPlace& after = cache.At(0, c);
        EXPECT_EQ(after.onStage, row.expected.onStage) << row.name;
        EXPECT_EQ(after.hasNode, row.expected.hasNode) << row.name;
        EXPECT_EQ(after.inScene, row.expected.inScene) << row.name;
        if (row.expected.inScene) {
            EXPECT_FLOAT_EQ(after.position.x, row.expected.position.x) << row.name;
            EXPECT_FLOAT_EQ(after.position.y, row.expected.position.y) << row.name;
            EXPECT_FLOAT_EQ(after.position.z, row.expected.position.z) << row.name;
        }
        if (parent) {
            frame->RemoveChild();
            parent->Destroy();
        }
    }
}

TEST_F(Scheduler, ATimerOfPeriodTwoFiresEveryTwoSecondsOfGameTime)
{
    Script("def tick():\n    calls.append('tick')\n"
           "skills.AddEventActor(a, event.timer1, tick, 2.0, 0)\n");
    // 0.25 s frames: the countdown runs out (below -0.01) after 9 frames, then reloads.
    Frames(8, 0.25f);
    EXPECT_EQ(Repr("len(calls)"), "0");
    Frames(1, 0.25f);
    EXPECT_EQ(Repr("len(calls)"), "1");
    Frames(9, 0.25f);
    EXPECT_EQ(Repr("len(calls)"), "2");
    // A timer of the state half, too.
    Script("skills.AddEventState(a, event.timer1, tick, 2.0, 0)\ncalls.clear()\n");
    Frames(9, 0.25f);
    EXPECT_EQ(Repr("len(calls)"), "1");
}

TEST_F(Scheduler, ContextActionsRankAndReachOneCandidatePerEntry)
{
    // The hero stands between a and c; both see the hero within 15.
    Script("skills.MoveActor(a, 0, 0, 5)\nskills.MoveActor(c, 0, 0, -5)\n"
           "def act(args):\n    calls.append(('act', args[0] is a, args[0] is c))\n"
           "def talk(k):\n    calls.append('talk')\n"
           "skills.AddEventActor(hero, event.contextAction, act, 15.0, 0)\n"
           "skills.AddEventActor(hero, event.contextTalk, talk, 15.0, 0)\n");
    // The candidates must see the hero: a looks along -z, c along +z.
    kit::V3d back{0, 0, -1}, forward{0, 0, 1};
    Actor("a")->SetHeading(&back);
    Actor("c")->SetHeading(&forward);
    Frames(1);
    // Action claimed (513): talk (514) yields; no command, nothing sent.
    EXPECT_EQ(spy->GetContextAction(), GR_EVENT_CONTEXT_ACTION);
    EXPECT_EQ(Repr("calls"), "[]");
    // The game resets the claim each frame; then the press reaches a only.
    spy->SetContextAction(0);
    g_command = 1;
    std::string out = CaptureOut([&] { Frames(1); });
    EXPECT_NE(out.find(" : Contextual action Send\n"), std::string::npos);
    EXPECT_EQ(Repr("calls"), "[('act', True, False)]");
    // With use (512) claimed, action and talk do nothing.
    spy->SetContextAction(GR_EVENT_CONTEXT_USE);
    Script("calls.clear()\n");
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[]");
    // The hero down: nothing.
    spy->SetContextAction(0);
    Actor("hero")->SetMaxHitPoints(0);
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[]");
    EXPECT_EQ(spy->GetContextAction(), 0);
}

struct HeroHooks {
    static BkInt32 blocked;
    static BkInt32 Blocked(GrActor*) { return blocked; }
    static BkInt32 Refuses(GrActor*) { return 0; }
    static BkInt32 Item(GrActor*) { return 0; }
    static GrActor* Hand(GrActor*) { return nullptr; }
    static BkInt32 Contact(GrActor*) { return 1; }
};
BkInt32 HeroHooks::blocked = 0;

TEST_F(Scheduler, NeutraliseOutranksTheOthersAndIsSkippedWhileTheHeroBlocksIt)
{
    static const GrContextHeroHooks hooks{HeroHooks::Blocked, HeroHooks::Refuses, HeroHooks::Item, HeroHooks::Hand,
                                          HeroHooks::Contact};
    GrSetContextHeroHooks(&hooks);
    Script("skills.MoveActor(a, 0, 0, 5)\n"
           "def hit(args):\n    calls.append(('neutralise', args[0] is a, args[1]))\n"
           "skills.AddEventActor(hero, event.contextNeutralise, hit, 15.0, 0)\n");
    kit::V3d back{0, 0, -1};
    Actor("a")->SetHeading(&back);
    spy->SetContextAction(GR_EVENT_CONTEXT_USE);
    HeroHooks::blocked = 1;
    Frames(1);
    EXPECT_EQ(spy->GetContextAction(), GR_EVENT_CONTEXT_USE);
    HeroHooks::blocked = 0;
    g_command = 1;
    CaptureOut([&] { Frames(1); });
    EXPECT_EQ(spy->GetContextAction(), GR_EVENT_CONTEXT_NEUTRALISE);
    EXPECT_EQ(Repr("calls"), "[('neutralise', True, None)]");
}

TEST_F(Scheduler, TheConsoleCommands)
{
    struct Case {
        const char* line;
        BkInt32 result;  // the registry's: 0 success, 1 help printed
        const char* out;
    };
    const Case cases[] = {
        {"spy print( 3 )", 0, "3\n"},
        {"CountActiveActors", 0, "Number of active actors : 5\n"},
        {"SetHeroToActorUpdateDistance 50", 0, "HeroToActorUpdateDistance is now 50 m ( 2500 )\n"},
        {"SetHeroToActorUpdateDistance", 1, "Nb arguments incorrects :-("},
        {"pickActor nobody", 0, "Spy actor nobody doesn't exist\n"},
        {"followActor", 1, ""},
    };
    for (const Case& c : cases) {
        BkInt32 result = -1;
        std::string out = CaptureOut([&] { result = Command(c.line); });
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_EQ(out.substr(0, std::string(c.out).size()), c.out) << c.line;
    }
    EXPECT_EQ(GrHeroToActorUpdateDistance(), 2500);
    // loadlevel without its argument: the registry prints the help.
    std::string out = CaptureOut([&] { EXPECT_EQ(Command("loadlevel"), 1); });
    EXPECT_NE(out.find("loads a level. specify level resourceid as param"), std::string::npos);
}

TEST_F(Scheduler, ActorsAreFoundByTheirScriptNames)
{
    Script("import sys, types\n"
           "services = types.ModuleType('spyServices')\n"
           "names = {}\n"
           "services.getNameFromActor = lambda o: names.get(id(o))\n"
           "services.getClassNameFromActor = lambda o: type(o).__name__\n"
           "sys.modules['spyServices'] = services\n"
           "names[id(b)] = 'bee'\n");
    std::string out = CaptureOut([&] { Command("pickActor bee"); });
    EXPECT_EQ(out, "picking spy actor bee \n");
    out = CaptureOut([&] { Command("DumpActiveActors"); });
    EXPECT_NE(out.find("Active Actors\n"), std::string::npos);
    EXPECT_NE(out.find("4 / bee (0x"), std::string::npos);
    EXPECT_NE(out.find("1 / unknown info (0x"), std::string::npos);
    EXPECT_NE(out.find(") : actor class Actor (GrActor) \n"), std::string::npos);
    out = CaptureOut([&] { Command("pickActor wasp"); });
    EXPECT_EQ(out.find("Spy actor wasp doesn't exist\n"), 0u);
    EXPECT_NE(out.find("Active Actors"), std::string::npos);
}

TEST_F(Scheduler, UnloadingTheLevelReleasesEveryActor)
{
    Script("del hero, camera, a, b, c\n");
    EXPECT_EQ(actortest::Count().destroyed, 0);
    spy->UnloadLevel();
    EXPECT_EQ(actortest::Count().destroyed, 5);
    EXPECT_EQ(spy->GetHero(), nullptr);
    EXPECT_TRUE(spy->GetActiveActors().empty());
    EXPECT_TRUE(spy->GetAllies().empty());
}


TEST_F(Scheduler, AnActorThatRemovesItselfAndThenFailsLeavesTheStage)
{
    // The removal waits for the end of the visit; the failure ends the walk
    // there, and the removal still applies.
    const char* scripts[] = {
        "import scenaric\n"
        "def behave():\n"
        "    skills.RemoveActor(a)\n"
        "    raise ValueError('after removal')\n"
        "skills.SetExecute(a, behave)\n",
        "def control():\n"
        "    skills.RemoveActor(a)\n"
        "    return 1 / 0\n"
        "skills.SetControl(a, control)\n",
    };
    for (const char* script : scripts) {
        std::string out = RunFreshLevel(script, 3);
        EXPECT_NE(out.find("***** STOP RUNNING *****"), std::string::npos) << script;
        EXPECT_TRUE(spy->IsStopped());
        EXPECT_EQ(spy->GetActiveActors().size(), 4u) << script;
        EXPECT_EQ(spy->GetEnemies().size(), 1u) << script;
        EXPECT_EQ(actortest::Count().destroyed, 1) << script;
        EXPECT_EQ(Repr("skills.RemoveActor(a)"), "0");
    }
}

TEST_F(Scheduler, AStopOutlivesALevelWithoutABeginFunction)
{
    // Kept as specified: only a level's begin function clears a stop.
    Script("skills.SetControl(a, lambda: 1 / 0)\n");
    CaptureOut([&] { Frames(1); });
    ASSERT_TRUE(spy->IsStopped());
    spy->Shutdown();
    StartBareStage();
    EXPECT_TRUE(spy->IsStopped());
    spy->Shutdown();
    PyObject* begin = PyRun_String("lambda: None", Py_eval_input, PyEval_GetBuiltins(), nullptr);
    ASSERT_NE(begin, nullptr);
    spy->SetBeginEnd(begin, nullptr);
    Py_DECREF(begin);
    StartBareStage();
    EXPECT_FALSE(spy->IsStopped());
    // The new level's actors are walked again.
    Script("import skills\nclass Actor: pass\nfresh = Actor()\nskills.NewActor(fresh, 0, 0, 0)\n");
    Frames(2);
    EXPECT_EQ(Evaluations("fresh"), 2);
}

TEST_F(Scheduler, ALevelUnloadedFromAnyCallbackEndsTheFrameCleanly)
{
    // A queued event's callable and a state change unload the level; the
    // scheduler goes on with an empty stage.
    const char* scripts[] = {
        "def hit(args):\n    skills.RunConsoleLine('restart')\n"
        "skills.AddEventActor(a, event.hit, hit, 0.0, 0)\n"
        "skills.AddEventActor(b, event.hit, hit, 0.0, 0)\n"
        "skills.SendEvent(None, a, event.hit, 1.0)\n"
        "skills.SendEvent(None, b, event.hit, 1.0)\n",
        "def control():\n    skills.RunConsoleLine('restart')\n"
        "skills.SetControl(b, control)\n",
    };
    for (const char* script : scripts) {
        std::string out = RunFreshLevel(script, 3);
        EXPECT_FALSE(spy->IsStopped()) << script << out;
        EXPECT_TRUE(spy->GetActiveActors().empty()) << script;
        EXPECT_EQ(spy->QueuedEventCount(), 0u) << script;
        EXPECT_EQ(actortest::Count().visitedInactive, 0) << script;
        EXPECT_EQ(actortest::Count().destroyed, 5) << script;
    }
}

TEST_F(Scheduler, EventsSentWhileTheLevelEndsDoNotReachTheNextStage)
{
    // The end function and a behaviour's clean-up send events while the level
    // unloads; a finaliser sends one while the stage's scripts go.
    Script("import scenaric\n"
           "def behave():\n"
           "    try:\n"
           "        scenaric.Next()\n"
           "    finally:\n"
           "        skills.SendEvent(None, c, event.hit, 2.0)\n"
           "skills.SetExecute(b, behave)\n"
           "def end():\n    skills.SendEvent(None, a, event.hit, 1.0)\n");
    spy->SetBeginEnd(nullptr, MainObject("end"));
    Frames(2);  // the behaviour waits in its first step
    spy->UnloadLevel();
    EXPECT_EQ(spy->QueuedEventCount(), 0u);

    // An actor that outlives the level (held here) and a script object whose
    // finaliser sends it an event when the stage's names go.
    Script("import skills, event\n"
           "class Actor: pass\n"
           "kept = Actor()\n"
           "skills.NewActor(kept, 0, 0, 0)\n"
           "class Parting:\n"
           "    def __del__(self, send=skills.SendEvent, target=kept, hit=event.hit):\n"
           "        send(None, target, hit, 3.0)\n"
           "parting = Parting()\n");
    TestActor* kept = Actor("kept");
    ASSERT_NE(kept, nullptr);
    BkRefCounted::AddRef(kept);
    spy->Shutdown();
    // The next level's script sends an event as it is imported: that one stays.
    MemoryScriptReader paks;
    paks.files["opening.py"] = "import skills, event\n"
                               "class Actor: pass\n"
                               "first = Actor()\n"
                               "skills.NewActor(first, 0, 0, 0)\n"
                               "skills.SendEvent(None, first, event.hit, 4.0)\n";
    GrSpy::SetResourceFileFunction([](const char*) { return BkString("opening.py"); });
    GrPython::SetScriptReader(&paks);
    CaptureOut([&] { spy->Init("OPENING_PY"); });
    GrPython::SetScriptReader(nullptr);
    GrSpy::SetResourceFileFunction(nullptr);
    EXPECT_EQ(spy->QueuedEventCount(), 1u);
    spy->AddActor(kept);
    Frames(1);
    EXPECT_EQ(kept->evaluations, 1);
    spy->RemoveActor(kept);
    BkRefCounted::Release(kept);
}

TEST_F(Scheduler, AWaitingBehaviourDroppedByAnotherRunsItsCleanUpSafely)
{
    // c's behaviour removes a; a dies with it, and the clean-up of its waiting
    // behaviour removes b (before the cursor) and sends c an event.
    Script("import scenaric\n"
           "def behave_a():\n"
           "    try:\n"
           "        while True:\n"
           "            scenaric.Next()\n"
           "    finally:\n"
           "        calls.append('a ends')\n"
           "        skills.RemoveActor(b)\n"
           "        skills.SendEvent(None, c, event.hit, 1.0)\n"
           "skills.SetExecute(a, behave_a)\n"
           "armed = False\n"
           "def behave_c():\n"
           "    global armed\n"
           "    while True:\n"
           "        if armed:\n"
           "            armed = False\n"
           "            calls.append(('removed', skills.RemoveActor(a)))\n"
           "        scenaric.Next()\n"
           "skills.SetExecute(c, behave_c)\n"
           "def hit(args):\n    calls.append('c hit')\n"
           "skills.AddEventActor(c, event.hit, hit, 0.0, 0)\n");
    Frames(2);
    Script("armed = True\n");
    std::string out = CaptureOut([&] { Frames(2); });
    EXPECT_EQ(Repr("calls"), "['a ends', ('removed', 1), 'c hit']") << out;
    EXPECT_FALSE(spy->IsStopped());
    EXPECT_EQ(spy->GetActiveActors().size(), 3u);
    EXPECT_EQ(actortest::Count().destroyed, 2);
    EXPECT_EQ(Evaluations("c"), 4);
    EXPECT_EQ(actortest::Count().visitedInactive, 0);
}

// Every instance lives in one static slot: a new actor takes the address of
// the one that died before it.
struct RecycledActor : TestActor {
    static void* operator new(size_t size)
    {
        EXPECT_LE(size, sizeof(slot));
        return slot;
    }
    static void operator delete(void*) {}
    alignas(alignof(std::max_align_t)) static inline unsigned char slot[sizeof(TestActor) + 64];
};

TEST_F(Scheduler, AnEventOfADeadSenderOutlivesTheRemovalOfAnActorAtItsAddress)
{
    Script("def hit(args):\n    calls.append(('hit', args[0], args[1]))\n"
           "skills.AddEventActor(c, event.hit, hit, 0.0, 0)\n");
    auto* dead = new RecycledActor();
    BkRefCounted::AddRef(dead);
    GrActorEvent event;
    event.m_kind = GR_EVENT_HIT;
    event.m_sender = dead;
    event.m_target = Actor("c");
    event.m_value = 6.0f;
    ASSERT_EQ(spy->SendEvent(event), 1);
    BkRefCounted::Release(dead);
    auto* other = new RecycledActor();
    ASSERT_EQ(static_cast<void*>(other), static_cast<void*>(dead));
    BkRefCounted::AddRef(other);
    spy->AddActor(other);
    EXPECT_EQ(spy->RemoveActor(other), 1);
    EXPECT_EQ(spy->QueuedEventCount(), 1u);
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[('hit', None, 6.0)]");
    BkRefCounted::Release(other);
}

TEST_F(Scheduler, AnActorThatLeavesTheStageDuringItsDispatchGetsNoFurtherStep)
{
    // The level unloaded from an entry callable of b's visit, and the hero
    // removing itself from its own: neither is evaluated afterwards.
    Script("import scenaric\n"
           "armed = False\n"
           "def behave():\n"
           "    while True:\n"
           "        scenaric.Next()\n"
           "skills.SetExecute(b, behave)\n"
           "def gone(k):\n"
           "    if armed:\n"
           "        calls.append('restart')\n"
           "        skills.RunConsoleLine('restart')\n"
           "skills.AddEventActor(b, event.distanceIn, gone, 15.0, family.HeroEnemyFamily)\n");
    Frames(2);  // b's behaviour waits in its loop
    Script("armed = True\n");
    std::string out = CaptureOut([&] { Frames(1); });
    EXPECT_EQ(Repr("calls"), "['restart']");
    EXPECT_TRUE(spy->GetActiveActors().empty());
    EXPECT_EQ(actortest::Count().visitedInactive, 0);
    EXPECT_FALSE(spy->IsStopped()) << out;

    SetUpAgain();
    Script("def leave(k):\n    skills.RemoveActor(hero)\n"
           "skills.AddEventActor(hero, event.distanceIn, leave, 15.0, 0)\n");
    Frames(2);
    EXPECT_EQ(spy->GetActiveActors().size(), 4u);
    EXPECT_EQ(Evaluations("hero"), 0);
    EXPECT_EQ(actortest::Count().visitedInactive, 0);
}

struct CameraHooks {
    static int targets;
    static void SetTarget(GrActor*, const BkRef&) { ++targets; }
};
int CameraHooks::targets = 0;

TEST_F(Scheduler, FollowActorTakesTheCameraAfterTheNameSearch)
{
    // The name search runs scripts; this one lets the camera go during it.
    const GrSpyCommandHooks* installed = GrGetSpyCommandHooks();
    GrSpyCommandHooks hooks = installed ? *installed : GrSpyCommandHooks{};
    hooks.setCameraTarget = CameraHooks::SetTarget;
    GrSetSpyCommandHooks(&hooks);
    CameraHooks::targets = 0;
    Script("import sys, types\n"
           "services = types.ModuleType('spyServices')\n"
           "def name(o):\n"
           "    if o is camera:\n"
           "        skills.MakeCamera(None)\n"
           "        skills.RemoveActor(camera)\n"
           "    return 'bee' if o is b else 'x'\n"
           "services.getNameFromActor = name\n"
           "sys.modules['spyServices'] = services\n");
    std::string out = CaptureOut([&] { EXPECT_EQ(Command("followActor bee"), 0); });
    EXPECT_EQ(CameraHooks::targets, 0);
    EXPECT_EQ(spy->GetCamera(), nullptr);
    EXPECT_EQ(actortest::Count().destroyed, 1);
    // With a camera, the target is set.
    Script("skills.NewActor(camera, 0, 5, -100)\nskills.MakeCamera(camera)\n"
           "services.getNameFromActor = lambda o: 'bee' if o is b else 'x'\n");
    out = CaptureOut([&] { EXPECT_EQ(Command("followActor bee"), 0); });
    EXPECT_EQ(out, "Following spy actor bee \n");
    EXPECT_EQ(CameraHooks::targets, 1);
    GrSetSpyCommandHooks(installed);
}

TEST_F(Scheduler, APickedNodeThatDiesDuringTheDumpsLeavesThePickerInTheSameFrame)
{
    // a's description (its class name) removes b, whose node dies with it.
    Script("import sys, types\n"
           "services = types.ModuleType('spyServices')\n"
           "def class_name(o):\n"
           "    if o is a:\n"
           "        skills.RemoveActor(b)\n"
           "    return 'Actor'\n"
           "services.getClassNameFromActor = class_name\n"
           "services.getNameFromActor = lambda o: 'a' if o is a else 'b' if o is b else 'x'\n"
           "sys.modules['spyServices'] = services\n");
    CaptureOut([&] {
        Command("pickActor a");
        Command("pickActor b");
    });
    const BkInt32 handle = Actor("b")->GetNode()->m_handle;
    ASSERT_NE(handle, 0);
    EXPECT_EQ(BkHandleTable::Instance()->EntryCount(handle), 1);
    Frames(1);
    EXPECT_EQ(actortest::Count().destroyed, 1);
    EXPECT_EQ(BkHandleTable::Instance()->Get(handle), nullptr);
    EXPECT_EQ(BkHandleTable::Instance()->EntryCount(handle), 0) << "the dead entry is released in its frame";
    EXPECT_EQ(W3dPicker::Instance()->GetPickedNodes().size(), 1u);
    W3dPicker::Instance()->ClearPickedNodes();
}

TEST_F(Scheduler, ABudgetAskedForBelongsToItsStage)
{
    const BkInt64 hour = BkCounterFrequencyValue() * 3600;
    const BkInt64 two = BkInt64(double(0.002f) * double(BkCounterFrequencyValue()));
    struct Case {
        const char* name;
        std::function<void()> between;  // after the request, before the frame
        BkInt64 budget;
    };
    const Case cases[] = {
        {"before the first frame", [] {}, two},
        {"then the level restarted", [&] { Frames(1); Command("restart"); }, hour},
        {"then the level unloaded", [&] { spy->UnloadLevel(); }, hour},
        {"then a new stage", [&] { spy->Shutdown(); StartBareStage(); }, hour},
        {"then the stage's end and a new stage",
         [&] {
             Frames(1);
             spy->Shutdown();
             CaptureOut([&] { Command("SetSpyCpuRequestedTime 2"); });
             StartBareStage();
         },
         hour},
    };
    for (const Case& c : cases) {
        SetUpAgain();
        CaptureOut([&] { Command("SetSpyCpuRequestedTime 2"); });
        c.between();
        Frames(1);
        ASSERT_NE(spy->GetTimeBudget(), nullptr) << c.name;
        EXPECT_EQ(spy->GetTimeBudget()->m_budget, c.budget) << c.name;
    }
    // Asked for during a stage's frames, it applies at once.
    SetUpAgain();
    Frames(1);
    CaptureOut([&] { Command("SetSpyCpuRequestedTime 2"); });
    EXPECT_EQ(spy->GetTimeBudget()->m_budget, two);
}

TEST_F(Scheduler, AStateChangeAnswerCountsAsAnIntegerWhateverItsNumberKind)
{
    struct Case {
        const char* answer;
        BkInt32 pending;  // 1 when the answer reads as 1
    };
    const Case cases[] = {
        {"1", 1},     {"1.0", 1},  {"1.75", 1},     {"True", 1},  {"0", 0},
        {"0.5", 0},   {"2.0", 0},  {"-1", 0},       {"'1'", 0},   {"None", 0},
        {"float('nan')", 0}, {"float('inf')", 0}, {"10 ** 40", 0}, {"1j", 0}, {"[1]", 0},
    };
    TestActor* a = Actor("a");
    for (const Case& c : cases) {
        Script((std::string("skills.SetControl(a, lambda: ") + c.answer + ")\n").c_str());
        a->m_stateUpdatePending = 1;
        spy->ChangeActorState(a);
        EXPECT_EQ(a->m_stateUpdatePending, c.pending) << c.answer;
        EXPECT_FALSE(spy->IsStopped()) << c.answer;
        EXPECT_EQ(PyErr_Occurred(), nullptr) << c.answer;
    }
}

TEST_F(Scheduler, DoesActorSeesActorLooksWithinSixtyDegreesOfTheObserversHeading)
{
    // a stands 10 ahead of the hero (+z), b 10 beyond a.
    struct Case {
        float heading;  // the observer's heading along z
        const char* call;
        const char* answer;
    };
    const Case cases[] = {
        {-1, "skills.DoesActorSeesActor(a, hero)", "1"},
        {1, "skills.DoesActorSeesActor(a, hero)", "0"},
        {1, "skills.DoesActorSeesActor(a, b)", "1"},
        {-1, "skills.DoesActorSeesActor(a, b)", "0"},
        // A heading given by a far point turns the observer as a near one does.
        {1e25f, "skills.DoesActorSeesActor(a, b)", "1"},
        {-1e25f, "skills.DoesActorSeesActor(a, hero)", "1"},
    };
    for (const Case& c : cases) {
        kit::V3d heading{0, 0, c.heading};
        Actor("a")->SetHeading(&heading);
        EXPECT_EQ(Repr(c.call), c.answer) << c.call << " heading " << c.heading;
    }
    EXPECT_EQ(ErrorOf("skills.DoesActorSeesActor(Actor(), a)"), "TypeError: This object is not an actor (parameter 1)");
    EXPECT_EQ(ErrorOf("skills.DoesActorSeesActor(a, 3)"), "TypeError: This object is not an actor");
    EXPECT_EQ(ErrorOf("skills.DoesActorSeesActor(a)").rfind("TypeError: ", 0), 0u);
}

// An actor whose lock-on answer the test sets.
class LockableActor : public TestActor {
public:
    BkInt32 IsLockable() override { return lockable; }
    BkInt32 lockable = 1;
};

TEST_F(Scheduler, TargetsSortSeenThenInFrontThenBehindEachNearestFirst)
{
    // The hero at the origin looks along +z.
    struct Placed {
        const char* name;
        float x, z;
        bool drawn, lockable;
    };
    const Placed placed[] = {
        {"front far", 0, 40, false, true},  {"seen far", 5, 30, true, true},   {"behind", 0, -20, false, true},
        {"seen near", 0, 3, true, true},    {"front near", 2, 6, false, true}, {"refuses", 0, 1, true, false},
        {"tie first", 30, 0, false, true},  {"tie second", -30, 0, false, true},
    };
    std::vector<LockableActor*> made;
    for (const Placed& p : placed) {
        auto* actor = new LockableActor();
        BkRefCounted::AddRef(actor);
        actor->Place(p.x, 0, p.z);
        actor->GetNode()->m_visible = p.drawn ? 1 : 0;
        actor->lockable = p.lockable ? 1 : 0;
        spy->AddActor(actor);
        made.push_back(actor);
        BkRefCounted::Release(actor);
    }
    auto names = [&](const std::vector<BkRef>& refs) {
        std::string out;
        for (BkRef ref : refs) {
            for (size_t i = 0; i < made.size(); ++i)
                if (ref.Get() == made[i])
                    out += std::string(out.empty() ? "" : ", ") + placed[i].name;
        }
        return out;
    };
    std::vector<BkRef> order{BkRef(made[0])};
    spy->SortActorsForTargeting(order, nullptr, nullptr);
    // Actors at the same distance: the one found later comes first. Actors
    // beside the hero (dot product 0) are not in front.
    EXPECT_EQ(names(order), "seen near, seen far, front near, front far, behind, tie second, tie first");
    EXPECT_EQ(order.size(), 7u) << "the hero and the actors that refuse the lock are never in the output";
    // A centre and a direction of the caller's: looking along -z from z = 10.
    const kit::V3d centre{0, 0, 10}, back{0, 0, -1};
    spy->SortActorsForTargeting(order, &centre, &back);
    EXPECT_EQ(names(order), "seen near, seen far, front near, behind, tie second, tie first, front far");
}

TEST_F(Scheduler, ABroadcastReachesTheFamilyWithinTheRadiusNearestFirst)
{
    // a broadcasts from z = 10: the hero (10 away) and b (10) are in reach of
    // 15, c (20) is not; the receivers record who sent and the radius.
    Script("def heard(name):\n"
           "    return lambda args: calls.append((name, args[0] is a, args[1]))\n"
           "for name in ('b', 'c', 'camera'):\n"
           "    skills.AddEventActor(globals()[name], event.sound, heard(name), 0.0, 0)\n");
    std::vector<GrActor*> found;
    ASSERT_EQ(spy->GetActorsInRadius(&found, Actor("a"), 225.0f, 0), 1);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], Actor("b")) << "same distance: the later in the list comes first";
    EXPECT_EQ(found[1], Actor("hero"));

    EXPECT_EQ(spy->BroadcastEvent(Actor("a"), 15.0f, GR_EVENT_SOUND, 0), 1);
    EXPECT_EQ(spy->QueuedEventCount(), 2u);
    // The same broadcast again before the queue phase adds nothing.
    EXPECT_EQ(spy->BroadcastEvent(Actor("a"), 15.0f, GR_EVENT_SOUND, 0), 1);
    EXPECT_EQ(spy->QueuedEventCount(), 2u);
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[('b', True, 15.0)]") << "the hero takes only hits";

    // Families: the enemies (a and b) hear one of their own; with radius 0 nothing is searched.
    Script("calls.clear()\n");
    EXPECT_EQ(spy->BroadcastEvent(Actor("a"), 100.0f, GR_EVENT_SOUND, HeroEnemyFamily), 1);
    EXPECT_EQ(spy->BroadcastEvent(Actor("c"), 0.0f, GR_EVENT_SOUND, 0), 0);
    EXPECT_EQ(spy->BroadcastEvent(nullptr, 10.0f, GR_EVENT_SOUND, 0), 0);
    Frames(1);
    EXPECT_EQ(Repr("calls"), "[('b', True, 100.0)]");
}

// A reference of the nearest-first order: each actor inserted by a walk
// from the front, before the first kept one whose distance is at least its
// own minus 0.01.
std::vector<GrActor*> NearestFirstByWalk(GrSpy* spy, GrActor* centre, float squaredRadius)
{
    std::vector<std::pair<float, GrActor*>> kept;
    for (GrActor* candidate : spy->GetActiveActors()) {
        const float d = candidate == centre ? -1.0f : spy->ActorDistanceSquared(candidate, centre);
        if (!(d >= 0.0f && d <= squaredRadius))
            continue;
        auto at = kept.begin();
        while (at != kept.end() && at->first < d - 0.01f)
            ++at;
        kept.insert(at, {d, candidate});
    }
    std::vector<GrActor*> out;
    for (const auto& entry : kept)
        out.push_back(entry.second);
    return out;
}

TEST_F(Scheduler, ActorsInRadiusKeepTheirOrderAmongDistancesCloseTogether)
{
    // Distances in clusters whose members lie within 0.01 of their
    // neighbours, in chains longer than 0.01 end to end, shuffled: forty
    // short ones and a long one, and a crowd at one distance.
    std::mt19937 random(7);
    std::vector<float> squared;
    for (int cluster = 0; cluster < 40; ++cluster)
        for (int i = 0; i < 12; ++i)
            squared.push_back(100.0f + float(cluster) * 3.0f + float(i) * 0.006f);
    for (int i = 0; i < 90; ++i)
        squared.push_back(400.0f + float(i) * 0.004f);
    for (int i = 0; i < 40; ++i)
        squared.push_back(500.0f);
    std::shuffle(squared.begin(), squared.end(), random);
    for (float s : squared) {
        auto* actor = new TestActor();
        BkRefCounted::AddRef(actor);
        actor->Place(std::sqrt(s), 0, 0);
        spy->AddActor(actor);
        BkRefCounted::Release(actor);
    }
    GrActor* hero = Actor("hero");
    for (float radius : {150.0f, 180.25f, 400.2f, 1e6f}) {
        std::vector<GrActor*> found{hero};  // appended to
        ASSERT_EQ(spy->GetActorsInRadius(&found, hero, radius, 0), 1);
        found.erase(found.begin());
        EXPECT_EQ(found, NearestFirstByWalk(spy, hero, radius)) << radius;
    }
    std::vector<GrActor*> found;
    EXPECT_EQ(spy->GetActorsInRadius(&found, hero, 0.0f, 0), 0);
    EXPECT_EQ(spy->GetActorsInRadius(&found, hero, -1.0f, 0), 0);
    EXPECT_EQ(spy->GetActorsInRadius(nullptr, hero, 10.0f, 0), 0);
    EXPECT_EQ(spy->GetActorsInRadius(&found, nullptr, 10.0f, 0), 0);
    EXPECT_TRUE(found.empty());
}

TEST_F(Scheduler, AnEventOfARemovedTargetNoLongerHoldsItsPlace)
{
    auto* loose = new TestActor();
    BkRefCounted::AddRef(loose);
    spy->AddActor(loose);
    GrActorEvent event;
    event.m_kind = GR_EVENT_HIT;
    event.m_target = loose;
    EXPECT_EQ(spy->SendEvent(event), 1);
    EXPECT_EQ(spy->SendEvent(event), 0);
    EXPECT_EQ(spy->RemoveActor(loose), 1);
    EXPECT_EQ(spy->QueuedEventCount(), 0u);
    spy->AddActor(loose);
    EXPECT_EQ(spy->SendEvent(event), 1);
    event.m_kind = GR_EVENT_USE;
    EXPECT_EQ(spy->SendEvent(event), 1) << "another kind for the same target";
    EXPECT_EQ(spy->QueuedEventCount(), 2u);
    Frames(1);
    EXPECT_EQ(spy->QueuedEventCount(), 0u);
    event.m_kind = GR_EVENT_HIT;
    EXPECT_EQ(spy->SendEvent(event), 1) << "the next pass takes it again";
    spy->RemoveActor(loose);
    BkRefCounted::Release(loose);
}

TEST_F(Scheduler, DumpInfoDescribesTheActorOnThePrintLines)
{
    static std::vector<std::string> lines;
    lines.clear();
    W3dSceneHooks& hooks = W3dGetSceneHooks();
    const W3dSceneHooks saved = hooks;
    hooks.nextPrintLine = [] {
        static char line[100];
        if (line[0])
            lines.emplace_back(line);
        line[0] = '\0';
        return line;
    };
    auto dump = [&](GrActor* actor) {
        lines.clear();
        actor->DumpInfo();
        hooks.nextPrintLine();  // flushes the last line
        return lines;
    };
    Script("import sys, types\n"
           "services = types.ModuleType('spyServices')\n"
           "services.getClassNameFromActor = lambda o: 'Sentry'\n"
           "services.getNameFromActor = lambda o: 'bee'\n"
           "services.getBehaviourNameFromActor = lambda o: None\n"
           "services.getStateNameFromActor = lambda o: 'idle'\n"
           "sys.modules['spyServices'] = services\n"
           "def f(*args): pass\n"
           "skills.AddEventActor(a, event.hit, f, 0.0, 0)\n"
           "skills.AddEventActor(a, event.distanceIn, f, 5.0, 0)\n"
           "skills.AddEventState(a, event.timer2, f, 1.0, 0)\n"
           "skills.AddEventActor(a, event.contextUse, f, 5.0, 0)\n");
    char address[64];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(Actor("a")));
    const std::vector<std::string> expected{
        std::string("Actor Infos for actor ") + address,
        "C++ Actor class : GrActor",
        "Spy Actor Class : Sentry",
        "Spy Actor Name : bee",
        "Registered Actor Events : (DISTANCE_IN,HIT,TIMER2,)",
        "Spy State  : idle",
        "Registered State Events : (TIMER2,)",
        "This actor can't handle skills",
    };
    EXPECT_EQ(dump(Actor("a")), expected);
    // Without a script object: the two first lines and the skill line.
    auto* bare = new TestActor();
    BkRefCounted::AddRef(bare);
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(bare));
    const std::vector<std::string> plain{std::string("Actor Infos for actor ") + address, "C++ Actor class : GrActor",
                                         "This actor can't handle skills"};
    EXPECT_EQ(dump(bare), plain);
    BkRefCounted::Release(bare);
    hooks = saved;
}

using SchedulerDeathTest = Scheduler;

TEST_F(SchedulerDeathTest, TheCommandsWithoutASpyPrintALineAndFail)
{
    EXPECT_EXIT(
        {
            delete new GrSpy();  // the instance it named is gone
            if (GrSpy::GetInstance() != nullptr)
                std::exit(3);
            int failures = 0;
            for (const char* line : {"restart", "spy print(1)", "showAstar", "hurthero", "hurteverybody",
                                     "healHero", "CountActiveActors", "DumpActiveActors", "followActor x",
                                     "pickActor x", "SetSpyCpuRequestedTime 2", "loadlevel x", "followPickedActor",
                                     "setSpyCameraFarClipPlane 10", "setSpyCameraNearClipPlane 10"}) {
                BkInt32 result = 0;
                std::string out = CaptureOut([&] { result = BkCommandRegistry::Instance()->ExecuteLine(line); });
                if (result != 1 || out.find("No spy: the AI is not running\n") != 0) {
                    std::fprintf(stderr, "%s -> %d [%s]\n", line, result, out.c_str());
                    ++failures;
                }
            }
            std::exit(failures);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(SchedulerDeathTest, AGroupDestroyedAfterTheSpyLetsItsLeaderGo)
{
    // At exit a group may outlive the spy: its leader is let go without one.
    EXPECT_EXIT(
        {
            delete new GrSpy();
            auto* group = new GrGroupAnimActor();
            BkRefCounted::AddRef(group);
            auto* leader = new TestActor();
            BkRefCounted::AddRef(leader);
            group->SetLeader(leader);
            BkRefCounted::Release(leader);
            const int destroyed = actortest::Count().destroyed;
            group->ClearLeader();
            group->SetLeader(leader = new TestActor());
            BkRefCounted::Release(group);
            std::exit(actortest::Count().destroyed == destroyed + 2 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
