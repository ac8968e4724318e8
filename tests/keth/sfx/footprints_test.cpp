// The stage's footprints and foot dust: footprints borrowed from their pool
// (the oldest recycled when full), fading over their lifetime, stopped when
// their emitter leaves the scene; the dust burst of five puffs.
#include "effectsworld.h"

#include "sfx/kefootsteps.h"
#include "sfx/kefxpools.h"
#include "sfx/w3dfootprintemitter.h"

#include "w3dparticlesemitter.h"
#include "wbillboardbase.h"

using effectsworld::kFrequency;

namespace {

// Drives the footprint pool through one emitter placed under the scene root. Step borrows a print
// with a five-second lifetime, and At moves the game clock and then runs the pool's Update and
// PreRender, in that order, as a frame would. The fixture keeps its own reference on the emitter,
// so a test can take it out of the scene and go on using it. A print that ends is first marked
// dead, and the live count is read after a further pool Update.
class FootPrintTest : public effectsworld::EffectsWorld {
protected:
    void SetUp() override
    {
        EffectsWorld::SetUp();
        m_emitter = W3dFootPrintParticlesEmitter::Create();
        ASSERT_NE(m_emitter, nullptr);
        // This reference belongs to the fixture. The parent's hold ends at RemoveChild, and
        // without this one the emitter would be destroyed there while tests still use it.
        BkRefCounted::AddRef(m_emitter);
        m_scene->GetRootNode()->AddChild(m_emitter);
    }
    void TearDown() override
    {
        // The parent can be null here, since one test detaches the emitter itself.
        if (W3dNode* parent = m_emitter->GetParent())
            parent->RemoveChild(m_emitter);
        BkRefCounted::Release(m_emitter);
        EffectsWorld::TearDown();
    }

    static FadingQuadPool& Prints() { return *KeGetFootPrintPool(); }
    void Step(float x) { m_emitter->AddFootPrint({x, 0, 0}, {0, 1, 0}, {0, 0, 1}, 5 * kFrequency); }
    static void At(double seconds)
    {
        Now(seconds);
        Prints().Update();
        Prints().PreRender();
    }

    W3dFootPrintParticlesEmitter* m_emitter = nullptr;
};

TEST_F(FootPrintTest, AFootPrintLiesOnTheGroundInTheSceneWithItsLongSideAlongTheWalk)
{
    Step(10.0f);
    ASSERT_EQ(Prints().GetLiveCount(), 1u);
    // The ring starts empty, so the first borrowed print lands in slot 0.
    FadingQuadEffect* print = Prints().GetElement(0);
    EXPECT_EQ(print->m_owner, m_emitter);
    EXPECT_EQ(print->m_lifetime, 5 * kFrequency);
    ASSERT_NE(print->m_quad, nullptr);
    EXPECT_EQ(print->m_quad->GetWorld(), m_emitter->GetWorld());
    EXPECT_NE(print->m_quad->GetWorld(), nullptr);
    EXPECT_EQ(print->m_quad->m_scale.x, 35.0f);
    EXPECT_EQ(print->m_quad->m_scale.y, 40.0f);
    EXPECT_EQ(print->m_quad->m_scale.z, 35.0f);
}

TEST_F(FootPrintTest, WithNinetyNineLiveTheNextFootPrintRecyclesTheOldest)
{
    for (int i = 0; i < 99; ++i)
        Step(float(i));
    ASSERT_EQ(Prints().GetLiveCount(), 99u);
    // Must be read before the next Step. The 99 prints fill slots 0 to 98 with the tail at 0, and
    // the hundredth moves the tail to 1.
    FadingQuadEffect* oldest = Prints().GetElement(Prints().GetRing().tail);
    Step(99.0f);
    EXPECT_EQ(Prints().GetLiveCount(), 99u);
    EXPECT_EQ(Prints().GetRing().tail, 1u);
    // The oldest went (its quad out of the world) and the ring never holds 100.
    EXPECT_TRUE(oldest->m_dead);
    EXPECT_EQ(oldest->m_owner, nullptr);
    EXPECT_EQ(oldest->m_quad->GetWorld(), nullptr);
}

TEST_F(FootPrintTest, AFootPrintFadesFromAlpha150ToNothingOverItsLifetimeThenStops)
{
    Step(0.0f);
    FadingQuadEffect* print = Prints().GetElement(0);
    m_emitter->Update();  // visible wherever the camera looks
    // Alpha falls as 150 x (1 - t / 5), so 2.5 s gives 75. At exactly 5 s the print is fully
    // transparent but not yet dead: the end of the lifetime still counts as alive.
    const struct {
        double seconds;
        int alpha;
    } cases[] = {{0.0, 150}, {2.5, 75}, {5.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        At(c.seconds);
        EXPECT_FALSE(print->m_dead);
        EXPECT_NEAR(print->m_quad->GetColor().a, c.alpha, 1);
    }
    // Just past the lifetime the print is dead by the end of the frame. The extra Update below
    // then leaves it out of the live count, with its age parked one tick beyond its lifetime.
    At(5.000001);
    EXPECT_TRUE(print->m_dead);
    Prints().Update();
    EXPECT_EQ(print->m_age, print->m_lifetime + 1);  // a stopped element
    EXPECT_EQ(Prints().GetLiveCount(), 0u);
}

TEST_F(FootPrintTest, AnEmitterThatLeavesTheSceneStopsItsFootPrints)
{
    Step(0.0f);
    Step(1.0f);
    // Leaving the scene must clear the owner as well as stop the prints, so that none keeps a
    // pointer to an emitter that may be destroyed next.
    m_scene->GetRootNode()->RemoveChild(m_emitter);
    Prints().ForEachLive([](FadingQuadEffect& e) {
        EXPECT_TRUE(e.m_dead);
        EXPECT_EQ(e.m_owner, nullptr);
    });
    Prints().Update();
    EXPECT_EQ(Prints().GetLiveCount(), 0u);
    Step(2.0f);  // out of the scene: still borrowed, drawn nowhere
    EXPECT_EQ(Prints().GetLiveCount(), 1u);
}

TEST_F(FootPrintTest, TheFootDustRecordGivesABurstOfFivePuffsAboutTheFoot)
{
    const std::vector<std::string>* textures = nullptr;
    W3dSmokeEmitterParams params = KeFootDustParams(textures);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(*textures, std::vector<std::string>{"FO_DUST_TEX"});
    EXPECT_EQ(params.textures, textures);
    EXPECT_EQ(params.lifetime, BkInt64(0.8 * double(kFrequency)));
    W3dSmokeParticlesEmitterNoCull* dust = W3dSmokeParticlesEmitterNoCull::Create();
    BkRefCounted::AddRef(dust);
    m_scene->GetRootNode()->AddChild(dust);
    dust->SetParameters(params);
    // The bounds below allow 5 units either side of the foot in x and z: 95 to 105 about 100, and
    // 195 to 205 about 200.
    dust->EmitBurst(kKeFootDustCount, {100, 0, 200});
    int puffs = 0;
    W3dGetSmokeParticlePool()->ForEachLive([&](W3dTimedQuadHolder& h) {
        EXPECT_GE(h.m_startPosition.x, 95.0f);
        EXPECT_LE(h.m_startPosition.x, 105.0f);
        EXPECT_GE(h.m_startPosition.z, 195.0f);
        EXPECT_LE(h.m_startPosition.z, 205.0f);
        ++puffs;
    });
    EXPECT_EQ(puffs, 5);
    m_scene->GetRootNode()->RemoveChild(dust);
    BkRefCounted::Release(dust);
}

TEST_F(FootPrintTest, WithoutARunningStageFootStepsLeaveNothing)
{
    KeAddFootPrint(nullptr, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, kFrequency);
    KeEmitFootDust({0, 0, 0});
    EXPECT_EQ(Prints().GetLiveCount(), 0u);
    EXPECT_EQ(W3dGetSmokeParticlePool()->GetLiveCount(), 0u);
}

}  // namespace
