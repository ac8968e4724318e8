#include "host/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>

namespace host {

// One waiter per WaitOne/WaitAny call: registered with every event it waits
// on before the events are tested, so that a Set in between is never lost.
struct SyncEvent::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;

    void Wake()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            woken = true;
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
        w->Wake();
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
    for (int i = 0; i < count; ++i)
        events[i]->AddWaiter(&waiter);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int result = kWaitTimeout;
    for (;;) {
        for (int i = 0; i < count; ++i) {
            if (events[i]->IsSet()) {
                result = i;
                break;
            }
        }
        if (result != kWaitTimeout)
            break;
        std::unique_lock<std::mutex> lock(waiter.mutex);
        if (!waiter.woken) {
            if (timeoutMs < 0) {
                waiter.cv.wait(lock, [&] { return waiter.woken; });
            } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.woken; })) {
                break;  // timed out with nothing set
            }
        }
        waiter.woken = false;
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
