/*
 * Runs small Python scripts against the microthreads, semaphores and synchronizers that scripts
 * see, and compares the repr or error text that comes back. A thread advances when something calls
 * its step(): it runs until it reaches scenaric.Next(), a claim or a sync that must wait, and
 * gives uthread.working, or it runs to its end and gives its return value. Names made by one
 * Script call are still there for the Repr, ErrorOf and Script calls after it, so each test is one
 * ordered story and its lines can't be swapped. The later tests also enter from C++, through
 * GrUthread, GrSpy and the Spy functions, to cover stage end, failed steps and threads that get
 * dropped.
 */
#include "greentest.h"

#include "grpython.h"
#include "grpyref.h"
#include "grspy.h"
#include "gruthread.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// repr() of a script object the test holds across a stage's end.
std::string ReprOf(const GrPyRef& held)
{
    PyObject* repr = PyObject_Repr(held.Get());
    // PyUnicode_AsUTF8 hands out a buffer owned by the string object, so the text has to be copied
    // into the std::string before the reference is given up. A failed repr leaves a null pointer,
    // which is why the release below is the X form.
    std::string text = repr ? PyUnicode_AsUTF8(repr) : "<error>";
    Py_XDECREF(repr);
    return text;
}

// Gives every test a started stage and an empty `log` list. Scripts append to `log` as they run,
// so its contents record how far each thread has come and in which order.
struct Uthread : testing::Test {
    void SetUp() override
    {
        StartBareStage();
        Script("import uthread, scenaric\nlog = []\n");
    }
    void TearDown() override { GrSpy::GetInstance()->Shutdown(); }
};

TEST_F(Uthread, OneTurnPerStepAndTheResultOnceAtTheEnd)
{
    // forever raises its counter before it yields, so turns equals the number of steps taken.
    // twice yields once and then returns, which makes its second step the last one.
    Script("turns = 0\n"
           "def forever():\n"
           "    global turns\n"
           "    while 1:\n"
           "        turns += 1\n"
           "        scenaric.Next()\n"
           "def twice():\n"
           "    scenaric.Next()\n"
           "    return 'done'\n"
           "a = uthread.thread(forever)\n"
           "b = uthread.thread(twice)\n");
    // After step i the counter must read exactly i: a step that ran two rounds of the loop, or
    // none, would show up here.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Repr("a.step() is uthread.working"), "True");
        EXPECT_EQ(Repr("turns"), std::to_string(i));
    }
    // Three steps show the whole life of b: suspended at Next, ended with its return value as the
    // result of step(), and then refused. The value 'done' is handed out once and isn't kept for
    // later steps.
    EXPECT_EQ(Repr("b.step() is uthread.working"), "True");
    EXPECT_EQ(Repr("b.step()"), "'done'");
    EXPECT_EQ(ErrorOf("b.step()"), "RuntimeError: trying to step a dead thread");
}

TEST_F(Uthread, YieldInsideACalleeResumesThere)
{
    // The yield sits in helper, one call below the thread's own function, so both frames have to
    // survive the suspension.
    Script("def helper():\n"
           "    log.append('h1'); scenaric.Next(); log.append('h2')\n"
           "def behaviour(tag):\n"
           "    log.append(tag); helper(); log.append('b2'); scenaric.Next(); log.append('b3')\n"
           "t = uthread.thread(behaviour, 'b1')\n");
    // Python evaluates the tuple from left to right and the repr is made afterwards, so `log` here
    // already shows what the step did. Many checks below rely on this.
    EXPECT_EQ(Repr("t.step() is uthread.working, log"), "(True, ['b1', 'h1'])");
    // The second step goes on after Next inside helper ('h2'), returns to behaviour ('b2') and
    // stops at the next yield. A restart from the top would have logged 'b1' twice.
    EXPECT_EQ(Repr("t.step() is uthread.working, log"), "(True, ['b1', 'h1', 'h2', 'b2'])");
    EXPECT_EQ(Repr("t.step(), log"), "(None, ['b1', 'h1', 'h2', 'b2', 'b3'])");
}

TEST_F(Uthread, SemaphoreOfZeroBlocksUntilAnotherThreadReleases)
{
    // claimer logs before and after its claim, so a blocked claim leaves 'claiming' as the last
    // entry. The value returned by claim() is logged as well and must be None.
    Script("s = uthread.semaphore(0)\n"
           "def claimer():\n"
           "    log.append('claiming'); log.append(('claimed', s.claim()))\n"
           "def releaser():\n"
           "    s.release(); log.append('released')\n"
           "a = uthread.thread(claimer)\n"
           "b = uthread.thread(releaser)\n");
    EXPECT_EQ(Repr("a.step() is uthread.working, log"), "(True, ['claiming'])");
    EXPECT_EQ(Repr("a.step() is uthread.working, log"), "(True, ['claiming'])") << "blocked: no progress";
    // With a waiter present, release() wakes it and leaves the count at 0; a count of 1 would let
    // some other claimer take the same release a second time.
    EXPECT_EQ(Repr("b.step(), s.claims"), "(None, 0)") << "the release went to the waiter";
    // Being woken doesn't run the thread. It goes on at its own next step, which is why 'released'
    // stands before 'claimed' in the log.
    EXPECT_EQ(Repr("a.step(), log"), "(None, ['claiming', 'released', ('claimed', None)])");
}

TEST_F(Uthread, SemaphoreOfTwoLetsTwoClaimsPass)
{
    Script("s = uthread.semaphore(2)\n"
           "def claimer():\n"
           "    s.claim(); s.claim(); log.append('two'); s.claim(); log.append('three')\n"
           "t = uthread.thread(claimer)\n");
    // One step carries the thread through two claims, 2 to 1 to 0, and into the third, which
    // blocks. So 'two' is logged, 'three' isn't, and the count rests at 0 instead of going below
    // it.
    EXPECT_EQ(Repr("t.step() is uthread.working, log, s.claims"), "(True, ['two'], 0)");
    // Without an argument the semaphore starts at 1, so a single claim passes.
    EXPECT_EQ(Repr("uthread.semaphore().claims"), "1");
    EXPECT_EQ(ErrorOf("uthread.semaphore(1, 2)"), "TypeError: no more than 1 argument");
    EXPECT_EQ(ErrorOf("uthread.synchronizer(1, 2)"), "TypeError: no more than 1 argument");
}

TEST_F(Uthread, TheLongestWaiterWakesFirst)
{
    // All three threads block in the order A, B, C. step_all later steps every one of them, woken
    // or not, and swallows the RuntimeError that the finished ones raise.
    Script("s = uthread.semaphore(0)\n"
           "def claimer(name):\n"
           "    s.claim(); log.append(name)\n"
           "ts = [uthread.thread(claimer, n) for n in 'ABC']\n"
           "for t in ts: t.step()\n"
           "def step_all():\n"
           "    for t in ts:\n"
           "        try: t.step()\n"
           "        except RuntimeError: pass\n");
    // Each round releases once and then steps all three threads, so just one new name may appear.
    // Since the others get their chance too, the order in the log comes from the waiting list and
    // not from the order of stepping.
    for (const char* expected : {"['A']", "['A', 'B']", "['A', 'B', 'C']"}) {
        Script("s.release()\nstep_all()\n");
        EXPECT_EQ(Repr("log"), expected);
    }
}

TEST_F(Uthread, SynchronizerOfThreeReleasesAllOnTheThirdArrival)
{
    // Each thread logs on both sides of sync(), so the log tells arrivals from departures.
    Script("sy = uthread.synchronizer(3)\n"
           "def arrive(name):\n"
           "    log.append(name + ' in'); sy.sync(); log.append(name + ' out')\n"
           "a, b, c = [uthread.thread(arrive, n) for n in 'abc']\n");
    EXPECT_EQ(Repr("a.step() is uthread.working, b.step() is uthread.working, sy.count"), "(True, True, 2)");
    // The third arrival completes the meeting: c passes straight through and ends in its first
    // step, and the count goes back to 0 at once, before a and b have run again. maxcount stays 3,
    // ready for another meeting.
    EXPECT_EQ(Repr("c.step(), sy.count, sy.maxcount"), "(None, 0, 3)");
    EXPECT_EQ(Repr("a.step(), b.step()"), "(None, None)");
    // 'c out' comes before 'a out' because the last arrival never stopped, while the woken threads
    // had to wait for their next step.
    EXPECT_EQ(Repr("log"), "['a in', 'b in', 'c in', 'c out', 'a out', 'b out']");
}

TEST_F(Uthread, ADroppedWaiterLeavesTheWaitingListAtOnce)
{
    // `del a` removes the last reference to a thread that is blocked in claim(). Ending it runs
    // its finally block, and the missing 'a claimed' shows that the claim never returned normally.
    Script("s = uthread.semaphore(0)\n"
           "def claimer(name):\n"
           "    try:\n"
           "        s.claim(); log.append(name + ' claimed')\n"
           "    finally:\n"
           "        log.append(name + ' ended')\n"
           "a = uthread.thread(claimer, 'a')\n"
           "b = uthread.thread(claimer, 'b')\n"
           "a.step(); b.step()\n"
           "del a\n");
    EXPECT_EQ(Repr("log"), "['a ended']") << "its clean-up runs when its holder drops it";
    Script("s.release()\n");
    // Had a stayed in the waiting list, this release would have been spent on a thread that no
    // longer exists and b would stay blocked for good.
    EXPECT_EQ(Repr("log, s.claims"), "(['a ended'], 0)") << "the release went to the real waiter";
    EXPECT_EQ(Repr("b.step(), log"), "(None, ['a ended', 'b claimed', 'b ended'])");
    // a was ended by the drop and b ran to its end, though b still has a name in the script: a
    // finished thread isn't counted as live.
    EXPECT_EQ(GrUthread::LiveCount(), 0);
}

TEST_F(Uthread, AWokenWaiterEndedBeforeItsStepHandsTheReleaseOn)
{
    // The release wakes a, the first in line, but a is dropped before it is stepped. By then the
    // count holds no trace of the release, so ending a must pass it on.
    Script("s = uthread.semaphore(0)\n"
           "def claimer(name):\n"
           "    s.claim(); log.append(name)\n"
           "a, b = uthread.thread(claimer, 'a'), uthread.thread(claimer, 'b')\n"
           "a.step(); b.step()\n"
           "s.release()\n"
           "del a\n");
    // b was still waiting when a ended, so it received the release. The count stays 0 because the
    // release moved from one waiter to the next.
    EXPECT_EQ(Repr("b.step(), log, s.claims"), "(None, ['b'], 0)");
    // Ended by the stage's end instead: the release is not lost either.
    Script("c = uthread.thread(claimer, 'c')\n"
           "c.step()\n"
           "s.release()\n");
    // c has been woken but not stepped, and nobody else waits. Ending it therefore has no thread
    // to wake and puts the release back into the count, which becomes 1; 'c' is missing from the
    // log because its claim never returned.
    GrUthread::EndAll();
    EXPECT_EQ(Repr("s.claims, log"), "(1, ['b'])");
}

TEST_F(Uthread, OnlyAStillWaitingArrivalIsTakenBackFromASynchronizer)
{
    // With a maxcount of 2 the arrivals pair up: a waits (count 1), b completes the meeting and
    // passes (count 0), then c waits for the next one (count 1). At this point a is woken but
    // hasn't been stepped.
    Script("sy = uthread.synchronizer(2)\n"
           "def arrive(name):\n"
           "    sy.sync(); log.append(name)\n"
           "a, b, c, d = [uthread.thread(arrive, n) for n in 'abcd']\n"
           "a.step(); b.step(); c.step()\n");
    EXPECT_EQ(Repr("sy.count, log"), "(1, ['b'])") << "a was woken by b's arrival; c waits";
    Script("del a\n");
    EXPECT_EQ(Repr("sy.count"), "1") << "a's arrival counted for the meeting it was woken from";
    // d meets c, which shows that c's arrival was still counted after a was dropped. c then needs
    // a step of its own to get past its sync.
    EXPECT_EQ(Repr("d.step(), sy.count, c.step(), log"), "(None, 0, None, ['b', 'd', 'c'])");
    // A waiter dropped before its meeting no longer counts.
    Script("e, f, g = [uthread.thread(arrive, n) for n in 'efg']\n"
           "e.step()\n"
           "del e\n");
    EXPECT_EQ(Repr("sy.count"), "0");
    // If e still counted, f would complete a meeting with a dead thread and pass. Instead f waits
    // and g completes the pair.
    EXPECT_EQ(Repr("f.step() is uthread.working, g.step(), sy.count"), "(True, None, 0)");
}

TEST_F(Uthread, MeetingsOfAtMostOneAndNegativeSemaphoreCounts)
{
    // A maxcount of 1, 0 or less is reached by every arrival: sync never blocks.
    for (const char* maxcount : {"1", "0", "-3"}) {
        const std::string make = std::string("sy = uthread.synchronizer(") + maxcount + ")\n";
        Script(make.c_str());
        // The calls are made outside any microthread, where a sync that had to wait would raise an
        // error, so two None values prove that neither call tried to block.
        EXPECT_EQ(Repr("sy.sync(), sy.sync(), sy.count"), "(None, None, 0)") << maxcount;
    }
    // A semaphore made with -1 lets a claim pass after two releases.
    Script("s = uthread.semaphore(-1)\n"
           "def claimer():\n"
           "    s.claim(); log.append('claimed')\n"
           "t = uthread.thread(claimer)\n"
           "t.step()\n"
           "s.release()\n");
    // The first release only lifts the count from -1 to 0. That isn't enough to wake the waiter,
    // so its step makes no progress.
    EXPECT_EQ(Repr("t.step() is uthread.working, s.claims"), "(True, 0)");
    Script("s.release()\n");
    // At 0 with a thread waiting, the second release goes straight to that thread, and the count
    // doesn't move to 1.
    EXPECT_EQ(Repr("t.step(), log, s.claims"), "(None, ['claimed'], 0)");
}

TEST_F(Uthread, AThreadSteppedByAnotherAndThenFromTheTopLevel)
{
    // outer steps b from inside its own step, so two microthreads are active at once. `b` is
    // looked up when outer runs, hence it may be created after outer is defined.
    Script("def inner():\n"
           "    log.append('i1'); scenaric.Next()\n"
           "    log.append('i2'); scenaric.Next()\n"
           "    log.append('i3'); return 'inner done'\n"
           "def outer():\n"
           "    log.append(('outer stepped', b.step() is uthread.working))\n"
           "    scenaric.Next()\n"
           "    log.append('outer ends')\n"
           "b = uthread.thread(inner)\n"
           "a = uthread.thread(outer)\n");
    // inner's yield suspends just inner: control returns to outer, which logs True and then yields
    // itself. If the yield had gone through to the top level, the 'outer stepped' entry would be
    // missing.
    EXPECT_EQ(Repr("a.step() is uthread.working, log"), "(True, ['i1', ('outer stepped', True)])");
    EXPECT_EQ(Repr("b.step() is uthread.working, log[-1]"), "(True, 'i2')") << "b yields back to the top level";
    EXPECT_EQ(Repr("a.step(), log[-1]"), "(None, 'outer ends')");
    EXPECT_EQ(Repr("b.step(), log[-1]"), "('inner done', 'i3')") << "its former stepper has ended";
}

// Long seeded sequences of claims, releases, steps and drops against a
// plain model of the semaphore (count, waiters oldest first, woken threads).
TEST_F(Uthread, SemaphoreAgainstAModel)
{
    // `threads` holds the only reference to each unfinished thread, which is why `del t` is there:
    // without it `del threads[i]` might not end the thread at once. Each unfinished thread is in
    // `queue` or in `woken`. A new claim passes if the count is above 0, else it queues; a release
    // raises a nonzero count, or wakes the oldest waiter, or sets the count to 1. Dropping a
    // waiter just removes it, whereas dropping a woken thread performs the release again. The
    // count and the set of finished threads are compared after every operation.
    Script("import random\n"
           "def semaphore_run(seed):\n"
           "    rng = random.Random(seed)\n"
           "    count = rng.randint(0, 2)\n"
           "    s = uthread.semaphore(count)\n"
           "    done = []\n"
           "    def claimer(i):\n"
           "        s.claim(); done.append(i)\n"
           "    threads, queue, woken, finished = {}, [], set(), set()\n"
           "    def release():\n"
           "        nonlocal count\n"
           "        if count != 0: count += 1\n"
           "        elif queue: woken.add(queue.pop(0))\n"
           "        else: count = 1\n"
           "    for n in range(3000):\n"
           "        op = rng.choice(('new', 'new', 'release', 'step', 'drop'))\n"
           "        if op == 'new':\n"
           "            t = uthread.thread(claimer, n)\n"
           "            r = t.step()\n"
           "            if count > 0:\n"
           "                count -= 1; finished.add(n); assert r is None, (seed, n)\n"
           "            else:\n"
           "                threads[n] = t; queue.append(n); assert r is uthread.working, (seed, n)\n"
           "            del t\n"
           "        elif op == 'release':\n"
           "            s.release(); release()\n"
           "        elif threads:\n"
           "            i = rng.choice(sorted(threads))\n"
           "            if op == 'step':\n"
           "                r = threads[i].step()\n"
           "                if i in woken:\n"
           "                    assert r is None, (seed, n); woken.discard(i); finished.add(i); del threads[i]\n"
           "                else:\n"
           "                    assert r is uthread.working, (seed, n)\n"
           "            else:\n"
           "                del threads[i]\n"
           "                if i in queue: queue.remove(i)\n"
           "                else: woken.discard(i); release()\n"
           "        assert s.claims == count, (seed, n, s.claims, count)\n"
           "        assert set(done) == finished, (seed, n)\n"
           "    return len(finished)\n");
    for (int seed = 1; seed <= 8; ++seed) {
        // Asking for more than 0 finished threads makes sure that the run did some work. The
        // asserts in the script carry the seed and the operation number, and random.Random(seed)
        // repeats the same sequence, so a failure can be replayed.
        const std::string call = "semaphore_run(" + std::to_string(seed) + ") > 0";
        EXPECT_EQ(Repr(call.c_str()), "True") << "seed " << seed;
    }
}

// The same for synchronizers: the count is the number of threads still waiting.
TEST_F(Uthread, SynchronizerAgainstAModel)
{
    // maxcount starts at 2, so a lone arrival has to wait. With 3, two arrivals sit in `waiting`;
    // the third moves both to `woken`, empties the list and finishes in its first step. Dropping a
    // waiting thread lowers the count, while dropping a woken one changes nothing, since its
    // meeting is over. That is the difference from the semaphore, where the release would be
    // passed on.
    Script("import random\n"
           "def synchronizer_run(seed):\n"
           "    rng = random.Random(seed)\n"
           "    maxcount = rng.randint(2, 4)\n"
           "    sy = uthread.synchronizer(maxcount)\n"
           "    done = []\n"
           "    def arrive(i):\n"
           "        sy.sync(); done.append(i)\n"
           "    threads, waiting, woken, finished = {}, [], set(), set()\n"
           "    for n in range(3000):\n"
           "        op = rng.choice(('new', 'new', 'step', 'drop'))\n"
           "        if op == 'new':\n"
           "            t = uthread.thread(arrive, n)\n"
           "            r = t.step()\n"
           "            if len(waiting) + 1 >= maxcount:\n"
           "                woken.update(waiting); waiting.clear(); finished.add(n); assert r is None, (seed, n)\n"
           "            else:\n"
           "                threads[n] = t; waiting.append(n); assert r is uthread.working, (seed, n)\n"
           "            del t\n"
           "        elif threads:\n"
           "            i = rng.choice(sorted(threads))\n"
           "            if op == 'step':\n"
           "                r = threads[i].step()\n"
           "                if i in woken:\n"
           "                    assert r is None, (seed, n); woken.discard(i); finished.add(i); del threads[i]\n"
           "                else:\n"
           "                    assert r is uthread.working, (seed, n)\n"
           "            else:\n"
           "                del threads[i]\n"
           "                if i in waiting: waiting.remove(i)\n"
           "                else: woken.discard(i)\n"
           "        assert sy.count == len(waiting), (seed, n, sy.count, len(waiting))\n"
           "        assert set(done) == finished, (seed, n)\n"
           "    return len(finished)\n");
    for (int seed = 1; seed <= 8; ++seed) {
        // As with the semaphore, the result must be above 0 so that a run in which nothing
        // finished can't pass.
        const std::string call = "synchronizer_run(" + std::to_string(seed) + ") > 0";
        EXPECT_EQ(Repr(call.c_str()), "True") << "seed " << seed;
    }
}

TEST_F(Uthread, NoThreadAdvancesAfterSetstepsZero)
{
    Script("def count():\n"
           "    while 1:\n"
           "        log.append(1); scenaric.Next()\n"
           "t = uthread.thread(count)\n"
           "uthread.setsteps(0)\n");
    // With 0 steps allowed, step() still answers uthread.working, so a caller can't tell from the
    // result that the body didn't run. Only the empty log shows it.
    EXPECT_EQ(Repr("t.step() is uthread.working, t.step() is uthread.working, log"), "(True, True, [])");
    // Raising the limit again lets the same thread start from its beginning; the two idle steps
    // have cost it nothing.
    Script("uthread.setsteps(1)\nt.step()\n");
    EXPECT_EQ(Repr("log"), "[1]");
}

TEST_F(Uthread, WichmannHillRandom)
{
    Script("uthread.setseed(0)\n");
    // Each of the three states is multiplied by a constant and reduced by a modulus, so a state of
    // 0 stays 0 and this seed gives 0.0 for ever.
    EXPECT_EQ(Repr("[uthread.random() for i in range(4)]"), "[0.0, 0.0, 0.0, 0.0]");
    // 0x01020304: x = 1 (bits 24-31), y = 4 (bits 0-7), z = 3 (bits 8-15).
    Script("uthread.setseed(0x01020304)\nfirst = uthread.random()\nsecond = uthread.random()\n");
    // The first draw multiplies each state once: z = 3 * 170 = 510, y = 4 * 172 = 688, x = 1 * 171
    // = 171. None reaches its modulus, and the sum is about 0.045, so nothing is taken off.
    const double first = 510.0 / 30323 + 688.0 / 30307 + 171.0 / 30269;
    // The second draw multiplies again and now needs the reduction: 86700 - 60646 = 26054 for z,
    // 118336 - 90921 = 27415 for y, and 29241 for x, which is still below 30269. The fractions add
    // up to about 2.730.
    const double second = (510.0 * 170 - 2 * 30323) / 30323 + (688.0 * 172 - 3 * 30307) / 30307 +
                          (171.0 * 171 - 0 * 30269) / 30269;
    EXPECT_DOUBLE_EQ(PyFloat_AsDouble(MainObject("first")), first);
    // Taking off 1 twice brings 2.730 down to about 0.730; a single subtraction would leave a
    // value above 1.
    EXPECT_DOUBLE_EQ(PyFloat_AsDouble(MainObject("second")), second - 2.0) << "1 is taken off while the sum reaches 1";
}

TEST_F(Uthread, OnlyScriptFunctionsAndMethodsBecomeThreads)
{
    // len and [].append are implemented in C and have no Python frame to suspend. A call without
    // any function gets the same message.
    EXPECT_EQ(ErrorOf("uthread.thread(len)"), "SystemError: bad args to uthread");
    EXPECT_EQ(ErrorOf("uthread.thread()"), "SystemError: bad args to uthread");
    EXPECT_EQ(ErrorOf("uthread.thread([].append)"), "SystemError: bad args to uthread");
    Script("class Guard:\n"
           "    def watch(self, n):\n"
           "        log.append((self.__class__.__name__, n))\n"
           "uthread.thread(Guard().watch, 5).step()\n");
    // The bound method is accepted and brings its own self, with 5 arriving as n. The Guard
    // instance has no other name, so it has to be kept alive through the method while the step
    // runs.
    EXPECT_EQ(Repr("log"), "[('Guard', 5)]");
}

TEST_F(Uthread, AnErrorCaughtByTheCallerDoesNotFailTheStep)
{
    Script("def fails():\n"
           "    raise KeyError('k')\n"
           "def behaviour():\n"
           "    try:\n"
           "        fails()\n"
           "    except KeyError:\n"
           "        log.append('caught')\n"
           "    scenaric.Next()\n"
           "t = uthread.thread(behaviour)\n");
    // The KeyError passes out of one frame and is handled in the next, so the thread isn't
    // failing. The step must report the later yield, with no trace of the error.
    EXPECT_EQ(Repr("t.step() is uthread.working, log"), "(True, ['caught'])");
}

TEST_F(Uthread, YieldOutsideAThreadIsAPlainValueButYieldsInsideMachinery)
{
    // With no thread to suspend, Next() returns its token to the caller like any other object.
    EXPECT_EQ(Repr("scenaric.Next()"), "<uthread unwind token>");
    EXPECT_EQ(Repr("type(scenaric.Next()).__name__"), "'UnwindToken'");
    // A constructor run by the interpreter inside a behaviour suspends the behaviour too.
    Script("class Waits:\n"
           "    def __init__(self):\n"
           "        log.append('init'); scenaric.Next(); log.append('made')\n"
           "def behaviour():\n"
           "    Waits(); log.append('after')\n"
           "t = uthread.thread(behaviour)\n");
    // The first step stops inside __init__, before 'made'. The second finishes __init__, lets
    // Waits() return and carries on in behaviour, so the half-made object survives the suspension
    // as well.
    EXPECT_EQ(Repr("t.step() is uthread.working, log"), "(True, ['init'])");
    EXPECT_EQ(Repr("t.step(), log"), "(None, ['init', 'made', 'after'])");
}

TEST_F(Uthread, AFailedStepPrintsTheErrorLinesInnermostFirst)
{
    Script("def inner():\n"        // line 1
           "    return 1 / 0\n"    // line 2
           "def outer():\n"        // line 3
           "    return inner()\n"  // line 4
           "def behaviour():\n"    // line 5
           "    scenaric.Next()\n" // line 6
           "    outer()\n"         // line 7
           "t = uthread.thread(behaviour)\n");
    PyObject* thread = MainObject("t");
    PyObject* first = SpyStepMicrothread(thread);
    EXPECT_EQ(first, GrUthread::Working());
    Py_XDECREF(first);
    PyObject* failed = nullptr;
    std::string out = CaptureOut([&] { failed = SpyStepMicrothread(thread); });
    EXPECT_EQ(failed, nullptr);
    // A failed step returns null but leaves no Python error pending: the error has been printed
    // and cleared, so the caller must not go looking for one.
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(out, "Error : inner 2 ZeroDivisionError division by zero\n"
                   "Error : outer 4 ZeroDivisionError division by zero\n"
                   "Error : behaviour 7 ZeroDivisionError division by zero\n");
    EXPECT_EQ(ErrorOf("t.step()"), "RuntimeError: trying to step a dead thread");
    // An exception class of a script prints no class name.
    Script("class Oops(Exception): pass\n"
           "def raises():\n"
           "    raise Oops('bad')\n"
           "u = uthread.thread(raises)\n");
    out = CaptureOut([&] { EXPECT_EQ(SpyStepMicrothread(MainObject("u")), nullptr); });
    EXPECT_EQ(out, "Error : raises 3  bad\n");
}

TEST_F(Uthread, StageEndEndsSuspendedThreadsWithoutEngineCalls)
{
    // Three threads in three states: a is suspended at a yield, b is blocked in a claim, and
    // `never` has not been stepped, so it hasn't entered its try block and has no finally to run.
    Script("s = uthread.semaphore(0)\n"
           "def behaviour():\n"
           "    try:\n"
           "        while 1: scenaric.Next()\n"
           "    finally:\n"
           "        log.append('finally')\n"
           "        scenaric.EngineCall()\n"
           "def blocked():\n"
           "    try:\n"
           "        s.claim()\n"
           "    finally:\n"
           "        log.append('unblocked')\n"
           "a = uthread.thread(behaviour)\n"
           "b = uthread.thread(blocked)\n"
           "never = uthread.thread(behaviour)\n"
           "a.step(); b.step()\n");
    GrPyRef log;
    // The test's own reference keeps the list alive through the unloading, whatever happens to the
    // script's names.
    log.Hold(MainObject("log"));
    // A thread counts as live from its creation, so the one that was never stepped is included.
    EXPECT_EQ(GrUthread::LiveCount(), 3);
    int refused = EngineCallsRefused();
    std::string out = CaptureOut([] { GrSpy::GetInstance()->UnloadLevel(); });
    EXPECT_EQ(GrUthread::LiveCount(), 0);
    // Exactly one more refusal: a's finally block makes the one engine call. b makes none, and
    // `never` doesn't reach its own.
    EXPECT_EQ(EngineCallsRefused(), refused + 1);
    EXPECT_NE(out.find("RuntimeError engine calls are refused while a stage ends"), std::string::npos) << out;
    // b, started after a, is ended before it. The engine call in a's finally comes after its log
    // entry, so the refusal doesn't cost the entry.
    EXPECT_EQ(ReprOf(log), "['unblocked', 'finally']");
    EXPECT_EQ(ErrorOf("never.step()"), "RuntimeError: trying to step a dead thread");
    // b was still waiting and had not been woken, so ending it hands nothing back and the count
    // stays 0.
    EXPECT_EQ(Repr("s.claims"), "0");
}

TEST_F(Uthread, StageEndRefusesTheHostsEngineFunctions)
{
    // The functions of `skills` and `sound` called from a finally block while
    // the stage ends are refused before they run (GrNothingToDo would
    // otherwise answer that None is no actor, sound.Create make a source).
    Script("import skills, sound\n"
           "def behaviour():\n"
           "    try:\n"
           "        while 1: scenaric.Next()\n"
           "    finally:\n"
           "        for call in (lambda: skills.GrNothingToDo(None), sound.Create):\n"
           "            try:\n"
           "                call(); log.append('ran')\n"
           "            except Exception as e:\n"
           "                log.append('%s: %s' % (type(e).__name__, e))\n"
           "t = uthread.thread(behaviour)\n"
           "t.step()\n");
    GrPyRef log;
    log.Hold(MainObject("log"));
    CaptureOut([] { GrSpy::GetInstance()->UnloadLevel(); });
    // Each refusal is an ordinary exception that the script can catch, so the loop goes on to the
    // second function. An entry 'ran' would mean that a call had got through.
    EXPECT_EQ(ReprOf(log), "['RuntimeError: engine calls are refused while a stage ends', "
                           "'RuntimeError: engine calls are refused while a stage ends']");
    // Outside the stage's end they run.
    StartBareStage();
    Script("import skills, sound\n");
    // This error comes from the function's own check of its argument, which shows that it was
    // really entered this time.
    EXPECT_EQ(ErrorOf("skills.GrNothingToDo(None)"), "TypeError: This object is not an actor");
    EXPECT_EQ(ErrorOf("sound.Create()"), "");
}

TEST_F(Uthread, ASuspendedThreadHeldOnlyByACycleIsEndedAtStageEnd)
{
    // The collector cannot see through a suspended thread's frames, so a
    // cycle through them is never collected; the stage's end still ends it.
    Script("import gc\n"
           "class Holder: pass\n"
           "def behaviour(holder):\n"
           "    try:\n"
           "        while 1: scenaric.Next()\n"
           "    finally:\n"
           "        log.append('ended')\n"
           "h = Holder()\n"
           "h.thread = uthread.thread(behaviour, h)\n"
           "h.thread.step()\n"
           "del h\n"
           "gc.collect()\n");
    // The thread refers to h through its argument and h refers back to the thread, so after `del
    // h` nothing but the cycle keeps them alive, and dropping the name doesn't end the thread.
    EXPECT_EQ(Repr("log"), "[]") << "the limit: not collected";
    EXPECT_EQ(GrUthread::LiveCount(), 1);
    GrPyRef log;
    log.Hold(MainObject("log"));
    CaptureOut([] { GrSpy::GetInstance()->UnloadLevel(); });
    EXPECT_EQ(GrUthread::LiveCount(), 0);
    EXPECT_EQ(ReprOf(log), "['ended']");
}

TEST_F(Uthread, AFailedSyncOutsideAThreadDoesNotCountAsAnArrival)
{
    Script("sy = uthread.synchronizer(2)\n"
           "def arrive(name):\n"
           "    sy.sync(); log.append(name)\n"
           "a, b = uthread.thread(arrive, 'a'), uthread.thread(arrive, 'b')\n");
    // A maxcount of 2 means that this sync would have to wait, and there is no microthread to
    // suspend. It must fail without leaving its arrival in the count.
    EXPECT_EQ(ErrorOf("sy.sync()"), "RuntimeError: can't block outside a microthread");
    EXPECT_EQ(Repr("sy.count"), "0");
    EXPECT_EQ(Repr("a.step() is uthread.working, log, sy.count"), "(True, [], 1)")
        << "a lone arrival still waits for a second one";
    EXPECT_EQ(Repr("b.step(), a.step(), log, sy.count"), "(None, None, ['b', 'a'], 0)");
}

TEST_F(Uthread, AThreadThatWillNotEndIsGivenUp)
{
    Script("def stubborn():\n"
           "    while 1:\n"
           "        try:\n"
           "            scenaric.Next()\n"
           "        except BaseException:\n"
           "            log.append('refused')\n"
           "t = uthread.thread(stubborn)\n"
           "t.step()\n");
    std::string out = CaptureOut([] { GrUthread::EndAll(); });
    EXPECT_EQ(out, "uthread: a microthread did not end; it is left suspended\n");
    EXPECT_EQ(GrUthread::LiveCount(), 0);
    // The thread caught the attempt to end it three times and yielded again after each one; then
    // EndAll stopped trying. It has to return even so, or a script like this could hang the
    // stage's end.
    EXPECT_EQ(Repr("len(log)"), "3");
}

TEST_F(Uthread, DroppingASuspendedThreadEndsIt)
{
    Script("def behaviour():\n"
           "    try:\n"
           "        while 1: scenaric.Next()\n"
           "    finally:\n"
           "        log.append('ended')\n"
           "t = uthread.thread(behaviour)\n"
           "t.step()\n"
           "del t\n");
    // Here the name is the only reference, so `del t` ends the thread right away and its finally
    // block runs before the next statement.
    EXPECT_EQ(Repr("log"), "['ended']");
    EXPECT_EQ(GrUthread::LiveCount(), 0);
}

TEST_F(Uthread, FrameStackOfASuspendedThread)
{
    Script("def helper():\n"
           "    scenaric.Next()\n"
           "def behaviour():\n"
           "    helper()\n"
           "t = uthread.thread(behaviour)\n");
    EXPECT_EQ(Repr("t.framestack"), "[]") << "not started";
    Script("t.step()\n");
    // The innermost frame comes first: helper, where the thread is suspended, then its caller.
    EXPECT_EQ(Repr("[f.f_code.co_name for f in t.framestack]"), "['helper', 'behaviour']");
    // The offsets depend on the bytecode that the interpreter generates, so just their type and
    // their number, one per frame, are checked.
    EXPECT_EQ(Repr("[type(o).__name__ for o in t.instruction_offset_stack]"), "['int', 'int']");
    EXPECT_EQ(Repr("t.stack_pointer_offset_stack"), "[0, 0]");
}

TEST_F(Uthread, EngineCallsCannotYieldTheSteppedThread)
{
    Script("def waits():\n"
           "    return scenaric.Next()\n");
    PyObject* result = SpyCallTimed(MainObject("waits"), nullptr);
    // waits returns whatever Next() gives it, so getting the token back shows that the call ran to
    // its end as a plain call instead of being suspended.
    EXPECT_EQ(result, GrUthread::UnwindToken());
    Py_XDECREF(result);
}

TEST_F(Uthread, TypesAndTokensKeepTheirNames)
{
    EXPECT_EQ(Repr("[type(o).__name__ for o in (uthread.thread(lambda: 0), uthread.semaphore(), "
                   "uthread.synchronizer(), uthread.working)]"),
              "['uthread', 'semaphore', 'synchronizer', 'working']");
    EXPECT_EQ(Repr("uthread.synchronizer().maxcount, uthread.synchronizer(4).maxcount"), "(1, 4)");
    // Scripts can read the count but change it just by claiming and releasing, which keeps it in
    // step with the waiting list.
    EXPECT_EQ(ErrorOf("s = uthread.semaphore()\ns.claims = 3"), "AttributeError: readonly attribute");
}

TEST_F(Uthread, MisuseIsRefusedWithAnError)
{
    // `me` is looked up while the thread is running and so names the thread itself. The refusal is
    // a RuntimeError raised inside the thread, which it can catch before it ends normally.
    Script("def steps_itself():\n"
           "    try:\n"
           "        me.step()\n"
           "    except RuntimeError as e:\n"
           "        log.append(str(e))\n"
           "me = uthread.thread(steps_itself)\n"
           "me.step()\n");
    EXPECT_EQ(Repr("log"), "['trying to step a running thread']");
    EXPECT_EQ(ErrorOf("uthread.semaphore(0).claim()"), "RuntimeError: can't block outside a microthread");
    EXPECT_EQ(ErrorOf("uthread.synchronizer(2).sync()"), "RuntimeError: can't block outside a microthread");
    EXPECT_EQ(Repr("uthread.synchronizer(1).sync()"), "None") << "a sync that completes does not block";
}

using UthreadDeathTest = Uthread;

TEST_F(UthreadDeathTest, ReleasingTheWorkingTokenIsFatal)
{
    // EXPECT_EXIT runs the block in a child process, so the spoiled reference count never reaches
    // the other tests. With the count forced to 1, the next release would free the shared token;
    // the process exits with code 1 instead, and the message is matched against its stderr.
    EXPECT_EXIT(
        {
            PyObject* working = GrUthread::Working();
            Py_SET_REFCNT(working, 1);
            Py_DECREF(working);
        },
        testing::ExitedWithCode(1), "uthread line 744 ouch!!");
}

}  // namespace
