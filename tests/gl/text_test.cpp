// Text through the 2D toolkit on the OpenGL device, compared with the
// headless device's software rendering of the same frame. The font is made
// by code (5 x 7 dot glyphs) and written in the kit's font files, so the
// whole path runs: metrics and bitmaps read back, texture, layout, drawing.
#include "gl/gldevice.h"
#include "gl/headless.h"
#include "host/host.h"
#include "kit/camera.h"
#include "kit/device.h"
#include "kit/filebytes.h"
#include "kit/font.h"
#include "kit/image.h"
#include "kit/immediate.h"
#include "kit/projection.h"
#include "kit/raster.h"
#include "kit/renderstate.h"
#include "kit/toolkit2d.h"
#include "testscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// 4:3, the same shape as the 1.333333 by 1 view window in DrawText.
constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

// Dot patterns, one row of five bits a byte, top row first.
struct Dots {
    char code;
    // Bit 0x10 is the leftmost dot and 0x01 the rightmost; the last row of 'L', 0x1F, is a full
    // line.
    uint8_t rows[7];
};
// Just the letters of the two texts drawn below. A text with another letter needs its pattern
// added here.
constexpr Dots kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
};
constexpr int kDot = 4;  // pixels a dot in the bitmap

// Writes the dot font "dots" into `folder`.
bool WriteDotFont(const std::string& folder)
{
    // 20 x 28 pixels, which makes the line height 28 + 12 = 40 and the ascent 28 + 4 = 32.
    const int cellW = 5 * kDot, cellH = 7 * kDot;
    const int count = int(sizeof kGlyphs / sizeof kGlyphs[0]);
    kit::FontMetrics m;
    m.lineHeight = cellH + 3 * kDot;
    m.ascent = cellH + kDot;
    m.bitmapWidth = 256;
    m.bitmapHeight = 64;
    kit::Image* colour = kit::Image::Create(256, 64, 8);
    kit::Image* mask = kit::Image::Create(256, 64, 8);
    if (!colour || !mask || !colour->AllocatePixels() || !mask->AllocatePixels())
        return false;
    // No pixel of `colour` is written, so it relies on fresh pixels being 0 and is white all over.
    // The letter shapes come from the mask alone, where the dots use palette entry 1.
    colour->Palette()[0] = {255, 255, 255, 255};
    mask->Palette()[1] = {255, 255, 255, 255};
    for (int i = 0; i < count; ++i) {
        // Ten cells a row, with a border of one pixel and gaps of two, so that filtering at a
        // glyph's edge does not pick up its neighbour. The tenth glyph spans x 199 to 218 of 256.
        // A second row would start at y 31 and still fit the 64 lines; a third would not.
        const int x0 = 1 + (i % 10) * (cellW + 2), y0 = 1 + (i / 10) * (cellH + 2);
        // Each dot becomes a 4 x 4 block: x = 6, y = 9 tests bit 0x08 of row 2.
        for (int y = 0; y < cellH; ++y)
            for (int x = 0; x < cellW; ++x)
                if (kGlyphs[i].rows[y / kDot] & (0x10 >> (x / kDot)))
                    mask->Row(y0 + y)[x0 + x] = 1;
        // The cast keeps the index from going negative where char is signed.
        kit::GlyphMetrics& g = m.glyphs[uint8_t(kGlyphs[i].code)];
        // The last value is the cell plus a dot on either side: 20 + 8 = 28.
        g = {true, x0, y0, cellW, cellH, kDot, cellH, cellW + 2 * kDot};
        ++m.glyphCount;
    }
    // The space has no area in the bitmap, only a width of 16. It counts as a glyph too, which
    // brings glyphCount to 11.
    m.glyphs[' '] = {true, 0, 0, 0, 0, 0, 0, 4 * kDot};
    ++m.glyphCount;
    char* text;
    size_t size;
    // The three files share the base name that the test passes to Font::Read. After a failed step
    // the later writes are skipped, but the buffer and images are still released.
    bool ok = kit::FormatFontMetrics(m, &text, &size);
    ok = ok && kit::WriteFileBytes((folder + "/dots.met").c_str(), text, size);
    kit::Free(text);
    ok = ok && kit::ImageWriteBmp(colour, (folder + "/dots.bmp").c_str());
    ok = ok && kit::ImageWriteBmp(mask, (folder + "/mdots.bmp").c_str());
    colour->Destroy();
    mask->Destroy();
    return ok;
}

// Draws the frame: a dark clear, a translucent panel and two texts.
std::vector<uint8_t> DrawText(kit::Font* font, kit::Raster* colour, kit::Raster* depth)
{
    // An empty vector stands for failure on each early return below; the test checks the size
    // before comparing.
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    kit::RenderTarget target{colour, depth, 0, 0, kW, kH};
    kit::ViewSetup view;
    kit::CameraLens lens;
    lens.windowW = 1.333333f;
    lens.windowH = 1.0f;
    lens.nearClip = 1.0f;
    lens.farClip = 100.0f;
    if (!kit::MakeViewSetup(kit::CameraPlacement{}, lens, view))
        return {};
    // The toolkit draws through this camera while the update runs with `view`, so both get the
    // same window and clip distances.
    kit::Camera* camera = kit::Camera::Create();
    camera->SetViewWindow({lens.windowW, lens.windowH});
    camera->SetNearClip(1.0f);
    camera->SetFarClip(100.0f);
    kit::Device()->Clear(target, 0xFF101830, kit::kClearImage | kit::kClearZ);
    if (!kit::BeginRenderUpdate(target, view, false)) {
        camera->Destroy();
        return {};
    }
    // With depth test and depth writes off, the order of the calls decides what lies on top: the
    // panel first, then the texts.
    kit::RenderStateSet(kit::rsZTestEnable, 0);
    kit::RenderStateSet(kit::rsZWriteEnable, 0);
    kit::RenderStateSet(kit::rsTextureFilter, kit::FilterLinear);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    kit::Toolkit2DOpen(camera);
    kit::Toolkit2DCTMPush();
    kit::Toolkit2DCTMSetIdentity();
    // Scaling x by the device extent lets the panel and the flowed text give their x positions as
    // fractions of the full width.
    kit::Toolkit2DCTMScale(kit::Toolkit2DDeviceExtent().x, 1.0f);

    kit::Brush* brush = kit::Brush::Create();
    kit::Path* panel = kit::Path::Create();
    // Alpha of 160 and 200 lets the clear colour show through, so blending is part of the
    // comparison too.
    const kit::Rgba shade[4] = {{0, 0, 0, 160}, {0, 0, 0, 160}, {40, 40, 90, 200}, {40, 40, 90, 200}};
    brush->SetColours(shade);
    panel->Rect(0.05f, 0.1f, 0.9f, 0.8f);
    panel->Fill(brush);
    // The test tells this text from the white one by its blue, which runs from 71 to 160.
    const kit::Rgba gold[4] = {{218, 181, 71, 255}, {218, 181, 71, 255}, {255, 255, 160, 255}, {255, 255, 160, 255}};
    brush->SetColours(gold);
    font->Flow("VANTREL TEXT KIT", 0.14f, {0.1f, 0.3f, 0.8f, 0.55f}, kit::Justify::Centre, brush);
    brush->SetColour({255, 255, 255, 255});
    // Drops the horizontal scale, so this text is placed and sized in the toolkit's own units.
    kit::Toolkit2DCTMSetIdentity();
    font->Show("LINE", 0.08f, {0.1f, 0.12f}, brush);
    kit::Toolkit2DCTMPop();
    kit::Toolkit2DClose();
    kit::EndRenderUpdate();
    panel->Destroy();
    brush->Destroy();
    camera->Destroy();
    // Read only after the update has ended, when all the drawing has been submitted.
    if (!kit::RasterReadRgba(colour, px.data(), kW * 4))
        return {};
    return px;
}

std::string Artefact(const char* name)
{
    // Falls back to the current directory when the variable is not set.
    const char* dir = std::getenv("TEST_ARTEFACTS");
    return std::string(dir ? dir : ".") + "/" + name;
}

}  // namespace

TEST(GlText, TextMatchesTheSoftwareRendering)
{
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps test runs going on at the same time out of each other's font files. An
    // empty TMPDIR counts as unset.
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/gl-text-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
    ASSERT_TRUE(WriteDotFont(folder));
    // Has to come before Font::Read, which is given only a bare name.
    kit::SetFontPath(folder.c_str());

    auto soft = std::make_unique<gl::HeadlessDevice>();
    ASSERT_TRUE(soft->Open(nullptr) && soft->SetVideoMode(0) && soft->Start());
    // Installed before the font and the rasters are made, since those are created on the current
    // device.
    kit::InstallDevice(std::move(soft));
    kit::Font* font = kit::Font::Read("dots");
    ASSERT_NE(font, nullptr);
    kit::Raster* colour = kit::RasterCreate(kW, kH, 32, kit::kRasterCamera);
    kit::Raster* depth = kit::RasterCreate(kW, kH, 24, kit::kRasterZBuffer);
    ASSERT_TRUE(colour && depth);
    std::vector<uint8_t> reference = DrawText(font, colour, depth);
    ASSERT_FALSE(reference.empty());

    // The same rasters and font texture move to the OpenGL device.
    auto dev = std::make_unique<gl::GlDevice>();
    ASSERT_TRUE(dev->Open(host::Get().NativeWindow()));
    kit::InstallDevice(std::move(dev));
    std::vector<uint8_t> shot = DrawText(font, colour, depth);
    ASSERT_EQ(shot.size(), reference.size());
    // Comes after the pixels were read, so presenting the frame can't change what is compared.
    ASSERT_TRUE(kit::Device()->Show(*colour, 1));

    // Of the 160 x 120 = 19200 pixels, at most 384 may have a channel that is off by more than 16.
    testscene::Comparison c = testscene::Compare(reference, shot, 16);
    if (c.matching < 0.98 || std::getenv("TEST_KEEP_IMAGES")) {
        testscene::WritePpm(Artefact("text_soft.ppm").c_str(), reference, kW, kH);
        testscene::WritePpm(Artefact("text_gl.ppm").c_str(), shot, kW, kH);
    }
    EXPECT_GE(c.matching, 0.98) << c.mismatched << " pixels differ, worst by " << c.worst;
    // Text was drawn: bright gold pixels in the upper box, white ones below.
    int gold = 0, white = 0;
    // The rows are split at 120 * 7 / 10 = 84, the lower edge of the flowed text's box at y 0.3,
    // as y runs upwards in the toolkit. Row 84 itself counts for neither colour.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t* p = &shot[(size_t(y) * kW + size_t(x)) * 4];
            if (p[0] > 200 && p[1] > 160 && p[2] < 180 && y < kH * 7 / 10)
                ++gold;
            if (p[0] > 230 && p[1] > 230 && p[2] > 230 && y > kH * 7 / 10)
                ++white;
        }
    // Two pictures without any text would match each other perfectly; these counts rule that out.
    EXPECT_GT(gold, 150);
    EXPECT_GT(white, 40);
    // The font and the rasters go while the device they live on is still installed.
    font->Destroy();
    kit::RasterDestroy(depth);
    kit::RasterDestroy(colour);
    kit::SetFontPath(nullptr);
    kit::RemoveDevice();
}
