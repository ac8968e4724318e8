// The code panel, crate and ladder actors over small worlds of triangles made
// by code: where a crate may move, which face a position pushes, the frames a
// ladder reads, and the classes as the actor class factory makes them.
#include "expectv3d.h"
#include "laddernode.h"
#include "actors/kesmallactors.h"

#include "sceneworld.h"

#include "grscripttables.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using soup::Soup;


using propnode::PropNode;

// Builds small worlds of triangles and asks the crate, ladder and code panel actors about their
// surroundings, their frames and their class records. A crate test hands its ground to Use, stands
// props and a crate on it, and then compares the crate's answers with a table of cases. Actors
// passed through Keep are held by a reference until the end of the test, and atomics that no node
// shows are listed separately because the fixture must destroy them itself.
class SmallActors : public sceneworld::SceneWorld {
protected:
    void TearDown() override
    {
        // Hidden atomics stand in the world and use their node's frame, so they go first, then the
        // actors' references, and the base's scene and world come down last.
        for (kit::Atomic* atomic : m_hiddenAtomics)
            atomic->Destroy();
        m_hiddenAtomics.clear();
        for (GrActor* actor : m_actors)
            BkRefCounted::Release(actor);
        m_actors.clear();
        SceneWorld::TearDown();
    }

    // A node in the scene whose one atomic shows the soup, in the world.
    PropNode* Prop(const Soup& soup, const kit::V3d& position, float turnDegrees = 0.0f)
    {
        PropNode* node = AddProp(soup);
        // The turn replaces whatever the frame held and the translation is applied after it, so
        // the node turns about its own origin and still ends up at the given position. In the
        // opposite order the replacing turn would discard the translation.
        node->GetFrame()->Rotate({0.0f, 1.0f, 0.0f}, turnDegrees, kit::Combine::Replace);
        node->GetFrame()->Translate(position, kit::Combine::Postcombine);
        return node;
    }
    // A crate of the game's size (100 wide, 100 high) standing at `position`.
    KeCrateActor* Crate(const kit::V3d& position, float turnDegrees = 0.0f)
    {
        Soup box;
        // The origin lies in the middle of the bottom face, so a crate at x = 0 has its sides at
        // -50 and 50 and its top at y = 100. The distances in the tests are counted from these
        // faces.
        box.Box({-50, 0, -50}, {50, 100, 50}, 0);
        auto* crate = Keep(new KeCrateActor());
        crate->SetNode(Prop(box, position, turnDegrees));
        return crate;
    }
    template <class T>
    T* Keep(T* actor)
    {
        // Takes the reference that TearDown gives back, so a test must not release a kept actor
        // itself.
        BkRefCounted::AddRef(actor);
        m_actors.push_back(actor);
        return actor;
    }

    // An atomic in the world that the node does not show, owned by it: a
    // collision-only part of its model.
    void AddHiddenAtomic(PropNode* node, const Soup& soup)
    {
        kit::Atomic* a = kit::Atomic::Create();
        // Sharing the node's frame keeps the hidden part in place with the model when the node is
        // moved or turned.
        a->SetFrame(node->GetFrame());
        kit::Geometry* g = soup::BuildGeometry(soup);
        a->SetGeometry(g);
        g->Destroy();
        // The owner ties the atomic to its node. The crate has to be able to tell its own
        // collision box from an obstacle, or the case with that box would find the crate blocked
        // by itself.
        W3dSetAtomicOwner(a, node);
        W3dSetAtomicCollision(a, 1);
        World()->AddAtomic(a);
        m_hiddenAtomics.push_back(a);
    }

    std::vector<kit::Atomic*> m_hiddenAtomics;
    std::vector<GrActor*> m_actors;
};

TEST_F(SmallActors, ACrateMovesOnlyOverFreeFlatGroundWithNothingOnTop)
{
    constexpr float kNoGround = 1e9f;
    struct Case {
        const char* what;
        float aheadHeight;      // the floor's height where x > 100 (kNoGround: none)
        const char* obstacle;   // "top", "wall", "far wall", "back wall", "world wall" or ""
        kit::V3d direction;
        BkInt32 expected;
    };
    // The two small steps bracket the height tolerance: 0.005 still counts as flat and 0.02 does
    // not. Ground 3 lower is refused as well, so a crate cannot be pushed down a ledge.
    const Case cases[] = {
        {"free flat ground", 0.0f, "", {1, 0, 0}, 1},
        {"free flat ground, with the crate's own collision box", 0.0f, "own box", {1, 0, 0}, 1},
        {"free flat ground, backwards along z", 0.0f, "", {0, 0, -1}, 1},
        {"a box standing on the crate", 0.0f, "top", {1, 0, 0}, 0},
        {"a wall ahead within the step", 0.0f, "wall", {1, 0, 0}, 0},
        {"a wall ahead beyond the step", 0.0f, "far wall", {1, 0, 0}, 1},
        {"a wall on the other side", 0.0f, "back wall", {1, 0, 0}, 1},
        {"a wall of the world ahead", 0.0f, "world wall", {1, 0, 0}, 0},
        {"ground 0.005 higher ahead", 0.005f, "", {1, 0, 0}, 1},
        {"ground 0.02 higher ahead (a slope)", 0.02f, "", {1, 0, 0}, 0},
        {"ground 3 lower ahead", -3.0f, "", {1, 0, 0}, 0},
        {"no ground ahead", kNoGround, "", {1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string obstacle = c.obstacle;
        Soup world;
        // This floor ends at x = 100 and the next begins there. The crate reaches only to x = 50,
        // so it rests on level ground in every case and only the ground ahead differs.
        world.Floor(-400, -400, 100, 400, 0.0f, 0);
        if (c.aheadHeight != kNoGround)
            world.Floor(100, -400, 400, 400, c.aheadHeight, 0);
        // At x = 110 this wall is 60 from the crate's front face. It belongs to the world's own
        // geometry and not to a node, so both kinds of obstacle are covered.
        if (obstacle == "world wall")
            world.Quad({110, 0, -200}, {110, 0, 200}, {110, 200, 200}, {110, 200, -200}, 0);
        Use(world);
        Soup box;
        if (obstacle == "top") {
            box.Box({-30, 0, -30}, {30, 60, 30}, 0);
            // The box's bottom is at the height of the crate's top, 100, so the two touch without
            // overlapping.
            Prop(box, {0, 100, 0});
        } else if (obstacle == "wall" || obstacle == "far wall" || obstacle == "back wall") {
            // The crate's front face is at x = 50, so the wall at 120 is 70 away and blocks, while
            // the one at 140 is 90 away and does not. The back wall runs from -140 to -120, which
            // puts it 70 behind the crate: as near as the blocking wall, but on the side it is not
            // moving to.
            const float x = obstacle == "wall" ? 120.0f : obstacle == "far wall" ? 140.0f : -140.0f;
            box.Box({x, 0, -200}, {x + 20, 200, 200}, 0);
            Prop(box, {0, 0, 0});
        }
        KeCrateActor* crate = Crate({0, 0, 0});
        if (obstacle == "own box") {
            box.Box({-50, 0, -50}, {50, 100, 50}, 0);
            AddHiddenAtomic(static_cast<PropNode*>(crate->GetNode()), box);
        }
        EXPECT_EQ(crate->CanMove(c.direction), c.expected);
        // Only the box on it stands on it, never the crate's own top.
        EXPECT_EQ(crate->IsTopBlocked(), obstacle == "top" ? 1 : 0);
    }
}

TEST_F(SmallActors, ACrateWithoutANodeOrOutsideAnySceneCannotMove)
{
    auto* crate = Keep(new KeCrateActor());
    EXPECT_EQ(crate->CanMove({1, 0, 0}), 0);
    // The sevens are marker values: finding them unchanged afterwards shows that a refused call
    // writes to neither output.
    kit::V3d grab{7, 7, 7}, normal{7, 7, 7};
    EXPECT_EQ(crate->GetPushFace({100, 0, 0}, &grab, &normal), 0);
    EXPECT_V3D(grab, 7, 7, 7);
    EXPECT_V3D(normal, 7, 7, 7);
}

TEST_F(SmallActors, ThePushFaceIsTheOneThePositionStandsInFrontOf)
{
    Soup world;
    world.Floor(-400, -400, 400, 400, 0.0f, 0);
    Use(world);
    struct Case {
        const char* what;
        float turn;             // the crate's turn about the vertical
        kit::V3d position;      // the hero's
        kit::V3d normal;        // the face normal, in world axes
        kit::V3d pushDirection; // in the crate's own axes
    };
    // Turned by 90 degrees, the crate's right axis is world -z and its at axis world +x.
    const Case cases[] = {
        {"in front of +x", 0, {200, 0, 10}, {1, 0, 0}, {-1, 0, 0}},
        {"in front of -x", 0, {-200, 0, -10}, {-1, 0, 0}, {1, 0, 0}},
        {"in front of +z", 0, {10, 0, 200}, {0, 0, 1}, {0, 0, -1}},
        {"in front of -z", 0, {-10, 0, -200}, {0, 0, -1}, {0, 0, 1}},
        {"on the diagonal: the right axis", 0, {150, 0, 150}, {1, 0, 0}, {-1, 0, 0}},
        {"on the other diagonal: the right axis", 0, {-150, 0, 150}, {-1, 0, 0}, {1, 0, 0}},
        {"at the centre: the right axis, positive", 0, {0, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
        {"turned, in front of world -z", 90, {0, 0, -200}, {0, 0, -1}, {-1, 0, 0}},
        {"turned, in front of world +x", 90, {200, 0, 0}, {1, 0, 0}, {0, 0, -1}},
        {"turned, in front of world -x", 90, {-200, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Away from the world's origin, so a result worked out from the world position and not
        // from the offset to the crate would be wrong.
        const kit::V3d centre{300, 0, -100};
        KeCrateActor* crate = Crate(centre, c.turn);
        kit::V3d grab, normal;
        ASSERT_EQ(crate->GetPushFace(centre + c.position, &grab, &normal), 1);
        EXPECT_V3D(normal, c.normal.x, c.normal.y, c.normal.z);
        // The grab point lies 75 from the centre along the normal, 25 outside the face, and
        // ignores how far the hero stands to the side. From offset (200, 0, 10) it is (375, 0,
        // -100).
        EXPECT_V3D(grab, centre.x + 75 * c.normal.x, 0, centre.z + 75 * c.normal.z);
        EXPECT_V3D(crate->GetPushPullData(), c.pushDirection.x, c.pushDirection.y, c.pushDirection.z);
    }
}

using laddertest::LadderNode;

TEST_F(SmallActors, ALadderReadsItsBaseFrameAndItsOneChildFrameUpToThePlatform)
{
    auto* ladder = Keep(new KeLadderActor());
    EXPECT_EQ(ladder->GetTopFrame(), nullptr);
    LadderNode* node = LadderNode::Create(300.0f);
    // The test's own reference keeps the node alive after it is taken out of the scene, until the
    // Release at the end.
    BkRefCounted::AddRef(node);
    node->GetFrame()->Rotate({0.0f, 1.0f, 0.0f}, 90.0f, kit::Combine::Replace);
    node->GetFrame()->Translate({100.0f, 0.0f, 50.0f}, kit::Combine::Postcombine);
    m_scene->GetRootNode()->AddChild(node);
    ladder->SetNode(node);
    EXPECT_EQ(ladder->GetBaseFrame(), node->GetFrame());
    EXPECT_EQ(ladder->GetTopFrame(), node->m_top);
    // Turned by 90 degrees, the ladder faces world +x.
    kit::V3d forward, top, bottom;
    ladder->GetForward(&forward);
    EXPECT_V3D(forward, 1, 0, 0);
    ladder->GetTopPoint(&top);
    // The base is at (100, 0, 50) and forward is +x, so the top point lies 50 behind the base at
    // the platform's height of 300, and the bottom point 50 in front of it at ground level.
    EXPECT_V3D(top, 50, 300, 50);
    ladder->GetBottomPoint(&bottom);
    EXPECT_V3D(bottom, 150, 0, 50);
    m_scene->GetRootNode()->RemoveChild(node);
    BkRefCounted::Release(node);
}

TEST_F(SmallActors, TheClassesAreMadeByTheFactoryUnderTheirNamesAndKinds)
{
    struct Case {
        const char* name;
        BkInt32 kind;
        const BkClassRecord* parent;
    };
    const Case cases[] = {
        {"KeCodePanelActor", KeCodePanelActor::s_kind, &GrDof::s_classRecord},
        {"KeCrateActor", KeCrateActor::s_kind, &GrCrateActor::s_classRecord},
        {"KeLadderActor", KeLadderActor::s_kind, &GrLadderActor::s_classRecord},
    };
    GrActorClassFactory* factory = GrActorClassFactory::Get();
    ASSERT_NE(factory, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(c.kind, 0);
        // Valid kinds are above 0, so a name missing from the factory's list leaves 0 here and
        // fails the comparison.
        BkInt32 listed = 0;
        for (const GrScriptConstantTable::Entry& entry : factory->Entries())
            if (entry.name == c.name)
                listed = entry.value;
        EXPECT_EQ(listed, c.kind);
        GrActor* made = factory->Create(c.kind);
        ASSERT_NE(made, nullptr);
        const BkClassRecord* record = made->GetClassRecord();
        EXPECT_STREQ(record->Name(), c.name);
        // Compares addresses, so the parent has to be the very record of that class and not just
        // one with the same name.
        EXPECT_EQ(record->Parent(), c.parent);
        BkRefCounted::Release(made);
    }
    auto* crate = Keep(new KeCrateActor());
    for (float size : crate->m_sizes)
        EXPECT_EQ(size, 100.0f);
    auto* panel = Keep(new KeCodePanelActor());
    // A new panel reports -1 until a code state is set.
    EXPECT_EQ(panel->GetCodeState(), -1);
    panel->SetCodeState(2);
    EXPECT_EQ(panel->GetCodeState(), 2);
}

}  // namespace
