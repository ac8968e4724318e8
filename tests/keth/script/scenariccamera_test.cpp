// The functions that take hold of the camera and the hero's state machine.
#include "scenarictest.h"

#include "script/kescenaric.h"

#include "camera/kecamera.h"
#include "hero/vareksolvane.h"

#include "granimactor.h"
#include "grcamera.h"
#include "grstatemachine.h"
#include "skillstandin.h"
#include "w3danimobject.h"
#include "w3dcamera.h"

#include "kit/camera.h"
#include "kit/frame.h"

#include <string>

namespace {

// A state that stays itself and does nothing.
class StayingState : public GrState {
public:
    explicit StayingState(BkUInt32 id) : GrState(id) {}
    BkInt32 Execute(GrActor*) override { return 1; }
    BkUInt32 NextState(GrActor*) override { return GetId(); }
};

// In decimal this is 36864, the number the script calls below pass for the same state.
constexpr BkUInt32 kFly = 0x9000;
constexpr BkUInt32 kFollow = 0x1001;

// Each test starts with the same cast: cam is the scheduler's camera and stands in kFollow, a is
// an animated actor with a node, and b is a plain GrDof without one. The wrong-kind cases rest on
// that difference between a and b.
struct Camera : ScenaricTest {
    GrCamera* camera = nullptr;
    GrCameraStateMachine* machine = nullptr;

    void SetUp() override
    {
        ScenaricTest::SetUp();
        // A camera node without a viewport: nothing here draws.
        camera = Join(new GrCamera(), "cam");
        camera->SetNode(W3dCamera::Create(nullptr, {}));
        // A fatal failure here ends SetUp and skips the test body, so the dereferences of
        // CameraNode() below it and in the tests have a node behind them.
        ASSERT_NE(CameraNode(), nullptr);
        CameraNode()->SetViewWindow(0.5f, 0.5f);
        CameraNode()->GetKitCamera()->SetFarClip(50000.0f);
        // The sphere cases are measured against these clip distances: a sphere at depth 500 lies
        // between 10 and 50000, one of radius 20 at depth 5 reaches across 10.
        CameraNode()->GetKitCamera()->SetNearClip(10.0f);
        machine = new GrCameraStateMachine(camera);
        machine->AddState(new StayingState(kFly));
        machine->AddState(new StayingState(kFollow));
        camera->SetStateMachine(machine);
        // Both states have to be in the machine before this, as an id without a state selects
        // nothing. Starting in kFollow makes a switch to kFly visible.
        machine->SetState(kFollow);
        spy->SetCamera(camera);
        Script("a, b = Actor(), Actor()\n"
               "scenaric.CreateActor(b, actors_type.GrDof, None)\n");
        auto* animated = Join(new GrAnimActor(), "a");
        animated->SetNode(W3dAnimObject::Create());
    }
    void TearDown() override
    {
        // The scheduler lets go of this test's camera before the base fixture is taken down.
        spy->SetCamera(nullptr);
        ScenaricTest::TearDown();
    }
    W3dCamera* CameraNode() { return BkCast<W3dCamera>(camera->GetNode()); }
    // Needs a machine with a current state; SetUp provides one by entering kFollow.
    BkUInt32 CameraState() { return machine->GetCurrentState()->GetId(); }
};

}  // namespace

TEST_F(Camera, FollowingAnActorEndsInFlightAndWrongKindsChangeNothing)
{
    Script("scenaric.SetCameraFollowedActor(cam, a)\n");
    EXPECT_EQ(camera->GetTarget().Object(), ActorOf("a"));
    // The call does two things: it sets the target and moves the machine from kFollow to kFly.
    EXPECT_EQ(CameraState(), kFly);
    // Back to the other state, so that a refused call that still switched to kFly would show in
    // the check after the loop.
    machine->SetState(kFollow);
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"scenaric.SetCameraFollowedActor(a, a)", "SetCameraFollowedActor failed"},  // not a camera
        {"scenaric.SetCameraFollowedActor(cam, b)", "SetCameraFollowedActor failed"},  // not animated
        {"scenaric.SetCameraFollowedActor(cam, Actor())", "SetCameraFollowedActor failed"},  // an empty link
        {"scenaric.SetCameraState(a, 36864)", "SetCameraState failed"},
        {"scenaric.SetCamera(b)", "SetCamera failed"},
        {"scenaric.SetCPlusPlusHeroState(cam, 1)", "SetCPlusPlusHeroState failed"},
        {"scenaric.SetCameraPairOfFollowedActors(cam, a, a)", "SetCameraPairOfFollowedActors failed"},  // no game camera
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), std::string("TypeError: ") + c.error) << c.call;
    // Checked once for the whole table: the refused calls moved neither the state nor the target,
    // which is still the a of the first call.
    EXPECT_EQ(CameraState(), kFollow);
    EXPECT_EQ(camera->GetTarget().Object(), ActorOf("a"));
}

TEST_F(Camera, AGameCameraFollowsAPairAndAWrongSecondLeavesTheFirstFollowed)
{
    auto* game = Join(new KeCamera(), "gamecam");
    // The same actor may be both the first and the second of the pair.
    Script("scenaric.SetCameraPairOfFollowedActors(gamecam, a, a)\n");
    EXPECT_EQ(game->GetTarget().Object(), ActorOf("a"));
    EXPECT_EQ(game->GetSecondFollowedActor().Object(), ActorOf("a"));
    EXPECT_EQ(ErrorOf("scenaric.SetCameraPairOfFollowedActors(gamecam, a, b)"),
              "TypeError: SetCameraPairOfFollowedActors failed");  // b is not animated
    EXPECT_EQ(game->GetTarget().Object(), ActorOf("a"));
}

TEST_F(Camera, AStateIdThatNoStateHasLeavesTheCurrentState)
{
    Script(("scenaric.SetCameraState(cam, " + std::to_string(kFly) + ")\n").c_str());
    EXPECT_EQ(CameraState(), kFly);
    // An unknown id is no error for the script: the call answers None and the machine stays in
    // kFly, entered just above.
    EXPECT_EQ(Repr("scenaric.SetCameraState(cam, 12345)"), "None");
    EXPECT_EQ(CameraState(), kFly);
}

TEST_F(Camera, TheHeroStateIsForcedOnTheHeroOnly)
{
    auto* hero = Join(new VarekSolvane(), "hero");
    // The hero brings its own state machine, where the fixture had to give the camera one.
    GrHeroStateMachine* heroMachine = hero->GetStateMachine();
    ASSERT_NE(heroMachine, nullptr);
    GrState* before = heroMachine->GetCurrentState();
    heroMachine->AddState(new StayingState(0x7777));
    // The state is entered by its id at once, without a frame being run.
    Script("scenaric.SetCPlusPlusHeroState(hero, 0x7777)\n");
    ASSERT_NE(heroMachine->GetCurrentState(), nullptr);
    EXPECT_EQ(heroMachine->GetCurrentState()->GetId(), 0x7777u);
    Script("scenaric.SetCPlusPlusHeroState(hero, 0x7778)\n");  // no such state
    EXPECT_EQ(heroMachine->GetCurrentState()->GetId(), 0x7777u);
    (void)before;
}

TEST_F(Camera, TheBackgroundColourTakesTheLowBytes)
{
    // 256 is 0x100 and leaves 0, 513 is 0x201 and leaves 1; 7 and 255 fit in a byte and stay as
    // they are.
    Script("scenaric.SetCameraBackgroundColor(256, 513, 7, 255)\n");
    const kit::Rgba c = CameraNode()->GetClearColour();
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 1);
    EXPECT_EQ(c.b, 7);
    EXPECT_EQ(c.a, 255);
    spy->SetCamera(nullptr);  // no camera: nothing, and no error
    EXPECT_EQ(Repr("scenaric.SetCameraBackgroundColor(1, 2, 3, 4)"), "None");
    // With a camera this sphere counts as seen, as the next test shows; without one the answer is
    // 0.
    EXPECT_EQ(Repr("scenaric.IsSphereInCameraFov(0.0, 0.0, 500.0, 10.0)"), "0");
}

TEST_F(Camera, SpheresInsideOrAcrossTheFrustumAreSeen)
{
    // The camera at the origin looks along +z.
    struct Case {
        // The arguments are x, y, z and the radius. The sphere across the near plane spans z from
        // -15 to 25, so its centre is outside while a part of it is inside.
        const char* sphere;
        const char* seen;
    } cases[] = {
        {"0.0, 0.0, 500.0, 10.0", "1"},    // inside
        {"0.0, 0.0, -500.0, 10.0", "0"},   // behind
        {"0.0, 0.0, 5.0, 20.0", "1"},      // across the near plane
        {"5000.0, 0.0, 500.0, 10.0", "0"}, // far to the side
    };
    for (const Case& c : cases)
        EXPECT_EQ(Repr((std::string("scenaric.IsSphereInCameraFov(") + c.sphere + ")").c_str()), c.seen) << c.sphere;
}

TEST_F(Camera, TheDrawnCounterOfTheLastRenderTellsWhetherAnActorWasSeen)
{
    W3dNode* node = ActorOf("a")->GetNode();
    // The counter is written by hand because no render runs here. The script gets the number
    // itself, 2 and not just 1 for seen.
    node->m_drawn = 2;
    EXPECT_EQ(Repr("scenaric.IsActorInCameraFov(a)"), "2");
    node->m_drawn = 0;  // hidden in the last render
    EXPECT_EQ(Repr("scenaric.IsActorInCameraFov(a)"), "0");
    Script("n = Actor()\nscenaric.CreateActor(n, actors_type.GrDof, None)\n");
    EXPECT_EQ(Repr("scenaric.IsActorInCameraFov(n)"), "0");  // no node
}

TEST_F(Camera, TheCameraTargetOfAnAnimatedActorStands145AboveIt)
{
    // The lambda turns the returned object into a tuple, whose repr can be compared as text.
    EXPECT_EQ(Repr("(lambda p: (p.x, p.y, p.z))(scenaric.GetActorCameraTargetPosition(a))"), "(0.0, 145.0, 0.0)");
    EXPECT_EQ(Repr("(lambda p: (p.x, p.y, p.z))(scenaric.GetActorCameraTargetAt(a))"), "(0.0, 0.0, 1.0)");
    Script("scenaric.SetPosition(a, vertex(10, 0, 20))\n");
    // The height is added to the actor's own position: (10, 0, 20) becomes (10, 145, 20).
    EXPECT_EQ(Repr("(lambda p: (p.x, p.y, p.z))(scenaric.GetActorCameraTargetPosition(a))"), "(10.0, 145.0, 20.0)");
    Script("n = Actor()\nscenaric.CreateActor(n, actors_type.GrDof, None)\n");
    // n is a GrDof without a node, so there is no position to start from and both functions raise.
    EXPECT_EQ(ErrorOf("scenaric.GetActorCameraTargetPosition(n)"),
              "TypeError: GetActorCameraTargetPosition : Cannot get actor's position");
    EXPECT_EQ(ErrorOf("scenaric.GetActorCameraTargetAt(n)"),
              "TypeError: GetActorCameraTargeteAt : Cannot get actor's position");
}

TEST_F(Camera, SetCameraMakesTheCameraItsNodesOwnerAndLeavesTheSchedulersCamera)
{
    Script("c2 = Actor()\n");
    auto* other = Join(new GrCamera(), "c2");
    other->SetNode(W3dCamera::Create(nullptr, {}));
    Script("scenaric.SetCamera(c2)\n");
    // SetNode alone is not what is tested: after the call the node leads back to its camera, while
    // the scheduler goes on with the fixture's one.
    EXPECT_EQ(GrActorOfNode(other->GetNode()), other);
    EXPECT_EQ(spy->GetCamera(), camera);
}
