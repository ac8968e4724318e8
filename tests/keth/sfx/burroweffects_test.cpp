// The burrowing creature's effects: the bulge's rise, sink, bob and key loop
// and its leaving the scene; the torus's timeline; the particle set's modes,
// glides, dust and emerge sprays; the thunders' reproducible storm, sound
// choice, switching and modes; and the console commands that drive them.
#include "burrowerrig.h"
#include "effectsworld.h"
#include "skillstandin.h"

#include "sfx/w3dburrowerdeformation.h"
#include "sfx/w3dburrowerparticles.h"
#include "sfx/w3dburrowertorus.h"
#include "sfx/w3dsmokegravityemitter.h"
#include "sfx/w3dthunders.h"

#include "bkcommand.h"
#include "bkframe.h"
#include "bkrandom.h"
#include "pusoundsource.h"
#include "resourcemanager.h"
#include "wbillboardbase.h"
#include "wrenderer.h"

#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/morph.h"

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs the burrowing creature's effect nodes on a clock set by hand: a test starts an effect, sets
// a time with Now, calls Update and compares places, flags and parents with figures worked out
// from the parameters. Nodes passed through InScene are held by the fixture and hung under the
// scene root, so they can still be read after they leave the scene by themselves. A node made by a
// console command is not held; the tests find it as the root's last child. The derived fixtures
// add a ready particle set and a storm that is stepped frame by frame.
class BurrowerEffects : public effectsworld::EffectsWorld {
protected:
    void TearDown() override
    {
        // The held references are given back while the world is still up, and the list is emptied
        // so that none is released twice.
        for (BkRoot* held : m_held)
            BkRefCounted::Release(held);
        m_held.clear();
        // An empty reference takes away the camera that Camera() set, before the world goes down.
        if (WRenderer* renderer = WRenderer::Get())
            renderer->SetCurrentCamera(BkRef());
        EffectsWorld::TearDown();
    }
    // Null passes through unchanged, so the caller can assert on the result. Each reference taken
    // here is released in TearDown.
    template <class T>
    T* Hold(T* object)
    {
        if (object) {
            BkRefCounted::AddRef(object);
            m_held.push_back(object);
        }
        return object;
    }
    // A node made by `Create`, held by the test and put under the scene root.
    template <class T>
    T* InScene(T* node)
    {
        // Held before it joins the scene: an effect that removes itself in Update then does not
        // lose its last reference while the test still reads it.
        Hold(node);
        if (node)
            Root()->AddChild(node, Root()->GetFrame());
        return node;
    }
    // The bulge is not created here but fetched by name from the loaded resources. If the cast
    // yields null, InScene hands the null on and the test's own assertion reports it.
    W3dBurrowerDeformation* Bulge()
    {
        BkRoot* loaded = ResourceManager::Instance()->GetLoadedResource("WO_MORPH_UNDER_W3DBURROWERMORPH");
        return InScene(BkCast<W3dBurrowerDeformation>(loaded));
    }
    static kit::V3d Where(W3dNode* node)
    {
        kit::V3d p{0, 0, 0};
        node->GetWorldPosition(&p);
        return p;
    }
    // A camera node in the scene made the renderer's current camera.
    W3dNode* Camera(const kit::V3d& at)
    {
        W3dNode* camera = InScene(skilltest::FrameNode::Create());
        camera->SetWorldPosition(at);
        WRenderer::Instance()->SetCurrentCamera(BkRef(camera));
        return camera;
    }
    // The whole line is parsed, and its first word names the command. An unknown command fails the
    // test and gives -1, which differs from the 0 and 1 the tests expect from commands.
    static BkInt32 Run(const char* line)
    {
        BkCommandArgs args(line);
        BkCommand* command = BkCommandRegistry::Instance()->Find(args[0].c_str());
        EXPECT_NE(command, nullptr) << line;
        return command ? command->Execute(args) : -1;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the world
    // that uses it.
    burrowertest::CreatureResources m_resources;
    std::vector<BkRoot*> m_held;
};

// --- the deformation ---------------------------------------------------------------

TEST_F(BurrowerEffects, TheBulgeIsTheResourceOfItsTagWithTheKeysOfItsTargets)
{
    W3dBurrowerDeformation* bulge = Bulge();
    ASSERT_NE(bulge, nullptr);
    EXPECT_EQ(std::string(bulge->GetTypeTag().c_str()), "W3DBURROWERMORPH");
    EXPECT_STREQ(bulge->GetClassRecord()->Name(), "W3dBurrowerDeformation");
    EXPECT_EQ(bulge->m_keyCount, burrowertest::CreatureResources::kTargets - 1);
    EXPECT_EQ(bulge->m_running, 0u);
}

TEST_F(BurrowerEffects, TheBulgeRisesSinksLaterAndLeavesTheScene)
{
    W3dBurrowerDeformation* bulge = Bulge();
    ASSERT_NE(bulge, nullptr);
    bulge->SetPosition({1000, 50, 2000});
    // Plays keys 1 to 8, with the key loop beginning 0.6 s after the start. Playing must be
    // started, or Update would not move the bulge at all.
    ASSERT_EQ(bulge->StartRange(1, 8, 0.6f), 1);
    // The offset climbs from -100 to 0 in 0.4 s, so it is -50 at 0.2 s.
    bulge->StartRise(100.0f, 0.4f);
    // Sinks 500 over 1.6 s, starting at 3.6 s. At 4.4 s half the time is gone, which gives -250;
    // at 5.1 s it is 1.5 / 1.6 of 500, which gives -468.75.
    bulge->StartSink(500.0f, 1.6f, 3.6f);
    const struct {
        double t;
        float offset;
    } timeline[] = {
        {0.0, -100}, {0.2, -50}, {0.4, 0}, {1.0, 0}, {3.6, 0}, {4.4, -250}, {5.1, -468.75},
    };
    for (const auto& step : timeline) {
        SCOPED_TRACE(step.t);
        Now(step.t);
        bulge->Update();
        ASSERT_EQ(bulge->GetParent(), Root());
        EXPECT_NEAR(bulge->GetOffset(), step.offset, 1e-2f);
        // The node stands 200 below and 500 back along z from the position it was given, with the
        // offset added to the height: at the start y is 50 - 200 - 100 = -250.
        const kit::V3d p = Where(bulge);
        EXPECT_NEAR(p.x, 1000.0f, 1e-3f);
        EXPECT_NEAR(p.y, 50.0f - 200.0f + step.offset, 1e-2f);
        EXPECT_NEAR(p.z, 2000.0f - 500.0f, 1e-3f);
    }
    EXPECT_EQ(bulge->m_rising, 0) << "the rise is over";
    // 3.6 s + 1.6 s is the end of the sink. That update takes the bulge out and clears its flags;
    // the fixture's reference keeps it readable.
    Now(5.2);
    bulge->Update();
    EXPECT_EQ(bulge->GetParent(), nullptr) << "sunk: out of the scene";
    EXPECT_EQ(bulge->m_running, 0u);
    EXPECT_EQ(bulge->m_looping, 0u);
    EXPECT_EQ(bulge->m_sinking, 0);
}

TEST_F(BurrowerEffects, ABulgeThatDoesNotPlayStaysWhereItIs)
{
    W3dBurrowerDeformation* bulge = Bulge();
    ASSERT_NE(bulge, nullptr);
    bulge->SetPosition({1000, 0, 0});
    // A rise alone does not set the bulge playing. With no StartRange before it, Update has to
    // leave the hand-set place alone although a rise and a bob are both pending.
    bulge->StartRise(100.0f, 1.0f);
    bulge->SetWorldPosition({7, 8, 9});
    bulge->m_bob = 1;
    Now(0.5);
    bulge->Update();
    const kit::V3d p = Where(bulge);
    EXPECT_NEAR(p.x, 7.0f, 1e-4f);
    EXPECT_NEAR(p.y, 8.0f, 1e-4f);
    EXPECT_NEAR(p.z, 9.0f, 1e-4f);
    // Stopped after playing: frozen where it was, still in the scene.
    bulge->StartRange(1, 8, 0.0f);
    bulge->Update();
    // The height is noted after an update that did move the bulge, so the later comparison is with
    // a place reached by playing, not with the hand-set one.
    const kit::V3d moved = Where(bulge);
    bulge->Stop();
    Now(0.9);
    bulge->Update();
    EXPECT_NEAR(Where(bulge).y, moved.y, 1e-4f);
    EXPECT_EQ(bulge->GetParent(), Root());
}

TEST_F(BurrowerEffects, TheBulgeBobsAndLoopsItsRangeBackToTheFirstKey)
{
    W3dBurrowerDeformation* bulge = Bulge();
    ASSERT_NE(bulge, nullptr);
    bulge->SetPosition({0, 0, 0});
    ASSERT_EQ(bulge->StartRange(1, 8, 0.6f), 1);
    bulge->m_bob = 1;
    // Keys of 1 s each: 7.5 s into the loop is half way from the last key
    // of the range back to its first.
    Now(0.6 + 7.5);
    bulge->Update();
    // The bob runs on the time since the start, not on the time within the loop: 0.6 + 7.5 = 8.1 s
    // at 5 radians a second with a height of 100, which is about 33.4.
    EXPECT_NEAR(bulge->GetOffset(), std::sin(8.1 * 5.0) * 100.0, 1e-3);
    ASSERT_NE(bulge->m_interpolator, nullptr);
    // Keys 1 to 8 make a loop of 8 s. At 7.5 s the eighth key, target 8, is current and the next
    // one wraps to target 1, with half of the second gone.
    EXPECT_EQ(bulge->m_interpolator->startTarget, 8);
    EXPECT_EQ(bulge->m_interpolator->endTarget, 1);
    EXPECT_NEAR(bulge->m_interpolator->position, 0.5f, 1e-4f);
    // A whole loop later the same.
    Now(0.6 + 7.5 + 8.0);
    // 15.5 s into the loop leaves 7.5 s after one whole round of 8 s, hence the same pair of
    // targets.
    bulge->Update();
    EXPECT_EQ(bulge->m_interpolator->startTarget, 8);
    EXPECT_EQ(bulge->m_interpolator->endTarget, 1);
}

TEST_F(BurrowerEffects, RisesAndSinksOfNoDurationEndAtOnceWithoutDividing)
{
    W3dBurrowerDeformation* bulge = Bulge();
    ASSERT_NE(bulge, nullptr);
    ASSERT_EQ(bulge->StartRange(1, 8, 0.0f), 1);
    bulge->StartRise(100.0f, 0.0f);
    // Start and end of this sink are the same instant, 1 s. The update at 0 s must keep the bulge
    // in the scene, and the one at 1 s must take it out.
    bulge->StartSink(100.0f, 0.0f, 1.0f);
    bulge->Update();
    // A progress computed as elapsed time over a zero duration would give a NaN or an infinity
    // here.
    EXPECT_TRUE(std::isfinite(bulge->GetOffset()));
    EXPECT_EQ(bulge->m_rising, 0);
    EXPECT_EQ(bulge->GetParent(), Root());
    Now(1.0);
    bulge->Update();
    EXPECT_EQ(bulge->GetParent(), nullptr);
}

TEST_F(BurrowerEffects, TheDeformationCommandShowsOneInFrontOfTheCamera)
{
    EXPECT_EQ(Run("deformation"), 0) << "no camera: nothing made";
    Camera({100, 300, 5000});
    // The command returns only a status, so the new node is recognised by the count growing by one
    // and by its place at the end of the root's children.
    const size_t before = RootChildren();
    EXPECT_EQ(Run("deformation"), 1);
    ASSERT_EQ(RootChildren(), before + 1);
    auto* bulge = BkCast<W3dBurrowerDeformation>(Root()->GetChildren().back());
    ASSERT_NE(bulge, nullptr);
    EXPECT_EQ(bulge->m_running, 1u);
    EXPECT_EQ(bulge->m_rangeFirst, 0);
    // The command plays all the keys. There is one key fewer than there are targets, so the last
    // index is the number of targets less 2.
    EXPECT_EQ(bulge->m_rangeLast, burrowertest::CreatureResources::kTargets - 2);
    // The bulge's position is 200 lower than the camera, 300 - 200, and 1500 from it along -z.
    EXPECT_NEAR(bulge->GetPosition().y, 100.0f, 1e-3f);
    EXPECT_NEAR(bulge->GetPosition().z, 5000.0f - 1500.0f, 1e-3f);
    EXPECT_EQ(std::string(BkCommandRegistry::Instance()->Find("deformation")->Help().c_str()),
              "start the deformation effect");
}

// --- the torus ---------------------------------------------------------------------

TEST_F(BurrowerEffects, TheTorusRollsThroughItsTimelineAndSwitchesItselfOff)
{
    W3dBurrowerTorus* torus = InScene(W3dBurrowerTorus::Create());
    ASSERT_NE(torus, nullptr);
    W3dNode* ring = torus->GetRing();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->m_enabled, 0) << "hidden until started";
    EXPECT_EQ(torus->m_renderPass, 1);
    torus->SetPosition({0, 0, 0});
    torus->Start();
    EXPECT_EQ(ring->m_enabled, 1);
    // The heights fit a climb of 6000 a second from 1 s and a descent of 2200 a second from 2.75
    // s: at 1.3 s -5000 + 1800 = -3200, at 4 s -1700 - 2750 = -4450. The descent reaches -5000
    // again at 4.25 s.
    const struct {
        double t;
        float height;
    } timeline[] = {{0.5, -5000}, {1.0, -5000}, {1.3, -3200}, {1.55, -1700}, {2.0, -1700}, {2.75, -1700}, {4.0, -4450}};
    for (const auto& step : timeline) {
        SCOPED_TRACE(step.t);
        Now(step.t);
        torus->Update();
        const kit::Matrix* m = ring->GetFrame()->GetMatrix();
        EXPECT_NEAR(m->pos.y, step.height, 0.05f);
        EXPECT_NEAR(m->pos.z, 1500.0f, 1e-2f);
    }
    // At 2 s: turned 80 degrees about x (the wobble about z leaves z alone).
    Now(2.0);
    torus->Update();
    EXPECT_NEAR(ring->GetFrame()->GetMatrix()->at.z, std::cos(80.0 * std::numbers::pi / 180.0), 1e-3);
    // The torus node itself stays 500 above the position it was given; the travel checked above is
    // in the ring's own frame.
    const kit::V3d node = Where(torus);
    EXPECT_NEAR(node.x, 0.0f, 1e-4f);
    EXPECT_NEAR(node.y, 500.0f, 1e-4f);
    EXPECT_NEAR(node.z, 0.0f, 1e-4f);
    // Past 4.25 s: hidden, and updates do nothing until the next Start.
    Now(4.3);
    torus->Update();
    EXPECT_EQ(torus->IsRunning(), 0);
    EXPECT_EQ(ring->m_enabled, 0);
    EXPECT_NEAR(ring->GetFrame()->GetMatrix()->pos.y, -5000.0f, 1e-2f);
    Now(5.0);
    torus->Update();
    // The elapsed time stays at the 4.3 s of the last running update although the clock reads 5 s.
    // The Start below counts from 5 s, so 6 s gives 1 s.
    EXPECT_NEAR(torus->GetElapsed(), 4.3f, 1e-4f);
    torus->Start();
    Now(6.0);
    torus->Update();
    EXPECT_NEAR(torus->GetElapsed(), 1.0f, 1e-4f) << "a new Start replays it";
    torus->Stop();
    EXPECT_EQ(ring->m_enabled, 0);
}

TEST_F(BurrowerEffects, TheTorusCommandsMakeAndStartOne)
{
    Camera({0, 0, 0});
    const size_t before = RootChildren();
    EXPECT_EQ(Run("torus"), 1);
    ASSERT_EQ(RootChildren(), before + 1);
    auto* torus = BkCast<W3dBurrowerTorus>(Root()->GetChildren().back());
    ASSERT_NE(torus, nullptr);
    EXPECT_NEAR(torus->GetPosition().x, 17000.0f, 1e-3f);
    // The 500 is the same lift over the given position as in the timeline test, here over a height
    // of 0.
    EXPECT_NEAR(torus->GetPosition().y, 500.0f, 1e-3f) << "no ground there";
    EXPECT_EQ(Run("starttorus"), 1);
    EXPECT_EQ(torus->IsRunning(), 1);
    // The torus gone (the stage's end), the start has nothing to act on.
    Root()->RemoveChild(torus);
    // The test took no reference to this torus, so the pointer must not be used after the removal
    // above.
    EXPECT_EQ(Run("starttorus"), 0);
}

// --- the particle set ----------------------------------------------------------------

class BurrowerParticles : public BurrowerEffects {
protected:
    void SetUp() override
    {
        BurrowerEffects::SetUp();
        m_set = InScene(W3dBurrowerParticlesSet::Create());
        ASSERT_NE(m_set, nullptr);
        // Every spray must exist before a test runs, because Spray() uses the pointer unchecked. A
        // fatal failure in SetUp keeps the test body from running.
        for (int i = 0; i < W3dBurrowerParticlesSet::kSprayCount; ++i)
            ASSERT_NE(m_set->GetSpray(W3dBurrowerParticlesSet::Spray(i)), nullptr) << i;
    }
    kit::V3d Spray(W3dBurrowerParticlesSet::Spray which) { return Where(m_set->GetSpray(which)); }
    void FrameAt(double t)
    {
        Now(t);
        m_set->Update();
    }
    W3dBurrowerParticlesSet* m_set = nullptr;
};

TEST_F(BurrowerParticles, StartPlacesTheSpraysAtTheModesDistances)
{
    EXPECT_EQ(m_set->GetMode(), 0);
    EXPECT_EQ(m_set->IsActive(), 0);
    // Start places the sprays by itself: the distances are read with no Update in between, and the
    // set is still at the origin.
    m_set->Start();
    EXPECT_EQ(m_set->IsActive(), 1);
    using S = W3dBurrowerParticlesSet;
    const struct {
        S::Spray spray;
        kit::V3d place;
    } places[] = {{S::kSide1, {-1000, 0, 2700}}, {S::kSide2, {1000, 0, 2700}}, {S::kFront, {0, 0, -1500}},
                  {S::kTop, {0, 0, -2000}}};
    for (const auto& p : places) {
        SCOPED_TRACE(int(p.spray));
        const kit::V3d at = Spray(p.spray);
        EXPECT_NEAR(at.x, p.place.x, 1e-2f);
        EXPECT_NEAR(at.y, p.place.y, 1e-2f);
        EXPECT_NEAR(at.z, p.place.z, 1e-2f);
        EXPECT_EQ(m_set->GetSpray(p.spray)->GetParent(), m_set);
    }
    // SetPosition drops the set 100; the sprays follow it.
    m_set->SetPosition({500, 100, 0});
    FrameAt(0.1);
    EXPECT_NEAR(Where(m_set).y, 0.0f, 1e-3f);
    EXPECT_NEAR(Spray(S::kFront).x, 500.0f, 1e-2f);
}

TEST_F(BurrowerParticles, ModeTwoGlidesTheSideSpraysOutAlongZAndInwards)
{
    using S = W3dBurrowerParticlesSet;
    m_set->Start();
    FrameAt(1.0);
    // The glide starts at 1 s and lasts 1.3 s. The side sprays head for z = 2700 + 7300 = 10000,
    // the front one for 11000 and the top one for 9500.
    m_set->SetMode(2);
    // Frames of 0.1 s through the 1.3 s transition, the last just inside
    // it: 1.299 s of the 1.3 glided.
    for (int k = 1; k <= 12; ++k)
        FrameAt(1.0 + 0.1 * k);
    FrameAt(2.299);
    const float f = 1.299f / 1.3f;
    const kit::V3d side1 = Spray(S::kSide1), side2 = Spray(S::kSide2);
    EXPECT_NEAR(side1.z, 2700.0f + 7300.0f * f, 0.1f);
    EXPECT_NEAR(side2.z, 2700.0f + 7300.0f * f, 0.1f);
    EXPECT_NEAR(side1.x, -1000.0f + 425.0f * f, 0.1f) << "half the lateral change, inwards";
    EXPECT_NEAR(side2.x, 1000.0f - 425.0f * f, 0.1f);
    EXPECT_NEAR(Spray(S::kFront).z, -1500.0f + 12500.0f * f, 0.1f);
    EXPECT_NEAR(Spray(S::kTop).z, -2000.0f + 11500.0f * f, 0.1f);
    // After the transition nothing glides.
    FrameAt(2.5);
    // The glide advances by frames and does not snap to its goal: a frame that ends past the
    // transition adds nothing, so the spray stays about 5.6 short of 10000.
    EXPECT_NEAR(Spray(S::kSide1).z, side1.z, 1e-3f);
    // A mode above 5 changes nothing.
    m_set->SetMode(6);
    EXPECT_EQ(m_set->GetMode(), 2);
    // The offsets hold the goal of mode 2, not the place the spray has reached, and the ignored
    // mode 6 leaves them alone.
    EXPECT_EQ(m_set->GetOffsets().sideZ, 10000.0f);
}

TEST_F(BurrowerParticles, ModeOneDropsTheDustHalfASecondLaterAndSettingItAgainRearms)
{
    m_set->Start();
    m_set->SetPosition({0, 100, 0});
    FrameAt(1.0);
    // Set at 1 s, so the drop is due at 1.5 s: the frame at 1.4 s must not drop it, and the one at
    // exactly 1.5 s must.
    m_set->SetMode(1);
    FrameAt(1.4);
    EXPECT_EQ(m_set->HasDropped(), 0);
    EXPECT_NE(m_set->GetDust()->GetParent(), m_set);
    FrameAt(1.5);
    EXPECT_EQ(m_set->HasDropped(), 1);
    ASSERT_EQ(m_set->GetDust()->GetParent(), m_set);
    // The set stands at height 0, since SetPosition lowered the given 100 by 100. The cloud
    // therefore hangs 300 above the set and 700 along z.
    const kit::V3d dust = Where(m_set->GetDust());
    EXPECT_NEAR(dust.x, 0.0f, 1e-2f);
    EXPECT_NEAR(dust.y, 300.0f, 1e-2f);
    EXPECT_NEAR(dust.z, 700.0f, 1e-2f);
    EXPECT_EQ(m_set->GetDust()->m_emitting, 1);
    EXPECT_NEAR(m_set->GetDust()->GetFallScale(), 200.0f, 1e-4f);
    // Setting the mode that is already current is not ignored: the half second starts again at 1.5
    // s, and the next drop comes by 2 s.
    m_set->SetMode(1);
    EXPECT_EQ(m_set->HasDropped(), 0) << "re-armed";
    FrameAt(2.0);
    EXPECT_EQ(m_set->HasDropped(), 1);
    // Mode 5 drops its own cloud, far ahead.
    m_set->SetMode(5);
    FrameAt(2.5);
    EXPECT_NEAR(Where(m_set->GetDust()).z, 7000.0f, 1e-2f);
    EXPECT_NEAR(m_set->GetDust()->GetFallScale(), 180.0f, 1e-4f);
}

TEST_F(BurrowerParticles, EmergeSpraysHangOnTheBodyAndSinkOnlyDuringTransitions)
{
    using S = W3dBurrowerParticlesSet;
    m_set->Start();
    W3dNode* body = skilltest::FrameNode::Create();
    auto* creature = new skilltest::NodeActor(body, m_scene);
    BkRefCounted::AddRef(creature);
    kit::Frame* neck = kit::Frame::Create();
    body->GetFrame()->AddChild(neck);
    m_set->StartEmerge(creature, nullptr, neck);
    EXPECT_EQ(m_set->IsEmerging(), 0) << "a null frame changes nothing";
    m_set->StartEmerge(creature, body->GetFrame(), neck);
    ASSERT_EQ(m_set->IsEmerging(), 1);
    // The emerge sprays leave the set and become children of the creature's node, so they move
    // with its body.
    EXPECT_EQ(m_set->GetSpray(S::kEmerge1)->GetParent(), body);
    EXPECT_EQ(m_set->GetEmergeActor(), creature);
    const float y0 = Where(m_set->GetSpray(S::kEmerge1)).y;
    FrameAt(1.0);  // no transition running
    EXPECT_NEAR(Where(m_set->GetSpray(S::kEmerge1)).y, y0, 1e-3f);
    m_set->SetMode(3);
    FrameAt(1.1);
    FrameAt(1.2);
    // Two frames of 0.1 s inside the transition sink the sprays by 200 in all, that is 1000 a
    // second.
    EXPECT_NEAR(Where(m_set->GetSpray(S::kEmerge1)).y, y0 - 200.0f, 1e-2f);
    EXPECT_NEAR(Where(m_set->GetSpray(S::kEmerge2)).y, y0 - 200.0f, 1e-2f);
    FrameAt(2.0);
    // The frame from 1.2 s to 2 s adds no sinking, because the transition is over when it ends.
    EXPECT_NEAR(Where(m_set->GetSpray(S::kEmerge1)).y, y0 - 200.0f, 1e-2f);
    // The creature goes first: stopping is still safe and frees the sprays.
    BkRefCounted::Release(creature);
    // The set does not keep the creature alive. The reference released above was the test's own,
    // and the set's link to the actor reads null afterwards.
    EXPECT_EQ(m_set->GetEmergeActor(), nullptr);
    m_set->StopEmerge();
    EXPECT_EQ(m_set->IsEmerging(), 0);
    EXPECT_EQ(m_set->GetSpray(S::kEmerge1)->GetParent(), nullptr);
    EXPECT_EQ(m_set->GetSpray(S::kEmerge2)->GetParent(), nullptr);
    neck->Destroy();
}

TEST_F(BurrowerParticles, TheCommandsDriveTheLastSetAndWantOneArgument)
{
    Camera({0, 0, 0});
    EXPECT_EQ(Run("particlesset"), 1);
    auto* made = BkCast<W3dBurrowerParticlesSet>(Root()->GetChildren().back());
    ASSERT_NE(made, nullptr);
    // There are two sets in the scene now, the fixture's and this one. The commands below have to
    // act on the one the command made, which begins inactive.
    EXPECT_EQ(made->IsActive(), 0);
    EXPECT_EQ(Run("toggleparticlesset"), 0);
    EXPECT_EQ(Run("toggleparticlesset 1 2"), 0);
    EXPECT_EQ(Run("toggleparticlesset 1"), 1);
    EXPECT_EQ(made->IsActive(), 1);
    EXPECT_EQ(Run("particlesmode 257"), 1);
    EXPECT_EQ(made->GetMode(), 1) << "the low byte";
    // The command still returns 1 for a mode the set refuses: the result does not say whether the
    // mode changed.
    EXPECT_EQ(Run("particlesmode 9"), 1);
    EXPECT_EQ(made->GetMode(), 1) << "a mode above 5 is ignored";
    EXPECT_EQ(Run("toggleparticlesset 0"), 1);
    EXPECT_EQ(made->IsActive(), 0);
    Root()->RemoveChild(made);
    EXPECT_EQ(Run("particlesmode 2"), 0) << "the set is gone";
}

// --- the thunders ------------------------------------------------------------------

class BurrowerThunders : public BurrowerEffects {
protected:
    using Strike = std::tuple<int, int, BkInt64>;  // lightning, sound, strike time
    // `seconds` of frames of 50 ms on an active generator: every strike's
    // lightning, thunder and time.
    std::vector<Strike> Storm(W3dThunders* thunders, double from, double seconds)
    {
        std::vector<Strike> strikes;
        thunders->m_active = 1;
        for (double t = from; t < from + seconds; t += 0.05) {
            // The flags are noted before the update. A lightning whose flag goes from 0 to 1
            // within this frame has just sounded its thunder, and counts once.
            int played[2] = {thunders->GetLightning(0).soundPlayed, thunders->GetLightning(1).soundPlayed};
            Now(t);
            thunders->Update();
            for (int l = 0; l < 2; ++l)
                if (!played[l] && thunders->GetLightning(l).soundPlayed)
                    for (int s = 0; s < 3; ++s)
                        if (thunders->GetThunder(s)->m_playRequest) {
                            strikes.emplace_back(l, s, thunders->GetLightning(l).strikeTime);
                            // The request is taken down by hand, so that a later strike does not
                            // find this sound still marked and record it again.
                            thunders->GetThunder(s)->m_playRequest = 0;
                        }
        }
        return strikes;
    }
};

TEST_F(BurrowerThunders, TwoGeneratorsGiveTheSameStorm)
{
    // The shared random state is set to a different value before each generator is made. Equal
    // storms then show that the sequence does not depend on the draws made before Create.
    BkRandom::s_uniformState = 1;
    W3dThunders* first = InScene(W3dThunders::Create());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_active, 0) << "made inactive";
    EXPECT_EQ(first->m_renderPass, 1);
    const std::vector<Strike> a = Storm(first, 0.0, 20.0);
    BkRandom::s_uniformState = 987654;
    // The clock goes back before the second generator is made, so that both schedules count from
    // the same time and the strike times can be compared directly.
    Now(0.0);
    W3dThunders* second = InScene(W3dThunders::Create());
    const std::vector<Strike> b = Storm(second, 0.0, 20.0);
    ASSERT_GE(a.size(), 10u);
    EXPECT_EQ(a, b);
    // Strikes 1.1 to 3.1 s apart: each lightning's next strike time.
    for (int l = 0; l < 2; ++l) {
        // -1 marks that no strike of this lightning has been seen, so its first one has no gap to
        // check. The lower bound allows one tick for rounding.
        BkInt64 previous = -1;
        for (const Strike& s : a)
            if (std::get<0>(s) == l) {
                if (previous >= 0) {
                    EXPECT_GE(std::get<2>(s) - previous, Ticks(1.1) - 1);
                    EXPECT_LE(std::get<2>(s) - previous, Ticks(3.1));
                }
                previous = std::get<2>(s);
            }
    }
}

TEST_F(BurrowerThunders, TheThunderIsTheMiddleOneHalfTheTime)
{
    W3dThunders* thunders = InScene(W3dThunders::Create());
    ASSERT_NE(thunders, nullptr);
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 10000; ++i)
        ++counts[thunders->PlayRandomThunder()];
    // Out of 10000 draws the shares are a quarter, a half and a quarter. The standard deviation is
    // about 43 for the outer sounds and 50 for the middle one, so 150 is at least three of them.
    EXPECT_NEAR(counts[0], 2500, 150);
    EXPECT_NEAR(counts[1], 5000, 150);
    EXPECT_NEAR(counts[2], 2500, 150);
    EXPECT_EQ(thunders->GetThunder(1)->m_playRequest, 1);
}

TEST_F(BurrowerThunders, SwitchedOffTheScheduleStopsAndSwitchedOnItGoesOn)
{
    Camera({0, 0, 0});
    EXPECT_EQ(Run("togglethunders 1"), 0) << "no generator yet";
    EXPECT_EQ(Run("thunders"), 1);
    auto* thunders = BkCast<W3dThunders>(Root()->GetChildren().back());
    ASSERT_NE(thunders, nullptr);
    EXPECT_EQ(thunders->m_active, 0);
    kit::V3d centre;
    thunders->GetPosition(&centre);
    EXPECT_NEAR(centre.y, 100.0f, 1e-3f);
    EXPECT_EQ(Run("togglethunders"), 0);
    EXPECT_EQ(Run("togglethunders 1"), 1);
    EXPECT_EQ(thunders->m_active, 1);
    Storm(thunders, 0.0, 5.0);
    EXPECT_EQ(Run("togglethunders 0"), 1);
    EXPECT_EQ(thunders->m_active, 0);
    // Both strike times and the random state are noted, so the update at 30 s can be shown to
    // neither move the schedule nor use up a draw.
    const BkInt64 frozen[2] = {thunders->GetLightning(0).strikeTime, thunders->GetLightning(1).strikeTime};
    const BkUInt32 state = BkRandom::s_uniformState;
    Now(30.0);
    thunders->Update();
    EXPECT_EQ(thunders->GetLightning(0).strikeTime, frozen[0]);
    EXPECT_EQ(thunders->GetLightning(1).strikeTime, frozen[1]);
    EXPECT_EQ(BkRandom::s_uniformState, state) << "nothing drawn while off";
    // Back on, the old schedule catches up one interval a frame.
    EXPECT_EQ(Run("togglethunders 257"), 1);
    // The low byte of 257 is 1, so the argument switches the generator on and the flag holds 1,
    // not 257.
    EXPECT_EQ(thunders->m_active, 1);
    thunders->Update();
    // The schedule stopped near 5 s and one interval is at most 3.1 s, so a single update moves
    // the strike on but leaves it well short of 30 s.
    EXPECT_GT(thunders->GetLightning(0).strikeTime, frozen[0]);
    EXPECT_LT(thunders->GetLightning(0).strikeTime, Ticks(30.0));
}

TEST_F(BurrowerThunders, ModeFourStrikesFurtherAlongZAndOtherModesAreIgnored)
{
    W3dThunders* thunders = InScene(W3dThunders::Create());
    ASSERT_NE(thunders, nullptr);
    EXPECT_EQ(thunders->GetZOffset(), -100.0f);
    thunders->SetMode(2);
    EXPECT_EQ(thunders->GetMode(), 0);
    EXPECT_EQ(thunders->GetZOffset(), -100.0f);
    thunders->SetMode(4);
    EXPECT_EQ(thunders->GetZOffset(), 5000.0f);
    // 256 is taken as mode 0 and restores its distance, whereas the 2 above is a mode of its own
    // and is ignored.
    thunders->SetMode(256);  // low byte 0
    EXPECT_EQ(thunders->GetZOffset(), -100.0f);
    // The same draws in both modes place the strikes 5100 apart along z.
    float z[2];
    for (int mode : {0, 4}) {
        Now(0.0);
        W3dThunders* t = InScene(W3dThunders::Create());
        t->SetMode(mode);
        Storm(t, 0.0, 4.0);
        // Dividing the mode by 4 gives the index: 0 for mode 0, 1 for mode 4. Both storms start at
        // 0 s with the same draws, so only the offsets differ, 5000 - (-100) = 5100.
        z[mode / 4] = t->GetLightning(0).billboard->GetFrame()->GetMatrix()->pos.z;
    }
    EXPECT_NEAR(z[1] - z[0], 5100.0f, 1e-2f);
}

// A storm turned to a heading strikes in its turned frame: with the same
// draws, each strike stands where the unturned storm's does, turned with the
// storm about its centre, and its bolt faces the camera whatever way the
// storm and the camera look. A heading with no horizontal part (or next to
// none, or not a number) leaves the storm as it was; a very long one turns it
// like any other.
TEST_F(BurrowerThunders, ATurnedStormStrikesAlongItsHeadingFacingTheCamera)
{
    // In this table east is -x and north is +z. The lengths 1e20 and 1e-20 are chosen for their
    // squares: the first is too large for a float, the second lies below its normal range. The
    // long heading must still give a unit diagonal, and the short one counts as none.
    const struct {
        const char* what;
        kit::V3d heading, look;
        kit::V3d at;  // the storm's frame's at vector
    } cases[] = {
        {"facing +z", {0, 0, 1}, {0, 0, -1}, {0, 0, 1}},
        {"facing east, the camera looking south", {-1, 0, 0}, {0, 0, -1}, {-1, 0, 0}},
        {"facing south-east, the camera looking north-west and down", {-3, 5, -3}, {1, -0.4f, 1},
         {-0.70710678f, 0, -0.70710678f}},
        {"straight up, the camera looking west", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"no heading at all", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {"a heading of nothing but NaN", {std::nanf(""), 0, std::nanf("")}, {1, 0, 0}, {0, 0, 1}},
        {"a very long heading south-west", {1e20f, 0, -1e20f}, {0, 0, 1}, {0.70710678f, 0, -0.70710678f}},
        {"a very short heading east", {-1e-20f, 0, 0}, {0, 0, -1}, {0, 0, 1}},
    };
    const kit::V3d point{1000, 0, 2000};
    // SetPosition puts the storm's centre 100 above the given point, and the turn is about that
    // centre.
    const kit::V3d centre{point.x, point.y + 100.0f, point.z};
    // Steps the storm until lightning 1 shows: its bolt.
    auto striking = [&](W3dThunders* thunders) {
        thunders->SetMode(4);
        thunders->SetPosition(point);
        Storm(thunders, 0.0, 4.0);
        // Four seconds of storm may end between two strikes, so it is stepped on until the first
        // lightning shows. The turned and the unturned storm go through the same steps and stop at
        // the same strike.
        for (double t = 4.0; t < 10.0 && !thunders->GetLightning(0).visible; t += 0.05) {
            Now(t);
            thunders->Update();
        }
        EXPECT_EQ(thunders->GetLightning(0).visible, 1);
        return thunders->GetLightning(0).billboard;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Now(0.0);
        const kit::V3d straight = striking(InScene(W3dThunders::Create()))->GetFrame()->GetLTM()->pos;
        // The clock is set back again, as the unturned storm ran it forward and the second one
        // needs the same start.
        Now(0.0);
        W3dThunders* thunders = InScene(W3dThunders::Create());
        thunders->SetHeading(c.heading);
        WBillboardBase* bolt = striking(thunders);
        const kit::Matrix* frame = thunders->GetFrame()->GetLTM();
        EXPECT_NEAR(frame->at.x, c.at.x, 1e-4f);
        EXPECT_NEAR(frame->at.y, 0.0f, 1e-4f);
        EXPECT_NEAR(frame->at.z, c.at.z, 1e-4f);
        // The unturned strike's place, from the centre, along the turned axes.
        const kit::V3d local = straight - centre;
        // The sideways axis at right angles to the heading. For a heading of +z it is +x and the
        // place is unchanged; for a heading of -x it is +z, so a strike 5000 ahead of the centre
        // ends up 5000 towards -x.
        const kit::V3d right{c.at.z, 0.0f, -c.at.x};
        const kit::V3d expected = centre + right * local.x + kit::V3d{0, local.y, 0} + c.at * local.z;
        const kit::V3d place = bolt->GetFrame()->GetLTM()->pos;
        EXPECT_NEAR(place.x, expected.x, 0.5f);
        EXPECT_NEAR(place.y, expected.y, 0.5f);
        EXPECT_NEAR(place.z, expected.z, 0.5f);
        // A strike close to the centre would hardly move when turned; at more than 5000 a wrong
        // turn is far outside the tolerance of 0.5.
        EXPECT_GT(std::hypot(local.x, local.z), 5000.0f) << "far out";
        // The bolt's face turned to the camera.
        W3dNode* camera = Camera({0, 500, 0});
        // The camera is aimed before PreRender, which turns the bolt to whatever camera is current
        // at that moment.
        BkFrameSetAtDirection(camera->GetFrame(), c.look);
        thunders->PreRender();
        kit::V3d face = bolt->GetFrame()->GetLTM()->at, look = c.look;
        kit::V3dNormalize(&face, face);
        kit::V3dNormalize(&look, look);
        // Both vectors are made unit length first, since the look directions in the table need not
        // be. A product of -1 means the bolt faces straight back along the camera's look.
        EXPECT_NEAR(kit::V3dDot(face, look), -1.0f, 1e-4f);
    }
}

}  // namespace
