// The actor base's placement, caches and hit points, the senses' field of
// view, the spy's spatial queries, and the families and class factory.
#include "actorstandin.h"
#include "greentest.h"

#include "bkgametimer.h"
#include "grdof.h"
#include "grscripttables.h"
#include "grsenses.h"
#include "grspy.h"
#include "w3dnode.h"
#include "w3dparticlesemitter.h"

#include "kit/engine.h"
#include "kit/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using actortest::TestActor;

namespace {

// Gives each test a fresh scene, a running kit and a known clock value, on top of the one shared
// spy.
struct Senses : testing::Test {
    WScene* scene = nullptr;
    std::vector<TestActor*> actors;
    GrSpy* spy = GrSpy::GetInstance();

    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        scene = new WScene();
        BkRefCounted::AddRef(scene);
        scene->GetRootNode()->SetScene(scene);
        actortest::Scene() = scene;
        BkGameTimer::Instance()->m_total = 1;
    }
    void TearDown() override
    {
        // The spy drops its actors while the test's references still keep them alive. The actors
        // go next, then the scene, and the kit is shut down only after both.
        spy->UnloadLevel();
        for (TestActor* actor : actors)
            BkRefCounted::Release(actor);
        actortest::Scene() = nullptr;
        BkRefCounted::Release(scene);
        kit::Terminate();
        BkGameTimer::Instance()->Reset();
    }
    // The reference taken here keeps the pointer valid until TearDown, whatever the spy does with
    // the actor. Position and family are set before the spy sees it; with `active` false the spy
    // is never told of it.
    TestActor* Make(float x, float y, float z, BkInt32 family = 0, bool active = true)
    {
        auto* actor = new TestActor();
        BkRefCounted::AddRef(actor);
        actors.push_back(actor);
        actor->Place(x, y, z);
        actor->SetFamily(family);
        if (active)
            spy->AddActor(actor);
        return actor;
    }
    // Moves the clock on, so values cached for the current time are worked out again.
    void NextFrame() { BkGameTimer::Instance()->m_total += 1000; }
};

TEST_F(Senses, TheFieldOfViewIsSixtyDegreesEitherSideAtAnyHeight)
{
    TestActor* observer = Make(0, 0, 0);
    kit::Frame* frame = observer->GetNode()->GetFrame();
    struct Case {
        float degrees, height;
        BkInt32 seen;
    };
    const Case cases[] = {{0, 0, 1}, {59, 0, 1}, {-59, 50, 1}, {61, 0, 0}, {-61, 0, 0}, {180, 0, 0}, {120, 0, 0}};
    for (const Case& c : cases) {
        const float r = c.degrees * 3.14159265f / 180.0f;
        // The angle is measured from +z towards +x, at 10 units. At 59 degrees the target stands
        // near (8.57, 5.15) and is seen; at 61, near (8.75, 4.85), it is not. The -59 case at
        // height 50 is far outside 60 degrees if height counts, so only the horizontal angle can
        // matter.
        TestActor* target = Make(10 * std::sin(r), c.height, 10 * std::cos(r));
        EXPECT_EQ(GrActorSeesActor(frame, target, observer->GetNode()), c.seen) << c.degrees;
    }
    // Turned to face +x: what stood at 90 degrees is now straight ahead.
    kit::V3d heading{0.02f, 0, 0};
    // The vector is changed in place: it comes back at unit length, so 0.02 becomes 1.
    observer->SetHeading(&heading);
    EXPECT_FLOAT_EQ(heading.x, 1.0f);
    TestActor* side = Make(10, 0, 0);
    EXPECT_EQ(GrActorSeesActor(frame, side, observer->GetNode()), 1);
    // A heading too short to turn by leaves the orientation and zeroes y.
    kit::V3d tiny{0.005f, 3, -0.005f};
    observer->SetHeading(&tiny);
    EXPECT_EQ(tiny.y, 0.0f);
    EXPECT_EQ(GrActorSeesActor(frame, side, observer->GetNode()), 1);
}

TEST_F(Senses, HeroCachesLockingAndInvisibility)
{
    TestActor* hero = Make(0, 0, 0, HeroFamily);
    spy->SetHero(hero);
    TestActor* near = Make(0, 0, 2999);
    TestActor* far = Make(0, 0, 3000);
    TestActor* behind = Make(0, 0, -10);
    // All three are marked lockable, so the results below depend only on where they stand. 2999 is
    // within reach and 3000 is already too far.
    near->m_lockable = far->m_lockable = behind->m_lockable = 1;
    EXPECT_EQ(near->IsLockable(), 1);
    EXPECT_EQ(far->IsLockable(), 0);
    EXPECT_EQ(behind->IsVisible(), 0);
    // Cached for the frame: a move is seen at the next clock time only.
    near->Place(0, 0, 5);
    // The distance is squared. The value for 2999 was stored when IsLockable ran above and
    // outlives the move to 5; after NextFrame it becomes 5 * 5 = 25.
    EXPECT_FLOAT_EQ(near->GetDistanceToReference(), 2999.0f * 2999.0f);
    NextFrame();
    EXPECT_FLOAT_EQ(near->GetDistanceToReference(), 25.0f);
    // The hero hidden: sight and context tests ignore it, distances do not.
    float limit = 100.0f;
    EXPECT_EQ(GrSightTest(near, hero, limit), 0);  // near faces +z: the hero is behind it
    kit::V3d back{0, 0, -1};
    // `near` stands at z = 5 and the hero at 0, so facing -z puts the hero straight ahead.
    near->SetHeading(&back);
    EXPECT_EQ(GrSightTest(near, hero, limit), 1);
    GrSetHeroInvisible(1);
    EXPECT_EQ(GrSightTest(near, hero, limit), 0);
    EXPECT_EQ(GrDistanceInTest(near, hero, limit), 1);
    // The switch belongs to no single actor, so it is put back before the checks that follow.
    GrSetHeroInvisible(0);
    // Distance out holds for a candidate without a node.
    auto* bare = new TestActor(false);
    // This actor does not come from Make, so the test takes and releases its reference itself.
    BkRefCounted::AddRef(bare);
    EXPECT_EQ(GrDistanceOutTest(near, bare, limit), 1);
    BkRefCounted::Release(bare);
    // Timers run down by one frame delta per test.
    BkGameTimer::Instance()->m_frameTime = 0.25f;
    float countdown = 2.0f;
    // The countdown is changed in place: 2.0 less the frame time of 0.25 leaves 1.75, and the test
    // still holds with time left.
    EXPECT_EQ(GrTimerTest(near, hero, countdown), 1);
    EXPECT_FLOAT_EQ(countdown, 1.75f);
}

TEST_F(Senses, HitPointsAndFamilies)
{
    TestActor* actor = Make(0, 0, 0);
    actor->SetMaxHitPoints(100);
    // Points are held to the maximum from both sides: setting 500 stores 100, and lowering the
    // maximum to 50 pulls the stored 100 down with it.
    actor->SetHitPoints(500);
    EXPECT_EQ(actor->GetHitPoints(), 100);
    actor->SetMaxHitPoints(50);
    EXPECT_EQ(actor->GetHitPoints(), 50);
    EXPECT_EQ(GrFamilyRegistry::IsValidFilter(31), 1);
    EXPECT_EQ(GrFamilyRegistry::IsValidFilter(0), 1);
    // 31 is the highest family number accepted. SetFamily refuses 32 by returning 0.
    EXPECT_EQ(GrFamilyRegistry::IsValidFilter(32), 0);
    EXPECT_EQ(actor->SetFamily(32), 0);
    EXPECT_EQ(actor->SetFamily(5), 1);
}

TEST_F(Senses, ActorsInRadiusComeNearestFirstWithLaterTiesFirst)
{
    TestActor* centre = Make(0, 0, 0);
    TestActor* five = Make(5, 0, 0);
    TestActor* tieA = Make(0, 0, 3);
    // 3.0001 squared is about 9.0006 against 9 for tieA. The two count as equal, so tieB, added
    // later, comes first although it is slightly farther away.
    TestActor* tieB = Make(0, 3.0001f, 0);
    TestActor* edge = Make(0, 0, -10);
    Make(0, 0, 10.5f);
    TestActor* weapon = Make(1, 0, 0, WeaponFamily);
    std::vector<GrActor*> out;
    EXPECT_EQ(spy->GetActorsInRadius(&out, centre, 0.0f, 0), 0);
    // The radius is given squared, so 100 reaches 10 units: `edge` at exactly 10 is in, and the
    // actor at 10.5 (110.25) is out. Family 0 lets every family through, the centre itself is left
    // out, and the return value is a found flag, not a count.
    EXPECT_EQ(spy->GetActorsInRadius(&out, centre, 100.0f, 0), 1);
    EXPECT_EQ(out, (std::vector<GrActor*>{weapon, tieB, tieA, five, edge}));
    out.clear();
    EXPECT_EQ(spy->GetActorsInRadius(&out, centre, 100.0f, WeaponFamily), 1);
    EXPECT_EQ(out, (std::vector<GrActor*>{weapon}));
    // A node in another scene is never in range.
    actortest::Scene() = nullptr;
    TestActor* outside = Make(0, 0, 1, 0, false);
    actortest::Scene() = scene;
    // -1 cannot be a real squared distance, so it can stand for "not comparable".
    EXPECT_EQ(spy->ActorDistanceSquared(centre, outside), -1.0f);
    // Near a point: strictly below distance - 0.01 on every axis.
    out.clear();
    // With distance 1 the limit on each axis is 0.99: an offset of 0.995 in z misses it, and 0.98
    // passes.
    TestActor* close = Make(20, 0, 0.995f);
    spy->GetActorsNearPoint(out, {20, 0, 0}, 1.0f);
    EXPECT_TRUE(out.empty());
    close->Place(20, 0, 0.98f);
    spy->GetActorsNearPoint(out, {20, 0, 0}, 1.0f);
    EXPECT_EQ(out, (std::vector<GrActor*>{close}));
}

TEST_F(Senses, TheClassFactoryExportsEveryKind)
{
    // Create hands over an actor with one reference already taken, which the caller must release,
    // as is done with `made` below. The creator is declared before the factory that holds its
    // address, so it is destroyed after it.
    struct Creator : GrActorCreator {
        GrActor* Create() override
        {
            auto* actor = new TestActor(false);
            BkRefCounted::AddRef(actor);
            return actor;
        }
    } creator;
    GrActorClassFactory factory;
    for (int kind = 1; kind <= 20; ++kind)
        EXPECT_EQ(factory.Register(&creator, ("Class" + std::to_string(kind)).c_str(), kind), 1);
    // Names and numbers must both be unique: "Class3" is refused under the free number 21, and
    // number 3 is refused under a new name.
    EXPECT_EQ(factory.Register(&creator, "Class3", 21), 0);
    EXPECT_EQ(factory.Register(&creator, "Other", 3), 0);
    EXPECT_EQ(factory.Create(99), nullptr);
    GrActor* made = factory.Create(7);
    ASSERT_NE(made, nullptr);
    BkRefCounted::Release(made);
    StartBareStage();
    // The export needs a running interpreter, hence the bare stage just above. Each class name
    // becomes a module variable holding its kind number.
    EXPECT_EQ(factory.ExportToModule("test_kinds"), 1);
    Script("import test_kinds\n");
    EXPECT_EQ(Repr("len([n for n in vars(test_kinds) if n.startswith('Class')])"), "20");
    EXPECT_EQ(Repr("test_kinds.Class20"), "20");
    // The program's own classes are in `actors_type`.
    EXPECT_EQ(Repr(("__import__('actors_type').GrDof == " + std::to_string(GrDof::s_kind)).c_str()), "True");
    GrActorClassFactory empty;
    EXPECT_EQ(empty.ExportToModule("test_none"), 0);
    // This test started a stage of its own, and TearDown only unloads the level, so the spy is
    // shut down here.
    spy->Shutdown();
}

}  // namespace

TEST_F(Senses, TheParticleCommandsFindTheSpysHero)
{
    W3dHeroNodeQuery query = W3dGetHeroNodeQuery();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query(), nullptr) << "no hero yet";
    TestActor* hero = Make(0, 0, 0, HeroFamily);
    spy->SetHero(hero);
    EXPECT_EQ(query(), hero->GetNode());
    // The same query pointer gives null, then the hero's node, then null again, so it looks up the
    // spy's current hero at each call and keeps no node of its own.
    spy->SetHero(nullptr);
    EXPECT_EQ(query(), nullptr);
}
