// OpenGL device: what a camera update leaves behind (the lower levels of a
// mipmapped camera texture) and a raster destroyed while its update runs.
#include "gl/gldevice.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/immediate.h"
#include "kit/projection.h"
#include "kit/raster.h"
#include "kit/renderstate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Gives each test its own OpenGL device and a default view. The quads are placed in raster pixels,
// so the view serves only to begin updates.
class GlUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto dev = std::make_unique<gl::GlDevice>();
        ASSERT_TRUE(dev->Open(host::Get().NativeWindow()));
        ASSERT_TRUE(dev->SetVideoMode(0));
        kit::InstallDevice(std::move(dev));
        ASSERT_TRUE(kit::MakeViewSetup(kit::CameraPlacement{}, kit::CameraLens{}, view));
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, perhaps in the middle of an update, so the
        // update is ended here before the device goes.
        kit::EndRenderUpdate();
        kit::RenderStatesReset();
        kit::RemoveDevice();
    }

    static std::vector<uint8_t> Read(kit::Raster* r)
    {
        std::vector<uint8_t> px(size_t(r->Width()) * size_t(r->Height()) * 4);
        // EXPECT rather than ASSERT, as ASSERT returns without a value and won't compile in a
        // function that has a result.
        EXPECT_TRUE(kit::RasterReadRgba(r, px.data(), r->Width() * 4));
        return px;
    }

    // A w x h quad at the top left of the update's raster, sampling the
    // whole texture.
    static bool TexturedQuad(float w, float h)
    {
        kit::Im2DVertex q[4];
        // Strip order: top left, bottom left, top right, bottom right.
        const float xs[4] = {0, 0, w, w}, ys[4] = {0, h, 0, h}, us[4] = {0, 0, 1, 1}, vs[4] = {0, 1, 0, 1};
        for (int i = 0; i < 4; ++i) {
            q[i].x = xs[i], q[i].y = ys[i], q[i].u = us[i], q[i].v = vs[i];
            q[i].z = 0.5f;
            q[i].argb = 0xFFFFFFFF;
        }
        // Whether the draw was accepted; the raster destruction test relies on a refusal showing
        // up here.
        return kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
    }

    kit::ViewSetup view;
};

}  // namespace

TEST_F(GlUpdate, MipmappedCameraTexturesSampleWhatWasRenderedAtEveryLevel)
{
    kit::Raster* tex = kit::RasterCreate(64, 64, 0, kit::kRasterCameraTexture | kit::kFormatMipmap);
    kit::Raster* colour = kit::RasterCreate(32, 32, 32, kit::kRasterCamera);
    ASSERT_TRUE(tex && colour);
    // 64, 32, 16, 8, 4, 2 and 1 pixels a side.
    ASSERT_EQ(tex->NumLevels(), 7);
    kit::RenderDevice* d = kit::Device();
    // Rendered into (a clear inside an update), then a clear outside one.
    for (uint32_t argb : {0xFFFF0000u, 0xFF00FF00u}) {
        // The second pass uses another colour, so a level that was not refreshed would still show
        // the red of the first.
        const kit::RenderTarget into{tex, nullptr, 0, 0, 64, 64};
        if (argb == 0xFFFF0000u) {
            ASSERT_TRUE(kit::BeginRenderUpdate(into, view, false));
            ASSERT_TRUE(d->Clear(into, argb, kit::kClearImage));
            kit::EndRenderUpdate();
        } else {
            ASSERT_TRUE(d->Clear(into, argb, kit::kClearImage));
        }
        // Drawn 4 x 4 pixels: minified 16 times, from the lower levels.
        ASSERT_TRUE(d->Clear({colour, nullptr, 0, 0, 32, 32}, 0xFF000000, kit::kClearImage));
        ASSERT_TRUE(kit::BeginRenderUpdate({colour, nullptr, 0, 0, 32, 32}, view, false));
        kit::RenderStateSet(kit::rsTextureRaster, reinterpret_cast<intptr_t>(tex));
        // 64 texels across 4 pixels is 16 to 1, and log2(16) = 4 selects the 4 x 4 level, one that
        // was never rendered to directly.
        kit::RenderStateSet(kit::rsTextureFilter, kit::FilterLinearMipLinear);
        ASSERT_TRUE(TexturedQuad(4, 4));
        kit::EndRenderUpdate();
        const std::vector<uint8_t> px = Read(colour);
        // Pixel (1, 1) lies inside the 4 x 4 quad. Had nothing been drawn it would be black and
        // fail in both passes.
        const uint8_t* p = &px[(1 * 32 + 1) * 4];
        EXPECT_EQ(p[0], uint8_t(argb >> 16)) << std::hex << argb;
        EXPECT_EQ(p[1], uint8_t(argb >> 8)) << std::hex << argb;
        EXPECT_EQ(p[2], uint8_t(argb)) << std::hex << argb;
    }
    // The render state holds the raw raster pointer, so it is cleared before the texture is
    // destroyed.
    kit::RenderStateSet(kit::rsTextureRaster, 0);
    kit::RasterDestroy(colour);
    kit::RasterDestroy(tex);
}

TEST_F(GlUpdate, DestroyingTheUpdatesRasterEndsItInsteadOfDrawingIntoTheWindow)
{
    // Either attachment may be the one that goes, so both cases are run.
    for (bool colourGoes : {true, false}) {
        kit::Raster* colour = kit::RasterCreate(32, 32, 32, kit::kRasterCamera);
        kit::Raster* depth = kit::RasterCreate(32, 32, 24, kit::kRasterZBuffer);
        ASSERT_TRUE(colour && depth);
        ASSERT_TRUE(kit::BeginRenderUpdate({colour, depth, 0, 0, 32, 32}, view, false));
        kit::RasterDestroy(colourGoes ? colour : depth);
        // Nobody called EndRenderUpdate: destroying the raster has to end the update by itself.
        EXPECT_FALSE(kit::InRenderUpdate());
        EXPECT_FALSE(TexturedQuad(32, 32)) << "no draw reaches framebuffer 0";
        // The raster that was left over, so each of the two is destroyed exactly once.
        kit::RasterDestroy(colourGoes ? depth : colour);
    }
    // The device goes on with other rasters.
    kit::Raster* colour = kit::RasterCreate(8, 8, 32, kit::kRasterCamera);
    // Succeeds only if the updates cut short above left no update open.
    ASSERT_TRUE(kit::BeginRenderUpdate({colour, nullptr, 0, 0, 8, 8}, view, false));
    EXPECT_TRUE(TexturedQuad(8, 8));
    kit::EndRenderUpdate();
    kit::RasterDestroy(colour);
}
