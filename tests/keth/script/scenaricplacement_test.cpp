// The functions that place, turn, attach and inspect actors and points.
#include "expectv3d.h"
#include "scenarictest.h"
#include "scenaricleveldata.h"

#include "script/kescenaric.h"

#include "bkstream.h"
#include "grastarpathfinder.h"
#include "grdof.h"
#include "resourcemanager.h"
#include "resourcetestdouble.h"
#include "skillstandin.h"
#include "w3dnode.h"
#include "yoscenaricdatabase.h"
#include "yoscenaricmark.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Models for SetModel: "_TSTNODE" makes a node without a file, at the origin
// and facing +z, with its collision set made.
BkRoot* NewTestNode()
{
    // A factory for the resource type: it is run for a load of "_TSTNODE" and hands out a new
    // node, so the actors do not share one.
    W3dNode* node = skilltest::FrameNode::Create();
    // Needed by the Switches test, which reads the node's collision set after SetActorCollideable.
    node->InitCollision();
    return node;
}

// Placements are checked to a ten-thousandth.
#undef EXPECT_V3D
// The tolerance leaves room for the rounding of turns and of places worked out through a parent,
// and is still far below the whole units the tests move things by.
#define EXPECT_V3D(v, X, Y, Z) EXPECT_NEAR_V3D(v, X, Y, Z, 1e-4f)

// Fixture with two actors, a and b, both at the origin and facing +z. The tests change them
// through script calls and then look at the C++ side through NodeOf, Where and Facing, so a script
// function is not checked by another script function alone.
struct Placement : ScenaricTest {
    // Registered as a member, so the type exists before SetUp asks for '_TSTNODE' and stays until
    // the fixture is destroyed, after TearDown.
    bktest::ScopedResourceType models{"TSTNODE", NewTestNode};

    void SetUp() override
    {
        ScenaricTest::SetUp();
        // The actor is created before it gets a model; an Actor() that skipped CreateActor is
        // refused by the functions below.
        Script("a, b = Actor(), Actor()\n"
               "for o in (a, b):\n"
               "    scenaric.CreateActor(o, actors_type.GrDof, None)\n"
               "    scenaric.SetModel(o, '_TSTNODE')\n");
    }
    // Asks the actor afresh each time, because SetModel swaps the node and a pointer taken earlier
    // would be the old one.
    W3dNode* NodeOf(const char* name) { return ActorOf(name)->GetNode(); }
    // The place is in the world, also for an actor attached to another one.
    kit::V3d Where(const char* name)
    {
        kit::V3d p{};
        ActorOf(name)->GetPosition(&p);
        return p;
    }
    // Reads the node's forward axis in the world, so turns of a parent count too.
    kit::V3d Facing(const char* name)
    {
        kit::V3d at{};
        NodeOf(name)->GetWorldAt(&at);
        return at;
    }
    // A float result of an expression.
    double Number(const std::string& expression)
    {
        // Goes through the printed form of the result; std::stod throws when that text does not
        // begin with a number.
        return std::stod(Repr(expression.c_str()));
    }
};


}  // namespace

TEST_F(Placement, SetPositionTakesAVertexOrAnActorAndNothingElse)
{
    Script("scenaric.SetPosition(a, vertex(1, 2, 3))\n");
    EXPECT_V3D(Where("a"), 1, 2, 3);
    // Given an actor, the function takes the place where that actor stands.
    Script("scenaric.SetPosition(b, a)\n");
    EXPECT_V3D(Where("b"), 1, 2, 3);
    // The last call passes an actor that was never created; it has the right type and is still
    // refused, with the same text as a number or a string.
    for (const char* call : {"scenaric.SetPosition(a, 3)", "scenaric.SetCharacterPosition(a, 'x')",
                             "scenaric.SetOrientation(a, None)", "scenaric.SetPosition(a, Actor())"})
        EXPECT_EQ(ErrorOf(call), "TypeError: Unknow type") << call;
    EXPECT_V3D(Where("a"), 1, 2, 3);
    // A node outside the scene is put back under its root first.
    W3dNode* node = NodeOf("a");
    // Puts the node outside the scene on purpose; placing it must bring it back, or the actor
    // would have a place and not be in the world.
    scene->GetRootNode()->RemoveChild(node);
    Script("scenaric.SetPosition(a, vertex(4, 0, 0))\n");
    EXPECT_EQ(node->GetParent(), scene->GetRootNode());
    EXPECT_V3D(Where("a"), 4, 0, 0);
}

TEST_F(Placement, SetOrientationTurnsOnlyAboutTheVertical)
{
    Script("scenaric.SetOrientation(a, vertex(0, 1, 0))\n");  // straight up: no turn
    EXPECT_V3D(Facing("a"), 0, 0, 1);
    // The height is dropped before the turn: (1, 5, 0) faces as (1, 0, 0) does. Kept, it would
    // tilt the actor to about (0.2, 0.98, 0).
    Script("scenaric.SetOrientation(a, vertex(1, 5, 0))\n");
    EXPECT_V3D(Facing("a"), 1, 0, 0);
    Script("scenaric.SetOrientation(b, a)\n");  // another actor: its facing
    EXPECT_V3D(Facing("b"), 1, 0, 0);
    // The script's own view of the facing must agree with the node's.
    EXPECT_NEAR(Number("scenaric.GetLookAt(b).x"), 1.0, 1e-4);
}

TEST_F(Placement, AnglesAreFlatSignedDegreesFromTheActorsFacing)
{
    // Over the ground b is at (10, 10) from a, which is 45 degrees off +z; the 50 units of height
    // must not count.
    Script("scenaric.SetPosition(b, vertex(10, 50, 10))\n");
    // Only the size is fixed here. Which side is positive is left open, and the value serves as
    // the reference for the mirrored place and for the vertex form below.
    const double right = Number("scenaric.GetAngleBetweenActors(a, b)");
    EXPECT_NEAR(std::fabs(right), 45.0, 1e-3);
    // The mirror image in x, so the angle must be the same with the other sign.
    Script("scenaric.SetPosition(b, vertex(-10, -50, 10))\n");
    EXPECT_NEAR(Number("scenaric.GetAngleBetweenActors(a, b)"), -right, 1e-3);
    EXPECT_NEAR(Number("scenaric.GetAngleBetweenActorAndVertex(a, vertex(10, 0, 10))"), right, 1e-3);
    // Straight above there is no direction over the ground, and the answer is exactly 0 and not a
    // NaN.
    Script("scenaric.SetPosition(b, vertex(0, 70, 0))\n");  // the same x-z place
    EXPECT_EQ(Number("scenaric.GetAngleBetweenActors(a, b)"), 0.0);
}

TEST_F(Placement, FlatAndSpatialDistances)
{
    // The numbers tell the two measures apart: over the ground 3 and 4 give 5, and with the height
    // sqrt(9 + 144 + 16) = 13. The actor to vertex form is flat, the other two are spatial.
    Script("scenaric.SetPosition(a, vertex(0, 0, 0))\nscenaric.SetPosition(b, vertex(3, 12, 4))\n");
    EXPECT_NEAR(Number("scenaric.GetDistanceBetweenActorAndVertex(a, vertex(3, 12, 4))"), 5.0, 1e-4);
    EXPECT_NEAR(Number("scenaric.GetDistanceBetweenVertex(vertex(0, 0, 0), vertex(3, 12, 4))"), 13.0, 1e-4);
    EXPECT_NEAR(Number("scenaric.GetDistanceBetweenActors(a, b)"), 13.0, 1e-4);
    // With no hero the distance is 0 and not an error, so a script cannot tell a missing hero from
    // one it stands on.
    EXPECT_EQ(Number("scenaric.GetDistanceToHero(a)"), 0.0);  // no hero
    // The texts are compared whole. GetDistanceToHero(Actor()) is refused although there is no
    // hero, so the actor is checked before the hero is looked for.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.GetDistanceBetweenActors(a, None)", "TypeError: GetDistanceBetweenActors Failed. Check Parameters"},
        {"scenaric.GetDistanceBetweenActors(5, b)", "TypeError: GetDistanceBetweenActors Failed. Check Parameters"},
        {"scenaric.GetDistanceToHero(Actor())", "TypeError: GetDistanceToHero Failed. Check Parameters"},
        {"scenaric.GetDistanceBetweenVertex(a, vertex(0, 0, 0))", "TypeError: Unknow type object 1"},
        {"scenaric.GetDistanceBetweenVertex(vertex(0, 0, 0), 1)", "TypeError: Unknow type object 2"},
        {"scenaric.GetDistanceBetweenActorAndVertex(a, b)", "TypeError: A vertex must be passed"},
        {"scenaric.GetAngleBetweenActorAndVertex(a, (1, 2, 3))", "TypeError: A vertex must be passed"},
        {"scenaric.GetAngleBetweenActors(a, 1)", "TypeError: Actor is invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
}

TEST_F(Placement, DotProductsOfNormalisedVectors)
{
    // The vectors are brought to length 1 first: (0, 2, 0) and (0, 7, 0) give 1.0 and not 14. A
    // vector of length zero yields 0.0 in place of a division by zero. Answers are compared as
    // text, so a -0.0 would fail.
    struct Case {
        const char* call;
        const char* answer;
    } cases[] = {
        {"scenaric.ComputeDotProduct(vertex(2, 0, 0), vertex(0, 0, 3))", "0.0"},
        {"scenaric.ComputeDotProduct(vertex(0, 2, 0), vertex(0, 7, 0))", "1.0"},
        {"scenaric.ComputeDotProduct(vertex(1, 0, 0), vertex(-4, 0, 0))", "-1.0"},
        {"scenaric.ComputeDotProduct(vertex(0, 0, 0), vertex(1, 0, 0))", "0.0"},  // no direction
    };
    for (const Case& c : cases)
        EXPECT_EQ(Repr(c.call), c.answer) << c.call;
    EXPECT_EQ(ErrorOf("scenaric.ComputeDotProduct(1, vertex(1, 0, 0))"), "TypeError: A vertex must be passed");
}

TEST_F(Placement, DotProductStaysACosineForHugeTinyAndUnevenVectors)
{
    // Squaring such lengths in single precision overflows or loses the
    // direction; the answer is still the cosine of the angle, never past +-1.
    EXPECT_EQ(Repr("scenaric.ComputeDotProduct(vertex(1e20, 0, 0), vertex(3e20, 0, 0))"), "1.0");
    EXPECT_EQ(Repr("scenaric.ComputeDotProduct(vertex(0, -2e19, 0), vertex(0, 1e30, 0))"), "-1.0");
    EXPECT_EQ(Repr("scenaric.ComputeDotProduct(vertex(0, 0, 1e-20), vertex(0, 0, 5e-21))"), "1.0");
    // The other end: 1e-30 squared is 1e-60, which a float rounds to zero, and the vector would
    // then look as if it had no direction.
    EXPECT_EQ(Repr("scenaric.ComputeDotProduct(vertex(1e-30, 0, 0), vertex(1e-30, 0, 0))"), "1.0");
    // Starts at 1 to keep p from being the zero vector. Rounding may carry the cosine of parallel
    // vectors just past 1, and math.acos raises an error for that, so the result must stay within
    // the range. `worst` keeps the largest size seen, which has to be 1.0 exactly.
    Script("import math\n"
           "worst = 0.0\n"
           "for i in range(1, 200):\n"
           "    p = vertex(i * 0.37, i * 1.91, -i * 0.73)\n"
           "    worst = max(worst, abs(scenaric.ComputeDotProduct(p, vertex(p.x * 3, p.y * 3, p.z * 3))))\n"
           "    math.acos(scenaric.ComputeDotProduct(p, p))\n");
    EXPECT_EQ(Repr("worst"), "1.0");
}

TEST_F(Placement, FlatDistanceOfFarPointsIsFiniteAndPointsBeyondTheWorldAreRefused)
{
    // The points are 6e5 and 8e5 apart over the ground, which makes 1e6. The error is measured
    // relative to that, as a float cannot hold such a distance to a ten-thousandth.
    Script("scenaric.SetPosition(a, vertex(-3e5, 0, 4e5))\n"
           "d = scenaric.GetDistanceBetweenActorAndVertex(a, vertex(3e5, 7, -4e5))\n"
           "assert abs(d / 1e6 - 1) < 1e-6, d\n");
    // A finite point beyond the range gets the same text as an argument that is no vertex at all.
    EXPECT_EQ(ErrorOf("scenaric.GetDistanceBetweenActorAndVertex(a, vertex(3e20, 7, -4e20))"),
              "TypeError: A vertex must be passed");
}

TEST_F(Placement, RayCastsThroughAnEmptySceneAreFree)
{
    // 1 means that nothing was in the way.
    EXPECT_EQ(Repr("scenaric.CastRayOnWorld(vertex(0, 0, 0), vertex(100, 0, 0))"), "1");
    // This one answers with a pair, whose second item is None for a free ray. The excluded object
    // may itself be None, as here, or an actor, as in the next call.
    EXPECT_EQ(Repr("scenaric.CastRayOnAllExcludingAnObject(vertex(0, 0, 0), vertex(100, 0, 0), None)"), "(1, None)");
    EXPECT_EQ(Repr("scenaric.CastRayOnAllExcludingAnObject(vertex(0, 0, 0), vertex(0, 0, 100), a)"), "(1, None)");
    for (const char* call : {"scenaric.CastRayOnWorld(a, vertex(1, 0, 0))",
                             "scenaric.CastRayOnAllExcludingAnObject(vertex(0, 0, 0), 5, None)"})
        EXPECT_EQ(ErrorOf(call), "TypeError: A vertex is invalid") << call;
    // Anything else as the excluded object is refused with a text of its own, apart from the one
    // for the points.
    EXPECT_EQ(ErrorOf("scenaric.CastRayOnAllExcludingAnObject(vertex(0, 0, 0), vertex(1, 0, 0), 5)"),
              "TypeError: Actor is invalid");
}

TEST_F(Placement, SetModelKeepsFacingAndPlaceAndABadNameLeavesTheActorOutOfTheScene)
{
    Script("scenaric.SetPosition(a, vertex(5, 1, -2))\nscenaric.SetOrientation(a, vertex(-1, 0, 0))\n");
    // Kept for the comparison of addresses only; once SetModel has run, the old node must not be
    // used through this pointer.
    W3dNode* old = NodeOf("a");
    Script("scenaric.SetModel(a, '_TSTNODE')\n");
    W3dNode* node = NodeOf("a");
    EXPECT_NE(node, old);
    EXPECT_EQ(node->GetParent(), scene->GetRootNode());
    // The link back from the node to its actor has to be made anew for the new node.
    EXPECT_EQ(GrActorOfNode(node), ActorOf("a"));
    // The new node comes at the origin facing +z, so place and facing must have been carried over
    // from the old one.
    EXPECT_V3D(Where("a"), 5, 1, -2);
    EXPECT_V3D(Facing("a"), -1, 0, 0);
    EXPECT_EQ(ErrorOf("scenaric.SetModel(a, 'NO_SUCH_TSTNODE')"), "TypeError: Resource not defined");
    // After the failed load the actor still has its former node, but that node has no parent any
    // more. It can be asked for its place, yet it is out of the scene until something such as
    // SetPosition puts it back under the root.
    EXPECT_EQ(NodeOf("a"), node);
    EXPECT_EQ(node->GetParent(), nullptr);
}

TEST_F(Placement, QueriesOfOneActor)
{
    Script("scenaric.SetPosition(a, vertex(1, 2, 3))\n");
    // A vertex prints with six decimals; the whole text is compared.
    EXPECT_EQ(Repr("scenaric.GetPosition(a)"), "<1.000000 2.000000 3.000000>");
    EXPECT_EQ(Repr("scenaric.GetTargetPos(a)"), "<1.000000 2.000000 3.000000>");
    EXPECT_EQ(Repr("scenaric.GetLookAt(a)"), "<0.000000 0.000000 1.000000>");
    // GetPosition and GetLookAt tell None from other wrong arguments, while GetTargetPos has one
    // text for None too.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.GetPosition(None)", "TypeError: Actor is PyNone"},
        {"scenaric.GetLookAt(None)", "TypeError: Actor is PyNone"},
        {"scenaric.GetPosition(1)", "TypeError: Actor is invalid"},
        {"scenaric.GetTargetPos(None)", "TypeError: Actor is invalid"},
        // Only the hero has a speed; the call fails without a message of its own.
        {"scenaric.GetActorSpeed(a)", "TypeError: GetActorSpeed failed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.call;
}

TEST_F(Placement, Switches)
{
    GrActor* actor = ActorOf("a");
    W3dNode* node = NodeOf("a");
    Script("scenaric.SetActorLockable(a)\n");
    EXPECT_EQ(Repr("scenaric.IsActorLockable(a)"), "1");
    Script("scenaric.SetActorUnlockable(a)\n");
    // Read from the member this time, so that the setter and the script's getter cannot agree on a
    // wrong value.
    EXPECT_EQ(actor->m_lockable, 0);
    // These two switches live on the node, not on the actor: one turns off its collision set, the
    // other sets its flag for being visible at all times.
    Script("scenaric.SetActorCollideable(a, 0)\nscenaric.SetAlwaysRenderable(a, 1)\n");
    EXPECT_EQ(node->GetCollisionSet().IsEnabled(), 0);
    EXPECT_EQ(node->m_alwaysVisible, 1);
    // The bounding radius override needs an animated object node.
    EXPECT_EQ(ErrorOf("scenaric.SetOverWrittingBBoxRadius(a, 50.0)"),
              "TypeError: SetOverWrittingBBoxRadius : the actor has no animated object");
    EXPECT_EQ(ErrorOf("scenaric.StopOverWrittingBBox(a)"),
              "TypeError: StopOverWrittingBBox : the actor has no animated object");
}

TEST_F(Placement, AttachmentsKeepTheWorldPlace)
{
    // b stands 2 units from a. Attaching must turn its world place into that offset, or b would
    // jump to 22 as soon as it hangs under a at 10.
    Script("scenaric.SetPosition(a, vertex(10, 0, 0))\nscenaric.SetPosition(b, vertex(12, 0, 0))\n"
           "scenaric.AttachActorToAnotherOne(b, a)\n");
    EXPECT_EQ(NodeOf("b")->GetParent(), NodeOf("a"));
    EXPECT_V3D(Where("b"), 12, 0, 0);
    // The offset of 2 is kept, so moving a to 20 takes b to 22.
    Script("scenaric.SetPosition(a, vertex(20, 0, 0))\n");
    EXPECT_V3D(Where("b"), 22, 0, 0);
    // Detaching turns the offset back into a world place: b stays at 22 under the scene's root and
    // does not fall back to 2.
    Script("scenaric.DetachActorFromParent(b)\n");
    EXPECT_EQ(NodeOf("b")->GetParent(), scene->GetRootNode());
    EXPECT_V3D(Where("b"), 22, 0, 0);
    // An actor attached to itself or to its own child stays where it was.
    Script("scenaric.AttachActorToAnotherOne(b, a)\nscenaric.AttachActorToAnotherOne(a, a)\n"
           "scenaric.AttachActorToAnotherOne(a, b)\n");
    // Hanging a under its own child would close a ring with no way up to the root, so both calls
    // leave it alone, and b stays attached to a.
    EXPECT_EQ(NodeOf("a")->GetParent(), scene->GetRootNode());
    EXPECT_EQ(NodeOf("b")->GetParent(), NodeOf("a"));
    EXPECT_V3D(Where("a"), 20, 0, 0);
    Script("scenaric.DetachActorFromParent(b)\n");
    // Bones belong to animated actors, and a is a plain one.
    EXPECT_EQ(ErrorOf("scenaric.AttachActorToBoneOfAnimActor(b, a, 'Bip01')"),
              "TypeError: AttachActorToBoneOfAnimActor : the second actor is not an animated actor");
}

namespace {

// A level with scenario data: a path finder and a database of one mark.
struct Marks : Placement {
    // Made after the base's SetUp and released after its TearDown, so the marks outlast the actors
    // that were placed by them.
    std::unique_ptr<scenarictest::LevelData> data;

    void SetUp() override
    {
        Placement::SetUp();
        data = std::make_unique<scenarictest::LevelData>("scenaric-marks");
        data->LoadZones({scenarictest::Zone(0, 0, 400, 400)});
        // The mark faces +x. right has to be changed together with at: up stays (0, 1, 0), and
        // only right = (0, 0, -1) keeps the three axes perpendicular and of the same handedness as
        // the identity.
        kit::Matrix m = kit::MatrixIdentityValue();
        m.right = {0, 0, -1};
        m.at = {1, 0, 0};
        m.pos = {30, 0, 40};
        data->LoadMarks({{"DOOR", m}});
    }
    void TearDown() override
    {
        // The reverse of SetUp: the scene goes first, the level data it may use goes last.
        Placement::TearDown();
        data.reset();
    }
};

}  // namespace

TEST_F(Marks, AnActorTakesAMarksPlaceAndFacing)
{
    Script("scenaric.SetTransformationWithMark(a, 'DOOR')\n");
    EXPECT_V3D(Where("a"), 30, 0, 40);
    EXPECT_V3D(Facing("a"), 1, 0, 0);
    Script("scenaric.SetTransformationWithMark(a, 'NOWHERE')\n");  // not an error, no change
    EXPECT_V3D(Where("a"), 30, 0, 40);
    // The place is chosen so that both answers are plain. The mark is 40 units straight ahead of b
    // along +z, hence the angle of 0, and the distance is flat: with the 9 units of height it
    // would be 41.
    Script("scenaric.SetPosition(b, vertex(30, 9, 0))\n");
    EXPECT_NEAR(Number("scenaric.GetDistanceBetweenActorAndMark(b, 'DOOR')"), 40.0, 1e-4);
    EXPECT_NEAR(std::fabs(Number("scenaric.GetAngleBetweenActorAndMark(b, 'DOOR')")), 0.0, 1e-4);
    // Asking about an unknown mark raises an error that names it, unlike SetTransformationWithMark
    // above, which leaves the actor as it was.
    EXPECT_EQ(ErrorOf("scenaric.GetAngleBetweenActorAndMark(b, 'NOWHERE')"),
              "TypeError: The mark NOWHERE can not be found!");
    EXPECT_EQ(ErrorOf("scenaric.GetDistanceBetweenActorAndMark(b, 5)"), "TypeError: A mark must be passed");
}

TEST_F(Marks, AMarkActorTakesItsPlaceFromSetModel)
{
    // For this type of actor SetModel looks the name up among the marks, not among the models, and
    // the actor is placed without a SetPosition.
    Script("d = Actor()\nscenaric.CreateActor(d, actors_type.GrDummyActor, None)\n"
           "scenaric.SetModel(d, 'DOOR')\n");
    EXPECT_V3D(Where("d"), 30, 0, 40);
    // The node made for the mark is put into the scene by SetModel itself.
    EXPECT_EQ(NodeOf("d")->GetParent(), scene->GetRootNode());
    // An unknown mark is the failed load it always was.
    EXPECT_EQ(ErrorOf("scenaric.SetModel(d, 'NOWHERE')"), "TypeError: Resource not defined");
}
