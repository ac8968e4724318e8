// Lens flares seen through a camera at (0, 100, 0) looking along +z over the
// flat ground: the row of sprites from the light through the screen centre,
// the centrality that dims them off centre, a directional flare seen from
// behind, the flash that a tiny intensity never shows, the occlusion ray and
// its offset, a flare without sprites, the blends every wipe puts back, and
// the scene nodes that carry flares for the weapons.
#include "effectsworld.h"
#include "smallviewport.h"

#include "sfx/w3dlensflare.h"
#include "weapons/keeffecthooks.h"

#include "s2ditemlist.h"
#include "w3dcamera.h"
#include "w3drenderstate.h"
#include "wrenderer.h"
#include "wviewport.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/pipeline.h"
#include "kit/renderstate.h"

#include <limits>
#include <memory>

namespace {

class LensFlareTest : public effectsworld::EffectsWorld {
protected:
    void SetUp() override
    {
        EffectsWorld::SetUp();
        smallviewport::Open(&m_viewport);
        ASSERT_NE(m_viewport, nullptr);
        m_camera = W3dCamera::Create(m_viewport, kit::Rgba{0, 0, 0, 255});
        ASSERT_NE(m_camera, nullptr);
        BkRefCounted::AddRef(m_camera);
        Root()->AddChild(m_camera, Root()->GetFrame());
        m_camera->SetWorldPosition({0.0f, 100.0f, 0.0f});
    }
    void TearDown() override
    {
        m_sprites.clear();
        if (m_camera) {
            Root()->RemoveChild(m_camera);
            BkRefCounted::Release(m_camera);
        }
        EffectsWorld::TearDown();
        smallviewport::Close(m_viewport);
    }

    // The world point seen at (sx, sy) of the screen at depth z.
    kit::V3d ScreenPoint(float sx, float sy, float z)
    {
        kit::Matrix view, world;
        EXPECT_TRUE(kit::CameraGetViewMatrix(m_camera->GetKitCamera(), &view));
        EXPECT_TRUE(kit::MatrixInvert(&world, view));
        return kit::V3dTransformPoint({sx * z, sy * z, z}, world);
    }
    // A description of n sprites of size 0.02 seen by the test's camera.
    FlareSpriteDesc Desc(size_t n, const kit::V3d& position, float flash = 0.0f)
    {
        FlareSpriteDesc desc;
        for (size_t i = 0; i < n; ++i) {
            desc.textureNames.push_back("LENS" + std::to_string(i + 1) + "_TEX");
            desc.sizes.push_back(0.02f);
        }
        desc.position = position;
        desc.flashIntensity = flash;
        desc.camera = m_camera;
        return desc;
    }
    FlareSprite* Make(const FlareSpriteDesc& desc)
    {
        m_sprites.push_back(std::make_unique<FlareSprite>(desc));
        FlareSprite* sprite = m_sprites.back().get();
        sprite->SetVisible(1);
        return sprite;
    }
    static kit::V3d Centre(const S2dItem* item)
    {
        float x, y, w, h;
        item->GetRect(x, y, w, h);
        return {x + w / 2.0f, y + h / 2.0f, 0.0f};
    }
    static BkUInt8 Alpha(const S2dItem* item) { return S2dUnpackColour(item->m_colours[0]).a; }

    WViewport* m_viewport = nullptr;
    W3dCamera* m_camera = nullptr;
    std::vector<std::unique_ptr<FlareSprite>> m_sprites;
};

TEST_F(LensFlareTest, TheSpritesRunFromTheLightTowardsItsMirrorPoint)
{
    for (size_t n : {size_t(1), size_t(4), size_t(7)}) {
        FlareSprite* flare = Make(Desc(n, ScreenPoint(0.2f, 0.3f, 400.0f)));
        flare->Update();
        ASSERT_EQ(flare->GetSprites().size(), n);
        EXPECT_NEAR(flare->GetScreenX(), 0.2f, 1e-4f);
        EXPECT_NEAR(flare->GetScreenY(), 0.3f, 1e-4f);
        // The first on the light; the last (n - 1) / n of the way to (0.8, 0.7).
        EXPECT_NEAR(Centre(flare->GetSprites().front()).x, 0.2f, 1e-4f);
        EXPECT_NEAR(Centre(flare->GetSprites().front()).y, 0.3f, 1e-4f);
        const float part = float(n - 1) / float(n);
        EXPECT_NEAR(Centre(flare->GetSprites().back()).x, 0.2f + part * 0.6f, 1e-4f) << n;
        EXPECT_NEAR(Centre(flare->GetSprites().back()).y, 0.3f + part * 0.4f, 1e-4f) << n;
        EXPECT_EQ(flare->IsHidden(), 0);
    }
}

TEST_F(LensFlareTest, TheCentralityIsOneAtTheCentreAndZeroInACorner)
{
    const struct {
        float sx, sy;
        float centrality;
        int spriteAlpha, flashAlpha;
    } cases[] = {
        {0.5f, 0.5f, 1.0f, 255, 85},  // flash 1 x 85
        {0.001f, 0.001f, 0.0f, 0, 0},
        {0.25f, 0.5f, 0.875f, 223, 74},
    };
    for (const auto& c : cases) {
        FlareSprite* flare = Make(Desc(3, ScreenPoint(c.sx, c.sy, 500.0f), 1.0f));
        flare->Update();
        EXPECT_NEAR(flare->GetCentrality(), c.centrality, 5e-3f) << c.sx;
        EXPECT_NEAR(Alpha(flare->GetSprites()[1]), c.spriteAlpha, 1) << c.sx;
        EXPECT_NEAR(Alpha(flare->GetFlash()), c.flashAlpha, 1) << c.sx;
    }
}

TEST_F(LensFlareTest, ADirectionalFlareSeenFromBehindFades)
{
    FlareSpriteDesc desc = Desc(2, ScreenPoint(0.5f, 0.5f, 300.0f));
    desc.directional = 1;
    desc.direction = {0.0f, 0.0f, -2.0f};  // towards the camera
    FlareSprite* flare = Make(desc);
    flare->Update();
    EXPECT_EQ(flare->IsHidden(), 0);
    EXPECT_EQ(flare->GetSprites()[0]->GetTarget(), 1);
    flare->SetDirection({0.0f, 0.0f, 1.0f});  // away from it
    flare->Update();
    EXPECT_EQ(flare->IsHidden(), 1);
    EXPECT_EQ(flare->GetSprites()[0]->GetTarget(), 0);
}

TEST_F(LensFlareTest, AFlashOfPointZeroOneOrLessNeverGoesOnScreen)
{
    const struct {
        float flash;
        BkInt32 shown;
    } cases[] = {{0.0f, 0}, {0.01f, 0}, {-0.01f, 0}, {0.011f, 1}, {0.5f, 1}};
    for (const auto& c : cases) {
        FlareSprite* flare = Make(Desc(1, ScreenPoint(0.5f, 0.5f, 300.0f), c.flash));
        flare->Update();
        EXPECT_EQ(flare->IsFlashShown(), c.shown) << c.flash;
        EXPECT_EQ(flare->GetFlash()->IsAttached(), c.shown) << c.flash;
    }
}

TEST_F(LensFlareTest, TheOcclusionRayStopsTheOffsetShortOfTheLight)
{
    // A light just under the ground ahead: the full ray meets the ground.
    const struct {
        float offset;
        BkInt32 hidden;
    } cases[] = {{0.0f, 1}, {0.01f, 1}, {50.0f, 0}};
    for (const auto& c : cases) {
        FlareSpriteDesc desc = Desc(2, {0.0f, -1.0f, 300.0f});
        desc.occlusionOffset = c.offset;
        FlareSprite* flare = Make(desc);
        flare->Update();
        EXPECT_EQ(flare->IsHidden(), c.hidden) << c.offset;
    }
    // With the test off, the ground hides nothing.
    FlareSpriteDesc desc = Desc(2, {0.0f, -1.0f, 300.0f});
    desc.occlusionTest = 0;
    FlareSprite* flare = Make(desc);
    flare->Update();
    EXPECT_EQ(flare->IsHidden(), 0);
}

// A light at or beyond the far clip plane of a camera in fog is lost in the
// fog (the sun behind a sand storm's haze); a nearer one, or any without
// fog, shines. Occlusion is off: only the fog hides here.
TEST_F(LensFlareTest, InFogALightBeyondTheFarPlaneIsLost)
{
    kit::Camera* camera = m_camera->GetKitCamera();
    const float savedFar = camera->GetFarClip();
    camera->SetFarClip(5000.0f);
    const struct {
        BkInt32 fog;
        float depth;
        BkInt32 hidden;
    } cases[] = {
        {0, 100000.0f, 0}, {1, 100000.0f, 1}, {1, 5000.0f, 1}, {1, 4990.0f, 0}, {1, 400.0f, 0}, {0, 400.0f, 0},
    };
    for (const auto& c : cases) {
        m_camera->SetFogEnabled(c.fog);
        FlareSpriteDesc desc = Desc(2, ScreenPoint(0.4f, 0.4f, c.depth));
        desc.occlusionTest = 0;
        FlareSprite* flare = Make(desc);
        flare->Update();
        EXPECT_EQ(flare->IsHidden(), c.hidden) << c.fog << " " << c.depth;
        EXPECT_EQ(flare->GetSprites()[0]->GetTarget(), 1 - c.hidden) << c.fog << " " << c.depth;
    }
    // The fog lifting brings a far light back; a far plane that is no number
    // or infinite hides it in fog, or never.
    FlareSpriteDesc desc = Desc(2, ScreenPoint(0.4f, 0.4f, 100000.0f));
    desc.occlusionTest = 0;
    FlareSprite* sun = Make(desc);
    m_camera->SetFogEnabled(1);
    sun->Update();
    EXPECT_EQ(sun->IsHidden(), 1);
    m_camera->SetFogEnabled(0);
    sun->Update();
    EXPECT_EQ(sun->IsHidden(), 0);
    m_camera->SetFogEnabled(1);
    camera->SetFarClip(std::numeric_limits<float>::infinity());
    sun->Update();
    EXPECT_EQ(sun->IsHidden(), 0);
    camera->SetFarClip(std::numeric_limits<float>::quiet_NaN());
    sun->Update();
    EXPECT_EQ(sun->IsHidden(), 1);
    m_camera->SetFogEnabled(0);
    camera->SetFarClip(savedFar);
}

TEST_F(LensFlareTest, AFlareWithoutSpritesOrCameraIsHarmless)
{
    FlareSprite* empty = Make(Desc(0, ScreenPoint(0.3f, 0.3f, 300.0f)));
    empty->Update();
    EXPECT_TRUE(empty->GetSprites().empty());
    EXPECT_EQ(empty->GetStepX(), 0.0f);
    EXPECT_EQ(empty->IsHidden(), 0);

    FlareSpriteDesc blind = Desc(3, ScreenPoint(0.3f, 0.3f, 300.0f), 1.0f);
    blind.camera = nullptr;
    FlareSprite* none = Make(blind);
    none->Update();
    EXPECT_TRUE(none->GetSprites().empty());
    EXPECT_EQ(none->IsHidden(), 1);
}

TEST_F(LensFlareTest, ADisabledFlareKeepsItsQuadsAndTheyLeaveTheListWithIt)
{
    S2dItemList* list = m_camera->GetScreenItems();
    const size_t before = list->Items().size();
    {
        FlareSprite flare(Desc(3, ScreenPoint(0.2f, 0.2f, 300.0f), 1.0f));
        EXPECT_EQ(list->Items().size(), before + 4);
        // Disabled at construction: nothing moves.
        flare.Update();
        EXPECT_EQ(flare.IsHidden(), 1);
        EXPECT_EQ(flare.GetSprites()[0]->GetTarget(), 0);
    }
    EXPECT_EQ(list->Items().size(), before);
}

TEST_F(LensFlareTest, EveryWipePutsTheBlendsBack)
{
    const struct {
        BkInt32 source, dest;
    } own[] = {{2, 2}, {5, 6}, {1, 1}};
    for (const auto& o : own) {
        auto* wipe = new FlareWipe("LENS1_TEX", 0, 0.1f, 0.1f, 0.2f, 0.2f, 0, o.source, o.dest);
        BkRefCounted::AddRef(wipe);
        m_camera->GetScreenItems()->Insert(wipe);
        wipe->Reset(1);
        W3dSetRenderState(kit::rsSrcBlend, kit::BlendSrcColour);
        W3dSetRenderState(kit::rsDestBlend, kit::BlendInvSrcColour);
        wipe->Draw();
        intptr_t source = 0, dest = 0;
        W3dGetRenderState(kit::rsSrcBlend, &source);
        W3dGetRenderState(kit::rsDestBlend, &dest);
        EXPECT_EQ(source, kit::BlendSrcColour);
        EXPECT_EQ(dest, kit::BlendInvSrcColour);
        m_camera->GetScreenItems()->Remove(wipe);
        BkRefCounted::Release(wipe);
    }
}

TEST_F(LensFlareTest, TheLensFlareNodeFollowsItsPlaceAndTheAutoStopOneEnds)
{
    W3dLensFlare* flare = W3dLensFlare::Create();
    flare->SetParameters(Desc(2, {0, 0, 0}));
    ASSERT_NE(flare->GetSprite(), nullptr);
    EXPECT_EQ(flare->GetSprite()->IsEnabled(), 0);
    Root()->AddChild(flare, Root()->GetFrame());
    EXPECT_EQ(flare->GetSprite()->IsEnabled(), 1);
    const kit::V3d ahead = ScreenPoint(0.4f, 0.4f, 300.0f);
    flare->SetWorldPosition(ahead);
    flare->Update();
    EXPECT_NEAR(flare->GetSprite()->GetPosition().z, ahead.z, 1e-3f);
    EXPECT_NEAR(flare->GetSprite()->GetScreenX(), 0.4f, 1e-4f);

    FlareSpriteDesc desc = Desc(1, {0, 0, 0});
    W3dLensFlareAutoStop* brief = W3dLensFlareAutoStop::Create();
    // The test holds it too: leaving its parent releases the parent's hold.
    BkRefCounted::AddRef(brief);
    brief->SetParametersAutoStop(desc, Ticks(0.5));
    Now(1.0);
    Root()->AddChild(brief, Root()->GetFrame());
    // Lifetime 0.5 s + fade-out 0.3 s.
    Now(1.8);
    brief->Update();
    EXPECT_EQ(brief->GetParent(), Root());
    Now(1.80001);
    brief->Update();
    EXPECT_EQ(brief->GetParent(), nullptr);
    BkRefCounted::Release(brief);
    Root()->RemoveChild(flare);
}

TEST_F(LensFlareTest, AFlareWithoutCameraBuildsItsSpriteWhenTheRendererHasOne)
{
    W3dLensFlareAutoStop* flare = W3dLensFlareAutoStop::Create();
    BkRefCounted::AddRef(flare);  // held past its leaving the parent
    FlareSpriteDesc desc = Desc(1, {0, 0, 0});
    desc.camera = nullptr;
    flare->SetParametersAutoStop(desc, Ticks(1.0));
    Root()->AddChild(flare, Root()->GetFrame());
    flare->Update();
    EXPECT_EQ(flare->GetSprite(), nullptr);
    // Without a camera it still ends after its life.
    Now(1.00001);
    flare->Update();
    EXPECT_EQ(flare->GetParent(), nullptr);
    BkRefCounted::Release(flare);
}

TEST_F(LensFlareTest, TheWeaponsRequestReadsAsTheDescription)
{
    KeFlareRequest request;
    request.colour = {255, 150, 150, 255};
    request.texture = "TI_LASER_FLARE_TEX";
    request.size = 20.0f;
    request.camera = m_camera;
    request.afterCamera = 2.0f;
    request.flags[0] = request.flags[1] = 1;
    const FlareSpriteDesc desc = KeFlareDescription(request);
    ASSERT_EQ(desc.textureNames.size(), 1u);
    EXPECT_EQ(desc.textureNames[0], "TI_LASER_FLARE_TEX");
    EXPECT_EQ(desc.sizes[0], 20.0f);
    EXPECT_EQ(desc.occlusionOffset, 2.0f);
    EXPECT_EQ(desc.sizeByDepth, 1);
    EXPECT_EQ(desc.directional, 1);
    EXPECT_EQ(desc.camera, m_camera);

    KeEffectHooks saved = KeGetEffectHooks();
    KeInstallLensFlareHooks();
    W3dNode* node = KeGetEffectHooks().createLensFlare(request);
    auto* flare = BkCast<W3dLensFlare>(node);
    ASSERT_NE(flare, nullptr);
    EXPECT_NE(flare->GetSprite(), nullptr);
    BkRefCounted::Release(node);
    W3dNode* brief = KeGetEffectHooks().startLensFlare(request, 0.3f);
    ASSERT_NE(BkCast<W3dLensFlareAutoStop>(brief), nullptr);
    EXPECT_EQ(BkCast<W3dLensFlareAutoStop>(brief)->GetLifetime(), Ticks(0.3));
    BkRefCounted::Release(brief);
    KeGetEffectHooks() = saved;
}

}  // namespace
