// libFuzzer target: the kit's PNG reader. Whatever it accepts must be a whole
// image within the pixel bound; its colours are written back as an RGBA PNG
// with libpng and must read back the same.
#include "kit/engine.h"
#include "kit/image.h"

#include "fuzz_common.h"

#include <png.h>

#include <cstring>

namespace {

// A small bound, so that accepted inputs stay quick to check; the seeds
// include an image above it.
constexpr uint64_t kPixelBound = 64 * 64;

void Setup()
{
    kit::SetErrorHandler(nullptr);
    kit::SetMaxImagePixels(kPixelBound);
}

std::string Encode(uint32_t w, uint32_t h, uint32_t format, const void* pixels, const void* colormap,
                   uint32_t entries)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    png.format = format;
    png.colormap_entries = entries;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(png, size, 0, pixels, 0, colormap))
        fuzz::Fail("libpng does not encode an image");
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, colormap))
        fuzz::Fail("libpng does not encode an image");
    out.resize(size);
    return out;
}

// The image's colours as RGBA rows.
std::vector<uint8_t> Colours(const kit::Image* image)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(image->Width()) * size_t(image->Height()) * 4);
    for (int32_t y = 0; y < image->Height(); ++y)
        for (int32_t x = 0; x < image->Width(); ++x) {
            const kit::Rgba c = image->PixelColour(x, y);
            rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        }
    return rgba;
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    Setup();
    std::vector<std::string> seeds;
    uint8_t rgba[5 * 3 * 4];
    for (size_t i = 0; i < sizeof rgba; ++i)
        rgba[i] = uint8_t(i * 13);
    seeds.push_back(Encode(5, 3, PNG_FORMAT_RGBA, rgba, nullptr, 0));
    seeds.push_back(Encode(5, 3, PNG_FORMAT_GRAY, rgba, nullptr, 0));
    const uint8_t index[4 * 2] = {0, 1, 2, 3, 3, 2, 1, 0};
    const uint8_t colours[4 * 4] = {1, 2, 3, 255, 40, 50, 60, 0, 7, 8, 9, 100, 200, 100, 0, 255};
    seeds.push_back(Encode(4, 2, PNG_FORMAT_RGBA_COLORMAP, index, colours, 4));
    // An image above the bound: refused from its header.
    std::vector<uint8_t> wide(65 * 64 * 4, 7);
    seeds.push_back(Encode(65, 64, PNG_FORMAT_RGBA, wide.data(), nullptr, 0));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    kit::Image* image = kit::ImageDecodePng(data, size, "fuzz");
    if (!image)
        return 0;
    if (!image->Pixels() || image->Width() < 1 || image->Height() < 1 ||
        uint64_t(image->Width()) * uint64_t(image->Height()) > kPixelBound)
        fuzz::Fail("an accepted PNG has no pixels or is above the bound");
    if ((image->Depth() == 8) != (image->Palette() != nullptr))
        fuzz::Fail("an accepted PNG has a palette only if it is 8-bit");
    const std::vector<uint8_t> colours = Colours(image);
    const std::string again =
        Encode(uint32_t(image->Width()), uint32_t(image->Height()), PNG_FORMAT_RGBA, colours.data(), nullptr, 0);
    kit::Image* back = kit::ImageDecodePng(reinterpret_cast<const uint8_t*>(again.data()), again.size(), "again");
    if (!back || back->Width() != image->Width() || back->Height() != image->Height() || Colours(back) != colours)
        fuzz::Fail("the colours of an accepted PNG do not read back the same");
    back->Destroy();
    image->Destroy();
    return 0;
}
