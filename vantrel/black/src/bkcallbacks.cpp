#include "bkcallbacks.h"

#include "bklink.h"

#include "host/host.h"

#include <cstdlib>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

BK_LINK_HOOK(bkcallbacks)

void InitCallbackList::Add(Callback cb) { m_callbacks.push_back(cb); }

BkInt32 InitCallbackList::CallAll(BkInt32 direction) const
{
    BkInt32 result = 1;
    if (direction == 0) {
        for (auto it = m_callbacks.begin(); it != m_callbacks.end() && result; ++it)
            result &= (*it)();
    } else {
        for (auto it = m_callbacks.rbegin(); it != m_callbacks.rend() && result; ++it)
            result &= (*it)();
    }
    return result;
}

namespace {
ExitCallbackList* g_exitList = nullptr;
bool g_exitCreated = false;
bool g_exitFinished = false;

void RunExitList()
{
    if (g_exitFinished)
        return;
    if (g_exitList) {
        g_exitList->RunAll();
        delete g_exitList;
        g_exitList = nullptr;
    }
    g_exitFinished = true;
}

// The exit list must run before the static objects made after the pools are
// destroyed (commands, profiler nodes, the kit's data), which a handler
// registered at static initialisation cannot do: the C library calls exit
// handlers and static destructors in one list, last registered first. The
// main thread's thread-local objects, though, are destroyed by exit (and by
// returning from main) before any of them, so the list runs from one.
struct ExitListRunner {
    ~ExitListRunner() { RunExitList(); }
};

void ArmExitListRunner()
{
    // Only the main thread: another thread's objects die when it ends.
    if (::getpid() != pid_t(::syscall(SYS_gettid)))
        return;
    static thread_local ExitListRunner runner;
    (void)&runner;
}
}  // namespace

ExitCallbackList* ExitCallbackList::Instance()
{
    if (!g_exitCreated && !g_exitFinished) {
        g_exitCreated = true;
        g_exitList = new (std::nothrow) ExitCallbackList();
        // The run-time's exit handler stays as the fall-back of an exit
        // called from another thread; the list runs once.
        std::atexit(RunExitList);
        ArmExitListRunner();
    }
    return g_exitList;
}

void ExitCallbackList::Add(Callback cb)
{
    if (g_exitFinished || !cb)
        return;
    m_callbacks.push_back(cb);
}

void ExitCallbackList::RunAll()
{
    while (!m_callbacks.empty()) {
        Callback cb = m_callbacks.back();
        m_callbacks.pop_back();
        cb();
    }
}

bool ExitCallbackList::Finished() { return g_exitFinished; }

InitCallbackList* BkStartupCallbacks() { return BkSingleton<InitCallbackList>::Instance(); }

BkInt32 BkErrorBox(const char* text, const char* title)
{
    return host::Get().MessageBox(text, title, host::BoxKind::Error);
}

BkInt32 BkFatalBox(const char* text, const char* title)
{
    return host::Get().MessageBox(text, title, host::BoxKind::Fatal);
}

BkInt32 BkQuestionBox(const char* text, const char* title)
{
    return host::Get().MessageBox(text, title, host::BoxKind::Question) == host::kBoxYes ? 1 : 0;
}
