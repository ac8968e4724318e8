// The falling smoke: puffs due at the record's rate during the emission time,
// borrowed from their pool (30 % of a request recycled from the oldest when
// full), moving by their own sway and fall, and the emitter leaving its parent
// once the last puff's lifetime is over, also in the middle of the walk that
// updates its parent's children.
#include "effectsworld.h"

#include "sfx/kefxpools.h"
#include "sfx/kesfxcreate.h"
#include "sfx/w3dsmokegravityemitter.h"

#include "bkref.h"
#include "wbillboardbase.h"

#include <cmath>
#include <string>
#include <vector>

using effectsworld::kFrequency;

namespace {

class GravitySmokeTest : public effectsworld::EffectsWorld {
protected:
    static GravitySmokePool& Puffs() { return *KeGetGravitySmokePool(); }

    static W3dSmokeGravityEmitterParams Record(float rate, double emission, double lifetime, float fallScale)
    {
        static const std::vector<std::string> textures{"NO_SUCH_TEX"};
        W3dSmokeGravityEmitterParams p;
        p.rate = rate;
        p.boxA = {-10, -10, -10};
        p.boxB = {10, 10, 10};
        p.lifetime = BkInt64(lifetime * double(kFrequency));
        p.rise = 50.0f;
        p.swayAmplitude = 20.0f;
        p.swayFrequency = 3.0f;
        p.size = 3.0f;
        p.growth = 5.0f;
        p.colourStart = {255, 255, 255, 250};
        p.colourEnd = {255, 255, 255, 0};
        p.textures = &textures;
        p.duration = BkInt64(emission * double(kFrequency));
        p.fallScale = fallScale;
        return p;
    }
    // A new emitter under the scene root (which holds its only reference).
    W3dSmokeGravityParticlesEmitterAutoStop* Start(const W3dSmokeGravityEmitterParams& record,
                                                   const kit::V3d& at = {100, 50, -20})
    {
        W3dSmokeGravityParticlesEmitterAutoStop* emitter = W3dSmokeGravityParticlesEmitterAutoStop::Create();
        EXPECT_NE(emitter, nullptr);
        emitter->SetParameters(record);
        m_scene->GetRootNode()->AddChild(emitter);
        emitter->SetWorldPosition(at);
        return emitter;
    }
};

TEST_F(GravitySmokeTest, PuffsAreDueAtTheRateDuringTheEmissionTimeThenTheEmitterLeaves)
{
    W3dSmokeGravityParticlesEmitterAutoStop* emitter = Start(Record(12.0f, 1.0, 0.5, 1.0f));
    BkRef alive(emitter);
    BkUInt32 taken = 0;
    // Thirty frames a second: the count follows floor(t x 12) over the
    // emission second, then stays; the emitter goes after 1.5 s.
    for (int frame = 1; frame <= 60; ++frame) {
        const double t = frame / 30.0;
        Now(t);
        m_scene->GetRootNode()->UpdateTree();
        if (t <= 1.0) {
            taken = emitter->m_emitted;
            const double seconds = double(BkGameTimer::Instance()->m_total) / double(kFrequency);
            EXPECT_EQ(taken, BkUInt32(std::floor(seconds * 12.0))) << t;
            EXPECT_EQ(emitter->m_emitting, 1);
        } else if (t <= 1.5) {
            EXPECT_EQ(emitter->m_emitted, taken) << t;
            EXPECT_EQ(emitter->m_emitting, 0);
        }
        Puffs().Update();
        EXPECT_LE(Puffs().GetLiveCount(), 39u);
        if (t > 1.5 + 1e-9)
            break;
    }
    EXPECT_EQ(taken, 12u);
    EXPECT_EQ(alive.Get(), nullptr);  // out of its parent and gone
    EXPECT_EQ(RootChildren(), 0u);
}

TEST_F(GravitySmokeTest, APuffSwaysBySinOfAgeTimesFrequencyPlusPhaseAndFalls)
{
    W3dSmokeGravityParticlesEmitterAutoStop* emitter = Start(Record(1.0f, 5.0, 4.0, 2.0f));
    Now(1.0);
    emitter->Update();
    ASSERT_EQ(Puffs().GetLiveCount(), 1u);
    GravitySmokeEffect* puff = Puffs().GetElement(0);
    EXPECT_EQ(puff->m_owner, emitter);
    // Between half and all of the fall scale; the start inside the box about
    // the emitter.
    EXPECT_GE(puff->m_fall, 1.0f);
    EXPECT_LT(puff->m_fall, 2.0f);
    EXPECT_NEAR(puff->m_startPosition.x, 100, 10);
    EXPECT_NEAR(puff->m_startPosition.y, 50, 10);
    EXPECT_NEAR(puff->m_startPosition.z, -20, 10);
    EXPECT_EQ(puff->m_quad->GetWorld(), emitter->GetWorld());
    emitter->m_visible = 1;
    for (double s : {0.0, 0.5, 1.25, 3.0}) {
        SCOPED_TRACE(s);
        Now(1.0 + s);
        Puffs().Update();
        Puffs().PreRender();
        const float a = 20.0f, f = 3.0f;
        const float sf = float(s);
        EXPECT_NEAR(puff->m_position.x, puff->m_startPosition.x + sf * a * std::sin(sf * f + puff->m_swayPhaseX),
                    1e-3);
        EXPECT_NEAR(puff->m_position.y, puff->m_startPosition.y - 9.81f * puff->m_fall * sf * sf + 50.0f * sf, 1e-2);
        EXPECT_NEAR(puff->m_position.z, puff->m_startPosition.z + sf * a * std::sin(sf * f + puff->m_swayPhaseZ),
                    1e-3);
        EXPECT_NEAR(puff->m_quad->m_scale.x, 3.0f + 5.0f * sf, 1e-4);
        EXPECT_NEAR(puff->m_quad->GetColor().a, 250.0 * (1.0 - s / 4.0), 1.0);
    }
}

TEST_F(GravitySmokeTest, WithFallScaleZeroThePuffsRiseAsPlainSmoke)
{
    W3dSmokeGravityParticlesEmitterAutoStop* emitter = Start(Record(1.0f, 5.0, 4.0, 0.0f));
    Now(1.0);
    emitter->Update();
    ASSERT_EQ(Puffs().GetLiveCount(), 1u);
    GravitySmokeEffect* puff = Puffs().GetElement(0);
    emitter->m_visible = 1;
    Now(3.0);
    Puffs().Update();
    Puffs().PreRender();
    EXPECT_NEAR(puff->m_position.y, puff->m_startPosition.y + 100.0f, 1e-3);
}

TEST_F(GravitySmokeTest, AnEmitterThatNeverEmittedStillLeavesAtEmissionPlusLifetime)
{
    Start(Record(0.0f, 1.0, 0.5, 1.0f));
    const struct {
        double seconds;
        size_t children;
    } cases[] = {{1.0, 1}, {1.5, 1}, {1.500001, 0}};
    for (const auto& c : cases) {
        Now(c.seconds);
        m_scene->GetRootNode()->UpdateTree();
        EXPECT_EQ(RootChildren(), c.children) << c.seconds;
    }
    EXPECT_EQ(Puffs().GetLiveCount(), 0u);
}

TEST_F(GravitySmokeTest, AnEmitterLeavingInTheWalkOfItsParentLeavesItsSiblingsUpdatedAndStopsItsPuffs)
{
    // Between two siblings that keep emitting, one that is over.
    W3dSmokeGravityParticlesEmitterAutoStop* first = Start(Record(2.0f, 10.0, 1.0, 1.0f));
    W3dSmokeGravityParticlesEmitterAutoStop* ending = Start(Record(2.0f, 0.5, 0.5, 1.0f));
    W3dSmokeGravityParticlesEmitterAutoStop* last = Start(Record(2.0f, 10.0, 1.0, 1.0f));
    BkRef alive(ending);
    Now(0.5);
    m_scene->GetRootNode()->UpdateTree();
    const BkUInt32 endingPuffs = ending->m_emitted;
    EXPECT_EQ(endingPuffs, 1u);
    Now(1.2);
    m_scene->GetRootNode()->UpdateTree();
    EXPECT_EQ(alive.Get(), nullptr);
    ASSERT_EQ(RootChildren(), 2u);
    EXPECT_EQ(first->m_emitted, 2u);
    EXPECT_EQ(last->m_emitted, 2u);  // the walk went on past the one that left
    Puffs().Update();
    BkUInt32 owned = 0;
    Puffs().ForEachLive([&](GravitySmokeEffect& puff) { owned += puff.m_owner ? 1 : 0; });
    EXPECT_EQ(owned, 4u);  // two each from the emitters that stay
}

TEST_F(GravitySmokeTest, AFullPoolRecyclesThirtyPercentOfARequestFromItsOldest)
{
    W3dSmokeGravityParticlesEmitterAutoStop* emitter = Start(Record(10.0f, 2000.0, 2000.0, 1.0f));
    Now(3.95);
    emitter->Update();
    ASSERT_EQ(Puffs().GetLiveCount(), 39u);
    const struct {
        double seconds;
        BkUInt32 due;
        BkUInt32 recycled;
    } cases[] = {
        {4.05, 1, 0},        // floor(0.3): a full ring gives nothing
        {5.05, 10, 3},       // floor(3)
        {1000.0, 9950, 12},  // the request bounded by the capacity: floor(40 x 0.3)
    };
    BkUInt32 tail = Puffs().GetRing().tail;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const BkUInt32 before = emitter->m_emitted;
        Now(c.seconds);
        emitter->Update();
        EXPECT_EQ(emitter->m_emitted - before, c.due);
        EXPECT_EQ(Puffs().GetLiveCount(), 39u);
        EXPECT_EQ((Puffs().GetRing().tail + 40 - tail) % 40, c.recycled);
        tail = Puffs().GetRing().tail;
    }
}

TEST_F(GravitySmokeTest, AGravitySmokeRequestMakesAnOrientedFallingEmitterWithTheRecordsTextures)
{
    KeSfxRequest request;
    request.kind = KeSfxKind::GravitySmoke;
    request.gravitySmoke.smoke.rate = 7.0f;
    request.gravitySmoke.smoke.duration = kFrequency;
    request.gravitySmoke.textures = {"NO_SUCH_TEX"};
    request.gravitySmoke.orientation.at = {1, 0, 0};
    request.gravitySmoke.fallScale = 3.0f;
    W3dNode* node = KeCreateSfx(request);
    auto* emitter = BkCast<W3dSmokeGravityParticlesEmitterAutoStop>(node);
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_FLOAT_EQ(emitter->GetParameters().rate, 7.0f);
    EXPECT_EQ(emitter->m_duration, kFrequency);
    EXPECT_FLOAT_EQ(emitter->GetFallScale(), 3.0f);
    ASSERT_NE(emitter->GetOrientationMatrix(), nullptr);
    EXPECT_FLOAT_EQ(emitter->GetOrientationMatrix()->at.x, 1.0f);
    EXPECT_TRUE(emitter->GetTextures().empty());  // a missing texture is skipped
    m_scene->GetRootNode()->AddChild(node);       // the parent takes the only reference
}

}  // namespace
