// The widget gallery: one screen of the engine's 2D widgets in a window (a
// menu with a sub-menu, a list menu of valued rows, a timed message list, a
// gauge and a blinking line), driven from the keyboard through the
// controller manager. Up/Down move through the menu, Return chooses,
// Backspace goes back up; Page Up/Page Down move through the list menu and
// Left/Right change its values; Escape or closing the window quits. A test
// fixture for the widgets until the game's front end shows them.
//
//     cd build/game && ../bin/keth_widgetgallery
#include "gallery.h"

#include "host/host.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main()
{
    host::Backend& host = host::Get();
    if (!host.CreateMainWindow("Vantrel widget gallery", 800, 600, false)) {
        std::fprintf(stderr, "keth_widgetgallery: no window\n");
        return 1;
    }
    host.ShowMainWindow();

    gallery::Gallery gallery;
    std::string error;
    if (!gallery.Open(800, 600, &error)) {
        std::fprintf(stderr, "keth_widgetgallery: %s\n", error.c_str());
        return 1;
    }
    bool running = true;
    while (running && host.HasWindow()) {
        host::Event event;
        while (host.PeekEvent(event)) {
            if (event.type == host::EventType::Close || event.type == host::EventType::Quit)
                running = false;
        }
        gallery.StepClock();
        gallery.Update();
        if (host.KeyboardState()[0x1B] & 0x80)  // Escape
            running = false;
        gallery.Frame();
        if (host::IsHeadless())
            running = false;  // one frame is all a headless run shows
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gallery.Close();
    host.DestroyMainWindow();
    return 0;
}
