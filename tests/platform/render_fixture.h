// A headless render device installed as the kit's device, with a small
// camera raster and depth raster and helpers to draw and read pixels.
#pragma once

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/immediate.h"
#include "kit/projection.h"
#include "kit/raster.h"
#include "kit/renderstate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// Helpers of the headless rendering tests.

// A camera at the origin looking along +z with up +y; view window 1 x 0.75.
inline kit::ViewSetup View(float nearClip = 1.0f, float farClip = 100.0f, bool parallel = false,
                           float fogDistance = 50.0f)
{
    // Starts from the default placement and overwrites only the lens, so the origin and the +z
    // view direction come from CameraPlacement itself.
    kit::CameraPlacement p;
    kit::CameraLens lens;
    // Both windows have the 4:3 shape of the 64 x 48 raster, so one unit covers as many pixels
    // across as down.
    lens.windowW = parallel ? 32.0f : 1.0f;
    lens.windowH = parallel ? 24.0f : 0.75f;
    lens.nearClip = nearClip;
    lens.farClip = farClip;
    lens.fogDistance = fogDistance;
    lens.parallel = parallel;
    kit::ViewSetup v;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(kit::MakeViewSetup(p, lens, v));
    return v;
}

inline kit::Im2DVertex V2(float x, float y, uint32_t argb, float z = 0.5f, float u = 0, float v = 0)
{
    kit::Im2DVertex o;
    o.x = x;
    o.y = y;
    o.z = z;
    o.argb = argb;
    o.u = u;
    o.v = v;
    return o;
}

inline kit::Im3DVertex V3(float x, float y, float z, uint32_t argb, float u = 0, float v = 0)
{
    kit::Im3DVertex o;
    o.x = x;
    o.y = y;
    o.z = z;
    o.argb = argb;
    o.u = u;
    o.v = v;
    return o;
}

// A screen rectangle as a two-triangle strip, counter-clockwise on the
// screen (front-facing).
inline void Quad(kit::Im2DVertex out[4], float x0, float y0, float x1, float y1, uint32_t argb, float z = 0.5f)
{
    // The order is what makes the strip front-facing: with x0 < x1 and y0 < y1 it runs top left,
    // bottom left, top right, bottom right. Swapping one pair of corners flips the winding, and
    // the default cull mode then applies to it.
    out[0] = V2(x0, y0, argb, z, 0, 0);
    out[1] = V2(x0, y1, argb, z, 0, 1);
    out[2] = V2(x1, y0, argb, z, 1, 0);
    out[3] = V2(x1, y1, argb, z, 1, 1);
}

class HeadlessRender : public ::testing::Test {
protected:
    static constexpr int32_t kW = 64;
    static constexpr int32_t kH = 48;

    void SetUp() override
    {
        auto dev = std::make_unique<gl::HeadlessDevice>();
        // The plain pointer is taken before the move, which hands ownership to the kit and empties
        // dev.
        device = dev.get();
        kit::InstallDevice(std::move(dev));
        ASSERT_TRUE(device->Open(nullptr));
        ASSERT_TRUE(device->SetVideoMode(0));
        ASSERT_TRUE(device->Start());
        kit::RenderStatesReset();
        colour = kit::RasterCreate(kW, kH, 0, kit::kRasterCamera);
        depth = kit::RasterCreate(kW, kH, 24, kit::kRasterZBuffer);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(depth, nullptr);
        // Drops what the setup itself logged, so tests can compare the log with their own calls
        // alone.
        device->ClearLog();
    }

    void TearDown() override
    {
        // Ends an update opened by Begin while its rasters still exist; the rasters in turn go
        // before the device.
        kit::EndRenderUpdate();
        kit::RasterDestroy(colour);
        kit::RasterDestroy(depth);
        kit::RenderStatesReset();
        kit::RemoveDevice();
    }

    kit::RenderTarget Target() const { return {colour, depth, 0, 0, kW, kH}; }

    bool Begin(const kit::ViewSetup& view = View()) { return kit::BeginRenderUpdate(Target(), view, false); }

    void Clear(uint32_t argb) { ASSERT_TRUE(device->Clear(Target(), argb, kit::kClearImage | kit::kClearZ)); }

    std::vector<uint8_t> Pixels() const
    {
        std::vector<uint8_t> px(size_t(kW) * kH * 4);
        EXPECT_TRUE(kit::RasterReadRgba(colour, px.data(), kW * 4));
        return px;
    }

    // Packs the R, G, B, A bytes into the 0xAARRGGBB form that vertices use: 10 20 30 FF gives
    // 0xFF102030. Pixel (3, 2) starts at byte (2 * 64 + 3) * 4 = 524. The coordinates must lie
    // inside the raster.
    static uint32_t At(const std::vector<uint8_t>& px, int32_t x, int32_t y)
    {
        const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // Not owned; a test that installs another device has to repoint it.
    gl::HeadlessDevice* device = nullptr;
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
};
