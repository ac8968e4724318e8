// Animated actors, group actors and the hero actor over a small world: the
// node in the spy scene, placement on the ground, locking, the group leader
// out of and back into the active list, the hero's state machine skipped
// while a script steers the hero, and its locked target.
#include "actorworld.h"

#include "actorstandin.h"

#include "bkgametimer.h"
#include "bkhandletable.h"
#include "granimactor.h"
#include "grheroactor.h"
#include "grcamera.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3dframe.h"

#include "kit/frame.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// A hero whose game-side operations count what the machine asks of it.
class TestHero : public GrHeroActor {
public:
    void BuildHeroStates() override {}
    void PostEvaluateState() override { ++postEvaluations; }
    BkInt32 IsLowLifeCallPending() override { return 0; }
    int postEvaluations = 0;
};

class AnimActor : public actorworld::ActorWorld {
protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        // A floor at y = 0 over the whole test area.
        collisiontest::Soup soup;
        soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
        UseSoup(soup);
        BkGameTimer::Instance()->m_total = 1;
    }
    void TearDown() override
    {
        for (GrActor* actor : m_actors)
            BkRefCounted::Release(actor);
        m_actors.clear();
        BkGameTimer::Instance()->Reset();
        ActorWorld::TearDown();
    }
    template <class Actor>
    Actor* Make()
    {
        auto* actor = new Actor();
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        return actor;
    }
    // An actor whose node is a plain frame node.
    template <class Actor>
    Actor* MakeWithNode()
    {
        Actor* actor = Make<Actor>();
        actor->SetNode(W3dFrame::Create());
        return actor;
    }
    static kit::V3d Where(GrActor* actor)
    {
        kit::V3d p;
        actor->GetPosition(&p);
        return p;
    }
    std::vector<GrActor*> m_actors;
};

TEST_F(AnimActor, TheNodeJoinsTheSpySceneAndOnlySceneNodesAreKept)
{
    auto* actor = MakeWithNode<GrAnimActor>();
    W3dNode* node = actor->GetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), m_scene->GetRootNode());
    EXPECT_EQ(GrActorOfNode(node), actor);
    EXPECT_EQ(actor->GetAnimController(), nullptr) << "not an animated object";
    BkRefCounted::AddRef(node);
    actor->SetNode(m_scene);  // not a node: the actor has none afterwards
    EXPECT_EQ(actor->GetNode(), nullptr);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetOwner(), nullptr);
    BkRefCounted::Release(node);
    EXPECT_EQ(actor->SetNodeByName("NO_SUCH_PRS"), 0);
    EXPECT_EQ(actor->GetNode(), nullptr);
    // A missing resource takes the node the actor had away too.
    actor->SetNode(W3dFrame::Create());
    node = actor->GetNode();
    BkRefCounted::AddRef(node);
    CaptureOut([&] { EXPECT_EQ(actor->SetNodeByName("NO_SUCH_PRS"), 0); });
    EXPECT_EQ(actor->GetNode(), nullptr);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetOwner(), nullptr);
    BkRefCounted::Release(node);
    // Created by kind through the factory, each with a skill set of its own.
    EXPECT_NE(GrAnimActor::s_kind, 0);
    EXPECT_NE(GrGroupAnimActor::s_kind, 0);
    EXPECT_NE(actor->GetSkillSet(), nullptr);
    EXPECT_EQ(actor->GetSkillSet()->GetOwner(), actor);
}

TEST_F(AnimActor, PlacedWithinReachOfTheGroundItStandsOnIt)
{
    auto* actor = MakeWithNode<GrAnimActor>();
    kit::V3d p{10, 40, 20};
    actor->SetPosition(&p);
    EXPECT_NEAR(p.y, 0.0f, 1e-3f) << "the caller's point takes the ground's height";
    EXPECT_NEAR(Where(actor).y, 0.0f, 1e-3f);
    EXPECT_NEAR(Where(actor).x, 10.0f, 1e-3f);
    // Beyond the default reach of 100: left in the air.
    p = {10, 150, 20};
    actor->SetPosition(&p);
    EXPECT_EQ(p.y, 150.0f);
    EXPECT_NEAR(Where(actor).y, 150.0f, 1e-3f);
    // Through the base's interface too.
    static_cast<GrActor*>(actor)->SetPosition(kit::V3d{0, 60, 0});
    EXPECT_NEAR(Where(actor).y, 0.0f, 1e-3f);
}

TEST_F(AnimActor, TheHeroProbesTheGroundTwentyFiveUnitsAway)
{
    auto* hero = MakeWithNode<TestHero>();
    EXPECT_NE(hero->GetObjectives(), nullptr);
    EXPECT_NE(hero->GetInventory(), nullptr);
    EXPECT_EQ(hero->m_inventoryScreenFlag, 1);
    EXPECT_EQ(hero->m_groundProbeReach, 25.0f);
    EXPECT_EQ(hero->m_groundProbeScale, 0.0f);
    kit::V3d p{0, 20, 0};
    hero->SetPosition(&p);
    EXPECT_NEAR(p.y, 0.0f, 1e-3f);
    p = {0, 30, 0};
    hero->SetPosition(&p);
    EXPECT_EQ(p.y, 30.0f);
}

TEST_F(AnimActor, AnActorWithoutHitPointsIsNeverLockable)
{
    auto* hero = MakeWithNode<TestHero>();
    m_spy->SetHero(hero);
    auto* actor = MakeWithNode<GrAnimActor>();
    EXPECT_EQ(actor->m_lockable, 1);
    kit::V3d p{0, 0, 100};
    actor->SetPosition(&p);
    actor->GetNode()->m_drawn = 1;
    actor->SetMaxHitPoints(10);
    EXPECT_EQ(actor->IsLockable(), 1);
    actor->SetHitPoints(0);
    BkGameTimer::Instance()->m_total += 1000;
    actor->GetNode()->m_drawn = 1;
    EXPECT_EQ(actor->IsLockable(), 0);
}

TEST_F(AnimActor, AGroupLeaderLeavesTheActiveListAndComesBackOnce)
{
    auto* leader = MakeWithNode<GrAnimActor>();
    auto* member = MakeWithNode<GrAnimActor>();
    auto* group = Make<GrGroupAnimActor>();
    m_spy->AddActor(leader);
    m_spy->AddActor(member);
    EXPECT_EQ(group->GetNode(), nullptr);
    EXPECT_EQ(group->SetNodeByName("ANY"), 1);
    EXPECT_EQ(group->AddMember(leader), 1);
    EXPECT_EQ(group->AddMember(member), 1);
    EXPECT_EQ(group->SetLeader(leader), 1);
    const auto& active = m_spy->GetActiveActors();
    EXPECT_EQ(std::count(active.begin(), active.end(), leader), 0);
    EXPECT_EQ(group->SetLeader(leader), 1) << "the same leader again changes nothing";
    group->ClearLeader();
    group->ClearMembers();
    EXPECT_EQ(std::count(active.begin(), active.end(), leader), 1);
    EXPECT_EQ(std::count(active.begin(), active.end(), member), 1);
    EXPECT_EQ(group->GetLeader(), nullptr);
    EXPECT_TRUE(group->GetMembers().empty());
    // A second leader replaces the first, which goes back to the list.
    group->SetLeader(leader);
    group->SetLeader(member);
    EXPECT_EQ(std::count(active.begin(), active.end(), leader), 1);
    EXPECT_EQ(std::count(active.begin(), active.end(), member), 0);
    group->ClearLeader();
    EXPECT_EQ(std::count(active.begin(), active.end(), member), 1);
}

TEST_F(AnimActor, TheHerosMachineRunsOnlyWithoutAStateChangeCallable)
{
    StartBareStage();
    auto* hero = MakeWithNode<TestHero>();
    int executed = 0;
    hero->GetStateMachine()->AddState(new actorworld::CountingState(&executed));
    hero->GetStateMachine()->SetState(1);
    EXPECT_EQ(hero->EvaluateState(), 1);
    // A behaviour and a state-change callable of None: still the machine.
    Script("def behave():\n    pass\ndef control():\n    pass\n");
    hero->SetBehaviour(MainObject("behave"));
    hero->SetStateChange(Py_None);
    EXPECT_EQ(hero->EvaluateState(), 1);
    EXPECT_EQ(executed, 2);
    EXPECT_EQ(hero->postEvaluations, 2);
    hero->SetStateChange(MainObject("control"));
    EXPECT_EQ(hero->EvaluateState(), 0);
    EXPECT_EQ(executed, 2);
    EXPECT_EQ(hero->postEvaluations, 2);
    hero->SetStateChange(nullptr);
    hero->SetBehaviour(nullptr);
    m_spy->Shutdown();
}

TEST_F(AnimActor, ALockedTargetIsReleasedAndADeadOneReadsAsEmpty)
{
    auto* hero = MakeWithNode<TestHero>();
    auto* target = new GrAnimActor();
    BkRefCounted::AddRef(target);
    BkHandleTable* handles = BkHandleTable::Instance();
    {
        BkRef named(target);  // gives the target its handle
    }
    const BkInt32 handle = target->m_handle;
    const BkInt32 unlocked = handles->EntryCount(handle);
    hero->SetLockedTarget(BkRef(target));
    EXPECT_EQ(handles->EntryCount(handle), unlocked + 1) << "the stored copy's handle reference";
    {
        BkRef locked = hero->GetLockedTarget();
        EXPECT_EQ(locked.Get(), target);
        EXPECT_EQ(handles->EntryCount(handle), unlocked + 2);
    }
    hero->SetLockedTarget(BkRef());
    EXPECT_EQ(hero->GetLockedTarget().Object(), nullptr);
    EXPECT_EQ(handles->EntryCount(handle), unlocked) << "the old target's handle is released";
    // The target dies while locked: the reference's test fails.
    hero->SetLockedTarget(BkRef(target));
    BkRefCounted::Release(target);
    BkRef gone = hero->GetLockedTarget();
    EXPECT_EQ(BkHandleIsValid(gone), 0);
    EXPECT_EQ(gone.Get(), nullptr);
}

TEST_F(AnimActor, TheCameraFollowingTheHeroFindsItsLockedTarget)
{
    auto* hero = MakeWithNode<TestHero>();
    auto* target = MakeWithNode<GrAnimActor>();
    target->GetNode()->SetWorldPosition({30, 0, 40});
    hero->SetMaxHitPoints(100);
    auto* camera = Make<GrCamera>();
    kit::V3d out{-1, -1, -1};
    EXPECT_EQ(camera->GetLockedTargetPosition(&out), 0) << "no target";
    camera->SetTarget(BkRef(target));
    EXPECT_EQ(camera->GetLockedTargetPosition(&out), 0) << "not a hero";
    camera->SetTarget(BkRef(hero));
    EXPECT_EQ(camera->GetLockedTargetPosition(&out), 0) << "nothing locked";
    hero->SetLockedTarget(BkRef(target));
    ASSERT_EQ(camera->GetLockedTargetPosition(&out), 1);
    EXPECT_NEAR(out.x, 30.0f, 1e-3f);
    EXPECT_NEAR(out.z, 40.0f, 1e-3f);
    // A dead hero, or a locked target that died, gives nothing.
    hero->SetHitPoints(0);
    out = {-1, -1, -1};
    EXPECT_EQ(camera->GetLockedTargetPosition(&out), 0);
    EXPECT_EQ(out.x, -1.0f);
    hero->SetHitPoints(100);
    m_actors.erase(std::find(m_actors.begin(), m_actors.end(), target));
    BkRefCounted::Release(target);
    EXPECT_EQ(camera->GetLockedTargetPosition(&out), 0);
}

TEST_F(AnimActor, APointThatIsNotANumberPlacesNothingAndTheActorStillMoves)
{
    auto* actor = MakeWithNode<GrAnimActor>();
    kit::V3d p{10, 40, 20};
    actor->SetPosition(&p);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const kit::V3d& bad : {kit::V3d{nan, 10, 0}, kit::V3d{0, nan, 0}, kit::V3d{0, inf, 0}}) {
        kit::V3d q = bad;
        actor->SetPosition(&q);
        static_cast<GrActor*>(actor)->SetPosition(bad);
        EXPECT_NEAR(Where(actor).x, 10.0f, 1e-3f);
        EXPECT_NEAR(Where(actor).y, 0.0f, 1e-3f);
        EXPECT_NEAR(Where(actor).z, 20.0f, 1e-3f);
    }
    // Any actor: its node stays where it was.
    actortest::Scene() = m_scene;
    auto* plain = new actortest::TestActor();
    BkRefCounted::AddRef(plain);
    plain->SetPosition(kit::V3d{1, 2, 3});
    plain->SetPosition(kit::V3d{nan, 0, 0});
    EXPECT_NEAR(Where(plain).x, 1.0f, 1e-3f);
    plain->SetPosition(kit::V3d{4, 5, 6});
    EXPECT_NEAR(Where(plain).z, 6.0f, 1e-3f);
    BkRefCounted::Release(plain);
    actortest::Scene() = nullptr;
    // Placed again, on the ground or beyond its reach.
    p = {-30, 10, 5};
    actor->SetPosition(&p);
    EXPECT_NEAR(Where(actor).x, -30.0f, 1e-3f);
    EXPECT_NEAR(Where(actor).y, 0.0f, 1e-3f);
    p = {5000, 10, 5000};
    actor->SetPosition(&p);
    EXPECT_EQ(p.y, 10.0f) << "no ground there";
    EXPECT_NEAR(Where(actor).x, 5000.0f, 1e-2f);
    EXPECT_NEAR(Where(actor).y, 10.0f, 1e-3f);
}

TEST_F(AnimActor, AGroupTakesAndGivesBackItsLeaderDuringTheSchedulersWalk)
{
    // Animated actors whose visit runs what the test gives them, as a group
    // skill would from inside the scheduler's walk.
    struct Walker : public GrAnimActor {
        BkInt32 EvaluateState() override
        {
            ++visits;
            if (onVisit)
                onVisit();
            return 1;
        }
        std::function<void()> onVisit;
        int visits = 0;
    };
    Walker* a = MakeWithNode<Walker>();
    Walker* b = MakeWithNode<Walker>();
    Walker* c = MakeWithNode<Walker>();
    Walker* d = MakeWithNode<Walker>();
    for (Walker* w : {a, b, c, d})
        m_spy->AddActor(w);
    auto* group = new GrGroupAnimActor();
    BkRefCounted::AddRef(group);
    const auto& active = m_spy->GetActiveActors();
    auto once = [&](GrActor* actor) { return std::count(active.begin(), active.end(), actor) == 1; };

    // Frame 1: a takes c (later in the list) as leader; b takes itself, the
    // actor being visited, and gives itself back in the same visit.
    a->onVisit = [&] { group->SetLeader(c); };
    b->onVisit = [&] {
        group->SetLeader(b);  // c goes back first
        group->ClearLeader();
    };
    m_spy->Update();
    EXPECT_EQ(a->visits, 1);
    EXPECT_EQ(b->visits, 1);
    EXPECT_EQ(d->visits, 1);
    EXPECT_LE(c->visits, 1) << "taken out before its turn, given back at the end";
    for (Walker* w : {a, b, c, d})
        EXPECT_TRUE(once(w));

    // Frame 2: d leads; during c's visit the group loses its last reference
    // and gives d back while the walk goes on.
    a->onVisit = nullptr;
    b->onVisit = [&] { group->SetLeader(d); };
    c->onVisit = [&] {
        if (group) {
            GrGroupAnimActor* dying = group;
            group = nullptr;
            BkRefCounted::Release(dying);
        }
    };
    const int visitsBefore = a->visits;
    m_spy->Update();
    EXPECT_EQ(a->visits, visitsBefore + 1);
    for (Walker* w : {a, b, c, d})
        EXPECT_TRUE(once(w));
    EXPECT_EQ(group, nullptr);
    b->onVisit = nullptr;
    c->onVisit = nullptr;
    m_spy->Update();
    EXPECT_GE(d->visits, 2);
}

}  // namespace
