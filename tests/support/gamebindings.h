// The game's own key bindings (data/kethpc.ini) on the headless keyboard,
// with keys tapped through the console's key commands: a tap holds the key
// down for one front-end frame, then lets it up.
#pragma once

#include "bkcommand.h"
#include "bkcontrolermanager.h"

#include "host/headless.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace frontendtest {

class GameBindings {
public:
    // A window (the keyboard reads only with one) and every line of the
    // bindings file run as the start-up runs it; false when it cannot be read.
    static bool Load()
    {
        host::headless::Reset();
        if (!host::Get().HasWindow() && !host::Get().CreateMainWindow("Vantrel", 800, 600, true))
            return false;
        std::ifstream file(KETH_SOURCE_DIR "/data/kethpc.ini");
        if (!file)
            return false;
        testing::internal::CaptureStdout();
        for (std::string line; std::getline(file, line);)
            if (!line.empty() && line[0] != '#')
                BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
        testing::internal::GetCapturedStdout();
        // One controller frame with every key up, so the first press clicks.
        BkControlerManager::Instance()->Update();
        return true;
    }
    // Down from the next controller frame on.
    static void Press(const std::string& key) { BkCommandRegistry::Instance()->ExecuteLine(("presskey " + key).c_str()); }
    // Up, and one controller frame so the next press clicks again.
    static void Release(const std::string& key)
    {
        BkCommandRegistry::Instance()->ExecuteLine(("releasekey " + key).c_str());
        BkControlerManager::Instance()->Update();
    }
};

}  // namespace frontendtest
