// The SDL host backend's window events: focus, minimise, restore and resize
// reach the application as host events; losing the focus ends the mouse
// capture and releases the keys.
#include "host/host.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

void Push(SDL_Window* w, Uint8 event, Sint32 data1 = 0, Sint32 data2 = 0)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(w);
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Every host event pending, in order.
std::vector<host::Event> Drain()
{
    std::vector<host::Event> out;
    host::Event ev;
    while (host::Get().PeekEvent(ev))
        out.push_back(ev);
    return out;
}

bool SdlCaptures(SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_MOUSE_CAPTURE) != 0; }

}  // namespace

TEST(SdlHost, WindowEventsReachTheApplication)
{
    host::Backend& h = host::Get();
    auto* w = static_cast<SDL_Window*>(h.NativeWindow());
    ASSERT_NE(w, nullptr);
    Drain();
    Push(w, SDL_WINDOWEVENT_FOCUS_LOST);
    Push(w, SDL_WINDOWEVENT_MINIMIZED);
    Push(w, SDL_WINDOWEVENT_RESTORED);
    Push(w, SDL_WINDOWEVENT_SIZE_CHANGED, 320, 200);
    Push(w, SDL_WINDOWEVENT_FOCUS_GAINED);
    std::vector<host::EventType> want = {host::EventType::FocusLost, host::EventType::Minimize,
                                         host::EventType::Restore, host::EventType::Resize,
                                         host::EventType::FocusGained};
    // The display may add events of its own in between; ours come in order.
    size_t next = 0;
    for (const host::Event& e : Drain()) {
        if (next < want.size() && e.type == want[next]) {
            if (e.type == host::EventType::Resize) {
                EXPECT_EQ(e.x, 320);
                EXPECT_EQ(e.y, 200);
            }
            ++next;
        }
    }
    EXPECT_EQ(next, want.size());
}

TEST(SdlHost, TheCaptureStateIsWhatTheWindowSystemGrants)
{
    host::Backend& h = host::Get();
    auto* w = static_cast<SDL_Window*>(h.NativeWindow());
    ASSERT_NE(w, nullptr);
    Drain();
    h.SetCapture();
    EXPECT_EQ(h.HasCapture(), SdlCaptures(w)) << "capture reported as SDL answered";
    // Losing the focus ends the capture and releases every key and button.
    Push(w, SDL_WINDOWEVENT_FOCUS_LOST);
    Drain();
    EXPECT_FALSE(h.HasCapture());
    EXPECT_FALSE(SdlCaptures(w));
    ASSERT_TRUE(h.UpdateKeyboardState());
    for (int vk = 0; vk < 256; ++vk)
        EXPECT_EQ(h.KeyboardState()[vk], 0) << vk;
    Push(w, SDL_WINDOWEVENT_FOCUS_GAINED);
    Drain();
    h.ReleaseCapture();
}
