// Shared by the fuzz targets that read kit streams and images.
#pragma once

#include "kit/engine.h"

namespace fuzz {

// Starts the kit for the process, its error lines off. True only on the
// first call, so a target follows it with its own one-time set-up.
inline bool StartKitOnce()
{
    static bool started = false;
    if (started)
        return false;
    started = true;
    kit::SetErrorHandler(nullptr);
    kit::Init(nullptr, 0);
    return true;
}

}  // namespace fuzz
