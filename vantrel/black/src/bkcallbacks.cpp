#include "bkcallbacks.h"

#include "bklink.h"

#include "host/host.h"

#include <cstdlib>
#include <new>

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
    if (g_exitList) {
        g_exitList->RunAll();
        delete g_exitList;
        g_exitList = nullptr;
    }
    g_exitFinished = true;
}
}  // namespace

ExitCallbackList* ExitCallbackList::Instance()
{
    if (!g_exitCreated && !g_exitFinished) {
        g_exitCreated = true;
        g_exitList = new (std::nothrow) ExitCallbackList();
        std::atexit(RunExitList);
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
