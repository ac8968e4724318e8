/*
 * Runs the application: WinMain calls the startup callbacks, opens the window, calls Init, then
 * loops, handing each host event to BkAppWindowProc or, when none waits, calling Update. It all
 * works on the one object that the BkApplication constructor registers, so that object must exist
 * before WinMain is entered. The loop ends on a Quit event or once the quit flag is set, as the
 * Destroy event does.
 */
#include "bkapplication.h"

#include "bkcallbacks.h"
#include "bklink.h"

#include "host/host.h"

#include <cstdlib>

BK_LINK_HOOK(bkapplication)

namespace {
BkApplication* g_application = nullptr;

// Destroys the main window. The window procedure hears of the destruction
// while the window still exists: what the application shuts down then (the
// renderer's device and its context) still belongs to a live window.
void DestroyMainWindow()
{
    host::Backend& h = host::Get();
    if (!h.HasWindow())
        return;
    host::Event destroy;
    destroy.type = host::EventType::Destroy;
    BkAppWindowProc(destroy);
    h.DestroyMainWindow();
}

// Default handling: a close request destroys the window, which sends the
// destruction to the window procedure.
BkInt32 DefaultHandling(const host::Event& ev)
{
    if (ev.type == host::EventType::Close)
        DestroyMainWindow();
    return 0;
}
}  // namespace

BkApplication::BkApplication()
{
    // A second application ends the process at once; _Exit runs no destructors or atexit handlers.
    if (g_application)
        std::_Exit(-1);
    g_application = this;
}

BkApplication::~BkApplication()
{
    if (g_application == this)
        g_application = nullptr;
}

BkApplication* BkGetApplication() { return g_application; }

void BkPostQuitMessage(BkInt32 code) { host::Get().PostQuit(code); }

BkInt32 BkAppWindowProc(const host::Event& ev)
{
    BkApplication* app = g_application;
    // Until WinMain sets m_running after Init, input is dropped; a Close still destroys the
    // window, but without calling Exit.
    if (!app || !app->m_running)
        return DefaultHandling(ev);
    host::Backend& h = host::Get();
    const BkInt32 shift = (ev.modifiers & host::kModShift) ? 1 : 0;
    const BkInt32 control = (ev.modifiers & host::kModControl) ? 1 : 0;
    switch (ev.type) {
    case host::EventType::Destroy:
        app->Exit();
        // WinMain's loop tests this flag, so it stops without waiting for the quit posted below.
        app->m_displaySettings.m_flags |= WVideoModeSettings::kQuitRequest;
        app->m_window = nullptr;
        h.PostQuit(0);
        return 0;
    case host::EventType::LButtonDown:
        h.SetCapture();
        app->OnLButtonDown(ev.x, ev.y, shift, control);
        return 0;
    case host::EventType::RButtonDown:
        h.SetCapture();
        app->OnRButtonDown(ev.x, ev.y, shift, control);
        return 0;
    case host::EventType::MouseMove:
        // A button press takes the capture, so moves reach the application only while it is held.
        if (h.HasCapture())
            app->OnMouseMove(ev.x, ev.y);
        return 0;
    case host::EventType::LButtonUp:
        h.ReleaseCapture();
        app->OnLButtonUp(ev.x, ev.y, shift, control);
        return 0;
    case host::EventType::RButtonUp:
        h.ReleaseCapture();
        app->OnRButtonUp(ev.x, ev.y, shift, control);
        return 0;
    default:
        return DefaultHandling(ev);
    }
}

int WinMain(void* instance, void*, const char* commandLine, int)
{
    BkApplication* app = g_application;
    if (!app)
        return 0;
    host::Backend& h = host::Get();

    InitCallbackList* startup = BkStartupCallbacks();
    // A null list counts as success; a failing one ends the program before any window exists.
    if (startup && !startup->CallAll(0))
        return 0;

    // The client area is the requested size; the window is borderless.
    if (!h.CreateMainWindow("Vantrel", kBkAppClientWidth, kBkAppClientHeight, true))
        return 0;
    // The backend's address stands in when there is no native handle, keeping m_window non-null.
    app->m_window = h.NativeWindow() ? h.NativeWindow() : &h;
    app->m_instance = instance;
    app->m_commandLine = commandLine;
    h.ShowMainWindow();
    host::Rect r;
    if (h.GetWindowRect(r)) {
        app->m_displaySettings.m_windowWidth = r.Width();
        app->m_displaySettings.m_windowHeight = r.Height();
    }

    app->Init();
    app->m_running = 1;

    int lastCode = 0;
    while (!(app->m_displaySettings.m_flags & WVideoModeSettings::kQuitRequest)) {
        host::Event ev;
        if (h.PeekEvent(ev)) {
            lastCode = ev.type == host::EventType::Quit ? ev.code : 0;
            if (ev.type == host::EventType::Quit)
                break;
            BkAppWindowProc(ev);
        } else {
            app->Update();
        }
    }

    // After a Quit event the window may still exist, and Exit is then reached from here; if it is
    // already gone, this does nothing.
    DestroyMainWindow();
    return lastCode;
}
