// Billboard quads and nodes, timed quads, ballistic sprites and crossed quads.
#include "particles_testutil.h"

#include "grballisticsprite.h"
#include "w3dbillboard.h"
#include "w3dcrossquad.h"
#include "w3drenderstate.h"
#include "w3dtimedquad.h"
#include "wbillboardbase.h"

#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <array>
#include <cmath>

using particletest::ParticleTest;
using particletest::TextureFolder;

namespace {

// Compares axis by axis with an absolute tolerance. EXPECT_NEAR doesn't stop the test, so each
// wrong axis is reported, and a NaN component fails because it is within no tolerance.
void ExpectNear(const kit::V3d& v, const kit::V3d& want, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v.x, want.x, tolerance);
    EXPECT_NEAR(v.y, want.y, tolerance);
    EXPECT_NEAR(v.z, want.z, tolerance);
}

// Gives every test a current camera, from which billboards and timed quads take their facing in
// PreRender. Tests that need a known facing turn it with LookAlong first.
class BillboardTest : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        m_camera = W3dCamera::Create(nullptr, {});
        // The fixture holds its own reference, given back in TearDown.
        BkRefCounted::AddRef(m_camera);
        Current() = m_camera;
    }
    void TearDown() override
    {
        // Cleared before the release, so that Current() is not left naming a camera whose last
        // reference may just have gone.
        Current() = nullptr;
        BkRefCounted::Release(m_camera);
        ParticleTest::TearDown();
    }
    // Turns the camera so that it looks along `at` (up as near world y as can be).
    void LookAlong(const kit::V3d& at)
    {
        kit::Matrix* m = m_camera->GetFrame()->GetMatrix();
        kit::V3d right;
        // right is world y crossed with `at`, so a vertical `at` gives a zero vector here and must
        // not be passed. `at` is stored as it comes and must have unit length. For {0, 0, -1}
        // right is {-1, 0, 0} and up {0, 1, 0}.
        kit::V3dNormalize(&right, kit::V3dCross({0, 1, 0}, at));
        m->at = at;
        m->right = right;
        m->up = kit::V3dCross(at, right);
        // The axes were written straight into the frame's matrix, so the matrix and then the frame
        // have to be told of the change.
        kit::MatrixUpdate(m);
        m_camera->GetFrame()->UpdateObjects();
    }
    W3dCamera* m_camera = nullptr;
};

TEST_F(BillboardTest, TheQuadIsFourPrelitTexturedVerticesInTwoTriangles)
{
    WBillboardBase* quad = new WBillboardBase();
    BkRefCounted::AddRef(quad);
    kit::Atomic* atomic = quad->GetAtomic();
    kit::Geometry* g = atomic->GetGeometry();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->VertexCount(), 4);
    EXPECT_EQ(g->TriangleCount(), 2);
    // The mask keeps bits 2 to 7, so the two lowest bits and those above bit 7 may hold anything;
    // 92 is 4 + 8 + 16 + 64.
    EXPECT_EQ(g->GetFlags() & 0xFCu, 92u);
    EXPECT_EQ(g->MorphTargetCount(), 1);
    EXPECT_EQ(g->MaterialCount(), 1);
    // One reference means a single holder: creating the quad left no second one behind.
    EXPECT_EQ(g->GetMaterial(0)->RefCount(), 1);
    const kit::V3d* p = g->GetMorphTarget(0)->positions;
    // Corners 0 and 2 lie diagonally opposite on a unit square centred on the origin, which is why
    // m_scale gives the drawn size directly.
    ExpectNear(p[0], {0.5f, 0.5f, 0});
    ExpectNear(p[2], {-0.5f, -0.5f, 0});
    EXPECT_EQ(g->GetTexCoords(1)[1].u, 1.0f);
    EXPECT_EQ(g->GetTexCoords(1)[1].v, 1.0f);
    EXPECT_EQ(g->GetTriangles()[0].v[1], 2u);
    // Half the diagonal of the unit square: sqrt(0.25 + 0.25), about 0.707.
    EXPECT_NEAR(g->GetMorphTarget(0)->sphere.radius, std::sqrt(0.5f), 1e-4f);
    EXPECT_EQ(atomic->GetFlags(), uint32_t(kit::AtomicRender));
    EXPECT_EQ(W3dGetAtomicOwner(atomic), quad);
    quad->SetColor(10, 20, 30, 40);
    // Set after SetColor to show that it replaces the 40 and leaves red, green and blue alone.
    quad->SetAlpha(99);
    const kit::Rgba c = quad->GetColor();
    EXPECT_EQ((std::array<int, 4>{c.r, c.g, c.b, c.a}), (std::array<int, 4>{10, 20, 30, 99}));
    BkRefCounted::Release(quad);
}

TEST_F(BillboardTest, OrientAlongFacesTheDirectionIgnoresTinyOnesAndSurvivesVerticalOnes)
{
    WBillboardBase* quad = new WBillboardBase();
    BkRefCounted::AddRef(quad);
    kit::Frame* frame = quad->GetFrame();
    quad->SetPosition({1, 2, 3});
    // Each component is below 0.01, yet the length is about 0.0103: a plain length test against
    // 0.01 would let this direction through. It has to leave the axes unturned.
    quad->OrientAlong({0.005f, 0.0f, 0.009f});
    EXPECT_TRUE(kit::MatrixIsIdentity(*frame->GetMatrix()) ||
                (frame->GetMatrix()->right == kit::V3d{1, 0, 0} && frame->GetMatrix()->at == kit::V3d{0, 0, 1}));
    ExpectNear(frame->GetMatrix()->pos, {1, 2, 3});

    // A camera looking along -z: the quad's at is +z, right x, up y.
    quad->OrientAlong({0, 0, -1});
    // The quad's at is the direction negated, so its front looks back at the viewer.
    ExpectNear(frame->GetMatrix()->at, {0, 0, 1});
    ExpectNear(frame->GetMatrix()->right, {1, 0, 0});
    ExpectNear(frame->GetMatrix()->up, {0, 1, 0});
    ExpectNear(frame->GetMatrix()->pos, {1, 2, 3});

    // The scale applies after the orientation; SetPosition drops both.
    quad->m_scale = {2, 3, 4};
    quad->OrientAlong({1, 0, 0});
    // The z scale of 4 stretches the negated direction {-1, 0, 0}; the y scale of 3 shows up as
    // the length of up.
    ExpectNear(frame->GetMatrix()->at, {-4, 0, 0});
    EXPECT_NEAR(kit::V3dLength(frame->GetMatrix()->up), 3.0f, 1e-4f);
    quad->SetPosition({5, 6, 7});
    // Since placing resets the axes, callers must set the position first and orient afterwards.
    // m_scale itself survives and applies again at the next OrientAlong.
    EXPECT_EQ(frame->GetMatrix()->at, (kit::V3d{0, 0, 1}));
    ExpectNear(frame->GetMatrix()->pos, {5, 6, 7});

    // Straight down: no NaN, a proper basis.
    quad->m_scale = {1, 1, 1};
    // Parallel to world y, where a cross product with the usual up is zero and can't be
    // normalised.
    quad->OrientAlong({0, -1, 0});
    const kit::Matrix* m = frame->GetMatrix();
    ExpectNear(m->at, {0, 1, 0});
    EXPECT_NEAR(kit::V3dLength(m->right), 1.0f, 1e-4f);
    EXPECT_NEAR(kit::V3dDot(m->right, m->up), 0.0f, 1e-4f);
    quad->OrientAlongWithUp({0, 0, -1}, {0, 1, 0});
    ExpectNear(frame->GetMatrix()->right, {1, 0, 0});
    BkRefCounted::Release(quad);
}

// Quads facing one direction one after another, at other scales and places,
// each get the matrix of their own scale and place, flags included.
TEST_F(BillboardTest, QuadsFacingOneDirectionKeepTheirOwnScaleAndPlace)
{
    WBillboardBase* a = new WBillboardBase();
    WBillboardBase* b = new WBillboardBase();
    BkRefCounted::AddRef(a);
    BkRefCounted::AddRef(b);
    // Not of unit length (about 0.97), so the lengths checked below also show that the direction
    // is normalised before scaling.
    const kit::V3d direction{0.3f, -0.2f, 0.9f};
    a->m_scale = {2, 2, 2};
    a->SetPosition({1, 2, 3});
    a->OrientAlong(direction);
    // Copied by value, because the later calls on a write to the same matrix again.
    const kit::Matrix first = *a->GetFrame()->GetMatrix();
    b->SetPosition({4, 5, 6});
    b->OrientAlong(direction);
    const kit::Matrix* m = b->GetFrame()->GetMatrix();
    // b keeps the default scale of 1. A length of 2 here would mean that the result for a, just
    // oriented the same way, had leaked into b.
    EXPECT_NEAR(kit::V3dLength(m->at), 1.0f, 1e-4f);
    EXPECT_EQ(m->flags & kit::MatrixOrthonormal, kit::MatrixOrthonormal);
    ExpectNear(m->pos, {4, 5, 6});
    a->SetPosition({1, 2, 3});
    a->OrientAlong(direction);
    const kit::Matrix* again = a->GetFrame()->GetMatrix();
    // Compared exactly: the same scale, place and direction must give the same bits again, even
    // after b was oriented in between.
    EXPECT_EQ(again->right, first.right);
    EXPECT_EQ(again->up, first.up);
    EXPECT_EQ(again->at, first.at);
    EXPECT_EQ(again->pos, first.pos);
    EXPECT_EQ(again->flags, first.flags);
    EXPECT_NEAR(kit::V3dLength(again->at), 2.0f, 1e-4f);
    BkRefCounted::Release(a);
    BkRefCounted::Release(b);
}

TEST_F(BillboardTest, ABillboardNodeFacesTheCameraAndDrawsOnlyWhatTheWorldRenderMet)
{
    MakeWorld();
    W3dBillboard* node = W3dBillboard::Create();
    ASSERT_NE(node, nullptr);
    BkRefCounted::AddRef(node);
    EXPECT_EQ(std::string(node->GetClassRecord()->Name()), "W3dBillboard");
    EXPECT_EQ(node->GetBoundingSphere()->radius, 1.0f);
    int frames = 0;
    // The callback returns the running count, which is nonzero from the first frame on; reaching 2
    // shows that such a return does not end the walk.
    node->ForAllFrames([](W3dNode*, kit::Frame*, void* n) -> BkInt32 { return ++*static_cast<int*>(n); }, &frames);
    EXPECT_EQ(frames, 2);  // the clump's, then the quad's

    LookAlong({0, 0, -1});
    node->SetScale(5, 5, 5);
    node->PreRender();
    kit::Frame* quadFrame = node->GetBillboard()->GetFrame();
    // The node's scale of 5 reaches the quad's matrix through PreRender, on top of the facing
    // against the camera's -z.
    ExpectNear(quadFrame->GetMatrix()->at, {0, 0, 5});

    node->SetScene(StandInScene());
    EXPECT_EQ(node->GetClump()->GetWorld(), World());
    node->Update();  // in a world: seen only when the world render meets it
    EXPECT_EQ(node->GetBillboard()->m_visible, 0);
    // No world render runs in this test, so the mark is made by hand; it finds the quad through
    // the atomic's owner.
    W3dMarkAtomicOwnerVisible(node->GetBillboard()->GetAtomic());
    EXPECT_EQ(node->GetBillboard()->m_visible, 1);
    // The node leaves the scene before it is released and before the world is destroyed, so its
    // clump is not left in a dead world.
    node->ClearScene();
    BkRefCounted::Release(node);
    World()->Destroy();
    World() = nullptr;
}

TEST_F(BillboardTest, AnAnimatedBillboardIsAResourceThatLoadsNothing)
{
    BkResourceCreate create = ResourceManager::Instance()->FindType("WANIMBILLBOARD");
    ASSERT_NE(create, nullptr);
    BkRoot* r = create();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(BkIsKindOf<WBillboardBase>(r));
    EXPECT_EQ(std::string(r->GetClassRecord()->Parent()->Name()), "WBillboardBase");
    // Loading succeeds with a null source, so nothing may be read from it.
    EXPECT_EQ(r->LoadResource(nullptr, "X_WANIMBILLBOARD"), 1);
    // No reference was ever taken on this object, so it is deleted directly instead of released.
    delete r;
}

TEST_F(BillboardTest, ATimedQuadRisesSwaysFadesAndGrowsWithItsAge)
{
    LookAlong({0, 0, -1});
    static whitetest::TestNode* owner = nullptr;
    W3dTimedQuadHolder holder;
    holder.m_startPosition = {10, 0, 0};
    holder.m_rise = 10.0f;
    holder.m_size = 1.0f;
    holder.m_growth = 2.0f;
    holder.m_colourStart = {0, 0, 0, 255};
    holder.m_colourEnd = {200, 100, 50, 55};
    // At age kFrequency the colours are half way, while rise and growth count the age as 1.
    holder.m_lifetime = 2 * kFrequency;
    holder.m_birth = 0;
    holder.m_dead = 0;
    SetNow(kFrequency);
    // Update works out the age from the clock and PreRender places the quad by it, so they must
    // run in this order.
    holder.Update();
    EXPECT_EQ(holder.m_age, kFrequency);
    holder.PreRender();
    // The height gained is 10 * 1. The scale is 1 + 2 * 1 = 3, and the colour half way between the
    // ends: red 0 to 200 gives 100, alpha 255 to 55 gives 155.
    ExpectNear(holder.m_position, {10, 10, 0});
    EXPECT_EQ(holder.m_quad->m_scale.x, 3.0f);
    const kit::Rgba c = holder.m_quad->GetColor();
    EXPECT_EQ((std::array<int, 4>{c.r, c.g, c.b, c.a}), (std::array<int, 4>{100, 50, 25, 155}));
    ExpectNear(holder.m_quad->GetFrame()->GetMatrix()->at, {0, 0, 3});

    // Sway moves it sideways, never up.
    holder.m_swayAmplitude = 4.0f;
    holder.m_swayFrequency = 1.5f;
    holder.m_swayPhaseX = 0.3f;
    holder.PreRender();
    // The phase is added to the age before the frequency multiplies: (1 + 0.3) * 1.5 = 1.95, whose
    // sine times 4 is about 3.72. The offset counts from the start position, so repeated calls
    // don't add up.
    EXPECT_NEAR(holder.m_position.x, 10.0f + std::sin(1.3f * 1.5f) * 4.0f, 1e-4f);
    EXPECT_NEAR(holder.m_position.y, 10.0f, 1e-4f);

    // Stopped early: age just past the lifetime at every update, never placed.
    holder.Stop();
    SetNow(kFrequency + 500);
    holder.Update();
    // Stop overrides the clock: the age is pinned to the first value past the lifetime, whatever
    // time has passed since birth.
    EXPECT_EQ(holder.m_age, holder.m_lifetime + 1);
    const kit::V3d before = holder.m_position;
    holder.PreRender();
    EXPECT_EQ(holder.m_position, before);
    (void)owner;
}

TEST_F(BillboardTest, ASpriteFallsUnderItsEmittersGravityAndDiesAfterItsLifetime)
{
    W3dGravityParticlesEmitter* emitter = W3dGravityParticlesEmitter::Create();
    BkRefCounted::AddRef(emitter);
    W3dGravityEmitterParams p;
    p.gravity = 980.0f;
    emitter->SetParameters(p);
    GrBallisticSprite sprite;
    // Gravity is read from the owner, so the emitter and its parameters must be in place before
    // UpdatePosition.
    sprite.m_owner = emitter;
    sprite.m_dead = 0;
    sprite.m_birth = 0;
    sprite.m_lifetime = kFrequency;
    sprite.m_startPosition = {0, 1000, 0};
    sprite.m_colourStart = {0, 0, 0, 0};
    sprite.m_colourEnd = {255, 255, 255, 255};
    SetNow(kFrequency);
    sprite.UpdateLifetime();
    EXPECT_EQ(sprite.m_dead, 0);  // age = lifetime: still drawn
    sprite.UpdatePosition();
    // The fall is half of gravity times age squared: 980 / 2 * 1 = 490, taken from 1000.
    ExpectNear(sprite.m_position, {0, 510, 0});
    ExpectNear(sprite.m_billboard->GetFrame()->GetMatrix()->pos, {0, 510, 0});
    EXPECT_EQ(sprite.m_billboard->GetColor().r, 255);

    // Drawn additively; the blends in force before come back.
    W3dSetRenderState(kit::rsSrcBlend, kit::BlendDestColour);
    W3dSetRenderState(kit::rsDestBlend, kit::BlendZero);
    sprite.Draw();
    // The pair set above is an unusual one, so blends left behind by Draw would show in these
    // reads.
    intptr_t src = 0, dst = 0;
    W3dGetRenderState(kit::rsSrcBlend, &src);
    W3dGetRenderState(kit::rsDestBlend, &dst);
    EXPECT_EQ(src, intptr_t(kit::BlendDestColour));
    EXPECT_EQ(dst, intptr_t(kit::BlendZero));

    // One tick past the lifetime is the first age that kills the sprite, which then lets go of its
    // emitter.
    SetNow(kFrequency + 1);
    sprite.UpdateLifetime();
    EXPECT_EQ(sprite.m_dead, 1);
    EXPECT_EQ(sprite.m_owner, nullptr);
    // Updating a dead sprite again has to cope with the null owner.
    sprite.UpdateLifetime();
    EXPECT_EQ(sprite.m_age, kFrequency + 1);
    BkRefCounted::Release(emitter);
}

TEST_F(BillboardTest, ACrossedQuadDrawsItsBeamAlongTheLocalZAxis)
{
    W3dCrossQuad* beam = W3dCrossQuad::Create();
    ASSERT_NE(beam, nullptr);
    BkRefCounted::AddRef(beam);
    EXPECT_EQ(beam->GetBoundingSphere()->radius, 1.0f);
    EXPECT_EQ(beam->m_vector, (kit::V3d{0, 0, 1}));
    const kit::Rgba red{255, 0, 0, 255};
    beam->SetParameters(2.0f, &red);
    beam->GetFrame()->Translate({0, 0, 10}, kit::Combine::Replace);
    // Emptied first, so that the count below is that of this Render alone.
    PoolUsed() = 0;
    beam->Render();
    // Two quads of four vertices. This is an ASSERT because the reads below need the vertices to
    // be there.
    ASSERT_EQ(PoolUsed(), 8u);
    // Beam vertices: start and end of each crossed quad, before placement.
    auto position = [](int i) {
        // Vertices are kW3dFrameVertexSize bytes apart and begin with the three position floats.
        const float* f = reinterpret_cast<const float*>(Pool() + size_t(i) * kW3dFrameVertexSize);
        return kit::V3d{f[0], f[1], f[2]};
    };
    // z runs from 0 to the 1 of m_vector, although the frame stands at z = 10: the pool holds
    // local positions.
    EXPECT_NEAR(position(0).z, 0.0f, 1e-5f);
    EXPECT_NEAR(position(1).z, 1.0f, 1e-5f);
    // Vertices 0 and 2 lie on opposite sides of the beam, 4 apart for a size of 2, so the size is
    // a half width.
    EXPECT_NEAR(kit::V3dLength(position(0) - position(2)), 4.0f, 1e-4f);
    BkRefCounted::Release(beam);
}

TEST_F(BillboardTest, ATexturedCrossQuadReleasesItsEarlierTexture)
{
    TextureFolder folder({"BEAM_A_TEX", "BEAM_B_TEX"});
    W3dTexturedCrossQuad* beam = W3dTexturedCrossQuad::Create();
    BkRefCounted::AddRef(beam);
    const kit::Rgba white{255, 255, 255, 255};
    beam->SetTexturedParameters(1.0f, &white, "BEAM_A_TEX");
    kit::Texture* a = beam->GetTexture();
    ASSERT_NE(a, nullptr);
    a->AddRef();  // our own reference, so the count can be read after the beam lets go
    const int held = a->RefCount();
    beam->SetTexturedParameters(1.0f, &white, "BEAM_B_TEX");
    // Exactly one reference goes, the beam's own; the one taken above keeps the texture readable.
    EXPECT_EQ(a->RefCount(), held - 1);
    EXPECT_NE(beam->GetTexture(), a);
    a->Destroy();
    beam->SetTexturedParameters(1.0f, &white, "NO_SUCH_TEX");
    // A name that can't be found leaves the beam without a texture instead of keeping the earlier
    // one.
    EXPECT_EQ(beam->GetTexture(), nullptr);
    BkRefCounted::Release(beam);
}

}  // namespace
