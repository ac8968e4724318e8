/*
 * Drives the immediate-mode drawing calls on a headless device, then checks the projection and
 * frustum arithmetic with no device at all. A drawing test opens an update with Begin, hands
 * vertices to Im3DTransform, issues primitives that refer to those vertices by index, and closes
 * with Im3DEnd and EndRenderUpdate. The 2D calls take their vertices directly but need an open
 * update too. Results are read back from the device's draw log or from the rendered pixels. The
 * projection tests build a ViewSetup from a placement and a lens, and pass it to ProjectPoint or
 * MakeFrustum.
 */
#include "render_fixture.h"

using gl::LogKind;
using Immediate = HeadlessRender;

TEST_F(Immediate, NothingIsDrawnOutsideAnUpdate)
{
    kit::Im3DVertex v[3] = {V3(0, 0, 10, 0xFFFFFFFF), V3(0, 1, 10, 0xFFFFFFFF), V3(1, 0, 10, 0xFFFFFFFF)};
    EXPECT_FALSE(kit::Im3DTransform(v, 3, nullptr, 0));
    EXPECT_FALSE(kit::Im3DRenderPrimitive(kit::PrimType::TriList));
    kit::Im2DVertex q[4];
    Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_FALSE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    EXPECT_TRUE(device->Log().Empty());
}

TEST_F(Immediate, IndicesMustNameTransformedVertices)
{
    ASSERT_TRUE(Begin());
    kit::Im3DVertex v[3] = {V3(0, 0, 10, 0xFFFFFFFF), V3(0, 1, 10, 0xFFFFFFFF), V3(1, 0, 10, 0xFFFFFFFF)};
    EXPECT_FALSE(kit::Im3DRenderPrimitive(kit::PrimType::TriList)) << "nothing transformed yet";
    ASSERT_TRUE(kit::Im3DTransform(v, 3, nullptr, 0));
    // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
    const uint16_t bad[3] = {0, 1, 3};
    EXPECT_FALSE(kit::Im3DRenderIndexedPrimitive(kit::PrimType::TriList, bad, 3));
    EXPECT_FALSE(kit::Im3DRenderIndexedPrimitive(kit::PrimType::TriList, bad, 0));
    EXPECT_FALSE(kit::Im3DRenderLine(0, 3));
    EXPECT_FALSE(kit::Im3DRenderLine(-1, 0));
    EXPECT_FALSE(kit::Im2DRenderIndexedPrimitive(kit::PrimType::TriList, nullptr, 0, bad, 3));
    // Also three vertices, so the same index list must fail for the 2D call.
    kit::Im2DVertex q[3] = {V2(0, 0, 0xFFFFFFFF), V2(0, 4, 0xFFFFFFFF), V2(4, 0, 0xFFFFFFFF)};
    EXPECT_FALSE(kit::Im2DRenderIndexedPrimitive(kit::PrimType::TriList, q, 3, bad, 3));
    EXPECT_TRUE(device->Log().Draws().empty());
    // The refused draws leave the transformed batch open, so ending it still succeeds. After that
    // even indices 0, 1 and 2, valid a moment ago, are refused.
    EXPECT_TRUE(kit::Im3DEnd());
    EXPECT_FALSE(kit::Im3DRenderTriangle(0, 1, 2)) << "ended";
}

TEST_F(Immediate, TheDrawLogHoldsPrimitivesStatesAndColoursInOrder)
{
    ASSERT_TRUE(Begin());
    // A box edge and a triangle, as the debug drawing issues them.
    kit::Im3DVertex v[4] = {V3(0, 0, 10, 0xFFFF0000), V3(1, 0, 10, 0xFF00FF00), V3(0, 1, 10, 0xFF0000FF),
                            V3(1, 1, 10, 0x80FFFFFF, 0.5f, 0.25f)};
    kit::Matrix move = kit::MatrixIdentityValue();  // translate by (0, 0, 5)
    move.pos.z = 5.0f;
    ASSERT_TRUE(kit::Im3DTransform(v, 4, &move, kit::Im3DVertexRGBA | kit::Im3DVertexUV));
    ASSERT_TRUE(kit::Im3DRenderLine(0, 1));
    kit::RenderStateSet(kit::rsVertexAlphaEnable, 1);
    // Out of array order on purpose: the second vertex drawn is v[3], the only one with half alpha
    // and texture coordinates, which t[1] is checked against below.
    const uint16_t tri[3] = {1, 3, 2};
    ASSERT_TRUE(kit::Im3DRenderIndexedPrimitive(kit::PrimType::TriList, tri, 3));
    kit::Im3DEnd();
    kit::EndRenderUpdate();

    const auto& e = device->Log().Entries();
    // Begin, line, state change, triangle, end. Transforming and ending the 3D batch add no
    // entries of their own.
    ASSERT_EQ(e.size(), 5u) << device->Log().Describe();
    EXPECT_EQ(e[0].kind, LogKind::BeginUpdate);
    EXPECT_EQ(e[1].kind, LogKind::Draw);
    EXPECT_EQ(e[1].prim, kit::PrimType::LineList);
    // Each draw keeps the states in force when it was issued, so the line still shows alpha off
    // although it is turned on afterwards.
    EXPECT_FALSE(e[1].states.vertexAlpha);
    EXPECT_EQ(e[2].kind, LogKind::State);
    EXPECT_EQ(e[2].state, kit::rsVertexAlphaEnable);
    EXPECT_EQ(e[3].kind, LogKind::Draw);
    EXPECT_EQ(e[3].prim, kit::PrimType::TriList);
    EXPECT_TRUE(e[3].states.vertexAlpha);
    EXPECT_EQ(e[4].kind, LogKind::EndUpdate);

    std::vector<gl::LoggedVertex> line = e[1].Ordered();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].argb, 0xFFFF0000u);
    EXPECT_EQ(line[1].argb, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(line[1].x, 1.0f);
    EXPECT_FLOAT_EQ(line[1].z, 15.0f) << "logged in world space";
    std::vector<gl::LoggedVertex> t = e[3].Ordered();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].argb, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(t[1].u, 0.5f);
    EXPECT_FLOAT_EQ(t[1].v, 0.25f);
}

TEST_F(Immediate, ScreenDepthMatchesTheThreeDimensionalDepthBuffer)
{
    kit::ViewSetup view = View(10.0f, 1000.0f);
    ASSERT_TRUE(Begin(view));
    EXPECT_FLOAT_EQ(kit::Im2DScreenZ(10.0f), kit::Im2DGetNearScreenZ());
    EXPECT_FLOAT_EQ(kit::Im2DScreenZ(1000.0f), kit::Im2DGetFarScreenZ());
    EXPECT_FLOAT_EQ(kit::Im2DRecipZ(50.0f), 0.02f);
    // A 2D quad at layer depth 50 is hidden by a 3D surface at 40 and hides
    // one at 60.
    Clear(0xFF000000);
    // Keeps winding out of the result, so that depth alone decides which surface shows.
    kit::RenderStateSet(kit::rsCullMode, kit::CullNone);
    kit::Im3DVertex near[4] = {V3(-40, -40, 40, 0xFF00FF00), V3(-40, 40, 40, 0xFF00FF00), V3(40, -40, 40, 0xFF00FF00),
                               V3(40, 40, 40, 0xFF00FF00)};
    ASSERT_TRUE(kit::Im3DTransform(near, 4, nullptr, 0));
    ASSERT_TRUE(kit::Im3DRenderPrimitive(kit::PrimType::TriStrip));
    kit::Im3DEnd();
    kit::Im2DVertex q[4];
    Quad(q, 0, 0, kW, kH, 0xFFFF0000, kit::Im2DScreenZ(50.0f));
    ASSERT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::EndRenderUpdate();
    EXPECT_EQ(At(Pixels(), kW / 2, kH / 2), 0xFF00FF00u) << "the nearer 3D surface stays";

    // The surface at 40 must be gone from the depth buffer too, or it would go on hiding the quad
    // at 50.
    Clear(0xFF000000);
    ASSERT_TRUE(Begin(view));
    kit::Im3DVertex far[4] = {V3(-60, -60, 60, 0xFF00FF00), V3(-60, 60, 60, 0xFF00FF00), V3(60, -60, 60, 0xFF00FF00),
                              V3(60, 60, 60, 0xFF00FF00)};
    ASSERT_TRUE(kit::Im3DTransform(far, 4, nullptr, 0));
    ASSERT_TRUE(kit::Im3DRenderPrimitive(kit::PrimType::TriStrip));
    kit::Im3DEnd();
    // The quad's screen depth was computed under the first update; it still holds because both
    // updates use the same view.
    ASSERT_TRUE(kit::Im2DRenderPrimitive(kit::PrimType::TriStrip, q, 4));
    kit::EndRenderUpdate();
    EXPECT_EQ(At(Pixels(), kW / 2, kH / 2), 0xFFFF0000u) << "the 2D layer covers the farther surface";
}

TEST(Projection, ViewWindowMapsToTheScreen)
{
    kit::CameraPlacement p;
    p.pos[0] = 10.0f;  // camera at (10, 0, 0) looking along +z
    kit::CameraLens lens;
    lens.windowW = 2.0f;
    lens.windowH = 1.0f;
    lens.nearClip = 1.0f;
    lens.farClip = 100.0f;
    kit::ViewSetup v;
    ASSERT_TRUE(kit::MakeViewSetup(p, lens, v));
    struct Case {
        float world[3];
        float sx, sy;
    };
    // The window is a half extent at depth 1, so at depth 5 it reaches 10 sideways and 5 up. For x
    // = 20 the offset is 10, giving 0.5 - 10 / 20 = 0; for y = -2.5, 0.5 + 2.5 / 10 = 0.75.
    const Case cases[] = {
        {{10, 0, 5}, 0.5f, 0.5f},
        {{20, 0, 5}, 0.0f, 0.5f},   // +right (x) at the window edge: the left of the screen
        {{0, 0, 5}, 1.0f, 0.5f},
        {{10, 5, 5}, 0.5f, 0.0f},   // +up at the window edge: the top
        {{10, -2.5f, 5}, 0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        float sx, sy, depth;
        ASSERT_TRUE(kit::ProjectPoint(v, c.world, sx, sy, depth));
        EXPECT_NEAR(sx, c.sx, 1e-5f);
        EXPECT_NEAR(sy, c.sy, 1e-5f);
        // Depth is measured along the view axis, so points off to the side still give 5.
        EXPECT_FLOAT_EQ(depth, 5.0f);
    }
    const float behind[3] = {10, 0, -5};
    float sx, sy, depth;
    EXPECT_FALSE(kit::ProjectPoint(v, behind, sx, sy, depth));

    // In parallel projection the window doesn't widen with depth: at z = 50 an offset of 1 across
    // gives 0.5 - 1 / 4 = 0.25, and 0.5 up gives 0.5 - 0.5 / 2 = 0.25.
    lens.parallel = true;
    ASSERT_TRUE(kit::MakeViewSetup(p, lens, v));
    const float side[3] = {11, 0.5f, 50};
    ASSERT_TRUE(kit::ProjectPoint(v, side, sx, sy, depth));
    EXPECT_NEAR(sx, 0.25f, 1e-5f);
    EXPECT_NEAR(sy, 0.25f, 1e-5f);

    lens.windowW = 0.0f;
    EXPECT_FALSE(kit::MakeViewSetup(p, lens, v));
    // Made valid again so that only the far plane, now nearer than the near plane at 1, can cause
    // the refusal.
    lens.windowW = 1.0f;
    lens.farClip = 0.5f;
    EXPECT_FALSE(kit::MakeViewSetup(p, lens, v));
}

TEST(Projection, FrustumTests)
{
    kit::CameraPlacement p;  // at the origin looking along +z
    kit::CameraLens lens;
    lens.windowW = 1.0f;
    lens.windowH = 1.0f;
    lens.nearClip = 1.0f;
    lens.farClip = 100.0f;
    kit::ViewSetup v;
    ASSERT_TRUE(kit::MakeViewSetup(p, lens, v));
    kit::Frustum f = kit::MakeFrustum(v);
    struct Case {
        float c[3];
        float r;
        // 2 is wholly inside, 1 crosses a plane, 0 is wholly outside.
        int expected;
    };
    // The side planes are x = ±z and y = ±z. The centre (0, 49, 50) lies 1 / √2, about 0.71,
    // inside the top plane, so radius 2 crosses it; (0, -60, 50) lies about 7.07 outside, beyond
    // the reach of radius 5. At z = 99, radius 2 reaches 101, past the far plane at 100.
    const Case cases[] = {
        {{0, 0, 50}, 1, 2},     {{0, 0, 0.5f}, 0.1f, 0}, {{0, 0, 150}, 10, 0},  {{0, 0, 99}, 2, 1},
        {{60, 0, 50}, 1, 0},    {{-60, 0, 50}, 1, 0},    {{0, 49, 50}, 2, 1},   {{0, -60, 50}, 5, 0},
        {{0, 0, -5}, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::FrustumTestSphere(f, c.c, c.r), c.expected) << c.c[0] << "," << c.c[1] << "," << c.c[2];
    const float lo[3] = {-1, -1, 10}, hi[3] = {1, 1, 12};
    EXPECT_EQ(kit::FrustumTestBox(f, lo, hi), 2);
    // Every corner is outside, since the frustum is only 10 to 12 wide to each side here, yet the
    // box passes through it. Testing corners for being inside would miss this.
    const float lo2[3] = {-100, -1, 10}, hi2[3] = {100, 1, 12};
    EXPECT_EQ(kit::FrustumTestBox(f, lo2, hi2), 1);
    const float lo3[3] = {-1, -1, -20}, hi3[3] = {1, 1, -10};
    EXPECT_EQ(kit::FrustumTestBox(f, lo3, hi3), 0);
}
