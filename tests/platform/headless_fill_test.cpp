// The headless device fills pixels when they are read: every read must see
// the bytes an immediate fill gives. Each scene runs twice on a fresh device,
// the fill immediate and deferred, and every read of both runs is compared
// byte for byte.
#include "render_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kW = 64, kH = 48;  // the camera raster
constexpr int32_t kT = 32;           // the camera-texture raster
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a scene read, in order, with a name for failure messages.
struct Reads {
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> pixels;
};

// The rasters of a scene on one device.
struct Scene {
    gl::HeadlessDevice* device = nullptr;
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
    kit::Raster* cameraTexture = nullptr;
    kit::Raster* cameraTextureDepth = nullptr;
    kit::Raster* texture = nullptr;  // 8 x 8, changed between draws
    Reads reads;

    void Read(const std::string& name, const kit::Raster* raster)
    {
        std::vector<uint8_t> px(size_t(raster->Width()) * size_t(raster->Height()) * 4);
        EXPECT_TRUE(kit::RasterReadRgba(raster, px.data(), raster->Width() * 4)) << name;
        reads.names.push_back(name);
        reads.pixels.push_back(std::move(px));
    }
    void ReadShown(const std::string& name)
    {
        reads.names.push_back(name);
        reads.pixels.push_back(device->ShownPixels());
    }
};

// The scene's camera: clip planes 1 and 30, fog from `fogDistance`.
kit::ViewSetup SceneView(bool parallel = false, float fogDistance = 4.0f)
{
    return View(1.0f, 30.0f, parallel, fogDistance);
}

// A screen rectangle drawn as a strip.
void Quad2D(float x0, float y0, float x1, float y1, uint32_t argb, float z = 0.5f)
{
    kit::Im2DVertex q[4];
    Quad(q, x0, y0, x1, y1, argb, z);
    kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
}

// A fan of coloured, textured triangles round (cx, cy) at depth z, with a
// turn `t`; some of it runs off the screen and through the near plane.
void Fan3D(float cx, float cy, float z, float t, uint32_t tint)
{
    kit::Im3DVertex v[10];
    v[0] = V3(cx, cy, z, tint, 0.5f, 0.5f);
    for (int i = 1; i < 10; ++i) {
        float a = t + float(i) * 0.8f;
        float r = 1.2f + 0.4f * float(i % 3);
        v[i] = V3(cx + r * std::cos(a), cy + r * std::sin(a), z + 0.9f * std::sin(a * 1.7f) * float(i % 4),
                  0xFF000000u | (uint32_t(i * 37) << 16) | (uint32_t(255 - i * 20) << 8) | uint32_t(i * 25),
                  1.5f * std::cos(a), 2.0f * std::sin(a));
    }
    ASSERT_TRUE(kit::Im3DTransform(v, 10, nullptr, kit::Im3DVertexRGBA | kit::Im3DVertexUV));
    kit::Im3DRenderPrimitive(kit::PrimType::TriFan);
    kit::Im3DEnd();
}

std::vector<uint8_t> Pattern(int32_t size, int32_t seed)
{
    std::vector<uint8_t> px(size_t(size) * size_t(size) * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t((i * 53 + size_t(seed) * 97 + (i / 4) * (i / 4) * 7) & 0xFF);
    return px;
}

void SetTexture(const kit::Raster* raster)
{
    kit::RenderStateSet(kit::rsTextureRaster, reinterpret_cast<intptr_t>(raster));
}

// One frame of the varied scene: the camera texture drawn (cleared or left
// to accumulate), then the camera raster: textured and fogged triangles, the
// texture changed between draws (written, re-uploaded, locked), a texture
// destroyed after its draw, the camera texture sampled in 2D with blending,
// lines, points, primitives with numbers that are no numbers, a second
// viewport in the same raster, and the frame shown.
void Frame(Scene& s, int f)
{
    kit::RenderStatesReset();
    // The camera texture.
    const kit::RenderTarget ct{s.cameraTexture, s.cameraTextureDepth, 0, 0, kT, kT};
    if (f % 3 != 2) {
        ASSERT_TRUE(s.device->Clear(ct, 0xFF000000u | uint32_t(f * 40) << 8, kit::kClearImage | kit::kClearZ));
    }
    ASSERT_TRUE(kit::BeginRenderUpdate(ct, SceneView(f % 2 == 1), f % 2 == 1));
    SetTexture(s.texture);
    kit::RenderStateSet(kit::rsFogEnable, 1);
    kit::RenderStateSet(kit::rsFogType, f % 2 ? kit::FogExponential : kit::FogExponential2);
    kit::RenderStateSetReal(kit::rsFogDensity, 0.05f + 0.02f * float(f));
    kit::RenderStateSet(kit::rsFogColour, 0xFF2060A0);
    if (f % 2) {
        kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
        kit::RenderStateSet(kit::rsSrcBlend, kit::BlendOne);
        kit::RenderStateSet(kit::rsDestBlend, kit::BlendOne);
    }
    kit::RenderStateSet(kit::rsCullMode, kit::CullNone);
    Fan3D(0.0f, 0.0f, 6.0f + float(f), 0.3f * float(f), 0xFFFFFFFF);
    kit::EndRenderUpdate();
    kit::RenderStatesReset();
    if (f == 3) {
        // What a draw leaves in the depth buffer decides a later draw's
        // pixels, though its colour is cleared and the depth buffer is
        // cleared after both.
        ASSERT_TRUE(s.device->Clear(ct, 0xFF203040, kit::kClearImage));
        ASSERT_TRUE(kit::BeginRenderUpdate(ct, SceneView(), false));
        kit::RenderStateSet(kit::rsCullMode, kit::CullNone);
        Fan3D(0.3f, 0.0f, 7.0f, 2.5f, 0xFFFF8000);
        kit::EndRenderUpdate();
        ASSERT_TRUE(s.device->Clear(ct, 0, kit::kClearZ));
        kit::RenderStatesReset();
    }
    if (f == 1)
        s.Read("camera texture mid-frame 1", s.cameraTexture);

    // The camera raster: all of it cleared, or (frame 3) its depth only.
    const kit::RenderTarget main{s.colour, s.depth, 0, 0, kW, kH};
    ASSERT_TRUE(s.device->Clear(main, 0xFF304050u + uint32_t(f), f == 3 ? kit::kClearZ : kit::kClearImage | kit::kClearZ));
    ASSERT_TRUE(kit::BeginRenderUpdate(main, SceneView(false, 3.0f + float(f)), false));
    SetTexture(s.texture);
    kit::RenderStateSet(kit::rsTextureFilter, kit::FilterLinear);
    kit::RenderStateSet(kit::rsTextureAddress, kit::AddressClamp);
    kit::RenderStateSet(kit::rsFogEnable, 1);
    kit::RenderStateSet(kit::rsFogType, kit::FogLinear);
    kit::RenderStateSet(kit::rsFogColour, 0xFFC02010);
    Fan3D(-0.5f, 0.2f, 7.0f, 0.5f * float(f), 0xFFFFFFFF);
    // The texture's pixels changed between two draws that use it.
    std::vector<uint8_t> px = Pattern(8, f + 1);
    ASSERT_TRUE(kit::RasterWriteRgba(s.texture, px.data(), 8 * 4));
    kit::RenderStateSet(kit::rsTextureFilter, kit::FilterNearest);
    kit::RenderStateSet(kit::rsTextureAddress, kit::AddressMirror);
    Fan3D(0.8f, -0.3f, 7.5f, 1.0f + 0.4f * float(f), 0xFFE0FFE0);
    if (f == 2) {
        // Written through a lock.
        if (uint8_t* p = kit::RasterLock(s.texture, 0, kit::kLockWrite)) {
            for (int32_t i = 0; i < 8 * s.texture->Stride(); ++i)
                p[i] = uint8_t(255 - i * 3);
            kit::RasterUnlock(s.texture);
        }
        kit::RenderStateSet(kit::rsTextureAddress, kit::AddressBorder);
        kit::RenderStateSet(kit::rsBorderColour, 0x8000FF00);
        Fan3D(0.0f, 0.6f, 6.5f, 2.0f, 0xFFFFFFFF);
    }
    kit::RenderStateSet(kit::rsFogEnable, 0);
    if (f == 1) {
        // A texture destroyed after a draw that samples it.
        kit::Raster* gone = kit::RasterCreate(4, 4, 32, kit::kRasterTexture);
        ASSERT_NE(gone, nullptr);
        std::vector<uint8_t> g = Pattern(4, 99);
        ASSERT_TRUE(kit::RasterWriteRgba(gone, g.data(), 4 * 4));
        SetTexture(gone);
        kit::RenderStateSet(kit::rsTextureAddress, kit::AddressWrap);
        Fan3D(-1.0f, -0.8f, 5.0f, 0.1f, 0xFFFFFFFF);
        kit::RasterDestroy(gone);
        // A camera raster drawn into and destroyed; then a texture of the
        // same size made and drawn (its pixels may take the freed memory).
        kit::EndRenderUpdate();
        kit::Raster* temp = kit::RasterCreate(16, 16, 32, kit::kRasterCamera);
        ASSERT_NE(temp, nullptr);
        ASSERT_TRUE(s.device->Clear({temp, nullptr, 0, 0, 16, 16}, 0xFFFFFFFF, kit::kClearImage));
        ASSERT_TRUE(kit::BeginRenderUpdate({temp, nullptr, 0, 0, 16, 16}, SceneView(), false));
        SetTexture(nullptr);
        Fan3D(0.0f, 0.0f, 3.0f, 0.0f, 0xFF00FF00);
        kit::EndRenderUpdate();
        kit::RasterDestroy(temp);
        kit::Raster* after = kit::RasterCreate(16, 16, 32, kit::kRasterTexture);
        ASSERT_NE(after, nullptr);
        std::vector<uint8_t> a = Pattern(16, 7);
        ASSERT_TRUE(kit::RasterWriteRgba(after, a.data(), 16 * 4));
        ASSERT_TRUE(kit::BeginRenderUpdate(main, SceneView(false, 4.0f), false));
        SetTexture(after);
        Fan3D(1.0f, 0.8f, 5.5f, 0.7f, 0xFFFFFFFF);
        kit::RasterDestroy(after);
    }
    // Numbers that are no numbers, and huge ones.
    {
        SetTexture(s.texture);
        kit::Im3DVertex bad[6] = {V3(0, 0, 5, 0xFFFFFFFF, kNaN, 0), V3(1, 0, 5, 0xFFFFFFFF, 1e30f, -1e30f),
                                  V3(0, 1, 5, 0xFFFFFFFF, kInf, 0),  V3(kNaN, 0, 5, 0xFFFFFFFF),
                                  V3(1, kInf, 5, 0xFFFFFFFF),        V3(0, 1, 1e30f, 0xFFFFFFFF)};
        kit::RenderStateSet(kit::rsCullMode, kit::CullNone);
        ASSERT_TRUE(kit::Im3DTransform(bad, 6, nullptr, kit::Im3DVertexRGBA | kit::Im3DVertexUV));
        kit::Im3DRenderPrimitive(kit::PrimType::TriList);
        kit::Im3DEnd();
        kit::RenderStateSet(kit::rsCullMode, kit::CullClockwise);
    }
    // The camera texture in 2D over everything, blended, untested.
    SetTexture(s.cameraTexture);
    kit::RenderStateSet(kit::rsZTestEnable, 0);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    kit::RenderStateSet(kit::rsSrcBlend, f == 4 ? kit::BlendSrcAlphaSat : kit::BlendSrcAlpha);
    kit::RenderStateSet(kit::rsDestBlend, f == 4 ? kit::BlendDestAlpha : kit::BlendInvSrcAlpha);
    Quad2D(4.0f + float(f), 4.0f, 36.0f + float(f), 30.0f, 0xA0FFFFFF, kit::Im2DGetNearScreenZ());
    // Untextured: a quad behind the scene (z test on, z write off), lines
    // and points.
    SetTexture(nullptr);
    kit::RenderStateSet(kit::rsZTestEnable, 1);
    kit::RenderStateSet(kit::rsZWriteEnable, 0);
    Quad2D(20.0f, 10.0f, 60.0f, 44.0f, 0x80FF00FF, 0.99f);
    kit::RenderStateSet(kit::rsZWriteEnable, 1);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 0);
    kit::Im2DVertex line[5] = {V2(1, 1, 0xFFFFFF00, 0.1f, 0, 0), V2(63, 20, 0xFF00FFFF, 0.1f, 0, 0),
                               V2(10, 47, 0xFFFF0000, 0.1f, 0, 0), V2(40.5f, 2.5f, 0xFF00FF00, 0.1f, 0, 0),
                               V2(float(f * 5), 30, 0xFF0000FF, 0.1f, 0, 0)};
    kit::Im2DRenderPrimitive(kit::PrimType::PolyLine, line, 5);
    kit::Im2DRenderPrimitive(kit::PrimType::PointList, line, 5);
    kit::EndRenderUpdate();

    // A second viewport in the same raster, cleared and drawn alone.
    const kit::RenderTarget corner{s.colour, s.depth, 40, 30, 20, 14};
    ASSERT_TRUE(s.device->Clear(corner, 0xFF00A0A0, kit::kClearImage | (f % 2 ? kit::kClearZ : 0)));
    ASSERT_TRUE(kit::BeginRenderUpdate(corner, SceneView(), false));
    kit::RenderStateSet(kit::rsCullMode, kit::CullCounterClockwise);
    Fan3D(0.0f, 0.0f, 4.0f, float(f), 0xFF8080FF);
    kit::EndRenderUpdate();
    ASSERT_TRUE(s.device->Show(*s.colour, 1));
    kit::RenderStatesReset();
}

class DeferredFillTest : public ::testing::Test {
protected:
    // The scene run on a fresh device with the fill deferred or not; `body`
    // draws and reads.
    static Reads Run(bool deferred, const std::function<void(Scene&)>& body)
    {
        auto owned = std::make_unique<gl::HeadlessDevice>();
        Scene s;
        s.device = owned.get();
        s.device->SetDeferredFill(deferred);
        kit::InstallDevice(std::move(owned));
        EXPECT_TRUE(s.device->Open(nullptr));
        EXPECT_TRUE(s.device->SetVideoMode(0));
        EXPECT_TRUE(s.device->Start());
        kit::RenderStatesReset();
        s.colour = kit::RasterCreate(kW, kH, 0, kit::kRasterCamera);
        s.depth = kit::RasterCreate(kW, kH, 24, kit::kRasterZBuffer);
        s.cameraTexture = kit::RasterCreate(kT, kT, 32, kit::kRasterCameraTexture);
        s.cameraTextureDepth = kit::RasterCreate(kT, kT, 24, kit::kRasterZBuffer);
        s.texture = kit::RasterCreate(8, 8, 32, kit::kRasterTexture);
        std::vector<uint8_t> px = Pattern(8, 0);
        EXPECT_TRUE(kit::RasterWriteRgba(s.texture, px.data(), 8 * 4));
        body(s);
        kit::EndRenderUpdate();
        for (kit::Raster* r : {s.colour, s.depth, s.cameraTexture, s.cameraTextureDepth, s.texture})
            kit::RasterDestroy(r);
        kit::RenderStatesReset();
        kit::RemoveDevice();
        return std::move(s.reads);
    }

    static void ExpectSame(const Reads& immediate, const Reads& deferred)
    {
        ASSERT_EQ(immediate.names, deferred.names);
        for (size_t i = 0; i < immediate.pixels.size(); ++i) {
            ASSERT_EQ(immediate.pixels[i].size(), deferred.pixels[i].size()) << immediate.names[i];
            size_t differ = 0;
            for (size_t b = 0; b < immediate.pixels[i].size(); ++b)
                differ += immediate.pixels[i][b] != deferred.pixels[i][b];
            EXPECT_EQ(differ, 0u) << immediate.names[i] << ": bytes that differ";
        }
    }
};

TEST_F(DeferredFillTest, EveryReadSeesTheBytesOfAnImmediateFill)
{
    auto scene = [](Scene& s) {
        for (int f = 0; f < 6; ++f) {
            Frame(s, f);
            if (f == 3)
                s.ReadShown("shown frame 3");
            if (f == 4) {
                s.Read("camera raster after frame 4", s.colour);
                s.Read("camera texture after frame 4", s.cameraTexture);
            }
        }
        // Frames shown with nothing read between them: only the last is seen.
        s.ReadShown("shown frame 5");
        s.Read("camera raster at the end", s.colour);
        s.Read("camera texture at the end", s.cameraTexture);
        s.Read("texture at the end", s.texture);
    };
    const Reads immediate = Run(false, scene);
    const Reads deferred = Run(true, scene);
    ExpectSame(immediate, deferred);
    // The scene draws something in every read (no read of a blank raster
    // passes by luck).
    for (size_t i = 0; i < immediate.pixels.size(); ++i) {
        const auto& px = immediate.pixels[i];
        bool varied = false;
        for (size_t b = 4; b < px.size() && !varied; ++b)
            varied = px[b] != px[b % 4];
        EXPECT_TRUE(varied) << immediate.names[i];
    }
}

TEST_F(DeferredFillTest, NothingIsFilledUntilItIsRead)
{
    Run(true, [](Scene& s) {
        Frame(s, 0);
        EXPECT_GT(s.device->PendingFillSteps(), 0u);
        s.Read("camera raster", s.colour);
        EXPECT_EQ(s.device->PendingFillSteps(), 0u) << "a read fills everything waiting";
        Frame(s, 1);
        EXPECT_GT(s.device->PendingFillSteps(), 0u);
        // Reading a texture's pixels waits for no fill.
        s.Read("texture", s.texture);
        EXPECT_GT(s.device->PendingFillSteps(), 0u);
        s.ReadShown("shown");
        EXPECT_EQ(s.device->PendingFillSteps(), 0u);
    });
}

TEST_F(DeferredFillTest, FramesNobodyReadsAreDropped)
{
    // Frames shown, each clearing what it draws into, nothing read: the
    // record holds no more than two frames' steps however many are drawn.
    auto scene = [](Scene& s) {
        size_t oneFrame = 0, most = 0;
        for (int f = 0; f < 40; ++f) {
            Frame(s, f % 2 ? 4 : 0);
            if (f == 0)
                oneFrame = s.device->PendingFillSteps();
            most = std::max(most, s.device->PendingFillSteps());
        }
        if (s.device->PendingFillSteps() > 0) {
            EXPECT_LE(most, 3 * oneFrame);
        }
        s.ReadShown("shown after 40 frames");
        s.Read("camera texture after 40 frames", s.cameraTexture);
    };
    ExpectSame(Run(false, scene), Run(true, scene));
}

TEST_F(DeferredFillTest, ATargetNeverClearedNorReadStaysWithinTheBudget)
{
    // Blended fans drawn into the camera texture, never cleared and never
    // read, for many frames: past its budget the record is filled.
    auto scene = [](Scene& s) {
        s.device->SetFillBudget(64 * 1024);
        const kit::RenderTarget ct{s.cameraTexture, s.cameraTextureDepth, 0, 0, kT, kT};
        ASSERT_TRUE(s.device->Clear(ct, 0xFF000000, kit::kClearImage | kit::kClearZ));
        for (int f = 0; f < 400; ++f) {
            ASSERT_TRUE(kit::BeginRenderUpdate(ct, SceneView(), false));
            kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
            kit::RenderStateSet(kit::rsSrcBlend, kit::BlendOne);
            kit::RenderStateSet(kit::rsDestBlend, kit::BlendOne);
            kit::RenderStateSet(kit::rsCullMode, kit::CullNone);
            Fan3D(0.0f, 0.0f, 8.0f, 0.05f * float(f), 0xFF010101);
            kit::EndRenderUpdate();
            EXPECT_LE(s.device->PendingFillBytes(), size_t(64 * 1024));
            // Shown each frame too: the shown frame's copy waits as well.
            ASSERT_TRUE(s.device->Show(*s.cameraTexture, 1));
        }
        s.Read("camera texture after 400 frames", s.cameraTexture);
    };
    ExpectSame(Run(false, scene), Run(true, scene));
}

TEST_F(DeferredFillTest, ClearsNeverReadStayWithinTheBudget)
{
    // A viewport of the camera texture cleared over and over, nothing drawn,
    // shown or read: the steps themselves count against the budget.
    auto scene = [](Scene& s) {
        s.device->SetFillBudget(64 * 1024);
        for (int f = 0; f < 20000; ++f) {
            const kit::RenderTarget part{s.cameraTexture, s.cameraTextureDepth, f % 7, f % 5, kT / 2, kT / 2};
            ASSERT_TRUE(s.device->Clear(part, 0xFF000000u | uint32_t(f * 2654435761u >> 8), kit::kClearImage));
            ASSERT_LE(s.device->PendingFillSteps(), size_t(64 * 1024 / 64)) << "after clear " << f;
        }
        s.Read("camera texture after the clears", s.cameraTexture);
    };
    ExpectSame(Run(false, scene), Run(true, scene));
}

}  // namespace
