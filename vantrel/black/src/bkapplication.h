// The application object and the program's entry: the one window, its event
// loop and the window procedure through which events and idle time reach the
// game. Exactly one application object may exist.
#pragma once

#include "bktypes.h"
#include "wvideomodesettings.h"

namespace host {
struct Event;
}

class BkApplication {
public:
    BkApplication();
    virtual ~BkApplication();
    BkApplication(const BkApplication&) = delete;
    BkApplication& operator=(const BkApplication&) = delete;

    virtual void Init() {}
    virtual void Update() {}
    virtual void Exit() {}
    virtual void OnLButtonDown(BkInt32 x, BkInt32 y, BkInt32 shift, BkInt32 control) {}
    virtual void OnRButtonDown(BkInt32 x, BkInt32 y, BkInt32 shift, BkInt32 control) {}
    virtual void OnMouseMove(BkInt32 x, BkInt32 y) {}
    virtual void OnLButtonUp(BkInt32 x, BkInt32 y, BkInt32 shift, BkInt32 control) {}
    virtual void OnRButtonUp(BkInt32 x, BkInt32 y, BkInt32 shift, BkInt32 control) {}

    BkInt32 m_running = 0;
    WVideoModeSettings m_displaySettings;
    void* m_window = nullptr;     // the host's window, once it exists
    void* m_instance = nullptr;
    const char* m_commandLine = nullptr;
};

// The one application object (null before it is constructed).
BkApplication* BkGetApplication();

// The program's entry: registers the window class, runs the start-up list,
// creates and shows the window, calls Init and runs the event loop.
// Returns the exit code of the quit that ended the loop, or 0 on failure.
int WinMain(void* instance, void* previousInstance, const char* commandLine, int showCommand);

// The window procedure: dispatches one event to the application.
BkInt32 BkAppWindowProc(const host::Event& event);

// Posts a quit request with an exit code; the loop ends when it is taken.
void BkPostQuitMessage(BkInt32 code);

// Client area of the window the entry function opens.
constexpr BkInt32 kBkAppClientWidth = 800;
constexpr BkInt32 kBkAppClientHeight = 600;
