// The escape key of the headless keyboard bound to the "ESC" command, as the
// game's key bindings bind it, pressed through the console's key commands.
#pragma once

#include "bkcommand.h"
#include "bkcontrolermanager.h"

#include "host/headless.h"
#include "host/host.h"

#include <gtest/gtest.h>

namespace frontendtest {

class EscapeKey {
public:
    // A window (the keyboard reads only with one) and the binding.
    static void SetUp()
    {
        host::headless::Reset();
        if (!host::Get().HasWindow()) {
            ASSERT_TRUE(host::Get().CreateMainWindow("Vantrel", 800, 600, true));
        }
        BkControlerManager* controls = BkControlerManager::Instance();
        controls->PushContext("Game");
        testing::internal::CaptureStdout();
        BkCommandRegistry::Instance()->ExecuteLine("bind Keyboard ESC VK_ESCAPE CLICK");
        testing::internal::GetCapturedStdout();
        Release();
    }
    // Down from the next controller frame on.
    static void Press() { BkCommandRegistry::Instance()->ExecuteLine("presskey VK_ESCAPE"); }
    // Up, and one controller frame so the next press clicks again.
    static void Release()
    {
        BkCommandRegistry::Instance()->ExecuteLine("releasekey VK_ESCAPE");
        BkControlerManager::Instance()->Update();
    }
};

}  // namespace frontendtest
