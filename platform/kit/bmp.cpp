// The BMP codec of the kit. Reads uncompressed bitmaps of 1, 4, 8, 16, 24 and
// 32 bits a pixel (with the core, info and later headers, bit-field masks,
// bottom-up or top-down rows); palettised ones become 8-bit images, the others
// 32-bit images. Writes 8-bit images as 8-bit palettised bitmaps and 32-bit
// images as 32-bit bitmaps whose version-4 header declares the alpha mask.
// docs/kit.md gives both layouts byte by byte.
#include "kit/engine.h"
#include "kit/filebytes.h"
#include "kit/image.h"

#include <cstring>
#include <new>

namespace kit {

namespace {

// This limit of 1 GiB applies to files read by ImageReadBmp; ImageDecodeBmp takes data of any
// size.
constexpr size_t kMaxBmpFile = size_t(1) << 30;
constexpr size_t kFileHeader = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Values are put together byte by byte, low byte first, so the data may be unaligned and the
// host's byte order does not matter.
uint16_t BmpU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t BmpU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The pointer is taken by reference and moves past what was written, so the order of calls is the
// layout of the file.
void BmpPut16(uint8_t*& p, uint32_t v)
{
    *p++ = uint8_t(v);
    *p++ = uint8_t(v >> 8);
}
void BmpPut32(uint8_t*& p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *p++ = uint8_t(v >> (8 * i));
}

// One channel of a bit-field pixel, scaled to 0..255; `absent` when the mask
// is empty.
struct BmpChannel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // Finds the lowest set bit and the largest value the channel can hold. Mask 0x03E0 gives shift
    // 5 and max 31. An empty mask must return early, since the search for a set bit would never
    // find one.
    void Set(uint32_t m)
    {
        mask = m;
        shift = 0;
        max = 0;
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    uint8_t Get(uint32_t pixel, uint8_t absent) const
    {
        if (!max)
            return absent;
        // The product needs 64 bits because a wide mask times 255 overflows 32. With max 31, a
        // value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
        uint64_t v = (pixel & mask) >> shift;
        return uint8_t(v * 255 / max);
    }
};

bool BmpFail(const char* what, const char* text)
{
    ReportError("BMP \"%s\": %s", what, text);
    return false;
}

}  // namespace

Image* ImageDecodeBmp(const uint8_t* data, size_t size, const char* what)
{
    if (!what)
        what = "";
    // 26 bytes are the file header plus the smallest info header, enough for the two fields read
    // next.
    if (size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M') {
        BmpFail(what, "not a bitmap file");
        return nullptr;
    }
    const uint32_t pixelOffset = BmpU32(data + 10);
    const uint32_t headerSize = BmpU32(data + 14);
    // The 12-byte header has 16-bit unsigned sizes, no compression or colour count, and palette
    // entries of 3 bytes instead of 4.
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124) {
        ReportError("BMP \"%s\": header of %u bytes is not supported", what, headerSize);
        return nullptr;
    }
    // The header size is one of six small values by now, so the sum cannot overflow, and every
    // header field read below lies inside the data.
    if (size < kFileHeader + headerSize) {
        BmpFail(what, "truncated header");
        return nullptr;
    }
    const uint8_t* h = data + kFileHeader;
    // Sizes are held in 64 bits so that the most negative 32-bit height can still be negated.
    int64_t width, height;
    uint32_t planes, bpp, compression = kBiRgb, colours = 0;
    if (core) {
        width = BmpU16(h + 4);
        height = BmpU16(h + 6);
        planes = BmpU16(h + 8);
        bpp = BmpU16(h + 10);
    } else {
        width = int32_t(BmpU32(h + 4));
        height = int32_t(BmpU32(h + 8));
        planes = BmpU16(h + 12);
        bpp = BmpU16(h + 14);
        compression = BmpU32(h + 16);
        colours = BmpU32(h + 32);
    }
    // A negative height marks rows stored from the top. From here on height is the plain row count
    // and topDown alone carries the order.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (planes != 1) {
        BmpFail(what, "plane count is not 1");
        return nullptr;
    }
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
        ReportError("BMP \"%s\": size %lldx%lld out of range", what, static_cast<long long>(width),
                    static_cast<long long>(topDown ? -height : height));
        return nullptr;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        ReportError("BMP \"%s\": %u bits a pixel is not supported", what, bpp);
        return nullptr;
    }
    const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    // Bit fields are accepted for 16 and 32 bits only; the other depths must be uncompressed, so
    // run-length coded bitmaps end here.
    if (compression != kBiRgb && !(bitfields && (bpp == 16 || bpp == 32))) {
        ReportError("BMP \"%s\": compression %u with %u bits a pixel is not supported", what, compression, bpp);
        return nullptr;
    }

    // Colour masks: in the header from 52 bytes on, else right after a
    // 40-byte header when the compression says bit fields.
    BmpChannel red, green, blue, alpha;
    size_t tableAt = kFileHeader + headerSize;
    if (bpp == 16 || bpp == 32) {
        uint32_t masks[4] = {0, 0, 0, 0};
        if (bitfields) {
            int count = compression == kBiAlphaBitfields ? 4 : 3;
            // Headers of 52 bytes and more carry the masks at this offset inside themselves.
            const uint8_t* m = h + 40;
            if (headerSize == 40) {
                if (size < tableAt + 4 * size_t(count)) {
                    BmpFail(what, "truncated colour masks");
                    return nullptr;
                }
                m = data + tableAt;
                tableAt += 4 * size_t(count);
            } else {
                count = headerSize >= 56 ? 4 : 3;  // a 52-byte header holds three
            }
            // A mask that is not given stays 0, which makes BmpChannel::Get return its fallback:
            // alpha then reads as 255.
            for (int i = 0; i < count; ++i)
                masks[i] = BmpU32(m + 4 * i);
        } else if (bpp == 16) {
            // Uncompressed 16-bit pixels hold five bits a channel. The top bit belongs to no mask
            // and is ignored, so the pixels come out opaque.
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
        }
        red.Set(masks[0]);
        green.Set(masks[1]);
        blue.Set(masks[2]);
        alpha.Set(masks[3]);
    }

    // Palette.
    // Entries the file does not give are opaque black.
    Rgba palette[256];
    for (Rgba& e : palette)
        e = {0, 0, 0, 255};
    const bool indexed = bpp <= 8;
    if (indexed) {
        const uint32_t maxColours = 1u << bpp;
        // A count of 0 stands for the full table, 16 entries at 4 bits a pixel. Bitmaps with the
        // 12-byte header always take this path.
        if (colours == 0)
            colours = maxColours;
        if (colours > maxColours) {
            ReportError("BMP \"%s\": %u palette entries for %u bits a pixel", what, colours, bpp);
            return nullptr;
        }
        const size_t entry = core ? 3 : 4;
        // The first test keeps the unsigned subtraction from wrapping, and dividing avoids a
        // product.
        if (size < tableAt || (size - tableAt) / entry < colours) {
            BmpFail(what, "truncated palette");
            return nullptr;
        }
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* e = data + tableAt + i * entry;
            // The file stores blue, green, red; a fourth byte, where there is one, is ignored.
            palette[i] = {e[2], e[1], e[0], 255};
        }
    }

    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 gives 16 bytes.
    const uint64_t rowBytes = ((uint64_t(width) * bpp + 31) / 32) * 4;
    // Every row, the last included, must be present with its padding. This check is what keeps the
    // row reads below inside the data.
    if (pixelOffset > size || (size - pixelOffset) / rowBytes < uint64_t(height)) {
        BmpFail(what, "pixel data is truncated");
        return nullptr;
    }

    Image* image = Image::Create(int32_t(width), int32_t(height), indexed ? 8 : 32);
    if (!image || !image->AllocatePixels()) {
        if (image)
            image->Destroy();
        BmpFail(what, "out of memory");
        return nullptr;
    }
    // All 256 entries are copied even for 1 and 4 bits, since the image is 8-bit in each case.
    if (indexed)
        std::memcpy(image->Palette(), palette, sizeof palette);

    const int32_t w = int32_t(width);
    for (int32_t y = 0; y < int32_t(height); ++y) {
        // In a bottom-up file of 10 rows, image row 0 comes from stored row 9.
        const uint8_t* src = data + pixelOffset + rowBytes * uint64_t(topDown ? y : int32_t(height) - 1 - y);
        uint8_t* dst = image->Row(y);
        switch (bpp) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
            for (int32_t x = 0; x < w; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            // Even pixels sit in the high half of the byte, odd ones in the low half.
            for (int32_t x = 0; x < w; ++x)
                dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
            break;
        case 8:
            std::memcpy(dst, src, size_t(w));
            break;
        case 24:
            for (int32_t x = 0; x < w; ++x, src += 3, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
            }
            break;
        default:  // 16 and 32: through the masks
            for (int32_t x = 0; x < w; ++x, dst += 4) {
                uint32_t px = bpp == 16 ? BmpU16(src + 2 * x) : BmpU32(src + 4 * x);
                dst[0] = red.Get(px, 0);
                dst[1] = green.Get(px, 0);
                dst[2] = blue.Get(px, 0);
                dst[3] = alpha.Get(px, 255);
            }
            break;
        }
    }
    return image;
}

bool ImageEncodeBmp(const Image* image, ByteBuffer* bytes)
{
    bytes->clear();
    if (!image || !image->Pixels())
        return false;
    const bool indexed = image->Depth() == 8;
    const uint32_t w = uint32_t(image->Width()), hgt = uint32_t(image->Height());
    const uint32_t headerSize = indexed ? 40 : 108;
    const uint32_t paletteBytes = indexed ? 256 * 4 : 0;
    // 8-bit rows are rounded up to 4 bytes, so a width of 5 takes 8; 32-bit rows need no padding.
    const uint32_t rowBytes = indexed ? (w + 3) & ~3u : w * 4;
    const uint32_t pixelOffset = uint32_t(kFileHeader) + headerSize + paletteBytes;
    const uint64_t total = uint64_t(pixelOffset) + uint64_t(rowBytes) * hgt;
    // The header's file size field has 32 bits, so a larger file cannot be described.
    if (total > 0xFFFFFFFFu)
        return false;
    try {
        // The zero fill supplies the row padding and the header fields that are skipped below.
        bytes->assign(size_t(total), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* buf = bytes->data();
    uint8_t* p = buf;
    *p++ = 'B';
    *p++ = 'M';
    BmpPut32(p, uint32_t(total));
    BmpPut32(p, 0);  // reserved
    BmpPut32(p, pixelOffset);
    BmpPut32(p, headerSize);
    BmpPut32(p, w);
    BmpPut32(p, hgt);  // positive: bottom-up rows
    BmpPut16(p, 1);    // planes
    BmpPut16(p, indexed ? 8 : 32);
    BmpPut32(p, indexed ? kBiRgb : kBiBitfields);
    BmpPut32(p, rowBytes * hgt);
    BmpPut32(p, 2835);  // 72 dots an inch, in dots a metre
    BmpPut32(p, 2835);
    BmpPut32(p, indexed ? 256 : 0);  // colours used
    BmpPut32(p, 0);                  // colours important
    if (!indexed) {
        BmpPut32(p, 0x00FF0000);  // red mask
        BmpPut32(p, 0x0000FF00);
        BmpPut32(p, 0x000000FF);
        BmpPut32(p, 0xFF000000);  // alpha mask
        BmpPut32(p, 0x73524742);  // colour space "sRGB"
        // The fields so far take 60 of the header's 108 bytes; skipping 48 completes it and leaves
        // p at the pixel offset, 122.
        p += 36 + 12;          // end points and gammas: unused, zero
    } else {
        // Palette alpha is not kept: the fourth byte is written as 0, and decoding makes each
        // entry opaque again.
        const Rgba* pal = image->Palette();
        for (int i = 0; i < 256; ++i) {
            *p++ = pal[i].b;
            *p++ = pal[i].g;
            *p++ = pal[i].r;
            *p++ = 0;
        }
    }
    for (uint32_t y = 0; y < hgt; ++y) {
        // The first image row goes last in the file, matching the positive height in the header.
        uint8_t* dst = buf + pixelOffset + size_t(rowBytes) * (hgt - 1 - y);
        const uint8_t* src = image->Row(int32_t(y));
        if (indexed) {
            std::memcpy(dst, src, w);
        } else {
            for (uint32_t x = 0; x < w; ++x, src += 4, dst += 4) {
                // Red and blue change places so that the bytes, read as a little-endian pixel, fit
                // the masks written above.
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
        }
    }
    return true;
}

Image* ImageReadBmp(const char* path)
{
    ByteBuffer bytes;
    if (!ReadFileBytes(path, "rb", kMaxBmpFile, &bytes))
        return nullptr;
    // The path serves as the name in the decoder's error messages.
    return ImageDecodeBmp(bytes.data(), bytes.size(), path);
}

// Returns the image it was given, or null on failure. The whole file is encoded in memory before
// anything is written, so an image that cannot be encoded never reaches WriteFileBytes.
Image* ImageWriteBmp(Image* image, const char* path)
{
    ByteBuffer bytes;
    if (!ImageEncodeBmp(image, &bytes)) {
        ReportError("BMP \"%s\": the image has no pixels", path ? path : "");
        return nullptr;
    }
    return WriteFileBytes(path, bytes.data(), bytes.size()) ? image : nullptr;
}

}  // namespace kit
