// The main window's size, changed once it exists (the renderer gives a
// window the size of the windowed mode it chose).
#pragma once

#include <cstdint>

namespace host {

// Gives the main window's client area a new size; false without a window or
// for a size that is not positive.
bool ResizeMainWindow(int32_t width, int32_t height);

}  // namespace host
