/*
 * Creates, fills, reads back and destroys rasters on the headless device, and compares sizes,
 * formats and pixels with tables worked out by hand. Pixel data goes in through a lock and unlock
 * or as RGBA bytes and comes back as RGBA, so conversion, palettes and mipmaps are judged by what
 * a reader would see. The later tests change the life of something in use: a parent, a raster of
 * the running update, or the device itself. The fixture supplies the device and its colour and
 * depth rasters, and the tests destroy the others they make.
 */
#include "render_fixture.h"

#include <cstring>

using Rasters = HeadlessRender;

TEST_F(Rasters, CreationTable)
{
    // For a refused row the fields after ok are fillers and are not compared.
    struct Case {
        int32_t w, h, depth, flags;
        bool ok;
        int32_t outDepth, stride, format, levels;
    };
    // Strides round up to whole bytes: 15 pixels of 4 bits are 60 bits, so 8 bytes. Mipmap levels
    // follow the longer side: 256 halves down to 1 in 9 levels, although 64 would need only 7. A
    // depth of 0 is filled in from the format, and a texture of depth 8 with no format becomes
    // palettised.
    const Case cases[] = {
        {16, 8, 32, kit::kRasterTexture, true, 32, 64, kit::kFormat8888, 1},
        {16, 8, 0, kit::kRasterTexture | kit::kFormat565, true, 16, 32, kit::kFormat565, 1},
        {16, 8, 0, kit::kRasterTexture | kit::kFormat1555, true, 16, 32, kit::kFormat1555, 1},
        {16, 8, 0, kit::kRasterTexture | kit::kFormatLum8, true, 8, 16, kit::kFormatLum8, 1},
        {16, 8, 24, kit::kRasterTexture | kit::kFormat24, true, 24, 48, kit::kFormat24, 1},
        {16, 8, 8, kit::kRasterTexture, true, 8, 16, kit::kFormat8888 | kit::kFormatPal8, 1},
        {15, 8, 0, kit::kRasterTexture | kit::kFormatPal4 | kit::kFormat8888, true, 4, 8,
         kit::kFormat8888 | kit::kFormatPal4, 1},
        {256, 64, 32, kit::kRasterTexture | kit::kFormat8888 | kit::kFormatMipmap, true, 32, 1024,
         kit::kFormat8888 | kit::kFormatMipmap, 9},
        {64, 48, 0, kit::kRasterCamera, true, 32, 256, kit::kFormat8888, 1},  // depth from the video mode
        {64, 48, 16, kit::kRasterCamera, true, 16, 128, kit::kFormat565, 1},
        {256, 256, 0, kit::kRasterCameraTexture, true, 32, 1024, kit::kFormat8888, 1},
        {64, 48, 16, kit::kRasterZBuffer, true, 16, 128, kit::kFormat16, 1},
        {64, 48, 32, kit::kRasterZBuffer, true, 32, 256, kit::kFormat32, 1},
        // refused
        {64, 48, 8, kit::kRasterZBuffer, false, 0, 0, 0, 0},
        {16, 8, 16, kit::kRasterTexture | kit::kFormat8888, false, 0, 0, 0, 0},  // depth disagrees
        {16, 8, 0, kit::kRasterTexture | 0xB00, false, 0, 0, 0, 0},             // no such pixel format
        {16, 8, 32, kit::kRasterCamera | kit::kFormatPal8, false, 0, 0, 0, 0},
        {0, 8, 32, kit::kRasterTexture, false, 0, 0, 0, 0},
        {-4, 8, 32, kit::kRasterTexture, false, 0, 0, 0, 0},
        {100000, 8, 32, kit::kRasterTexture, false, 0, 0, 0, 0},
        {16, 8, 32, 3, false, 0, 0, 0, 0},  // no raster type 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth << " flags 0x" << std::hex << c.flags);
        kit::Raster* r = kit::RasterCreate(c.w, c.h, c.depth, c.flags);
        // Also checks the refused rows, which then leave the loop before the null pointer is used.
        ASSERT_EQ(r != nullptr, c.ok);
        if (!r)
            continue;
        EXPECT_EQ(r->Width(), c.w);
        EXPECT_EQ(r->Height(), c.h);
        EXPECT_EQ(r->Depth(), c.outDepth);
        EXPECT_EQ(r->Stride(), c.stride);
        EXPECT_EQ(r->Format(), c.format);
        EXPECT_EQ(r->NumLevels(), c.levels);
        EXPECT_EQ(r->Type(), c.flags & kit::kRasterTypeMask);
        // A raster that is not a sub-raster is its own parent, so Parent() is not null here.
        EXPECT_EQ(r->Parent(), r);
        kit::RasterDestroy(r);
    }
}

TEST_F(Rasters, FormatsRoundTripThroughRgba)
{
    struct Case {
        int32_t format;
        uint8_t in[4];
        uint8_t out[4];
    };
    // Low bits are lost and then filled in on reading. In 565, red 128 becomes 16 of 31 and
    // returns as 132, while green has six bits, becomes 32 of 63 and returns as 130. The single
    // alpha bit of 1555 turns 200 into 255 and 100 into 0. Formats without alpha read as 255.
    const Case cases[] = {
        {kit::kFormat8888, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {kit::kFormat888, {10, 20, 30, 40}, {10, 20, 30, 255}},
        {kit::kFormat565, {255, 0, 255, 7}, {255, 0, 255, 255}},
        {kit::kFormat565, {128, 128, 128, 0}, {132, 130, 132, 255}},
        {kit::kFormat1555, {255, 255, 0, 200}, {255, 255, 0, 255}},
        {kit::kFormat1555, {255, 255, 0, 100}, {255, 255, 0, 0}},
        {kit::kFormat4444, {0, 255, 17, 136}, {0, 255, 17, 136}},
        {kit::kFormat555, {8, 16, 24, 0}, {8, 16, 24, 255}},
        {kit::kFormatLum8, {255, 255, 255, 0}, {255, 255, 255, 255}},
        {kit::kFormat24, {1, 2, 3, 4}, {1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.format);
        kit::Raster* r = kit::RasterCreate(2, 1, 0, kit::kRasterTexture | c.format);
        ASSERT_NE(r, nullptr);
        uint8_t in[8], out[8];
        // Both pixels of the row get the same colour, which fills the 8 byte stride; only the
        // first is compared.
        std::memcpy(in, c.in, 4);
        std::memcpy(in + 4, c.in, 4);
        ASSERT_TRUE(kit::RasterWriteRgba(r, in, 8));
        ASSERT_TRUE(kit::RasterReadRgba(r, out, 8));
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.out, c.out + 4));
        kit::RasterDestroy(r);
    }
}

TEST_F(Rasters, PalettisedRastersReadThroughTheirPalette)
{
    // Depth 4 without a format gives a palettised raster. Three pixels of 4 bits are 12 bits, so
    // the row takes 2 bytes.
    kit::Raster* r = kit::RasterCreate(3, 1, 4, kit::kRasterTexture);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Stride(), 2);
    uint8_t* pal = kit::RasterLockPalette(r, kit::kLockWrite);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(kit::RasterLockPalette(r, kit::kLockWrite), nullptr) << "locked once";
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
    // Entries are 4 bytes in RGBA order. The three used are the first, one in the middle and the
    // last of the 16, so a wrong index shows.
    std::memcpy(pal + 0 * 4, colours[0], 4);
    std::memcpy(pal + 5 * 4, colours[1], 4);
    std::memcpy(pal + 15 * 4, colours[2], 4);
    ASSERT_TRUE(kit::RasterUnlockPalette(r));
    uint8_t* px = kit::RasterLock(r, 0, kit::kLockWrite);
    ASSERT_NE(px, nullptr);
    px[0] = 0x50;  // pixel 0 -> entry 0, pixel 1 -> entry 5 (low nibble first)
    px[1] = 0x0F;  // pixel 2 -> entry 15
    ASSERT_TRUE(kit::RasterUnlock(r));
    uint8_t out[12];
    // The palette's alpha values of 128 and 0 have to come through as well, since all four bytes
    // are compared.
    ASSERT_TRUE(kit::RasterReadRgba(r, out, 12));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, std::memcmp(out + i * 4, colours[i], 4)) << "pixel " << i;
    // RGBA writes need a non-palettised raster.
    EXPECT_FALSE(kit::RasterWriteRgba(r, out, 12));
    kit::RasterDestroy(r);
}

TEST_F(Rasters, AutomaticMipmapsAverageEachLevel)
{
    kit::Raster* r =
        kit::RasterCreate(4, 2, 0, kit::kRasterTexture | kit::kFormat8888 | kit::kFormatMipmap | kit::kFormatAutoMipmap);
    ASSERT_NE(r, nullptr);
    // 4x2, 2x1 and 1x1 make three levels; a side that has reached 1 stays there.
    ASSERT_EQ(r->NumLevels(), 3);
    uint8_t px[4 * 2 * 4] = {};
    for (int i = 0; i < 8; ++i)
        px[i * 4 + 3] = 255, px[i * 4] = (i % 4) < 2 ? 0 : 200;  // left half black, right half red 200
    // Writing the base level is enough to fill the smaller ones. Each half averages equal pixels,
    // so level 1 holds red 0 and 200, and level 2 their mean, 100.
    ASSERT_TRUE(kit::RasterWriteRgba(r, px, 16));
    std::vector<uint8_t> level1, level2;
    ASSERT_TRUE(kit::RasterLevelToRgba(*r, 1, level1));
    ASSERT_TRUE(kit::RasterLevelToRgba(*r, 2, level2));
    ASSERT_EQ(level1.size(), 2u * 1u * 4u);
    EXPECT_EQ(level1[0], 0);
    EXPECT_EQ(level1[4], 200);
    ASSERT_EQ(level2.size(), 4u);
    EXPECT_EQ(level2[0], 100);
    EXPECT_EQ(kit::RasterLock(r, 3, kit::kLockRead), nullptr) << "no fourth level";
    kit::RasterDestroy(r);
}

TEST_F(Rasters, SubRastersShowARectangleOfTheirParent)
{
    Clear(0xFF000000);
    // Marks the rectangle green on black, so a sub-raster that reads from a wrong offset meets a
    // green of 0.
    ASSERT_TRUE(device->Clear({colour, nullptr, 8, 4, 16, 8}, 0xFF00FF00, kit::kClearImage));
    // Makes a shell with no size or storage, which RasterSubRaster then attaches to a parent.
    kit::Raster* sub = kit::RasterCreate(0, 0, 0, kit::kRasterCamera | kit::kRasterDontAllocate);
    ASSERT_NE(sub, nullptr);
    // The rectangle is clipped to the parent.
    ASSERT_EQ(kit::RasterSubRaster(sub, colour, 60, 40, 10, 10), sub);
    // From (60, 40) a 64 by 48 parent has 4 columns and 8 rows left of the 10 by 10 asked for.
    EXPECT_EQ(sub->Width(), 4);
    EXPECT_EQ(sub->Height(), 8);
    // The same shell can be pointed at another rectangle without being made again.
    ASSERT_EQ(kit::RasterSubRaster(sub, colour, 8, 4, 16, 8), sub);
    EXPECT_EQ(sub->Parent(), colour);
    EXPECT_EQ(sub->OffsetX(), 8);
    std::vector<uint8_t> px(16 * 8 * 4);
    ASSERT_TRUE(kit::RasterReadRgba(sub, px.data(), 16 * 4));
    for (size_t i = 0; i < px.size(); i += 4)
        ASSERT_EQ(px[i + 1], 255) << "pixel " << i / 4;
    // A destroyed parent leaves the sub-raster without storage, not dangling.
    kit::Raster* parent = kit::RasterCreate(8, 8, 0, kit::kRasterCamera);
    kit::Raster* sub2 = kit::RasterCreate(0, 0, 0, kit::kRasterCamera | kit::kRasterDontAllocate);
    ASSERT_EQ(kit::RasterSubRaster(sub2, parent, 0, 0, 4, 4), sub2);
    kit::RasterDestroy(parent);
    // With the parent gone the sub-raster becomes its own parent again, and reading it fails
    // instead of reaching freed memory.
    EXPECT_EQ(sub2->Parent(), sub2);
    EXPECT_FALSE(kit::RasterReadRgba(sub2, px.data(), 16));
    kit::RasterDestroy(sub2);
    kit::RasterDestroy(sub);
}

TEST_F(Rasters, RefusedColourAndDepthPairs)
{
    // The front end tries colour depths 32, 24, 16, each with depth buffers
    // 32, 24, 16; refusals let its retries be exercised.
    device->RefuseDepthPair(32, 32);
    device->RefuseDepthPair(32, 24);
    EXPECT_EQ(kit::RasterCreate(8, 8, 32, kit::kRasterZBuffer), nullptr);
    EXPECT_EQ(kit::RasterCreate(8, 8, 24, kit::kRasterZBuffer), nullptr);
    kit::Raster* z16 = kit::RasterCreate(8, 8, 16, kit::kRasterZBuffer);
    EXPECT_NE(z16, nullptr);
    kit::RasterDestroy(z16);
    ASSERT_TRUE(device->SetVideoMode(1));  // windowed, 24-bit colour
    kit::Raster* z24 = kit::RasterCreate(8, 8, 24, kit::kRasterZBuffer);
    EXPECT_NE(z24, nullptr);
    kit::RasterDestroy(z24);
    kit::Raster* cam = kit::RasterCreate(8, 8, 0, kit::kRasterCamera);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Depth(), 24) << "a camera raster takes the mode's colour depth";
    kit::RasterDestroy(cam);
}

TEST_F(Rasters, LocksAreExclusiveAndOnlyForStoredRasters)
{
    kit::Raster* r = kit::RasterCreate(4, 4, 32, kit::kRasterTexture);
    ASSERT_NE(kit::RasterLock(r, 0, kit::kLockRead), nullptr);
    // Two read locks exclude each other as well; there is no shared reading.
    EXPECT_EQ(kit::RasterLock(r, 0, kit::kLockRead), nullptr);
    EXPECT_TRUE(kit::RasterUnlock(r));
    // An unlock without a lock fails, so unlocks have to match locks one for one.
    EXPECT_FALSE(kit::RasterUnlock(r));
    // A lock has to say whether it reads or writes; a mode of 0 is refused.
    EXPECT_EQ(kit::RasterLock(r, 0, 0), nullptr);
    EXPECT_EQ(kit::RasterLock(colour, 0, kit::kLockRead), nullptr) << "camera rasters live on the device";
    EXPECT_EQ(kit::RasterLockPalette(r, kit::kLockRead), nullptr);
    std::vector<uint8_t> px(64 * 4);
    EXPECT_FALSE(kit::RasterReadRgba(depth, px.data(), 64)) << "depth rasters have no colour";
    kit::RasterDestroy(r);
}

TEST_F(Rasters, DestroyingARasterOfTheRunningUpdateEndsTheUpdate)
{
    // The colour raster, or the depth raster, of the update goes while it
    // runs: the update ends first, so nothing draws into freed storage.
    for (bool colourGoes : {true, false}) {
        kit::Raster* c = kit::RasterCreate(16, 16, 0, kit::kRasterCamera);
        kit::Raster* z = kit::RasterCreate(16, 16, 24, kit::kRasterZBuffer);
        ASSERT_TRUE(c && z);
        ASSERT_TRUE(kit::BeginRenderUpdate({c, z, 0, 0, 16, 16}, View(), false));
        kit::RasterDestroy(colourGoes ? c : z);
        EXPECT_FALSE(kit::InRenderUpdate()) << colourGoes;
        // The engine and the device each keep their own record of the update, and both must agree
        // that it is over.
        EXPECT_FALSE(device->InUpdate()) << colourGoes;
        kit::Im2DVertex q[4];
        Quad(q, 0, 0, 16, 16, 0xFFFFFFFF);
        // With no update running, drawing reports failure and touches no raster.
        EXPECT_FALSE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4)) << colourGoes;
        kit::RasterDestroy(colourGoes ? z : c);
    }
    // Closing the engine in the middle of an update ends it too.
    ASSERT_TRUE(kit::Init(nullptr, 0));
    ASSERT_TRUE(kit::Open(nullptr));
    // The update is still open when Close is called, so Close itself has to end it.
    ASSERT_TRUE(Begin());
    kit::Close();
    EXPECT_FALSE(kit::InRenderUpdate());
    EXPECT_FALSE(device->InUpdate());
    kit::Im2DVertex q[4];
    Quad(q, 0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_FALSE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::Terminate();
}

TEST_F(Rasters, PaletteAndLevelLocksKeepTheirOwnModes)
{
    kit::Raster* r = kit::RasterCreate(2, 1, 8, kit::kRasterTexture);
    ASSERT_NE(r, nullptr);
    uint8_t* pal = kit::RasterLockPalette(r, kit::kLockWrite);
    ASSERT_NE(pal, nullptr);
    // If both locks kept their mode in one place, this read would replace the palette's write
    // mode, and unlocking the palette would not pass the new colours on.
    uint8_t* px = kit::RasterLock(r, 0, kit::kLockRead);  // overlaps the palette lock
    ASSERT_NE(px, nullptr);
    const uint8_t red[4] = {255, 0, 0, 255};
    std::memcpy(pal, red, 4);
    ASSERT_TRUE(kit::RasterUnlock(r));
    ASSERT_TRUE(kit::RasterUnlockPalette(r));
    // The palette write reached the device's copy.
    uint8_t out[8] = {};
    // Asks the device directly, so a stale copy there can't hide behind the one the lock wrote to.
    // The pixel bytes were not written, so pixel 0 is red only if its index is 0.
    ASSERT_TRUE(device->RasterRead(*r, out, 8));
    EXPECT_EQ(0, std::memcmp(out, red, 4));
    kit::RasterDestroy(r);
}

TEST_F(Rasters, LevelSizesOfLevelsARasterDoesNotHaveAreZero)
{
    kit::Raster* r = kit::RasterCreate(16, 8, 32, kit::kRasterTexture | kit::kFormatMipmap);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->NumLevels(), 5);
    // Sides halve per level and stop at 1. Level 4 is 16 >> 4 = 1 wide, level 3 is 8 >> 3 = 1
    // high, and level 2 is 4 pixels wide, which makes 16 bytes.
    EXPECT_EQ(kit::RasterLevelWidth(*r, 4), 1);
    EXPECT_EQ(kit::RasterLevelHeight(*r, 3), 1);
    EXPECT_EQ(kit::RasterLevelStride(*r, 2), 16);
    // Tries both sides of the valid range 0 to 4. Shifting a 32-bit value by 32 or more, or by a
    // negative count, is undefined in C++, so the level has to be checked before any shift.
    for (int32_t level : {-1, 5, 31, 40, INT32_MAX}) {
        EXPECT_EQ(kit::RasterLevelWidth(*r, level), 0) << level;
        EXPECT_EQ(kit::RasterLevelHeight(*r, level), 0) << level;
        EXPECT_EQ(kit::RasterLevelStride(*r, level), 0) << level;
    }
    kit::RasterDestroy(r);
}

TEST_F(Rasters, ADeviceInstalledWhileTheEngineIsOpenJoinsIt)
{
    ASSERT_TRUE(kit::Init(nullptr, 0));
    ASSERT_TRUE(kit::Open(nullptr));
    ASSERT_TRUE(kit::SetVideoMode(1));
    ASSERT_TRUE(kit::Start());
    // Shells made without storage: one waiting to be a sub-raster, one left
    // by its destroyed parent.
    kit::Raster* shell = kit::RasterCreate(0, 0, 0, kit::kRasterCamera | kit::kRasterDontAllocate);
    kit::Raster* parent = kit::RasterCreate(8, 8, 0, kit::kRasterCamera);
    kit::Raster* orphan = kit::RasterCreate(0, 0, 0, kit::kRasterCamera | kit::kRasterDontAllocate);
    ASSERT_EQ(kit::RasterSubRaster(orphan, parent, 0, 0, 4, 4), orphan);
    kit::RasterDestroy(parent);

    auto next = std::make_unique<gl::HeadlessDevice>();
    // Ownership moves to the engine below, so the plain pointer is taken first.
    gl::HeadlessDevice* d = next.get();
    ASSERT_TRUE(kit::InstallDevice(std::move(next)));
    // The fixture's helpers go through this pointer, which would otherwise still name the device
    // that was replaced.
    device = d;
    EXPECT_TRUE(d->IsOpen());
    // The new device takes over the engine's present state: it is already open and in the video
    // mode chosen before it was installed.
    EXPECT_EQ(d->CurrentVideoMode(), 1);
    // The rasters have storage on it, and new ones can be made.
    ASSERT_TRUE(Begin());
    kit::EndRenderUpdate();
    kit::Raster* texture = kit::RasterCreate(4, 4, 32, kit::kRasterTexture);
    EXPECT_NE(texture, nullptr);
    kit::RasterDestroy(texture);
    // The shells are still shells.
    EXPECT_EQ(kit::RasterSubRaster(shell, colour, 0, 0, 4, 4), shell);
    EXPECT_EQ(kit::RasterSubRaster(orphan, colour, 4, 4, 4, 4), orphan);
    kit::RasterDestroy(orphan);
    kit::RasterDestroy(shell);
    kit::Close();
    EXPECT_FALSE(d->IsOpen()) << "the engine closes the device it was given";
    kit::Terminate();
    // Leaves the device open at the end of the test, as the engine's Close had shut it.
    ASSERT_TRUE(d->Open(nullptr));
}
