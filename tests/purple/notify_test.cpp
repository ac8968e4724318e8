/*
 * Drives the notification thread through its public calls: a test registers an event with a
 * callback, sets it, and waits on the dispatch count before checking what the callback recorded.
 * The thread and its registrations are shared by the whole process, so tests compare against the
 * count they found and leave the thread running.
 */
#include "punotify.h"

#include "host/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Atomic because the callback writes them on the notification thread while the test reads them on
// its own.
std::atomic<int> g_calls{0};
std::atomic<void*> g_lastUser{nullptr};

void Count(const host::EventRef&, void* user)
{
    ++g_calls;
    g_lastUser = user;
}

// Sets an event and waits until the thread has handled it.
void SignalAndWait(const host::EventRef& e)
{
    // Read before the event is set: a count taken afterwards could already include this dispatch,
    // and the wait for one more would time out.
    const BkInt64 before = PuNotifyDispatchCount();
    e->Set();
    ASSERT_EQ(PuWaitNotifyDispatches(before + 1, 5000), 1);
}

TEST(NotifyThread, CallsTheCallbackOfASignalledEventUntilUnregistered)
{
    ASSERT_EQ(PuNotifyThreadRunning(), 1);  // started by the manager's Init
    host::EventRef e = host::SyncEvent::Create();
    int user = 0;
    g_calls = 0;
    ASSERT_EQ(PuRegisterNotify(e, &user, &Count), 1);
    SignalAndWait(e);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(g_lastUser.load(), &user);
    EXPECT_FALSE(e->IsSet());  // the thread resets it
    SignalAndWait(e);
    EXPECT_EQ(g_calls.load(), 2);

    EXPECT_EQ(PuUnregisterNotify(e), 1);
    e->Set();  // no longer waited on: never called again
    host::EventRef probe = host::SyncEvent::Create();
    ASSERT_EQ(PuRegisterNotify(probe, nullptr, &Count), 1);
    SignalAndWait(probe);
    // Two calls for e plus one for the probe; a call for the unregistered e would make it four.
    EXPECT_EQ(g_calls.load(), 3);
    EXPECT_TRUE(e->IsSet());
    EXPECT_EQ(PuUnregisterNotify(probe), 1);
}

TEST(NotifyThread, SixtyTwoRegistrationsAtMostAndDuplicatesOnce)
{
    const BkInt32 base = PuNotifyRegisteredCount();
    std::vector<host::EventRef> events;
    BkInt32 accepted = 0;
    // Tries one registration more than fits: with base 0, 63 tries give 62 accepted, as a refusal
    // adds 0.
    for (int i = 0; i < 63 - base; ++i) {
        events.push_back(host::SyncEvent::Create());
        accepted += PuRegisterNotify(events.back(), nullptr, &Count);
    }
    EXPECT_EQ(accepted + base, kPuMaxNotifyEvents);  // the 63rd is refused
    EXPECT_EQ(PuNotifyRegisteredCount(), kPuMaxNotifyEvents);
    // The last one the thread waits on still works.
    g_calls = 0;
    // The final event was refused, so the one before it holds the last slot.
    SignalAndWait(events[events.size() - 2]);
    EXPECT_EQ(g_calls.load(), 1);
    for (auto& e : events)
        PuUnregisterNotify(e);
    EXPECT_EQ(PuNotifyRegisteredCount(), base);

    host::EventRef e = host::SyncEvent::Create();
    EXPECT_EQ(PuRegisterNotify(e, nullptr, &Count), 1);
    // A duplicate reports success but takes no second slot, so one unregister removes it.
    EXPECT_EQ(PuRegisterNotify(e, nullptr, &Count), 1);
    EXPECT_EQ(PuNotifyRegisteredCount(), base + 1);
    EXPECT_EQ(PuUnregisterNotify(e), 1);
    EXPECT_EQ(PuUnregisterNotify(e), 0);  // never registered now: 0, after a handshake
    EXPECT_EQ(PuRegisterNotify(nullptr, nullptr, &Count), 0);
}

TEST(NotifyThread, StopsJoinsAndRestarts)
{
    ASSERT_EQ(PuNotifyThreadRunning(), 1);
    host::EventRef e = host::SyncEvent::Create();
    PuStopNotifyThread();
    EXPECT_EQ(PuNotifyThreadRunning(), 0);
    EXPECT_EQ(PuRegisterNotify(e, nullptr, &Count), 0);  // nothing to serve it
    EXPECT_EQ(PuUnregisterNotify(e), 0);

    host::Thread::FailNextStart();
    EXPECT_EQ(PuStartNotifyThread(), 0);
    EXPECT_EQ(PuNotifyThreadRunning(), 0);
    EXPECT_EQ(PuStartNotifyThread(), 1);
    EXPECT_EQ(PuStartNotifyThread(), 1);  // already running
    EXPECT_EQ(PuNotifyThreadRunning(), 1);
    g_calls = 0;
    ASSERT_EQ(PuRegisterNotify(e, nullptr, &Count), 1);
    SignalAndWait(e);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(PuUnregisterNotify(e), 1);
}

}  // namespace
