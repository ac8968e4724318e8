/*
 * Builds and frees pixel images, and moves them to and from files through a table of formats keyed
 * by extension. An Image starts as a bare header with its size, depth and stride; AllocatePixels
 * then gives it memory, which pixel reads and mask merging need. Reading finds a table entry by
 * extension, puts the image path in front of the name and hands the full path to the reader.
 * Writing encodes into memory first and touches the file only once that has worked, using the path
 * as given, without the image path. Table and image path live in one shared registry, so formats
 * must be registered before images are read or encoded.
 */
#include "kit/image.h"

#include "kit/engine.h"
#include "kit/kitio.h"

#include <cctype>
#include <cstring>
#include <string>

namespace kit {

Image* Image::Create(int32_t width, int32_t height, int32_t depth)
{
    // These limits keep the stride small: at most 16384 * 4 = 65536 bytes, well inside int32_t.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || (depth != 8 && depth != 32))
        return nullptr;
    Image* image = new (std::nothrow) Image;
    if (!image)
        return nullptr;
    image->m_width = width;
    image->m_height = height;
    image->m_depth = depth;
    image->m_stride = width * (depth / 8);
    return image;
}

// The image deletes itself, so the pointer is dead after this call. The destructor is private,
// which leaves this as the way for outside code to release an image.
void Image::Destroy()
{
    FreePixels();
    delete this;
}

bool Image::AllocatePixels()
{
    // Dropping the old memory first lets this be called again on the same image, but the earlier
    // pixels and palette are lost even if the new allocation fails.
    FreePixels();
    m_pixels = static_cast<uint8_t*>(Calloc(size_t(m_stride), size_t(m_height)));
    if (!m_pixels)
        return false;
    if (m_depth == 8) {
        m_palette = static_cast<Rgba*>(Calloc(256, sizeof(Rgba)));
        if (!m_palette) {
            // Pixels are not kept without their palette: an 8-bit image has both or neither.
            // PixelColour relies on this, as it tests only m_pixels before indexing the palette.
            FreePixels();
            return false;
        }
    }
    return true;
}

void Image::FreePixels()
{
    Free(m_pixels);
    Free(m_palette);
    // Nulling both pointers makes a repeated call harmless and lets Pixels() tell whether the
    // image has memory.
    m_pixels = nullptr;
    m_palette = nullptr;
}

Rgba Image::PixelColour(int32_t x, int32_t y) const
{
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    // The column is scaled by the pixel size: in a 32-bit image, x = 3 starts 12 bytes into the
    // row.
    const uint8_t* p = Row(y) + size_t(x) * size_t(BytesPerPixel());
    if (m_depth == 8)
        return m_palette[p[0]];
    return {p[0], p[1], p[2], p[3]};
}

Image* ImageMakeMasked(const Image* colour, const Image* mask)
{
    if (!colour || !mask || !colour->Pixels() || !mask->Pixels() || colour->Width() != mask->Width() ||
        colour->Height() != mask->Height())
        return nullptr;
    Image* out = Image::Create(colour->Width(), colour->Height(), 32);
    // Create can succeed and the allocation still fail, so the bare image has to be destroyed
    // before giving up.
    if (!out || !out->AllocatePixels()) {
        if (out)
            out->Destroy();
        return nullptr;
    }
    for (int32_t y = 0; y < out->Height(); ++y) {
        uint8_t* dst = out->Row(y);
        for (int32_t x = 0; x < out->Width(); ++x, dst += 4) {
            // Going through PixelColour lets either input be 8-bit or 32-bit, in any pairing.
            Rgba c = colour->PixelColour(x, y);
            Rgba m = mask->PixelColour(x, y);
            dst[0] = c.r;
            dst[1] = c.g;
            dst[2] = c.b;
            // The weights add up to 1000 and the 500 rounds to nearest, so white gives 255500 /
            // 1000 = 255 and pure red gives 76745 / 1000 = 76. The result cannot exceed a byte.
            // The mask's own alpha is ignored.
            dst[3] = uint8_t((299 * m.r + 587 * m.g + 114 * m.b + 500) / 1000);
        }
    }
    return out;
}

namespace {

constexpr size_t kMaxExtension = 15;
constexpr int kMaxFormats = 16;

struct ImageFormatEntry {
    char extension[kMaxExtension + 1] = {};
    ImageReader reader = nullptr;
    ImageEncoder encoder = nullptr;
};

struct ImageRegistry {
    ImageFormatEntry formats[kMaxFormats];
    int count = 0;
    std::string imagePath;
};

// The registry is built on the first call, so it is ready whichever function here runs first.
ImageRegistry& ImageReg()
{
    static ImageRegistry registry;
    return registry;
}

bool SameExtension(const char* a, const char* b)
{
    // The casts matter because std::tolower is undefined for negative values other than EOF, which
    // a plain char above 127 could produce.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // Equal only if both strings ended together: "tif" against "tiff" stops at a terminator and an
    // 'f', and is refused.
    return *a == *b;
}

ImageFormatEntry* FindImageFormat(const char* extension)
{
    if (!extension)
        return nullptr;
    ImageRegistry& r = ImageReg();
    for (int i = 0; i < r.count; ++i)
        if (SameExtension(r.formats[i].extension, extension))
            return &r.formats[i];
    return nullptr;
}

// The extension of a path: the text after its last '.', when that dot comes
// after the last folder separator. Empty when there is none.
const char* PathExtension(const char* path)
{
    const char* dot = nullptr;
    for (const char* p = path; *p; ++p) {
        // A later separator cancels an earlier dot, so "v1.2/wall" has no extension while
        // "v1.2/wall.bmp" gives "bmp".
        if (*p == '.')
            dot = p;
        else if (*p == '/' || *p == '\\')
            dot = nullptr;
    }
    return dot ? dot + 1 : "";
}

}  // namespace

bool RegisterImageFormat(const char* extension, ImageReader reader, ImageEncoder encoder)
{
    // An extension with a dot could never match, since PathExtension returns only what follows the
    // last one. The length limit leaves room for the terminator, which the strcpy below depends
    // on.
    if (!extension || !*extension || std::strlen(extension) > kMaxExtension || std::strchr(extension, '.')) {
        ReportError("image format \"%s\" refused: bad extension", extension ? extension : "");
        return false;
    }
    ImageRegistry& r = ImageReg();
    ImageFormatEntry* f = FindImageFormat(extension);
    if (!f) {
        // Only a new extension needs a free slot; replacing the handlers of a known one still
        // works when the table is full.
        if (r.count == kMaxFormats) {
            ReportError("image format \"%s\" refused: %d formats already", extension, kMaxFormats);
            return false;
        }
        f = &r.formats[r.count++];
        std::strcpy(f->extension, extension);
    }
    f->reader = reader;
    f->encoder = encoder;
    return true;
}

// Only the count is reset. Lookups stop at the count, and a reused slot has its extension and both
// handlers overwritten. The image path is kept.
void ClearImageFormats() { ImageReg().count = 0; }

bool ImageFormatCanRead(const char* extension)
{
    const ImageFormatEntry* f = FindImageFormat(extension);
    return f && f->reader;
}

bool ImageFormatCanWrite(const char* extension)
{
    const ImageFormatEntry* f = FindImageFormat(extension);
    return f && f->encoder;
}

bool ImageReadersRegistered()
{
    const ImageRegistry& r = ImageReg();
    for (int i = 0; i < r.count; ++i)
        if (r.formats[i].reader)
            return true;
    return false;
}

void SetImagePath(const char* path) { ImageReg().imagePath = path ? path : ""; }
const char* ImagePath() { return ImageReg().imagePath.c_str(); }

Image* ImageRead(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const char* extension = PathExtension(path);
    const ImageFormatEntry* f = FindImageFormat(extension);
    if (!f || !f->reader) {
        ReportError("image \"%s\": no reader for the extension \"%s\"", path, extension);
        return nullptr;
    }
    // Plain joining with no separator added, so the image path must end in one: "textures/" and
    // "wall.bmp" give "textures/wall.bmp".
    std::string full = ImageReg().imagePath + path;
    return f->reader(full.c_str());
}

Image* ImageReadNamed(const char* name)
{
    if (!name || !*name)
        return nullptr;
    const ImageRegistry& r = ImageReg();
    for (int i = 0; i < r.count; ++i) {
        const ImageFormatEntry& f = r.formats[i];
        if (!f.reader)
            continue;
        std::string full = r.imagePath + name + "." + f.extension;
        // The file is opened only to see whether it exists, and is closed again because the reader
        // takes a path, not a handle.
        void* probe = Files().open(full.c_str(), "rb");
        if (!probe)
            continue;
        Files().close(probe);
        // The search ends here even if the reader answers null; later formats are not tried for
        // the same name.
        return f.reader(full.c_str());
    }
    return nullptr;
}

bool ImageEncode(const Image* image, const char* path, ByteBuffer* bytes)
{
    // Cleared before any check, so the buffer is empty after every failure and never holds bytes
    // from an earlier call.
    bytes->clear();
    if (!image || !path || !*path)
        return false;
    const char* extension = PathExtension(path);
    const ImageFormatEntry* f = FindImageFormat(extension);
    if (!f || !f->encoder) {
        ReportError("image \"%s\": no writer for the extension \"%s\"", path, extension);
        return false;
    }
    if (!f->encoder(image, bytes)) {
        bytes->clear();
        ReportError("image \"%s\": cannot be encoded", path);
        return false;
    }
    return true;
}

Image* ImageWrite(Image* image, const char* path)
{
    ByteBuffer bytes;
    // The encoder runs first and a failure skips the write, so an image that cannot be encoded
    // leaves an existing file alone. The image returned is the caller's own, not a copy.
    if (!ImageEncode(image, path, &bytes) || !WriteFileBytes(path, bytes.data(), bytes.size()))
        return nullptr;
    return image;
}

}  // namespace kit
