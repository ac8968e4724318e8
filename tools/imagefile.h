// The sample game's generated pictures as BMP files, added to the set of
// files a builder writes together (fileset.h).
#pragma once

#include "fileset.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kit {
class Image;
}

namespace imagefile {

struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// False (nothing added) when the image cannot be made or its temporary file
// written; `files->Error()` then says which.
bool AddBmp(fileset::FileSet* files, const std::string& path, int width, int height,
            const std::function<Pixel(int x, int y)>& pixel);
// An image made by the caller, as a BMP file (8-bit images keep their palette).
bool AddImage(fileset::FileSet* files, const std::string& path, const kit::Image* image);

}  // namespace imagefile
