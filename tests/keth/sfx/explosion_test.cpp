// Explosions: the flames the energy makes, what an air explosion leaves out,
// the smoke, rock and flare timeline, the burn marks laid by rays down to the
// ground (none over an object), the end of life at D + 4E (the atomic one at
// D), and the energies a script must not be able to abuse.
#include "effectsworld.h"
#include "renderatomics.h"

#include "sfx/kesfxcreate.h"
#include "sfx/w3dexplosion.h"

#include "wbillboardbase.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/world.h"

#include <cmath>
#include <limits>

namespace {

class ExplosionTest : public effectsworld::EffectsWorld {
protected:
    // An explosion of the kind and energy, set up and attached under the
    // scene root at the point (the root holds it).
    W3dSfxExplosion* Attach(BkInt32 kind, float energy, const kit::V3d& at = {0, 0, 0})
    {
        ExplosionParams params;
        params.Init(kind);
        params.energy = energy;
        W3dSfxExplosion* explosion = W3dSfxExplosion::Create();
        EXPECT_EQ(explosion->Setup(params), 1);
        Root()->AddChild(explosion, Root()->GetFrame());
        explosion->SetWorldPosition(at);
        return explosion;
    }
    W3dSfxAtomicExplosion* AttachAtomic(float seconds)
    {
        W3dSfxAtomicExplosion* explosion = W3dSfxAtomicExplosion::Create();
        explosion->SetupDefault(seconds);
        Root()->AddChild(explosion, Root()->GetFrame());
        return explosion;
    }
    // One frame at `seconds`: update, then the placement of the frame.
    static void Frame(W3dSfxExplosion* explosion, double seconds)
    {
        Now(seconds);
        explosion->Update();
        explosion->PreRender();
    }
    bool Attached(W3dNode* node) { return node->GetParent() == Root(); }
    // The atomics of the scene's world that its render walk meets.
    int RenderAtomicsInTheWorld() { return renderatomics::Count(World()); }
    // Frames of 1/30 s up to `seconds`.
    static void FramesUntil(W3dSfxExplosion* explosion, double from, double seconds)
    {
        for (double t = from; t <= seconds + 1e-9; t += 1.0 / 30.0)
            Frame(explosion, t);
    }
};

TEST_F(ExplosionTest, TheEnergyGivesEightFlamesPerUnit)
{
    const struct {
        float energy;
        BkInt32 flames;
    } cases[] = {{0.5f, 4}, {1.0f, 8}, {3.0f, 24}, {0.1f, 0}};
    for (const auto& c : cases) {
        W3dSfxExplosion* explosion = Attach(0, c.energy);
        EXPECT_EQ(explosion->GetFlameCount(), c.flames) << c.energy;
        Root()->RemoveChild(explosion);
    }
    W3dSfxAtomicExplosion* atomic = AttachAtomic(3.0f);
    EXPECT_EQ(atomic->GetFlameCount(), 32);
    EXPECT_EQ(atomic->GetKind(), 1);
    EXPECT_EQ(atomic->GetSmoke(), nullptr);
    EXPECT_EQ(atomic->GetFragments(), nullptr);
}

TEST_F(ExplosionTest, TheAtomicExplosionShowsOnlyTheFlamesStartingBeforeItsEnd)
{
    // 32 flames 0.4 s apart over 3 s: only the first 8 ever grow.
    W3dSfxAtomicExplosion* atomic = AttachAtomic(3.0f);
    std::vector<bool> shown(32, false);
    for (double t = 0.0; t <= 3.0; t += 0.05) {
        Frame(atomic, t);
        for (size_t i = 0; i < shown.size(); ++i)
            if (atomic->GetFlames()[i]->m_scale.x > 0.0f)
                shown[i] = true;
    }
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], i < 8) << i;
    Frame(atomic, 3.0);
    EXPECT_TRUE(Attached(atomic));
    Now(3.00001);
    atomic->Update();
    EXPECT_EQ(RootChildren(), 0u);
}

TEST_F(ExplosionTest, AFlameGrowsToFourHundredTimesEThenShrinks)
{
    W3dSfxExplosion* explosion = Attach(0, 1.0f);
    // Flame 2 starts at 0.2 s, is full at 0.4 s and gone at 0.7 s.
    const struct {
        double t;
        float scale;
    } cases[] = {{0.1, 0.0f}, {0.3, 200.0f}, {0.4, 400.0f}, {0.55, 200.0f}, {0.7, 0.0f}};
    for (const auto& c : cases) {
        Frame(explosion, c.t);
        EXPECT_NEAR(explosion->GetFlames()[2]->m_scale.x, c.scale, 0.01f) << c.t;
    }
}

TEST_F(ExplosionTest, AnAirExplosionHasNoPlateNoMarksAndItsSmokeIsNotLowered)
{
    ExplosionParams params;
    params.Init(1);
    // Even asked for, the plate and the marks are the ground's.
    params.withPlate = 1;
    params.withMarks = 1;
    W3dSfxExplosion* air = W3dSfxExplosion::Create();
    ASSERT_EQ(air->Setup(params), 1);
    Root()->AddChild(air, Root()->GetFrame());
    W3dSfxExplosion* ground = Attach(0, 1.0f);
    Frame(air, 0.1);
    Frame(ground, 0.1);
    EXPECT_EQ(air->GetPlate(), nullptr);
    EXPECT_EQ(air->MarksPlaced(), 0);
    EXPECT_TRUE(air->GetMarks().empty());
    EXPECT_NE(ground->GetPlate(), nullptr);
    EXPECT_EQ(ground->MarksPlaced(), 1);
    ASSERT_NE(air->GetSmoke(), nullptr);
    ASSERT_NE(ground->GetSmoke(), nullptr);
    EXPECT_FLOAT_EQ(air->GetSmoke()->GetFrame()->GetLTM()->pos.y, 0.0f);
    EXPECT_FLOAT_EQ(ground->GetSmoke()->GetFrame()->GetLTM()->pos.y, -50.0f);
}

TEST_F(ExplosionTest, SmokeRisesFromPointFourSecondsForESeconds)
{
    W3dSfxExplosion* explosion = Attach(0, 1.0f);
    const struct {
        double t;
        BkInt32 emitting;
    } cases[] = {{0.0, 0}, {0.39, 0}, {0.4, 1}, {1.39, 1}, {1.41, 0}, {3.0, 0}};
    for (const auto& c : cases) {
        Frame(explosion, c.t);
        EXPECT_EQ(explosion->GetSmoke()->m_emitting, c.emitting) << c.t;
    }
}

TEST_F(ExplosionTest, TheRockStopsAllAtOnceAtOnePointFiveE)
{
    W3dSfxExplosion* explosion = Attach(0, 2.0f);
    W3dRockParticlesEmitter* rock = explosion->GetFragments();
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->m_emitting, 1);
    rock->m_visible = 1;
    FragmentPool* pool = KeGetFragmentPool();
    for (double t = 0.0; t < 2.95; t += 0.1) {
        Frame(explosion, t);
        rock->Update();
        pool->Update();
    }
    // Fragments live 7 s at E = 2, but at 3 s they all stop with the emitter.
    EXPECT_EQ(rock->GetParent(), explosion);
    EXPECT_GT(pool->GetLiveCount(), 0u);
    Frame(explosion, 3.01);
    EXPECT_EQ(rock->GetParent(), nullptr);
    pool->Update();
    EXPECT_EQ(pool->GetLiveCount(), 0u);
}

TEST_F(ExplosionTest, MarksLieOnTheGroundAroundTheBlastButNotOnAnObject)
{
    W3dSfxExplosion* open = Attach(0, 1.0f, {0, 0, 0});
    Frame(open, 0.01);
    ASSERT_EQ(open->GetMarks().size(), 8u);
    for (WBillboardBase* mark : open->GetMarks()) {
        const kit::V3d p = mark->GetFrame()->GetLTM()->pos;
        EXPECT_NEAR(p.y, 3.0f, 1e-3f);
        EXPECT_LE(std::fabs(p.x), 10.0f);
        EXPECT_LE(std::fabs(p.z), 10.0f);
    }
    soup::Soup crate;
    crate.Box({400, 0, 400}, {600, 100, 600}, 0);
    AddProp(crate);
    W3dSfxExplosion* onCrate = Attach(0, 1.0f, {500, 100, 500});
    Frame(onCrate, 0.01);
    EXPECT_EQ(onCrate->MarksPlaced(), 1);
    EXPECT_TRUE(onCrate->GetMarks().empty());
}

TEST_F(ExplosionTest, MarksFadeInThenSlowlyOut)
{
    W3dSfxExplosion* explosion = Attach(0, 1.0f);
    // Fade-in time: (0.1 s / 3) x 8 flames = 0.2666 s; the end at 11 s.
    const struct {
        double t;
        int alpha;
    } cases[] = {{0.1, 95}, {0.5, 243}, {5.5, 127}};
    for (const auto& c : cases) {
        Frame(explosion, c.t);
        ASSERT_FALSE(explosion->GetMarks().empty());
        EXPECT_NEAR(explosion->GetMarks()[0]->GetColor().a, c.alpha, 1) << c.t;
    }
}

TEST_F(ExplosionTest, TheExplosionLeavesAtDPlusFourE)
{
    W3dSfxExplosion* explosion = Attach(0, 0.5f);
    // D = 7 s, 4E = 2 s.
    Frame(explosion, 9.0);
    EXPECT_TRUE(Attached(explosion));
    Now(9.00001);
    explosion->Update();
    EXPECT_EQ(RootChildren(), 0u);
}

TEST_F(ExplosionTest, FinishedPartsLeaveTheWorld)
{
    // E = 1: flame i burns from 0.1 i s for 0.5 s, the plate spreads for
    // 0.5 s, the sphere fades within a second. Without smoke or rock, whose
    // emitters are timed apart.
    const auto withoutSmokeOrRock = [this](BkInt32 kind) {
        ExplosionParams params;
        params.Init(kind);
        params.withSmoke = 0;
        params.withFragments = 0;
        W3dSfxExplosion* explosion = W3dSfxExplosion::Create();
        EXPECT_EQ(explosion->Setup(params), 1);
        Root()->AddChild(explosion, Root()->GetFrame());
        return explosion;
    };
    W3dSfxExplosion* ground = withoutSmokeOrRock(0);
    ASSERT_EQ(ground->GetFlameCount(), 8);
    auto inWorld = [](WBillboardBase* quad) { return quad->GetWorld() != nullptr; };
    FramesUntil(ground, 0.0, 0.1);
    EXPECT_TRUE(inWorld(ground->GetFlames()[0]));
    EXPECT_TRUE(inWorld(ground->GetPlate()));
    FramesUntil(ground, 0.1, 0.6);
    EXPECT_FALSE(inWorld(ground->GetFlames()[0]));
    EXPECT_TRUE(inWorld(ground->GetFlames()[7]));
    EXPECT_FALSE(inWorld(ground->GetPlate()));
    FramesUntil(ground, 0.6, 1.3);
    for (WBillboardBase* flame : ground->GetFlames())
        EXPECT_FALSE(inWorld(flame));
    EXPECT_EQ(ground->GetShockSphere(), nullptr);  // no sphere object in this folder
    // The marks are still seen, and the explosion's visibility with them.
    ASSERT_FALSE(ground->GetMarks().empty());
    EXPECT_EQ(RenderAtomicsInTheWorld(), 1 + int(ground->GetMarks().size()));
    Root()->RemoveChild(ground);

    // An air explosion without rock leaves nothing in the world once its
    // flames, flare and sphere are over and its smoke (puffed from 0.4 s to
    // 1.4 s, each puff living 2 s) is gone, though it lives on to D + 4E.
    ExplosionParams params;
    params.Init(1);
    params.withFragments = 0;
    W3dSfxExplosion* air = W3dSfxExplosion::Create();
    ASSERT_EQ(air->Setup(params), 1);
    Now(2.0);
    Root()->AddChild(air, Root()->GetFrame());
    FramesUntil(air, 2.0, 2.1);
    EXPECT_GT(RenderAtomicsInTheWorld(), 1);
    FramesUntil(air, 2.1, 3.3);
    EXPECT_EQ(RenderAtomicsInTheWorld(), 1);  // the smoke emitter's
    EXPECT_EQ(air->GetSmoke()->GetParent(), air);
    FramesUntil(air, 3.3, 5.45);
    EXPECT_TRUE(Attached(air));
    EXPECT_EQ(air->GetSmoke()->GetParent(), nullptr);
    EXPECT_EQ(RenderAtomicsInTheWorld(), 0);
}

TEST_F(ExplosionTest, AnEnergyThatIsNoNumberIsRefusedAndAHugeOneClamped)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        ExplosionParams params;
        params.energy = bad;
        W3dSfxExplosion* explosion = W3dSfxExplosion::Create();
        BkRefCounted::AddRef(explosion);
        EXPECT_EQ(explosion->Setup(params), 0);
        EXPECT_EQ(explosion->GetFlameCount(), 0);
        BkRefCounted::Release(explosion);

        KeExplosionParams request = KeExplosionParams::ForKind(0);
        request.energy = bad;
        testing::internal::CaptureStdout();
        EXPECT_EQ(KeCreateExplosion(request), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("nothing shown"), std::string::npos);
    }
    const struct {
        float energy, taken;
        BkInt32 flames;
    } cases[] = {{1e9f, 100.0f, 800}, {100.5f, 100.0f, 800}, {-3.0f, 0.0f, 0}};
    for (const auto& c : cases) {
        W3dSfxExplosion* explosion = Attach(0, c.energy);
        EXPECT_EQ(explosion->GetEnergy(), c.taken);
        EXPECT_EQ(explosion->GetFlameCount(), c.flames);
        Root()->RemoveChild(explosion);
    }
}

TEST_F(ExplosionTest, InitFillsEveryFieldForAnyKind)
{
    ExplosionParams ground;
    ground.Init(0);
    ExplosionParams odd;
    odd.kind = 77;
    odd.energy = -1.0f;
    odd.flameTexture.clear();
    odd.withSmoke = 0;
    odd.Init(5);
    EXPECT_EQ(odd.kind, 5);
    EXPECT_EQ(odd.duration, Ticks(7.0));
    EXPECT_EQ(odd.energy, 1.0f);
    EXPECT_EQ(odd.flameTexture, "EX_FLAME_TEX");
    EXPECT_EQ(odd.plateTexture, "EX_PLATE_TEX");
    EXPECT_EQ(odd.markTexture, "EX_MARK_TEX");
    const BkInt32 flags[] = {odd.wideFlames, odd.withSmoke, odd.withFragments, odd.withPlate, odd.withShockSphere,
                             odd.withMarks};
    for (BkInt32 flag : flags)
        EXPECT_EQ(flag, 1);
    ExplosionParams air;
    air.Init(1);
    EXPECT_EQ(air.withPlate, 0);
    EXPECT_EQ(air.withMarks, 0);
    EXPECT_EQ(air.withShockSphere, 1);
}

TEST_F(ExplosionTest, TheGameRequestBuildsTheExplosionAndTheAtomicOne)
{
    KeSfxRequest request;
    request.kind = KeSfxKind::Explosion;
    request.explosion = KeExplosionParams::ForKind(1);
    request.explosion.energy = 2.0f;
    W3dNode* node = KeCreateSfx(request);
    ASSERT_NE(node, nullptr);
    auto* explosion = BkCast<W3dSfxExplosion>(node);
    ASSERT_NE(explosion, nullptr);
    EXPECT_EQ(explosion->GetKind(), 1);
    EXPECT_EQ(explosion->GetFlameCount(), 16);
    Root()->AddChild(node, Root()->GetFrame());

    request.kind = KeSfxKind::AtomicExplosion;
    request.atomicSetup = 3.0f;
    W3dNode* atomic = KeCreateSfx(request);
    ASSERT_NE(BkCast<W3dSfxAtomicExplosion>(atomic), nullptr);
    EXPECT_EQ(BkCast<W3dSfxAtomicExplosion>(atomic)->GetDuration(), Ticks(3.0));
    Root()->AddChild(atomic, Root()->GetFrame());
}

TEST_F(ExplosionTest, AnAtomicExplosionWithoutATimeIsNotSetUpAndLeavesAtOnce)
{
    for (float seconds : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        W3dSfxAtomicExplosion* atomic = AttachAtomic(seconds);
        EXPECT_EQ(atomic->IsSetUp(), 0);
        EXPECT_EQ(atomic->GetFlameCount(), 0);
        atomic->Update();  // may delete it
        EXPECT_EQ(RootChildren(), 0u);
    }
}

TEST_F(ExplosionTest, NoFlareIsBuiltWithoutACamera)
{
    W3dSfxExplosion* explosion = Attach(0, 1.0f);
    EXPECT_EQ(explosion->GetFlare(), nullptr);
    // Its description is the seven lens sprites flashing at 0.5E.
    const FlareSpriteDesc& desc = explosion->GetFlareDescription();
    EXPECT_EQ(desc.textureNames.size(), 7u);
    EXPECT_FLOAT_EQ(desc.flashIntensity, 0.5f);
    for (double t = 0.0; t < 1.0; t += 0.1)
        Frame(explosion, t);
}

}  // namespace
