// The sound notification thread: the program's second thread. It waits on its
// two control events (quit, re-read the registrations) and on at most 62
// registered buffer events, and calls the callback of a registered event when
// that event is set, under the one critical section that guards the
// registrations. Registering and unregistering hand the new set to the thread
// and wait for its acknowledgement.
#pragma once

#include "bktypes.h"

#include "host/threads.h"

using PuNotifyCallback = void (*)(const host::EventRef& event, void* user);

// The most events that can be registered: the two control events and these
// fill one wait of 64.
constexpr int kPuMaxNotifyEvents = host::kMaxWaitEvents - 2;
// How long the main thread waits for each acknowledgement of the thread.
constexpr int kPuNotifyHandshakeMs = 5000;

// 1 when the thread runs (also when it already did), else 0 with everything freed.
BkInt32 PuStartNotifyThread();
// Ends the thread (waiting for it to end) and frees its events.
void PuStopNotifyThread();
// 1 when the event is (or already was) registered; 0 when the set is full or
// no thread runs.
BkInt32 PuRegisterNotify(const host::EventRef& event, void* user, PuNotifyCallback callback);
// 1 when an entry was removed, else 0. Once it returns, the thread never
// calls the removed callback again.
BkInt32 PuUnregisterNotify(const host::EventRef& event);

BkInt32 PuNotifyThreadRunning();
BkInt32 PuNotifyRegisteredCount();

// For tests: the number of buffer events the thread has handled so far, and a
// wait until that number reaches `count` (1, or 0 after timeoutMs).
BkInt64 PuNotifyDispatchCount();
BkInt32 PuWaitNotifyDispatches(BkInt64 count, BkInt32 timeoutMs);
