#include "host/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>

namespace host {

// One waiter per WaitOne/WaitAny call: registered with every event it waits
// on before the events are tested, so that a Set in between is never lost. A
// Set marks the waiter's slots of that event, so that a waiter blocked at the
// moment of the Set is released even when a Reset follows at once.
struct SyncEvent::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    const EventRef* events = nullptr;
    int count = 0;
    uint64_t fired = 0;  // bit i: events[i] was set while waiting

    void Wake(const SyncEvent* event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (int i = 0; i < count; ++i)
                if (events[i].get() == event)
                    fired |= uint64_t(1) << i;
        }
        cv.notify_one();
    }
};

EventRef SyncEvent::Create() { return std::make_shared<SyncEvent>(); }

SyncEvent::~SyncEvent() = default;

void SyncEvent::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    for (Waiter* w : m_waiters)
        w->Wake(this);
}

void SyncEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool SyncEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

void SyncEvent::AddWaiter(Waiter* w)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiters.push_back(w);
}

void SyncEvent::RemoveWaiter(Waiter* w)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_waiters.size(); ++i) {
        if (m_waiters[i] == w) {
            m_waiters[i] = m_waiters.back();
            m_waiters.pop_back();
            return;
        }
    }
}

bool SyncEvent::WaitOne(int64_t timeoutMs)
{
    EventRef self(std::shared_ptr<SyncEvent>(), this);  // non-owning: the caller holds the event
    return WaitAny(&self, 1, timeoutMs) == 0;
}

int WaitAny(const EventRef* events, int count, int64_t timeoutMs)
{
    if (!events || count < 1 || count > kMaxWaitEvents)
        return kWaitFailed;
    for (int i = 0; i < count; ++i)
        if (!events[i])
            return kWaitFailed;

    SyncEvent::Waiter waiter;
    waiter.events = events;
    waiter.count = count;
    for (int i = 0; i < count; ++i)
        events[i]->AddWaiter(&waiter);

    // A wait longer than the clock can count to is a wait for ever.
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const int64_t longest = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
    const bool forever = timeoutMs < 0 || timeoutMs >= longest;
    const auto deadline = forever ? now : now + std::chrono::milliseconds(timeoutMs);
    int result = kWaitTimeout;
    // Events already set are taken first; after that, any event set while
    // this waiter was registered releases it.
    for (int i = 0; i < count && result == kWaitTimeout; ++i)
        if (events[i]->IsSet())
            result = i;
    if (result == kWaitTimeout) {
        std::unique_lock<std::mutex> lock(waiter.mutex);
        const auto fired = [&] { return waiter.fired != 0; };
        if (forever)
            waiter.cv.wait(lock, fired);
        else
            waiter.cv.wait_until(lock, deadline, fired);
        if (waiter.fired)
            result = __builtin_ctzll(waiter.fired);
    }
    for (int i = 0; i < count; ++i)
        events[i]->RemoveWaiter(&waiter);
    return result;
}

namespace {
std::atomic<bool> g_failNextStart{false};
}

void Thread::FailNextStart() { g_failNextStart = true; }

bool Thread::Start(std::function<void()> body)
{
    if (m_thread.joinable() || !body)
        return false;
    if (g_failNextStart.exchange(false))
        return false;
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Thread::Join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

}  // namespace host
