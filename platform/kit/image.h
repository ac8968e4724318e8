// Images: pixels in the kit's memory, 8-bit with a 256-entry palette or 32-bit
// RGBA, top row first. Images are read and written through a registry of
// formats keyed by file extension; the kit brings a BMP reader and writer and
// a PNG reader, and the engine registers whatever else it has (its TIFF codec).
// Every file goes through kit::Files(), so images come from paks.
#pragma once

#include "kit/filebytes.h"
#include "kit/memory.h"
#include "kit/types.h"

#include <cstddef>
#include <cstdint>

namespace kit {

// Largest width or height of an image the kit makes or reads.
constexpr int32_t kMaxImageSide = 16384;

class Image : public Allocated {
public:
    // depth 8 (palettised) or 32 (R, G, B, A bytes a pixel); null for another
    // depth or a size outside 1..kMaxImageSide. No pixels yet.
    static Image* Create(int32_t width, int32_t height, int32_t depth);
    // Frees the pixels and palette too.
    void Destroy();

    // Pixels (stride = width x bytes a pixel) and, for 8-bit images, a palette
    // of 256 entries, all zeroed. False when memory runs out.
    bool AllocatePixels();
    void FreePixels();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Depth() const { return m_depth; }
    int32_t Stride() const { return m_stride; }
    int32_t BytesPerPixel() const { return m_depth / 8; }
    uint8_t* Pixels() { return m_pixels; }
    const uint8_t* Pixels() const { return m_pixels; }
    uint8_t* Row(int32_t y) { return m_pixels + size_t(y) * size_t(m_stride); }
    const uint8_t* Row(int32_t y) const { return m_pixels + size_t(y) * size_t(m_stride); }
    // 256 entries (8-bit images with pixels), else null.
    Rgba* Palette() { return m_palette; }
    const Rgba* Palette() const { return m_palette; }
    // The colour of a pixel, through the palette for 8-bit images.
    Rgba PixelColour(int32_t x, int32_t y) const;

private:
    Image() = default;
    ~Image() = default;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_depth = 0;
    int32_t m_stride = 0;
    uint8_t* m_pixels = nullptr;
    Rgba* m_palette = nullptr;
};

// A new 32-bit image with the colours of `colour` and, as alpha, the
// intensity of each pixel of `mask` ((299 r + 587 g + 114 b) / 1000). Null
// when either has no pixels or their sizes differ.
Image* ImageMakeMasked(const Image* colour, const Image* mask);

// The handlers of one image format. A reader answers a new image or null; an
// encoder puts the format's file of the image in `bytes` (in memory, so that
// the caller decides how the file is written) and answers false when it
// cannot.
using ImageReader = Image* (*)(const char* path);
using ImageEncoder = bool (*)(const Image* image, ByteBuffer* bytes);

// Registers the handlers of an extension (without the dot, compared without
// regard to case); either may be null. Registering an extension again replaces
// its handlers. False for an empty or over-long extension or a full table.
// kit::Terminate clears the registry.
bool RegisterImageFormat(const char* extension, ImageReader reader, ImageEncoder encoder);
void ClearImageFormats();
bool ImageFormatCanRead(const char* extension);
bool ImageFormatCanWrite(const char* extension);
// Whether any registered format has a reader.
bool ImageReadersRegistered();

// The image path: a folder whose name is put before every path ImageRead
// reads (empty: paths are taken as given). Images named by textures are
// looked for there.
void SetImagePath(const char* path);
const char* ImagePath();

// Reads an image, choosing the reader by the path's extension; the image path
// comes first. Null (and one reported line) when no reader takes the
// extension or the file cannot be read.
Image* ImageRead(const char* path);
// Reads the image of a texture name: the image path + name + "." + each
// readable extension, in registration order; the first file that opens is
// read. Null when none opens or it cannot be read.
Image* ImageReadNamed(const char* name);
// The file of an image in the format of the path's extension, in memory
// (nothing is written). False (and one reported line naming the path) when
// no encoder takes the extension or the image cannot be encoded.
bool ImageEncode(const Image* image, const char* path, ByteBuffer* bytes);
// Writes the file of an image (ImageEncode) to the path; answers the image,
// or null when it cannot be encoded or written.
Image* ImageWrite(Image* image, const char* path);

// The kit's own codecs, which the engine registers under "bmp" and "png".
Image* ImageReadBmp(const char* path);
Image* ImageWriteBmp(Image* image, const char* path);
Image* ImageReadPng(const char* path);
// The same on bytes in memory; `what` names the data in reported lines.
Image* ImageDecodeBmp(const uint8_t* data, size_t size, const char* what);
Image* ImageDecodePng(const uint8_t* data, size_t size, const char* what);
// The most pixels (width x height) a compressed image may announce: the PNG
// reader refuses a larger one from its header, before any memory is taken
// for it (a BMP file holds its pixels, so its size bounds them). The default
// holds a 4096 x 4096 image; the process environment's
// VANTREL_MAX_IMAGE_PIXELS (a positive count) replaces it. Setting 0 goes
// back to the environment's value or the default.
constexpr uint64_t kDefaultMaxImagePixels = uint64_t(4096) * 4096;
uint64_t MaxImagePixels();
void SetMaxImagePixels(uint64_t pixels);
// The BMP file of an image: 8-bit images as 8-bit palettised bitmaps, 32-bit
// ones as 32-bit bitmaps with an alpha mask. False when the image has no pixels
// or is too large for the format.
bool ImageEncodeBmp(const Image* image, ByteBuffer* bytes);

}  // namespace kit
