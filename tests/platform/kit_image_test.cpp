// Images: the BMP reader and writer, the PNG reader, the format registry and
// the image path.
#include "kit/filebytes.h"
#include "kit/image.h"

#include "kit_testutil.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kittest::Errors;

// Gives the scratch folder for the tests that write files. A null or empty TMPDIR falls back to
// /tmp, and the process id keeps two runs at the same time apart: process 1234 gets
// /tmp/kit-image-1234.
std::string TempDir()
{
    // The lambda runs on the first call only, so the folder is made once and later calls return
    // the stored name.
    static std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/kit-image-" + std::to_string(getpid());
        std::string cmd = "mkdir -p " + d;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
        // compile in a lambda that returns a string.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return d;
    }();
    return dir;
}

// Appends the low 16 bits, low byte first, as BMP stores its numbers: 0x1234 becomes 34 12.
void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// A BMP with a 40-byte info header (or 12-byte core header), built by hand.
struct BmpSpec {
    int32_t width = 2;
    int32_t height = 2;  // negative: top-down rows
    uint16_t bpp = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;    // after the header (bit fields)
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    uint32_t coloursUsed = 0;
    uint16_t planes = 1;
    bool core = false;
    std::vector<std::string> rows;  // stored rows, file order, unpadded
};

// Builds everything after the 14-byte file header first, because that header holds the pixel
// offset and the file size, which are known only then. Values are written unchecked, so a damaged
// spec gives a damaged file.
std::string BuildBmp(const BmpSpec& s)
{
    std::string body;
    const uint32_t header = s.core ? 12 : 40;
    Put32(body, header);
    if (s.core) {
        // A core header has 16-bit sizes, so only the low half of width and height is stored.
        Put16(body, uint32_t(s.width));
        Put16(body, uint32_t(s.height));
        Put16(body, s.planes);
        Put16(body, s.bpp);
    } else {
        // The cast keeps the two's complement bits, so a height of -2 is stored as FE FF FF FF and
        // reads back as negative.
        Put32(body, uint32_t(s.width));
        Put32(body, uint32_t(s.height));
        Put16(body, s.planes);
        Put16(body, s.bpp);
        Put32(body, s.compression);
        Put32(body, 0);
        Put32(body, 2835);
        Put32(body, 2835);
        Put32(body, s.coloursUsed);
        Put32(body, 0);
    }
    for (uint32_t m : s.masks)
        Put32(body, m);
    // 0x112233 is stored blue first, as 33 22 11, with a fourth zero byte except under a core
    // header.
    for (uint32_t c : s.palette) {
        body += char(c & 0xFF);
        body += char((c >> 8) & 0xFF);
        body += char((c >> 16) & 0xFF);
        if (!s.core)
            body += char(0);
    }
    // Must be taken before the rows are appended. A 40-byte header with two palette entries gives
    // 14 + 40 + 8 = 62.
    const uint32_t offset = 14 + uint32_t(body.size());
    for (const std::string& row : s.rows) {
        // Rows are padded with zeros to a multiple of four bytes: 9 bytes become 12, and 2 become
        // 4.
        std::string r = row;
        while (r.size() % 4)
            r += char(0);
        body += r;
    }
    std::string file = "BM";
    Put32(file, uint32_t(14 + body.size()));
    Put32(file, 0);
    Put32(file, offset);
    return file + body;
}

// Null means the bytes were refused; otherwise the caller must destroy the image. The name "test"
// appears in the error lines, and BmpRefusesDamagedFiles matches on it.
kit::Image* Decode(const std::string& bytes)
{
    return kit::ImageDecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test");
}

::testing::AssertionResult Colour(const kit::Image* image, int x, int y, kit::Rgba want)
{
    kit::Rgba got = image->PixelColour(x, y);
    if (got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
        return ::testing::AssertionSuccess();
    // The channels are cast to int so that they print as numbers and not as characters.
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(got.r) << "," << int(got.g)
                                         << "," << int(got.b) << "," << int(got.a) << " not " << int(want.r) << ","
                                         << int(want.g) << "," << int(want.b) << "," << int(want.a);
}

// Clears the image path before and after each test, because the path outlives a single call and
// the registry test points it at its own folder. A leftover would change where the next test looks
// for its files.
class KitImageTest : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit::SetImagePath(nullptr);
    }
    void TearDown() override
    {
        kit::SetImagePath(nullptr);
        KitTest::TearDown();
    }
};

// A 32-bit image of distinct colours and alphas.
kit::Image* Gradient(int w, int h)
{
    kit::Image* image = kit::Image::Create(w, h, 32);
    EXPECT_TRUE(image && image->AllocatePixels());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes a pixel in the order red, green, blue, alpha. In a 5 x 3 image the pixel
            // (4, 2) is 160, 100, 6, 213, so swapped rows, columns or channels show up in a
            // comparison. The caller destroys the image.
            uint8_t* p = image->Row(y) + 4 * x;
            p[0] = uint8_t(x * 40);
            p[1] = uint8_t(y * 50);
            p[2] = uint8_t(x + y);
            p[3] = uint8_t(255 - x * 10 - y);
        }
    return image;
}

TEST_F(KitImageTest, CreateChecksDepthAndSize)
{
    EXPECT_EQ(kit::Image::Create(4, 4, 16), nullptr);
    EXPECT_EQ(kit::Image::Create(0, 4, 32), nullptr);
    // One more than the largest side is the nearest size that must fail.
    EXPECT_EQ(kit::Image::Create(4, kit::kMaxImageSide + 1, 8), nullptr);
    kit::Image* image = kit::Image::Create(3, 2, 8);
    ASSERT_NE(image, nullptr);
    // Create only sets up the image; the pixels exist after AllocatePixels.
    EXPECT_EQ(image->Pixels(), nullptr);
    ASSERT_TRUE(image->AllocatePixels());
    // Rows in memory are not padded here: 3 pixels of 8 bits take 3 bytes, where a BMP file would
    // store 4.
    EXPECT_EQ(image->Stride(), 3);
    ASSERT_NE(image->Palette(), nullptr);
    // Entries nobody has set start with alpha 0.
    EXPECT_EQ(image->Palette()[255].a, 0);
    image->Destroy();
}

TEST_F(KitImageTest, BmpRoundTripsThroughTheRegistry)
{
    ASSERT_TRUE(kit::RegisterImageFormat("bmp", kit::ImageReadBmp, kit::ImageEncodeBmp));
    // 32-bit, with an odd width; alpha survives.
    kit::Image* image = Gradient(5, 3);
    // The capital extension must still find the format registered as "bmp".
    const std::string path32 = TempDir() + "/gradient.BMP";
    // ImageWrite answers the image it was given on success and null on failure. The image still
    // belongs to the caller.
    ASSERT_EQ(kit::ImageWrite(image, path32.c_str()), image);
    kit::Image* back = kit::ImageRead(path32.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Depth(), 32);
    ASSERT_EQ(back->Width(), 5);
    ASSERT_EQ(back->Height(), 3);
    // 20 bytes are 5 pixels of 4 bytes. Comparing row by row keeps the test independent of the
    // stride.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(back->Row(y), image->Row(y), 20), 0) << "row " << y;
    back->Destroy();
    image->Destroy();

    // 8-bit with a palette, a width that needs row padding.
    kit::Image* pal = kit::Image::Create(3, 2, 8);
    ASSERT_TRUE(pal->AllocatePixels());
    // Entry 7 is 7, 248, 3, so each index has its own colour. Alpha is 255 throughout, which is
    // also what the reader gives for a stored fourth byte of 0.
    for (int i = 0; i < 256; ++i)
        pal->Palette()[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255};
    const uint8_t px[6] = {0, 7, 255, 128, 3, 9};
    std::memcpy(pal->Row(0), px, 3);
    std::memcpy(pal->Row(1), px + 3, 3);
    const std::string path8 = TempDir() + "/palette.bmp";
    ASSERT_EQ(kit::ImageWrite(pal, path8.c_str()), pal);
    back = kit::ImageRead(path8.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Depth(), 8);
    EXPECT_EQ(std::memcmp(back->Row(0), px, 3), 0);
    EXPECT_EQ(std::memcmp(back->Row(1), px + 3, 3), 0);
    EXPECT_EQ(std::memcmp(back->Palette(), pal->Palette(), 256 * 4), 0);
    back->Destroy();
    pal->Destroy();
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KitImageTest, BmpReadsTheCommonLayouts)
{
    // 24-bit bottom-up, width 3 (rows padded to 8 bytes): B, G, R.
    BmpSpec s24;
    s24.width = 3;
    s24.rows = {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9),  // bottom row
                std::string("\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12", 9)};
    kit::Image* image = Decode(BuildBmp(s24));
    ASSERT_NE(image, nullptr);
    // The second stored row is the top one. Its first pixel 0a 0b 0c is blue, green, red, so red
    // is 0x0c.
    EXPECT_TRUE(Colour(image, 0, 0, {0x0c, 0x0b, 0x0a, 255}));
    EXPECT_TRUE(Colour(image, 2, 1, {0x09, 0x08, 0x07, 255}));
    image->Destroy();

    // Top-down 8-bit with a short palette.
    BmpSpec s8;
    s8.bpp = 8;
    // With a negative height the first stored row is y = 0, so the indices 0, 1 are on top and 1,
    // 0 below.
    s8.height = -2;
    // Tells the reader that two entries follow the header and not the 256 that 8 bits allow.
    s8.coloursUsed = 2;
    s8.palette = {0x112233, 0xAABBCC};
    // The explicit lengths matter: a string made from the bare literal would end at its first zero
    // byte and be empty.
    s8.rows = {std::string("\x00\x01", 2), std::string("\x01\x00", 2)};
    image = Decode(BuildBmp(s8));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Depth(), 8);
    EXPECT_TRUE(Colour(image, 0, 0, {0x11, 0x22, 0x33, 255}));
    EXPECT_TRUE(Colour(image, 1, 0, {0xAA, 0xBB, 0xCC, 255}));
    EXPECT_TRUE(Colour(image, 0, 1, {0xAA, 0xBB, 0xCC, 255}));
    image->Destroy();

    // 1-bit and 4-bit: the first pixel in the high bits.
    BmpSpec s1;
    s1.bpp = 1;
    s1.width = 9;
    s1.height = 1;
    s1.palette = {0x000000, 0xFFFFFF};
    // 0x80 sets the top bit only, so pixels 0 and 8 are 1. Nine pixels force the reader on to a
    // second byte.
    s1.rows = {std::string("\x80\x80", 2)};
    image = Decode(BuildBmp(s1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Row(0)[0], 1);
    EXPECT_EQ(image->Row(0)[1], 0);
    EXPECT_EQ(image->Row(0)[8], 1);
    image->Destroy();
    BmpSpec s4;
    s4.bpp = 4;
    s4.width = 3;
    s4.height = 1;
    // coloursUsed stays 0, which in a BMP means the full count for the depth, so all 16 entries
    // must be present.
    s4.palette = std::vector<uint32_t>(16, 0);
    // The high half of each byte comes first: 1, 2, then 3. The last half byte lies beyond the
    // width.
    s4.rows = {std::string("\x12\x30", 2)};
    image = Decode(BuildBmp(s4));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Row(0)[0], 1);
    EXPECT_EQ(image->Row(0)[1], 2);
    EXPECT_EQ(image->Row(0)[2], 3);
    image->Destroy();

    // 16-bit 565 through bit fields, and 32-bit without an alpha mask.
    BmpSpec s16;
    s16.bpp = 16;
    s16.width = 1;
    s16.height = 1;
    s16.compression = 3;
    s16.masks = {0xF800, 0x07E0, 0x001F};
    s16.rows = {std::string("\x1f\xf8", 2)};  // red 31, green 0, blue 31
    image = Decode(BuildBmp(s16));
    ASSERT_NE(image, nullptr);
    // Five bits of 31 must widen to a full 255; a plain shift by three would give 248.
    EXPECT_TRUE(Colour(image, 0, 0, {255, 0, 255, 255}));
    image->Destroy();
    BmpSpec s32;
    s32.bpp = 32;
    s32.width = 1;
    s32.height = 1;
    // The fourth byte is 0 but must not be taken for alpha: the pixel is expected opaque.
    s32.rows = {std::string("\x10\x20\x30\x00", 4)};
    image = Decode(BuildBmp(s32));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(Colour(image, 0, 0, {0x30, 0x20, 0x10, 255}));
    image->Destroy();

    // A core header with three-byte palette entries.
    BmpSpec core;
    core.core = true;
    core.bpp = 8;
    core.width = 1;
    core.height = 1;
    // A core header has no field for the number of colours, so the whole 256 entries of three
    // bytes are stored.
    core.palette = std::vector<uint32_t>(256, 0x010203);
    core.rows = {std::string("\x05", 1)};
    image = Decode(BuildBmp(core));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(Colour(image, 0, 0, {1, 2, 3, 255}));
    image->Destroy();
    EXPECT_TRUE(Errors().empty());
}

// Each case breaks one thing in a file that is otherwise in order, and must give null and exactly
// one error line.
TEST_F(KitImageTest, BmpRefusesDamagedFiles)
{
    BmpSpec good;
    good.bpp = 8;
    good.palette = {0, 0xFFFFFF};
    good.coloursUsed = 2;
    good.rows = {std::string("\x00\x01", 2), std::string("\x01\x00", 2)};
    const std::string valid = BuildBmp(good);

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Changes a copy of the good spec and builds it again, so the file size and pixel offset fit
    // the change and only the intended fault is left.
    auto with = [&](const char* name, auto change) {
        BmpSpec s = good;
        change(s);
        cases.push_back({name, BuildBmp(s)});
    };
    cases.push_back({"not a bitmap", "XY" + valid.substr(2)});
    cases.push_back({"empty", ""});
    with("zero width", [](BmpSpec& s) { s.width = 0; });
    with("huge height", [](BmpSpec& s) { s.height = 1 << 20; });
    with("two planes", [](BmpSpec& s) { s.planes = 2; });
    with("7 bits", [](BmpSpec& s) { s.bpp = 7; });
    with("RLE", [](BmpSpec& s) { s.compression = 1; });
    with("bit fields on 8 bits", [](BmpSpec& s) { s.compression = 3; });
    with("palette larger than the depth allows", [](BmpSpec& s) { s.coloursUsed = 300; });
    // The file size in the header shrinks along with the rows, so the reader has to notice the
    // loss from the height.
    with("rows missing", [](BmpSpec& s) { s.rows.pop_back(); });
    std::string badHeader = valid;
    // Byte 14 is the low byte of the info header's size, 40 in the valid file.
    badHeader[14] = 41;  // an unknown header size
    cases.push_back({"unknown header", badHeader});
    std::string badOffset = valid;
    // Bytes 10 to 13 hold the pixel offset, low byte first. It becomes 0x7F0000F0 in a file of 70
    // bytes.
    badOffset[10] = char(0xF0);
    badOffset[13] = 0x7F;  // pixel data far past the end
    cases.push_back({"offset past the end", badOffset});
    // Every truncation of a valid file.
    for (size_t n = 0; n < valid.size(); ++n)
        cases.push_back({"truncated", valid.substr(0, n)});

    for (const Case& c : cases) {
        // Cleared for each case so that the count below belongs to this decode alone.
        Errors().clear();
        kit::Image* image = Decode(c.bytes);
        EXPECT_EQ(image, nullptr) << c.name << " (" << c.bytes.size() << " bytes)";
        if (image)
            image->Destroy();
        ASSERT_EQ(Errors().size(), 1u) << c.name;
        // rfind with position 0 matches only at the start, so this checks the prefix.
        EXPECT_EQ(Errors()[0].rfind("BMP \"test\": ", 0), 0u) << Errors()[0];
    }
    Errors().clear();
}

// Writes a PNG in memory with libpng's simplified API. Pixels are tightly packed, as the stride of
// 0 says; colormap is null and entries 0 unless the format is a palettised one.
std::string EncodePng(png_uint_32 w, png_uint_32 h, png_uint_32 format, const void* pixels, const void* colormap,
                      int entries)
{
    png_image png;
    // libpng wants the structure zeroed and the version set before its first use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    png.format = format;
    png.colormap_entries = png_uint_32(entries);
    png_alloc_size_t size = 0;
    // The first call only measures. The second writes into the buffer and sets size to the bytes
    // used, to which the string is then cut.
    EXPECT_TRUE(png_image_write_get_memory_size(png, size, 0, pixels, 0, colormap));
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, colormap));
    out.resize(size);
    return out;
}

TEST_F(KitImageTest, PngReadsRgbaAndPalettisedFiles)
{
    // Red, half-transparent green, fully transparent blue and a mixed colour. The blue under alpha
    // 0 must survive, so the reader may not multiply colours by alpha.
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    std::string bytes = EncodePng(2, 2, PNG_FORMAT_RGBA, rgba, nullptr, 0);
    const std::string path = TempDir() + "/quad.png";
    ASSERT_TRUE(kit::WriteFileBytes(path.c_str(), bytes.data(), bytes.size()));
    // A null writer makes the format read-only, which the refused write at the end of the test
    // relies on.
    ASSERT_TRUE(kit::RegisterImageFormat("png", kit::ImageReadPng, nullptr));
    kit::Image* image = kit::ImageRead(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Depth(), 32);
    EXPECT_EQ(std::memcmp(image->Pixels(), rgba, sizeof rgba), 0);
    image->Destroy();

    // The indices are out of order, so the first pixel is entry 2: 7, 8, 9 with alpha 100. That
    // also shows that palette alpha is read.
    const uint8_t index[3] = {2, 0, 1};
    const uint8_t colours[3 * 4] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 100};
    bytes = EncodePng(3, 1, PNG_FORMAT_RGBA_COLORMAP, index, colours, 3);
    image = kit::ImageDecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "palette");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Depth(), 8);
    EXPECT_TRUE(Colour(image, 0, 0, {7, 8, 9, 100}));
    EXPECT_TRUE(Colour(image, 1, 0, {1, 2, 3, 255}));
    EXPECT_TRUE(Colour(image, 2, 0, {4, 5, 6, 255}));
    image->Destroy();

    // PNG has no writer: writing a .png file is refused.
    EXPECT_EQ(kit::ImageWrite(image = Gradient(1, 1), (TempDir() + "/x.png").c_str()), nullptr);
    // A refused write leaves the image with the caller.
    image->Destroy();
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors().back().find("no writer"), std::string::npos);
}

TEST_F(KitImageTest, PngRefusesDamagedFiles)
{
    const uint8_t rgba[4 * 4 * 4] = {};
    const std::string valid = EncodePng(4, 4, PNG_FORMAT_RGBA, rgba, nullptr, 0);
    std::vector<std::string> cases;
    // Truncations up to the end chunk (which carries nothing of the image).
    for (size_t n = 0; n < valid.size() - 12; n += 3)
        cases.push_back(valid.substr(0, n));
    std::string badCrc = valid;
    // The CRC follows 8 bytes of signature, 4 of length, 4 of type and 13 of data, so it starts at
    // byte 29.
    badCrc[29] ^= 0x55;  // inside the header chunk's CRC
    cases.push_back(badCrc);
    std::string wide = valid;
    // PNG numbers are stored high byte first, so byte 16 is the top of the width. The CRC is left
    // as it was and no longer fits either.
    wide[16] = 0x7F;  // width 0x7F000004
    cases.push_back(wide);
    for (const std::string& bytes : cases) {
        Errors().clear();
        kit::Image* image = kit::ImageDecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "bad");
        EXPECT_EQ(image, nullptr) << bytes.size() << " bytes";
        if (image)
            image->Destroy();
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].rfind("PNG \"bad\": ", 0), 0u) << Errors()[0];
    }
    Errors().clear();
}

// The pixel bound: a PNG's header alone decides, so a file of a few bytes
// announcing 16384 x 16384 is refused before its gigabyte is taken.
TEST_F(KitImageTest, PngRefusesImagesOverThePixelBound)
{
    // Six pixels, the count that the smaller bounds below are set around.
    const uint8_t rgba[3 * 2 * 4] = {};
    const std::string small = EncodePng(3, 2, PNG_FORMAT_RGBA, rgba, nullptr, 0);
    // Rewrites the size in the header and leaves the pixel data of the 3 x 2 image. Such a file
    // could not decode fully anyway, so the tests read the error text to see that the bound
    // refused it.
    auto resized = [&](uint32_t w, uint32_t h) {
        std::string bytes = small;
        for (int i = 0; i < 4; ++i) {
            // High byte first: 16384 is stored as 00 00 40 00.
            bytes[size_t(16 + i)] = char(w >> (24 - 8 * i));
            bytes[size_t(20 + i)] = char(h >> (24 - 8 * i));
        }
        // The header chunk's CRC covers its type and data.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
        // The 17 bytes summed are 4 of type and 13 of data, and the result goes right behind them,
        // high byte first.
        for (int i = 0; i < 4; ++i)
            bytes[size_t(29 + i)] = char(crc >> (24 - 8 * i));
        return bytes;
    };
    // Clears the errors first, so that whatever Errors() holds afterwards comes from this decode.
    auto decode = [](const std::string& bytes) {
        Errors().clear();
        kit::Image* image = kit::ImageDecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "big");
        const bool ok = image != nullptr;
        if (image)
            image->Destroy();
        return ok;
    };
    EXPECT_EQ(kit::MaxImagePixels(), kit::kDefaultMaxImagePixels);
    EXPECT_FALSE(decode(resized(16384, 16384)));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "PNG \"big\": 16384x16384 is more than 16777216 pixels");
    // One column over 4096 x 4096: 16781312 pixels against 16777216.
    EXPECT_FALSE(decode(resized(4097, 4096)));
    EXPECT_NE(Errors().at(0).find("is more than"), std::string::npos);

    // The bound is a setting: set by code, or by the environment.
    kit::SetMaxImagePixels(6);
    // Exactly at the bound is still allowed: 3 x 2 is 6.
    EXPECT_TRUE(decode(small));
    EXPECT_FALSE(decode(resized(3, 3)));
    EXPECT_EQ(Errors().at(0), "PNG \"big\": 3x3 is more than 6 pixels");
    ASSERT_EQ(setenv("VANTREL_MAX_IMAGE_PIXELS", "5", 1), 0);
    // Zero drops the value set by code and goes back to the environment, or to the default when
    // that gives nothing usable.
    kit::SetMaxImagePixels(0);
    EXPECT_EQ(kit::MaxImagePixels(), 5u);
    EXPECT_FALSE(decode(small));
    // Empty, zero, negative, trailing letters and a number too large for the type must each give
    // the default and not a partly read value.
    for (const char* bad : {"", "0", "-5", "12x", "99999999999999999999999"}) {
        ASSERT_EQ(setenv("VANTREL_MAX_IMAGE_PIXELS", bad, 1), 0);
        kit::SetMaxImagePixels(0);
        EXPECT_EQ(kit::MaxImagePixels(), kit::kDefaultMaxImagePixels) << bad;
    }
    // The environment belongs to the whole process, so the variable is removed and the bound read
    // anew before other tests run.
    unsetenv("VANTREL_MAX_IMAGE_PIXELS");
    kit::SetMaxImagePixels(0);
    EXPECT_EQ(kit::MaxImagePixels(), kit::kDefaultMaxImagePixels);
    Errors().clear();
}

TEST_F(KitImageTest, RegistryMatchesExtensionsAndFollowsTheImagePath)
{
    // An extension may not be empty or contain a dot.
    EXPECT_FALSE(kit::RegisterImageFormat("", kit::ImageReadBmp, nullptr));
    EXPECT_FALSE(kit::RegisterImageFormat("a.b", kit::ImageReadBmp, nullptr));
    ASSERT_TRUE(kit::RegisterImageFormat("png", kit::ImageReadPng, nullptr));
    // Registering without functions is accepted but leaves nothing to read with. The next call
    // replaces this entry although the case differs.
    ASSERT_TRUE(kit::RegisterImageFormat("BMP", nullptr, nullptr));
    EXPECT_FALSE(kit::ImageFormatCanRead("bmp"));
    ASSERT_TRUE(kit::RegisterImageFormat("bmp", kit::ImageReadBmp, kit::ImageEncodeBmp));  // replaces
    EXPECT_TRUE(kit::ImageFormatCanRead("Bmp"));
    EXPECT_TRUE(kit::ImageFormatCanWrite("bmp"));
    EXPECT_FALSE(kit::ImageFormatCanWrite("png"));

    const std::string folder = TempDir() + "/named/";
    ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
    kit::Image* image = Gradient(2, 2);
    ASSERT_TRUE(kit::ImageWrite(image, (folder + "rock.bmp").c_str()));
    image->Destroy();
    // One pixel here and 2 x 2 in the BMP, so the width tells which of the two rock files was
    // read.
    const uint8_t rgba[4] = {9, 9, 9, 9};
    std::string png = EncodePng(1, 1, PNG_FORMAT_RGBA, rgba, nullptr, 0);
    ASSERT_TRUE(kit::WriteFileBytes((folder + "rock.png").c_str(), png.data(), png.size()));

    // The image path comes before the name; the first readable extension in
    // registration order wins (png was registered first).
    kit::SetImagePath(folder.c_str());
    image = kit::ImageReadNamed("rock");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 1);
    image->Destroy();
    // A name with its extension picks the format itself, whatever the order of registration.
    image = kit::ImageRead("rock.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 2);
    image->Destroy();
    EXPECT_EQ(kit::ImageReadNamed("sand"), nullptr);
    EXPECT_EQ(kit::ImageRead("rock.gif"), nullptr);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), "image \"rock.gif\": no reader for the extension \"gif\"");
    EXPECT_EQ(kit::ImageRead("rock"), nullptr);  // no extension

    // Terminate forgets the formats.
    kit::Terminate();
    // Starting again shows that the formats do not come back, and TearDown still needs a running
    // library for its calls.
    ASSERT_TRUE(kit::Init(nullptr, 0));
    EXPECT_FALSE(kit::ImageFormatCanRead("bmp"));
    Errors().clear();
}

}  // namespace
