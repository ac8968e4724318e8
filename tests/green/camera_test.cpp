// The camera actor: its working frame and the publish to its node, the probe
// directions and the segments they test, the pull toward the looked-at point,
// the placement in front of a wall, the target angles, the state machine
// skipped while a script steers the camera, and the spy camera commands.
#include "actorworld.h"

#include "bkcommand.h"
#include "grcamera.h"
#include "grpython.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "w3dpicker.h"
#include "w3dplugins.h"
#include "wcollision.h"
#include "wviewport.h"

#include "actorstandin.h"

#include "kit/camera.h"
#include "kit/collision.h"
#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/world.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A camera that records the segments its probes test; with `pullTo` set,
// each probe pulls the eye in to that distance from the segment's start, as
// a thin obstacle beside the line of sight would.
class RecordingCamera : public GrCamera {
public:
    BkInt32 TestSegment(const kit::Line& segment) override
    {
        segments.push_back(segment);
        if (pullTo > 0.0f) {
            kit::V3d eye;
            GetFramePosition(&eye);
            const kit::V3d d = eye - segment.start;
            const kit::V3d pulled = segment.start + d * (pullTo / kit::V3dLength(d));
            MoveTo(&pulled);
            return 1;
        }
        return GrCamera::TestSegment(segment);
    }
    std::vector<kit::Line> segments;
    float pullTo = 0.0f;
};

class Camera : public actorworld::ActorWorld {
protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        m_viewport = SmallViewport();
        BkRefCounted::AddRef(m_viewport);
        m_camera = new RecordingCamera();
        BkRefCounted::AddRef(m_camera);
        m_camera->SetNode(W3dCamera::Create(m_viewport, {}));
        ASSERT_NE(m_camera->GetNode(), nullptr);
        Node()->SetViewWindow(0.5f, 0.5f);
        GrCamera::SetObstacleTestSwitch(1);
    }
    void TearDown() override
    {
        BkRefCounted::Release(m_camera);
        BkRefCounted::Release(m_viewport);
        GrCamera::SetObstacleTestSwitch(1);
        ActorWorld::TearDown();
    }
    W3dCamera* Node() { return static_cast<W3dCamera*>(m_camera->GetNode()); }
    // The camera at `at`, looking at `target`.
    void Place(const kit::V3d& at, const kit::V3d& target)
    {
        m_camera->MoveTo(&at);
        m_camera->LookAt(&target);
    }
    kit::V3d Position()
    {
        kit::V3d p;
        m_camera->GetFramePosition(&p);
        return p;
    }
    // A wall across z = `z` (x and y from -200 to 200).
    static void WallAcrossZ(collisiontest::Soup& soup, float z)
    {
        soup.Quad({-200, -200, z}, {-200, 200, z}, {200, 200, z}, {200, -200, z}, 0);
    }

    WViewport* m_viewport = nullptr;
    RecordingCamera* m_camera = nullptr;
};

void ExpectNear(const kit::V3d& got, const kit::V3d& want, float tolerance = 1e-3f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(Camera, TheNodeMustBeACameraAndJoinsTheSpySceneRoot)
{
    EXPECT_EQ(Node()->GetParent(), m_scene->GetRootNode());
    EXPECT_EQ(GrActorOfNode(Node()), m_camera);
    EXPECT_EQ(m_camera->SetNodeByName("ANY_W3DOBJECT"), 0);
    W3dCamera* old = Node();
    BkRefCounted::AddRef(old);
    // Anything but a camera node leaves the camera without one; the old one
    // left the scene and forgot its owner.
    m_camera->SetNode(m_scene->GetRootNode());
    EXPECT_EQ(m_camera->GetNode(), nullptr);
    EXPECT_EQ(old->GetParent(), nullptr);
    EXPECT_EQ(old->GetOwner(), nullptr);
    m_camera->SetNode(old);
    EXPECT_EQ(Node(), old);
    BkRefCounted::Release(old);
    EXPECT_EQ(m_camera->PublishFrame(), 1);
}

TEST_F(Camera, TheWorkingFrameMovesAloneUntilItIsPublished)
{
    Place({10, 20, 30}, {10, 20, 130});
    ExpectNear(Position(), {10, 20, 30});
    kit::V3d nodePosition;
    Node()->GetWorldPosition(&nodePosition);
    ExpectNear(nodePosition, {0, 0, 0});
    ASSERT_EQ(m_camera->PublishFrame(), 1);
    Node()->GetWorldPosition(&nodePosition);
    ExpectNear(nodePosition, {10, 20, 30});
    kit::V3d at;
    Node()->GetWorldAt(&at);
    ExpectNear(at, {0, 0, 1});
    ExpectNear(m_camera->GetLastPosition(), {10, 20, 30});
    ExpectNear(m_camera->GetPreviousForward(), {0, 0, 1});
    EXPECT_NEAR(m_camera->GetDistanceToTarget(), 100.0f, 1e-3f);
    EXPECT_EQ(m_camera->MoveTo(nullptr), 0);
    EXPECT_EQ(m_camera->GetFramePosition(nullptr), 0);
    EXPECT_EQ(m_camera->SetDirection(nullptr), 0);
    // A camera without a node publishes nothing.
    m_camera->SetNode(nullptr);
    EXPECT_EQ(m_camera->PublishFrame(), 0);
    EXPECT_EQ(m_camera->AvoidObstacles(), 0);
}

TEST_F(Camera, ProbeDirectionsFollowTheMotionInTheScreen)
{
    using D = GrCamera::Direction;
    struct Case {
        float h, v;
        BkInt32 result, centre;
        std::vector<D> set;
    };
    const Case cases[] = {
        {0.005f, 0.5f, 0, 0, {D::kHold}},  // below both thresholds: unchanged
        {0.0f, 1.0f, 0, 0, {D::kHold}},
        {0.5f, 0.0f, 1, 0, {D::kRight, D::kLeft}},
        {-0.05f, 0.0f, 1, 0, {D::kRight, D::kLeft}},
        {0.0f, 2.0f, 1, 0, {D::kUp, D::kDown}},
        {0.0f, -1.5f, 1, 0, {D::kUp, D::kDown}},
        {0.5f, 2.0f, 1, 0, {D::kDownLeft, D::kUpRight}},
        {-0.5f, 2.0f, 1, 0, {D::kUpLeft, D::kDownRight}},
        {0.5f, -2.0f, 1, 0, {D::kUpLeft, D::kDownRight}},
        {-0.5f, -2.0f, 1, 0, {D::kDownLeft, D::kUpRight}},
    };
    for (const Case& c : cases) {
        // A recognisable state before: hold set, centre off.
        m_camera->ClearProbeDirections();
        m_camera->m_flags[D::kHold] = 1;
        m_camera->m_probeCentre = 0;
        EXPECT_EQ(m_camera->SetProbeDirections(c.h, c.v), c.result) << c.h << " " << c.v;
        EXPECT_EQ(m_camera->m_probeCentre, c.centre) << c.h << " " << c.v;
        for (int d = 0; d < GrCamera::kFlagCount; ++d) {
            const bool want = std::find(c.set.begin(), c.set.end(), D(d)) != c.set.end();
            EXPECT_EQ(m_camera->m_flags[d], want ? 1 : 0) << c.h << " " << c.v << " flag " << d;
        }
    }
    EXPECT_EQ(m_camera->ClearProbeDirections(), 0);
    EXPECT_EQ(m_camera->m_probeCentre, 1);
}

TEST_F(Camera, EachSetFlagTestsOneSegmentOffsetByTheViewWindowAndRadius)
{
    Place({0, 0, -100}, {0, 0, 0});
    // Only the centre: one segment, from the target point to the camera.
    EXPECT_EQ(m_camera->ProbeFlaggedDirections(), 0);
    ASSERT_EQ(m_camera->segments.size(), 1u);
    ExpectNear(m_camera->segments[0].start, {0, 0, 0});
    ExpectNear(m_camera->segments[0].end, {0, 0, -100});

    // The diagonal request: four segments, the request consumed, the flags kept.
    m_camera->segments.clear();
    m_camera->RequestDiagonalProbes();
    m_camera->ProbeFlaggedDirections();
    EXPECT_EQ(m_camera->segments.size(), 4u);
    EXPECT_EQ(m_camera->m_diagonalRequest, 0);
    m_camera->segments.clear();
    m_camera->ProbeFlaggedDirections();
    EXPECT_EQ(m_camera->segments.size(), 4u);

    // Every flag: nine segments. The camera looks along +z, so its right axis
    // is -x or +x depending on the kit's handedness; the offsets are the view
    // window (0.5) times the collision radius (15), in the order centre,
    // right, left, up, down, up-left, up-right, down-left, down-right.
    m_camera->segments.clear();
    m_camera->m_probeCentre = 1;
    for (BkInt32& flag : m_camera->m_flags)
        flag = 1;
    m_camera->ProbeFlaggedDirections();
    ASSERT_EQ(m_camera->segments.size(), 9u);
    const kit::Matrix* m = m_camera->GetWorkingFrame()->GetLTM();
    const float o = 0.5f * 15.0f;
    const float offsets[9][2] = {{0, 0}, {0, o}, {0, -o}, {o, 0}, {-o, 0}, {o, -o}, {o, o}, {-o, -o}, {-o, o}};
    for (int i = 0; i < 9; ++i) {
        const kit::V3d shift = offsets[i][0] * m->up + offsets[i][1] * m->right;
        ExpectNear(m_camera->segments[size_t(i)].start, shift);
        ExpectNear(m_camera->segments[size_t(i)].end, kit::V3d{0, 0, -100} + shift);
    }
}

TEST_F(Camera, AWallBetweenTargetAndCameraPullsTheCameraToIt)
{
    collisiontest::Soup soup;
    WallAcrossZ(soup, -40);
    UseSoup(soup);
    Place({0, 0, -100}, {0, 0, 0});
    m_camera->PublishFrame();
    // No motion since the publish: the centre segment alone, which meets the
    // wall and pulls the camera to it, on its line (a framing such as the
    // dialog's shots keeps its angles).
    EXPECT_EQ(m_camera->AvoidObstacles(), 1);
    EXPECT_EQ(m_camera->segments.size(), 1u);
    ExpectNear(Position(), {0, 0, -40});
    // A segment that stops short of the wall moves nothing.
    EXPECT_EQ(m_camera->TestSegment(kit::Line{{0, 0, 0}, {0, 0, -39}}), 0);
    ExpectNear(Position(), {0, 0, -40});
}

// The pass of the cameras that follow a character: the eye stands off
// the wall by its room (35) and 2; where that is too near
// the point to see it (nearer than 130, or than the skill placed it when
// that was less), it moves round the point instead, with that room on
// every side, and looks at it; never farther out than it was placed.
// Rising is tried first, no steeper than 50 degrees from straight above:
// a low wall behind is risen over just enough. Against a tall wall it
// swings to a side at its height (it rose nearly overhead, looking
// straight down on the point); only where every side is closed too (a
// shaft open to the sky) does it rise higher.
TEST_F(Camera, KeptClearTheEyeStandsOffTheWallOrMovesRoundThePointNoFartherThanPlaced)
{
    enum Move { kStays, kAlong, kRises, kSwings, kOverhead };
    struct Case {
        const char* what;
        float placed;  // the eye at (0, 0, -placed)
        float wall;    // a wall across z = -wall
        float top;     // the wall's top
        float sides;   // walls across x = +-sides and z = +sides (0: none)
        Move move;
        float distance;  // of the eye from the point afterwards
    };
    const Case cases[] = {
        {"a close shot, a wall just behind", 100, 40, 200, 0, kSwings, 100},
        {"farther, a wall just behind", 300, 40, 200, 0, kSwings, 130},
        {"clear that far", 300, 200, 200, 0, kAlong, 163},
        {"nothing near", 80, 200, 200, 0, kStays, 80},
        // Risen over it, then pushed off its top: out a little.
        {"a low wall behind", 300, 100, 30, 0, kRises, 141.4f},
        {"a shaft open to the sky", 300, 60, 200, 60, kOverhead, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collisiontest::Soup soup;
        soup.Quad({-200, -200, -c.wall}, {-200, c.top, -c.wall}, {200, c.top, -c.wall}, {200, -200, -c.wall}, 0);
        if (c.sides > 0.0f) {
            soup.Quad({-c.sides, -200, -200}, {-c.sides, 200, -200}, {-c.sides, 200, 200}, {-c.sides, -200, 200}, 0);
            soup.Quad({c.sides, -200, -200}, {c.sides, 200, -200}, {c.sides, 200, 200}, {c.sides, -200, 200}, 0);
            WallAcrossZ(soup, c.sides);
        }
        UseSoup(soup);
        Place({0, 0, -c.placed}, {0, 0, 0});
        m_camera->PublishFrame();
        EXPECT_EQ(m_camera->AvoidObstaclesKeepingClear(), c.move == kStays ? 0 : 1);
        const kit::V3d eye = Position();
        const float distance = kit::V3dLength(eye);
        // A moved eye stops at the nearest place with room, where the last
        // push off the wall may still bring it in along its line a little.
        EXPECT_NEAR(distance, c.distance, c.move >= kRises ? 1.0f : 0.01f);
        EXPECT_LE(distance, c.distance + 0.01f);
        const float polar = std::acos(eye.y / distance) * 180.0f / 3.14159265f;
        switch (c.move) {
        case kStays:
        case kAlong:
            ExpectNear(eye, {0, 0, -c.distance}, 0.01f);
            break;
        case kRises:
            EXPECT_NEAR(eye.x, 0.0f, 0.01f);
            EXPECT_GT(polar, 50.0f);
            EXPECT_LT(polar, 85.0f);
            break;
        case kSwings:
            EXPECT_NEAR(eye.y, 0.0f, 0.01f) << "at its height";
            EXPECT_GT(std::fabs(eye.x), 0.9f * distance) << "to a side";
            EXPECT_GE(eye.z, -c.wall + 35.0f - 0.01f);
            break;
        case kOverhead:
            EXPECT_LT(polar, 50.0f);
            EXPECT_GE(eye.z, -c.wall + 35.0f - 0.01f);
            break;
        }
        if (c.move >= kRises)
            ExpectNear(m_camera->GetWorkingFrame()->GetLTM()->at, eye * (-1.0f / distance));
    }
}

// An eye the probe rays pulled in nearer than 130 along a clear line goes
// back out along it: the hero does not fill the picture.
TEST_F(Camera, KeptClearAnEyePulledInTooNearGoesBackOutAlongItsLine)
{
    collisiontest::Soup soup;
    WallAcrossZ(soup, -400);
    UseSoup(soup);
    Place({0, 0, -300}, {0, 0, 0});
    m_camera->PublishFrame();
    m_camera->pullTo = 40.0f;
    EXPECT_EQ(m_camera->AvoidObstaclesKeepingClear(), 1);
    ExpectNear(Position(), {0, 0, -130}, 0.01f);
    // A close shot placed at 60 and pulled in to 40 goes back to 60.
    m_camera->pullTo = 0.0f;
    Place({0, 0, -60}, {0, 0, 0});
    m_camera->PublishFrame();
    m_camera->pullTo = 40.0f;
    EXPECT_EQ(m_camera->AvoidObstaclesKeepingClear(), 1);
    ExpectNear(Position(), {0, 0, -60}, 0.01f);
}

// Nothing comes within the eye's room (35) of it, on any side: a short
// block whose corner stands 28 off, between the lines along the axes and
// the diagonals out of the eye, which meet nothing (the edge of a sign's
// panel beside the eye filled half the picture).
TEST_F(Camera, KeptClearNothingStandsWithinTheEyesRoomBetweenItsProbes)
{
    collisiontest::Soup soup;
    soup.Floor(-500, -500, 500, 500, -200, 0);
    soup.Box({20, 20, -310}, {24, 24, -290}, 0);
    UseSoup(soup);
    Place({0, 0, -300}, {0, 0, 0});
    m_camera->PublishFrame();
    EXPECT_EQ(m_camera->AvoidObstaclesKeepingClear(), 1);
    const kit::V3d eye = Position();
    // The block's nearest point to the eye.
    const kit::V3d nearest{std::clamp(eye.x, 20.0f, 24.0f), std::clamp(eye.y, 20.0f, 24.0f),
                           std::clamp(eye.z, -310.0f, -290.0f)};
    EXPECT_GE(kit::V3dLength(eye - nearest), 35.0f - 0.01f) << "the eye at " << eye.x << " " << eye.y << " " << eye.z;
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, eye), 1);
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, 0, -300}), 0) << "no room there";
}

// An eye that sits on a wall's face (or a hair off it), or inside a closed
// block, ends with its room clear of every face and the point in sight.
TEST_F(Camera, KeptClearAnEyeOnAWallOrInsideABlockEndsWithItsRoomClear)
{
    struct Case {
        const char* what;
        float wallX;      // a wall across x = wallX beside the line of sight (none: NaN)
        float blockHalf;  // a block round the eye (0: none)
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"on the wall", 0.0f, 0.0f},
        {"a hair off it", 1e-20f, 0.0f},
        {"a millimetre off it", 0.1f, 0.0f},
        {"inside a block 40 across", none, 20.0f},
        {"inside a block 100 across", none, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collisiontest::Soup soup;
        if (!std::isnan(c.wallX))
            soup.Quad({c.wallX, -200, -500}, {c.wallX, 200, -500}, {c.wallX, 200, -250}, {c.wallX, -200, -250}, 0);
        if (c.blockHalf > 0.0f)
            soup.Box({-c.blockHalf, -c.blockHalf, -300 - c.blockHalf}, {c.blockHalf, c.blockHalf, -300 + c.blockHalf},
                     0);
        UseSoup(soup);
        Place({0, 0, -300}, {0, 0, 0});
        m_camera->PublishFrame();
        EXPECT_EQ(m_camera->AvoidObstaclesKeepingClear(), 1);
        const kit::V3d eye = Position();
        float nearest = std::numeric_limits<float>::infinity();
        for (const kit::Triangle& t : soup.triangles) {
            const kit::V3d& a = soup.positions[t.v[0]];
            const kit::V3d& b = soup.positions[t.v[1]];
            const kit::V3d& d = soup.positions[t.v[2]];
            nearest = std::fmin(nearest, kit::V3dLength(kit::ClosestPointOnTriangle(eye, a, b, d) - eye));
        }
        EXPECT_GE(nearest, 35.0f - 0.01f) << "the eye at " << eye.x << " " << eye.y << " " << eye.z;
        if (c.blockHalf > 0.0f) {
            const bool inside = std::fabs(eye.x) < c.blockHalf && std::fabs(eye.y) < c.blockHalf &&
                                std::fabs(eye.z + 300.0f) < c.blockHalf;
            EXPECT_FALSE(inside);
        }
        EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, eye), 1);
    }
}

// The camera's line of sight meets the objects solid to the camera alone
// (a camera-only collision set, which characters and shots pass through):
// the eye comes in front of one, as of a wall.
TEST_F(Camera, KeptClearTheEyeComesInFrontOfAnObjectSolidToTheCameraAlone)
{
    collisiontest::Soup floor;
    floor.Floor(-500, -500, 500, 500, -200, 0);
    UseSoup(floor);
    collisiontest::Soup post;
    post.Box({-20, -150, -20}, {20, 150, 20}, 0);
    kit::Frame* frame = kit::Frame::Create();
    frame->Translate({0, 0, -150}, kit::Combine::Replace);
    kit::Geometry* g = collisiontest::BuildGeometry(post);
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetGeometry(g);
    atomic->SetFrame(frame);
    g->Destroy();
    W3dSetAtomicCollision(atomic, kW3dCollisionCamera);
    World()->AddAtomic(atomic);
    WLineQuery plain;
    EXPECT_EQ(W3dFindNearestHit(plain.SetLine({{0, 0, 0}, {0, 0, -300}}, m_scene)->Run()), nullptr)
        << "no other query meets it";
    Place({0, 0, -300}, {0, 0, 0});
    m_camera->PublishFrame();
    EXPECT_EQ(m_camera->AvoidObstaclesKeepingClear(), 1);
    // The post's near face at z = -130; 20 in front of it is 110 from the
    // point, nearer than 130: the eye moves round it, with room.
    const kit::V3d eye = Position();
    EXPECT_GE(kit::V3dLength(eye), 130.0f - 1.0f);
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, eye), 1);
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, 0, -300}), 0);
    World()->RemoveAtomic(atomic);
    atomic->Destroy();
    frame->Destroy();
}

// A drawn prop that no query meets (drawn only, no collision word) stands
// in the eye's sight while its object is shown, and not while the object
// is disabled: a hidden object is not drawn, so it hides nothing.
TEST_F(Camera, ADrawnPropHidesThePointOnlyWhileItsObjectIsShown)
{
    collisiontest::Soup floor;
    floor.Floor(-500, -500, 500, 500, -200, 0);
    UseSoup(floor);
    collisiontest::Soup post;
    post.Box({-20, -150, -170}, {20, 150, -130}, 0);
    kit::Geometry* g = collisiontest::BuildGeometry(post);
    kit::Atomic* atomic = kit::Atomic::Create();
    kit::Frame* frame = kit::Frame::Create();
    atomic->SetGeometry(g);
    atomic->SetFrame(frame);
    atomic->SetFlags(kit::AtomicRender);
    g->Destroy();
    W3dObject* object = W3dObject::Create();
    W3dSetAtomicOwner(atomic, object);
    World()->AddAtomic(atomic);
    WLineQuery plain(kW3dCollisionSolid | kW3dCollisionCamera);
    EXPECT_EQ(W3dFindNearestHit(plain.SetLine({{0, 0, 0}, {0, 0, -300}}, m_scene)->Run()), nullptr)
        << "no query meets it";
    Place({0, 0, -300}, {0, 0, 0});
    m_camera->PublishFrame();
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, 0, -300}), 0) << "shown";
    object->m_enabled = 0;
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, 0, -300}), 1) << "hidden";
    object->m_enabled = 1;
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, 0, -300}), 0) << "shown again";
    World()->RemoveAtomic(atomic);
    W3dSetAtomicOwner(atomic, nullptr);
    atomic->Destroy();
    frame->Destroy();
    delete object;
}

// A prop just off the line of sight near the eye, which it does not cut,
// would fill the side of the picture (a stone pillar filled half of it):
// the eye moves round the point (here it rises, the post then behind it) to
// a place with no prop in the picture's near part.
TEST_F(Camera, KeptClearTheEyeMovesRoundAPropJustOffItsLineOfSight)
{
    collisiontest::Soup floor;
    floor.Floor(-500, -500, 500, 500, -200, 0);
    UseSoup(floor);
    collisiontest::Soup post;
    post.Box({10, -150, -280}, {40, 150, -260}, 0);
    kit::Geometry* g = collisiontest::BuildGeometry(post);
    kit::Atomic* atomic = kit::Atomic::Create();
    kit::Frame* frame = kit::Frame::Create();
    atomic->SetGeometry(g);
    atomic->SetFrame(frame);
    g->Destroy();
    W3dSetAtomicCollision(atomic, kW3dCollisionSolid);
    World()->AddAtomic(atomic);
    Place({0, 0, -300}, {0, 0, 0});
    m_camera->PublishFrame();
    EXPECT_EQ(m_camera->AvoidObstaclesKeepingClear(), 1);
    const kit::V3d eye = Position();
    // As far out, and pushed off the post's corner by what its room lacked.
    EXPECT_NEAR(kit::V3dLength(eye), 310.3f, 1.0f) << "as far out";
    EXPECT_GT(kit::V3dLength(eye - kit::V3d{0, 0, -300}), 10.0f) << "moved";
    // The picture's edges 100 ahead of the eye are clear of it.
    const kit::Matrix* view = m_camera->GetWorkingFrame()->GetLTM();
    WLineQuery query;
    for (const float across : {-1.0f, 0.0f, 1.0f})
        for (const float down : {-1.0f, 0.0f, 1.0f}) {
            const kit::V3d end =
                eye + view->at * 100.0f + view->right * (66.0f * across) + view->up * (50.0f * down);
            query.Clear();
            EXPECT_EQ(W3dFindNearestHit(query.SetLine({eye, end}, m_scene)->Run()), nullptr) << across << down;
        }
    World()->RemoveAtomic(atomic);
    atomic->Destroy();
    frame->Destroy();
}

// The free camera's flight: within the level's box (the world's, by the
// near plane's room) and before the first wall on its way, with room; a
// point that is no number moves nothing.
TEST_F(Camera, AFlightStopsBeforeTheWallsAndWithinTheLevelsBox)
{
    collisiontest::Soup soup;
    soup.Floor(-500, -500, 500, 500, -100, 0);
    WallAcrossZ(soup, 200);
    UseSoup(soup);
    const kit::BBox box = World()->GetBoundingBox();
    struct Case {
        const char* what;
        kit::V3d to;
        kit::V3d kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"in the open", {50, 0, 50}, {50, 0, 50}},
        {"into the wall", {0, 0, 400}, {0, 0, 200 - 37}},
        {"out of the box sideways", {3e38f, 0, 0}, {box.sup.x - 15, 0, 0}},
        {"down through the floor", {0, -3e38f, 0}, {0, -100 + 37, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place({0, 0, 0}, {0, 0, 1});
        kit::Matrix moved = *m_camera->GetWorkingFrame()->GetLTM();
        moved.pos = c.to;
        m_camera->GetWorkingFrame()->Transform(moved, kit::Combine::Replace);
        m_camera->GetWorkingFrame()->UpdateObjects();
        m_camera->KeepFlightInLevel({0, 0, 0});
        ExpectNear(Position(), c.kept, 0.05f);
    }
    // Not numbers: nothing moves, and no place is clear.
    Place({10, 0, 10}, {0, 0, 1});
    EXPECT_EQ(m_camera->KeepFlightInLevel({nan, 0, 0}), 0);
    EXPECT_EQ(m_camera->KeepFlightInLevel({0, inf, 0}), 0);
    ExpectNear(Position(), {10, 0, 10});
    EXPECT_EQ(m_camera->IsViewClear({nan, 0, 0}, {0, 0, 0}), 0);
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, -inf, 0}), 0);
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, 0, 100}), 1);
    EXPECT_EQ(m_camera->IsViewClear({0, 0, 0}, {0, 0, 300}), 0) << "behind the wall";
}

TEST_F(Camera, ASidewaysMotionProbesBothSidesAndASmallClimbRequestsTheDiagonals)
{
    Place({0, 0, -100}, {0, 0, 0});
    m_camera->PublishFrame();
    // 0.05 sideways: right and left.
    kit::V3d p = Position() + 0.05f * m_camera->GetWorkingFrame()->GetLTM()->right;
    m_camera->MoveTo(&p);
    m_camera->AvoidObstacles();
    EXPECT_EQ(m_camera->segments.size(), 2u);
    EXPECT_EQ(m_camera->m_flags[GrCamera::kRight], 1);
    EXPECT_EQ(m_camera->m_flags[GrCamera::kLeft], 1);
    // 0.5 up: below the vertical threshold, so the four diagonals.
    m_camera->PublishFrame();
    m_camera->segments.clear();
    p = Position() + kit::V3d{0, 0.5f, 0};
    m_camera->MoveTo(&p);
    m_camera->AvoidObstacles();
    EXPECT_EQ(m_camera->segments.size(), 4u);
    EXPECT_EQ(m_camera->m_flags[GrCamera::kRight], 0);
    // Held directions are not recomputed from the motion.
    m_camera->PublishFrame();
    m_camera->segments.clear();
    m_camera->ClearProbeDirections();
    m_camera->m_flags[GrCamera::kHold] = 1;
    p = Position() + kit::V3d{0, 5, 0};
    m_camera->MoveTo(&p);
    m_camera->AvoidObstacles();
    EXPECT_EQ(m_camera->segments.size(), 1u);
}

TEST_F(Camera, PlaceAtWallWithoutAContactLeavesTheCamera)
{
    collisiontest::Soup soup;
    WallAcrossZ(soup, 500);
    UseSoup(soup);
    Place({0, 0, -100}, {0, 0, 0});
    EXPECT_EQ(m_camera->PlaceAtWall(), 0);
    ExpectNear(Position(), {0, 0, -100});
    // Simple mode: no hit on the segment, no contact: nothing moves.
    GrCamera::SetObstacleTestSwitch(0);
    EXPECT_EQ(m_camera->AvoidObstacles(), 0);
    ExpectNear(Position(), {0, 0, -100});
}

TEST_F(Camera, PlaceAtWallTakesTheWallSeenMostEdgeOn)
{
    // Two walls inside the collision sphere (radius 15) of a camera at the
    // origin looking along +z: one behind it across z = -5, one beside it
    // along x = 10 from z = -50 to z = 80. The side wall is the more edge-on
    // (|n . a| = 0): the camera goes beside its farthest corner ahead, r off
    // the wall, at its own height.
    collisiontest::Soup soup;
    WallAcrossZ(soup, -5);
    soup.Triangle({10, -50, -50}, {10, 50, -50}, {10, 0, 80}, 0);
    WallAcrossZ(soup, -6);  // whichever order the contacts come in
    UseSoup(soup);
    Place({0, 0, 0}, {0, 0, 200});
    ASSERT_EQ(m_camera->PlaceAtWall(), 1);
    const kit::V3d p = Position();
    EXPECT_NEAR(p.y, 0.0f, 1e-3f);
    EXPECT_NEAR(p.z, 80.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(p.x - 10.0f), 15.0f, 1e-3f);
    // Still looking at the target point.
    kit::V3d at = m_camera->GetWorkingFrame()->GetLTM()->at;
    kit::V3d want = kit::V3d{0, 0, 200} - p;
    kit::V3dNormalize(&want, want);
    ExpectNear(at, want);
}

TEST_F(Camera, BackedAgainstAWallTheCameraStepsForwardToTheSphereOfItsFarCorner)
{
    // A wall nearly along the view (normal (1, 0, 0.1), facing the way the
    // camera looks), 1 unit from the camera at the origin looking at (0, 0,
    // 200); its far corner W = (-5, 0, 60) lies 5 units off the view line.
    // The plane moved out by r = 15 lies about 161 ahead, beyond the point
    // where the line from the target enters the sphere of radius r around W
    // (z = 60 + sqrt(15^2 - 5^2)): the camera stops there.
    collisiontest::Soup soup;
    soup.Triangle({-5, 0, 60}, {6, -50, -50}, {6, 50, -50}, 0);
    UseSoup(soup);
    Place({0, 0, 0}, {0, 0, 200});
    ASSERT_EQ(m_camera->PlaceAtWall(), 1);
    ExpectNear(Position(), {0, 0, 60 + std::sqrt(200.0f)}, 2e-3f);
}

TEST_F(Camera, TargetAnglesStraightAboveAndLevel)
{
    m_camera->SetTargetPoint({5, 0, 5});
    kit::V3d p{5, 10, 5};
    m_camera->MoveTo(&p);
    float heading = 123.0f, elevation = -1.0f, distance = -1.0f;
    ASSERT_EQ(m_camera->GetTargetAngles(&heading, &elevation, &distance), 1);
    EXPECT_NEAR(elevation, 0.0f, 1e-3f);
    EXPECT_NEAR(distance, 10.0f, 1e-4f);
    EXPECT_EQ(heading, 123.0f) << "no horizontal offset: the heading is left alone";

    // Level, along +x from the target: a quarter turn from the reference +z.
    p = {15, 0, 5};
    m_camera->MoveTo(&p);
    ASSERT_EQ(m_camera->GetTargetAngles(&heading, &elevation, &distance), 1);
    EXPECT_NEAR(heading, 90.0f, 1e-3f);
    EXPECT_NEAR(elevation, 90.0f, 1e-3f);
    // At the target: distance 0, both angles left alone.
    p = {5, 0, 5};
    m_camera->MoveTo(&p);
    heading = elevation = 7.0f;
    ASSERT_EQ(m_camera->GetTargetAngles(&heading, &elevation, &distance), 1);
    EXPECT_EQ(distance, 0.0f);
    EXPECT_EQ(heading, 7.0f);
    EXPECT_EQ(elevation, 7.0f);
    EXPECT_EQ(m_camera->GetTargetAngles(&heading, nullptr, &distance), 0);
}

TEST_F(Camera, AnInvalidTargetLeavesTheFollowedActor)
{
    auto* a = new actortest::TestActor(false);
    BkRefCounted::AddRef(a);
    m_camera->SetTarget(BkRef(a));
    EXPECT_EQ(m_camera->GetTarget().Object(), a);
    BkRef dead;
    {
        auto* b = new actortest::TestActor(false);
        BkRefCounted::AddRef(b);
        dead.Assign(b);
        BkRefCounted::Release(b);
    }
    m_camera->SetTarget(dead);
    m_camera->SetTarget(BkRef());
    EXPECT_EQ(m_camera->GetTarget().Object(), a);
    BkRefCounted::Release(a);
    BkRef gone = m_camera->GetTarget();
    EXPECT_EQ(gone.Get(), nullptr);
}

TEST_F(Camera, TheStateMachineRunsOnlyWhileNoScriptSteersTheCamera)
{
    StartBareStage();
    int executed = 0;
    auto* machine = new GrCameraStateMachine(m_camera);
    machine->AddState(new actorworld::CountingState(&executed));
    machine->SetState(1);
    m_camera->SetStateMachine(machine);
    EXPECT_EQ(m_camera->EvaluateState(), 1);
    m_camera->SetStateChange(Py_None);
    EXPECT_EQ(m_camera->EvaluateState(), 1);
    EXPECT_EQ(executed, 2);
    Script("def steer(): pass\n");
    m_camera->SetStateChange(MainObject("steer"));
    EXPECT_EQ(m_camera->EvaluateState(), 0);
    EXPECT_EQ(executed, 2);
    m_camera->SetStateChange(nullptr);
    m_spy->Shutdown();
}

TEST_F(Camera, SpyCameraCommands)
{
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    std::string out = CaptureOut([&] {
        commands->ExecuteLine("toggle_camera_bool_test");
        commands->ExecuteLine("toggle_camera_bool_test");
    });
    EXPECT_EQ(out, "toogle success\n Boolean worthes 0\ntoogle success\n Boolean worthes 1\n");
    EXPECT_EQ(GrCamera::GetObstacleTestSwitch(), 1);

    // The clip planes of the spy camera's node.
    out = CaptureOut([&] { commands->ExecuteLine("setSpyCameraFarClipPlane 5000"); });
    EXPECT_EQ(out, "") << "no spy camera: nothing said";
    m_spy->SetCamera(m_camera);
    out = CaptureOut([&] {
        commands->ExecuteLine("setSpyCameraFarClipPlane 5000");
        commands->ExecuteLine("setSpyCameraNearClipPlane 2.5");
    });
    EXPECT_EQ(out, "camera far clip plane set to 5000.000000 cm\ncamera near clip plane set to 2.500000 cm \n");
    EXPECT_EQ(Node()->GetKitCamera()->GetFarClip(), 5000.0f);
    EXPECT_EQ(Node()->GetKitCamera()->GetNearClip(), 2.5f);
    out = CaptureOut([&] { commands->ExecuteLine("setSpyCameraFarClipPlane"); });
    EXPECT_NE(out.find("set the spy camera Far Clip Plane"), std::string::npos) << out;
    EXPECT_EQ(Node()->GetKitCamera()->GetFarClip(), 5000.0f);

    // Following the picked actor.
    W3dPicker* picker = W3dPicker::Instance();
    picker->ClearPickedNodes();
    out = CaptureOut([&] { commands->ExecuteLine("followPickedActor"); });
    EXPECT_EQ(out, "no actor selected\n");
    actortest::Scene() = m_scene;
    auto* a = new actortest::TestActor();
    auto* b = new actortest::TestActor();
    BkRefCounted::AddRef(a);
    BkRefCounted::AddRef(b);
    picker->AddPickedNode(a->GetNode());
    picker->AddPickedNode(b->GetNode());
    out = CaptureOut([&] { commands->ExecuteLine("followPickedActor"); });
    EXPECT_EQ(out, "only one actor may be picked to follow it \n");
    picker->ClearPickedNodes();
    picker->AddPickedNode(b->GetNode());
    commands->ExecuteLine("followPickedActor");
    EXPECT_EQ(m_camera->GetTarget().Object(), b);
    // A picked node whose actor died is dropped from the picked nodes.
    picker->ClearPickedNodes();
    W3dNode* orphan = a->GetNode();
    BkRefCounted::AddRef(orphan);
    picker->AddPickedNode(orphan);
    BkRefCounted::Release(a);
    commands->ExecuteLine("followPickedActor");
    EXPECT_EQ(m_camera->GetTarget().Object(), b);
    EXPECT_TRUE(picker->GetPickedNodes().empty());
    BkRefCounted::Release(orphan);
    BkRefCounted::Release(b);
    actortest::Scene() = nullptr;
}

TEST_F(Camera, APointThatIsNotANumberMovesNothingAndTheCameraStillMoves)
{
    Place({0, 0, -100}, {0, 0, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const kit::V3d& bad : {kit::V3d{nan, 0, 0}, kit::V3d{0, inf, 0}, kit::V3d{0, 0, -inf}}) {
        EXPECT_EQ(m_camera->MoveTo(&bad), 0);
        ExpectNear(Position(), {0, 0, -100});
    }
    // A good point afterwards is reached exactly.
    const kit::V3d next{5, 6, 7};
    EXPECT_EQ(m_camera->MoveTo(&next), 1);
    ExpectNear(Position(), next);
}

TEST_F(Camera, DegenerateViewsKeepTheWorkingFrameWhole)
{
    auto whole = [&] {
        const kit::Matrix* m = m_camera->GetWorkingFrame()->GetLTM();
        for (const kit::V3d& v : {m->right, m->up, m->at, m->pos})
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                return false;
        return true;
    };
    // Straight above and straight below the target.
    Place({0, 100, 0}, {0, 0, 0});
    EXPECT_TRUE(whole());
    ExpectNear(m_camera->GetWorkingFrame()->GetLTM()->at, {0, -1, 0});
    Place({0, -100, 0}, {0, 0, 0});
    EXPECT_TRUE(whole());
    ExpectNear(m_camera->GetWorkingFrame()->GetLTM()->at, {0, 1, 0});
    // The camera on its target, itself on a wall: the probes test a segment of
    // no length, which meets nothing, in both modes.
    collisiontest::Soup soup;
    WallAcrossZ(soup, 0);
    UseSoup(soup);
    Place({0, 0, 0}, {0, 0, 0});
    m_camera->PublishFrame();
    EXPECT_EQ(m_camera->TestSegment(kit::Line{{0, 0, 0}, {0, 0, 0}}), 0);
    m_camera->AvoidObstacles();
    EXPECT_TRUE(whole());
    GrCamera::SetObstacleTestSwitch(0);
    m_camera->AvoidObstacles();
    EXPECT_TRUE(whole());
    // A looked-at point that is not a number: the probes meet nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Place({0, 0, -100}, {nan, 0, 0});
    m_camera->PublishFrame();
    EXPECT_EQ(m_camera->AvoidObstacles(), 0);
    EXPECT_TRUE(whole());
}

TEST_F(Camera, ClipPlaneCommandsRefuseWhatIsNotAPositiveDistance)
{
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    m_spy->SetCamera(m_camera);
    commands->ExecuteLine("setSpyCameraFarClipPlane 5000");
    commands->ExecuteLine("setSpyCameraNearClipPlane 2.5");
    for (const char* line : {"setSpyCameraFarClipPlane abc", "setSpyCameraFarClipPlane nan",
                             "setSpyCameraFarClipPlane -5", "setSpyCameraFarClipPlane 0",
                             "setSpyCameraFarClipPlane 12cm", "setSpyCameraNearClipPlane 1e40",
                             "setSpyCameraNearClipPlane inf", "setSpyCameraNearClipPlane \"\""}) {
        const std::string out = CaptureOut([&] { commands->ExecuteLine(line); });
        EXPECT_NE(out.find("{distance in cm} set the spy camera"), std::string::npos) << line << ": " << out;
        EXPECT_EQ(out.find("plane set to"), std::string::npos) << line;
        EXPECT_EQ(Node()->GetKitCamera()->GetFarClip(), 5000.0f) << line;
        EXPECT_EQ(Node()->GetKitCamera()->GetNearClip(), 2.5f) << line;
    }
    // Text around a number is as bad as no number; spaces before it are not.
    const std::string out = CaptureOut([&] { commands->ExecuteLine("setSpyCameraFarClipPlane 1e4"); });
    EXPECT_EQ(out, "camera far clip plane set to 10000.000000 cm\n");
    m_spy->SetCamera(nullptr);
}

}  // namespace
