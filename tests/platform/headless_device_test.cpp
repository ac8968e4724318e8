/*
 * Draws small scenes on the headless device and compares the pixels, and in places the device's
 * log, with values worked out by hand. The usual path is to clear, set render states, begin an
 * update, draw, end the update and only then read the pixels back. Render states stay set from one
 * draw to the next, so a loop over cases sets the states it varies again in each turn. The device,
 * its colour and depth rasters and the vertex helpers come from the fixture.
 */
#include "render_fixture.h"

#include <cmath>

using gl::LogKind;
using Headless = HeadlessRender;

namespace {

// Counts the pixels that match exactly, alpha included. The buffer holds red, green, blue, alpha
// bytes while colours are written as ARGB numbers, so each pixel is packed first: bytes 10 20 30
// FF become 0xFF102030.
int CountColour(const std::vector<uint8_t>& px, uint32_t argb)
{
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        uint32_t c = uint32_t(px[i + 3]) << 24 | uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2];
        n += c == argb;
    }
    return n;
}

}  // namespace

TEST_F(Headless, ClearAndReadBack)
{
    Clear(0xFF102030);
    std::vector<uint8_t> px = Pixels();
    EXPECT_EQ(CountColour(px, 0xFF102030), kW * kH);
    ASSERT_TRUE(device->Show(*colour, 1));
    EXPECT_EQ(device->ShowCount(), 1);
    EXPECT_EQ(device->ShownWidth(), kW);
    EXPECT_EQ(device->ShownPixels(), px);
    // The shown frame's log ends with its show; the new frame's log is empty.
    ASSERT_EQ(device->ShownLog().Size(), 2u);
    EXPECT_EQ(device->ShownLog()[0].kind, LogKind::Clear);
    EXPECT_EQ(device->ShownLog()[0].argb, 0xFF102030u);
    EXPECT_EQ(device->ShownLog()[1].kind, LogKind::Show);
    EXPECT_EQ(device->ShownLog()[1].flags, 1);
    EXPECT_TRUE(device->Log().Empty());
    // The depth raster has the right size but is not a colour raster, so the device has to turn it
    // down.
    EXPECT_FALSE(device->Show(*depth, 1)) << "only colour rasters are shown";
}

TEST_F(Headless, RefusedUpdatesDrawNothing)
{
    // Refuses just the next begin; the one after it succeeds without anything being reset.
    device->RefuseBeginUpdate(1);
    EXPECT_FALSE(Begin());
    kit::Im2DVertex q[4];
    Quad(q, 0, 0, 10, 10, 0xFFFFFFFF);
    // No update is open after the refusal, so the draw must report failure and leave no entry in
    // the log.
    EXPECT_FALSE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    EXPECT_TRUE(Begin());
    EXPECT_FALSE(Begin()) << "one update at a time";
    kit::EndRenderUpdate();
    auto begins = device->Log().OfKind(LogKind::BeginUpdate);
    // Begin was called three times but two entries are expected: the refusal asked for above is
    // logged, the attempt to nest an update is not.
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_TRUE(begins[0]->refused);
    EXPECT_FALSE(begins[1]->refused);
    EXPECT_TRUE(device->Log().Draws().empty());
    EXPECT_EQ(device->Log().OfKind(LogKind::EndUpdate).size(), 1u);
}

TEST_F(Headless, ScreenQuadsCoverTheirPixelsExactly)
{
    Clear(0xFF000000);
    ASSERT_TRUE(Begin());
    kit::Im2DVertex q[4];
    Quad(q, 10, 5, 30, 20, 0xFFFF0000);
    ASSERT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::EndRenderUpdate();
    std::vector<uint8_t> px = Pixels();
    // The rectangle's right and bottom edges are exclusive: columns 10 to 29 and rows 5 to 19 give
    // 20 * 15 = 300 pixels. The four probes below sit on either side of that border.
    EXPECT_EQ(CountColour(px, 0xFFFF0000), 20 * 15);
    EXPECT_EQ(At(px, 10, 5), 0xFFFF0000u);
    EXPECT_EQ(At(px, 29, 19), 0xFFFF0000u);
    EXPECT_EQ(At(px, 30, 19), 0xFF000000u);
    EXPECT_EQ(At(px, 9, 5), 0xFF000000u);
    auto draws = device->Log().Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0]->is2D);
    EXPECT_EQ(draws[0]->prim, kit::PrimType::TriStrip);
    ASSERT_EQ(draws[0]->vertices.size(), 4u);
    // Vertices 2 and 3 of a quad lie on its right edge, which is why x is 30 here; other tests
    // rely on this order when they change u.
    EXPECT_EQ(draws[0]->vertices[2].x, 30.0f);
    EXPECT_EQ(draws[0]->vertices[2].argb, 0xFFFF0000u);
}

TEST_F(Headless, CullModesFollowScreenWinding)
{
    // Counter-clockwise on the screen is front-facing; "clockwise" culls the
    // other winding.
    struct Case {
        int32_t cull;
        bool reversed;
        bool drawn;
    };
    const Case cases[] = {
        {kit::CullClockwise, false, true},       {kit::CullClockwise, true, false},
        {kit::CullCounterClockwise, false, false}, {kit::CullCounterClockwise, true, true},
        {kit::CullNone, false, true},            {kit::CullNone, true, true},
    };
    for (const Case& c : cases) {
        Clear(0xFF000000);
        kit::RenderStateSet(kit::rsCullMode, c.cull);
        ASSERT_TRUE(Begin());
        kit::Im2DVertex q[4];
        Quad(q, 0, 0, 20, 20, 0xFFFFFFFF);
        // Exchanging the two middle vertices of the strip turns the winding of both triangles
        // while they still cover the same square, so only culling can change the result.
        if (c.reversed)
            std::swap(q[1], q[2]);
        kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
        kit::EndRenderUpdate();
        // A quad that is kept fills 20 * 20 = 400 pixels. The comparison gives a bool, so a culled
        // quad must give some other count.
        EXPECT_EQ(CountColour(Pixels(), 0xFFFFFFFF) == 400, c.drawn) << "cull " << c.cull << " reversed " << c.reversed;
    }
}

TEST_F(Headless, WorldTrianglesFacingTheCameraAreKept)
{
    // Camera at the origin looking along +z. (b - a) x (c - a) = (0, 0, -1)
    // faces the camera.
    kit::Im3DVertex front[3] = {V3(0, 0, 10, 0xFF00FF00), V3(0, 5, 10, 0xFF00FF00), V3(5, 0, 10, 0xFF00FF00)};
    // Exchanging the last two vertices flips the sign of the cross product, so the same triangle
    // now faces away from the camera.
    kit::Im3DVertex back[3] = {front[0], front[2], front[1]};
    for (bool facing : {true, false}) {
        Clear(0xFF000000);
        ASSERT_TRUE(Begin());
        ASSERT_TRUE(kit::Im3DTransform(facing ? front : back, 3, nullptr, kit::Im3DVertexRGBA));
        ASSERT_TRUE(kit::Im3DRenderPrimitive(kit::PrimType::TriList));
        kit::Im3DEnd();
        kit::EndRenderUpdate();
        std::vector<uint8_t> px = Pixels();
        int green = CountColour(px, 0xFF00FF00);
        if (facing) {
            // A loose lower bound: it shows that the triangle was filled without tying the test to
            // the exact projection.
            EXPECT_GT(green, 50);
            // The right vector (+x) points to the left of the screen, up to the top.
            int minX = kW, maxY = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (At(px, x, y) == 0xFF00FF00u)
                        minX = std::min(minX, x), maxY = std::max(maxY, y);
            // The triangle spans x and y from 0 to 5 in the world, so on the screen it must reach
            // left of the centre and stay in the upper half. The vertical check allows the centre
            // row itself.
            EXPECT_LT(minX, kW / 2);
            EXPECT_LT(maxY, kH / 2 + 1);
        } else {
            EXPECT_EQ(green, 0);
        }
    }
}

TEST_F(Headless, DepthTestAndWrite)
{
    struct Case {
        bool zTest, zWrite;
        uint32_t expected;  // after near red, then far blue
    };
    const Case cases[] = {
        {true, true, 0xFFFF0000},
        {false, true, 0xFF0000FF},
        {true, false, 0xFF0000FF},  // red wrote no depth: blue passes
    };
    for (const Case& c : cases) {
        Clear(0xFF000000);
        kit::RenderStateSet(kit::rsZTestEnable, c.zTest);
        kit::RenderStateSet(kit::rsZWriteEnable, c.zWrite);
        ASSERT_TRUE(Begin());
        kit::Im2DVertex q[4];
        // Smaller z is nearer. Red at 0.2 goes first and blue at 0.6 second, so blue shows only if
        // the test is off or red left no depth behind.
        Quad(q, 0, 0, 16, 16, 0xFFFF0000, 0.2f);
        kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
        Quad(q, 0, 0, 16, 16, 0xFF0000FF, 0.6f);
        kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
        kit::EndRenderUpdate();
        EXPECT_EQ(At(Pixels(), 8, 8), c.expected) << "z test " << c.zTest << " z write " << c.zWrite;
    }
}

TEST_F(Headless, BlendFunctions)
{
    // Background (64, 128, 192, 255); source (255, 0, 128) with alpha 128.
    struct Case {
        int32_t src, dst;
        bool vertexAlpha;
        uint8_t r, g, b;
    };
    // Channels are treated as fractions of 255. In the first row red is 255 * 128/255 + 64 *
    // 127/255, about 160. In the second, blue is 128 + 192 = 320 and is held at 255. In the third,
    // blue is 192 * 127/255, about 96. In the fourth, red is 255 * 191/255 = 191.
    const Case cases[] = {
        {kit::BlendSrcAlpha, kit::BlendInvSrcAlpha, true, 160, 64, 160},
        {kit::BlendOne, kit::BlendOne, true, 255, 128, 255},
        {kit::BlendZero, kit::BlendInvSrcColour, true, 0, 128, 96},
        {kit::BlendInvDestColour, kit::BlendZero, true, 191, 0, 32},
        {kit::BlendDestColour, kit::BlendZero, true, 64, 0, 96},
        {kit::BlendOne, kit::BlendOne, false, 255, 0, 128},  // no vertex alpha: no blending
    };
    for (const Case& c : cases) {
        Clear(0xFF4080C0);
        kit::RenderStateSet(kit::rsVertexAlphaEnable, c.vertexAlpha);
        kit::RenderStateSet(kit::rsSrcBlend, c.src);
        kit::RenderStateSet(kit::rsDestBlend, c.dst);
        ASSERT_TRUE(Begin());
        kit::Im2DVertex q[4];
        Quad(q, 0, 0, 8, 8, 0x80FF0080);
        kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
        kit::EndRenderUpdate();
        uint32_t p = At(Pixels(), 4, 4);
        // A difference of one step is allowed, since the products above are not whole numbers and
        // may be rounded either way.
        EXPECT_NEAR(int((p >> 16) & 255), c.r, 1) << c.src << "/" << c.dst;
        EXPECT_NEAR(int((p >> 8) & 255), c.g, 1) << c.src << "/" << c.dst;
        EXPECT_NEAR(int(p & 255), c.b, 1) << c.src << "/" << c.dst;
    }
}

TEST_F(Headless, FullyTransparentFragmentsAreDroppedWhileBlending)
{
    Clear(0xFF000000);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    // One and zero would copy the source over the background, so a fragment with zero alpha that
    // was not dropped would show up as white.
    kit::RenderStateSet(kit::rsSrcBlend, kit::BlendOne);
    kit::RenderStateSet(kit::rsDestBlend, kit::BlendZero);
    ASSERT_TRUE(Begin());
    kit::Im2DVertex q[4];
    // Nearer than the quad that follows: had its depth of 0.1 been written, the green quad at 0.5
    // would fail the depth test.
    Quad(q, 0, 0, 8, 8, 0x00FFFFFF, 0.1f);
    kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 0);
    Quad(q, 0, 0, 8, 8, 0xFF00FF00, 0.5f);
    kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);  // not hidden by the dropped quad's depth
    kit::EndRenderUpdate();
    EXPECT_EQ(At(Pixels(), 4, 4), 0xFF00FF00u);
}

TEST_F(Headless, TexturesWithAddressingAndFilter)
{
    // A 2x2 texture: red, green / blue, white.
    kit::Raster* tex = kit::RasterCreate(2, 2, 32, kit::kRasterTexture);
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The last argument is the length of a row in bytes: two texels of four bytes each.
    ASSERT_TRUE(kit::RasterWriteRgba(tex, texels, 8));
    kit::RenderStateSet(kit::rsTextureRaster, reinterpret_cast<intptr_t>(tex));
    // Nearest sampling returns a texel unchanged, and the quad is white, so the colours can be
    // compared exactly.
    kit::RenderStateSet(kit::rsTextureFilter, kit::FilterNearest);
    struct Case {
        int32_t address;
        uint32_t right;  // the texel seen at u = 1.25, v = 0.25
    };
    const Case cases[] = {
        {kit::AddressWrap, 0xFFFF0000},   // wraps to u = 0.25: red
        {kit::AddressClamp, 0xFF00FF00},  // clamps to the last column: green
        {kit::AddressMirror, 0xFF00FF00}, // mirrors to u = 0.75: green
        {kit::AddressBorder, 0x80123456},
    };
    // The alpha of 0x80 is expected back in the pixel as it is, which shows that the border colour
    // is written without blending.
    kit::RenderStateSet(kit::rsBorderColour, 0x80123456);
    for (const Case& c : cases) {
        Clear(0xFF000000);
        kit::RenderStateSet(kit::rsTextureAddress, c.address);
        ASSERT_TRUE(Begin());
        // 40 pixels wide, u from 0 to 2: pixel 25 samples u = 1.275.
        kit::Im2DVertex q[4];
        Quad(q, 0, 0, 40, 20, 0xFFFFFFFF);
        q[2].u = q[3].u = 2.0f;
        kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
        kit::EndRenderUpdate();
        std::vector<uint8_t> px = Pixels();
        // Pixel 5 samples u = 5.5 / 20 = 0.275, inside the texture, so the addressing mode must
        // make no difference here.
        EXPECT_EQ(At(px, 5, 5), 0xFFFF0000u) << "address " << c.address;
        EXPECT_EQ(At(px, 25, 5), c.right) << "address " << c.address;
    }
    // Linear filtering blends neighbouring texels.
    Clear(0xFF000000);
    // Clamping keeps the far side of the texture out of the blend at the edges. Row 2 lies above
    // the centre of the top texel row, so it mixes red and green only, with no blue or white from
    // below.
    kit::RenderStateSet(kit::rsTextureAddress, kit::AddressClamp);
    kit::RenderStateSet(kit::rsTextureFilter, kit::FilterLinear);
    ASSERT_TRUE(Begin());
    kit::Im2DVertex q[4];
    Quad(q, 0, 0, 40, 40, 0xFFFFFFFF);
    kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4);
    kit::EndRenderUpdate();
    // Pixel 20 samples u = 20.5 / 40 = 0.5125, which lies 0.525 of the way from the red texel's
    // centre to the green one's. That gives red near 121 and green near 134, both within 12 of
    // 128.
    uint32_t mid = At(Pixels(), 20, 2);  // between red and green
    EXPECT_NEAR(int((mid >> 16) & 255), 128, 12);
    EXPECT_NEAR(int((mid >> 8) & 255), 128, 12);
    kit::RasterDestroy(tex);
}

TEST_F(Headless, LinearAndExponentialFog)
{
    // A quad filling the view at camera distance 30; fog from 20 to the far
    // clip plane at 70.
    const float d = 30.0f;
    struct Case {
        int32_t type;
        float density;
        float factor;  // share of the surface colour left
    };
    // At distance 30 the factors are 40 / 50 = 0.8, exp(-0.6) or about 0.549, and exp(-0.36) or
    // about 0.698. The density plays no part in the linear factor.
    const Case cases[] = {
        {kit::FogLinear, 1.0f, (70.0f - d) / (70.0f - 20.0f)},
        {kit::FogExponential, 0.02f, std::exp(-0.02f * d)},
        {kit::FogExponential2, 0.02f, std::exp(-(0.02f * d) * (0.02f * d))},
    };
    for (const Case& c : cases) {
        Clear(0xFF000000);
        kit::RenderStateSet(kit::rsFogEnable, 1);
        kit::RenderStateSet(kit::rsFogType, c.type);
        kit::RenderStateSetReal(kit::rsFogDensity, c.density);
        kit::RenderStateSet(kit::rsFogColour, 0xFF0000FF);
        ASSERT_TRUE(Begin(View(1.0f, 70.0f, false, 20.0f)));
        // Corners at 100 units to each side, seen from distance 30, reach well past the view, so
        // the centre pixel is sure to be covered.
        kit::Im3DVertex v[4] = {V3(-100, -100, d, 0xFFFF0000), V3(-100, 100, d, 0xFFFF0000),
                                V3(100, -100, d, 0xFFFF0000), V3(100, 100, d, 0xFFFF0000)};
        ASSERT_TRUE(kit::Im3DTransform(v, 4, nullptr, 0));
        kit::RenderStateSet(kit::rsCullMode, kit::CullNone);
        ASSERT_TRUE(kit::Im3DRenderPrimitive(kit::PrimType::TriStrip));
        kit::Im3DEnd();
        kit::EndRenderUpdate();
        uint32_t p = At(Pixels(), kW / 2, kH / 2);
        // Surface and fog are pure red and pure blue, so each channel shows one share of the mix.
        // For linear fog that is 255 * 0.8 = 204 of red and 51 of blue.
        EXPECT_NEAR(int((p >> 16) & 255), int(255 * c.factor + 0.5f), 2) << "fog type " << c.type;
        EXPECT_NEAR(int(p & 255), int(255 * (1 - c.factor) + 0.5f), 2) << "fog type " << c.type;
    }
}

TEST_F(Headless, LinesAndPolylines)
{
    Clear(0xFF000000);
    ASSERT_TRUE(Begin());
    // The points are pixel centres and each segment leaves out its last pixel. The first covers
    // columns 2 to 11 of row 3, the second rows 3 to 12 of column 12, so the corner (12, 3)
    // belongs to the second alone.
    kit::Im2DVertex v[3] = {V2(2.5f, 3.5f, 0xFFFFFFFF), V2(12.5f, 3.5f, 0xFFFFFFFF), V2(12.5f, 13.5f, 0xFFFFFFFF)};
    ASSERT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::PolyLine, v, 3));
    kit::EndRenderUpdate();
    std::vector<uint8_t> px = Pixels();
    // Two segments of 10 pixels; the joint is drawn once.
    EXPECT_EQ(CountColour(px, 0xFFFFFFFF), 20);
    EXPECT_EQ(At(px, 2, 3), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 12, 12), 0xFFFFFFFFu);
}

TEST_F(Headless, VideoModesAndLifeCycleFailures)
{
    kit::VideoMode m;
    // The device starts with nine modes, so 8 is the last valid index and 9 must be refused.
    ASSERT_EQ(device->VideoModeCount(), 9);
    ASSERT_TRUE(device->GetVideoMode(0, m));
    EXPECT_EQ(m.depth, 32);
    EXPECT_EQ(m.flags, 0u);
    ASSERT_TRUE(device->GetVideoMode(8, m));
    EXPECT_EQ(m.width, 1024);
    EXPECT_EQ(m.flags, kit::VideoModeFullScreen);
    EXPECT_FALSE(device->GetVideoMode(9, m));
    device->SetVideoModes({{640, 480, 16, 0}});
    EXPECT_EQ(device->VideoModeCount(), 1);
    EXPECT_EQ(device->CurrentVideoMode(), 0);
    // The list now holds a single mode, so index 1 is out of range. The next check uses index 0,
    // which is valid and fails only because failure was asked for.
    EXPECT_FALSE(device->SetVideoMode(1));
    device->FailSetVideoMode(true);
    EXPECT_FALSE(device->SetVideoMode(0));
    device->FailStart(true);
    EXPECT_FALSE(device->Start());
    device->FailOpen(true);
    // The device is open at this point, so it is closed first to make the next call a real attempt
    // to open it.
    device->Close();
    EXPECT_FALSE(device->Open(nullptr));
    // Lifts the three failures set above together; opening, setting the mode and starting then
    // succeed in that order.
    device->ClearRefusals();
    EXPECT_TRUE(device->Open(nullptr));
    EXPECT_TRUE(device->SetVideoMode(0));
    EXPECT_TRUE(device->Start());
    kit::DeviceIdentity id = device->Identity();
    EXPECT_EQ(id.name, "headless");
    EXPECT_FALSE(id.description.empty());
}

TEST_F(Headless, SharedEdgesCoverEveryPixelOnce)
{
    // A fan of thin triangles around an off-centre point, drawn additively
    // with one unit of blue: every pixel of the rectangle gets exactly one.
    Clear(0xFF000000);
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    kit::RenderStateSet(kit::rsSrcBlend, kit::BlendOne);
    kit::RenderStateSet(kit::rsDestBlend, kit::BlendOne);
    // The triangles share one depth. With the test off, a pixel covered twice is added twice
    // instead of being hidden by the first triangle.
    kit::RenderStateSet(kit::rsZTestEnable, 0);
    kit::RenderStateSet(kit::rsCullMode, kit::CullNone);
    ASSERT_TRUE(Begin());
    std::vector<kit::Im2DVertex> fan;
    // The centre is off the pixel grid and off the middle, so the edges that run from it cross
    // pixels at many different slopes.
    fan.push_back(V2(21.3f, 17.7f, 0xFF000001));
    const float x0 = 3.0f, y0 = 2.0f, x1 = 61.0f, y1 = 45.0f;
    // Each side is cut into 13 parts, giving 52 triangles from 54 vertices: the centre, 14 points
    // on the first side and 13 on each of the others. The later loops start at 1 because the
    // corner is already there, and the last one ends on the starting corner to close the fan.
    const int steps = 13;
    for (int i = 0; i <= steps; ++i)  // around the border, clockwise from the top left
        fan.push_back(V2(x0 + (x1 - x0) * i / steps, y0, 0xFF000001));
    for (int i = 1; i <= steps; ++i)
        fan.push_back(V2(x1, y0 + (y1 - y0) * i / steps, 0xFF000001));
    for (int i = 1; i <= steps; ++i)
        fan.push_back(V2(x1 - (x1 - x0) * i / steps, y1, 0xFF000001));
    for (int i = 1; i <= steps; ++i)
        fan.push_back(V2(x0, y1 - (y1 - y0) * i / steps, 0xFF000001));
    ASSERT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriFan, fan.data(), int32_t(fan.size())));
    kit::EndRenderUpdate();
    std::vector<uint8_t> px = Pixels();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            bool inside = x >= 3 && x < 61 && y >= 2 && y < 45;
            // Byte 2 of a pixel is blue, which here counts how often the pixel was drawn: 0 inside
            // would be a gap between triangles, 2 an overlap.
            ASSERT_EQ(px[(size_t(y) * kW + size_t(x)) * 4 + 2], inside ? 1 : 0) << x << "," << y;
        }
}

TEST_F(Headless, VerticesAndCoordinatesThatAreNoNumberAreDroppedOrHeld)
{
    Clear(0xFF000000);
    ASSERT_TRUE(Begin());
    // A quad at a screen depth that is no number draws nothing (and leaves
    // the depth buffer alone: a quad behind it still draws).
    kit::Im2DVertex q[4];
    Quad(q, 0, 0, 20, 20, 0xFFFFFFFF, std::nanf(""));
    EXPECT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::EndRenderUpdate();
    std::vector<uint8_t> px = Pixels();
    EXPECT_EQ(At(px, 10, 10), 0xFF000000u);
    // There is no clear between the two updates, so the green quad is tested against whatever
    // depth the first one left.
    ASSERT_TRUE(Begin());
    Quad(q, 0, 0, 20, 20, 0xFF00FF00, 0.99f);
    EXPECT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::EndRenderUpdate();
    EXPECT_EQ(At(Pixels(), 10, 10), 0xFF00FF00u);

    // Texture coordinates far outside the texture keep their side; ones that
    // are no number sample somewhere in it.
    kit::Raster* tex = kit::RasterCreate(2, 1, 32, kit::kRasterTexture);
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};  // red, blue
    ASSERT_TRUE(kit::RasterWriteRgba(tex, texels, 8));
    kit::RenderStateSet(kit::rsTextureRaster, reinterpret_cast<intptr_t>(tex));
    kit::RenderStateSet(kit::rsTextureAddress, kit::AddressClamp);
    for (int32_t filter : {kit::FilterNearest, kit::FilterLinear}) {
        kit::RenderStateSet(kit::rsTextureFilter, filter);
        // Values of 1e30 are far beyond the range of a 32-bit integer, so they have to be limited
        // before they can become a texel index. Clamping must give the last column, blue, for the
        // positive one and the first, red, for the negative one.
        for (float u : {1e30f, -1e30f, std::nanf("")}) {
            Clear(0xFF000000);
            ASSERT_TRUE(Begin());
            Quad(q, 0, 0, 20, 20, 0xFFFFFFFF);
            // The four corners get the same coordinates, so the whole quad samples one point,
            // halfway down the single row of texels.
            for (kit::Im2DVertex& v : q)
                v.u = u, v.v = 0.5f;
            EXPECT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
            kit::EndRenderUpdate();
            const uint32_t got = At(Pixels(), 10, 10);
            // Comparisons with a NaN are false, so that case passes both tests and ends in the
            // last branch, where no particular texel is required.
            if (u > 0)
                EXPECT_EQ(got, 0xFF0000FFu) << filter;
            else if (u < 0)
                EXPECT_EQ(got, 0xFFFF0000u) << filter;
            else
                EXPECT_TRUE(got == 0xFFFF0000u || got == 0xFF0000FFu || (got >> 24) == 0xFF) << filter;
        }
    }
    kit::RasterDestroy(tex);
}
