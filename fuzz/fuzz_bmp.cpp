// libFuzzer target: the kit's BMP reader. Whatever it accepts must have an
// opaque palette (the format stores none of its alpha) and is written back
// with the BMP writer and read again, in memory and through a file
// (ImageWriteBmp / ImageReadBmp), which must give the same pixels; it is then
// made a texture raster and read back from it, which must give the same
// colours.
#include "kit/engine.h"
#include "kit/image.h"
#include "kit/imageraster.h"
#include "kit/raster.h"

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include <cstring>

namespace {

std::string Encode(const kit::Image* image)
{
    kit::ByteBuffer bytes;
    if (!kit::ImageEncodeBmp(image, &bytes))
        fuzz::Fail("a decoded image does not encode");
    return std::string(bytes.begin(), bytes.end());
}

bool SamePixels(const kit::Image* a, const kit::Image* b)
{
    if (a->Width() != b->Width() || a->Height() != b->Height() || a->Depth() != b->Depth())
        return false;
    for (int32_t y = 0; y < a->Height(); ++y)
        if (std::memcmp(a->Row(y), b->Row(y), size_t(a->Stride())) != 0)
            return false;
    return a->Depth() != 8 || std::memcmp(a->Palette(), b->Palette(), 256 * sizeof(kit::Rgba)) == 0;
}

// The colour of pixel (x, y) as R, G, B, A.
const uint8_t* Colour(const kit::Image* image, int32_t x, int32_t y)
{
    if (image->Depth() == 8)
        return &image->Palette()[image->Row(y)[x]].r;
    return image->Row(y) + size_t(x) * 4;
}

// A bitmap file built field by field: `headerSize` 12 (core), 40, 52, 56,
// 108 or 124; `masks` after a 40-byte header or inside the larger ones when
// the compression says bit fields; `colours` palette entries (the field says
// `coloursUsed`); pixel rows padded to 4 bytes, their bytes counting up.
struct BmpSpec {
    uint32_t headerSize = 40;
    int32_t width = 3;
    int32_t height = 2;  // negative: top row first
    uint16_t bpp = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks = {};
    uint32_t colours = 0;
    uint32_t coloursUsed = 0;
};

std::string Build(const BmpSpec& s)
{
    std::string out;
    auto u16 = [&](uint32_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char((v >> 8) & 0xFF));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const bool core = s.headerSize == 12;
    const bool masksInHeader = s.headerSize >= 52 && s.compression != 0;
    const uint32_t masksAfter = s.headerSize == 40 && s.compression != 0 ? uint32_t(s.masks.size()) * 4 : 0;
    const uint32_t entry = core ? 3 : 4;
    const uint32_t rowBytes = ((uint32_t(s.width) * s.bpp + 31) / 32) * 4;
    const uint32_t rows = uint32_t(s.height < 0 ? -s.height : s.height);
    const uint32_t pixelOffset = 14 + s.headerSize + masksAfter + s.colours * entry;
    out += "BM";
    u32(pixelOffset + rowBytes * rows);
    u32(0);
    u32(pixelOffset);
    u32(s.headerSize);
    if (core) {
        u16(uint32_t(s.width));
        u16(uint32_t(s.height));
        u16(1);
        u16(s.bpp);
    } else {
        u32(uint32_t(s.width));
        u32(uint32_t(s.height));
        u16(1);
        u16(s.bpp);
        u32(s.compression);
        u32(rowBytes * rows);
        u32(2835);
        u32(2835);
        u32(s.coloursUsed);
        u32(0);
        size_t at = 40;
        if (masksInHeader)
            for (uint32_t m : s.masks) {
                if (at < s.headerSize) {
                    u32(m);
                    at += 4;
                }
            }
        out.append(s.headerSize - at, '\0');
        if (masksAfter)
            for (uint32_t m : s.masks)
                u32(m);
    }
    for (uint32_t i = 0; i < s.colours; ++i) {
        out.push_back(char(i * 40));
        out.push_back(char(255 - i * 20));
        out.push_back(char(i * 7 + 1));
        if (!core)
            out.push_back(char(0x55));  // reserved: never alpha
    }
    for (uint32_t i = 0; i < rowBytes * rows; ++i)
        out.push_back(char(i * 37 + 11));
    return out;
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    fuzz::StartKitOnce();
    std::vector<std::string> seeds;
    // What the writer makes: a 32-bit image with alpha and an 8-bit one.
    kit::Image* rgba = kit::Image::Create(3, 2, 32);
    rgba->AllocatePixels();
    for (int i = 0; i < 3 * 2 * 4; ++i)
        rgba->Pixels()[i] = uint8_t(i * 11);
    seeds.push_back(Encode(rgba));
    rgba->Destroy();
    kit::Image* pal = kit::Image::Create(5, 2, 8);
    pal->AllocatePixels();
    for (int i = 0; i < 10; ++i)
        pal->Pixels()[i] = uint8_t(i);
    for (int i = 0; i < 256; ++i)
        pal->Palette()[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 255};
    seeds.push_back(Encode(pal));
    pal->Destroy();
    // Every header and depth the reader knows.
    const BmpSpec specs[] = {
        {12, 5, 2, 1, 0, {}, 2, 0},             // core header: 1, 4, 8 and 24 bits
        {12, 3, 2, 4, 0, {}, 16, 0},
        {12, 3, 2, 8, 0, {}, 5, 0},
        {12, 3, 2, 24},
        {40, 9, -2, 1, 0, {}, 2, 2},            // top row first
        {40, 3, 2, 4, 0, {}, 3, 3},             // fewer entries than the depth allows
        {40, 5, 1, 8, 0, {}, 4, 4},
        {40, 3, -3, 16},                        // default 5-5-5
        {40, 3, 2, 24},
        {40, 2, 2, 32},                         // B, G, R and an unused byte
        {40, 3, 2, 16, 3, {0xF800, 0x07E0, 0x001F}},                 // masks after the header: 5-6-5
        {40, 2, -2, 32, 6, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},  // with alpha
        {52, 3, 2, 16, 3, {0x7C00, 0x03E0, 0x001F}},                 // masks inside: three
        {56, 2, 2, 32, 3, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}},   // and alpha
        {108, 2, -2, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}},       // 4-4-4-4
        {124, 2, 2, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},  // 10-10-10-2
        {124, 3, 2, 8, 0, {}, 3, 3},
    };
    for (const BmpSpec& s : specs)
        seeds.push_back(Build(s));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::StartKitOnce();
    kit::Image* image = kit::ImageDecodeBmp(data, size, "fuzz");
    if (!image)
        return 0;
    if (!image->Pixels() || image->Width() < 1 || image->Height() < 1)
        fuzz::Fail("an accepted bitmap has no pixels");
    if (image->Depth() == 8)
        for (int i = 0; i < 256; ++i)
            if (image->Palette()[i].a != 255)
                fuzz::Fail("a palette entry read from a bitmap is not opaque");

    // Written and read back, in memory and through a file.
    std::string again = Encode(image);
    kit::Image* back = kit::ImageDecodeBmp(reinterpret_cast<const uint8_t*>(again.data()), again.size(), "again");
    if (!back || !SamePixels(image, back))
        fuzz::Fail("a written bitmap does not read back the same");
    back->Destroy();
    static const fuzz::ScratchFile file(".bmp");
    if (!kit::ImageWriteBmp(image, file.Path().c_str()))
        fuzz::Fail("a decoded image cannot be written to a file");
    kit::Image* fromFile = kit::ImageReadBmp(file.Path().c_str());
    if (!fromFile || !SamePixels(image, fromFile))
        fuzz::Fail("a bitmap file does not read back the same");
    fromFile->Destroy();

    // As a texture raster, and back as a 32-bit image.
    kit::Raster* raster = kit::RasterFromImage(image);
    if (!raster)
        fuzz::Fail("an accepted bitmap gives no raster");
    kit::Image* shown = kit::Image::Create(image->Width(), image->Height(), 32);
    if (!shown || !shown->AllocatePixels() || !kit::ImageSetFromRaster(shown, raster))
        fuzz::Fail("a raster made from a bitmap does not read back");
    for (int32_t y = 0; y < image->Height(); ++y)
        for (int32_t x = 0; x < image->Width(); ++x)
            if (std::memcmp(Colour(image, x, y), Colour(shown, x, y), 4) != 0)
                fuzz::Fail("a raster made from a bitmap shows other colours");
    shown->Destroy();
    kit::RasterDestroy(raster);
    image->Destroy();
    return 0;
}
