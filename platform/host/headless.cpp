/*
 * Stands in for a window system with plain variables: a pretend window, cursor, keyboard, event
 * queue and message boxes. The functions in the headless namespace write the shared HeadlessState,
 * and HeadlessBackend answers its callers from it. The state lives outside the backend, so it can
 * be scripted before one is made and carries over to the next one until Reset. Scripted keys reach
 * the backend's m_keys only when UpdateKeyboardState runs.
 */
#include "host/headless.h"

#include <cstdio>
#include <deque>
#include <memory>

namespace host {

namespace {

// There is one of these for the whole process and it has no lock, so scripting and backend calls
// belong on the same thread.
struct HeadlessState {
    std::deque<Event> events;
    bool window = false;
    bool failNextWindow = false;
    Rect rect;
    int32_t originX = 0, originY = 0;
    int32_t cursorX = 0, cursorY = 0;
    bool capture = false;
    uint8_t scripted[256] = {};
    uint8_t pressed[256] = {};  // went down since the last keyboard read
    bool failKeyboardRead = false;
    int questionAnswer = kBoxNo;
    int boxCount = 0;
    std::string lastTitle, lastText;
};

HeadlessState& State()
{
    static HeadlessState* s = new HeadlessState();  // lives until the process ends
    return *s;
}

Backend* g_headlessBackend = nullptr;  // the one made, for Reset

class HeadlessBackend final : public Backend {
public:
    const char* Name() const override { return "headless"; }

    bool CreateMainWindow(const char*, int32_t width, int32_t height, bool) override
    {
        HeadlessState& s = State();
        // The flag works once: it is cleared as it fires, so a second attempt succeeds. A failed
        // creation leaves window and rect as they were.
        if (s.failNextWindow) {
            s.failNextWindow = false;
            return false;
        }
        s.window = true;
        // An 800 by 600 window with its origin at (100, 50) gets the rectangle 100, 50, 900, 650,
        // so right and bottom lie one past the last pixel.
        s.rect = Rect{s.originX, s.originY, s.originX + width, s.originY + height};
        return true;
    }
    void ShowMainWindow() override {}
    bool HasWindow() const override { return State().window; }
    bool DestroyMainWindow() override
    {
        HeadlessState& s = State();
        if (!s.window)
            return false;
        s.window = false;
        // Capture cannot outlast the window, which matches SetCapture taking effect only while
        // there is one.
        s.capture = false;
        return true;
    }
    bool GetWindowRect(Rect& out) const override
    {
        if (!State().window)
            return false;
        out = State().rect;
        return true;
    }
    void* NativeWindow() const override { return nullptr; }

    bool PeekEvent(Event& out) override
    {
        HeadlessState& s = State();
        if (!s.events.empty()) {
            out = s.events.front();
            s.events.pop_front();
            if (out.type == EventType::FocusLost)
                s.capture = false;  // as a window system ends it
            return true;
        }
        // A posted quit is looked for only once the queue is empty, so events injected earlier are
        // all delivered before it.
        return TakePostedQuit(out);
    }

    // Without a window this leaves capture off, even if it was on before.
    void SetCapture() override { State().capture = State().window; }
    void ReleaseCapture() override { State().capture = false; }
    bool HasCapture() const override { return State().capture; }

    void GetCursorPos(int32_t& x, int32_t& y) const override
    {
        x = State().cursorX;
        y = State().cursorY;
    }
    void ScreenToClient(int32_t& x, int32_t& y) const override
    {
        // With the window's origin at (100, 50), screen point (130, 70) becomes (30, 20). Points
        // left of or above the window come out negative.
        x -= State().rect.left;
        y -= State().rect.top;
    }
    void ShowCursor(bool) override {}

    bool UpdateKeyboardState() override
    {
        HeadlessState& s = State();
        // A failed read shows every key as up, but pressed is left alone, so a tap made before the
        // failure still counts at the next read that succeeds.
        if (s.failKeyboardRead) {
            s.failKeyboardRead = false;
            for (auto& k : m_keys)
                k = 0;
            return false;
        }
        // For a tap, scripted is already back to 0 while pressed is still 1, so NotePress is what
        // carries the key into this read. Clearing pressed here makes each tap count once.
        for (int i = 0; i < 256; ++i) {
            m_keys[i] = s.scripted[i];
            if (s.pressed[i])
                NotePress(i);
            s.pressed[i] = 0;
        }
        ApplyPresses();
        return true;
    }

    void DiscardPresses() override
    {
        // Presses wait in two places, here until the next keyboard read and in the base class
        // after NotePress, so both are emptied.
        for (auto& p : State().pressed)
            p = 0;
        Backend::DiscardPresses();
    }

    int MessageBox(const char* text, const char* title, BoxKind kind) override
    {
        HeadlessState& s = State();
        ++s.boxCount;
        s.lastTitle = title ? title : "";
        s.lastText = text ? text : "";
        std::fprintf(stderr, "[%s] %s\n", s.lastTitle.c_str(), s.lastText.c_str());
        std::fflush(stderr);
        // Returns at once without waiting for anyone. Only a question uses the scripted answer;
        // the other kinds report OK whatever SetQuestionAnswer was given.
        return kind == BoxKind::Question ? s.questionAnswer : kBoxOk;
    }
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend()
{
    auto backend = std::make_unique<HeadlessBackend>();
    // Plain pointer without ownership, which the caller has through the unique_ptr. Making another
    // backend redirects Reset to the newer one.
    g_headlessBackend = backend.get();
    return backend;
}

bool ResizeHeadlessWindow(int32_t width, int32_t height)
{
    HeadlessState& s = State();
    if (!s.window)
        return false;
    // The top left corner stays put and only the far edges move. No event is queued, so a test
    // that wants the program to hear of the resize injects one itself.
    s.rect.right = s.rect.left + width;
    s.rect.bottom = s.rect.top + height;
    return true;
}

namespace headless {

void InjectEvent(const Event& ev) { State().events.push_back(ev); }
void SetKey(int vk, bool down)
{
    if (vk >= 0 && vk < 256) {
        // Only a change from up to down is a press; setting a held key down again adds none.
        // Values outside 0 to 255 are ignored, which keeps both arrays in bounds.
        if (down && !State().scripted[vk])
            State().pressed[vk] = 1;
        State().scripted[vk] = down ? 0x80 : 0;
    }
}
void FailNextKeyboardRead() { State().failKeyboardRead = true; }
void SetCursor(int32_t x, int32_t y)
{
    State().cursorX = x;
    State().cursorY = y;
}
void SetWindowOrigin(int32_t x, int32_t y)
{
    // Read when a window is created, so a window that already exists does not move.
    State().originX = x;
    State().originY = y;
}
void SetQuestionAnswer(int answer) { State().questionAnswer = answer; }
int BoxCount() { return State().boxCount; }
const std::string& LastBoxTitle() { return State().lastTitle; }
const std::string& LastBoxText() { return State().lastText; }
void FailNextWindowCreation() { State().failNextWindow = true; }
void Reset()
{
    // The box count, the last title and text, and the old rectangle are kept, so a test that
    // counts boxes should compare with the count it started from.
    HeadlessState& s = State();
    s.events.clear();
    s.window = false;
    s.failNextWindow = false;
    s.capture = false;
    for (auto& k : s.scripted)
        k = 0;
    for (auto& p : s.pressed)
        p = 0;
    // Presses the backend has already taken over are not in HeadlessState, so it has to drop them
    // itself.
    if (g_headlessBackend)
        g_headlessBackend->DiscardPresses();
    s.failKeyboardRead = false;
    s.cursorX = s.cursorY = 0;
    s.originX = s.originY = 0;
    s.questionAnswer = kBoxNo;
}

}  // namespace headless
}  // namespace host
