/*
 * Chooses the process-wide backend on the first Get() and keeps it from then on, and holds what is
 * common to all backends: the posted quit and the presses noted between keyboard refreshes. A
 * backend calls NotePress as keys go down, refills m_keys at a refresh, then calls ApplyPresses to
 * merge the two.
 */
#include "host/host.h"
#include "host/window.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace host {

std::unique_ptr<Backend> MakeSdlBackend();  // null when SDL cannot open video
std::unique_ptr<Backend> MakeHeadlessBackend();
bool ResizeHeadlessWindow(int32_t width, int32_t height);

namespace {
// Never destroyed: clean-ups that run at process exit still reach the host.
Backend* g_backend = nullptr;
bool g_headless = false;
bool g_forceHeadless = false;

bool WantsHeadless()
{
    if (g_forceHeadless)
        return true;
    const char* sel = std::getenv("VANTREL_HOST");
    if (sel && std::strcmp(sel, "headless") == 0)
        return true;
    // An empty variable counts as unset; either display system is enough for a window.
    const char* x11 = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return !(x11 && *x11) && !(wl && *wl);
}
}  // namespace

void Backend::PostQuit(int32_t code)
{
    m_quitPosted = true;
    m_quitCode = code;
}

void Backend::NotePress(int vk)
{
    // The range check also drops the -1 that the SDL backend passes for mouse buttons without a
    // virtual key.
    if (vk >= 0 && vk < 256)
        m_pressed[vk] = 1;
}

// A tap of 0x41 that ended before the refresh leaves m_keys 0 and m_pressed 1, so the byte becomes
// 0x80 and the note is used up. If the last refresh already showed the key down, the byte is
// cleared, the note stays and m_shownDown drops to 0, so the next refresh shows the press.
void Backend::ApplyPresses()
{
    for (int i = 0; i < 256; ++i) {
        if (m_pressed[i]) {
            if (m_shownDown[i]) {
                m_keys[i] = 0;  // up once; the press shows in the next refresh
            } else {
                m_keys[i] |= 0x80;
                m_pressed[i] = 0;
            }
        }
        m_shownDown[i] = (m_keys[i] & 0x80) != 0;
    }
}

void Backend::DiscardPresses()
{
    for (int i = 0; i < 256; ++i)
        m_pressed[i] = m_shownDown[i] = 0;
}

bool Backend::TakePostedQuit(Event& out)
{
    if (!m_quitPosted)
        return false;
    m_quitPosted = false;
    out = Event{};
    out.type = EventType::Quit;
    out.code = m_quitCode;
    return true;
}

bool ResizeMainWindow(int32_t width, int32_t height)
{
    Backend& backend = Get();
    if (width <= 0 || height <= 0 || !backend.HasWindow())
        return false;
    if (g_headless)
        return ResizeHeadlessWindow(width, height);
    SDL_SetWindowSize(static_cast<SDL_Window*>(backend.NativeWindow()), width, height);
    return true;
}

Backend& Get()
{
    if (!g_backend) {
        if (!WantsHeadless())
            g_backend = MakeSdlBackend().release();
        // Also reached when SDL video failed to open, so g_headless tells which backend runs, not
        // which was asked for.
        if (!g_backend) {
            g_backend = MakeHeadlessBackend().release();
            g_headless = true;
        }
    }
    return *g_backend;
}

bool IsHeadless()
{
    // The flag means nothing until Get() has made the choice.
    Get();
    return g_headless;
}

void ForceHeadless() { g_forceHeadless = true; }

std::string ComputerName()
{
    // The last byte stays out of the call's reach, so a truncated name still ends in a zero.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return std::string(name);
}

}  // namespace host
