// The PNG reader of the kit, on libpng's simplified interface: palettised
// files become 8-bit images with their palette, every other kind a 32-bit
// RGBA image. The kit writes no PNG.
#include "kit/engine.h"
#include "kit/filebytes.h"
#include "kit/image.h"

#include <png.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kit {

namespace {
constexpr size_t kMaxPngFile = size_t(1) << 30;

// 0 until the first use: the setting, or the default.
uint64_t g_maxImagePixels = 0;

uint64_t PixelsFromEnvironment()
{
    const char* text = std::getenv("VANTREL_MAX_IMAGE_PIXELS");
    if (!text || !*text)
        return kDefaultMaxImagePixels;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end || errno || n == 0 || text[0] == '-')
        return kDefaultMaxImagePixels;
    return uint64_t(n);
}
}  // namespace

uint64_t MaxImagePixels()
{
    if (!g_maxImagePixels)
        g_maxImagePixels = PixelsFromEnvironment();
    return g_maxImagePixels;
}

void SetMaxImagePixels(uint64_t pixels) { g_maxImagePixels = pixels ? pixels : PixelsFromEnvironment(); }

Image* ImageDecodePng(const uint8_t* data, size_t size, const char* what)
{
    if (!what)
        what = "";
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        ReportError("PNG \"%s\": %s", what, png.message);
        png_image_free(&png);
        return nullptr;
    }
    if (png.width < 1 || png.height < 1 || png.width > uint32_t(kMaxImageSide) ||
        png.height > uint32_t(kMaxImageSide)) {
        ReportError("PNG \"%s\": size %ux%u out of range", what, png.width, png.height);
        png_image_free(&png);
        return nullptr;
    }
    // The header alone sets the memory the pixels take: a small file may ask
    // for gigabytes.
    if (uint64_t(png.width) * uint64_t(png.height) > MaxImagePixels()) {
        ReportError("PNG \"%s\": %ux%u is more than %llu pixels", what, png.width, png.height,
                    static_cast<unsigned long long>(MaxImagePixels()));
        png_image_free(&png);
        return nullptr;
    }
    const bool indexed = (png.format & PNG_FORMAT_FLAG_COLORMAP) && png.colormap_entries <= 256;
    png.format = indexed ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGBA;
    Image* image = Image::Create(int32_t(png.width), int32_t(png.height), indexed ? 8 : 32);
    if (!image || !image->AllocatePixels()) {
        if (image)
            image->Destroy();
        ReportError("PNG \"%s\": out of memory", what);
        png_image_free(&png);
        return nullptr;
    }
    void* colormap = indexed ? static_cast<void*>(image->Palette()) : nullptr;
    if (!png_image_finish_read(&png, nullptr, image->Pixels(), image->Stride(), colormap)) {
        ReportError("PNG \"%s\": %s", what, png.message);
        png_image_free(&png);
        image->Destroy();
        return nullptr;
    }
    png_image_free(&png);
    return image;
}

Image* ImageReadPng(const char* path)
{
    ByteBuffer bytes;
    if (!ReadFileBytes(path, "rb", kMaxPngFile, &bytes))
        return nullptr;
    return ImageDecodePng(bytes.data(), bytes.size(), path);
}

}  // namespace kit
