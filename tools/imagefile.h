// Writing the sample game's generated pictures: a 32-bit BMP filled pixel by
// pixel, written to "<path>.tmp" and renamed over the target when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace imagefile {

struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// False (nothing left at `path` changed) when the image cannot be made or written.
bool WriteBmp(const std::string& path, int width, int height, const std::function<Pixel(int x, int y)>& pixel);

}  // namespace imagefile
