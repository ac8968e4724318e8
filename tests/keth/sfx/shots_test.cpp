// Shots: the factory's kinds, the midpoint, which impact each hit makes and
// when it shows, the lifetimes by distance, the laser's beam and ribbon over
// time in the headless device's draw log, the Vexel head, streaks and path,
// and a zero-length shot.
#include "effectdraw.h"
#include "effectsworld.h"
#include "headlessrenderer.h"
#include "textresources.h"

#include "sfx/w3dimpact.h"
#include "sfx/w3dshoot.h"
#include "sfx/w3dshootbeams.h"
#include "sfx/w3dshootparticles.h"

#include "weapons/keeffecthooks.h"

#include "bkcommand.h"
#include "bkref.h"
#include "grspy.h"
#include "w3dparticlepools.h"
#include "w3dparticlesemitter.h"
#include "w3drenderstate.h"
#include "wrenderer.h"

#include "gl/headless.h"
#include "kit/camerarender.h"
#include "kit/renderstate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

using effectsworld::kFrequency;

namespace {

// Fires shots into a test scene, moves the clock by hand, updates, and looks at what is left or
// drawn. The ShotTest cases mostly go through CreateShot() and find the results among the children
// of the scene's root, with Shot() and Impact() giving the one node of their kind. Tests that fire
// repeatedly therefore empty the root between shots. The LaserDrawTest cases set up the laser and
// the Vexel directly, or call the ribbon function, and read the device's draw log.
class ShotTest : public effectsworld::EffectsWorld {
protected:
    void SetUp() override
    {
        EffectsWorld::SetUp();
        GrSpy::GetInstance()->SetScene(m_scene);
    }
    void TearDown() override
    {
        GrSpy::GetInstance()->SetScene(nullptr);
        EffectsWorld::TearDown();
    }
    // The nodes under the root of one class.
    template <class T>
    std::vector<T*> Under()
    {
        std::vector<T*> found;
        // Only direct children count. Shots and impacts are both found here, so an impact is a
        // sibling of its shot and can outlive it.
        for (W3dNode* child : Root()->GetChildren())
            if (T* node = BkCast<T>(child))
                found.push_back(node);
        return found;
    }
    W3dShoot* Shot()
    {
        auto shots = Under<W3dShoot>();
        // Null stands for none as well as for several, so a node left over from an earlier case
        // makes this fail.
        return shots.size() == 1 ? shots[0] : nullptr;
    }
    W3dImpact* Impact()
    {
        auto impacts = Under<W3dImpact>();
        return impacts.size() == 1 ? impacts[0] : nullptr;
    }
};

TEST_F(ShotTest, EachKindMakesItsShotAtTheMiddleOfTheLine)
{
    const struct {
        BkInt32 kind;
        const char* shot;
    } cases[] = {
        {0, "W3dShootPerforatingGun"}, {1, "W3dShootProjectileRifle"}, {2, "W3dShootProjectileGun"},
        {3, "W3dShootProjectileRifle"}, {4, "W3dLaserShoot"},         {5, "W3dShootVexel"},
        {6, nullptr},                  {-1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Kinds 1 and 3 give the same class; -1 and 6, just outside the range, return 0 and leave
        // the root empty.
        EXPECT_EQ(CreateShot(c.kind, m_scene, {10, 20, 30}, kShotHitNothing, {110, 20, -70}, {0, 0, 1}),
                  c.shot ? 1 : 0);
        W3dShoot* shot = Shot();
        if (!c.shot) {
            EXPECT_EQ(RootChildren(), 0u);
            continue;
        }
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(std::string(shot->GetClassRecord()->Name()), c.shot);
        kit::V3d at{};
        shot->GetWorldPosition(&at);
        // The middle of the line: (10 + 110) / 2 = 60, 20, and (30 - 70) / 2 = -20.
        EXPECT_NEAR(at.x, 60, 1e-3);
        EXPECT_NEAR(at.y, 20, 1e-3);
        EXPECT_NEAR(at.z, -20, 1e-3);
        // The radius is half the length: the line runs (100, 0, -100), which is 100 times the root
        // of 2 long.
        EXPECT_FLOAT_EQ(shot->GetBoundingSphere()->radius, 50.0f * std::sqrt(2.0f));
        Root()->RemoveAllChildren();
    }
    EXPECT_EQ(CreateShot(4, nullptr, {0, 0, 0}, kShotHitWall, {1, 0, 0}, {0, 0, 1}), 0);  // no scene
}

TEST_F(ShotTest, TheHitDecidesTheImpactAndTheDistanceTheTimes)
{
    // Times are in seconds. For kind 2 without a hit the lifetime is distance / 15000, so 45000
    // gives 3.0. An actor hit gives 0.3 for kinds 2 and 5, even at 90000. Where a firearm or Vexel
    // shot makes an impact, its delay equals the shot's lifetime; the laser's impact has no delay
    // and its shot lasts 1.0 at either distance.
    const struct {
        BkInt32 kind;
        BkInt32 hit;
        float distance;
        const char* impact;  // null: none
        double delay;
        double lifetime;
    } cases[] = {
        {2, kShotHitNothing, 1000, nullptr, 0, 1000.0 / 15000},
        {2, 7, 1000, "W3dImpactOnActor", 0.3, 0.3},
        {2, kShotHitWall, 30000, "W3dImpactOnWall", 2.0, 2.0},
        {2, kShotHitNothing, 45000, nullptr, 0, 3.0},
        {0, kShotHitNothing, 45000, nullptr, 0, 0.3},
        {0, kShotHitWall, 20000, "W3dImpactOnWall", 2.0, 2.0},
        {5, kShotHitActor, 90000, "W3dImpactOnActor", 0.3, 0.3},
        {5, kShotHitWall, 40000, "W3dImpactOnWall", 2.0, 2.0},
        {4, kShotHitWall, 40000, "W3dImpactOnWall", 0.0, 1.0},
        {4, kShotHitActor, 10, "W3dImpactOnActor", 0.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " hit " << c.hit << " at " << c.distance);
        ASSERT_EQ(CreateShot(c.kind, m_scene, {0, 0, 0}, c.hit, {c.distance, 0, 0}, {-1, 0, 0}), 1);
        ASSERT_NE(Shot(), nullptr);
        // kFrequency turns seconds into clock ticks; one tick of tolerance covers the rounding.
        EXPECT_NEAR(double(Shot()->GetLifetime()), c.lifetime * kFrequency, 1.0);
        W3dImpact* impact = Impact();
        if (!c.impact) {
            // Asks the list itself, because Impact() would also be null if there were two.
            EXPECT_TRUE(Under<W3dImpact>().empty());
        } else {
            ASSERT_NE(impact, nullptr);
            EXPECT_EQ(std::string(impact->GetClassRecord()->Name()), c.impact);
            EXPECT_NEAR(double(impact->GetDelay()), c.delay * kFrequency, 1.0);
            kit::V3d at{};
            impact->GetWorldPosition(&at);
            EXPECT_NEAR(at.x, c.distance, 1e-2);
        }
        Root()->RemoveAllChildren();
    }
}

TEST_F(ShotTest, AShotLeavesAfterItsLifetimeAndItsImpactStays)
{
    // 3000 / 15000 gives a lifetime of 0.2 s.
    ASSERT_EQ(CreateShot(2, m_scene, {0, 0, 0}, kShotHitWall, {3000, 0, 0}, {-1, 0, 0}), 1);
    // These references do not keep their nodes alive: they read null once the node is gone, which
    // is how the removal is seen.
    BkRef shot(Shot());
    BkRef impact(Impact());
    Now(0.2);
    Root()->UpdateTree();
    // At exactly its lifetime the shot is still there; it goes at the first update past it, here a
    // microsecond later.
    EXPECT_NE(shot.Get(), nullptr);
    Now(0.200001);
    Root()->UpdateTree();
    EXPECT_EQ(shot.Get(), nullptr);
    ASSERT_NE(impact.Get(), nullptr);
    EXPECT_TRUE(static_cast<W3dImpact*>(impact.Get())->HasBurst());  // the trace arrived
}

TEST_F(ShotTest, AVexelHeadRunsNineTenthsOfTheLineOverItsLifetime)
{
    ASSERT_EQ(CreateShot(5, m_scene, {0, 0, 0}, kShotHitNothing, {2000, 0, 0}, {-1, 0, 0}), 1);
    auto* vexel = BkCast<W3dShootVexel>(Shot());
    ASSERT_NE(vexel, nullptr);
    // Turned along the shot.
    kit::V3d at{};
    vexel->GetWorldAt(&at);
    EXPECT_NEAR(at.x, 1, 1e-4);
    Now(0.05);  // half of 2000 / 20000 s
    Root()->UpdateTree();
    // Half the lifetime times nine tenths of 2000: 0.5 * 0.9 * 2000 = 900.
    EXPECT_NEAR(vexel->GetHead().x, 900, 1e-2);
    EXPECT_FLOAT_EQ(vexel->GetHead().y, 0);
}

TEST_F(ShotTest, AZeroLengthShotGivesNoNaN)
{
    for (BkInt32 kind : {0, 2, 4, 5}) {
        SCOPED_TRACE(kind);
        // The previous kind left the clock past 0, so it is set back before the next shot is made.
        Now(0.0);
        ASSERT_EQ(CreateShot(kind, m_scene, {5, 5, 5}, kShotHitWall, {5, 5, 5}, {0, 0, 0}), 1);
        W3dShoot* shot = Shot();
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->GetBoundingSphere()->radius, 0.0f);
        kit::V3d at{};
        shot->GetWorldAt(&at);
        EXPECT_FALSE(std::isnan(at.x) || std::isnan(at.y) || std::isnan(at.z));
        if (auto* vexel = BkCast<W3dShootVexel>(shot)) {
            EXPECT_EQ(vexel->GetLifetime(), 0);
            // With a lifetime of 0, the elapsed share of it would be 0 / 0, so the head is the
            // value most exposed to NaN.
            EXPECT_FALSE(std::isnan(vexel->GetHead().x));
        }
        BkRef alive(shot);
        Now(0.000001);
        Root()->UpdateTree();
        if (kind != 4) {  // the travel time is 0: gone as soon as time passed
            EXPECT_EQ(alive.Get(), nullptr);
        }
        Root()->RemoveAllChildren();
    }
}

// A shot line or normal that is no number makes no shot and no impact: no
// node of the scene takes a position or a sphere that is no number.
TEST_F(ShotTest, AShotWhosePointsAreNoNumbersIsNotMade)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad value per line: in the start, in the end with either sign of infinity, and in the
    // normal alone with a good line.
    const struct {
        kit::V3d start, end, normal;
    } lines[] = {
        {{nan, 0, 0}, {100, 0, 0}, {-1, 0, 0}},
        {{0, 0, 0}, {100, inf, 0}, {-1, 0, 0}},
        {{0, 0, 0}, {-inf, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {100, 0, 0}, {nan, 0, 0}},
    };
    for (BkInt32 kind : {0, 2, 4, 5})
        for (const auto& l : lines) {
            SCOPED_TRACE(kind);
            // A wall hit would make an impact as well, so the empty root rules out both nodes.
            EXPECT_EQ(CreateShot(kind, m_scene, l.start, kShotHitWall, l.end, l.normal), 0);
            EXPECT_EQ(RootChildren(), 0u);
            Root()->RemoveAllChildren();
        }
}

TEST_F(ShotTest, AFirearmShotWithoutCameraOrObjectsStillSmokesAtTheMuzzleForAFifthOfASecond)
{
    for (BkInt32 kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        Now(0.0);
        // The length matters: a kind 2 shot of 6000 lives 0.4 s, so it is still there, with its
        // smoke emitter, when the emitter is read past 0.2 s.
        ASSERT_EQ(CreateShot(kind, m_scene, {100, 50, 0}, kShotHitNothing, {100, 50, 6000}, {0, 0, -1}), 1);
        auto* shot = dynamic_cast<W3dShootFirearm*>(Shot());
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->GetFlame(), nullptr);
        EXPECT_EQ(shot->GetParticles(), nullptr);
        EXPECT_EQ(shot->GetSpark(), nullptr);
        W3dSmokeParticlesEmitter* smoke = shot->GetSmoke();
        ASSERT_NE(smoke, nullptr);
        EXPECT_EQ(smoke->GetParent(), shot);
        EXPECT_EQ(smoke->m_emitting, 1);
        kit::V3d muzzle{};
        smoke->GetWorldPosition(&muzzle);  // -L/2 along the shot from the middle
        // The middle is at z = 3000 and half the length is 3000, so the emitter is back at the
        // start of the line.
        EXPECT_NEAR(muzzle.x, 100, 1e-2);
        EXPECT_NEAR(muzzle.y, 50, 1e-2);
        EXPECT_NEAR(muzzle.z, 0, 1e-2);
        Now(0.2);
        Root()->UpdateTree();
        EXPECT_EQ(smoke->m_emitting, 1);
        EXPECT_GT(W3dGetSmokeParticlePool()->GetLiveCount(), 0u);
        Now(0.200001);
        Root()->UpdateTree();
        // Emission stops only past 0.2 s, and the emitter itself stays in the shot.
        EXPECT_EQ(smoke->m_emitting, 0);
        Root()->RemoveAllChildren();
    }
}

TEST_F(ShotTest, TheWeaponsReachTheShotsThroughTheirEffectTable)
{
    KeInstallShotHooks();
    const auto create = KeGetEffectHooks().createShot;
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create(4, m_scene, {0, 0, 0}, kShotHitNothing, {100, 0, 0}, {0, 0, 1}), 1);
    EXPECT_NE(Shot(), nullptr);
    // The table is shared by the whole program, so it is put back to its default state for the
    // tests that follow.
    KeGetEffectHooks() = KeEffectHooks();
}

TEST_F(ShotTest, WithoutAHeroTheConsoleShotsAskForTheirHelpAndMakeNothing)
{
    for (const char* name : {"tirlaser", "tirvexel", "tirvexelactor", "tirperf", "tirperfactor", "tirproj",
                             "tirprojactor"}) {
        SCOPED_TRACE(name);
        BkCommand* command = BkCommandRegistry::Instance()->Find(name);
        ASSERT_NE(command, nullptr);
        BkCommandArgs args(name);
        // The fixture gives GrSpy a scene but no hero, so each command returns 0 before making a
        // node.
        EXPECT_EQ(command->Execute(args), 0);
    }
    EXPECT_EQ(RootChildren(), 0u);
}

// Every emitter in the tree under the node.
void CollectEmitters(W3dNode* node, std::set<const W3dParticlesEmitter*>& out)
{
    for (W3dNode* child : node->GetChildren()) {
        if (auto* emitter = BkCast<W3dParticlesEmitter>(child))
            out.insert(emitter);
        // Emitters hang below shots and other nodes rather than directly under the root, so the
        // search has to go all the way down.
        CollectEmitters(child, out);
    }
}

TEST_F(ShotTest, ASeededStormOfShotsLeavesNoParticleWithADeadOwner)
{
    // Both generators are seeded with fixed values so that a failing run can be repeated.
    BkRandom::s_uniformState = 777;
    std::mt19937 random(2024);
    // The range includes -1 and 6, which make no shot, so refused calls are mixed in with the
    // others.
    std::uniform_int_distribution<int> kind(-1, 6), hit(0, 2);
    std::uniform_real_distribution<float> length(0.0f, 50000.0f), axis(-1.0f, 1.0f);
    // Every particle's owner is an emitter still in the scene.
    auto checkOwners = [this](int frame) {
        // The set is rebuilt from the tree at each check, and owners are only compared as
        // pointers, never followed. A stale owner is thus counted without reading freed memory; a
        // null owner is allowed.
        std::set<const W3dParticlesEmitter*> emitters;
        CollectEmitters(Root(), emitters);
        BkUInt32 bad = 0;
        auto check = [&](auto& element) {
            if (element.m_owner && !emitters.count(element.m_owner))
                ++bad;
        };
        W3dGetSmokeParticlePool()->ForEachLive(check);
        KeGetGravitySmokePool()->ForEachLive(check);
        ASSERT_EQ(bad, 0u) << "frame " << frame;
    };
    size_t mostNodes = 0;
    // 10000 frames at 60 a second are about 167 s of game time, with a call to CreateShot() on
    // every fifth frame, 2000 in all.
    for (int frame = 1; frame <= 10000; ++frame) {
        Now(frame / 60.0);
        if (frame % 5 == 0) {
            const kit::V3d start{axis(random) * 1000, 100, axis(random) * 1000};
            kit::V3d direction{axis(random), axis(random) * 0.2f, axis(random)};
            kit::V3dNormalize(&direction, direction);
            CreateShot(kind(random), m_scene, start, hit(random), start + direction * length(random), -direction);
        }
        if (frame == 5000) {  // the stage changes: its scene's nodes go
            Root()->RemoveAllChildren();
            // Checked before the pools update: particles must lose their owner when the emitter
            // goes, not at the next update.
            checkOwners(frame);
        }
        Root()->UpdateTree();
        // The pools have different types, so they are put in one list through their common base.
        for (auto* pool : {static_cast<WRenderClient*>(W3dGetSmokeParticlePool()),
                           static_cast<WRenderClient*>(KeGetGravitySmokePool())}) {
            pool->Update();
            pool->PreRender();
        }
        mostNodes = std::max(mostNodes, RootChildren());
        if (frame % 500 == 0)
            checkOwners(frame);
    }
    // Makes sure that shots really overlapped; a nearly empty scene would pass the owner checks
    // without proving much.
    EXPECT_GT(mostNodes, 20u);
    Root()->RemoveAllChildren();
    checkOwners(10001);
    // Stopped with their emitters, they are freed by the next update.
    W3dGetSmokeParticlePool()->Update();
    KeGetGravitySmokePool()->Update();
    EXPECT_EQ(W3dGetSmokeParticlePool()->GetLiveCount(), 0u);
    EXPECT_EQ(KeGetGravitySmokePool()->GetLiveCount(), 0u);
}

// The laser drawn on the headless device.
class LaserDrawTest : public effectdraw::EffectDrawTest {};

TEST_F(LaserDrawTest, TheBeamNarrowsAndTheRibbonWidensAndFades)
{
    W3dLaserShoot* laser = W3dLaserShoot::Create();
    ASSERT_NE(laser, nullptr);
    // The laser is not made by the factory here, so the test holds its own reference until the
    // end.
    BkRefCounted::AddRef(laser);
    laser->Setup(kShotHitNothing, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1});
    laser->AddToWorld();
    // The ribbon's half width is 100 times the seconds, and its grey falls from 255 to 0 over 0.4
    // s, rounded down: at 0.1 s 255 * 0.75 = 191.25 gives 191, at 0.3 s 63.75 gives 63. The beam,
    // two quads, is gone by 0.3 s. At 0.9 s the laser is still within its 1.0 s life but draws
    // nothing.
    const struct {
        double seconds;
        size_t beamDraws;
        float beamHalfWidth;
        bool ribbon;
        float ribbonWidth;
        BkUInt32 grey;
    } cases[] = {
        {0.1, 2, 5.0f, true, 10.0f, 191},
        {0.3, 0, 0.0f, true, 30.0f, 63},
        {0.4, 0, 0.0f, false, 0.0f, 0},
        {0.9, 0, 0.0f, false, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Emptied for each moment, so that the draw count belongs to this render alone.
        m_device->ClearLog();
        effectsworld::SetGameTime(c.seconds);
        laser->Update();
        laser->Render();
        const auto draws = Draws();
        ASSERT_EQ(draws.size(), c.beamDraws + (c.ribbon ? 1 : 0));
        if (c.beamDraws) {
            EXPECT_NEAR(draws[0]->vertices[0].y, c.beamHalfWidth, 1e-4);  // the beam's upright quad
        }
        if (c.ribbon) {
            // The ribbon is drawn after the beam, so it is the last entry with or without one.
            const gl::LogEntry& ribbon = *draws.back();
            ASSERT_EQ(ribbon.vertices.size(), 4u);
            EXPECT_NEAR(ribbon.vertices[0].z, -c.ribbonWidth, 1e-3);  // flat across the shot
            EXPECT_NEAR(ribbon.vertices[2].z, c.ribbonWidth, 1e-3);
            EXPECT_NEAR(ribbon.vertices[1].x, 1000, 1e-3);
            // The multiplication puts the grey into all four bytes, alpha included: 191 is 0xBF
            // and gives 0xBFBFBFBF.
            EXPECT_EQ(ribbon.vertices[0].argb, c.grey * 0x01010101u);
            // A source factor of one does not scale the colour by its alpha, so the fade has to
            // come from the grey itself.
            EXPECT_EQ(ribbon.states.srcBlend, kit::BlendOne);
            EXPECT_EQ(ribbon.states.cull, kit::CullNone);
        }
        ExpectStatesBack();
    }
    laser->RemoveFromWorld();
    BkRefCounted::Release(laser);
}

TEST_F(LaserDrawTest, AVerticalRibbonLiesAlongXAndAShortPoolDrawsNothingButRestoresTheStates)
{
    // A line straight up has no horizontal direction to lie across, so the ribbon needs a fixed
    // side: here X, 7 to each side.
    W3dDrawLaserRibbon({0, 0, 0}, {0, 100, 0}, 7.0f, nullptr, {255, 255, 255, 255}, nullptr);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0]->vertices[0].x, 7.0f);
    EXPECT_FLOAT_EQ(draws[0]->vertices[0].z, 0.0f);
    EXPECT_FLOAT_EQ(draws[0]->vertices[1].y, 100.0f);
    ExpectStatesBack();

    W3dLaserShoot* laser = W3dLaserShoot::Create();
    BkRefCounted::AddRef(laser);
    laser->Setup(kShotHitNothing, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1});
    laser->AddToWorld();
    effectsworld::SetGameTime(0.1);
    laser->Update();
    m_device->ClearLog();
    // Emptied after the update and just before the render. At 0.1 s the laser would otherwise make
    // three draws; the states must come back even when none is made.
    EmptyFramePool();
    laser->Render();
    EXPECT_TRUE(Draws().empty());
    ExpectStatesBack();
    laser->RemoveFromWorld();
    BkRefCounted::Release(laser);
}

TEST_F(LaserDrawTest, AtHalfItsLifeTheVexelDrawsItsStreaksAtTheHeadAndItsPathAtHalfGrey)
{
    frontendtest::TextResources textures({});
    // The Vexel's lines are textured, so both textures are provided before it is set up.
    ASSERT_TRUE(textures.SetTexture("TI_VEXEL_PATH_TEX", 8, 8, {255, 255, 255, 255}));
    ASSERT_TRUE(textures.SetTexture("TI_VEXEL_PROJ_TEX", 8, 8, {255, 255, 255, 255}));
    W3dShootVexel* vexel = W3dShootVexel::Create();
    ASSERT_NE(vexel, nullptr);
    BkRefCounted::AddRef(vexel);
    // 2000 into nothing: 0.1 s.
    vexel->Setup(kShotHitNothing, {0, 0, 0}, {2000, 0, 0}, {-1, 0, 0});
    vexel->AddToWorld();
    effectsworld::SetGameTime(0.05);
    vexel->Update();
    m_device->ClearLog();
    vexel->Render();
    const auto draws = Draws();
    // Three crossed-quad lines (two quads each) of streaks, then of path.
    ASSERT_EQ(draws.size(), 12u);
    const struct {
        float x0, x1;  // along the shot: from, to
        BkUInt32 argb;
    } lines[] = {
        {900, 1100, 0xFF787878u},  // the streaks: from the head, 0.1 d long
        {0, 900, 0xFF2D2D2Du},     // the path: from the start to the head, grey 45
    };
    const float heights[3] = {0, -10, -10};
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        // Draws 0 to 5 are the streaks and 6 to 11 the path. Within each group two draws make one
        // line, so (i % 6) / 2 picks its height: 0 for the first pair, -10 for the other two.
        const auto& line = lines[i / 6];
        const auto& v = draws[i]->vertices;
        ASSERT_EQ(v.size(), 8u);  // the batch of both quads
        EXPECT_NEAR(v[0].x, line.x0, 1e-2);
        EXPECT_NEAR(v[1].x, line.x1, 1e-2);
        EXPECT_EQ(v[0].argb, line.argb);
        // The mean of two opposite corners is the height of the line's centre, whatever the quad's
        // width or tilt.
        EXPECT_NEAR((v[0].y + v[2].y) * 0.5f, heights[(i % 6) / 2], 1e-3);
    }
    ExpectStatesBack();
    // At the end of its lifetime (still in its parent) nothing is drawn.
    effectsworld::SetGameTime(0.1);
    vexel->Update();
    m_device->ClearLog();
    vexel->Render();
    // Drawing stops at exactly the lifetime, although a shot is only removed from its parent once
    // that time has passed.
    EXPECT_TRUE(Draws().empty());
    vexel->RemoveFromWorld();
    BkRefCounted::Release(vexel);
}

}  // namespace
