// The game's application object: its start-up, frame and exit.
#pragma once

#include "bkapplication.h"

class KeApplication : public BkApplication {
public:
    void Init() override;
    void Update() override;
    void Exit() override;
    // The end of every frame: the real clock steps, the profilers close the
    // frame, compute their statistics and open the next one.
    static void EndFrame();
};

// The one application object of the program.
KeApplication& KeGetApplication();

// Calls every module's link function, so that every class file and its static
// registrations stay in the program.
void BkStartupLinkList();
