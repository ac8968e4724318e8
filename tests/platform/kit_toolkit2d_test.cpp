// The 2D toolkit on the headless device: filled rectangles (corner colours
// and texture coordinates in the draw log), the transform stack and layer
// depth, and fonts read from their files and drawn.
#include "kit/camera.h"
#include "kit/engine.h"
#include "kit/filebytes.h"
#include "kit/font.h"
#include "kit/image.h"
#include "kit/raster.h"
#include "kit/texture.h"
#include "kit/toolkit2d.h"

#include "render_fixture.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The error handler is a function without captures, so the list has to be reachable without the
// fixture. The local static gives it one instance, which SetUp empties.
std::vector<std::string>& Errors()
{
    static std::vector<std::string> errors;
    return errors;
}

// Starts the kit, the headless device and the toolkit around each test, and takes them down in the
// opposite order. The toolkit works through the fixture's camera, so it is opened after the camera
// exists and closed before it is destroyed. Tests draw between Begin and EndRenderUpdate, then
// read the device's log or its pixels.
class Kit2DTest : public HeadlessRender {
protected:
    void SetUp() override
    {
        Errors().clear();
        kit::SetErrorHandler([](const char* text) { Errors().push_back(text); });
        ASSERT_TRUE(kit::Init(nullptr, 0));
        HeadlessRender::SetUp();
        camera = kit::Camera::Create();
        // The engine's view window: 4:3 like the 64 x 48 raster.
        camera->SetViewWindow({0.75f * 1.333333f, 0.75f});
        // With the far plane at 100, this puts the default layer depth at (1 + 100) / 2 = 50.5.
        camera->SetNearClip(1.0f);
        camera->SetFarClip(100.0f);
        ASSERT_TRUE(kit::Toolkit2DOpen(camera));
    }
    void TearDown() override
    {
        kit::Toolkit2DClose();
        camera->Destroy();
        HeadlessRender::TearDown();
        // Counted once the test body has destroyed its brushes, fonts and textures; a missing
        // Destroy shows here.
        EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Texture), 0);
        kit::SetFontPath(nullptr);
        kit::Terminate();
        kit::SetErrorHandler(nullptr);
    }

    // The engine's screen space: fractions of the screen, y up.
    void ScreenSpace()
    {
        // Scaling alone would build on the transform already there. Afterwards (0, 0) to (1, 1)
        // spans the screen.
        kit::Toolkit2DCTMSetIdentity();
        const kit::V2d extent = kit::Toolkit2DDeviceExtent();
        kit::Toolkit2DCTMScale(extent.x, extent.y);
    }

    // Answers null when nothing was drawn and the first draw when there are several. The failed
    // expectation doesn't stop the test, so callers assert on the pointer.
    const gl::LogEntry* OnlyDraw()
    {
        auto draws = device->Log().Draws();
        EXPECT_EQ(draws.size(), 1u) << device->Log().Describe();
        return draws.empty() ? nullptr : draws[0];
    }

    kit::Camera* camera = nullptr;
};

kit::Rgba C(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
// Alpha goes in the highest byte: (10, 200, 30, 255) gives 0xFF0AC81E.
uint32_t Argb(const kit::Rgba& c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

TEST_F(Kit2DTest, FilledRectangleCarriesTheBrushCorners)
{
    kit::Brush* brush = kit::Brush::Create();
    // Indexed by the kit::Corner values. Four different colours and four different coordinate
    // pairs show up a swapped corner.
    const kit::Rgba colours[4] = {C(255, 0, 0, 255), C(0, 255, 0, 255), C(0, 0, 255, 255), C(255, 255, 255, 128)};
    const kit::TexCoords uvs[4] = {{0.1f, 0.9f}, {0.8f, 0.95f}, {0.85f, 0.2f}, {0.05f, 0.15f}};
    brush->SetColours(colours);
    brush->SetUVs(uvs);
    kit::Texture* tex = kit::Texture::Create(kit::RasterCreate(4, 4, 32, kit::kRasterTexture));
    tex->SetAddressing(kit::AddressClamp);
    brush->SetTexture(tex);
    tex->Destroy();  // the brush keeps it
    kit::Path* path = kit::Path::Create();
    // On the 64 x 48 raster x runs from 0.25 * 64 = 16 to 0.75 * 64 = 48. With y up, 0.25 lands at
    // 0.75 * 48 = 36 and 0.75 at 12.
    path->Rect(0.25f, 0.25f, 0.5f, 0.5f);

    EXPECT_FALSE(path->Fill(brush));  // outside a render update
    EXPECT_TRUE(device->Log().Draws().empty());

    ASSERT_TRUE(Begin());
    ScreenSpace();
    kit::Toolkit2DSetLayerDepth(50.0f);
    ASSERT_TRUE(path->Fill(brush));
    kit::EndRenderUpdate();
    const gl::LogEntry* draw = OnlyDraw();
    ASSERT_NE(draw, nullptr);
    EXPECT_TRUE(draw->is2D);
    EXPECT_EQ(draw->prim, kit::PrimType::TriList);
    EXPECT_EQ(draw->indices.size(), 6u);
    EXPECT_EQ(draw->states.texture, brush->GetTexture()->GetRaster());
    EXPECT_EQ(draw->states.addressU, kit::AddressClamp);
    // Corners in pixels: x 16..48, y from 12 (top) to 36 (bottom).
    struct Want {
        float x, y;
        int corner;
    } wants[4] = {{16, 36, kit::CornerBottomLeft}, {48, 36, kit::CornerBottomRight},
                  {48, 12, kit::CornerTopRight},   {16, 12, kit::CornerTopLeft}};
    ASSERT_EQ(draw->vertices.size(), 4u);
    // Vertices are matched by position, so their order in the log doesn't matter.
    for (const Want& w : wants) {
        bool found = false;
        for (const gl::LoggedVertex& v : draw->vertices) {
            if (std::fabs(v.x - w.x) > 1e-3f || std::fabs(v.y - w.y) > 1e-3f)
                continue;
            found = true;
            EXPECT_EQ(v.argb, Argb(colours[w.corner])) << "corner " << w.corner;
            EXPECT_FLOAT_EQ(v.u, uvs[w.corner].u) << "corner " << w.corner;
            EXPECT_FLOAT_EQ(v.v, uvs[w.corner].v) << "corner " << w.corner;
            EXPECT_FLOAT_EQ(v.z, kit::Im2DScreenZ(50.0f));
        }
        EXPECT_TRUE(found) << "no vertex at " << w.x << ", " << w.y << "\n" << device->Log().Describe();
    }
    // Both triangles run counter-clockwise on the screen (y down).
    std::vector<gl::LoggedVertex> tri = draw->Ordered();
    for (size_t t = 0; t + 2 < tri.size(); t += 3) {
        // For (16, 36), (48, 36), (48, 12) this is 32 * -24 - 0 * 32 = -768; with y down, negative
        // means counter-clockwise.
        float cross = (tri[t + 1].x - tri[t].x) * (tri[t + 2].y - tri[t].y) -
                      (tri[t + 1].y - tri[t].y) * (tri[t + 2].x - tri[t].x);
        EXPECT_LT(cross, 0.0f);
    }
    path->Destroy();
    brush->Destroy();
}

TEST_F(Kit2DTest, TexturedFillsDrawWithTheTexturesFilter)
{
    // Whatever filter the last draw left, a textured fill samples with its
    // texture's own.
    kit::Texture* tex = kit::Texture::Create(kit::RasterCreate(4, 4, 32, kit::kRasterTexture));
    kit::Brush* brush = kit::Brush::Create();
    brush->SetTexture(tex);
    kit::Path* path = kit::Path::Create();
    path->Rect(0.25f, 0.25f, 0.5f, 0.5f);
    ASSERT_TRUE(Begin());
    ScreenSpace();
    for (uint32_t filter : {kit::FilterNearest, kit::FilterLinearMipLinear, kit::FilterNone}) {
        tex->SetFilterMode(filter);
        // A filter that is none of the three under test, set again before each fill, so a draw
        // that kept the old state would be noticed.
        kit::RenderStateSet(kit::rsTextureFilter, kit::FilterMipNearest);
        ASSERT_TRUE(path->Fill(brush));
        auto draws = device->Log().Draws();
        ASSERT_FALSE(draws.empty());
        // The log keeps growing, so the newest draw is the last. FilterNone is 0 and is expected
        // to draw as linear.
        EXPECT_EQ(draws.back()->states.filter, int32_t(filter ? filter : kit::FilterLinear)) << filter;
    }
    kit::EndRenderUpdate();
    path->Destroy();
    brush->Destroy();
    tex->Destroy();
}

TEST_F(Kit2DTest, UntexturedFillsColourThePixels)
{
    kit::Brush* brush = kit::Brush::Create();
    brush->SetColour(C(10, 200, 30, 255));
    kit::Path* path = kit::Path::Create();
    // A mirrored transform still gives front-facing triangles.
    ASSERT_TRUE(Begin());
    Clear(0xFF000000);
    ScreenSpace();
    ASSERT_TRUE(kit::Toolkit2DCTMPush());
    // Mirroring x turns -0.5 to 0 into 0 to 0.5 and reverses the corners' winding, which Fill has
    // to make up for.
    kit::Toolkit2DCTMScale(-1.0f, 1.0f);
    path->Rect(-0.5f, 0.0f, 0.5f, 0.5f);  // the bottom-left quarter of the screen once mirrored
    ASSERT_TRUE(path->Fill(brush));
    ASSERT_TRUE(kit::Toolkit2DCTMPop());
    // The one push has been popped, and the base transform stays.
    EXPECT_FALSE(kit::Toolkit2DCTMPop());
    kit::EndRenderUpdate();
    const gl::LogEntry* draw = OnlyDraw();
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->states.texture, nullptr);
    std::vector<uint8_t> px = Pixels();
    // The quarter covers x 0 to 32 and y 24 to 48 in pixels, counted from the top.
    EXPECT_EQ(At(px, 8, 40), 0xFF0AC81Eu);   // inside: bottom-left quarter
    EXPECT_EQ(At(px, 40, 40), 0xFF000000u);  // right half untouched
    EXPECT_EQ(At(px, 8, 8), 0xFF000000u);    // top half untouched
    EXPECT_TRUE(path->Empty()->IsEmpty());
    path->Destroy();
    brush->Destroy();
}

TEST_F(Kit2DTest, TransformStackIsBounded)
{
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(kit::Toolkit2DCTMPush());
    // The 33rd push is refused and leaves the current transform usable, as the scale below shows.
    EXPECT_FALSE(kit::Toolkit2DCTMPush());
    kit::Toolkit2DCTMScale(2.0f, 3.0f);
    kit::V2d p = kit::Toolkit2DCTM().Apply({1.0f, 1.0f});
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    // Brings back the transform saved by the last push, taken before the scale.
    ASSERT_TRUE(kit::Toolkit2DCTMPop());
    p = kit::Toolkit2DCTM().Apply({1.0f, 1.0f});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(kit::Toolkit2DGetLayerDepth(), 50.5f);  // halfway between the clip planes
    EXPECT_NEAR(kit::Toolkit2DDeviceExtent().x, 1.333333f, 1e-5f);
}

// A font of four glyphs written to files: metrics, a colour bitmap (all
// white) and a mask (each glyph's cell filled with 255).
std::string WriteFont(const std::string& folder, int maskWidth)
{
    kit::FontMetrics m;
    m.lineHeight = 10;
    m.ascent = 8;
    m.bitmapWidth = 32;
    m.bitmapHeight = 8;
    const char* codes = "ABC ";
    for (int i = 0; i < 4; ++i) {
        kit::GlyphMetrics& g = m.glyphs[uint8_t(codes[i])];
        g.present = true;
        // Cells start 8 pixels apart and are 6 wide, leaving two blank columns after each. The
        // space has an advance but no cell, so it takes up room without a quad.
        g.x = i * 8;
        g.w = codes[i] == ' ' ? 0 : 6;
        g.h = codes[i] == ' ' ? 0 : 8;
        g.top = 8;
        g.advance = 8;
        ++m.glyphCount;
    }
    char* text;
    size_t size;
    EXPECT_TRUE(kit::FormatFontMetrics(m, &text, &size));
    EXPECT_TRUE(kit::WriteFileBytes((folder + "/f.met").c_str(), text, size));
    kit::Free(text);
    kit::Image* colour = kit::Image::Create(32, 8, 8);
    colour->AllocatePixels();
    colour->Palette()[0] = {255, 255, 255, 255};
    EXPECT_TRUE(kit::ImageWriteBmp(colour, (folder + "/f.bmp").c_str()));
    colour->Destroy();
    // A width other than the colour bitmap's 32 makes a font that Read must refuse.
    kit::Image* mask = kit::Image::Create(maskWidth, 8, 8);
    mask->AllocatePixels();
    mask->Palette()[1] = {255, 255, 255, 255};
    // Index 1 marks the glyph cells. Columns 6 and 7 of each 8 get index 0, and the space's place
    // from x = 24 on isn't written.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24 && x < maskWidth; ++x)
            mask->Row(y)[x] = (x % 8) < 6 ? 1 : 0;
    EXPECT_TRUE(kit::ImageWriteBmp(mask, (folder + "/mf.bmp").c_str()));
    mask->Destroy();
    return folder;
}

// The name has no closing slash, since the font test checks that SetFontPath adds one.
std::string FontFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/kit-font-" + std::to_string(getpid());
    EXPECT_EQ(std::system(("mkdir -p " + d).c_str()), 0);
    return d;
}

TEST_F(Kit2DTest, FontsAreReadFromTheirThreeFilesAndDrawn)
{
    const std::string folder = WriteFont(FontFolder(), 32);
    kit::SetFontPath(folder.c_str());  // no closing separator: one is added
    kit::Font* font = kit::Font::Read("f");
    ASSERT_NE(font, nullptr) << (Errors().empty() ? "" : Errors().back());
    ASSERT_NE(font->GetTexture(), nullptr);
    kit::Raster* r = font->GetTexture()->GetRaster();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Width(), 32);
    std::vector<uint8_t> rgba(32 * 8 * 4);
    ASSERT_TRUE(kit::RasterReadRgba(r, rgba.data(), 32 * 4));
    EXPECT_EQ(rgba[3], 255);            // inside the cell of A: opaque
    // Pixel 6 of the first row has its alpha at byte 6 * 4 + 3 = 27.
    EXPECT_EQ(rgba[6 * 4 + 3], 0);      // between cells: transparent
    EXPECT_EQ(rgba[0], 255);            // white

    // Flowed into a box, centred: "AB C" with the right glyph quads.
    kit::Brush* brush = kit::Brush::Create();
    brush->SetColour(C(255, 255, 0, 255));
    ASSERT_TRUE(Begin());
    ScreenSpace();
    const char* rest = font->Flow("AB C", 0.25f, {0.0f, 0.5f, 1.0f, 0.5f}, kit::Justify::Centre, brush);
    // Flow answers where it stopped in the text; the terminator means the whole string was laid
    // out.
    EXPECT_EQ(*rest, '\0');
    kit::EndRenderUpdate();
    const gl::LogEntry* draw = OnlyDraw();
    ASSERT_NE(draw, nullptr);
    // Four vertices each for A, B and C; the space adds none.
    EXPECT_EQ(draw->vertices.size(), 12u);  // three glyphs with cells
    EXPECT_EQ(draw->states.texture, r);
    for (const gl::LoggedVertex& v : draw->vertices)
        EXPECT_EQ(v.argb, 0xFFFFFF00u);
    font->Destroy();
    brush->Destroy();

    // A missing file, or a mask of another size: null and a line.
    Errors().clear();
    EXPECT_EQ(kit::Font::Read("nothere"), nullptr);
    ASSERT_FALSE(Errors().empty());
    // Overwrites the good font's files, now with a mask 24 wide beside the colour bitmap of 32.
    WriteFont(folder, 24);
    Errors().clear();
    EXPECT_EQ(kit::Font::Read("f"), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("bitmaps of 32x8 and 24x8"), std::string::npos) << Errors()[0];
    Errors().clear();
}

}  // namespace
