// Rasters: images the kit draws into (camera, camera-texture and depth
// rasters) or draws with (texture rasters). The kit keeps the description
// and, for textures, the pixels of every level and the palette; the render
// device keeps its own storage (GPU textures, or memory on the headless
// device).
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

// Raster types (the low three bits of the creation flags).
constexpr int32_t kRasterNormal = 0;
constexpr int32_t kRasterZBuffer = 1;
constexpr int32_t kRasterCamera = 2;
constexpr int32_t kRasterTexture = 4;
constexpr int32_t kRasterCameraTexture = 5;
constexpr int32_t kRasterTypeMask = 0x7;

// Creation flag: describe the raster without storage (sub-rasters).
constexpr int32_t kRasterDontAllocate = 0x80;

// Format flags: the pixel format field in steps of 0x100, then the
// mipmap and palette bits.
constexpr int32_t kFormatDefault = 0x000;
constexpr int32_t kFormat1555 = 0x100;
constexpr int32_t kFormat565 = 0x200;
constexpr int32_t kFormat4444 = 0x300;
constexpr int32_t kFormatLum8 = 0x400;
constexpr int32_t kFormat8888 = 0x500;
constexpr int32_t kFormat888 = 0x600;
constexpr int32_t kFormat16 = 0x700;
constexpr int32_t kFormat24 = 0x800;
constexpr int32_t kFormat32 = 0x900;
constexpr int32_t kFormat555 = 0xA00;
constexpr int32_t kFormatPixelMask = 0x0F00;
constexpr int32_t kFormatAutoMipmap = 0x1000;
constexpr int32_t kFormatPal8 = 0x2000;
constexpr int32_t kFormatPal4 = 0x4000;
constexpr int32_t kFormatMipmap = 0x8000;
constexpr int32_t kFormatMask = 0xFF00;

// Lock modes.
constexpr int32_t kLockWrite = 1;
constexpr int32_t kLockRead = 2;

class Raster {
public:
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Depth() const { return m_depth; }
    int32_t Stride() const { return m_stride; }
    int32_t Type() const { return m_type; }
    // The format word: pixel format, mipmap and palette flags.
    int32_t Format() const { return m_format; }
    int32_t PixelFormat() const { return m_format & kFormatPixelMask; }
    int32_t NumLevels() const { return m_numLevels; }
    // The raster whose storage this one uses: itself unless it is a
    // sub-raster.
    Raster* Parent() const { return m_parent; }
    // Offset of a sub-raster inside its top-level parent.
    int32_t OffsetX() const { return m_offsetX; }
    int32_t OffsetY() const { return m_offsetY; }
    bool HasAlpha() const;

    // Device storage; owned by the device that created it.
    void* deviceData = nullptr;

    // Kit-internal; callers use the functions below.
    int32_t m_width = 0, m_height = 0, m_depth = 0, m_stride = 0;
    int32_t m_type = 0, m_format = 0, m_numLevels = 1;
    Raster* m_parent = this;
    int32_t m_offsetX = 0, m_offsetY = 0;
    bool m_deviceOwned = false;            // the device holds storage for it
    bool m_noStorage = false;              // made with kRasterDontAllocate: never given storage
    std::vector<std::vector<uint8_t>> m_levels;  // pixels of texture rasters
    std::vector<uint8_t> m_palette;        // 256 (or 16) entries of R, G, B, A
    int32_t m_lockedLevel = -1;
    int32_t m_lockMode = 0;                // of the locked level
    bool m_paletteLocked = false;
    int32_t m_paletteLockMode = 0;
    std::vector<Raster*> m_subs;           // sub-rasters using this one's storage
};

// Creates a raster. flags = type | format flags; depth 0 takes the format's
// depth (or, for camera rasters, the current video mode's). Null when the
// size or format is refused, or the device refuses the storage.
Raster* RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags);
// Destroying the colour or depth raster of the camera update in progress
// ends that update first.
bool RasterDestroy(Raster* raster);

// Makes `sub` a view of the rectangle of `parent` (sub must have been
// created with kRasterDontAllocate). The rectangle is clipped to the parent.
Raster* RasterSubRaster(Raster* sub, Raster* parent, int32_t x, int32_t y, int32_t width, int32_t height);

// Pixels of one level of a texture or normal raster, in the raster's own
// format (stride bytes a row, top row first). Unlocking after a write lock
// uploads the level to the device (and rebuilds the lower levels of an
// automatic-mipmap raster).
uint8_t* RasterLock(Raster* raster, int32_t level, int32_t mode);
bool RasterUnlock(Raster* raster);
// The palette of an 8- or 4-bit palettised raster: 256 or 16 entries of
// R, G, B, A bytes.
uint8_t* RasterLockPalette(Raster* raster, int32_t mode);
bool RasterUnlockPalette(Raster* raster);

// Bytes of one pixel row of a level; these three answer 0 for a level the
// raster does not have.
int32_t RasterLevelStride(const Raster& raster, int32_t level);
int32_t RasterLevelWidth(const Raster& raster, int32_t level);
int32_t RasterLevelHeight(const Raster& raster, int32_t level);

// A level of a texture raster as RGBA bytes (width x height x 4).
bool RasterLevelToRgba(const Raster& raster, int32_t level, std::vector<uint8_t>& out);
// Writes RGBA bytes (top row first, `stride` bytes a row) into level 0 of a
// non-palettised texture raster, converting to its format, and uploads it.
bool RasterWriteRgba(Raster* raster, const uint8_t* rgba, int32_t stride);
// Reads a raster as RGBA bytes, top row first: camera and camera-texture
// rasters from the device, texture rasters from their level 0. A sub-raster
// gives its rectangle.
bool RasterReadRgba(const Raster* raster, uint8_t* rgba, int32_t stride);

// Number of mipmap levels of a width x height raster.
int32_t RasterMipLevelCount(int32_t width, int32_t height);
// Bits per pixel of a pixel format (0 for the default format).
int32_t RasterFormatDepth(int32_t format);

// Kit-internal: a device is leaving (a camera update in progress ends, and
// its storage of every raster is released) or arriving (every raster that has
// storage of its own gets storage on it, textures uploaded).
void RastersReleaseDeviceStorage();
void RastersCreateDeviceStorage();

}  // namespace kit
