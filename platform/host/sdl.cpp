// The SDL2 backend: one window, its events translated into the application's
// message semantics.
#include "host/host.h"
#include "host/keymap.h"

#include <SDL.h>

#include <cstdio>
#include <deque>
#include <memory>

namespace host {

namespace {

// Events flow from SDL's queue through Translate into m_pending, and PeekEvent hands them out one
// at a time. Translate also has side effects: it updates m_focused, drops the capture and notes
// presses, so the keyboard state depends on the events having been pumped. UpdateKeyboardState
// then combines SDL's current key and button state with those notes.
class SdlBackend final : public Backend {
public:
    // The window goes before the video subsystem it belongs to. The quit call balances the
    // SDL_InitSubSystem in MakeSdlBackend.
    ~SdlBackend() override
    {
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const char* Name() const override { return "sdl"; }

    bool CreateMainWindow(const char* title, int32_t width, int32_t height, bool borderless) override
    {
        // The window stays hidden until ShowMainWindow. OpenGL support has to be requested at
        // creation.
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
        if (borderless)
            flags |= SDL_WINDOW_BORDERLESS;
        m_window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
        if (!m_window)
            std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return m_window != nullptr;
    }

    void ShowMainWindow() override
    {
        if (m_window)
            SDL_ShowWindow(m_window);
    }

    bool HasWindow() const override { return m_window != nullptr; }

    bool DestroyMainWindow() override
    {
        if (!m_window)
            return false;
        // Ends the capture while the window still exists, and keeps HasCapture from reporting true
        // without one.
        ReleaseCapture();
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        return true;
    }

    bool GetWindowRect(Rect& out) const override
    {
        if (!m_window)
            return false;
        // SDL's size leaves out the decorations, so this is the client area: at 100, 50 with size
        // 640 x 480 the result is 100, 50, 740, 530. ScreenToClient relies on its top left corner.
        int x, y, w, h;
        SDL_GetWindowPosition(m_window, &x, &y);
        SDL_GetWindowSize(m_window, &w, &h);
        out = Rect{x, y, x + w, y + h};
        return true;
    }

    void* NativeWindow() const override { return m_window; }

    bool PeekEvent(Event& out) override
    {
        SDL_Event e;
        // Many SDL events translate to nothing, so polling goes on until one yields an entry or
        // SDL's queue is empty. Translate adds at most one entry per call.
        while (m_pending.empty() && SDL_PollEvent(&e))
            Translate(e);
        if (!m_pending.empty()) {
            out = m_pending.front();
            m_pending.pop_front();
            return true;
        }
        // Reached only once both queues are empty, which keeps a posted quit behind the input that
        // came before it.
        return TakePostedQuit(out);
    }

    void SetCapture() override
    {
        // Held only when SDL grants it (it refuses without the focus).
        if (m_window)
            m_capture = SDL_CaptureMouse(SDL_TRUE) == 0;
    }
    void ReleaseCapture() override
    {
        if (m_capture)
            SDL_CaptureMouse(SDL_FALSE);
        m_capture = false;
    }
    bool HasCapture() const override { return m_capture; }

    void GetCursorPos(int32_t& x, int32_t& y) const override
    {
        int gx, gy;
        SDL_GetGlobalMouseState(&gx, &gy);
        x = gx;
        y = gy;
    }
    void ScreenToClient(int32_t& x, int32_t& y) const override
    {
        Rect r;
        // Without a window the coordinates stay in screen pixels.
        if (GetWindowRect(r)) {
            x -= r.left;
            y -= r.top;
        }
    }
    void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    bool UpdateKeyboardState() override
    {
        // FillVirtualKeys never clears a byte, so the refresh has to start from zero.
        for (auto& k : m_keys)
            k = 0;
        if (!m_focused) {
            // Discarding first leaves ApplyPresses nothing to mark, so it only records every key
            // as shown up. A key pressed after the focus returns then reads down at once.
            DiscardPresses();
            ApplyPresses();
            return true;  // keys held when the focus went are released
        }
        int n = 0;
        const Uint8* state = SDL_GetKeyboardState(&n);
        if (!state)
            return false;
        FillVirtualKeys(state, n, m_keys);
        Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        if (buttons & SDL_BUTTON(SDL_BUTTON_LEFT))
            m_keys[kVkLButton] = 0x80;
        if (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT))
            m_keys[kVkRButton] = 0x80;
        if (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE))
            m_keys[kVkMButton] = 0x80;
        // Must come last: it compares the finished state with the noted presses and records what
        // this refresh shows.
        ApplyPresses();
        return true;
    }

    int MessageBox(const char* text, const char* title, BoxKind kind) override
    {
        if (kind == BoxKind::Question) {
            const SDL_MessageBoxButtonData buttons[] = {
                {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kBoxNo, "No"},
                {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kBoxYes, "Yes"},
            };
            SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION, m_window, title, text, 2, buttons, nullptr};
            // Starts as No, and a box that cannot be shown also answers No, so a failure never
            // counts as consent.
            int pressed = kBoxNo;
            if (SDL_ShowMessageBox(&data, &pressed) != 0)
                return kBoxNo;
            return pressed;
        }
        Uint32 flags = kind == BoxKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
        // The text goes to stderr as well, since the result of showing the box is not checked.
        // Null strings are replaced because %s needs a valid pointer.
        std::fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
        SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
        return kBoxOk;
    }

private:
    static uint32_t Modifiers()
    {
        SDL_Keymod m = SDL_GetModState();
        uint32_t r = 0;
        if (m & KMOD_SHIFT)
            r |= kModShift;
        if (m & KMOD_CTRL)
            r |= kModControl;
        return r;
    }

    void Translate(const SDL_Event& e)
    {
        Event ev;
        switch (e.type) {
        case SDL_QUIT:
            // A system quit is only a request to close; EventType::Quit comes from PostQuit alone.
            // By default SDL also sends SDL_QUIT when its last window is closed, so one click can
            // produce two Close events.
            ev.type = EventType::Close;
            break;
        case SDL_WINDOWEVENT:
            // Also drops events still queued for a window that has been destroyed.
            if (!m_window || e.window.windowID != SDL_GetWindowID(m_window))
                return;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                ev.type = EventType::Close;
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                // Takes effect when the event is translated, which can be before the application
                // receives it.
                m_focused = true;
                ev.type = EventType::FocusGained;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                // SDL drops the mouse capture with the focus.
                m_focused = false;
                ReleaseCapture();
                ev.type = EventType::FocusLost;
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                ev.type = EventType::Minimize;
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                ev.type = EventType::Restore;
                break;
            // SDL sends this for size changes made by the program as well as by the user, so
            // ResizeMainWindow is reported too.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                ev.type = EventType::Resize;
                ev.x = e.window.data1;
                ev.y = e.window.data2;
                break;
            default:
                return;
            }
            break;
        case SDL_KEYDOWN: {
            // Not an event of the application's: noted so that a press and
            // release between two keyboard reads still reads as a press.
            int vks[2];
            // Auto-repeat must not count as a press: for a held key ApplyPresses would take it as
            // a second tap and show the key up for one refresh. Left shift notes both 0x10 and
            // 0xA0.
            const int n = e.key.repeat ? 0 : VirtualKeysFromScancode(e.key.keysym.scancode, vks);
            for (int i = 0; i < n; ++i)
                NotePress(vks[i]);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // The middle button is noted for the keyboard state but produces no event below. Other
            // buttons pass -1, which NotePress ignores.
            if (down)
                NotePress(e.button.button == SDL_BUTTON_LEFT     ? kVkLButton
                          : e.button.button == SDL_BUTTON_RIGHT  ? kVkRButton
                          : e.button.button == SDL_BUTTON_MIDDLE ? kVkMButton
                                                                 : -1);
            if (e.button.button == SDL_BUTTON_LEFT)
                ev.type = down ? EventType::LButtonDown : EventType::LButtonUp;
            else if (e.button.button == SDL_BUTTON_RIGHT)
                ev.type = down ? EventType::RButtonDown : EventType::RButtonUp;
            else
                return;
            ev.x = e.button.x;
            ev.y = e.button.y;
            // SDL's button and motion events carry no modifiers, so these are the ones in force at
            // translation.
            ev.modifiers = Modifiers();
            break;
        }
        case SDL_MOUSEMOTION:
            ev.type = EventType::MouseMove;
            ev.x = e.motion.x;
            ev.y = e.motion.y;
            ev.modifiers = Modifiers();
            break;
        default:
            return;
        }
        m_pending.push_back(ev);
    }

    SDL_Window* m_window = nullptr;
    bool m_capture = false;
    bool m_focused = true;  // until SDL says otherwise
    std::deque<Event> m_pending;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend()
{
    // Returning null makes Get() fall back to the headless backend.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video unavailable (%s): running headless\n", SDL_GetError());
        return nullptr;
    }
    return std::make_unique<SdlBackend>();
}

}  // namespace host
