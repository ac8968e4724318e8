// Threads, event objects and critical sections.
//
// Events are manual-reset flags (created clear) that any thread may set, reset
// and wait for: one at a time with a timeout, or any of up to kMaxWaitEvents at
// once. Events are shared objects (EventRef): a waiter keeps every event it
// waits on alive, so closing an event that another thread still waits on is
// harmless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class SyncEvent;
using EventRef = std::shared_ptr<SyncEvent>;

// The most events one WaitAny accepts.
constexpr int kMaxWaitEvents = 64;
// Timeout value meaning "wait for ever".
constexpr int64_t kWaitInfinite = -1;

// Results of the waits besides an event index.
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

class SyncEvent {
public:
    // A manual-reset event, created clear.
    static EventRef Create();

    SyncEvent() = default;
    ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits until the event is set: true when it is, false after timeoutMs
    // (kWaitInfinite waits for ever; 0 only tests).
    bool WaitOne(int64_t timeoutMs);

private:
    friend int WaitAny(const EventRef* events, int count, int64_t timeoutMs);
    struct Waiter;
    void AddWaiter(Waiter* w);
    void RemoveWaiter(Waiter* w);

    mutable std::mutex m_mutex;
    bool m_set = false;
    std::vector<Waiter*> m_waiters;
};

// Waits until one of `count` events (1..kMaxWaitEvents, none null) is set and
// returns the lowest index among those set; kWaitTimeout after timeoutMs;
// kWaitFailed for a bad count or a null event. The events are not reset.
int WaitAny(const EventRef* events, int count, int64_t timeoutMs);

// A recursive lock: the thread that holds it may enter again.
class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// A thread of the program. The destructor joins a thread still running.
class Thread {
public:
    Thread() = default;
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread; false when the system refuses (or a
    // thread of this object still runs).
    bool Start(std::function<void()> body);
    // Waits for the thread to end; nothing when none runs.
    void Join();
    bool Running() const { return m_thread.joinable(); }

    // Makes the next Start fail, for tests of start-up failures.
    static void FailNextStart();

private:
    std::thread m_thread;
};

}  // namespace host
