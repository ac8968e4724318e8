#include "imagefile.h"

#include "kit/image.h"

#include <cstdio>

namespace imagefile {

bool WriteBmp(const std::string& path, int width, int height, const std::function<Pixel(int x, int y)>& pixel)
{
    kit::Image* image = kit::Image::Create(width, height, 32);
    if (!image || !image->AllocatePixels()) {
        if (image)
            image->Destroy();
        return false;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->Row(y);
        for (int x = 0; x < width; ++x) {
            const Pixel p = pixel(x, y);
            row[4 * x] = p.r;
            row[4 * x + 1] = p.g;
            row[4 * x + 2] = p.b;
            row[4 * x + 3] = p.a;
        }
    }
    const std::string temp = path + ".tmp";
    const bool ok = kit::ImageWriteBmp(image, temp.c_str()) != nullptr && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    image->Destroy();
    return ok;
}

}  // namespace imagefile
