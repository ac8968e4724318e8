// The operating system's role: the application window, its event queue, mouse
// capture, the keyboard state, message boxes and the computer name. Two
// backends sit behind one interface: SDL2 (a real window) and headless (no
// window; tests inject events, key states and the cursor).
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Modifier bits carried by mouse events, with the Windows values the engine expects.
constexpr uint32_t kModShift = 0x0004;
constexpr uint32_t kModControl = 0x0008;

// Virtual-key values of the mouse buttons in the keyboard state array.
constexpr int kVkLButton = 0x01;
constexpr int kVkRButton = 0x02;
constexpr int kVkMButton = 0x04;

enum class EventType {
    None,
    Quit,          // posted quit request: ends the application loop, code = exit code
    Close,         // the user or system asks to close the window
    Destroy,       // the window is being destroyed
    LButtonDown,
    LButtonUp,
    RButtonDown,
    RButtonUp,
    MouseMove,
    FocusGained,   // the window gets the keyboard
    FocusLost,     // the window loses it: keys and buttons read up, capture released
    Minimize,      // the window is minimised
    Restore,       // the window is shown again (restored or maximised)
    Resize,        // the client area changed size: x, y = width, height
};

struct Event {
    EventType type = EventType::None;
    int32_t x = 0;         // client coordinates (Resize: the new width and height)
    int32_t y = 0;
    uint32_t modifiers = 0; // kModShift | kModControl
    int32_t code = 0;       // exit code of a Quit
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// Message box kinds and results.
enum class BoxKind { Error, Fatal, Question };
constexpr int kBoxOk = 1;
constexpr int kBoxYes = 6;
constexpr int kBoxNo = 7;

class Backend {
public:
    virtual ~Backend() = default;

    virtual const char* Name() const = 0;

    // The one application window. Width and height are the client area.
    virtual bool CreateMainWindow(const char* title, int32_t width, int32_t height, bool borderless) = 0;
    virtual void ShowMainWindow() = 0;
    virtual bool HasWindow() const = 0;
    // Destroys the window; returns false when there was none left to destroy.
    virtual bool DestroyMainWindow() = 0;
    virtual bool GetWindowRect(Rect& out) const = 0;
    virtual void* NativeWindow() const = 0;

    // Takes one pending event, if any. Posted quits are returned after the
    // events that were already pending.
    virtual bool PeekEvent(Event& out) = 0;

    // Mouse capture: while captured, moves are reported to the application.
    // HasCapture tells whether the window system granted it and still does
    // (losing the focus ends it).
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual bool HasCapture() const = 0;

    // Cursor position in screen pixels and its conversion into client pixels.
    virtual void GetCursorPos(int32_t& x, int32_t& y) const = 0;
    virtual void ScreenToClient(int32_t& x, int32_t& y) const = 0;
    virtual void ShowCursor(bool show) = 0;

    // 256 bytes indexed by virtual-key value; a key is down when byte & 0x80.
    // The mouse buttons sit at kVkLButton, kVkRButton and kVkMButton.
    // Refreshed by UpdateKeyboardState, once per frame; false when the state
    // could not be read (the bytes are then all 0). While the window has lost
    // the focus every key and button reads up.
    // A key or button that went down since the last refresh reads down in
    // this one even when it came up again before it: a tap shorter than a
    // frame still shows as one frame down (and the next one up). A press
    // that follows a refresh in which the key read down reads up once first,
    // and down in the refresh after, so that two taps are two presses.
    virtual bool UpdateKeyboardState() = 0;
    const uint8_t* KeyboardState() const { return m_keys; }
    // Forgets the presses noted since the last refresh and what the last
    // refresh showed (input that nothing reads, such as while the game has
    // disabled it, is not kept for later).
    virtual void DiscardPresses();

    virtual int MessageBox(const char* text, const char* title, BoxKind kind) = 0;

    void PostQuit(int32_t code);
    void ClearPostedQuit() { m_quitPosted = false; }

protected:
    bool TakePostedQuit(Event& out);
    // A key went down (a virtual-key value). ApplyPresses, at the end of
    // every refresh, marks the noted keys down in m_keys (or up once, see
    // above) and remembers what the refresh shows.
    void NotePress(int vk);
    void ApplyPresses();
    uint8_t m_keys[256] = {};
    uint8_t m_pressed[256] = {};
    uint8_t m_shownDown[256] = {};
    bool m_quitPosted = false;
    int32_t m_quitCode = 0;
};

// The backend in use: chosen on first call. VANTREL_HOST=headless selects the
// headless backend; without a display it is chosen by itself.
Backend& Get();
bool IsHeadless();
// For tests: force the headless backend before the first Get().
void ForceHeadless();

std::string ComputerName();

}  // namespace host
