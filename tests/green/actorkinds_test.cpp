// The DOF, crate and ladder actors and the ground snap, contact moves and
// wall planes, and the weapons, over small worlds of triangles made by code.
#include "expectv3d.h"
#include "../white/collision_testutil.h"
#include "actorstandin.h"
#include "materialstandin.h"
#include "propnode.h"
#include "sceneworld.h"
#include "resourcetestdouble.h"
#include "skillstandin.h"
#include "weaponstandin.h"

#include "bkgametimer.h"
#include "bkprofilernodes.h"
#include "bkrandom.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "granimactor.h"
#include "grdof.h"
#include "grscripttables.h"
#include "grskillregistry.h"
#include "grspy.h"
#include "grwallplane.h"
#include "resourcemanager.h"
#include "w3dplugins.h"
#include "w3dlevel.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

using collisiontest::Soup;

constexpr float kPi = 3.14159265f;

// A node with a kit frame and a collision sphere of the test's choosing (its
// root collision volume), like a character's body above its feet.
using BallNode = skilltest::FrameNode;

using propnode::PropNode;

// A ladder model: a frame node whose frame has a chain of `Depth` first
// children, each 200 units above its parent.
template <int Depth>
class LadderModel : public W3dNode {
public:
    static BkRoot* Create()
    {
        auto* node = new LadderModel();
        node->Init();
        return node;
    }
    ~LadderModel() override { m_frame->DestroyHierarchy(); }
    BkInt32 LoadResource(BkStream*, const char*) override
    {
        kit::Frame* parent = m_frame;
        for (int i = 0; i < Depth; ++i) {
            kit::Frame* child = kit::Frame::Create();
            child->Translate({0.0f, 200.0f, 0.0f}, kit::Combine::Replace);
            parent->AddChild(child);
            parent = child;
        }
        return 1;
    }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    void Update() override {}
    void PreRender() override {}
    void Render() override {}

private:
    LadderModel() : m_frame(kit::Frame::Create()) {}
    kit::Sphere m_sphere{{0, 0, 0}, 10};
    kit::Frame* m_frame;
};

// A ladder with nothing to add.
class TestLadder : public GrLadderActor {};

// Records the missile-impact operation of one logical material.
class MaterialRecorder : public materialtest::SilentMaterial {
public:
    explicit MaterialRecorder(std::vector<std::string>* log) : m_log(log) {}
    void OnMissileImpact(GrActor*, const kit::V3d& point, const kit::V3d& vector) override
    {
        m_log->push_back(std::to_string(int(std::lround(point.z))) + " " + std::to_string(int(std::lround(vector.z))));
    }

private:
    std::vector<std::string>* m_log;
};

// A slope through the origin rising along +x at `degrees` from the
// horizontal, over x in [x0, x1], facing up.
void Slope(Soup& soup, float degrees, float x0, float x1, BkUInt32 word = 0, float rise0 = 0.0f)
{
    const float t = std::tan(degrees * kPi / 180.0f);
    auto h = [&](float x) { return rise0 + (x - x0) * t; };
    soup.Quad({x0, h(x0), -1000}, {x0, h(x0), 1000}, {x1, h(x1), 1000}, {x1, h(x1), -1000}, word);
}

// A wall in the plane x = `x`, facing -x (`facingMinusX`) or +x.
void WallX(Soup& soup, float x, bool facingMinusX)
{
    const kit::V3d a{x, 0, -1000}, b{x, 0, 1000}, c{x, 300, 1000}, d{x, 300, -1000};
    if (facingMinusX)
        soup.Quad(a, b, c, d, 0);
    else
        soup.Quad(a, d, c, b, 0);
}

class ActorKinds : public sceneworld::SceneWorld {
protected:
    void SetUp() override
    {
        SceneWorld::SetUp();
        actortest::Scene() = m_scene;
        m_spy->SetScene(m_scene);
        BkGameTimer::Instance()->m_total = 1;
        BkGameTimer::Instance()->m_frameTime = 0.0f;

        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "model.bin") << "model";
        const std::string file = (m_folder / "model.bin").string();
        for (const char* id : {"GUN_TSTW", "LADDER_TSTL", "BARE_TSTB"})
            ResourceManager::Instance()->SetDescription(id, file.c_str(), 0);
    }
    void TearDown() override
    {
        m_spy->UnloadLevel();
        for (GrActor* actor : m_actors)
            BkRefCounted::Release(actor);
        m_actors.clear();
        m_spy->SetScene(nullptr);
        actortest::Scene() = nullptr;
        std::filesystem::remove_all(m_folder);
        BkGameTimer::Instance()->Reset();
        SceneWorld::TearDown();
    }

    template <class T>
    T* Keep(T* actor)
    {
        m_actors.push_back(actor);
        return actor;
    }
    // A character at `position`: its body a sphere of radius 40 centred 60
    // above its feet, clear of the ground it stands on.
    // Animated, it is a real animated actor (its node joins the spy's scene).
    GrActor* Character(const kit::V3d& position, bool animated = true, bool active = true)
    {
        BallNode* node = BallNode::Create({0, 60, 0}, 40);
        GrActor* walker = nullptr;
        if (animated) {
            walker = new GrAnimActor();
            walker->SetNode(node);
        } else {
            // A bystander, which contact moves do not look at.
            walker = new skilltest::NodeActor(node, actortest::Scene());
        }
        BkRefCounted::AddRef(walker);
        Keep(walker);
        node->SetWorldPosition(position);
        if (active)
            m_spy->AddActor(walker);
        return walker;
    }
    // A prop in the world: a node whose atomic shows the soup, owned by
    // `owner` (or by nobody).
    PropNode* Prop(const Soup& soup, GrActor* owner)
    {
        PropNode* node = AddProp(soup);
        if (owner)
            GrSetNodeOwner(node, owner);
        return node;
    }
    static kit::V3d Where(GrActor* actor)
    {
        kit::V3d p;
        actor->GetPosition(&p);
        return p;
    }

    GrSpy* m_spy = GrSpy::GetInstance();
    std::vector<GrActor*> m_actors;
    std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("vantrel_actorkinds_" + std::to_string(::getpid()));
    bktest::ScopedResourceType m_guns{"TSTW", weapontest::GunModel::Create};
    bktest::ScopedResourceType m_ladders{"TSTL", LadderModel<2>::Create};
    bktest::ScopedResourceType m_bareLadders{"TSTB", LadderModel<0>::Create};
};


// --- the ground snap --------------------------------------------------------------

TEST_F(ActorKinds, TheSurfaceProbeRefusesSeventyFiveDegreesAndMaterialFour)
{
    struct Case {
        float degrees;
        BkUInt32 material;
        BkInt32 placed;
    };
    const Case cases[] = {{0, 0, 1}, {30, 3, 1}, {74, 0, 1}, {75, 0, 0}, {80, 0, 0}, {0, 4, 0}};
    for (const Case& c : cases) {
        Soup soup;
        Slope(soup, c.degrees, -100, 100, c.material, -100 * std::tan(c.degrees * kPi / 180.0f));
        Use(soup);
        GrActor* actor = Character({0, 30, 0});
        EXPECT_EQ(GrDofSurfaceProbeHere(actor), c.placed) << c.degrees << " " << c.material;
        // Placed: on the ground under it; refused: not moved.
        EXPECT_V3D(Where(actor), 0, c.placed ? 0 : 30, 0);
    }
}

TEST_F(ActorKinds, TheSurfaceProbeReachesFartherForAFastStepAndMovesAlongIt)
{
    // Ground only under x in [50, 150], 250 below: out of the resting reach
    // (100), within reach (100 + 100 x factor 2) for a step of 100 at speed 50.
    Soup soup;
    soup.Floor(50, -100, 150, 100, -250, 0);
    Use(soup);
    BkGameTimer::Instance()->m_frameTime = 1.0f;
    GrActor* actor = Character({0, 0, 0});
    actor->m_groundProbeScale = 100.0f;
    const kit::V3d step{100, 7, 0};
    EXPECT_EQ(GrDofSurfaceProbeHere(actor), 0);
    EXPECT_EQ(GrDofSurfaceProbe(actor, &step, 200.0f), 0) << "factor 0.5 reaches 150 only";
    EXPECT_EQ(GrDofSurfaceProbe(actor, &step, 0.0f), 0) << "no speed: probed at rest, never an endless reach";
    EXPECT_V3D(Where(actor), 0, 0, 0);
    EXPECT_EQ(GrDofSurfaceProbe(actor, &step, 50.0f), 1);
    // The step's height is not taken: the ground gives it.
    EXPECT_V3D(Where(actor), 100, -250, 0);
}

// A step longer than the feet reach up a slope over a floor that runs on
// under it (the first level's ramp): walked, the ground is followed piece by
// piece and the body ends on the slope, as a body taking the same way in
// short steps does; asked once at its end from the height it started at, the
// slope lies beyond the reach (a step of 100 rises 33 up a slope of 18
// degrees, the feet reach 25) and the floor under it was found. A step over
// a strip of forbidden ground is refused walked, wherever it ends.
TEST_F(ActorKinds, AWalkedStepFollowsTheGroundPieceByPiece)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    Slope(soup, 18.43f, 0, 600, 0, 0.1f);
    Use(soup);
    GrActor* actor = Character({100, 33.4f, 0});
    actor->m_groundProbeReach = 25.0f;
    const kit::V3d step{100, 0, 0};
    kit::V3d target;
    ASSERT_EQ(GrDofSurfaceTarget(actor, &step, 0.0f, &target, true), 1);
    EXPECT_NEAR(target.y, 66.8f, 0.5f);
    // Short steps the same way.
    for (int i = 0; i < 10; ++i) {
        const kit::V3d shortStep{10, 0, 0};
        ASSERT_EQ(GrDofSurfaceProbe(actor, &shortStep, 0.0f), 1);
    }
    EXPECT_NEAR(Where(actor).x, target.x, 1e-3f);
    EXPECT_NEAR(Where(actor).y, target.y, 0.5f);
    // Asked once, the slope is out of reach.
    actor->GetNode()->SetWorldPosition({100, 33.4f, 0});
    float once = -1.0f;
    if (GrDofSurfaceTarget(actor, &step, 0.0f, &target, false))
        once = target.y;
    EXPECT_LT(once, 40.0f) << "the single probe reached the slope";

    Soup strip;
    strip.Floor(-1000, -1000, 1000, 1000, 0, 0);
    strip.Floor(40, -1000, 60, 1000, 3.0f, 4);
    Use(strip);
    GrActor* walker = Character({0, 0, 0});
    walker->m_groundProbeReach = 25.0f;
    EXPECT_EQ(GrDofSurfaceTarget(walker, &step, 0.0f, &target, false), 1) << "asked at its end alone";
    EXPECT_EQ(GrDofSurfaceTarget(walker, &step, 0.0f, &target, true), 0) << "walked over the strip";
}

TEST_F(ActorKinds, TheSurfaceProbeMovesInWorldAxesUnderATurnedParent)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    Use(soup);
    PropNode* platform = PropNode::Create();
    BkRefCounted::AddRef(platform);
    m_scene->GetRootNode()->AddChild(platform);
    platform->GetFrame()->Rotate({0, 1, 0}, 90.0f, kit::Combine::Replace);
    platform->GetFrame()->Translate({0, 50, 0}, kit::Combine::Postcombine);
    auto* dof = Keep(new GrDof());
    BkRefCounted::AddRef(dof);
    BallNode* node = BallNode::Create({0, 0, 0}, 10);
    dof->SetNode(node);
    platform->AddChild(node);
    EXPECT_V3D(Where(dof), 0, 50, 0);
    const kit::V3d step{10, 0, 0};
    EXPECT_EQ(GrDofSurfaceProbe(dof, &step, 10.0f), 1);
    EXPECT_V3D(Where(dof), 10, 0, 0);
    platform->RemoveChild(node);
    m_scene->GetRootNode()->RemoveChild(platform);
    BkRefCounted::Release(platform);
}

// --- DOF, crate and ladder actors ----------------------------------------------------

TEST_F(ActorKinds, LadderPointsStandFiftyUnitsOffTheLadder)
{
    auto* ladder = Keep(new TestLadder());
    BkRefCounted::AddRef(ladder);
    EXPECT_EQ(ladder->SetNodeByName("MISSING_TSTL"), 0);
    EXPECT_EQ(ladder->GetTopFrame(), nullptr);
    ASSERT_EQ(ladder->SetNodeByName("LADDER_TSTL"), 1);
    W3dNode* node = ladder->GetNode();
    m_scene->GetRootNode()->AddChild(node);
    kit::V3d v;
    EXPECT_EQ(ladder->GetTopPoint(&v), 1);
    EXPECT_V3D(v, 0, 400, -50);
    EXPECT_EQ(ladder->GetBottomPoint(&v), 1);
    EXPECT_V3D(v, 0, 0, 50);
    ladder->GetForward(&v);
    EXPECT_V3D(v, 0, 0, 1);
    ladder->GetBackward(&v);
    EXPECT_V3D(v, 0, 0, -1);
    // Turned to face +x and moved: the points follow.
    node->GetFrame()->Rotate({0, 1, 0}, 90.0f, kit::Combine::Postcombine);
    node->SetWorldPosition({10, 0, 0});
    ladder->GetTopPoint(&v);
    EXPECT_V3D(v, -40, 400, 0);
    ladder->GetBottomPoint(&v);
    EXPECT_V3D(v, 60, 0, 0);
    // A failed load keeps the node and its frames; null keeps the node too.
    EXPECT_EQ(ladder->SetNodeByName("MISSING_TSTL"), 1);
    ladder->SetNode(nullptr);
    EXPECT_EQ(ladder->GetNode(), node);
    m_scene->GetRootNode()->RemoveChild(node);

    auto* bare = Keep(new TestLadder());
    BkRefCounted::AddRef(bare);
    ASSERT_EQ(bare->SetNodeByName("BARE_TSTB"), 1);
    EXPECT_EQ(bare->GetTopFrame(), bare->GetBaseFrame());
    EXPECT_EQ(bare->GetBaseFrame(), bare->GetNode()->GetFrame());
}

TEST_F(ActorKinds, DofKeepsOnlySceneNodesAndItsSkillSet)
{
    auto* dof = Keep(new GrDof());
    BkRefCounted::AddRef(dof);
    EXPECT_NE(dof->GetSkillSet(), nullptr);
    EXPECT_EQ(dof->GetAnimController(), nullptr);
    EXPECT_TRUE(BkIsKindOf<GrActor>(dof));
    PropNode* node = PropNode::Create();
    BkRefCounted::AddRef(node);
    dof->SetNode(node);
    EXPECT_EQ(dof->GetNode(), node);
    dof->SetNode(nullptr);
    EXPECT_EQ(dof->GetNode(), node);
    // Not a node: the actor is left without one.
    auto* notANode = new GrDof();
    BkRefCounted::AddRef(notANode);
    dof->SetNode(notANode);
    EXPECT_EQ(dof->GetNode(), nullptr);
    BkRefCounted::Release(notANode);
    EXPECT_EQ(node->m_refCount, 1);
    BkRefCounted::Release(node);
    EXPECT_EQ(dof->SetSkillSet(nullptr), nullptr);
    EXPECT_EQ(dof->GetSkillSet(), nullptr);
}

// A contact weapon with nothing to add.
class TestBlade : public GrWeaponContact {
public:
    BkInt32 GetShotKind() override { return 0; }
};

TEST_F(ActorKinds, FramesFollowTheNodeTheyLieIn)
{
    // A resource that is no scene node leaves a ladder without a node, and
    // so without the frames that lay in it.
    bktest::ScopedResourceType fakes{"FAKE", bktest::FakeResource::Create};
    ResourceManager::Instance()->SetDescription("TEXT_FAKE", (m_folder / "model.bin").string().c_str(), 0);
    auto* ladder = Keep(new TestLadder());
    BkRefCounted::AddRef(ladder);
    ASSERT_EQ(ladder->SetNodeByName("LADDER_TSTL"), 1);
    EXPECT_EQ(ladder->SetNodeByName("TEXT_FAKE"), 0);
    EXPECT_EQ(ladder->GetNode(), nullptr);
    EXPECT_EQ(ladder->GetBaseFrame(), nullptr);
    EXPECT_EQ(ladder->GetTopFrame(), nullptr);
    kit::V3d v;
    EXPECT_EQ(ladder->GetTopPoint(&v), 1);
    EXPECT_V3D(v, 0, 0, 0);
    // A node given directly: the frames are found in it.
    BallNode* node = BallNode::Create();
    ladder->SetNode(node);
    EXPECT_EQ(ladder->GetBaseFrame(), node->GetFrame());
    EXPECT_EQ(ladder->GetTopFrame(), node->GetFrame());

    // The weapons likewise: a scene node that is no morph object leaves them without one.
    auto* gun = Keep(new weapontest::RecordingGun());
    auto* blade = Keep(new TestBlade());
    auto* blast = Keep(new weapontest::RecordingBlast());
    for (GrWeapon* weapon : {static_cast<GrWeapon*>(gun), static_cast<GrWeapon*>(blade), static_cast<GrWeapon*>(blast)}) {
        BkRefCounted::AddRef(weapon);
        ASSERT_EQ(weapon->SetNodeByName("GUN_TSTW"), 1);
        EXPECT_EQ(weapon->SetNodeByName("LADDER_TSTL"), 0);
        EXPECT_EQ(weapon->GetNode(), nullptr);
    }
    EXPECT_EQ(gun->GetModelFrame(), nullptr);
    EXPECT_EQ(gun->GetMuzzleFrame(), nullptr);
    EXPECT_EQ(blade->GetModelFrame(), nullptr);
    EXPECT_EQ(blade->GetTipFrame(), nullptr);
    EXPECT_EQ(blast->GetBlastFrame(), nullptr);
    EXPECT_EQ(gun->Shoot(1.0f, 0.0f), 1);
    EXPECT_EQ(gun->impacts.back().kind, GrImpactNothing);
    // A model given directly: its frames.
    for (GrWeapon* weapon : {static_cast<GrWeapon*>(gun), static_cast<GrWeapon*>(blade), static_cast<GrWeapon*>(blast)}) {
        BkRoot* model = weapontest::GunModel::Create();
        model->LoadResource(nullptr, nullptr);
        weapon->SetNode(model);
        ASSERT_EQ(weapon->GetNode(), model);
    }
    kit::Frame* frame = gun->GetNode()->GetFrame();
    EXPECT_EQ(gun->GetModelFrame(), frame);
    EXPECT_EQ(gun->GetMuzzleFrame(), GrEndOfFirstChildChain(frame));
    EXPECT_NE(gun->GetMuzzleFrame(), frame);
    EXPECT_EQ(blade->GetTipFrame(), GrEndOfFirstChildChain(blade->GetNode()->GetFrame()));
    EXPECT_EQ(blast->GetBlastFrame(), blast->GetNode()->GetFrame());
}

TEST_F(ActorKinds, AnActorGoneLeavesNoOwnerOnItsNode)
{
    // A gun owning its node (as the game's guns do) and DOFs named owners by
    // the game; the nodes outlive them in the scene.
    W3dNode* root = m_scene->GetRootNode();
    auto* gun = new weapontest::RecordingGun();
    BkRefCounted::AddRef(gun);
    ASSERT_EQ(gun->SetNodeByName("GUN_TSTW"), 1);
    W3dNode* gunNode = gun->GetNode();
    GrSetNodeOwner(gunNode, gun);
    root->AddChild(gunNode);
    auto* dof = new GrDof();
    BkRefCounted::AddRef(dof);
    PropNode* prop = PropNode::Create();
    dof->SetNode(prop);
    GrSetNodeOwner(prop, dof);
    root->AddChild(prop);
    // A node another actor owns keeps its owner.
    auto* other = new GrDof();
    BkRefCounted::AddRef(other);
    PropNode* shared = PropNode::Create();
    other->SetNode(shared);
    GrSetNodeOwner(shared, dof);
    root->AddChild(shared);
    BkRefCounted::Release(other);
    EXPECT_EQ(GrActorOfNode(shared), dof);
    // Given their own node again, they stay its owners.
    gun->SetNode(gunNode);
    dof->SetNode(prop);
    EXPECT_EQ(GrActorOfNode(gunNode), gun);
    EXPECT_EQ(GrActorOfNode(prop), dof);

    BkRefCounted::Release(gun);
    BkRefCounted::Release(dof);
    EXPECT_EQ(gunNode->GetOwner(), nullptr);
    EXPECT_EQ(prop->GetOwner(), nullptr);
    for (W3dNode* node : {gunNode, static_cast<W3dNode*>(prop), static_cast<W3dNode*>(shared)})
        root->RemoveChild(node);
}

// --- contact moves -----------------------------------------------------------------

// The floor and a wall at x = 100 facing -x.
// The floor with a box standing on it.
Soup FloorAndBox(const kit::V3d& lo, const kit::V3d& hi)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    soup.Box(lo, hi, 0);
    return soup;
}

Soup FloorAndWall()
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    WallX(soup, 100, true);
    return soup;
}

// A step goes up to the wall it meets and slides on along it: straight in it
// stops touching the wall, at a slant it goes on along it with what is left;
// a body put 5 into the wall comes out of it the least way (straight back
// out) and then takes its step. Before, a step into the wall was refused
// whole or left 2 % of it back out, and a body in the wall stayed in it.
TEST_F(ActorKinds, AContactMoveStopsAtAWallAndSlidesAlongIt)
{
    Use(FloorAndWall());
    GrActor* walker = Character({0, 0, 0});
    const float h = 20.0f * std::sqrt(0.5f);
    struct Case {
        const char* what;
        float from;  // x; the body reaches 40 about it, the wall stands at 100
        kit::V3d step, allowed;
    };
    const Case cases[] = {
        {"free", 0, {10, 0, 0}, {10, 0, 0}},
        {"straight in, 10 from it", 50, {20, 0, 0}, {10, 0, 0}},
        {"in at 45 degrees", 50, {h, 0, h}, {10, 0, h}},
        {"in it, straight in", 65, {20, 0, 0}, {-5, 0, 0}},
        {"in it, along", 65, {0, 0, 20}, {-5, 0, 20}},
        {"in it, away: the step is its way out", 65, {-20, 0, 0}, {-20, 0, 0}},
        {"in it, in at 45 degrees", 65, {h, 0, h}, {-5, 0, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        walker->GetNode()->SetWorldPosition({c.from, 0, 0});
        kit::V3d step = c.step;
        EXPECT_EQ(GrComputeContactMove(walker, &step, 20.0f), 1);
        EXPECT_NEAR_V3D(step, c.allowed.x, c.allowed.y, c.allowed.z, 0.1f);
        EXPECT_V3D(Where(walker), c.from, 0, 0);
        // Never nearer the wall than a radius, wherever it ends.
        EXPECT_LE(c.from + step.x, 60.0f + 1e-3f);
    }
    // A step's end that overlaps the wall counts as blocked, one clear of
    // it as free.
    walker->GetNode()->SetWorldPosition({65, 0, 0});
    EXPECT_EQ(GrIsMoveBlocked(walker, {0, 0, 20}, 20.0f), 1);
    EXPECT_EQ(GrIsMoveBlocked(walker, {-20, 0, 0}, 20.0f), 0);
}

// Where a body stops against a wall does not depend on how long its steps
// are: walked into the wall at steps of 1, 7, 33 and 80 it ends touching it,
// never in it and never backing away from it. Before, a step that would end
// in the wall was refused whole: the body stopped up to a step short, and
// the 2 % spare walked it back out, step by step.
TEST_F(ActorKinds, WhereAStepStopsDoesNotDependOnItsLength)
{
    Use(FloorAndWall());
    GrActor* walker = Character({0, 0, 0});
    for (float length : {1.0f, 7.0f, 33.0f, 80.0f}) {
        SCOPED_TRACE(length);
        walker->GetNode()->SetWorldPosition({0, 0, 0});
        float last = 0.0f;
        for (int i = 0; i < 200; ++i) {
            kit::V3d step{length, 0, 0};
            GrComputeContactMove(walker, &step, length);
            walker->GetNode()->SetWorldPosition(Where(walker) + step);
            EXPECT_GE(Where(walker).x, last - 1e-3f) << "backed away at step " << i;
            last = Where(walker).x;
        }
        EXPECT_NEAR(Where(walker).x, 60.0f, 0.1f);
    }
}

// A step taken (GrTakeContactMove) answers and places the body as the move
// and the ground snap asked one after the other do, to the bit: free, into a
// wall, down and up a ledge, onto forbidden ground, off the ground's end, and
// under a turned parent; straight and slid. Where the move's own snap stands
// for the step's (level ground), the ground is asked once, not twice; where
// the ground refuses the step's end (forbidden ground, the ground's end), the
// move goes up to the ground's edge (10 ahead, less the skin) and its answer
// is snapped once, not again by the taken step.
TEST_F(ActorKinds, ATakenStepIsTheMoveAndTheSnapOneAfterTheOther)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 600, 0, 0);
    soup.Floor(-1000, 600, 1000, 1000, 0, 4);  // ground no one may stand on
    soup.Box({100, 0, -50}, {200, 300, 50}, 0);
    soup.Box({-300, 0, -50}, {-200, 25, 50}, 0);
    Use(soup);
    PropNode* platform = PropNode::Create();
    BkRefCounted::AddRef(platform);
    m_scene->GetRootNode()->AddChild(platform);
    platform->GetFrame()->Rotate({0, 1, 0}, 33.0f, kit::Combine::Replace);
    platform->GetFrame()->Translate({7.3f, 0.1f, -3.7f}, kit::Combine::Postcombine);
    struct Case {
        const char* what;
        kit::V3d from, step;
        bool turnedParent;
        BkInt32 moves;
        int asks;   // of the ground by the taken step, slid or straight alike
        bool edge;  // the ground refuses the end: up to its edge, 10 ahead
    };
    const Case cases[] = {
        {"free", {0, 0, -300}, {10, 0, 5}, false, 1, 1, false},
        {"into a wall", {50, 0, 0}, {20, 0, 5}, false, 1, 1, false},
        {"up a ledge", {-195, 0, 0}, {-10, 0, 0}, false, 1, 2, false},
        {"down a ledge", {-205, 25, 0}, {10, 0, 0}, false, 1, 2, false},
        {"onto forbidden ground", {0, 0, 590}, {0, 0, 20}, false, 1, 0, true},
        {"off the ground's end", {990, 0, -300}, {30, 0, 0}, false, 1, 0, true},
        {"under a turned parent", {-500, 0, -300}, {10, 0, 5}, true, 1, 1, false},
    };
    for (const Case& c : cases)
        for (BkInt32 straight : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (straight ? ", straight" : ", slid"));
            GrActor* walker = Character({0, 0, 0});
            if (c.turnedParent)
                platform->AddChild(walker->GetNode());
            walker->GetNode()->SetWorldPosition(c.from);
            kit::Frame* frame = walker->GetNode()->GetFrame();
            const kit::Matrix start = *std::as_const(*frame).GetMatrix();
            kit::V3d asked = c.step;
            const BkInt64 before = GET_GROUND_HEIGHT.m_startCount;
            const BkInt32 moved = (straight ? GrComputeStraightMove(walker, &asked, 20.0f)
                                            : GrComputeContactMove(walker, &asked, 20.0f)) &&
                                  GrDofSurfaceProbe(walker, &asked, 20.0f);
            const BkInt64 twice = GET_GROUND_HEIGHT.m_startCount - before;
            const kit::Matrix end = *std::as_const(*frame).GetMatrix();
            *frame->GetMatrix() = start;
            kit::V3d taken = c.step;
            const BkInt64 between = GET_GROUND_HEIGHT.m_startCount;
            EXPECT_EQ(GrTakeContactMove(walker, &taken, 20.0f, straight), moved);
            const BkInt64 once = GET_GROUND_HEIGHT.m_startCount - between;
            EXPECT_EQ(std::memcmp(&taken, &asked, sizeof taken), 0)
                << taken.x << " " << taken.z << " against " << asked.x << " " << asked.z;
            EXPECT_EQ(std::memcmp(std::as_const(*frame).GetMatrix(), &end, sizeof end), 0);
            EXPECT_EQ(moved, c.moves);
            if (c.edge) {
                EXPECT_NEAR(std::hypot(asked.x, asked.z), 10.0f - 0.05f, 0.01f);
                EXPECT_EQ(once, twice - 1);
            } else {
                EXPECT_EQ(twice, moved ? 2 : 1);
                EXPECT_EQ(once, c.asks);
            }
            if (c.turnedParent)
                platform->RemoveChild(walker->GetNode());
            m_spy->RemoveActor(walker);
        }
    m_scene->GetRootNode()->RemoveChild(platform);
    BkRefCounted::Release(platform);
}

// A step that is no number, or one far beyond any ground, is refused: the
// body stays where it is, nothing NaN comes back.
TEST_F(ActorKinds, AContactMoveRefusesAStepThatIsNoNumberOrBeyondTheGround)
{
    Use(FloorAndWall());
    GrActor* walker = Character({0, 0, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const kit::V3d steps[] = {{nan, 0, 0}, {0, 0, nan}, {inf, 0, 0}, {0, -inf, 0}, {1e30f, 0, 0}, {0, 0, -3e38f}};
    for (const kit::V3d& wanted : steps) {
        kit::V3d step = wanted;
        EXPECT_EQ(GrComputeContactMove(walker, &step, 20.0f), 0) << wanted.x << " " << wanted.y << " " << wanted.z;
        EXPECT_V3D(step, 0, 0, 0);
        EXPECT_EQ(GrIsMoveBlocked(walker, wanted, 20.0f), 1);
        EXPECT_V3D(Where(walker), 0, 0, 0);
    }
    // A speed that is no number probes as at rest: a step on the floor stays.
    kit::V3d step{10, 0, 0};
    EXPECT_EQ(GrComputeContactMove(walker, &step, nan), 1);
    EXPECT_V3D(step, 10, 0, 0);
}

// Round a corner's edge the step goes on along the way round it: the push
// of an edge turns with the body. Walking north along a wall he touches
// (2 into it, as a scripted place leaves him), leaning into it a little (the
// arrow a few degrees off), the body slides along the wall, round its end and
// on north, never deeper than it stood. Before, touching the wall he never
// left the spot.
TEST_F(ActorKinds, AContactMoveSlidesAlongAWallItTouchesAndRoundItsEnd)
{
    // A block west of x = 100 ending at z = 0: its east face and its end
    // meet at the edge (100, 0).
    Use(FloorAndBox({100, 0, -1000}, {400, 300, 0}));
    GrActor* walker = Character({62, 0, -200});
    const float r = 10.0f * kPi / 180.0f;
    const kit::V3d leaning{10 * std::sin(r), 0, 10 * std::cos(r)};
    for (int i = 0; i < 50; ++i) {
        kit::V3d step = leaning;
        EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1) << i;
        walker->GetNode()->SetWorldPosition(Where(walker) + step);
        const kit::V3d p = Where(walker);
        // Never nearer the block than where he started (38 from its face).
        const float dx = std::max(100.0f - p.x, 0.0f), dz = std::max(p.z, 0.0f);
        EXPECT_GE(std::hypot(dx, dz), 38.0f - 0.01f) << "step " << i;
    }
    const kit::V3d end = Where(walker);
    EXPECT_GT(end.z, 200.0f) << "past the edge, on north";
    EXPECT_GT(end.x, 62.0f) << "round the edge, the way the arrow leans";
}

// What bears the body as ground does stops no step: the edge of a ledge
// lower than the body's volume is high (its push from below), the foot of a
// slope beside him. The ground snap says whether the feet may go there: up a
// ledge of 25 (within its reach), not up one of 150. Before, the edge of a
// low ledge stopped the body 38 short of it, so no step reached it.
TEST_F(ActorKinds, AContactMoveLeavesWhatBearsTheBodyToTheGround)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    soup.Box({50, 0, -1000}, {1000, 25, -100}, 0);
    soup.Box({50, 0, 100}, {1000, 150, 1000}, 0);
    // Rising east from x = -100 at 30 degrees.
    Slope(soup, -30, -400, -100, 0, 300 * std::tan(30 * kPi / 180.0f));
    Use(soup);
    struct Case {
        const char* what;
        kit::V3d from, step;
        kit::V3d end;  // after ten steps
        float within;
    };
    const Case cases[] = {
        {"up onto a ledge of 25", {0, 0, -500}, {10, 0, 0}, {100, 25, -500}, 0.5f},
        {"along the foot of the ledge", {30, 0, -500}, {0, 0, 10}, {30, 0, -400}, 0.5f},
        {"up a slope of 30 degrees", {-50, 0, -500}, {-10, 0, 0}, {-150, 28.87f, -500}, 0.5f},
        // Stopped with its body 40 short of the face (each step into it
        // bent to 2 % back out).
        {"into a ledge of 150", {0, 0, 500}, {10, 0, 0}, {9, 0, 500}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrActor* walker = Character(c.from);
        for (int i = 0; i < 10; ++i) {
            kit::V3d step = c.step;
            GrComputeContactMove(walker, &step, 10.0f);
            float ground = 0.0f;
            const kit::V3d end = Where(walker) + step;
            ASSERT_TRUE(walker->GetGroundHeight(end, &ground, 10.0f));
            walker->GetNode()->SetWorldPosition({end.x, ground, end.z});
        }
        const kit::V3d end = Where(walker);
        EXPECT_NEAR(end.x, c.end.x, c.within);
        EXPECT_NEAR(end.y, c.end.y, c.within);
        EXPECT_NEAR(end.z, c.end.z, c.within);
        m_spy->RemoveActor(walker);
    }
}

// The edge of the ground that bears the body holds a step as a wall does: on
// a block 300 high (its top x < 100, z < 0; the floor below beyond the feet's
// reach), walked straight at its west edge by steps of 1, 7, 33 and 80 the
// body ends at the edge whatever the length of its steps, and walked north
// from there leaning over the edge (the arrow 10 degrees off) it goes on
// along the edge, never over it, to the block's corner and stops there; the
// straight move (which holds its own line) goes up to the edge and stops.
// Before, every step whose end had no ground under it was refused whole: the
// body stopped up to a step short of the edge, and one leaning over it from
// the edge never moved.
TEST_F(ActorKinds, TheGroundsEdgeHoldsAStepAsAWallDoes)
{
    Use(FloorAndBox({-1000, 0, -1000}, {100, 300, 0}));
    GrActor* walker = Character({0, 300, -500});
    const float r = 10.0f * kPi / 180.0f;
    for (float length : {1.0f, 7.0f, 33.0f, 80.0f}) {
        SCOPED_TRACE(length);
        walker->GetNode()->SetWorldPosition({0, 300, -500});
        for (int i = 0; i < 200; ++i) {
            kit::V3d step{length, 0, 0};
            GrComputeContactMove(walker, &step, length);
            walker->GetNode()->SetWorldPosition(Where(walker) + step);
        }
        EXPECT_NEAR(Where(walker).x, 100.0f, 0.1f);
        EXPECT_LE(Where(walker).x, 100.0f + 1e-3f);
        // Along the edge, leaning over it, up to the corner, where it stops.
        const kit::V3d leaning = kit::V3d{std::sin(r), 0, std::cos(r)} * length;
        float last = Where(walker).z;
        for (int i = 0; i < 2000; ++i) {
            kit::V3d step = leaning;
            GrComputeContactMove(walker, &step, length);
            walker->GetNode()->SetWorldPosition(Where(walker) + step);
            const kit::V3d p = Where(walker);
            ASSERT_LE(p.x, 100.0f + 1e-3f) << "over the edge at step " << i;
            ASSERT_LE(p.z, 1e-3f) << "over the block's north edge at step " << i;
            ASSERT_NEAR(p.y, 300.0f, 1e-3f);
            if (p.z < -1.0f) {
                ASSERT_GT(p.z, last + 0.5f * leaning.z) << "held along the edge at step " << i;
            }
            last = p.z;
        }
        EXPECT_NEAR(Where(walker).z, 0.0f, 0.1f) << "not at the corner";
        EXPECT_NEAR(Where(walker).x, 100.0f, 0.1f);
        // The straight move: up to the edge, not along it.
        walker->GetNode()->SetWorldPosition({100.0f - length * 0.5f, 300, -500});
        kit::V3d step{length, 0, length};
        EXPECT_EQ(GrComputeStraightMove(walker, &step, length), 1);
        EXPECT_NEAR(step.x, length * 0.5f, 0.1f);
        EXPECT_NEAR(step.z, length * 0.5f, 0.1f);
    }
}

// The move against the level alone (GrComputeLevelStraightMove) looks at no
// other character's body on the way to the ground's edge either: on the
// block 300 high, another character stands between the walker and the
// block's west edge, and a straight step past the edge goes through him up
// to the edge, as it goes with nobody there. Before, the way up to the
// edge was swept against the other's body: the step stopped short of him
// (an end 10 on for 100).
TEST_F(ActorKinds, TheLevelAloneLooksAtNoBodyOnTheWayToTheGroundsEdge)
{
    Use(FloorAndBox({-1000, 0, -1000}, {100, 300, 0}));
    GrActor* walker = Character({0, 300, -500});
    Character({90, 300, -500});
    for (float from : {-20.0f, 0.0f})
        for (float length : {120.0f, 200.0f}) {
            walker->GetNode()->SetWorldPosition({from, 300, -500});
            kit::V3d step{length, 0, 0};
            EXPECT_EQ(GrComputeLevelStraightMove(walker, &step, length), 1) << from << " " << length;
            EXPECT_NEAR(from + step.x, 100.0f, 0.1f) << "from " << from << " a step of " << length;
            EXPECT_NEAR(step.z, 0.0f, 1e-3f);
        }
}

// A wall cut into cells (as the level's walls are, for their shading) is one
// surface to the body: deep against it, a step along it stays along it, from
// any spot of the cells. (The cells' shared edges, met one by one, would push
// the body back from each next cell and off the wall.)
TEST_F(ActorKinds, AWallCutIntoCellsIsOneSurfaceToTheBody)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    for (float z = -500; z < 500; z += 20)
        for (float y = 0; y < 200; y += 20)
            soup.Quad({100, y, z}, {100, y, z + 20}, {100, y + 20, z + 20}, {100, y + 20, z}, 0);
    Use(soup);
    GrActor* walker = Character({75, 0, 0});
    // 15 into it, the way out is straight out of the wall, nothing of it
    // along the wall; then the step along it is whole (a step away is the
    // way out as far as it goes).
    for (float z : {0.0f, 3.0f, 9.5f, 17.0f}) {
        walker->GetNode()->SetWorldPosition({75, 0, z});
        for (const kit::V3d& along : {kit::V3d{0, 0, 10}, kit::V3d{0, 0, -10}, kit::V3d{-10, 0, 0}}) {
            kit::V3d step = along;
            EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1) << z;
            EXPECT_NEAR(step.x, -15.0f, 0.1f) << z;
            EXPECT_NEAR(step.z, along.z, 1e-3f) << z;
        }
    }
}

TEST_F(ActorKinds, ACorridorNarrowerThanTheBodyLetsItGoAlongAndOut)
{
    // Walls 70 apart round a body 80 wide: it overlaps both. A step along
    // the corridor goes into neither (free); one into a wall is bent along
    // it (its 2 % to spare would go into the other wall), one straight in
    // leaves nothing. Before, both walls blocked every step and the body
    // stayed there for good.
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    WallX(soup, 35, true);
    WallX(soup, -35, false);
    Use(soup);
    GrActor* walker = Character({0, 0, 0});
    struct Case {
        const char* what;
        kit::V3d step, allowed;
    };
    const Case cases[] = {
        {"along", {0, 0, 10}, {0, 0, 10}},
        {"into the west wall at 45 degrees", {5, 0, 5}, {0, 0, 5}},
        {"straight into the east wall", {-10, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::V3d step = c.step;
        EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1) << c.what;
        EXPECT_FALSE(std::isnan(step.x)) << c.what;
        EXPECT_V3D(step, c.allowed.x, c.allowed.y, c.allowed.z);
        EXPECT_V3D(Where(walker), 0, 0, 0);
    }
}

// Characters' bodies meet by their own capsules (two bodies of one sphere
// each, radius 40, whose centres stand 84.9 apart on a diagonal do not
// touch, though the boxes about them overlap; a body of finer spheres by the
// capsule of its widest, whatever its pose), and a body in another walks out
// of it: the way out comes first, along the way between their axes, but no
// step takes it further in all than the step's own length (thrown out whole,
// a body deep in another jumped a metre in one frame). Before, a step that
// ended in another body was refused whole unless it took the two centres
// apart: a body inside another walked round in it, and one stopped short of
// it by a frame's step.
TEST_F(ActorKinds, BodiesMeetByTheirCapsulesAndAreWalkedOutOfEachOther)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    Use(soup);
    GrActor* walker = Character({0, 0, 0});
    GrActor* other = Character({60, 0, 60});
    // Their collision sets touch (the boxes about them).
    EXPECT_EQ(GrIsBlockedByActor(walker), 1);
    const float gap = std::sqrt(2.0f) * 60.0f - 80.0f;  // 4.85 between them
    // 50 apart: 30 in each other; each step goes out by its own length.
    struct Case {
        const char* what;
        kit::V3d other, step, allowed;
    };
    const float aslant = 7.0f * std::sqrt(2.0f);  // the length of (7, 7)
    const float outFirst = aslant - 7.0f;          // what the step (-7, 7) leaves of its way out
    const Case cases[] = {
        {"apart, diagonal: along it", {60, 0, 60}, {3, 0, -10}, {3, 0, -10}},
        {"apart, diagonal: into it, up to it", {60, 0, 60}, {5, 0, 5},
         {gap / std::sqrt(2.0f), 0, gap / std::sqrt(2.0f)}},
        {"inside: away (the step is its way out as far as it goes)", {50, 0, 0}, {-10, 0, 0}, {-10, 0, 0}},
        {"inside: away and aside", {50, 0, 0}, {-7, 0, 7},
         {-outFirst - 7.0f * (1.0f - outFirst / aslant), 0, 7.0f * (1.0f - outFirst / aslant)}},
        {"inside: aside", {50, 0, 0}, {0, 0, 10}, {-10, 0, 0}},
        {"inside: into it", {50, 0, 0}, {10, 0, 0}, {-10, 0, 0}},
        {"inside: aside and into it", {50, 0, 0}, {7, 0, 7}, {-aslant, 0, 0}},
        {"inside, still: put down (out whole)", {50, 0, 0}, {0, 0, 0}, {-30, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other->GetNode()->SetWorldPosition(c.other);
        kit::V3d step = c.step;
        EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1);
        EXPECT_NEAR_V3D(step, c.allowed.x, c.allowed.y, c.allowed.z, 0.1f);
        EXPECT_V3D(Where(walker), 0, 0, 0);
    }

    // Root spheres overlapping, a finer sphere inside each (radius 10, at
    // their centres), 50 apart: the bodies (capsules of radius 10 from 30 to
    // 90 up) do not meet.
    other->GetNode()->SetWorldPosition({50, 0, 0});
    for (GrActor* actor : {walker, other})
        actor->GetNode()->GetCollisionSet().GetRootVolume()->AddChild(
            new WCollisionVolume(actor->GetNode()->GetFrame(), kit::Sphere{{0, 60, 0}, 10}));
    GrCapsule body;
    ASSERT_TRUE(GrGetBody(walker->GetNode(), &body));
    EXPECT_NEAR(body.radius, 10.0f, 1e-4f);
    EXPECT_NEAR(body.low, 30.0f, 1e-4f);
    EXPECT_NEAR(body.high, 90.0f, 1e-4f);
    kit::V3d step{20, 0, 0};
    EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1);
    EXPECT_NEAR_V3D(step, 20, 0, 0, 1e-3f);
    // 15 apart they are 5 in each other: out of it a step at a time, then
    // apart.
    other->GetNode()->SetWorldPosition({15, 0, 0});
    step = {-5, 0, 0};
    EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1);
    EXPECT_NEAR_V3D(step, -5, 0, 0, 0.1f);
    step = {2, 0, 0};
    EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1);
    EXPECT_NEAR_V3D(step, -2, 0, 0, 0.1f);
}

// A body whose centre stands inside a thin slab near its end (a shut door, 8
// thick, closed on it 20 from its jamb): it leaves through the nearer of the
// slab's faces, whichever way it walks, and never goes back in. Before, the
// faces behind its centre held nothing and the ones before it pushed it along
// the slab: walking at a slant it crept along inside the door and never left.
TEST_F(ActorKinds, ABodyInsideAThinSlabComesOutOfItAndStaysOut)
{
    Use(FloorAndBox({100, 0, -500}, {108, 300, 20}));
    GrActor* walker = Character({104, 0, 0});
    const kit::V3d ways[] = {{10, 0, 0}, {-10, 0, 0}, {7, 0, 7}, {-7, 0, -7}, {0, 0, 10}};
    for (const kit::V3d& way : ways) {
        SCOPED_TRACE(way.x);
        SCOPED_TRACE(way.z);
        walker->GetNode()->SetWorldPosition({104, 0, 0});
        for (int i = 0; i < 20; ++i) {
            kit::V3d step = way;
            EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1);
            walker->GetNode()->SetWorldPosition(Where(walker) + step);
            const kit::V3d p = Where(walker);
            // Clear of the slab: a radius from its nearest point.
            const float dx = std::max({100.0f - p.x, p.x - 108.0f, 0.0f});
            const float dz = std::max(p.z - 20.0f, 0.0f);
            EXPECT_GE(std::hypot(dx, dz), 40.0f - 0.01f) << "step " << i;
        }
    }
}

// The walk away from any overlap: a body put 20 into another one standing on
// any of its sides or diagonals, in the open, against a wall and in a corner,
// steered straight away from it, comes out of it where that way has room (and
// stops at the wall where it has not), and no step it takes ends deeper in
// anything than the one before. Before, a step out had to take the two
// centres apart on its own: the sway of a walking body broke it, and in a
// corner no heading moved it at all.
TEST_F(ActorKinds, ABodyWalksAwayFromAnyOverlap)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    WallX(soup, 100, true);                                                               // x = 100, facing -x
    soup.Quad({-1000, 0, 100}, {-1000, 300, 100}, {1000, 300, 100}, {1000, 0, 100}, 0);  // z = 100, facing -z
    Use(soup);
    GrActor* walker = Character({0, 0, 0});
    GrActor* other = Character({0, 0, 0});
    struct Place {
        const char* what;
        kit::V3d walker;
    };
    // 5 clear of the wall at x = 100, then of both walls in their corner.
    const Place places[] = {{"in the open", {-300, 0, -300}}, {"against one wall", {55, 0, -300}}, {"in a corner", {55, 0, 55}}};
    auto wall = [](const kit::V3d& p) {
        return std::max(p.x + 40.0f - 100.0f, 0.0f) + std::max(p.z + 40.0f - 100.0f, 0.0f);
    };
    for (const Place& place : places) {
        for (int k = 0; k < 8; ++k) {
            const float a = k * kPi / 4.0f;
            const kit::V3d side{std::sin(a), 0, std::cos(a)};
            SCOPED_TRACE(std::string(place.what) + ", the other body at " + std::to_string(k * 45) + " degrees");
            walker->GetNode()->SetWorldPosition(place.walker);
            other->GetNode()->SetWorldPosition(place.walker + side * 60.0f);
            auto depth = [&](const kit::V3d& p) {
                return std::max(80.0f - kit::V3dLength(p - Where(other)), 0.0f) + wall(p);
            };
            float last = depth(place.walker);
            for (int i = 0; i < 10; ++i) {
                kit::V3d step = side * -10.0f;
                EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1);
                walker->GetNode()->SetWorldPosition(Where(walker) + step);
                const float now = depth(Where(walker));
                EXPECT_LE(now, last + 1e-3f) << "step " << i;
                last = now;
            }
            const kit::V3d end = Where(walker);
            const bool atAWall = end.x + 40.0f >= 99.9f || end.z + 40.0f >= 99.9f;
            if (!atAWall) {
                EXPECT_LE(last, 0.01f) << "still in it";
            }
        }
    }
}

// A body put between a drum (a solid prop, round as drawn, of 16 faces) and
// a wall, in a gap narrower than the body, overlapping both: whichever way
// it is steered, it comes out along the gap, no step ending deeper in
// anything than the one before. Before, each face of the drum it overlapped
// was a way out to take at once with the others and the wall's: no move did
// all of them, so it stood, and every step went deeper into one face or
// another: no heading moved it at all.
TEST_F(ActorKinds, ABodyWedgedBetweenAPropAndAWallComesOutAlongTheGap)
{
    Soup soup;
    soup.Floor(-1000, -1000, 1000, 1000, 0, 0);
    WallX(soup, 100, true);  // x = 100, facing -x
    Use(soup);
    Soup drum;
    constexpr int kFaces = 16;
    constexpr float kDrum = 30.0f, kHigh = 88.0f;
    for (int i = 0; i < kFaces; ++i) {
        const float a0 = 2.0f * kPi * i / kFaces, a1 = 2.0f * kPi * (i + 1) / kFaces;
        const kit::V3d b0{kDrum * std::cos(a0), 0, kDrum * std::sin(a0)};
        const kit::V3d b1{kDrum * std::cos(a1), 0, kDrum * std::sin(a1)};
        const kit::V3d up{0, kHigh, 0};
        drum.Quad(b1, b0, b0 + up, b1 + up, 0);   // outwards
        drum.Triangle(up, b1 + up, b0 + up, 0);  // the top
    }
    Prop(drum, nullptr);
    GrActor* walker = Character({0, 0, 0});
    // 40 about its axis: 65 out from the drum's axis it is about 5 into the
    // drum and 5 into the wall; the gap is 70 wide.
    const kit::V3d start{65, 0, -5};
    // How far the body reaches into the drum's faces (as drawn: the nearest
    // point of its 16 sides) and the wall.
    auto depth = [](const kit::V3d& p) {
        float nearest = 1e9f;
        for (int i = 0; i < kFaces; ++i) {
            const float a0 = 2.0f * kPi * i / kFaces, a1 = 2.0f * kPi * (i + 1) / kFaces;
            const float x0 = kDrum * std::cos(a0), z0 = kDrum * std::sin(a0);
            const float ex = kDrum * std::cos(a1) - x0, ez = kDrum * std::sin(a1) - z0;
            const float f = std::clamp(((p.x - x0) * ex + (p.z - z0) * ez) / (ex * ex + ez * ez), 0.0f, 1.0f);
            nearest = std::min(nearest, std::hypot(p.x - x0 - f * ex, p.z - z0 - f * ez));
        }
        return std::max(40.0f - nearest, 0.0f) + std::max(p.x + 40.0f - 100.0f, 0.0f);
    };
    for (int k = 0; k < 8; ++k) {
        const float a = k * kPi / 4.0f;
        const kit::V3d way{std::sin(a), 0, std::cos(a)};
        SCOPED_TRACE("steered at " + std::to_string(k * 45) + " degrees");
        walker->GetNode()->SetWorldPosition(start);
        float last = depth(start);
        for (int i = 0; i < 10; ++i) {
            kit::V3d step = way * 10.0f;
            EXPECT_EQ(GrComputeContactMove(walker, &step, 10.0f), 1);
            walker->GetNode()->SetWorldPosition(Where(walker) + step);
            const float now = depth(Where(walker));
            EXPECT_LE(now, last + 1e-3f) << "step " << i;
            last = now;
        }
        EXPECT_LE(last, 0.01f) << "still in them at (" << Where(walker).x << ", " << Where(walker).z << ")";
    }
}

// --- wall planes --------------------------------------------------------------------

// A wall triangle at `centre` whose normal is turned `degrees` about y from +z.
std::unique_ptr<GrWallTriangle> Facing(float degrees, const kit::V3d& centre, float size = 10.0f)
{
    auto t = std::make_unique<GrWallTriangle>();
    const float r = degrees * kPi / 180.0f;
    const kit::V3d n{std::sin(r), 0, std::cos(r)};
    const kit::V3d side{n.z, 0, -n.x};
    t->vertices[0] = centre - side * size;
    t->vertices[1] = centre + side * size;
    t->vertices[2] = centre + kit::V3d{0, size, 0};
    t->normal = n;
    t->ComputeCentre();
    return t;
}

TEST_F(ActorKinds, WallTrianglesJoinPlanesWithinTwentyFiveDegrees)
{
    GrWallTriangle flat;
    flat.vertices[0] = {0, 0, 0};
    flat.vertices[1] = {0.001f, 0, 0};
    flat.vertices[2] = {0, 0.001f, 0};
    EXPECT_EQ(GrTriangleArea(flat), 0.0f);
    EXPECT_FLOAT_EQ(GrTriangleArea(*Facing(0, {0, 0, 0})), 100.0f);
    EXPECT_EQ(GrIsWallNormal({0, 1, 0}), 0);
    EXPECT_EQ(GrIsWallNormal({1, 0.4f, 0}), 1);
    EXPECT_EQ(GrIsWallNormal({1, 0.6f, 0}), 0);

    GrWallPlane plane(Facing(0, {0, 0, 0}));
    EXPECT_EQ(plane.Accepts(*Facing(20, {0, 0, 0})), 1);
    EXPECT_EQ(plane.Accepts(*Facing(30, {0, 0, 0})), 0);
    // 40 behind the plane starts another; in front it joins (the test is one-sided).
    EXPECT_EQ(plane.Accepts(*Facing(0, {0, 0, -40})), 0);
    EXPECT_EQ(plane.Accepts(*Facing(0, {0, 0, 40})), 1);
    plane.AddTriangle(Facing(0, {30, 0, 0}));
    EXPECT_FLOAT_EQ(plane.GetArea(), 200.0f);
    EXPECT_V3D(plane.GetNormal(), 0, 0, 1);
    plane.AddTriangle(Facing(20, {60, 0, 0}));
    EXPECT_EQ(plane.GetTriangles().size(), 3u);
    EXPECT_GT(plane.GetNormal().x, 0.0f);
    EXPECT_NEAR(kit::V3dLength(plane.GetNormal()), 1.0f, 1e-5f);
    EXPECT_V3D(plane.GetPoint(), 0, 10.0f / 3, 0);
    // Opposite triangles cancel: the normal stays finite.
    GrWallPlane cancelled(Facing(0, {0, 0, 0}));
    cancelled.AddTriangle(Facing(180, {0, 0, 0}));
    EXPECT_FALSE(std::isnan(cancelled.GetNormal().z));
}

TEST_F(ActorKinds, PlanesGroupIntoWallsSearchingTheLastWallFirst)
{
    GrWallPlaneList planes;
    planes.Add(std::make_unique<GrWallPlane>(Facing(0, {0, 0, 0})));       // wall 0
    planes.Add(std::make_unique<GrWallPlane>(Facing(0, {200, 0, 0})));     // joins wall 0
    planes.Add(std::make_unique<GrWallPlane>(Facing(90, {500, 0, 500})));  // wall 1
    planes.Add(std::make_unique<GrWallPlane>(Facing(0, {0, 0, -150})));    // too far behind: wall 2
    planes.Add(std::make_unique<GrWallPlane>(Facing(0, {0, 0, 0})));       // wall 2, the last accepting
    planes.Add(std::make_unique<GrWallPlane>(Facing(0, {0, 0, -150})));    // wall 2's own point: wall 3
    std::vector<GrWall> walls;
    GrGroupWallPlanes(walls, planes);
    ASSERT_EQ(walls.size(), 4u);
    const auto& p = planes.GetPlanes();
    EXPECT_EQ(walls[0].GetPlanes(), (std::vector<const GrWallPlane*>{p[0].get(), p[1].get()}));
    EXPECT_EQ(walls[3].GetPlanes(), (std::vector<const GrWallPlane*>{p[5].get()}));
    EXPECT_EQ(walls[1].GetPlanes(), (std::vector<const GrWallPlane*>{p[2].get()}));
    EXPECT_EQ(walls[2].GetPlanes(), (std::vector<const GrWallPlane*>{p[3].get(), p[4].get()}));
    EXPECT_FLOAT_EQ(walls[1].GetArea(), 100.0f);
    EXPECT_V3D(walls[2].GetPoint(), 0, 10.0f / 3, -150);

    // A ray through the second triangle of the list meets it first.
    const kit::V3d* normal = nullptr;
    const float t = planes.IntersectRay({{200, 3, 10}, {200, 3, -10}}, &normal);
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal, &p[1]->GetTriangles()[0]->normal);
    EXPECT_EQ(planes.IntersectRay({{900, 3, 10}, {900, 3, -10}}, &normal), -1.0f);
    planes.Clear();
    EXPECT_TRUE(planes.GetPlanes().empty());
    EXPECT_EQ(planes.IntersectRay({{200, 3, 10}, {200, 3, -10}}, &normal), -1.0f);
}

// --- weapons ----------------------------------------------------------------------

class Weapons : public ActorKinds {
protected:
    // A gun at `position` whose node is owned by it (as the game's guns are),
    // held by the fixture, or only by the caller's one reference.
    template <class G = weapontest::RecordingGun>
    G* Gun(const kit::V3d& position, bool kept = true)
    {
        auto* gun = new G();
        if (kept)
            Keep(gun);
        BkRefCounted::AddRef(gun);
        EXPECT_EQ(gun->SetNodeByName("GUN_TSTW"), 1);
        W3dNode* node = gun->GetNode();
        GrSetNodeOwner(node, gun);
        m_scene->GetRootNode()->AddChild(node);
        node->SetWorldPosition(position);
        return gun;
    }
    void TearDown() override
    {
        for (GrActor* actor : m_actors)
            if (W3dNode* node = actor->GetNode(); node && BkIsKindOf<GrWeapon>(actor)) {
                node->SetOwner(nullptr);
                if (W3dNode* parent = node->GetParent())
                    parent->RemoveChild(node);
            }
        GrSetLogicalMaterialTable(nullptr);
        ActorKinds::TearDown();
    }
    // A block of logical material 9 whose near face stands at z = 280,
    // across the line of the origin's muzzle; the material's impacts are
    // recorded in m_impacts.
    PropNode* MaterialBlock(GrActor* owner)
    {
        m_materials.Register(9, new MaterialRecorder(&m_impacts));
        GrSetLogicalMaterialTable(&m_materials);
        Soup block;
        block.Box({-20, -20, 280}, {20, 20, 320}, 9);
        return Prop(block, owner);
    }

    GrLogicalMaterialTable m_materials;
    std::vector<std::string> m_impacts;
};

TEST_F(Weapons, AHundredRoundsMakeNinetyNineShots)
{
    Use(Soup());
    weapontest::RecordingGun* gun = Gun({0, 0, 0});
    EXPECT_EQ(gun->GetAmmunition(), 100);
    EXPECT_EQ(gun->IsFiring(), 0);
    EXPECT_FALSE(gun->GetNode()->GetCollisionSet().IsEnabled()) << "a weapon never blocks rays or moves";
    int fired = 0;
    for (int i = 0; i < 150; ++i)
        fired += gun->Shoot(10.0f, 0.0f);
    EXPECT_EQ(fired, 99);
    EXPECT_EQ(gun->shotsDone.size(), 99u);
    EXPECT_EQ(gun->GetAmmunition(), 0);
    EXPECT_EQ(gun->IsFiring(), 1);
    gun->SetAmmunition(1);
    EXPECT_EQ(gun->Shoot(10.0f, 0.0f), 0);
    EXPECT_EQ(gun->GetAmmunition(), 0);
    // A negative count never runs out.
    gun->SetAmmunition(-1);
    EXPECT_EQ(gun->Shoot(10.0f, 0.0f), 1);
    EXPECT_EQ(gun->GetAmmunition(), -1);
    EXPECT_EQ(gun->IsUsable(), 0);
}

TEST_F(Weapons, ShotsLeaveAlongTheMuzzleDeviatedByTheSpreadInDegrees)
{
    Use(Soup());
    weapontest::RecordingGun* gun = Gun({0, 0, 0});
    // Turned to face +x: the muzzle stands 50 along x.
    gun->GetNode()->GetFrame()->Rotate({0, 1, 0}, 90.0f, kit::Combine::Postcombine);
    BkRandom::s_uniformState = 12345;
    for (int i = 0; i < 10; ++i)
        gun->Shoot(1.0f, 0.0f);
    for (const weapontest::Impact& impact : gun->impacts) {
        EXPECT_EQ(impact.kind, GrImpactNothing);
        EXPECT_V3D(impact.muzzle, 50, 0, 0);
        EXPECT_V3D(impact.vector, 1, 0, 0);
    }
    gun->impacts.clear();
    for (int i = 0; i < 20; ++i)
        gun->Shoot(1.0f, 10.0f);
    float lowest = 1.0f, highest = -1.0f;
    for (const weapontest::Impact& impact : gun->impacts) {
        const float degrees = std::acos(std::min(1.0f, impact.vector.x)) * 180.0f / kPi;
        EXPECT_NEAR(degrees, 10.0f, 0.05f);
        lowest = std::min(lowest, impact.vector.y);
        highest = std::max(highest, impact.vector.y);
    }
    EXPECT_LT(lowest, highest) << "the axis is drawn anew for every shot";

    // A spread that is no number leaves along the muzzle.
    gun->impacts.clear();
    for (float spread : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        gun->Shoot(1.0f, spread);
    for (const weapontest::Impact& impact : gun->impacts)
        EXPECT_V3D(impact.vector, 1, 0, 0);
}

TEST_F(Weapons, TheRayReachesFourteenPassesAlongTheSeededAxis)
{
    // The last pass reaches 20 x 2^13 = 163840 beyond the muzzle (50 ahead):
    // a wall at 163000 is struck, one at 165000 is not.
    for (const float z : {163000.0f, 165000.0f}) {
        Soup wall;
        wall.Quad({-1000, -1000, z}, {-1000, 1000, z}, {1000, 1000, z}, {1000, -1000, z}, 0);
        Use(wall);
        weapontest::RecordingGun* gun = Gun({0, 0, 0});
        ASSERT_EQ(gun->Shoot(1.0f, 0.0f), 1);
        EXPECT_EQ(gun->impacts.at(0).kind, z < 164000.0f ? GrImpactScenery : GrImpactNothing) << z;
    }

    // The axis angle: the fast generator's next value made a real in [1, 2),
    // minus 1, times 360, taken as radians.
    weapontest::RecordingGun* gun = Gun({0, 0, 0});
    for (const BkUInt32 seed : {0u, 12345u, 0xFFFFFFFFu}) {
        BkRandom::s_uniformState = seed;
        const BkUInt32 next = seed * 1664525u + 1013904223u;
        const float u = (float(next & 0x7FFFFFu) / float(1 << 23)) * 360.0f;
        const kit::V3d axis{std::sin(u), std::cos(u), 0.0f};
        const kit::V3d expected =
            kit::V3dTransformVector(kit::V3d{0, 0, 1}, kit::MatrixRotationValue(axis, 10.0f));
        gun->impacts.clear();
        ASSERT_EQ(gun->Shoot(1.0f, 10.0f), 1);
        EXPECT_V3D(gun->impacts.at(0).vector, expected.x, expected.y, expected.z);
        EXPECT_EQ(BkRandom::s_uniformState, next) << "one draw per shot";
    }
}

TEST_F(Weapons, ImpactKindsAndHitEvents)
{
    // A wall 500 ahead (+z) of logical material 7; characters and crates
    // stand in front of it at x = 200, 400 and 600.
    Soup wall;
    wall.Quad({-1000, -500, 500}, {-1000, 500, 500}, {1000, 500, 500}, {1000, -500, 500}, 7);  // facing -z
    Use(wall);
    std::vector<std::string> impacts;
    GrLogicalMaterialTable table;
    table.Register(7, new MaterialRecorder(&impacts));
    table.Register(9, new MaterialRecorder(&impacts));
    GrSetLogicalMaterialTable(&table);

    Soup block;
    block.Box({-20, -20, 280}, {20, 20, 320}, 9);
    auto* friendActor = Keep(new actortest::TestActor(false));
    BkRefCounted::AddRef(friendActor);
    friendActor->SetFamily(HeroFriendFamily);
    auto* crateActor = Keep(new actortest::TestActor(false));
    BkRefCounted::AddRef(crateActor);
    Prop(block, friendActor)->SetWorldPosition({200, 0, 0});
    Prop(block, crateActor)->SetWorldPosition({400, 0, 0});
    Prop(block, nullptr)->SetWorldPosition({600, 0, 0});

    struct Case {
        float x;
        BkInt32 kind;
        size_t events;
        const char* material;  // impact point z and vector z of the material call
    };
    // The block's near face is at z = 280; the muzzle 50 ahead of the gun.
    const Case cases[] = {
        {0, GrImpactScenery, 0, "490 -1"},    // the wall: its normal, no event
        {200, GrImpactCharacter, 1, "270 1"},  // a friend: hit event
        {400, GrImpactScenery, 1, "270 1"},    // a crate with an owner: hit event
        {600, GrImpactScenery, 0, "270 1"},    // a prop without one
        {2000, GrImpactNothing, 0, nullptr},   // beside the wall: nothing, no event, no material
    };
    for (const Case& c : cases) {
        weapontest::RecordingGun* gun = Gun({c.x, 0, 0});
        impacts.clear();
        const size_t before = m_spy->QueuedEventCount();
        ASSERT_EQ(gun->Shoot(25.0f, 0.0f), 1);
        ASSERT_EQ(gun->impacts.size(), 1u) << c.x;
        EXPECT_EQ(gun->impacts[0].kind, c.kind) << c.x;
        EXPECT_EQ(gun->shotsDone, std::vector<BkInt32>{c.kind}) << c.x;
        if (c.kind != GrImpactNothing) {
            EXPECT_NEAR(gun->impacts[0].point.z, c.x == 0 ? 490.0f : 270.0f, 1e-2f);
        }
        EXPECT_EQ(m_spy->QueuedEventCount() - before, c.events) << c.x;
        EXPECT_EQ(impacts, c.material ? std::vector<std::string>{c.material} : std::vector<std::string>{}) << c.x;
        m_spy->UnloadLevel();
    }
    // Without the table nothing is asked of the materials.
    GrSetLogicalMaterialTable(nullptr);
    impacts.clear();
    Gun({0, 0, 0})->Shoot(25.0f, 0.0f);
    EXPECT_TRUE(impacts.empty());
}

BkInt32 CollectAtomic(W3dNode*, kit::Atomic* atomic, void* data)
{
    static_cast<std::vector<kit::Atomic*>*>(data)->push_back(atomic);
    return 1;
}

TEST_F(Weapons, TheMaterialStruckIsAskedEvenWhenTheImpactBreaksIt)
{
    Use(Soup());
    PropNode* prop = MaterialBlock(nullptr);
    weapontest::RecordingGun* gun = Gun({0, 0, 0});
    // The game's impact shatters the prop: its triangles turn to debris
    // (material 0), then it leaves the world and goes.
    gun->onImpact = [&] {
        std::vector<kit::Atomic*> atomics;
        prop->ForAllAtomics(CollectAtomic, &atomics);
        for (kit::Atomic* a : atomics) {
            kit::Geometry* g = a->GetGeometry();
            for (int i = 0; i < g->TriangleCount(); ++i)
                *W3dGetTriangleWord(g, i) = 0;
            World()->RemoveAtomic(a);
        }
        m_scene->GetRootNode()->RemoveChild(prop);
        m_props.erase(std::find(m_props.begin(), m_props.end(), prop));
        BkRefCounted::Release(prop);
    };
    ASSERT_EQ(gun->Shoot(25.0f, 0.0f), 1);
    ASSERT_EQ(gun->impacts.size(), 1u);
    EXPECT_EQ(gun->impacts[0].kind, GrImpactScenery);
    EXPECT_EQ(m_impacts, std::vector<std::string>{"270 1"});
}

// A gun that notes how many shots were done when it went.
class DroppedGun : public weapontest::RecordingGun {
public:
    ~DroppedGun() override { *shotsDoneAtDeath = int(shotsDone.size()); }
    int* shotsDoneAtDeath = nullptr;
};

TEST_F(Weapons, AGunDroppedByItsOwnImpactFinishesTheShot)
{
    // The game's impact lets the gun go (its holder drops it): the rest of
    // the shot (its end, the material, the hit event) still has the gun.
    Use(Soup());
    auto* target = Keep(new actortest::TestActor(false));
    BkRefCounted::AddRef(target);
    target->SetFamily(HeroEnemyFamily);
    MaterialBlock(target);
    int shotsDoneAtDeath = -1;
    DroppedGun* gun = Gun<DroppedGun>({0, 0, 0}, false);
    gun->shotsDoneAtDeath = &shotsDoneAtDeath;
    W3dNode* node = gun->GetNode();
    gun->onImpact = [gun] { BkRefCounted::Release(gun); };
    ASSERT_EQ(gun->Shoot(25.0f, 0.0f), 1);
    EXPECT_EQ(shotsDoneAtDeath, 1) << "the gun went only once its shot was done";
    EXPECT_EQ(m_impacts, std::vector<std::string>{"270 1"});
    EXPECT_EQ(m_spy->QueuedEventCount(), 1u) << "the hit event, sent by the gun";
    m_scene->GetRootNode()->RemoveChild(node);
}

TEST_F(Weapons, AnAreaBlastSparesWhatStandsBehindAWall)
{
    // A wall at x = 200 between the blast and the west; open to the east.
    Soup soup;
    soup.Quad({200, -500, -1000}, {200, -500, 1000}, {200, 500, 1000}, {200, 500, -1000}, 0);
    Use(soup);
    auto* blast = Keep(new weapontest::RecordingBlast());
    BkRefCounted::AddRef(blast);
    ASSERT_EQ(blast->SetNodeByName("GUN_TSTW"), 1);
    m_scene->GetRootNode()->AddChild(blast->GetNode());
    m_spy->AddActor(blast);
    auto* open = Keep(new actortest::TestActor());
    BkRefCounted::AddRef(open);
    open->Place(-400, 0, 0);
    auto* sheltered = Keep(new actortest::TestActor());
    BkRefCounted::AddRef(sheltered);
    sheltered->Place(400, 0, 0);
    auto* far = Keep(new actortest::TestActor());
    BkRefCounted::AddRef(far);
    far->Place(-600, 0, 0);
    for (GrActor* actor : {static_cast<GrActor*>(open), static_cast<GrActor*>(sheltered), static_cast<GrActor*>(far)})
        m_spy->AddActor(actor);
    EXPECT_EQ(blast->Shoot(50.0f, 500.0f), 1) << "Explode's answer";
    EXPECT_EQ(blast->explosions, 1);
    // Only the actor in the open is hit (the blast itself and the far one are not).
    EXPECT_EQ(m_spy->QueuedEventCount(), 1u);
    m_spy->UnloadLevel();

    // A blast without a model stands nowhere: it hurts nobody (not the
    // actors around the origin) and still explodes.
    auto* bare = Keep(new weapontest::RecordingBlast());
    BkRefCounted::AddRef(bare);
    for (GrActor* actor : {static_cast<GrActor*>(open), static_cast<GrActor*>(far)})
        m_spy->AddActor(actor);
    EXPECT_EQ(bare->Shoot(50.0f, 100000.0f), 1);
    EXPECT_EQ(m_spy->QueuedEventCount(), 0u);
    m_spy->UnloadLevel();
    m_scene->GetRootNode()->RemoveChild(blast->GetNode());
}

}  // namespace
