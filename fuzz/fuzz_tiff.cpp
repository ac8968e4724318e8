// libFuzzer target: the engine's TIFF reader. Whatever it accepts must be an
// image it could fill (8 or 32 bits, a size the kit allows); it is written
// back with the TIFF writer and read again, which must give the same colours
// (32-bit images lose their alpha, which reads back as 255).
#include "wtexturemanager.h"

#include "kit/engine.h"
#include "kit/image.h"

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include <cstring>

namespace {

void EnsureInit()
{
    if (!fuzz::StartKitOnce())
        return;
}

std::string Encode(const kit::Image* image)
{
    kit::ByteBuffer bytes;
    if (!WEncodeTiffImage(image, &bytes))
        fuzz::Fail("a decoded image does not encode");
    return std::string(bytes.begin(), bytes.end());
}

// The order of the arguments matters: `b` is the image read back, and only its alpha must be 255.
bool SameColours(const kit::Image* a, const kit::Image* b)
{
    if (a->Width() != b->Width() || a->Height() != b->Height() || a->Depth() != b->Depth())
        return false;
    // Indices are compared, not just the colours they lead to. Going row by row over the width
    // leaves out any padding between rows.
    if (a->Depth() == 8) {
        for (int32_t y = 0; y < a->Height(); ++y)
            if (std::memcmp(a->Row(y), b->Row(y), size_t(a->Width())) != 0)
                return false;
        // Compares red, green and blue of all 256 entries, even those no pixel uses; the fourth
        // byte is left out.
        for (int i = 0; i < 256; ++i)
            if (std::memcmp(&a->Palette()[i], &b->Palette()[i], 3) != 0)
                return false;
        return true;
    }
    // Pixels are 4 bytes apart: for x = 2, bytes 8 to 10 must match and byte 11 of `b` must be
    // 255.
    for (int32_t y = 0; y < a->Height(); ++y)
        for (int32_t x = 0; x < a->Width(); ++x)
            if (std::memcmp(a->Row(y) + x * 4, b->Row(y) + x * 4, 3) != 0 || b->Row(y)[x * 4 + 3] != 255)
                return false;
    return true;
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    std::vector<std::string> seeds;
    kit::Image* rgba = kit::Image::Create(3, 2, 32);
    rgba->AllocatePixels();
    // The 24 bytes run from 0 to 253 without wrapping. The alphas are 33, 77, 121 and so on, never
    // 255, so this seed covers the loss of alpha.
    for (int i = 0; i < 3 * 2 * 4; ++i)
        rgba->Pixels()[i] = uint8_t(i * 11);
    seeds.push_back(Encode(rgba));
    rgba->Destroy();
    kit::Image* pal = kit::Image::Create(5, 2, 8);
    pal->AllocatePixels();
    for (int i = 0; i < 10; ++i)
        pal->Pixels()[i] = uint8_t(i * 3);
    // The products wrap at 256 to spread the colours: entry 100 becomes 100, 44, 188.
    for (int i = 0; i < 256; ++i)
        pal->Palette()[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 255};
    seeds.push_back(Encode(pal));
    pal->Destroy();
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    kit::Image* image = WDecodeTiffImage(data, size, "fuzz");
    if (!image)
        return 0;
    // This must come before the image is encoded and compared, since SameColours reads the pixels
    // unchecked and treats any depth other than 8 as 32 bits.
    if (!image->Pixels() || image->Width() < 1 || image->Height() < 1 || image->Width() > kit::kMaxImageSide ||
        image->Height() > kit::kMaxImageSide || (image->Depth() != 8 && image->Depth() != 32))
        fuzz::Fail("an accepted TIFF is not a whole image");
    std::string again = Encode(image);
    // `image` stays alive until the comparison below, which needs both decoded images at once.
    kit::Image* back = WDecodeTiffImage(reinterpret_cast<const uint8_t*>(again.data()), again.size(), "again");
    if (!back || !SameColours(image, back))
        fuzz::Fail("a written TIFF does not read back the same");
    back->Destroy();
    image->Destroy();
    return 0;
}
