/*
 * Checks the host layer's events, waits on several events, critical section and threads. Events
 * stay set until they are reset, so the cross-thread tests depend on who resets what and when.
 * Results come back from workers through atomics and are read after an answer event or a Join.
 * Blocking waits that could hang on a lost wake-up mostly carry a long timeout, which turns a hang
 * into a failed check.
 */
#include "host/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(SyncEvent, ManualResetAndTimedWait)
{
    host::EventRef e = host::SyncEvent::Create();
    EXPECT_FALSE(e->IsSet());
    EXPECT_FALSE(e->WaitOne(0));  // times out at once
    e->Set();
    EXPECT_TRUE(e->WaitOne(0));
    EXPECT_TRUE(e->WaitOne(5000));  // stays set until reset
    e->Reset();
    EXPECT_FALSE(e->WaitOne(0));
}

TEST(SyncEvent, WaitAnyReturnsLowestSetIndexAndChecksArguments)
{
    std::vector<host::EventRef> ev;
    // The literals 63, 64 and 65 below rely on kMaxWaitEvents being 64.
    for (int i = 0; i < host::kMaxWaitEvents; ++i)
        ev.push_back(host::SyncEvent::Create());
    EXPECT_EQ(host::WaitAny(ev.data(), 64, 0), host::kWaitTimeout);
    ev[63]->Set();
    ev[40]->Set();
    // 63 was set first, yet 40 is returned: the index decides, not the order of the Set calls.
    EXPECT_EQ(host::WaitAny(ev.data(), 64, host::kWaitInfinite), 40);
    ev[40]->Reset();
    EXPECT_EQ(host::WaitAny(ev.data(), 64, host::kWaitInfinite), 63);
    // With a count of 63 the set event at index 63 lies outside the range and is not seen.
    EXPECT_EQ(host::WaitAny(ev.data(), 63, 0), host::kWaitTimeout);

    EXPECT_EQ(host::WaitAny(ev.data(), 0, 0), host::kWaitFailed);
    // Has to be refused on the count alone, as the vector has no 65th entry.
    EXPECT_EQ(host::WaitAny(ev.data(), 65, 0), host::kWaitFailed);
    host::EventRef withNull[2] = {ev[0], nullptr};
    EXPECT_EQ(host::WaitAny(withNull, 2, 0), host::kWaitFailed);
}

// A worker waits on a set of events; the main thread wakes it by each one in
// turn and waits for its answer: no lost wake-ups, no sleeping.
TEST(SyncEvent, WaitAnyAcrossThreads)
{
    host::EventRef events[3] = {host::SyncEvent::Create(), host::SyncEvent::Create(),
                                host::SyncEvent::Create()};
    host::EventRef answer = host::SyncEvent::Create();
    std::atomic<int> lastIndex{-5};
    std::atomic<int> rounds{0};
    host::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        for (;;) {
            int i = host::WaitAny(events, 3, host::kWaitInfinite);
            // Without this reset the next WaitAny would return the same index again.
            events[i]->Reset();
            lastIndex = i;
            ++rounds;
            // Comes after the two stores, so the main thread finds them updated when its wait
            // returns.
            answer->Set();
            if (i == 0)
                return;  // index 0 ends the loop
        }
    }));
    for (int i : {2, 1, 2, 0}) {
        // Must precede the Set below: done after it, the reset could wipe out an answer the worker
        // had already given.
        answer->Reset();
        events[i]->Set();
        ASSERT_TRUE(answer->WaitOne(5000));
        EXPECT_EQ(lastIndex.load(), i);
    }
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(rounds.load(), 4);
}

// A waiter blocked at the moment of a Set is released, even when a Reset
// follows at once (before it could look at the event again).
TEST(SyncEvent, ASetThenResetReleasesWaitersAlreadyBlocked)
{
    host::EventRef events[2] = {host::SyncEvent::Create(), host::SyncEvent::Create()};
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> waiting{false};
        std::atomic<int> result{-5};
        host::Thread worker;
        ASSERT_TRUE(worker.Start([&] {
            waiting = true;
            result = host::WaitAny(events, 2, 10000);
        }));
        while (!waiting)
            std::this_thread::yield();
        // The flag shows only that the worker is running; the pause gives it time to block inside
        // WaitAny.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into its wait
        events[1]->Set();
        events[1]->Reset();
        worker.Join();
        // A missed wake-up would end in the timeout after 10000 and not in index 1.
        EXPECT_EQ(result.load(), 1) << "round " << round;
        EXPECT_FALSE(events[1]->IsSet());
    }
}

TEST(SyncEvent, TimeoutsTooLongForTheClockWaitForEver)
{
    host::EventRef e = host::SyncEvent::Create();
    // INT64_MAX / 1000 still fits in 64 bits when multiplied by 1000, but not by 1000000. A
    // deadline that wrapped round would end the wait before the setter fires.
    for (int64_t timeout : {INT64_MAX, INT64_MAX / 1000}) {
        e->Reset();
        host::Thread setter;
        ASSERT_TRUE(setter.Start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            e->Set();
        }));
        EXPECT_TRUE(e->WaitOne(timeout)) << timeout;
        setter.Join();
    }
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    host::CriticalSection cs;
    cs.Enter();
    cs.Enter();  // the holder may enter again
    std::atomic<int> otherGot{-1};
    host::Thread t;
    ASSERT_TRUE(t.Start([&] {
        // TryEnter, because a blocking Enter would never return while the main thread holds the
        // section and waits in Join.
        bool got = cs.TryEnter();
        if (got)
            cs.Leave();
        otherGot = got ? 1 : 0;
    }));
    t.Join();
    EXPECT_EQ(otherGot.load(), 0);
    // Two Leave calls match the two Enter calls; the section is free for others only after the
    // second.
    cs.Leave();
    cs.Leave();
    ASSERT_TRUE(t.Start([&] {
        bool got = cs.TryEnter();
        if (got)
            cs.Leave();
        otherGot = got ? 1 : 0;
    }));
    t.Join();
    EXPECT_EQ(otherGot.load(), 1);
}

TEST(Thread, StartFailureCanBeInjected)
{
    host::Thread t;
    // The injected failure is used up by one Start, so the next one succeeds.
    host::Thread::FailNextStart();
    EXPECT_FALSE(t.Start([] {}));
    EXPECT_FALSE(t.Running());
    EXPECT_TRUE(t.Start([] {}));
    // The empty body may have finished already; it is the missing Join that counts.
    EXPECT_FALSE(t.Start([] {}));  // still joinable: refused
    t.Join();
}

}  // namespace
