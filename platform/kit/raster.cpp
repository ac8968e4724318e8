/*
 * Keeps pixel images in memory and mirrors them on the render device. RasterCreate settles the
 * format, allocates zeroed levels for texture and normal rasters and asks the device for its copy;
 * camera and depth rasters have the device copy alone. Pixels change between RasterLock and
 * RasterUnlock, and unlocking after a write rebuilds mip levels where asked and uploads the result
 * as RGBA. Sub-rasters own no pixels and point into a top raster by offset. The list of live
 * rasters lets device storage be released and made again when the device changes.
 */
#include "kit/raster.h"

#include "kit/device.h"
#include "kit/immediate.h"
#include "kit/renderstate.h"

#include <algorithm>
#include <cstring>

namespace kit {

namespace {

// Every live raster, so that a device change can release device storage.
std::vector<Raster*>& LiveRasters()
{
    // RasterDestroy also looks pointers up here, so a raster has to enter the list once its
    // creation has succeeded and leave it before it is deleted.
    static std::vector<Raster*> live;
    return live;
}

constexpr int32_t kMaxRasterSide = 16384;

// Bytes of one pixel of a non-palettised format in memory.
int32_t PixelBytes(int32_t pixelFormat)
{
    // kFormat888 falls under the default: its pixels are padded to four bytes, while kFormat24
    // packs three. The answer has no meaning for palettised rasters, whose rows hold indices.
    switch (pixelFormat) {
    case kFormat1555: case kFormat565: case kFormat4444: case kFormat555: case kFormat16:
        return 2;
    case kFormatLum8:
        return 1;
    case kFormat24:
        return 3;
    default:
        return 4;
    }
}

// The top bits are repeated below, so that the full range is reached: 31 becomes 248 | 7 = 255, 16
// becomes 128 | 4 = 132 and 0 stays 0.
uint8_t Expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
uint8_t Expand4(uint32_t v) { return uint8_t((v << 4) | v); }
// Rounds to the nearest step: 128 in 5 bits is (128 * 31 + 127) / 255 = 16, and Expand5 turns 16
// into 132, which reduces to 16 again.
uint32_t Reduce(uint8_t v, uint32_t bits) { return (uint32_t(v) * ((1u << bits) - 1) + 127) / 255; }

void DecodePixel(int32_t pixelFormat, const uint8_t* p, uint8_t* rgba)
{
    switch (pixelFormat) {
    case kFormat1555: {
        // The word is put together from bytes, low one first, so neither the host's byte order nor
        // alignment matters. 0xFC00 has the alpha bit set and red at 31, and gives 255, 0, 0, 255.
        uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        rgba[0] = Expand5((w >> 10) & 31); rgba[1] = Expand5((w >> 5) & 31); rgba[2] = Expand5(w & 31);
        rgba[3] = (w & 0x8000) ? 255 : 0;
        return;
    }
    case kFormat555: {
        uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        rgba[0] = Expand5((w >> 10) & 31); rgba[1] = Expand5((w >> 5) & 31); rgba[2] = Expand5(w & 31);
        rgba[3] = 255;
        return;
    }
    case kFormat565: case kFormat16: {
        uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        rgba[0] = Expand5((w >> 11) & 31); rgba[1] = Expand6((w >> 5) & 63); rgba[2] = Expand5(w & 31);
        rgba[3] = 255;
        return;
    }
    case kFormat4444: {
        uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        rgba[0] = Expand4((w >> 8) & 15); rgba[1] = Expand4((w >> 4) & 15); rgba[2] = Expand4(w & 15);
        rgba[3] = Expand4(w >> 12);
        return;
    }
    case kFormatLum8:
        rgba[0] = rgba[1] = rgba[2] = p[0];
        rgba[3] = 255;
        return;
    case kFormat24:
        rgba[0] = p[2]; rgba[1] = p[1]; rgba[2] = p[0]; rgba[3] = 255;
        return;
    case kFormat888:
        rgba[0] = p[2]; rgba[1] = p[1]; rgba[2] = p[0]; rgba[3] = 255;
        return;
    default:  // 8888, 32: the packed ARGB word, little-endian
        rgba[0] = p[2]; rgba[1] = p[1]; rgba[2] = p[0]; rgba[3] = p[3];
        return;
    }
}

// A row of `count` pixels of `bytes` bytes each: the format is chosen once a
// row, and each format's loop has its pixel's decoding worked in.
template <int32_t Format>
void DecodeRowOf(const uint8_t* row, uint8_t* rgba, int32_t count, int32_t bytes)
{
    for (int32_t x = 0; x < count; ++x, row += bytes, rgba += 4)
        DecodePixel(Format, row, rgba);
}

void DecodeRow(int32_t pixelFormat, const uint8_t* row, uint8_t* rgba, int32_t count, int32_t bytes)
{
    switch (pixelFormat) {
    case kFormat1555: return DecodeRowOf<kFormat1555>(row, rgba, count, bytes);
    case kFormat555: return DecodeRowOf<kFormat555>(row, rgba, count, bytes);
    case kFormat565: case kFormat16: return DecodeRowOf<kFormat565>(row, rgba, count, bytes);
    case kFormat4444: return DecodeRowOf<kFormat4444>(row, rgba, count, bytes);
    case kFormatLum8: return DecodeRowOf<kFormatLum8>(row, rgba, count, bytes);
    case kFormat24: case kFormat888: return DecodeRowOf<kFormat888>(row, rgba, count, bytes);
    default: return DecodeRowOf<kFormat8888>(row, rgba, count, bytes);
    }
}

void EncodePixel(int32_t pixelFormat, const uint8_t* rgba, uint8_t* p)
{
    uint32_t w = 0;
    switch (pixelFormat) {
    case kFormat1555:
        // Alpha is cut to one bit at 128. Opaque red gives 0x8000 | 31 << 10 = 0xFC00, stored as
        // the bytes 00 FC.
        w = (rgba[3] >= 128 ? 0x8000u : 0u) | Reduce(rgba[0], 5) << 10 | Reduce(rgba[1], 5) << 5 | Reduce(rgba[2], 5);
        break;
    case kFormat555:
        w = 0x8000u | Reduce(rgba[0], 5) << 10 | Reduce(rgba[1], 5) << 5 | Reduce(rgba[2], 5);
        break;
    case kFormat565: case kFormat16:
        w = Reduce(rgba[0], 5) << 11 | Reduce(rgba[1], 6) << 5 | Reduce(rgba[2], 5);
        break;
    case kFormat4444:
        w = Reduce(rgba[3], 4) << 12 | Reduce(rgba[0], 4) << 8 | Reduce(rgba[1], 4) << 4 | Reduce(rgba[2], 4);
        break;
    case kFormatLum8:
        // The weights add up to 1000 and the 500 rounds: pure red gives (76245 + 500) / 1000 = 76,
        // white 255. Alpha is lost.
        p[0] = uint8_t((rgba[0] * 299 + rgba[1] * 587 + rgba[2] * 114 + 500) / 1000);
        return;
    case kFormat24:
        p[0] = rgba[2]; p[1] = rgba[1]; p[2] = rgba[0];
        return;
    case kFormat888:
        p[0] = rgba[2]; p[1] = rgba[1]; p[2] = rgba[0]; p[3] = 255;
        return;
    default:
        p[0] = rgba[2]; p[1] = rgba[1]; p[2] = rgba[0]; p[3] = rgba[3];
        return;
    }
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
}

// The format a creation request resolves to (pixel format and flags), 0 when
// refused.
int32_t ResolveFormat(int32_t type, int32_t depth, int32_t format, int32_t& outDepth)
{
    int32_t pixel = format & kFormatPixelMask;
    int32_t flags = format & (kFormatAutoMipmap | kFormatPal8 | kFormatPal4 | kFormatMipmap);
    if (pixel > kFormat555)
        return -1;
    if ((flags & kFormatPal8) && (flags & kFormatPal4))
        return -1;
    if (type == kRasterZBuffer) {
        if (depth == 0)
            depth = pixel == kFormat16 ? 16 : pixel == kFormat24 ? 24 : 32;
        if (depth != 16 && depth != 24 && depth != 32)
            return -1;
        outDepth = depth;
        return depth == 16 ? kFormat16 : depth == 24 ? kFormat24 : kFormat32;
    }
    if (type == kRasterCamera || type == kRasterCameraTexture) {
        if (flags & (kFormatPal8 | kFormatPal4))
            return -1;
        if (pixel == kFormatDefault)
            pixel = depth == 16 ? kFormat565 : depth == 24 ? kFormat888 : kFormat8888;
        // A depth given by the caller stands; otherwise the format's own is used. kFormatLum8
        // without a depth comes to 8 bits and is refused by the next test.
        outDepth = depth ? depth : RasterFormatDepth(pixel);
        if (outDepth != 16 && outDepth != 24 && outDepth != 32)
            return -1;
        return pixel | (flags & (kFormatMipmap | kFormatAutoMipmap));
    }
    // Texture and normal rasters.
    if (flags & kFormatPal8) {
        if (pixel == kFormatDefault)
            pixel = kFormat8888;
        outDepth = 8;
        return pixel | flags;
    }
    if (flags & kFormatPal4) {
        if (pixel == kFormatDefault)
            pixel = kFormat8888;
        outDepth = 4;
        return pixel | flags;
    }
    if (pixel == kFormatDefault) {
        switch (depth) {
        case 0: case 32: pixel = kFormat8888; break;
        case 24: pixel = kFormat888; break;
        case 16: pixel = kFormat565; break;
        case 8: flags |= kFormatPal8; pixel = kFormat8888; outDepth = 8; return pixel | flags;
        case 4: flags |= kFormatPal4; pixel = kFormat8888; outDepth = 4; return pixel | flags;
        default: return -1;
        }
    }
    // A depth given along with a format must agree with it: kFormat565 passes with 0 or 16 and is
    // refused with 32.
    outDepth = RasterFormatDepth(pixel);
    if (depth && depth != outDepth)
        return -1;
    return pixel | flags;
}

bool HasStorage(int32_t type) { return type == kRasterTexture || type == kRasterNormal; }

void UploadLevel(Raster& r, int32_t level)
{
    RenderDevice* d = Device();
    if (!d || !r.deviceData)
        return;
    std::vector<uint8_t> rgba;
    if (RasterLevelToRgba(r, level, rgba))
        d->RasterUpload(r, level, rgba.data(), RasterLevelWidth(r, level), RasterLevelHeight(r, level));
}

}  // namespace

bool Raster::HasAlpha() const
{
    if (m_format & (kFormatPal8 | kFormatPal4))
        return true;
    switch (PixelFormat()) {
    case kFormat1555: case kFormat4444: case kFormat8888: case kFormat32:
        return true;
    default:
        return false;
    }
}

int32_t RasterFormatDepth(int32_t format)
{
    if (format & kFormatPal8)
        return 8;
    if (format & kFormatPal4)
        return 4;
    switch (format & kFormatPixelMask) {
    case kFormat1555: case kFormat565: case kFormat4444: case kFormat555: case kFormat16:
        return 16;
    case kFormatLum8:
        return 8;
    case kFormat24:
        return 24;
    case kFormat8888: case kFormat888: case kFormat32:
        return 32;
    default:
        return 0;
    }
}

int32_t RasterMipLevelCount(int32_t width, int32_t height)
{
    int32_t n = 1;
    // The longer side decides: 256 x 64 halves from 256 down to 1 and has 9 levels, the shorter
    // side staying at 1 once it gets there. A size of 0 still gives one level.
    int32_t s = std::max(width, height);
    while (s > 1) {
        s >>= 1;
        ++n;
    }
    return n;
}

namespace {
bool HasLevel(const Raster& r, int32_t level) { return level >= 0 && level < r.NumLevels() && level < 31; }
}  // namespace

int32_t RasterLevelWidth(const Raster& r, int32_t level)
{
    // Sides are halved rounding down, but not below 1: a mipmapped 20 x 5 raster is 2 x 1 at level
    // 3.
    return HasLevel(r, level) ? std::max(1, r.Width() >> level) : 0;
}

int32_t RasterLevelHeight(const Raster& r, int32_t level)
{
    return HasLevel(r, level) ? std::max(1, r.Height() >> level) : 0;
}

int32_t RasterLevelStride(const Raster& r, int32_t level)
{
    if (!HasLevel(r, level))
        return 0;
    // Rows are packed without padding. Two 4-bit pixels share a byte and an odd last one takes its
    // own, so 5 pixels need 3 bytes.
    int32_t w = RasterLevelWidth(r, level);
    if (r.Format() & kFormatPal4)
        return (w + 1) / 2;
    if (r.Format() & kFormatPal8)
        return w;
    return w * PixelBytes(r.PixelFormat());
}

Raster* RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags)
{
    int32_t type = flags & kRasterTypeMask;
    if (type != kRasterNormal && type != kRasterZBuffer && type != kRasterCamera && type != kRasterTexture
        && type != kRasterCameraTexture)
        return nullptr;
    // Such a raster is an empty shell for RasterSubRaster, the one case where a side may be 0.
    bool dontAllocate = (flags & kRasterDontAllocate) != 0;
    if (width < 0 || height < 0 || width > kMaxRasterSide || height > kMaxRasterSide)
        return nullptr;
    if (!dontAllocate && (width == 0 || height == 0))
        return nullptr;

    RenderDevice* device = Device();
    // A camera raster without a depth follows the current video mode; if that cannot be read,
    // depth stays 0 and ResolveFormat goes by the pixel format, 32 bits for the default one.
    if (type == kRasterCamera && depth == 0 && device) {
        VideoMode mode;
        if (device->GetVideoMode(device->CurrentVideoMode(), mode))
            depth = mode.depth;
    }
    int32_t outDepth = 0;
    int32_t format = ResolveFormat(type, depth, flags & kFormatMask, outDepth);
    if (format < 0)
        return nullptr;

    Raster* r = new Raster();
    r->m_width = width;
    r->m_height = height;
    r->m_depth = outDepth;
    r->m_type = type;
    r->m_format = format;
    r->m_numLevels = (format & kFormatMipmap) && width > 0 && height > 0 ? RasterMipLevelCount(width, height) : 1;
    r->m_stride = RasterLevelStride(*r, 0);
    if (type == kRasterZBuffer)
        r->m_stride = width * (outDepth / 8);
    if (dontAllocate) {
        r->m_noStorage = true;
        LiveRasters().push_back(r);
        return r;
    }
    if (HasStorage(type)) {
        r->m_levels.resize(size_t(r->m_numLevels));
        for (int32_t l = 0; l < r->m_numLevels; ++l)
            r->m_levels[size_t(l)].assign(size_t(RasterLevelStride(*r, l)) * size_t(RasterLevelHeight(*r, l)), 0);
        if (format & kFormatPal8)
            r->m_palette.assign(256 * 4, 0);
        else if (format & kFormatPal4)
            r->m_palette.assign(16 * 4, 0);
    }
    if (device) {
        // The raster is not in the live list yet, so deleting it on failure leaves no stale entry.
        // Without a device, a raster with memory storage still succeeds.
        if (!device->RasterCreate(*r)) {
            delete r;
            return nullptr;
        }
        r->m_deviceOwned = true;
    } else if (!HasStorage(type)) {
        // Camera and depth rasters live on the device only.
        delete r;
        return nullptr;
    }
    LiveRasters().push_back(r);
    return r;
}

bool RasterDestroy(Raster* r)
{
    if (!r)
        return false;
    std::vector<Raster*>& live = LiveRasters();
    // The pointer is only compared until it is known to be live; one that is not listed is refused
    // before anything is read through it.
    auto it = std::find(live.begin(), live.end(), r);
    if (it == live.end())
        return false;
    live.erase(it);
    // The update drawing into it ends first: the device must not keep drawing
    // into storage that goes now.
    if (const RenderTarget* target = CurrentRenderTarget())
        if (target->colour == r || target->depth == r)
            EndRenderUpdate();
    // A destroyed raster must not stay the texture of later draws.
    intptr_t current = 0;
    if (RenderStateGet(rsTextureRaster, current) && current == reinterpret_cast<intptr_t>(r))
        RenderStateSet(rsTextureRaster, 0);
    // Its sub-rasters lose their storage; a sub-raster leaves its parent.
    for (Raster* s : r->m_subs) {
        // Being its own parent marks a raster as a top one. The sub-raster stays alive without
        // pixels and must still be destroyed by itself, or be given a new parent.
        s->m_parent = s;
        s->m_offsetX = s->m_offsetY = 0;
    }
    if (r->m_parent != r) {
        // Otherwise the parent's destruction would write through a pointer to freed memory.
        std::vector<Raster*>& subs = r->m_parent->m_subs;
        subs.erase(std::remove(subs.begin(), subs.end(), r), subs.end());
    }
    if (r->m_deviceOwned && Device())
        Device()->RasterDestroy(*r);
    delete r;
    return true;
}

Raster* RasterSubRaster(Raster* sub, Raster* parent, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Only a raster without pixels of its own, in memory or on the device, can become a
    // sub-raster.
    if (!sub || !parent || sub == parent || sub->m_deviceOwned || !sub->m_levels.empty())
        return nullptr;
    // If the parent is a sub-raster itself, its own parent is taken and the offsets add up, so the
    // new one is placed directly in the raster that holds the pixels.
    Raster* top = parent->m_parent;
    int32_t px = parent->m_offsetX + x, py = parent->m_offsetY + y;
    // The rectangle is cut to the parent's. For a parent at offset 100 and 50 wide, x = -10 and
    // width 30 give 90 to 120, cut to 100 to 120, so 20 wide. Using x0 as the lower bound of x1
    // keeps the size from going negative; a rectangle wholly outside ends up with size 0.
    int32_t x0 = std::clamp(px, parent->m_offsetX, parent->m_offsetX + parent->m_width);
    int32_t y0 = std::clamp(py, parent->m_offsetY, parent->m_offsetY + parent->m_height);
    int32_t x1 = std::clamp(px + width, x0, parent->m_offsetX + parent->m_width);
    int32_t y1 = std::clamp(py + height, y0, parent->m_offsetY + parent->m_height);
    if (sub->m_parent != sub) {
        std::vector<Raster*>& subs = sub->m_parent->m_subs;
        subs.erase(std::remove(subs.begin(), subs.end(), sub), subs.end());
    }
    sub->m_parent = top;
    sub->m_offsetX = x0;
    sub->m_offsetY = y0;
    sub->m_width = x1 - x0;
    sub->m_height = y1 - y0;
    sub->m_depth = top->m_depth;
    sub->m_format = top->m_format;
    sub->m_type = top->m_type;
    sub->m_stride = top->m_stride;
    top->m_subs.push_back(sub);
    return sub;
}

uint8_t* RasterLock(Raster* r, int32_t level, int32_t mode)
{
    // One level lock at a time, whatever its mode. Camera, depth and sub-rasters have no levels in
    // memory and cannot be locked.
    if (!r || r->m_lockedLevel >= 0 || level < 0 || level >= r->m_numLevels || r->m_levels.empty())
        return nullptr;
    if ((mode & (kLockRead | kLockWrite)) == 0)
        return nullptr;
    r->m_lockedLevel = level;
    r->m_lockMode = mode;
    // The rows of the level are RasterLevelStride bytes apart; the device sees changes only after
    // RasterUnlock.
    return r->m_levels[size_t(level)].data();
}

bool RasterUnlock(Raster* r)
{
    if (!r || r->m_lockedLevel < 0)
        return false;
    int32_t level = r->m_lockedLevel;
    bool wrote = (r->m_lockMode & kLockWrite) != 0;
    r->m_lockedLevel = -1;
    r->m_lockMode = 0;
    if (!wrote)
        return true;
    // Only a write to level 0 rebuilds the chain; a write to a lower level uploads that level
    // alone and lasts until level 0 is written again. Palettised rasters are left out because an
    // average of indices is not an average of colours.
    if (level == 0 && (r->m_format & kFormatAutoMipmap) && !(r->m_format & (kFormatPal8 | kFormatPal4))
        && r->m_numLevels > 1) {
        // Each lower level is the 2x2 box average of the one above.
        std::vector<uint8_t> above, below;
        RasterLevelToRgba(*r, 0, above);
        for (int32_t l = 1; l < r->m_numLevels; ++l) {
            int32_t aw = RasterLevelWidth(*r, l - 1), ah = RasterLevelHeight(*r, l - 1);
            int32_t w = RasterLevelWidth(*r, l), h = RasterLevelHeight(*r, l);
            below.assign(size_t(w) * size_t(h) * 4, 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c) {
                        int32_t sum = 0;
                        for (int dy = 0; dy < 2; ++dy)
                            for (int dx = 0; dx < 2; ++dx) {
                                // The clamp repeats the last column or row where a side is already
                                // 1: going from 4 x 1 to 2 x 1, row 0 is counted twice and the sum
                                // still has four terms.
                                int32_t sx = std::min(aw - 1, x * 2 + dx), sy = std::min(ah - 1, y * 2 + dy);
                                sum += above[(size_t(sy) * size_t(aw) + size_t(sx)) * 4 + size_t(c)];
                            }
                        // Adding 2 rounds: 10, 10, 11 and 11 sum to 42 and give 44 / 4 = 11.
                        below[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = uint8_t((sum + 2) / 4);
                    }
            std::vector<uint8_t>& dst = r->m_levels[size_t(l)];
            int32_t stride = RasterLevelStride(*r, l);
            int32_t bytes = PixelBytes(r->PixelFormat());
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    EncodePixel(r->PixelFormat(), &below[(size_t(y) * size_t(w) + size_t(x)) * 4],
                                &dst[size_t(y) * size_t(stride) + size_t(x) * size_t(bytes)]);
            // The next level starts from the 8-bit averages, not from the encoded pixels, so the
            // loss of a 16-bit format does not build up from level to level.
            above.swap(below);
        }
        for (int32_t l = 0; l < r->m_numLevels; ++l)
            UploadLevel(*r, l);
        return true;
    }
    UploadLevel(*r, level);
    return true;
}

uint8_t* RasterLockPalette(Raster* r, int32_t mode)
{
    if (!r || r->m_palette.empty() || r->m_paletteLocked || (mode & (kLockRead | kLockWrite)) == 0)
        return nullptr;
    r->m_paletteLocked = true;
    r->m_paletteLockMode = mode;
    return r->m_palette.data();
}

bool RasterUnlockPalette(Raster* r)
{
    if (!r || !r->m_paletteLocked)
        return false;
    r->m_paletteLocked = false;
    bool wrote = (r->m_paletteLockMode & kLockWrite) != 0;
    r->m_paletteLockMode = 0;
    // The device copy holds colours, not indices, so each level must be uploaded again when the
    // palette changes.
    if (wrote)
        for (int32_t l = 0; l < r->m_numLevels; ++l)
            UploadLevel(*r, l);
    return true;
}

bool RasterLevelToRgba(const Raster& r, int32_t level, std::vector<uint8_t>& out)
{
    if (level < 0 || level >= r.m_numLevels || size_t(level) >= r.m_levels.size())
        return false;
    int32_t w = RasterLevelWidth(r, level), h = RasterLevelHeight(r, level);
    int32_t stride = RasterLevelStride(r, level);
    const std::vector<uint8_t>& src = r.m_levels[size_t(level)];
    out.resize(size_t(w) * size_t(h) * 4);
    const bool pal8 = (r.m_format & kFormatPal8) != 0, pal4 = (r.m_format & kFormatPal4) != 0;
    const int32_t bytes = PixelBytes(r.PixelFormat());
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = src.data() + size_t(y) * size_t(stride);
        uint8_t* o = out.data() + size_t(y) * size_t(w) * 4;
        if (pal8 || pal4) {
            for (int32_t x = 0; x < w; ++x, o += 4) {
                // The even pixel is in the low half of the byte: x = 5 reads the high half of byte
                // 2.
                uint32_t index = pal8 ? row[x] : ((row[x / 2] >> ((x & 1) * 4)) & 15);
                std::memcpy(o, &r.m_palette[index * 4], 4);
            }
        } else {
            DecodeRow(r.PixelFormat(), row, o, w, bytes);
        }
    }
    return true;
}

bool RasterWriteRgba(Raster* r, const uint8_t* rgba, int32_t stride)
{
    if (!r || !rgba || r->m_levels.empty() || (r->m_format & (kFormatPal8 | kFormatPal4)) || r->m_lockedLevel >= 0)
        return false;
    uint8_t* dst = RasterLock(r, 0, kLockWrite);
    if (!dst)
        return false;
    int32_t bytes = PixelBytes(r->PixelFormat());
    for (int32_t y = 0; y < r->m_height; ++y)
        for (int32_t x = 0; x < r->m_width; ++x)
            EncodePixel(r->PixelFormat(), rgba + size_t(y) * size_t(stride) + size_t(x) * 4,
                        dst + size_t(y) * size_t(r->m_stride) + size_t(x) * size_t(bytes));
    return RasterUnlock(r);
}

bool RasterReadRgba(const Raster* r, uint8_t* rgba, int32_t stride)
{
    if (!r || !rgba || r->m_width == 0 || r->m_height == 0)
        return false;
    // A top raster is its own parent, so this works for both kinds: the whole top image is fetched
    // and the wanted part cut out.
    const Raster* top = r->m_parent;
    if (top->m_type == kRasterZBuffer)
        return false;
    std::vector<uint8_t> whole;
    int32_t tw = top->m_width;
    if (!top->m_levels.empty()) {
        if (!RasterLevelToRgba(*top, 0, whole))
            return false;
    } else {
        RenderDevice* d = Device();
        if (!d || !top->m_deviceOwned)
            return false;
        whole.resize(size_t(tw) * size_t(top->m_height) * 4);
        if (!d->RasterRead(*top, whole.data(), tw * 4))
            return false;
    }
    // With an offset of (10, 20) in a raster 100 wide, row 0 starts at pixel 20 * 100 + 10 = 2010,
    // byte 8040.
    for (int32_t y = 0; y < r->m_height; ++y)
        std::memcpy(rgba + size_t(y) * size_t(stride),
                    whole.data() + (size_t(y + r->m_offsetY) * size_t(tw) + size_t(r->m_offsetX)) * 4,
                    size_t(r->m_width) * 4);
    return true;
}

void RastersReleaseDeviceStorage()
{
    // Drawing must end while its targets still have their device storage.
    EndRenderUpdate();
    RenderDevice* d = Device();
    for (Raster* r : LiveRasters())
        if (r->m_deviceOwned) {
            if (d)
                d->RasterDestroy(*r);
            // The flag is cleared even without a device, so that RastersCreateDeviceStorage takes
            // the raster up again; the pixels in memory stay.
            r->deviceData = nullptr;
            r->m_deviceOwned = false;
        }
}

void RastersCreateDeviceStorage()
{
    RenderDevice* d = Device();
    if (!d)
        return;
    // Skips shells, sub-rasters and rasters still marked as having device storage, so the release
    // must come first. When the device refuses one, its flag stays false and a later call tries
    // again.
    for (Raster* r : LiveRasters())
        if (!r->m_deviceOwned && !r->m_noStorage && r->m_parent == r && r->m_width > 0 && d->RasterCreate(*r)) {
            r->m_deviceOwned = true;
            // Camera and depth rasters have no levels in memory, so nothing is uploaded for them
            // and their former contents are not restored.
            for (int32_t l = 0; l < r->m_numLevels && !r->m_levels.empty(); ++l)
                UploadLevel(*r, l);
        }
}

}  // namespace kit
