// libFuzzer target: the kit's BMP reader. Whatever it accepts is written back
// with the BMP writer and read again, which must give the same pixels.
#include "kit/engine.h"
#include "kit/image.h"

#include "fuzz_common.h"

#include <cstring>

namespace {

void Silence() { kit::SetErrorHandler(nullptr); }

std::string Encode(const kit::Image* image)
{
    uint8_t* data;
    size_t size;
    if (!kit::ImageEncodeBmp(image, &data, &size))
        fuzz::Fail("a decoded image does not encode");
    std::string out(reinterpret_cast<const char*>(data), size);
    kit::Free(data);
    return out;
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

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    Silence();
    std::vector<std::string> seeds;
    // A 32-bit image with alpha (odd width) and an 8-bit one needing padding.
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
    std::string p = Encode(pal);
    pal->Destroy();
    seeds.push_back(p);
    // The same 8-bit file told to use 16 palette entries, and as 4 bits a pixel.
    std::string small = p;
    small[46] = 16;
    small[47] = 0;
    seeds.push_back(small);
    small[28] = 4;
    seeds.push_back(small);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Silence();
    kit::Image* image = kit::ImageDecodeBmp(data, size, "fuzz");
    if (!image)
        return 0;
    if (!image->Pixels() || image->Width() < 1 || image->Height() < 1)
        fuzz::Fail("an accepted bitmap has no pixels");
    std::string again = Encode(image);
    kit::Image* back = kit::ImageDecodeBmp(reinterpret_cast<const uint8_t*>(again.data()), again.size(), "again");
    if (!back || !SamePixels(image, back))
        fuzz::Fail("a written bitmap does not read back the same");
    back->Destroy();
    image->Destroy();
    return 0;
}
