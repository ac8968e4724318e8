// The burrowing creature (its effects, deformations and sounds, its morph
// spheres, its placement on the ground) and the destructible scenery (class
// records, model replacement).
#include "actors/keburrower.h"
#include "actors/kedestructivedecoration.h"

#include "effecthookstandin.h"
#include "gameactorworld.h"
#include "resourcetestdouble.h"

#include "grscripttables.h"
#include "grspy.h"
#include "pusoundsource.h"
#include "w3dobject.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using effecttest::RecordedEffects;

// A model of two morph targets on one triangle: the rest shape and the same
// shape twice as large and moved 100 up; each target's sphere computed.
class TwoTargetModel : public W3dObject {
public:
    // Handed to the resource manager as the maker for the type. Init must run before the model is
    // given out.
    static BkRoot* Create()
    {
        auto* model = new TwoTargetModel();
        model->Init();
        return model;
    }
    BkInt32 CloneInto(BkRoot* target) override
    {
        // Nothing is copied from this object: the target builds the same fixed shape for itself. A
        // target of another class, or none, gives 0.
        auto* model = BkCast<TwoTargetModel>(target) ? static_cast<TwoTargetModel*>(target) : nullptr;
        return model ? model->LoadResource(nullptr, nullptr) : 0;
    }
    // Builds the model in code and uses neither argument, which is why it can be called with two
    // nulls.
    BkInt32 LoadResource(BkStream*, const char*) override
    {
        m_clump = whitetest::TriangleClump({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
        kit::Geometry* g = m_clump->GetAtomic(0)->GetGeometry();
        // The target is added and its positions are written under the lock. The spheres are
        // computed after Unlock, from the finished positions.
        g->Lock(kit::LockAll);
        g->AddMorphTargets(1);
        for (int v = 0; v < 3; ++v) {
            const kit::V3d p = g->GetMorphTarget(0)->positions[v];
            // The corner (10, 0, 0) becomes (20, 100, 0) and (0, 10, 0) becomes (0, 120, 0), so
            // this target's sphere lies well away from the origin.
            g->GetMorphTarget(1)->positions[v] = {p.x * 2, p.y * 2 + 100, p.z * 2};
        }
        g->Unlock();
        g->ComputeMorphTargetSphere(0);
        g->ComputeMorphTargetSphere(1);
        return 1;
    }
};

// A plain model, a frame node, for the scenery.
class PlainModel : public W3dObject {
public:
    static BkRoot* Create()
    {
        auto* model = new PlainModel();
        model->Init();
        return model;
    }
    // Gives the same triangle for any name, so the tests tell models apart by their node pointers.
    BkInt32 LoadResource(BkStream*, const char*) override
    {
        m_clump = whitetest::TriangleClump({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
        return 1;
    }
};

// Adds two model types and four named models to the actor world. The types are members, so they
// are registered before SetUp runs and stay so until the fixture is destroyed.
class CreatureAndScenery : public gameactortest::GameActorWorld {
protected:
    void SetUp() override
    {
        GameActorWorld::SetUp();
        // The names the tests may load. Those beginning with NO_SUCH are left out on purpose, to
        // make a load fail.
        Describe({"CREATURE_TSTM", "INTACT_TSTP", "BROKEN_TSTP", "RUBBLE_TSTP"});
    }

    bktest::ScopedResourceType m_creatures{"TSTM", TwoTargetModel::Create};
    bktest::ScopedResourceType m_props{"TSTP", PlainModel::Create};
};

// --- the creature ------------------------------------------------------------------

TEST_F(CreatureAndScenery, TheCreatureIsRegisteredWithItsRecordsAndProbesFarForGround)
{
    GrActorClassFactory* factory = GrActorClassFactory::Get();
    ASSERT_NE(factory, nullptr);
    GrActor* actor = factory->Create(KeBurrower::s_kind);
    ASSERT_NE(actor, nullptr);
    Keep(actor);
    // Keep holds the actor for the rest of the test, so the reference that came with Create is
    // given back.
    BkRefCounted::Release(actor);
    auto* creature = BkCast<KeBurrower>(actor);
    ASSERT_NE(creature, nullptr);
    EXPECT_STREQ(creature->GetClassRecord()->Name(), "KeBurrower");
    EXPECT_TRUE(creature->GetClassRecord()->IsA(&GrAnimActor::s_classRecord));
    // Both records hang directly below GrAnimActor, so neither counts as a kind of KeBurrower.
    for (const BkClassRecord* record : {&KeBurrower::s_friendRecord, &KeBurrower::s_enemyRecord})
        EXPECT_EQ(record->Parent(), &GrAnimActor::s_classRecord);
    EXPECT_STREQ(KeBurrower::s_friendRecord.Name(), "KeBurrowerFriendActor");
    EXPECT_STREQ(KeBurrower::s_enemyRecord.Name(), "KeBurrowerEnemyActor");
    EXPECT_EQ(creature->m_groundProbeScale, 1.0f);
    EXPECT_EQ(creature->m_groundProbeReach, 4000.0f);
    // The six sounds, each given its sound; the deformations' resources do
    // not exist here, and the creature goes without them.
    EXPECT_EQ(creature->GetUnderSandDeformation(), nullptr);
    EXPECT_EQ(creature->GetBreakOutDeformation(), nullptr);
    // Goes through all the sound slots and names the index of an empty one.
    for (int i = 0; i < KeBurrower::kSoundCount; ++i)
        EXPECT_NE(creature->GetSound(KeBurrower::Sound(i)), nullptr) << i;
}

TEST_F(CreatureAndScenery, TheCreaturesEffectsJoinTheSceneBeforeAnyModelAndLeaveWithIt)
{
    RecordedEffects effects;
    auto* creature = Keep(new KeBurrower());
    EXPECT_EQ(creature->GetNode(), nullptr);
    W3dNode* root = m_scene->GetRootNode();
    // The order in which the creature adds its effects to the scene root. The comparison below
    // checks order and number together.
    const std::vector<W3dNode*> expected{creature->GetTorus(), creature->GetLightning(), creature->GetParticles()};
    EXPECT_EQ(root->GetChildren(), expected) << "torus, lightning, particles, in this order";
    for (W3dNode* effect : expected)
        EXPECT_EQ(effect->m_refCount, 2) << "the scene's and the creature's";

    // The fixture lets go of the creature here, so that the Release below is what destroys it.
    m_actors.clear();
    // Without a reference of the test's own, the effects would be gone before they could be looked
    // at. The count goes from 2 to 3 here and must fall to 1 once the creature and the scene have
    // let go.
    for (W3dNode* effect : expected)
        BkRefCounted::AddRef(effect);
    BkRefCounted::Release(creature);
    for (W3dNode* effect : expected) {
        EXPECT_EQ(effect->GetParent(), nullptr);
        EXPECT_EQ(effect->m_refCount, 1) << "only the test's";
        // Gives up the test's reference, the last one, which frees the effect.
        BkRefCounted::Release(effect);
    }

    // Without a scene the effects are made and stay unattached.
    m_spy->SetScene(nullptr);
    // The effects must exist without a scene too, since code that uses the creature may ask for
    // them at any time.
    auto* sceneless = Keep(new KeBurrower());
    ASSERT_NE(sceneless->GetTorus(), nullptr);
    EXPECT_EQ(sceneless->GetTorus()->GetParent(), nullptr);
    EXPECT_TRUE(root->GetChildren().empty());
    // Puts the scene back for the fixture, which still works with it after the test.
    m_spy->SetScene(m_scene);
}

TEST_F(CreatureAndScenery, TheModelsMorphSpheresAreCentredAndFourTimesAsLarge)
{
    auto* creature = Keep(new KeBurrower());
    ASSERT_EQ(creature->SetNodeByName("CREATURE_TSTM"), 1);
    auto* model = BkCast<TwoTargetModel>(creature->GetNode());
    ASSERT_NE(model, nullptr);
    kit::Geometry* g = model->GetClump()->GetAtomic(0)->GetGeometry();
    ASSERT_EQ(g->MorphTargetCount(), 2);
    // What the kit computes for each target, against what the creature made of it.
    TwoTargetModel reference;
    // A second model, loaded directly and never given to a creature, so its spheres are still as
    // the kit computed them.
    reference.LoadResource(nullptr, nullptr);
    kit::Geometry* r = reference.GetClump()->GetAtomic(0)->GetGeometry();
    for (int t = 0; t < 2; ++t) {
        const kit::Sphere& s = g->GetMorphTarget(t)->sphere;
        EXPECT_EQ(s.center.x, 0.0f);
        EXPECT_EQ(s.center.y, 0.0f);
        EXPECT_EQ(s.center.z, 0.0f);
        // With a radius of zero, four times the radius would match whatever the creature did.
        ASSERT_GT(r->GetMorphTarget(t)->sphere.radius, 0.0f);
        EXPECT_FLOAT_EQ(s.radius, 4.0f * r->GetMorphTarget(t)->sphere.radius) << t;
    }
    // Shows that the zero centres above are the creature's work and not what the kit gives anyway.
    EXPECT_NE(r->GetMorphTarget(1)->sphere.center.y, 0.0f) << "the second target was off centre";

    // A model that does not load leaves the creature without one.
    EXPECT_EQ(creature->SetNodeByName("NO_SUCH_TSTM"), 0);
    EXPECT_EQ(creature->GetNode(), nullptr);
}

TEST_F(CreatureAndScenery, PlacingTheCreatureSnapsThePointToTheGroundWhereThereIsGround)
{
    // Ground at height 50 over x in [-500, 500].
    collisiontest::Soup soup;
    // A level square, also 1000 wide in z. The third case below, at x = 2000, lies outside it.
    soup.Quad({-500, 50, -500}, {-500, 50, 500}, {500, 50, 500}, {500, 50, -500}, 0);
    UseSoup(soup);
    RecordedEffects effects;
    auto* creature = Keep(new KeBurrower());
    ASSERT_EQ(creature->SetNodeByName("CREATURE_TSTM"), 1);
    struct Case {
        kit::V3d point;
        float height;  // expected height of the point afterwards
    };
    // The second point starts below the ground and must be lifted, so the search has to look
    // upwards as well as down.
    const Case cases[] = {
        {{100, 300, 100}, 50},    // above the ground
        {{100, -20, 100}, 50},    // under it
        {{2000, 300, 0}, 300},    // over no ground: the height stays
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the three lines counted below belong to one placement.
        effects.log.clear();
        kit::V3d p = c.point;
        // Takes a pointer and writes the height it found back into the caller's point.
        creature->SetPosition(&p);
        EXPECT_FLOAT_EQ(p.y, c.height) << c.point.x << " " << c.point.y;
        kit::V3d at;
        creature->GetNode()->GetWorldPosition(&at);
        EXPECT_NEAR(at.y, c.height, 1e-3f);
        EXPECT_NEAR(at.x, c.point.x, 1e-3f);
        // The height as it stands between two commas in a log line, such as ",50," for the first
        // case. Each effect must have been moved to the corrected height, not the one asked for.
        const std::string place = "," + std::to_string(int(c.height)) + ",";
        ASSERT_EQ(effects.log.size(), 3u) << "the three effects; no deformation loaded";
        for (const std::string& line : effects.log)
            EXPECT_NE(line.find(place), std::string::npos) << line;
    }
    // The virtual setter keeps the caller's point.
    const kit::V3d fixed{0, 300, 0};
    // Called through GrActor to reach the version that takes the point itself. The node still goes
    // down from 300 to 50, but the caller cannot learn the new height from its point.
    static_cast<GrActor*>(creature)->SetPosition(fixed);
    kit::V3d at;
    creature->GetNode()->GetWorldPosition(&at);
    EXPECT_NEAR(at.y, 50.0f, 1e-3f);
    EXPECT_EQ(fixed.y, 300.0f);
}

// --- destructible scenery ------------------------------------------------------------

TEST_F(CreatureAndScenery, DestructiblesAreToldApartByTheirClassRecords)
{
    // What the class records must say about the actor made for each kind number.
    struct Case {
        BkInt32 kind;
        const char* record;
        bool pillar, wall;
    };
    const Case cases[] = {
        {KeDestructiveDecoration::s_kind, "KeDestructiveDecoration", false, false},
        {KeDestructivePillar::s_kind, "KeDestructivePillar", true, false},
        {KeDestructiveWall::s_kind, "KeDestructiveWall", false, true},
    };
    for (const Case& c : cases) {
        GrActor* actor = GrActorClassFactory::Get()->Create(c.kind);
        ASSERT_NE(actor, nullptr) << c.record;
        Keep(actor);
        BkRefCounted::Release(actor);
        EXPECT_STREQ(actor->GetClassRecord()->Name(), c.record);
        // All three count as decorations and as GrDof, so code written for the base class takes in
        // pillars and walls.
        EXPECT_TRUE(BkIsKindOf<KeDestructiveDecoration>(actor)) << c.record;
        EXPECT_TRUE(BkIsKindOf<GrDof>(actor)) << c.record;
        // A pillar must not pass for a wall or a wall for a pillar, and the plain decoration is
        // neither.
        EXPECT_EQ(BkIsKindOf<KeDestructivePillar>(actor), c.pillar) << c.record;
        EXPECT_EQ(BkIsKindOf<KeDestructiveWall>(actor), c.wall) << c.record;
    }
}

TEST_F(CreatureAndScenery, ReplacingTheModelLetsEachPreviousModelGoOnceAndTakesItsPlace)
{
    auto* pillar = Keep(new KeDestructivePillar());
    ASSERT_EQ(pillar->SetNodeByName("INTACT_TSTP"), 1);
    W3dNode* intact = pillar->GetNode();
    // The model has to stand in the scene at a place of its own, or there would be nothing for the
    // next model to take over.
    m_scene->GetRootNode()->AddChild(intact);
    intact->SetWorldPosition({300, 0, -200});
    BkRefCounted::AddRef(intact);  // the test's, to see the others go
    // One reference each for the actor, the scene and the test.
    ASSERT_EQ(intact->m_refCount, 3);

    EXPECT_EQ(pillar->ReplaceModel("BROKEN_TSTP"), 1);
    W3dNode* broken = pillar->GetNode();
    ASSERT_NE(broken, nullptr);
    ASSERT_NE(broken, intact);
    // The count falls from 3 to 1. A higher number would mean a leak, and a lower one would leave
    // the test with a freed node.
    EXPECT_EQ(intact->m_refCount, 1) << "the actor's and the scene's references went, once each";
    EXPECT_EQ(intact->GetParent(), nullptr);
    EXPECT_EQ(broken->GetParent(), m_scene->GetRootNode()) << "in the intact model's place";
    // The new node must lead back to its actor, as code that starts from a node finds the actor
    // this way.
    EXPECT_EQ(GrActorOfNode(broken), pillar);
    kit::V3d at;
    broken->GetWorldPosition(&at);
    // The new model takes over the world position, not just the parent.
    EXPECT_NEAR(at.x, 300.0f, 1e-3f);
    EXPECT_NEAR(at.z, -200.0f, 1e-3f);
    BkRefCounted::Release(intact);

    // The same count for the second change, because the model let go this time was itself put in
    // by ReplaceModel.
    BkRefCounted::AddRef(broken);
    EXPECT_EQ(pillar->ReplaceModel("RUBBLE_TSTP"), 1);
    EXPECT_EQ(broken->m_refCount, 1);
    EXPECT_EQ(broken->GetParent(), nullptr);
    BkRefCounted::Release(broken);
    W3dNode* rubble = pillar->GetNode();
    ASSERT_NE(rubble, nullptr);
    BkRefCounted::AddRef(rubble);

    // A name that does not load: no model at all, and still 1.
    EXPECT_EQ(pillar->ReplaceModel("NO_SUCH_TSTP"), 1);
    EXPECT_EQ(pillar->GetNode(), nullptr);
    EXPECT_EQ(rubble->m_refCount, 1);
    EXPECT_EQ(rubble->GetParent(), nullptr);
    BkRefCounted::Release(rubble);
    // And from no model, a model again (not in any scene: it had no place).
    auto* wall = Keep(new KeDestructiveWall());
    // With no earlier model there is neither a parent nor a position to take over, so the new node
    // stays outside the scene.
    EXPECT_EQ(wall->ReplaceModel("BROKEN_TSTP"), 1);
    ASSERT_NE(wall->GetNode(), nullptr);
    EXPECT_EQ(wall->GetNode()->GetParent(), nullptr);
}

}  // namespace
