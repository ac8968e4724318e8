// The detection beam: where it ends, what it prints and which events it
// queues when it meets an actor, the limits of its parameters, nothing drawn
// before its first hit, the Sfx creation and the two console beams.
#include "effectdraw.h"
#include "effectsworld.h"
#include "skillstandin.h"
#include "textresources.h"

#include "sfx/kedetectionbeam.h"
#include "sfx/kesfxcreate.h"

#include "bkcommand.h"
#include "grspy.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Places one beam 50 above the floor and gives the tests actors to put in its way. The tests run
// the beam with Frame and judge it by its printed text, its end, the actor it touched and the
// growth of the event queue.
class DetectionBeamTest : public effectsworld::EffectsWorld {
protected:
    void SetUp() override
    {
        EffectsWorld::SetUp();
        GrSpy::GetInstance()->SetScene(m_scene);
        // The target is the actor the beam is set to with SetTarget, not the one it meets. It is
        // given no prop, so the beam meets only what ActorAt builds.
        m_target = Keep(new skilltest::NodeActor());
        m_beam = SfxDetectionBeam::Create();
        ASSERT_NE(m_beam, nullptr);
        // At (0, 50, 0), along +z (the node's at axis).
        Root()->AddChild(m_beam, Root()->GetFrame());
        m_beam->SetWorldPosition({0.0f, 50.0f, 0.0f});
    }
    void TearDown() override
    {
        // The singleton lets go of the hero and the scene first, then the tree drops the beam, and
        // only then are the actors released, so the beam is off the tree before its target goes.
        GrSpy::GetInstance()->SetHero(nullptr);
        GrSpy::GetInstance()->SetScene(nullptr);
        Root()->RemoveAllChildren();
        for (GrActor* actor : m_actors)
            BkRefCounted::Release(actor);
        EffectsWorld::TearDown();
    }
    // Takes a reference that TearDown gives back and returns the same pointer, so a new actor can
    // be made and kept within one expression.
    GrActor* Keep(GrActor* actor)
    {
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        return actor;
    }
    // An actor whose node is a box 100 deep across the beam (or the lane at
    // x), from z on.
    GrActor* ActorAt(float z, float x = 0.0f)
    {
        soup::Soup box;
        // The box spans 50 to each side and 0 to 100 in height, so the beam at height 50 meets its
        // near face squarely and the expected length is simply z.
        box.Box({x - 50.0f, 0.0f, z}, {x + 50.0f, 100.0f, z + 100.0f}, 0);
        return Keep(new skilltest::NodeActor(AddProp(box)));
    }
    // One frame of the beam; what it printed.
    std::string Frame()
    {
        // Only the beam is updated, not the whole tree, so the captured text is what this one
        // update printed.
        testing::internal::CaptureStdout();
        m_beam->Update();
        return testing::internal::GetCapturedStdout();
    }
    // The queue belongs to the singleton and the tests do not empty it, so they compare the count
    // before and after instead of expecting a total.
    static size_t Queued() { return GrSpy::GetInstance()->QueuedEventCount(); }

    SfxDetectionBeam* m_beam = nullptr;
    GrActor* m_target = nullptr;
    std::vector<GrActor*> m_actors;
};

TEST_F(DetectionBeamTest, AnActorWithinTheLengthIsReportedAndOneBeyondItIsNot)
{
    struct Case {
        const char* what;
        float z;          // where the actor's near face is
        float maxLength;  // 0: the default
        const char* printed;
        float beamLength;
        size_t events;
    } cases[] = {
        {"within 2000", 1500.0f, 0.0f, "Laser: actor ! \n", 1500.0f, 2},
        {"beyond 2000: the beam stops at 2000", 2500.0f, 0.0f, "", 2000.0f, 0},
        {"beyond a shorter length", 900.0f, 800.0f, "", 800.0f, 0},
    };
    // Each case in a lane of its own, the beam moved along x.
    float lane = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lanes are 500 apart and a box reaches only 50 to each side, so the actors of earlier
        // cases, which stay in the scene, are out of the beam's way.
        lane += 500.0f;
        m_beam->SetWorldPosition({lane, 50.0f, 0.0f});
        GrActor* actor = ActorAt(c.z, lane);
        // The width of 0 is outside its limits and leaves the old width, so only the length
        // changes here. The shorter length stays on the beam, which is why this case comes last.
        if (c.maxLength > 0.0f)
            m_beam->SetParameters(c.maxLength, 0.0f, {250, 200, 200, 255}, "LA_DETECTION_BEAM_TEX");
        m_beam->SetTarget(m_target);
        m_beam->SetEventHit();
        const size_t before = Queued();
        EXPECT_EQ(Frame(), c.printed);
        ASSERT_TRUE(m_beam->HasBeam());
        EXPECT_NEAR(kit::V3dLength(m_beam->GetBeam()), c.beamLength, 0.5f);
        // GetBeam is the vector from the beam's origin to its end, not a world point: x stays near
        // 0 although the beam stands at x 500 or more.
        EXPECT_NEAR(m_beam->GetBeam().x, 0.0f, 1e-3f);
        EXPECT_GT(m_beam->GetBeam().z, 0.0f);
        EXPECT_EQ(Queued() - before, c.events);
        if (c.events)
            EXPECT_EQ(m_beam->GetTouched(), actor);
        else
            EXPECT_NE(m_beam->GetTouched(), actor);
    }
}

TEST_F(DetectionBeamTest, WithoutATargetOrWithEventsOffTheBeamOnlyPrints)
{
    GrActor* actor = ActorAt(600.0f);
    // The pass without a target has to come first, because SetTarget ignores null and a target
    // once set cannot be taken away again.
    for (bool withTarget : {false, true}) {
        SCOPED_TRACE(withTarget ? "events off" : "no target");
        if (withTarget) {
            m_beam->SetTarget(m_target);
            m_beam->SetSendEvents(false);
        }
        const size_t before = Queued();
        EXPECT_EQ(Frame(), "Laser: actor ! \n");
        EXPECT_EQ(Queued(), before);
        // The touched actor is recorded even when no event goes out, so finding an actor and
        // reporting it are separate steps.
        EXPECT_EQ(m_beam->GetTouched(), actor);
    }
}

TEST_F(DetectionBeamTest, ATouchQueuesTwoEventsOnceWhileTheActorStaysInTheBeam)
{
    for (BkInt32 type : {SfxDetectionBeam::kEventCollision, SfxDetectionBeam::kEventHit}) {
        SCOPED_TRACE(type);
        // A new pair each time (the actor nearer than the last).
        GrActor* actor = ActorAt(500.0f - float(type) * 10.0f);
        // The target is replaced along with the actor, since a pair already reported is not queued
        // again and the second event type would then add nothing.
        m_beam->SetTarget(Keep(new skilltest::NodeActor()));
        type == SfxDetectionBeam::kEventHit ? m_beam->SetEventHit() : m_beam->SetEventCollision();
        EXPECT_EQ(m_beam->GetEventType(), type);
        const size_t before = Queued();
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(Frame(), "Laser: actor ! \n") << "a line on every frame it touches";
        // Three frames print three lines but queue two events in all, not six.
        EXPECT_EQ(Queued() - before, 2u) << "the same two events are not queued again";
        EXPECT_EQ(m_beam->GetTouched(), actor);
    }
}

TEST_F(DetectionBeamTest, TheWorldStopsTheBeamSilentlyAndAMissKeepsTheLastEnd)
{
    // Nothing ahead: no end yet.
    EXPECT_EQ(Frame(), "");
    EXPECT_FALSE(m_beam->HasBeam());
    // Turned down to the floor: the world is met, nothing printed.
    m_beam->GetFrame()->Rotate({1.0f, 0.0f, 0.0f}, 90.0f, kit::Combine::Precombine);
    EXPECT_EQ(Frame(), "");
    ASSERT_TRUE(m_beam->HasBeam());
    EXPECT_NEAR(m_beam->GetBeam().y, -50.0f, 0.5f);
    // Turned back to face nothing: the beam keeps its last end.
    m_beam->GetFrame()->Rotate({1.0f, 0.0f, 0.0f}, -90.0f, kit::Combine::Precombine);
    EXPECT_EQ(Frame(), "");
    // The end is kept along world axes: turning the node back leaves y at -50, and a miss neither
    // clears nor moves it.
    EXPECT_NEAR(m_beam->GetBeam().y, -50.0f, 0.5f);
}

TEST_F(DetectionBeamTest, ParametersOutsideTheirLimitsKeepThePreviousValues)
{
    EXPECT_EQ(m_beam->GetMaxLength(), 2000.0f);
    EXPECT_EQ(m_beam->GetWidth(), 10.0f);
    struct Case {
        float length, width;
        float keptLength, keptWidth;
    } cases[] = {
        {500.0f, 4.0f, 500.0f, 4.0f},
        {2000.0f, 0.0f, 500.0f, 4.0f},
        {3000.0f, -1.0f, 500.0f, 4.0f},
        {0.0f, 6.0f, 500.0f, 6.0f},
        {-10.0f, 6.0f, 500.0f, 6.0f},
        {1999.0f, 7.0f, 1999.0f, 7.0f},
    };
    for (const Case& c : cases) {
        m_beam->SetParameters(c.length, c.width, {1, 2, 3, 4}, "NO_SUCH_TEX");
        EXPECT_EQ(m_beam->GetMaxLength(), c.keptLength) << c.length;
        EXPECT_EQ(m_beam->GetWidth(), c.keptWidth) << c.width;
        // The colour is taken even when the length and the width are both refused.
        EXPECT_EQ(m_beam->GetColour().b, 3);
    }
    m_beam->SetTarget(nullptr);
    EXPECT_EQ(m_beam->GetTarget(), nullptr);
    m_beam->SetTarget(m_target);
    m_beam->SetTarget(nullptr);
    EXPECT_EQ(m_beam->GetTarget(), m_target) << "a null target is ignored";
}

TEST_F(DetectionBeamTest, SfxMakesABeamWithItsOffsetTargetAndEventType)
{
    KeSfxRequest request;
    request.kind = KeSfxKind::DetectionBeam;
    request.beam.offset = {0.0f, 10.0f, 0.0f};
    request.beam.length = 700.0f;
    request.beam.width = 4.0f;
    request.beam.colour = {10, 20, 30, 255};
    request.beam.texture = "BEAM_TEX";
    request.beam.emitter = m_target;
    request.beam.eventKind = 10;
    auto* beam = BkCast<SfxDetectionBeam>(KeCreateSfx(request));
    ASSERT_NE(beam, nullptr);
    // A beam fresh from KeCreateSfx has no owner, so the test holds a reference while it reads the
    // beam, and the Release below destroys it.
    BkRefCounted::AddRef(beam);
    EXPECT_EQ(beam->GetOffset().y, 10.0f);
    EXPECT_EQ(beam->GetMaxLength(), 700.0f);
    EXPECT_EQ(beam->GetWidth(), 4.0f);
    EXPECT_EQ(beam->GetColour().g, 20);
    EXPECT_EQ(beam->GetTarget(), m_target);
    EXPECT_EQ(beam->GetEventType(), 10);
    BkRefCounted::Release(beam);
    // A purely visual beam: no target.
    request.beam.emitter = nullptr;
    request.beam.eventKind = 0;
    beam = BkCast<SfxDetectionBeam>(KeCreateSfx(request));
    ASSERT_NE(beam, nullptr);
    BkRefCounted::AddRef(beam);
    EXPECT_EQ(beam->GetTarget(), nullptr);
    BkRefCounted::Release(beam);
}

TEST_F(DetectionBeamTest, TheHeroBeamHangsOnTheHeroAndWithoutAHeroNothingIsMade)
{
    BkCommand* hero = BkCommandRegistry::Instance()->Find("sfxbeamhero");
    BkCommand* scene = BkCommandRegistry::Instance()->Find("sfxbeamscene");
    ASSERT_TRUE(hero && scene);
    EXPECT_EQ(std::string(hero->Help().c_str()), "detection beam");
    EXPECT_EQ(std::string(scene->Help().c_str()), "detection beam");
    const size_t children = RootChildren();
    // Without a hero both commands return 0 and add nothing to the root, even the one named for
    // the scene.
    for (BkCommand* command : {hero, scene}) {
        BkCommandArgs args("x");
        EXPECT_EQ(command->Execute(args), 0);
    }
    EXPECT_EQ(RootChildren(), children);

    W3dNode* heroNode = skilltest::FrameNode::Create();
    GrActor* varek = Keep(new skilltest::NodeActor(heroNode, m_scene));
    GrSpy::GetInstance()->SetHero(varek);
    BkCommandArgs args("sfxbeamhero");
    EXPECT_EQ(hero->Execute(args), 1);
    // The beam becomes a child of the hero's own node, not of the root, so it is carried along
    // with the hero.
    ASSERT_EQ(heroNode->GetChildren().size(), 1u);
    auto* beam = BkCast<SfxDetectionBeam>(heroNode->GetChildren().back());
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->GetOffset().y, 80.0f);
    EXPECT_EQ(beam->GetTarget(), varek);
    EXPECT_EQ(beam->GetEventType(), 10);
}

class DetectionBeamDrawTest : public effectdraw::EffectDrawTest {};

TEST_F(DetectionBeamDrawTest, NothingIsDrawnBeforeTheFirstHit)
{
    frontendtest::TextResources textures({});
    // The texture is registered before the beam is made so that the beam finds it. Without it, an
    // empty draw log could just mean a missing texture.
    ASSERT_TRUE(textures.SetTexture("LA_DETECTION_BEAM_TEX", 8, 8, {255, 255, 255, 255}));
    SfxDetectionBeam* beam = SfxDetectionBeam::Create();
    ASSERT_NE(beam, nullptr);
    BkRefCounted::AddRef(beam);
    ASSERT_NE(beam->GetTexture(), nullptr);
    // Clearing the log drops whatever the setup sent to the device, so the check sees only Render.
    // No update has run, so the beam has no end to draw to.
    m_device->ClearLog();
    beam->Render();
    EXPECT_TRUE(Draws().empty());
    BkRefCounted::Release(beam);
}

}  // namespace
