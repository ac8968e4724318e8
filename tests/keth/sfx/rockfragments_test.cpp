// Rock fragments: the emitter's draws, the ballistic path with its full
// g x 9.81 x t^2 fall, the five-point tail clamped to the start while the
// fragment is young, the nine-fragment limit of the pool (a full ring with a
// due count of 1 recycles and emits nothing), the first record kept, and
// the `steam` command.
#include "effectsworld.h"

#include "sfx/w3drockemitter.h"

#include "bkcommand.h"
#include "wbillboardbase.h"

#include "kit/frame.h"

#include <cmath>

namespace {

// Runs rock emitters against the game clock and checks the fragments they put into one shared
// pool. An emitter's Update turns the time passed and the record's rate into new fragments, the
// pool's Update ages them, and the pool's PreRender places their quads and builds their tails, so
// the tests call them in that order. Live sorts out one emitter's fragments by their owner. The
// emitter keeps a pointer to its record and not a copy, so a record has to stay alive for as long
// as its emitter is updated.
class RockFragmentsTest : public effectsworld::EffectsWorld {
protected:
    // An emitter of the record, attached at the point and emitting.
    W3dRockParticlesEmitter* Attach(const FragmentParams* params, const kit::V3d& at = {100, 50, -20})
    {
        W3dRockParticlesEmitter* rock = W3dRockParticlesEmitter::Create();
        rock->SetParameters(params);
        Root()->AddChild(rock, Root()->GetFrame());
        // The world position is set after the emitter has its parent, so that it is worked out
        // against the frame it will really hang under.
        rock->SetWorldPosition(at);
        rock->m_visible = 1;
        rock->SetEmitting(1);
        return rock;
    }
    static FragmentPool* Pool() { return KeGetFragmentPool(); }
    // The fragments of the emitter, oldest first.
    static std::vector<FragmentEffect*> Live(const W3dRockParticlesEmitter* rock)
    {
        // The order is that of the pool's own walk, so two results can be compared as a whole to
        // see whether any fragment was replaced.
        std::vector<FragmentEffect*> out;
        Pool()->ForEachLive([&](FragmentEffect& e) {
            if (e.m_owner == rock)
                out.push_back(&e);
        });
        return out;
    }
    static FragmentParams Record(float rate)
    {
        FragmentParams p;
        p.rate = rate;
        // Ten seconds is longer than any test here lets the clock run, so no fragment dies of age
        // and the counts depend on emission and recycling alone.
        p.lifetime = Ticks(10.0);
        p.gravityScale = 100.0f;
        return p;
    }
};

TEST_F(RockFragmentsTest, TheDefaultsOfTheRecord)
{
    FragmentParams p;
    // Both fields are changed before Init, to tell the one it resets (rate goes back to 10) from
    // the one it leaves alone.
    p.gravityScale = 7.0f;
    p.rate = 1.0f;
    p.Init();
    EXPECT_EQ(p.rate, 10.0f);
    EXPECT_EQ(p.lifetime, Ticks(2.0));
    EXPECT_EQ(p.speed, 1500.0f);
    EXPECT_EQ(p.size, 40.0f);
    EXPECT_EQ(p.spare, 0.6f);
    EXPECT_EQ(p.boxA.x, -4.0f);
    EXPECT_EQ(p.boxB.z, 4.0f);
    ASSERT_EQ(p.textures.size(), 1u);
    EXPECT_EQ(p.textures[0], "EX_FRAG_TEX");
    EXPECT_EQ(p.gravityScale, 7.0f);  // Init leaves it
}

TEST_F(RockFragmentsTest, AtMostNineFragmentsFlyAndAFullRingEmitsNoneForOneDue)
{
    const FragmentParams params = Record(10.0f);
    W3dRockParticlesEmitter* rock = Attach(&params);
    // 0.95 s at 10 a second is 9.5, so nine whole fragments are due, just as many as the pool can
    // hold.
    Now(0.95);
    rock->Update();
    EXPECT_EQ(Live(rock).size(), 9u);
    const std::vector<FragmentEffect*> before = Live(rock);
    // One more due: floor(1 x 0.7) = 0 recycled, none emitted.
    Now(1.0);
    rock->Update();
    Pool()->Update();
    // The same pointers in the same order: not even the oldest fragment gave way.
    EXPECT_EQ(Live(rock), before);
    EXPECT_EQ(Pool()->GetLiveCount(), 9u);
    // Ten due at once: seven oldest recycled, seven new.
    Now(2.0);
    rock->Update();
    Pool()->Update();
    // Ten due give 10 x 0.7 = 7 recycled. Two of the nine stay and seven new ones join them, so
    // the count is 9 again and three of the ten due are not emitted.
    EXPECT_EQ(Pool()->GetLiveCount(), 9u);
    // The ring never fills its last slot, so its limit is one below its capacity.
    EXPECT_LE(Pool()->GetLiveCount(), Pool()->GetCapacity() - 1);
}

TEST_F(RockFragmentsTest, OneDrawSizesTheFragmentAndWeighsItsFall)
{
    FragmentParams params = Record(1.0f);
    params.size = 40.0f;
    params.speed = 1000.0f;
    W3dRockParticlesEmitter* rock = Attach(&params);
    // Five seconds at one a second give five fragments, each with its own draw to check.
    Now(5.0);
    rock->Update();
    const std::vector<FragmentEffect*> live = Live(rock);
    ASSERT_EQ(live.size(), 5u);
    for (const FragmentEffect* f : live) {
        // The draw is found again from the size, because the same number also sets the weight. A
        // draw of 0.5 makes a size of 20 and a gravity of (0.5 + 1) x 0.5 x 100 = 75.
        const float d = f->m_size / params.size;
        EXPECT_NEAR(f->m_gravity, (d + 1.0f) * 0.5f * 100.0f, 1e-3f);
        EXPECT_EQ(f->m_quad->m_scale.x, f->m_size);
        // In the box about the emitter.
        EXPECT_GE(f->m_start.x, 96.0f);
        EXPECT_LE(f->m_start.x, 104.0f);
        // Attach puts the emitter at (100, 50, -20) unless told otherwise, and the record's box
        // reaches 4 units to either side.
        EXPECT_GE(f->m_start.y, 46.0f);
        EXPECT_LE(f->m_start.y, 54.0f);
        // Sideways the speed is spread over half of 1000 in either direction. Upwards it runs from
        // 0 to the full 1000, so no fragment starts downwards.
        EXPECT_LE(std::fabs(f->m_velocity.x), 500.0f);
        EXPECT_GE(f->m_velocity.y, 0.0f);
        EXPECT_LE(f->m_velocity.y, 1000.0f);
        EXPECT_EQ(f->m_lifetime, Ticks(10.0));
    }
}

TEST_F(RockFragmentsTest, TheFragmentFliesOnItsPathWithTheFullFall)
{
    const FragmentParams params = Record(1.0f);
    W3dRockParticlesEmitter* rock = Attach(&params);
    Now(1.0);
    rock->Update();
    ASSERT_EQ(Live(rock).size(), 1u);
    FragmentEffect* f = Live(rock)[0];
    // The random draw is overwritten with fixed values. The fragment was born at 1.0 s, so at 1.5
    // s it is half a second old.
    f->m_start = {10, 20, 30};
    f->m_velocity = {100, 400, -50};
    f->m_gravity = 2.0f;
    Now(1.5);
    Pool()->Update();
    Pool()->PreRender();
    // y = 20 + 0.5 x (400 - 0.5 x 2 x 9.81)
    const kit::V3d p = f->m_quad->GetFrame()->GetLTM()->pos;
    EXPECT_NEAR(p.x, 60.0f, 1e-3f);
    // The climb is 400 x 0.5 = 200 and the fall 2 x 9.81 x 0.5 x 0.5 = 4.905, with no further
    // half, so y is 215.095.
    EXPECT_NEAR(p.y, 20.0f + 0.5f * (400.0f - 0.5f * 2.0f * 9.81f), 1e-3f);
    EXPECT_NEAR(p.z, 5.0f, 1e-3f);
    ASSERT_EQ(f->m_tailCount, 5);
    EXPECT_NEAR(f->m_tail[0].x, 60.0f, 1e-3f);
    // The tail points lie 0.05 s apart, so the fifth shows the fragment 0.2 s ago, at age 0.3 s: x
    // = 10 + 30 = 40.
    EXPECT_NEAR(f->m_tail[4].x, 10.0f + 100.0f * 0.3f, 1e-3f);
}

TEST_F(RockFragmentsTest, AYoungFragmentHasItsTailClampedToItsStart)
{
    const FragmentParams params = Record(1.0f);
    W3dRockParticlesEmitter* rock = Attach(&params);
    Now(1.0);
    rock->Update();
    FragmentEffect* f = Live(rock)[0];
    f->m_start = {0, 0, 0};
    f->m_velocity = {100, 0, 0};
    f->m_gravity = 0.0f;
    Now(1.1);  // 0.1 s old
    Pool()->Update();
    Pool()->PreRender();
    ASSERT_EQ(f->m_tailCount, 5);
    // The points stand for ages 0.1, 0.05, 0, -0.05 and -0.1 s. Ages below 0 count as 0, so the
    // last three all sit on the start.
    const float expected[] = {10.0f, 5.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(f->m_tail[k].x, expected[k], 1e-3f) << k;
    // The time update empties the tail; the next placement rebuilds it.
    Pool()->Update();
    EXPECT_EQ(f->m_tailCount, 0);
}

TEST_F(RockFragmentsTest, TheFirstRecordStays)
{
    const FragmentParams first = Record(2.0f);
    const FragmentParams second = Record(50.0f);
    W3dRockParticlesEmitter* rock = Attach(&first);
    rock->SetParameters(&second);
    EXPECT_EQ(rock->GetParameters(), &first);
    Now(1.0);
    rock->Update();
    // Two a second for one second give 2. The second record's rate of 50 would have filled the
    // pool to its nine.
    EXPECT_EQ(Live(rock).size(), 2u);
}

TEST_F(RockFragmentsTest, WithoutARecordOrWhenNotEmittingNothingFlies)
{
    W3dRockParticlesEmitter* bare = Attach(nullptr);
    const FragmentParams params = Record(5.0f);
    W3dRockParticlesEmitter* idle = Attach(&params);
    idle->SetEmitting(0);
    // At 5 a second for 3 s the idle emitter would have 15 fragments due, so an empty pool shows
    // that the switch holds them back.
    Now(3.0);
    bare->Update();
    idle->Update();
    EXPECT_EQ(Pool()->GetLiveCount(), 0u);
}

TEST_F(RockFragmentsTest, LeavingTheSceneStopsTheEmittersFragments)
{
    const FragmentParams params = Record(4.0f);
    W3dRockParticlesEmitter* rock = Attach(&params);
    // Without this reference, removal from the scene could destroy the emitter, and the test could
    // no longer ask for the fragments it owns.
    BkRefCounted::AddRef(rock);
    Now(1.0);
    rock->Update();
    ASSERT_EQ(Live(rock).size(), 4u);
    Root()->RemoveChild(rock);
    // The fragments go at the removal itself, while the emitter is still alive, and not only when
    // it is destroyed.
    EXPECT_TRUE(Live(rock).empty());
    BkRefCounted::Release(rock);
}

TEST_F(RockFragmentsTest, SteamWithoutACameraMakesNothingAndAsksForHelp)
{
    testing::internal::CaptureStdout();
    const BkInt32 result = BkCommandRegistry::Instance()->ExecuteLine("steam");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(RootChildren(), 0u);
    // The line returns 1 although nothing was made, so the empty scene and the printed text are
    // what show the refusal.
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("18 !"), std::string::npos) << out;
}

}  // namespace
