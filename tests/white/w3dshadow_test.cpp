// Frame nodes, the frame repair, and projected shadows on the headless
// device: the silhouette pass's states and camera placement and its picture,
// the receiver filter (facing, depth, texture square), the greys, the
// triangle limit, the decal pass, and the shadows that draw nothing (no
// caster, a caster gone or without size, a refused camera update, an empty
// pool, nothing under the caster, disabled).
#include "collision_testutil.h"

#include "bkframe.h"
#include "w3dframe.h"
#include "w3dshadow.h"

#include "gl/headless.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/pipeline.h"
#include "kit/raster.h"
#include "kit/renderstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>
#include <memory>
#include <string>

namespace {

using collisiontest::Soup;

TEST(W3dFrame, RepairRebuildsTheBasisAroundAt)
{
    ASSERT_TRUE(kit::Init(nullptr, 0));
    kit::Frame* frame = kit::Frame::Create();
    struct Case {
        kit::V3d right, up, at;
        bool repaired;
        kit::V3d expectRight, expectUp;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        // A sheared basis with at of length 2: right and up rebuilt, length 2.
        {{1, 0.3f, 0}, {0, 1, 0}, {0, 0, 2}, true, {2, 0, 0}, {0, 2, 0}},
        // Up leaning towards right: right = up x at turns with it.
        {{1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}, true, {0.8f, -0.6f, 0}, {0.6f, 0.8f, 0}},
        {{5, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0.005f, 0.01f}, false, {}, {}},  // at too short
        {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}, false, {}, {}},          // up along at: no right
        {{1, 0, 0}, {nan, 1, 0}, {0, 0, 1}, false, {}, {}},
    };
    for (const Case& c : cases) {
        kit::Matrix* m = frame->GetMatrix();
        m->right = c.right;
        m->up = c.up;
        m->at = c.at;
        m->pos = {7, 8, 9};
        frame->UpdateObjects();
        kit::Frame* result = W3dOrthonormaliseFrame(frame);
        EXPECT_EQ(result != nullptr, c.repaired) << c.at.z;
        if (!c.repaired) {
            EXPECT_FLOAT_EQ(m->at.y, c.at.y);  // nothing changed
            continue;
        }
        const kit::Matrix* ltm = frame->GetLTM();
        EXPECT_NEAR(ltm->right.x, c.expectRight.x, 1e-5f);
        EXPECT_NEAR(ltm->right.y, c.expectRight.y, 1e-5f);
        EXPECT_NEAR(ltm->up.x, c.expectUp.x, 1e-5f);
        EXPECT_NEAR(ltm->up.y, c.expectUp.y, 1e-5f);
        EXPECT_EQ(ltm->pos, (kit::V3d{7, 8, 9}));
    }
    EXPECT_EQ(W3dOrthonormaliseFrame(nullptr), nullptr);
    frame->Destroy();
    kit::Terminate();
}

// A node that draws one cube atomic of its own, its sphere radius given.
class CasterNode : public W3dNode {
public:
    CasterNode(float half, float radius) : m_frame(kit::Frame::Create()), m_sphere{{0, 0, 0}, radius}
    {
        Soup cube;
        cube.Box({-half, -half, -half}, {half, half, half}, 1);
        kit::Geometry* g = collisiontest::BuildGeometry(cube);
        m_atomic = kit::Atomic::Create();
        m_atomic->SetFrame(m_frame);
        m_atomic->SetGeometry(g);
        g->Destroy();
    }
    ~CasterNode() override
    {
        RemoveAllChildren();
        m_atomic->Destroy();
        m_frame->Destroy();
    }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    void Render() override
    {
        ++renders;
        m_atomic->Render();
    }
    kit::Frame* m_frame;
    kit::Sphere m_sphere;
    kit::Atomic* m_atomic;
    int renders = 0;
};

class Shadows : public collisiontest::CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        auto device = std::make_unique<gl::HeadlessDevice>();
        m_device = device.get();
        kit::InstallDevice(std::move(device));
        ASSERT_TRUE(m_device->Open(nullptr));
        ASSERT_TRUE(m_device->SetVideoMode(0));
        ASSERT_TRUE(m_device->Start());
        kit::RenderStatesReset();
    }
    void TearDown() override
    {
        if (m_shadow) {
            m_shadow->ClearScene();
            BkRefCounted::Release(m_shadow);
        }
        if (m_caster)
            BkRefCounted::Release(m_caster);
        if (m_eye) {
            m_eye->SetFrame(nullptr);
            m_eye->Destroy();
        }
        if (m_eyeFrame)
            m_eyeFrame->Destroy();
        if (m_eyeRaster)
            kit::RasterDestroy(m_eyeRaster);
        CollisionTest::TearDown();
        kit::PipelinesShutdown();
        kit::RenderStatesReset();
        kit::RemoveDevice();
    }

    // The caster at (0, 100, 0) with the given sphere, the shadow straight
    // down with depth 90 (so a receiver vertex at height y lies at depth
    // w = (110.5 - y) / 100 once lifted half a unit).
    void Arm(float radius = 10.0f, BkInt32 maxTriangles = 200, kit::V3d light = {0, -1, 0})
    {
        m_caster = new CasterNode(7.0f, radius);
        m_caster->Init();
        BkRefCounted::AddRef(m_caster);
        m_caster->m_frame->Translate({0, 100, 0}, kit::Combine::Replace);
        m_shadow = W3dShadow::Create();
        ASSERT_NE(m_shadow, nullptr);
        ASSERT_EQ(m_shadow->IsValid(), 1);
        BkRefCounted::AddRef(m_shadow);
        m_shadow->SetScene(Scene());
        m_shadow->Setup(BkRef(m_caster), light, 150, 90.0f, maxTriangles, 256);
    }
    // One frame of the shadow: update, pre-render, and its render inside the
    // update of a camera of its own.
    void Frame()
    {
        PoolUsed() = 0;
        m_device->ClearLog();
        m_shadow->Update();
        m_shadow->PreRender();
        m_preRender = m_device->Log();
        m_device->ClearLog();
        if (!m_eye) {
            m_eye = kit::Camera::Create();
            m_eyeFrame = kit::Frame::Create();
            m_eyeRaster = kit::RasterCreate(64, 64, 32, kit::kRasterCamera);
            m_eye->SetFrame(m_eyeFrame);
            m_eye->SetRaster(m_eyeRaster);
            // Looking straight down on the caster, 24 units across.
            m_eye->SetProjection(kit::Projection::Parallel);
            m_eye->SetViewWindow({12, 12});
            m_eye->SetNearClip(1.0f);
            m_eye->SetFarClip(1000.0f);
            m_eyeFrame->Translate({0, 500, 0}, kit::Combine::Replace);
            BkFrameSetAtDirection(m_eyeFrame, {0, -1, 0});
        }
        kit::CameraClear(m_eye, kit::Rgba{255, 255, 255, 255}, kit::kClearImage);
        ASSERT_TRUE(kit::CameraBeginUpdate(m_eye));
        m_shadow->Render();
        kit::CameraEndUpdate(m_eye);
        m_render = m_device->Log();
    }
    static const gl::LogEntry* DecalDraw(const gl::DrawLog& log)
    {
        const auto draws = log.Draws();
        return draws.empty() ? nullptr : draws.front();
    }

    gl::HeadlessDevice* m_device = nullptr;
    CasterNode* m_caster = nullptr;
    W3dShadow* m_shadow = nullptr;
    kit::Camera* m_eye = nullptr;
    kit::Frame* m_eyeFrame = nullptr;
    kit::Raster* m_eyeRaster = nullptr;
    gl::DrawLog m_preRender, m_render;
};

TEST_F(Shadows, ANewShadowWaitsDisabledInPassOne)
{
    W3dShadow* shadow = W3dShadow::Create();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->m_renderPass, 1);
    EXPECT_EQ(shadow->IsEnabled(), 0);
    EXPECT_EQ(shadow->m_maxTriangles, 200);
    EXPECT_EQ(shadow->m_intensity, 150);
    EXPECT_FLOAT_EQ(shadow->m_projectionDepth, 300.0f);
    EXPECT_EQ(shadow->m_rasterSize, 256);
    EXPECT_EQ(shadow->m_sphere.radius, 100.0f);
    EXPECT_EQ(kit::RasterLevelWidth(*shadow->GetShadowRaster(), 0), 256);
    EXPECT_EQ(shadow->GetShadowRaster()->Type(), kit::kRasterCameraTexture);
    EXPECT_EQ(shadow->GetZRaster()->Type(), kit::kRasterZBuffer);
    EXPECT_EQ(shadow->GetCamera()->GetProjection(), kit::Projection::Parallel);
    EXPECT_TRUE(BkIsKindOf<W3dFrame>(shadow));
    int frames = 0;
    shadow->ForAllFrames([](W3dNode*, kit::Frame*, void* n) -> BkInt32 { return ++*static_cast<int*>(n), 1; },
                         &frames);
    EXPECT_EQ(frames, 1);
    shadow->Update();
    EXPECT_EQ(shadow->m_visible, 0);
    shadow->SetLightDirection({0, -3, 4});
    EXPECT_NEAR(shadow->GetLightDirection().z, 0.8f, 1e-6f);
    BkRefCounted::AddRef(shadow);
    BkRefCounted::Release(shadow);
}

TEST_F(Shadows, TheSilhouettePassPlacesTheCameraAndDrawsWhiteOnBlack)
{
    Soup world;
    world.Floor(-9, -9, 9, 9, 60.5f, 1);
    UseWorld(world);
    Arm();
    Frame();
    EXPECT_EQ(m_shadow->m_visible, 1);
    EXPECT_EQ(m_caster->renders, 1);

    // The node 1.1 radii up the light from the caster's centre, looking down
    // the light; the parallel lens across 1.15 radii.
    const kit::Matrix* ltm = m_shadow->GetFrame()->GetLTM();
    EXPECT_NEAR(ltm->pos.y, 111.0f, 1e-4f);
    EXPECT_NEAR(ltm->at.y, -1.0f, 1e-6f);
    kit::Camera* camera = m_shadow->GetCamera();
    EXPECT_FLOAT_EQ(camera->GetFarClip(), 22.0f);
    EXPECT_FLOAT_EQ(camera->GetNearClip(), 0.01f);
    EXPECT_FLOAT_EQ(camera->GetViewWindow().x, 11.5f);
    EXPECT_FLOAT_EQ(camera->GetViewWindow().y, 11.5f);

    // The order: clear to transparent white, the update, the caster with no
    // depth and a zero blend, the inverting quad, the end.
    const auto& e = m_preRender.Entries();
    std::vector<gl::LogKind> kinds;
    for (const gl::LogEntry& entry : e)
        if (entry.kind != gl::LogKind::State)
            kinds.push_back(entry.kind);
    ASSERT_GE(kinds.size(), 5u) << m_preRender.Describe();
    EXPECT_EQ(kinds.front(), gl::LogKind::Clear);
    EXPECT_EQ(kinds[1], gl::LogKind::BeginUpdate);
    EXPECT_EQ(kinds.back(), gl::LogKind::EndUpdate);
    const gl::LogEntry* clear = m_preRender.OfKind(gl::LogKind::Clear).front();
    EXPECT_EQ(clear->raster, m_shadow->GetShadowRaster());
    EXPECT_EQ(clear->argb, 0x00FFFFFFu);
    EXPECT_EQ(clear->flags, kit::kClearImage);
    EXPECT_EQ(m_preRender.OfKind(gl::LogKind::BeginUpdate).front()->raster, m_shadow->GetShadowRaster());
    const auto draws = m_preRender.Draws();
    ASSERT_GE(draws.size(), 2u);
    for (size_t i = 0; i + 1 < draws.size(); ++i) {  // the caster's meshes
        EXPECT_FALSE(draws[i]->is2D);
        EXPECT_FALSE(draws[i]->states.zTest);
        EXPECT_FALSE(draws[i]->states.zWrite);
        EXPECT_TRUE(draws[i]->states.vertexAlpha);
        EXPECT_EQ(draws[i]->states.srcBlend, kit::BlendZero);
        EXPECT_EQ(draws[i]->states.destBlend, kit::BlendZero);
    }
    const gl::LogEntry* quad = draws.back();
    EXPECT_TRUE(quad->is2D);
    EXPECT_EQ(quad->prim, kit::PrimType::TriStrip);
    ASSERT_EQ(quad->vertices.size(), 4u);
    EXPECT_EQ(quad->vertices[1].y, 256.0f);
    EXPECT_EQ(quad->vertices[2].x, 256.0f);
    EXPECT_EQ(quad->vertices[3].argb, 0xFFFFFFFFu);
    EXPECT_EQ(quad->states.texture, nullptr);
    EXPECT_FALSE(quad->states.zTest);
    EXPECT_TRUE(quad->states.vertexAlpha);
    EXPECT_EQ(quad->states.srcBlend, kit::BlendInvDestColour);
    EXPECT_EQ(quad->states.destBlend, kit::BlendZero);
    // Restored afterwards: depth on, blends 5 and 6.
    intptr_t value = 0;
    kit::RenderStateGet(kit::rsZTestEnable, value);
    EXPECT_EQ(value, 1);
    kit::RenderStateGet(kit::rsZWriteEnable, value);
    EXPECT_EQ(value, 1);
    kit::RenderStateGet(kit::rsSrcBlend, value);
    EXPECT_EQ(value, kit::BlendSrcAlpha);
    kit::RenderStateGet(kit::rsDestBlend, value);
    EXPECT_EQ(value, kit::BlendInvSrcAlpha);

    // The picture: the cube (7 of 11.5 on each side) white, the rest black.
    std::vector<uint8_t> rgba(256 * 256 * 4);
    ASSERT_TRUE(kit::RasterReadRgba(m_shadow->GetShadowRaster(), rgba.data(), 256 * 4));
    auto pixel = [&](int x, int y) { return rgba[size_t(y * 256 + x) * 4]; };
    EXPECT_EQ(pixel(128, 128), 255);
    EXPECT_EQ(pixel(60, 200), 255);
    EXPECT_EQ(pixel(5, 5), 0);
    EXPECT_EQ(pixel(250, 128), 0);
}

TEST_F(Shadows, ReceiversAreFilteredAndShadedByDepth)
{
    Soup world;
    world.Triangle({-5, 60.5f, 5}, {5, 60.5f, 5}, {0, 60.5f, -5}, 1);     // w 0.5: grey 112
    world.Triangle({-5, 10.5f, 5}, {5, 10.5f, 5}, {0, 10.5f, -5}, 2);     // w 1: grey 0
    world.Triangle({-5, 80.5f, 5}, {5, 70.5f, 5}, {0, 66.5f, -5}, 3);     // w 0.3, 0.4, 0.44: dropped
    world.Triangle({-5, 50.0f, 5}, {0, 50.0f, -5}, {5, 50.0f, 5}, 4);     // faces down, away: dropped
    world.Triangle({-5, 60.5f, 5}, {5, 44.5f, 5}, {0, 44.5f, -5}, 5);     // w 0.5, 0.66, 0.66: drawn
    world.Triangle({200, 60.0f, 5}, {205, 60.0f, 5}, {200, 60.0f, -5}, 6);  // outside the box
    UseWorld(world);
    Arm();
    Frame();
    ASSERT_EQ(m_shadow->GetVertexCount(), 9) << m_preRender.Describe();
    const gl::LogEntry* decal = DecalDraw(m_render);
    ASSERT_NE(decal, nullptr);
    ASSERT_EQ(decal->vertices.size(), 9u);
    // The first receiver: lifted half a unit, u and v across the sphere.
    EXPECT_NEAR(decal->vertices[0].y, 61.0f, 1e-4f);
    EXPECT_EQ(decal->vertices[0].argb, 0x70707070u);
    EXPECT_NEAR(decal->vertices[0].u, 0.75f, 1e-5f);
    EXPECT_NEAR(decal->vertices[0].v, 0.25f, 1e-5f);
    EXPECT_NEAR(decal->vertices[1].u, 0.25f, 1e-5f);
    EXPECT_EQ(decal->vertices[3].argb, 0u);  // at w = 1
    EXPECT_EQ(decal->vertices[6].argb, 0x70707070u);
    // Seen from above: dark at the caster's centre, untouched off the triangles.
    std::vector<uint8_t> rgba(64 * 64 * 4);
    ASSERT_TRUE(kit::RasterReadRgba(m_eyeRaster, rgba.data(), 64 * 4));
    EXPECT_LT(rgba[size_t(32 * 64 + 32) * 4], 200) << "the centre";
    EXPECT_EQ(rgba[size_t(2 * 64 + 2) * 4], 255) << "a corner";
    // The decal's states: the silhouette, clamped, filtered, multiplying.
    EXPECT_EQ(decal->prim, kit::PrimType::TriList);
    EXPECT_EQ(decal->states.texture, m_shadow->GetShadowRaster());
    EXPECT_EQ(decal->states.addressU, kit::AddressClamp);
    EXPECT_EQ(decal->states.addressV, kit::AddressClamp);
    EXPECT_EQ(decal->states.filter, kit::FilterLinear);
    EXPECT_TRUE(decal->states.vertexAlpha);
    EXPECT_EQ(decal->states.srcBlend, kit::BlendZero);
    EXPECT_EQ(decal->states.destBlend, kit::BlendInvSrcColour);
    intptr_t value = 0;
    kit::RenderStateGet(kit::rsDestBlend, value);
    EXPECT_EQ(value, kit::BlendInvSrcAlpha);

    // Lit slantwise: a triangle in the search box but off the texture square.
    m_shadow->SetLightDirection({1, -1, 0});
    CurrentWorld()->Destroy();
    Soup slant;
    slant.Triangle({60, 60, 5}, {65, 60, 5}, {60, 60, -5}, 1);  // 14 off the axis: dropped
    slant.Triangle({38, 60, 3}, {42, 60, 3}, {40, 60, -3}, 2);  // on the axis: drawn
    CurrentWorld() = collisiontest::BuildWorld(slant);
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 3);
}

TEST_F(Shadows, TheTriangleLimitEndsTheSearch)
{
    Soup grid;  // 300 small triangles under the caster
    for (int i = 0; i < 300; ++i) {
        const float x = -9.0f + float(i % 15) * 1.2f, z = -9.0f + float(i / 15) * 0.9f;
        grid.Triangle({x, 60.5f, z}, {x, 60.5f, z + 0.8f}, {x + 1.0f, 60.5f, z}, 1);
    }
    UseWorld(grid);
    Arm();
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 600);
    ASSERT_NE(DecalDraw(m_render), nullptr);
    EXPECT_EQ(DecalDraw(m_render)->vertices.size(), 600u);
    // A smaller limit, and one that the pool cannot supply.
    m_shadow->m_maxTriangles = 7;
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 21);
    m_shadow->m_maxTriangles = 400;
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 0);
    EXPECT_TRUE(m_render.Draws().empty());
    m_shadow->m_maxTriangles = 0;
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 0);
    m_shadow->m_maxTriangles = std::numeric_limits<BkInt32>::max();
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 0);
}

TEST_F(Shadows, ShadowsThatDrawNothing)
{
    Soup world;
    world.Floor(-9, -9, 9, 9, 60.5f, 1);
    UseWorld(world);
    Arm();
    struct Case {
        const char* what;
        std::function<void()> before;
        bool casterRendered;
    };
    const Case cases[] = {
        {"a refused camera update", [&] { m_device->RefuseBeginUpdate(1); }, false},
        {"a caster of radius 0", [&] { m_caster->m_sphere.radius = 0.0f; }, false},
        {"a caster of no number", [&] { m_caster->m_sphere.radius = std::numeric_limits<float>::quiet_NaN(); },
         false},
        {"a raster size of 0", [&] { m_shadow->m_rasterSize = 0; }, false},
        {"a negative reach", [&] { m_shadow->m_projectionDepth = -50.0f; }, false},
        {"the caster itself", [&] { m_shadow->SetCaster(BkRef(m_shadow)); }, false},
    };
    for (const Case& c : cases) {
        m_caster->m_sphere.radius = 10.0f;
        m_shadow->m_rasterSize = 256;
        m_shadow->m_projectionDepth = 90.0f;
        m_shadow->SetCaster(BkRef(m_caster));
        m_caster->renders = 0;
        c.before();
        Frame();
        EXPECT_EQ(m_shadow->GetVertexCount(), 0) << c.what;
        EXPECT_TRUE(m_render.Draws().empty()) << c.what;
        EXPECT_EQ(m_caster->renders > 0, c.casterRendered) << c.what;
    }
    // The pool used up by others.
    m_shadow->SetCaster(BkRef(m_caster));
    m_shadow->Update();
    PoolUsed() = 999;
    m_shadow->PreRender();
    EXPECT_EQ(m_shadow->GetVertexCount(), 0);

    // Back to normal: the floor under the caster receives.
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 6);

    // Nothing under the caster.
    m_caster->m_frame->Translate({500, 0, 0}, kit::Combine::Postcombine);
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 0);
    EXPECT_TRUE(m_render.Draws().empty());
    m_caster->m_frame->Translate({-500, 0, 0}, kit::Combine::Postcombine);

    // Disabled: invisible at the next update.
    m_shadow->SetEnabled(0);
    m_shadow->Update();
    EXPECT_EQ(m_shadow->m_visible, 0);
    m_shadow->SetEnabled(1);

    // The caster destroyed while the shadow holds it.
    BkRefCounted::Release(m_caster);
    m_caster = nullptr;
    Frame();
    EXPECT_EQ(m_shadow->GetVertexCount(), 0);
    EXPECT_EQ(m_shadow->GetCaster(), nullptr);
    EXPECT_TRUE(m_preRender.Draws().empty());
}

}  // namespace
