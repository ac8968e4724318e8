// Bullet impacts: which emitters a record builds for its size, the burst
// once the delay is over (smoke and fragments 5 units along the direction,
// sparks at the point), the wall mark turned at random and fading over the
// life, and the impact leaving the scene at delay + life; an impact that
// built nothing does nothing.
#include "expectv3d.h"
#include "effectsworld.h"

#include "sfx/w3dimpact.h"
#include "sfx/w3dsmokegravityemitter.h"

#include "bkref.h"
#include "w3drenderstate.h"
#include "wbillboardbase.h"

#include "kit/frame.h"

#include <cmath>

using effectsworld::kFrequency;

namespace {

// Exercises wall and actor impacts by moving the game clock and updating either the scene tree or
// the impact itself. Attach sets an impact up and hands it to the root, after which its emitters
// and wall mark can be read before any update; the burst comes with the first update at or after
// the delay. The root holds the only reference, so an impact that leaves is destroyed, and one
// test watches for that through a BkRef. Wall and Actor fix the place, direction and two-second
// life, leaving size and delay to vary.
kit::V3d WorldPosition(W3dNode* node)
{
    kit::V3d p{};
    node->GetWorldPosition(&p);
    return p;
}


class ImpactTest : public effectsworld::EffectsWorld {
protected:
    // An impact of the record, attached under the scene root (which holds it).
    template <class Impact, class Params>
    Impact* Attach(const Params& params)
    {
        auto* impact = new Impact();
        // Setup runs before AddChild, so the impact joins the tree with its parts already decided
        // by the record.
        impact->Setup(&params);
        Root()->AddChild(impact, Root()->GetFrame());
        return impact;
    }
    static ImpactOnWallParams Wall(float scale, float delay = 0.0f)
    {
        ImpactOnWallParams p;
        p.position = {100, 20, -50};
        // The length is deliberately not 1. The five-unit offset test expects z to go from -50 to
        // -45, which holds only if the direction is normalised before use.
        p.direction = {0, 0, 2};
        p.delay = delay;
        p.life = 2.0f;
        p.scale = scale;
        return p;
    }
    static ImpactOnActorParams Actor(float scale, float delay = 0.0f)
    {
        ImpactOnActorParams p;
        p.position = {100, 20, -50};
        p.direction = {0, 0, 2};
        p.delay = delay;
        p.life = 2.0f;
        p.scale = scale;
        p.withSmoke = 1;
        return p;
    }
    // An emitter the size rules out may be null, which counts as not attached.
    static bool Attached(W3dNode* emitter, W3dImpact* impact) { return emitter && emitter->GetParent() == impact; }
};

TEST_F(ImpactTest, TheSizeDecidesWhichEmittersBurst)
{
    // Smoke comes at every size listed, while fragments need more than 0.5. The 0.51 row shows the
    // two limits apart: fragments burst, but sparks on an actor still wait for 1.
    const struct {
        bool wall;
        float scale;
        bool smoke, fragments, sparks;
    } cases[] = {
        {false, 1.0f, true, true, true},    // sparks on an actor from S = 1
        {true, 1.0f, true, true, false},    // but on a wall only above 1
        {true, 1.5f, true, true, true},
        {false, 0.5f, true, false, false},  // no fragments at 0.5 or below
        {true, 0.5f, true, false, false},
        {false, 0.51f, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.wall ? "wall " : "actor ") << c.scale);
        W3dImpact* impact = c.wall ? static_cast<W3dImpact*>(Attach<W3dImpactOnWall>(Wall(c.scale)))
                                   : Attach<W3dImpactOnActor>(Actor(c.scale));
        impact->Update();  // delay 0: the burst comes at the first update
        EXPECT_TRUE(impact->HasBurst());
        EXPECT_EQ(Attached(impact->GetSmoke(), impact), c.smoke);
        EXPECT_EQ(Attached(impact->GetFragments(), impact), c.fragments);
        EXPECT_EQ(Attached(impact->GetSparks(), impact), c.sparks);
        // Drops the only reference and destroys the impact, so the next case starts with an empty
        // root.
        Root()->RemoveChild(impact);
    }
}

TEST_F(ImpactTest, SmokeAndFragmentsStartFiveUnitsAlongTheDirectionAndSparksAtThePoint)
{
    // Size 1 on an actor gives all three emitters, so none of the getters below returns null.
    W3dImpactOnActor* impact = Attach<W3dImpactOnActor>(Actor(1.0f));
    EXPECT_V3D(WorldPosition(impact), 100, 20, -50);
    impact->Update();
    EXPECT_V3D(WorldPosition(impact->GetSmoke()), 100, 20, -45);
    EXPECT_V3D(WorldPosition(impact->GetFragments()), 100, 20, -45);
    EXPECT_V3D(WorldPosition(impact->GetSparks()), 100, 20, -50);
}

TEST_F(ImpactTest, TheEmittersFollowTheirRowsScaledBySize)
{
    W3dImpactOnWall* impact = Attach<W3dImpactOnWall>(Wall(2.0f));
    const W3dSmokeGravityParticlesEmitterAutoStop* sparks = impact->GetSparks();
    EXPECT_FLOAT_EQ(sparks->GetParameters().rate, 40.0f);
    // The sparks emit for 7 % of the impact's life, 0.14 s of 2 s, while one spark lives the full
    // 2 s. Fragments on an actor use 5 %, 0.1 s.
    EXPECT_EQ(sparks->m_duration, Ticks(2.0) * 7 / 100);
    EXPECT_EQ(sparks->GetParameters().lifetime, Ticks(2.0));
    EXPECT_FLOAT_EQ(sparks->GetParameters().boxA.x, -5.0f);
    EXPECT_FLOAT_EQ(sparks->GetParameters().size, 20.0f);  // not scaled
    EXPECT_FLOAT_EQ(sparks->GetFallScale(), 80.0f);
    EXPECT_EQ(sparks->GetParameters().colourStart.a, 125);
    const W3dSmokeGravityParticlesEmitterAutoStop* fragments = impact->GetFragments();
    EXPECT_FLOAT_EQ(fragments->GetParameters().rate, 60.0f);
    EXPECT_EQ(fragments->GetParameters().lifetime, Ticks(0.5));
    EXPECT_FLOAT_EQ(fragments->GetParameters().rise, 0.0f);
    EXPECT_FLOAT_EQ(impact->GetSmoke()->GetParameters().size, 140.0f);

    W3dImpactOnActor* actor = Attach<W3dImpactOnActor>(Actor(2.0f));
    EXPECT_EQ(actor->GetFragments()->m_duration, Ticks(2.0) * 5 / 100);
    EXPECT_FLOAT_EQ(actor->GetFragments()->GetParameters().size, 6.0f);
    EXPECT_FLOAT_EQ(actor->GetFragments()->GetFallScale(), 30.0f);
    EXPECT_FLOAT_EQ(actor->GetSmoke()->GetParameters().boxA.x, -2.0f);  // not scaled
}

TEST_F(ImpactTest, TheBurstWaitsForTheDelayAndTheImpactLeavesAfterItsLife)
{
    W3dImpactOnActor* impact = Attach<W3dImpactOnActor>(Actor(1.0f, 0.3f));
    BkRef alive(impact);
    // With delay 0.3 and life 2 the impact ends at 2.3 s. Both limits are inclusive on the near
    // side: the burst comes at exactly 0.3, and at exactly 2.3 the impact is still in the scene.
    const struct {
        double seconds;
        bool burst;
        bool inScene;
    } cases[] = {{0.0, false, true}, {0.299999, false, true}, {0.3, true, true}, {2.3, true, true}, {2.300001, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Now(c.seconds);
        Root()->UpdateTree();
        ASSERT_EQ(alive.Get() != nullptr, c.inScene);
        // Once the impact has left, the raw pointer dangles, so it is read only while the BkRef
        // still answers.
        if (c.inScene) {
            EXPECT_EQ(impact->HasBurst() != 0, c.burst);
        }
    }
    EXPECT_EQ(RootChildren(), 0u);
}

TEST_F(ImpactTest, TheWallMarkIsTurnedAtRandomAboutTheDirectionAndFades)
{
    W3dImpactOnWall* first = Attach<W3dImpactOnWall>(Wall(1.0f, 0.5f));
    W3dImpactOnWall* second = Attach<W3dImpactOnWall>(Wall(1.0f, 0.5f));
    ASSERT_NE(first->GetMark(), nullptr);
    const float size = first->GetMark()->m_scale.x;
    EXPECT_GE(size, 10.0f);  // (1 + r) x 10 S
    EXPECT_LT(size, 20.0f);
    Now(0.5);
    Root()->UpdateTree();
    // The fade starts at the burst, not at attachment: life runs from 0.5 s to 2.5 s, so 1.5 s is
    // halfway and gives about 255 / 2 = 128.
    const struct {
        double seconds;
        int alpha;
    } fades[] = {{0.5, 255}, {1.5, 128}, {2.4, 14}};
    for (const auto& f : fades) {
        SCOPED_TRACE(f.seconds);
        Now(f.seconds);
        Root()->UpdateTree();
        // The colour is read only after PreRender, following the tree update for the same time.
        first->PreRender();
        EXPECT_NEAR(first->GetMark()->GetColor().a, f.alpha, 1);
    }
    // Lying flat on the wall (facing back along the direction), each mark
    // turned its own way about it.
    const kit::Matrix* a = first->GetMark()->GetFrame()->GetLTM();
    const kit::Matrix* b = second->GetMark()->GetFrame()->GetLTM();
    // Dividing by the length takes any scale out of the matrix. A ratio of 1 means the axis lies
    // along z, the direction of the impact; fabs accepts either sense.
    EXPECT_NEAR(std::fabs(a->at.z) / kit::V3dLength(a->at), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(b->at.z) / kit::V3dLength(b->at), 1.0f, 1e-4f);
    kit::V3d upA, upB;
    // Normalised first, because the marks differ in random size too, and that alone would make the
    // raw vectors differ.
    kit::V3dNormalize(&upA, a->up);
    kit::V3dNormalize(&upB, b->up);
    // For small angles the distance between two unit vectors is about the angle itself, so this
    // asks for a turn of more than roughly 0.001 radians between the marks.
    EXPECT_GT(kit::V3dLength(upA - upB), 1e-3f);
    EXPECT_V3D(a->pos, 100, 20, -50);
}

TEST_F(ImpactTest, DrawingTheMarkPutsDepthWritesBack)
{
    W3dImpactOnWall* impact = Attach<W3dImpactOnWall>(Wall(1.0f, 0.5f));
    W3dSetRenderState(kit::rsZWriteEnable, 1);
    // With the delay at 0.5 s, the first pass draws before the burst and the second after it;
    // depth writes must be on again in both.
    for (double t : {0.1, 0.6}) {
        Now(t);
        Root()->UpdateTree();
        impact->PreRender();
        impact->Render();
        // Starts at 0, so a read that stored nothing would not pass for the expected 1.
        intptr_t z = 0;
        W3dGetRenderState(kit::rsZWriteEnable, &z);
        EXPECT_EQ(z, 1) << t;
    }
    // Confirms that the pass at 0.6 s really drew an impact that had burst.
    EXPECT_TRUE(impact->HasBurst());
}

TEST_F(ImpactTest, AnImpactOfSizeZeroBuildsNothingAndAttachingItChangesNothing)
{
    // NaN compares false with every number, so it must be turned away as well as zero and negative
    // sizes.
    for (float scale : {0.0f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(scale);
        auto* impact = new W3dImpactOnWall();
        // A null record must be harmless and leave the impact open to the Setup that follows.
        impact->Setup(nullptr);
        const ImpactOnWallParams params = Wall(scale);
        impact->Setup(&params);
        EXPECT_EQ(impact->GetFrame(), nullptr);
        EXPECT_EQ(impact->GetMark(), nullptr);
        Root()->AddChild(impact, Root()->GetFrame());
        // Well past delay plus life, 2 s here. An impact that built nothing must not take itself
        // out of the scene, since the root's reference is the only one and the checks below still
        // read it.
        Now(5.0);
        Root()->UpdateTree();
        impact->PreRender();
        impact->Render();
        EXPECT_FALSE(impact->HasBurst());
        EXPECT_TRUE(impact->GetChildren().empty());
        Root()->RemoveChild(impact);
        // Puts the clock back so the next size is attached at time zero too.
        Now(0.0);
    }
}

}  // namespace
