/*
 * Turns a per-pixel function into a BMP in the caller's file set: AddBmp paints a 32-bit kit image
 * and passes it to AddImage, which encodes images made by other callers too.
 */
#include "imagefile.h"

#include "kit/image.h"
#include "kit/memory.h"

namespace imagefile {

bool AddBmp(fileset::FileSet* files, const std::string& path, int width, int height,
            const std::function<Pixel(int x, int y)>& pixel)
{
    kit::Image* image = kit::Image::Create(width, height, 32);
    if (!image || !image->AllocatePixels()) {
        // Create may have succeeded and only the pixels be missing, so the image still has to be
        // destroyed before leaving.
        if (image)
            image->Destroy();
        files->SetError("cannot make the image " + path);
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
    // The result is kept until the image is destroyed, so success and failure share one way out.
    const bool ok = AddImage(files, path, image);
    image->Destroy();
    return ok;
}

bool AddImage(fileset::FileSet* files, const std::string& path, const kit::Image* image)
{
    kit::ByteBuffer bytes;
    if (!kit::ImageEncodeBmp(image, &bytes)) {
        files->SetError("cannot encode the image " + path);
        return false;
    }
    return files->Add(path, bytes.data(), bytes.size());
}

}  // namespace imagefile
