// The renderer's main viewport read back as RGBA bytes, top row first: what
// the tools' windows show, for their rendering tests.
#pragma once

#include <cstdint>
#include <vector>

// Empty when the renderer has no viewport raster or it cannot be read.
std::vector<uint8_t> ReadViewportPixels(int32_t* width, int32_t* height);
