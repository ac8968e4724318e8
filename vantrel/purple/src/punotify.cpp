/*
 * Runs one worker thread that turns set events into callbacks. Callers change the registration map
 * under the critical section, signal the second control event and block in Reread until the thread
 * answers. The thread copies the events out of the map, waits on that copy without holding the
 * section, and looks an event up again before calling back. Registering works only after a
 * successful start. Stopping joins the thread but leaves the registrations in the map, so a later
 * start serves them again. A separate mutex guards the dispatch counter.
 */
#include "punotify.h"

#include "bklink.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

BK_LINK_HOOK(punotify)

namespace {

struct Registration {
    host::EventRef event;
    PuNotifyCallback callback;
    void* user;
};

// Everything the thread shares with the main thread. The registration map is
// touched only under the critical section.
struct NotifyState {
    host::CriticalSection section;
    host::EventRef control[2];      // 0 quit, 1 re-read the registrations
    host::EventRef acknowledge[3];  // 0 started, 1 ended, 2 re-read done
    std::map<const host::SyncEvent*, Registration> registrations;  // by handle value
    host::Thread thread;
    bool running = false;

    std::mutex dispatchMutex;
    std::condition_variable dispatchCv;
    BkInt64 dispatches = 0;
};

NotifyState& State()
{
    static NotifyState* state = new NotifyState();  // never destroyed: buffers may unregister at exit
    return *state;
}

void CountDispatch(NotifyState& s)
{
    {
        std::lock_guard<std::mutex> lock(s.dispatchMutex);
        ++s.dispatches;
    }
    s.dispatchCv.notify_all();
}

void PuNotifyThreadProc()
{
    NotifyState& s = State();
    host::EventRef wait[host::kMaxWaitEvents];
    s.acknowledge[0]->Set();
    wait[0] = s.control[0];
    wait[1] = s.control[1];
    for (;;) {
        s.section.Enter();
        // Slots 0 and 1 stay the control events, so the registered ones fill the array from index
        // 2, in the map's key order.
        int n = 2;
        for (auto it = s.registrations.begin(); it != s.registrations.end() && n < host::kMaxWaitEvents; ++it)
            wait[n++] = it->second.event;
        s.section.Leave();

        int index = host::WaitAny(wait, n, host::kWaitInfinite);
        if (index == 0)
            break;
        if (index == 1) {
            // The acknowledgement comes before the map is read again at the top of the loop. That
            // is enough, because the old array is never waited on again.
            s.control[1]->Reset();
            s.acknowledge[2]->Set();
        } else if (index >= 2 && index < n) {
            // Reset before the callback runs, so that a Set arriving during the callback wakes the
            // next wait instead of being lost.
            wait[index]->Reset();
            s.section.Enter();
            // The event may have been unregistered between the wait and this lock, so only an
            // entry still in the map gets its callback. The callback runs inside the section and
            // must not register or unregister: Reread would then wait for an answer from this same
            // thread.
            auto it = s.registrations.find(wait[index].get());
            if (it != s.registrations.end())
                it->second.callback(it->second.event, it->second.user);
            s.section.Leave();
            CountDispatch(s);
        }
        // Anything else: the wait is rebuilt.
        for (int i = 2; i < n; ++i)
            wait[i].reset();
    }
    s.control[0]->Reset();
    s.acknowledge[1]->Set();
}

// Signals a re-read and waits for the thread to take the new set.
void Reread(NotifyState& s)
{
    if (!s.acknowledge[2]->WaitOne(kPuNotifyHandshakeMs))
        std::printf("Sound notification thread did not answer in %d ms\n", kPuNotifyHandshakeMs);
    s.acknowledge[2]->Reset();
}

}  // namespace

BkInt32 PuStartNotifyThread()
{
    NotifyState& s = State();
    if (s.running)
        return 1;
    // Each start makes new events, so no signal from an earlier run is left over.
    for (auto& e : s.control)
        e = host::SyncEvent::Create();
    for (auto& e : s.acknowledge)
        e = host::SyncEvent::Create();
    if (!s.thread.Start(PuNotifyThreadProc)) {
        PuStopNotifyThread();
        return 0;
    }
    s.running = true;
    if (!s.acknowledge[0]->WaitOne(kPuNotifyHandshakeMs)) {
        std::printf("Sound notification thread did not start in %d ms\n", kPuNotifyHandshakeMs);
        PuStopNotifyThread();
        return 0;
    }
    return 1;
}

void PuStopNotifyThread()
{
    NotifyState& s = State();
    if (s.thread.Running()) {
        s.control[0]->Set();
        s.thread.Join();
    }
    s.section.Enter();
    s.running = false;
    s.section.Leave();
    for (auto& e : s.control)
        e.reset();
    for (auto& e : s.acknowledge)
        e.reset();
}

BkInt32 PuRegisterNotify(const host::EventRef& event, void* user, PuNotifyCallback callback)
{
    NotifyState& s = State();
    if (!event || !callback)
        return 0;
    s.section.Enter();
    if (!s.running) {
        s.section.Leave();
        return 0;
    }
    BkInt32 result = 0;
    // With a wait limit of 64, the 62nd event still fits (61 + 2 = 63); the next one fails the
    // test (62 + 2 = 64).
    if (int(s.registrations.size()) + 2 < host::kMaxWaitEvents) {
        // For an event already in the map, emplace changes nothing: the call returns 1, but the
        // first callback and user pointer stay.
        s.registrations.emplace(event.get(), Registration{event, callback, user});
        result = 1;
    } else if (s.registrations.count(event.get())) {
        result = 1;
    }
    // Signalled while the section is held: PuStopNotifyThread needs the section to clear the
    // running flag before it frees the events, so the event still exists here.
    s.control[1]->Set();
    s.section.Leave();
    Reread(s);
    return result;
}

BkInt32 PuUnregisterNotify(const host::EventRef& event)
{
    NotifyState& s = State();
    if (!event)
        return 0;
    s.section.Enter();
    BkInt32 result = s.registrations.erase(event.get()) ? 1 : 0;
    const bool running = s.running;
    if (running)
        s.control[1]->Set();
    s.section.Leave();
    if (running)
        Reread(s);
    return result;
}

BkInt32 PuNotifyThreadRunning()
{
    NotifyState& s = State();
    s.section.Enter();
    BkInt32 r = s.running ? 1 : 0;
    s.section.Leave();
    return r;
}

BkInt32 PuNotifyRegisteredCount()
{
    NotifyState& s = State();
    s.section.Enter();
    BkInt32 r = BkInt32(s.registrations.size());
    s.section.Leave();
    return r;
}

BkInt64 PuNotifyDispatchCount()
{
    NotifyState& s = State();
    std::lock_guard<std::mutex> lock(s.dispatchMutex);
    return s.dispatches;
}

BkInt32 PuWaitNotifyDispatches(BkInt64 count, BkInt32 timeoutMs)
{
    NotifyState& s = State();
    std::unique_lock<std::mutex> lock(s.dispatchMutex);
    // The condition is tested before sleeping, so a count already reached returns 1 at once. The
    // count is a running total: after reading 5, pass 7 to wait for two more.
    return s.dispatchCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.dispatches >= count; })
               ? 1
               : 0;
}
