// OpenGL device tests. They need a display: CTest runs them under Xvfb with
// Mesa's software renderer (tests/gl/xvfb.sh).
#include "gl/gldevice.h"
#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/immediate.h"
#include "kit/projection.h"
#include "kit/raster.h"
#include "kit/renderstate.h"
#include "testscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The main window and the colour and depth rasters of the drawing tests share this size. Quads and
// sample points are written as fixed pixel positions, the furthest being x 140 and y 110, so a
// smaller size would put them off the raster.
constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

// Valid only once main has created the window, which all the tests share.
void* Window() { return host::Get().NativeWindow(); }

// Opens, sets the mode and starts the device before handing it to the kit. If a step fails,
// nothing is installed, the half-opened device is destroyed on return and the caller gets null, so
// tests check the result before drawing.
gl::GlDevice* InstallGl()
{
    auto dev = std::make_unique<gl::GlDevice>();
    // Taken before the move, since dev is empty afterwards. The kit owns the device, so the
    // pointer is only good until the device is removed.
    gl::GlDevice* raw = dev.get();
    if (!dev->Open(Window()) || !dev->SetVideoMode(0) || !dev->Start())
        return nullptr;
    kit::InstallDevice(std::move(dev));
    return raw;
}

// Same order as InstallGl, but with no window handle and no check of the steps.
gl::HeadlessDevice* InstallHeadless()
{
    auto dev = std::make_unique<gl::HeadlessDevice>();
    gl::HeadlessDevice* raw = dev.get();
    dev->Open(nullptr);
    dev->SetVideoMode(0);
    dev->Start();
    kit::InstallDevice(std::move(dev));
    return raw;
}

// Packs the R, G, B, A bytes of a pixel into the ARGB order that Clear and the vertices take, so a
// read-back pixel compares directly with the colour drawn: bytes 12 34 56 FF give 0xFF123456. Rows
// must be tightly packed, w * 4 bytes each, and x and y are not range checked.
uint32_t At(const std::vector<uint8_t>& px, int32_t w, int32_t x, int32_t y)
{
    const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Where failing comparisons leave their images.
std::string Artefact(const char* name)
{
    const char* dir = std::getenv("TEST_ARTEFACTS");
    return std::string(dir ? dir : ".") + "/" + name;
}

// Inside the tests the plain name GlDevice means this fixture, so the device class has to be
// written gl::GlDevice.
class GlDevice : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT leaves a test early, possibly between BeginRenderUpdate and
    // EndRenderUpdate. Ending the update and resetting the states keeps blending or a bound
    // texture from leaking into the next test; the device goes last.
    void TearDown() override
    {
        kit::EndRenderUpdate();
        kit::RenderStatesReset();
        kit::RemoveDevice();
    }
};

}  // namespace

TEST_F(GlDevice, OpensWithModesAndIdentity)
{
    gl::GlDevice* d = InstallGl();
    ASSERT_NE(d, nullptr);
    ASSERT_GE(d->VideoModeCount(), 1);
    kit::VideoMode m;
    ASSERT_TRUE(d->GetVideoMode(0, m));
    EXPECT_EQ(m.depth, 32);
    EXPECT_EQ(m.flags, 0u) << "windowed entries come first";
    bool fullScreen = false;
    // The mode is fetched before its flags are read, as m still holds the previous entry until
    // then.
    for (int32_t i = 0; i < d->VideoModeCount(); ++i)
        if (d->GetVideoMode(i, m) && (m.flags & kit::VideoModeFullScreen))
            fullScreen = true;
    EXPECT_TRUE(fullScreen) << "the display's modes are offered";
    kit::DeviceIdentity id = d->Identity();
    EXPECT_FALSE(id.name.empty());
    EXPECT_FALSE(id.description.empty());
    // Folds the version into one number, so 3.3 gives 33 and 4.1 gives 41.
    EXPECT_GE(id.versionHigh * 10 + id.versionLow, 33);
    // Depth rasters of every depth the front end tries.
    for (int32_t depth : {16, 24, 32}) {
        kit::Raster* z = kit::RasterCreate(32, 32, depth, kit::kRasterZBuffer);
        EXPECT_NE(z, nullptr) << depth;
        kit::RasterDestroy(z);
    }
}

TEST_F(GlDevice, ClearReadBackAndShow)
{
    ASSERT_NE(InstallGl(), nullptr);
    kit::Raster* colour = kit::RasterCreate(kW, kH, 32, kit::kRasterCamera);
    ASSERT_NE(colour, nullptr);
    kit::RenderDevice* d = kit::Device();
    ASSERT_TRUE(d->Clear({colour, nullptr, 0, 0, kW, kH}, 0xFF123456, kit::kClearImage));
    // The rectangle is x, y, width, height: it covers columns 10 to 39 and rows 20 to 59. The
    // checks below sample both its corners and the first pixel beyond it in each direction.
    ASSERT_TRUE(d->Clear({colour, nullptr, 10, 20, 30, 40}, 0x80FF0000, kit::kClearImage));
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    ASSERT_TRUE(kit::RasterReadRgba(colour, px.data(), kW * 4));
    EXPECT_EQ(At(px, kW, 0, 0), 0xFF123456u);
    EXPECT_EQ(At(px, kW, 10, 20), 0x80FF0000u) << "the top row of a raster is its first row";
    EXPECT_EQ(At(px, kW, 39, 59), 0x80FF0000u);
    EXPECT_EQ(At(px, kW, 40, 59), 0xFF123456u);
    EXPECT_EQ(At(px, kW, 39, 60), 0xFF123456u);
    EXPECT_TRUE(d->Show(*colour, 1));
    kit::RasterDestroy(colour);
}

// A reference image made by code: exact rectangles and one blend.
TEST_F(GlDevice, ScreenQuadsMatchAReferenceImage)
{
    ASSERT_NE(InstallGl(), nullptr);
    kit::Raster* colour = kit::RasterCreate(kW, kH, 32, kit::kRasterCamera);
    kit::Raster* depth = kit::RasterCreate(kW, kH, 24, kit::kRasterZBuffer);
    ASSERT_TRUE(colour && depth);
    kit::RenderTarget target{colour, depth, 0, 0, kW, kH};
    kit::ViewSetup view;
    ASSERT_TRUE(kit::MakeViewSetup(kit::CameraPlacement{}, kit::CameraLens{}, view));
    ASSERT_TRUE(kit::Device()->Clear(target, 0xFF202020, kit::kClearImage | kit::kClearZ));
    ASSERT_TRUE(kit::BeginRenderUpdate(target, view, false));
    // Corners run top left, bottom left, top right, bottom right, so the strip's two triangles
    // share the diagonal and fill the rectangle. Both quads have the same z, so the second must
    // not be rejected at equal depth.
    auto quad = [](float x0, float y0, float x1, float y1, uint32_t argb) {
        kit::Im2DVertex q[4];
        const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y0, y1};
        for (int i = 0; i < 4; ++i) {
            q[i].x = xs[i];
            q[i].y = ys[i];
            q[i].z = 0.5f;
            q[i].argb = argb;
        }
        return kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
    };
    ASSERT_TRUE(quad(20, 10, 100, 70, 0xFF00C000));
    // Set after the opaque quad, so only the second one blends.
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    ASSERT_TRUE(quad(60, 40, 140, 110, 0x80FF0000));
    kit::EndRenderUpdate();

    std::vector<uint8_t> expected(size_t(kW) * kH * 4);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            int r = 0x20, g = 0x20, b = 0x20;
            // Right and bottom edges are exclusive. The green quad is applied first because the
            // red one blends over whatever is already there.
            if (x >= 20 && x < 100 && y >= 10 && y < 70)
                r = 0, g = 0xC0, b = 0;
            if (x >= 60 && x < 140 && y >= 40 && y < 110) {
                // The alpha byte 0x80 is about 0.502. Over the 0x20 background red becomes 128 +
                // 15.9, rounded to 144, and green and blue 16; over the green quad the result is
                // 128, 96, 0.
                float a = 128.0f / 255.0f;
                r = int(255 * a + r * (1 - a) + 0.5f);
                g = int(g * (1 - a) + 0.5f);
                b = int(b * (1 - a) + 0.5f);
            }
            uint8_t* p = &expected[(size_t(y) * kW + size_t(x)) * 4];
            p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
        }
    std::vector<uint8_t> got(expected.size());
    ASSERT_TRUE(kit::RasterReadRgba(colour, got.data(), kW * 4));
    for (size_t i = 3; i < got.size(); i += 4)
        expected[i] = got[i];  // alpha is not part of this comparison
    testscene::Comparison c = testscene::Compare(expected, got, 2);
    if (c.mismatched)
        testscene::WritePpm(Artefact("gl_quads.ppm").c_str(), got, kW, kH);
    // No pixel may fall outside the tolerance, unlike the scene test, which accepts a small share.
    EXPECT_EQ(c.mismatched, 0) << "worst channel difference " << c.worst;
    kit::RasterDestroy(depth);
    kit::RasterDestroy(colour);
}

// The lit, textured, fogged mesh with lines and 2D quads, drawn by the
// OpenGL device and by the headless device's software rasteriser.
TEST_F(GlDevice, SceneMatchesTheSoftwareRendering)
{
    InstallHeadless();
    testscene::Targets t;
    ASSERT_TRUE(testscene::Create(t, kW, kH));
    ASSERT_TRUE(testscene::Draw(t, 0.3f));
    std::vector<uint8_t> soft = testscene::Read(t);
    ASSERT_FALSE(soft.empty());

    // The same rasters move to the OpenGL device.
    auto dev = std::make_unique<gl::GlDevice>();
    ASSERT_TRUE(dev->Open(Window()));
    kit::InstallDevice(std::move(dev));
    ASSERT_TRUE(testscene::Draw(t, 0.3f));
    std::vector<uint8_t> hard = testscene::Read(t);
    ASSERT_EQ(hard.size(), soft.size());
    ASSERT_TRUE(kit::Device()->Show(*t.colour, 1));

    testscene::Comparison c = testscene::Compare(soft, hard, 12);
    // Of the 19200 pixels, 1.5 percent or 288 may differ. Setting TEST_KEEP_IMAGES writes both
    // pictures even when they match.
    if (c.matching < 0.985 || std::getenv("TEST_KEEP_IMAGES")) {
        testscene::WritePpm(Artefact("scene_soft.ppm").c_str(), soft, kW, kH);
        testscene::WritePpm(Artefact("scene_gl.ppm").c_str(), hard, kW, kH);
    }
    EXPECT_GE(c.matching, 0.985) << c.mismatched << " pixels differ, worst by " << c.worst;
    // The scene is not trivially empty: background, mesh, quads and lines.
    EXPECT_NE(At(hard, kW, kW / 2, kH - 10), 0xFF282850u) << "the mesh covers the bottom";
    EXPECT_EQ(At(hard, kW, kW - 2, 2), 0xFF282850u) << "background at the top right";
    testscene::Destroy(t);
}

TEST_F(GlDevice, CameraTextureRastersAreRenderedThenSampled)
{
    ASSERT_NE(InstallGl(), nullptr);
    kit::Raster* tex = kit::RasterCreate(64, 64, 0, kit::kRasterCameraTexture);
    kit::Raster* colour = kit::RasterCreate(kW, kH, 32, kit::kRasterCamera);
    ASSERT_TRUE(tex && colour);
    kit::RenderDevice* d = kit::Device();
    // Top half red, bottom half blue, rendered into the camera-texture raster.
    ASSERT_TRUE(d->Clear({tex, nullptr, 0, 0, 64, 64}, 0xFF0000FF, kit::kClearImage));
    // Must follow the full clear, which would otherwise wipe the red half.
    ASSERT_TRUE(d->Clear({tex, nullptr, 0, 0, 64, 32}, 0xFFFF0000, kit::kClearImage));
    ASSERT_TRUE(d->Clear({colour, nullptr, 0, 0, kW, kH}, 0xFF000000, kit::kClearImage));
    kit::ViewSetup view;
    ASSERT_TRUE(kit::MakeViewSetup(kit::CameraPlacement{}, kit::CameraLens{}, view));
    ASSERT_TRUE(kit::BeginRenderUpdate({colour, nullptr, 0, 0, kW, kH}, view, false));
    // The state carries the raster's address as an integer, so tex has to outlive the draw.
    kit::RenderStateSet(kit::rsTextureRaster, reinterpret_cast<intptr_t>(tex));
    // Nearest filtering returns unmixed texels, which lets the checks below ask for exact colours.
    kit::RenderStateSet(kit::rsTextureFilter, kit::FilterNearest);
    kit::Im2DVertex q[4];
    const float xs[4] = {0, 0, kW, kW}, ys[4] = {0, kH, 0, kH}, us[4] = {0, 0, 1, 1}, vs[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        q[i].x = xs[i], q[i].y = ys[i], q[i].u = us[i], q[i].v = vs[i];
        q[i].argb = 0xFFFFFFFF;
    }
    ASSERT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::EndRenderUpdate();
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    ASSERT_TRUE(kit::RasterReadRgba(colour, px.data(), kW * 4));
    // OpenGL counts image rows from the bottom, so a missing flip would show up here as blue.
    EXPECT_EQ(At(px, kW, kW / 2, 5), 0xFFFF0000u) << "v = 0 is the top of the rendered image";
    EXPECT_EQ(At(px, kW, kW / 2, kH - 5), 0xFF0000FFu);
    kit::RasterDestroy(colour);
    kit::RasterDestroy(tex);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Returns failure instead of skipping, so a run without a display cannot pass as a success.
    if (host::IsHeadless()) {
        std::fprintf(stderr, "test_gl needs a display; run it through tests/gl/xvfb.sh\n");
        return 1;
    }
    if (!host::Get().CreateMainWindow("Vantrel", kW, kH, true)) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    int result = RUN_ALL_TESTS();
    // The device was opened on the window, so it is removed before the window is destroyed.
    kit::RemoveDevice();
    host::Get().DestroyMainWindow();
    return result;
}
