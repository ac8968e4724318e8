/*
 * Moves pixels between images and rasters. RasterFromImage asks ImageFindRasterFormat for a
 * matching format, creates the raster and has RasterSetFromImage fill it; ImageSetFromRaster goes
 * the other way, into an image that already has pixels. Sizes and depths must match, as nothing
 * here scales or converts between palettised and direct colour.
 */
#include "kit/imageraster.h"

#include "kit/image.h"
#include "kit/raster.h"

#include <cstring>

namespace kit {

bool ImageFindRasterFormat(const Image* image, int32_t type, int32_t* width, int32_t* height, int32_t* depth,
                           int32_t* format)
{
    if (!image || (type != kRasterTexture && type != kRasterNormal))
        return false;
    *width = image->Width();
    *height = image->Height();
    // The outputs are meaningful only on true: width and height are already written when an
    // unsupported depth is refused.
    if (image->Depth() == 8) {
        *depth = 8;
        *format = kFormat8888 | kFormatPal8;
    } else if (image->Depth() == 32) {
        *depth = 32;
        *format = kFormat8888;
    } else {
        return false;
    }
    return true;
}

Raster* RasterSetFromImage(Raster* raster, const Image* image)
{
    if (!raster || !image || !image->Pixels() || raster->Width() != image->Width() ||
        raster->Height() != image->Height())
        return nullptr;
    const bool palettised = (raster->Format() & kFormatPal8) != 0;
    // Both sides must be palettised or neither, and 4-bit palettes are refused because the copy
    // below moves one whole byte per index.
    if (palettised != (image->Depth() == 8) || (raster->Format() & kFormatPal4))
        return nullptr;
    if (!palettised)
        return RasterWriteRgba(raster, image->Pixels(), image->Stride()) ? raster : nullptr;
    uint8_t* palette = RasterLockPalette(raster, kLockWrite);
    if (!palette)
        return nullptr;
    // 256 entries of four bytes, 1024 in all. The palette exists because the image was checked for
    // pixels, and AllocatePixels gives 8-bit images both.
    std::memcpy(palette, image->Palette(), 256 * 4);
    RasterUnlockPalette(raster);
    uint8_t* pixels = RasterLock(raster, 0, kLockWrite);
    if (!pixels)
        return nullptr;
    const int32_t stride = raster->Stride();
    // Copied row by row because the raster's stride may be wider than the image; a single copy
    // would then shift each following row.
    for (int32_t y = 0; y < image->Height(); ++y)
        std::memcpy(pixels + size_t(y) * size_t(stride), image->Row(y), size_t(image->Width()));
    RasterUnlock(raster);
    return raster;
}

Image* ImageSetFromRaster(Image* image, const Raster* raster)
{
    if (!image || !raster || image->Depth() != 32 || !image->Pixels() || raster->Width() != image->Width() ||
        raster->Height() != image->Height())
        return nullptr;
    return RasterReadRgba(raster, image->Pixels(), image->Stride()) ? image : nullptr;
}

Raster* RasterFromImage(const Image* image)
{
    int32_t w, h, depth, format;
    if (!ImageFindRasterFormat(image, kRasterTexture, &w, &h, &depth, &format))
        return nullptr;
    Raster* raster = RasterCreate(w, h, depth, kRasterTexture | format);
    if (!raster)
        return nullptr;
    if (!RasterSetFromImage(raster, image)) {
        // The new raster has no other owner yet, so it must be destroyed here. On success it
        // passes to the caller.
        RasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

}  // namespace kit
