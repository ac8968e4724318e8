// The game's camera actor: made by a script, its node and the scheduler's
// camera; the state machine it owns and the program-wide current machine;
// the roll and vertical shakes on the game clock; the second followed actor;
// the aimed placement, with and without an obstacle in the way.
#include <limits>
#include "camera/kecamera.h"
#include "camera/kecamerastateids.h"

#include "../script/scenarictest.h"
#include "actorworld.h"

#include "bkcommand.h"
#include "bkgametimer.h"
#include "grspyprivate.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "wviewport.h"

#include "kit/camera.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

std::string RunLine(const std::string& line)
{
    return CaptureOut([&] { BkCommandRegistry::Instance()->ExecuteLine(line.c_str()); });
}

// A state that stays itself and counts its executions.
class CountingState : public GrState {
public:
    CountingState(BkUInt32 id, int* count) : GrState(id), m_count(count) {}
    BkInt32 Execute(GrActor*) override { return ++*m_count, 1; }
    BkUInt32 NextState(GrActor*) override { return GetId(); }

private:
    int* m_count;
};

// A camera made by a level script, on the script fixture's clock.
struct CameraActor : ScenaricTest {
    KeCamera* camera = nullptr;

    void SetUp() override
    {
        ScenaricTest::SetUp();
        Script("cam = Actor()\n"
               "scenaric.CreateActor(cam, actors_type.KeCamera, None)\n");
        camera = BkCast<KeCamera>(ActorOf("cam"));
        ASSERT_NE(camera, nullptr);
    }
    kit::Frame* NodeFrame() { return camera->GetNode()->GetFrame(); }
    // The node's frame back at the origin, unturned.
    void ResetNode() { NodeFrame()->SetIdentity(); }
    // The game clock `seconds` after `start`.
    void At(BkInt64 start, double seconds)
    {
        clock->m_total = start + BkInt64(seconds * double(BkCounterFrequencyValue()));
    }
    // One camera step from an unmoved node at that time.
    const kit::Matrix* StepAt(BkInt64 start, double seconds)
    {
        ResetNode();
        At(start, seconds);
        camera->EvaluateState();
        return NodeFrame()->GetLTM();
    }
    // The shake's value at `seconds` after its start (before its end).
    static double Value(double seconds, double amplitude, double frequency, double damping, double delay)
    {
        const double s = seconds - delay;
        return std::sin(s * frequency) * amplitude / std::exp(s * damping);
    }
    // The roll of the node's frame about its viewing axis, in degrees.
    static double RollOf(const kit::Matrix* m) { return std::atan2(m->right.y, m->right.x) * kDegrees; }
    double Seconds(BkInt64 ticks) { return double(ticks) / double(BkCounterFrequencyValue()); }
};

TEST_F(CameraActor, AScriptMadeCameraGetsItsNodeAndBecomesTheSchedulersCamera)
{
    auto* node = BkCast<W3dCamera>(camera->GetNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(spy->GetCamera(), camera);
    const kit::Rgba clear = node->GetClearColour();
    EXPECT_EQ(clear.r, 0);
    EXPECT_EQ(clear.g, 64);
    EXPECT_EQ(clear.b, 0);
    EXPECT_EQ(clear.a, 255);
    float w = 0.0f, h = 0.0f;
    node->GetViewWindow(&w, &h);
    EXPECT_FLOAT_EQ(w, 0.5f);
    EXPECT_FLOAT_EQ(h, 0.5f);
    EXPECT_FLOAT_EQ(node->GetKitCamera()->GetFarClip(), 50000.0f);
    EXPECT_FLOAT_EQ(node->GetKitCamera()->GetNearClip(), 10.0f);
    // Its machine is the current one, with no state yet: a frame runs nothing.
    EXPECT_EQ(KeCamera::GetCurrentStateMachine(), camera->GetStateMachine());
    EXPECT_EQ(camera->GetStateMachine()->GetCurrentState(), nullptr);
    Frames(2);
}

TEST_F(CameraActor, TheStateIdsAreConstantsOfTheStatesModule)
{
    Script("import states\n");
    EXPECT_EQ(Repr("states.CAMERASTATE_FLY"), "36864");
    EXPECT_EQ(Repr("states.CAMERASTATE_SETTING_FLY"), "589825");
    EXPECT_EQ(Repr("states.CAMERASTATE_START_BURROWER_CHASE"), "32897");
    EXPECT_EQ(Repr("len([n for n in dir(states) if n.startswith('CAMERASTATE_')])"), "37");
}

TEST_F(CameraActor, AScriptSteeredCameraRunsNoStateButAStartedShakeStillMovesIt)
{
    int executions = 0;
    ASSERT_EQ(camera->GetStateMachine()->AddState(new CountingState(0x7777, &executions)), 1);
    ASSERT_EQ(camera->GetStateMachine()->SetState(0x7777), 1);
    Script("scenaric.SetControl(cam, lambda: 0)\n");
    const BkInt64 start = clock->m_total;
    camera->StartRollShake(6.0f, 800.0f, 1.7f, 0.0f);
    const kit::Matrix* m = StepAt(start, 0.2);
    EXPECT_EQ(executions, 0);
    EXPECT_NEAR(RollOf(m), Value(0.2, 6.0, 800.0, 1.7, 0.0), 1e-3);
    // Without the control callable the state runs again.
    Script("scenaric.SetControl(cam, None)\n");
    StepAt(start, 0.3);
    EXPECT_EQ(executions, 1);
}

TEST_F(CameraActor, ARollMovesNothingDuringItsDelayThenRollsAndEndsWhenItsEnvelopeReachesTen)
{
    const BkInt64 start = clock->m_total;
    camera->StartRollShake(6.0f, 800.0f, 1.7f, 1.15f);
    EXPECT_EQ(camera->GetRollShake().startTime, start);
    for (double t : {0.0, 0.5, 1.14}) {
        const kit::Matrix* m = StepAt(start, t);
        EXPECT_NEAR(m->right.x, 1.0f, 1e-6) << t;
        EXPECT_NEAR(m->right.y, 0.0f, 1e-6) << t;
        EXPECT_EQ(camera->GetRollShake().active, 1) << t;
    }
    for (double t : {1.2, 1.6, 2.4}) {
        const kit::Matrix* m = StepAt(start, t);
        EXPECT_NEAR(RollOf(m), Value(t, 6.0, 800.0, 1.7, 1.15), 1e-3) << t;
    }
    // ln(10) / 1.7 = 1.3544 s after the delay.
    StepAt(start, 1.15 + 1.35);
    EXPECT_EQ(camera->GetRollShake().active, 1);
    const kit::Matrix* m = StepAt(start, 1.15 + 1.36);
    EXPECT_EQ(camera->GetRollShake().active, 0);
    EXPECT_NEAR(m->right.x, 1.0f, 1e-6);
}

TEST_F(CameraActor, TheVerticalShakeMovesOnlyAboveHalfAUnitAndOnlyWhileTheRollRuns)
{
    const BkInt64 start = clock->m_total;
    // Alone it is never applied.
    camera->StartVerticalShake(90.0f, 1000.0f, 0.1f, 0.0f);
    const double t0 = 0.0021;  // sin(2.1) > 0: a value far above 0.5
    ASSERT_GT(Value(t0, 90.0, 1000.0, 0.1, 0.0), 50.0);
    EXPECT_FLOAT_EQ(StepAt(start, t0)->pos.y, 0.0f);
    // With the roll it moves the frame up its own axis.
    camera->StartRollShake(0.0f, 800.0f, 1.7f, 0.0f);
    EXPECT_NEAR(StepAt(start, t0)->pos.y, Value(t0, 90.0, 1000.0, 0.1, 0.0), 1e-3);
    // A negative value moves nothing.
    const double t1 = 0.0041;  // sin(4.1) < 0
    ASSERT_LT(Value(t1, 90.0, 1000.0, 0.1, 0.0), 0.0);
    EXPECT_FLOAT_EQ(StepAt(start, t1)->pos.y, 0.0f);
    // The frame in which the roll ends (1.354 s) still lifts; from the next
    // one on the vertical shake still runs but is not applied.
    StepAt(start, 1.4);
    const double late = 1.5 + 0.0021;
    EXPECT_FLOAT_EQ(StepAt(start, late)->pos.y, 0.0f);
    EXPECT_EQ(camera->GetRollShake().active, 0);
    EXPECT_EQ(camera->GetVerticalShake().active, 1);
}

TEST_F(CameraActor, AVerticalValueAtOrBelowHalfAUnitMovesNothingAndStaysActiveUntilItsEnvelopeEnds)
{
    const BkInt64 start = clock->m_total;
    camera->StartRollShake(0.0f, 800.0f, 0.1f, 0.0f);     // lasts 23 s
    camera->StartVerticalShake(0.5f, 1000.0f, 2.0f, 0.0f);  // |value| <= 0.5, ends after 1.151 s
    for (double t : {0.0016, 0.3, 0.9, 1.15}) {
        EXPECT_FLOAT_EQ(StepAt(start, t)->pos.y, 0.0f) << t;
        EXPECT_EQ(camera->GetVerticalShake().active, 1) << t;
    }
    StepAt(start, 1.16);
    EXPECT_EQ(camera->GetVerticalShake().active, 0);
}

TEST_F(CameraActor, RestartingARollTakesTheNewValuesAndTheNewStartTime)
{
    const BkInt64 start = clock->m_total;
    camera->StartRollShake(1.0f, 800.0f, 1.7f, 0.0f);
    At(start, 0.5);
    camera->StartRollShake(4.0f, 300.0f, 1.0f, 0.2f);
    const BkInt64 restart = clock->m_total;
    const KeCameraShake& roll = camera->GetRollShake();
    EXPECT_EQ(roll.startTime, restart);
    EXPECT_FLOAT_EQ(roll.amplitude, 4.0f);
    EXPECT_FLOAT_EQ(roll.frequency, 300.0f);
    EXPECT_FLOAT_EQ(roll.damping, 1.0f);
    EXPECT_FLOAT_EQ(roll.delay, 0.2f);
    // Within the new delay nothing turns; then the new wave.
    EXPECT_NEAR(StepAt(restart, 0.1)->right.y, 0.0f, 1e-6);
    EXPECT_NEAR(RollOf(StepAt(restart, 0.205)), Value(0.205, 4.0, 300.0, 1.0, 0.2), 1e-3);
}

TEST_F(CameraActor, AShakeGivenANumberThatIsNotFiniteIsRefusedAndTheRunningOneGoesOn)
{
    // A huge energy times the effect's amplitude overflows to infinity; the
    // view must not become NaN from it.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[][4] = {
        {inf, 800.0f, 1.7f, 0.0f}, {nan, 800.0f, 1.7f, 0.0f}, {1.0f, inf, 1.7f, 0.0f},
        {1.0f, 800.0f, nan, 0.0f}, {1.0f, 800.0f, 1.7f, inf},
    };
    const BkInt64 start = clock->m_total;
    camera->StartRollShake(2.0f, 800.0f, 1.7f, 0.0f);
    for (const auto& c : cases) {
        camera->StartRollShake(c[0], c[1], c[2], c[3]);
        camera->StartVerticalShake(c[0], c[1], c[2], c[3]);
        EXPECT_FLOAT_EQ(camera->GetRollShake().amplitude, 2.0f) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        EXPECT_EQ(camera->GetVerticalShake().active, 0);
    }
    const kit::Matrix* m = StepAt(start, 0.2);
    EXPECT_TRUE(std::isfinite(m->right.x) && std::isfinite(m->right.y) && std::isfinite(m->pos.y));
    EXPECT_NEAR(RollOf(m), Value(0.2, 2.0, 800.0, 1.7, 0.0), 1e-3);
}

TEST_F(CameraActor, TheSecondFollowedActorIsKeptOnAnEmptyReferenceAndDroppedWhenGone)
{
    Script("first = Actor()\n"
           "second = Actor()\n"
           "scenaric.CreateActor(first, actors_type.GrDof, None)\n"
           "scenaric.CreateActor(second, actors_type.GrDof, None)\n");
    GrActor* first = ActorOf("first");
    camera->SetSecondFollowedActor(BkRef(first));
    camera->SetSecondFollowedActor(BkRef());
    EXPECT_EQ(camera->GetSecondFollowedActor().Object(), first);
    EXPECT_EQ(camera->GetPairFollow(), 0);
    camera->CheckSecondFollowedActor();
    EXPECT_EQ(camera->GetPairFollow(), 1);
    GrActor* second = ActorOf("second");
    camera->SetSecondFollowedActor(BkRef(second));
    EXPECT_EQ(camera->GetSecondFollowedActor().Object(), second);
    // Gone: nothing is handed out, the check empties it, the flag stays.
    Script("scenaric.DeleteActor(second)\n"
           "del second\n");
    Frames(1);
    EXPECT_EQ(camera->GetSecondFollowedActor().Object(), nullptr);
    camera->CheckSecondFollowedActor();
    EXPECT_EQ(camera->GetPairFollow(), 1);
    EXPECT_EQ(camera->GetSecondFollowedActor().Object(), nullptr);
}

TEST_F(CameraActor, TheCommandsReachOnlyTheLatestCameraAndNoneOnceAnyCameraWasDestroyed)
{
    int flown = 0;
    camera->GetStateMachine()->AddState(new CountingState(CAMERASTATE_FLY, &flown));
    EXPECT_EQ(RunLine("set_camera_fly"), "set camera to camera fly successfull\n");
    EXPECT_EQ(camera->GetStateMachine()->GetCurrentState()->GetId(), CAMERASTATE_FLY);

    // A newer camera takes the commands; destroying it leaves none, even with
    // the older one still there.
    auto* newer = new KeCamera();
    BkRefCounted::AddRef(newer);
    EXPECT_EQ(KeCamera::GetCurrentStateMachine(), newer->GetStateMachine());
    BkRefCounted::Release(newer);
    EXPECT_EQ(KeCamera::GetCurrentStateMachine(), nullptr);
    const std::string fly = RunLine("set_camera_fly");
    EXPECT_EQ(fly.rfind("error camera manager not initialized\n", 0), 0u) << fly;
    EXPECT_NE(fly.find("set camera to camerafly"), std::string::npos) << fly;  // the help follows
    const std::string behind = RunLine("set_camera_behind");
    EXPECT_EQ(behind.rfind("error camera manager not initialized\n", 0), 0u) << behind;
}

// The aimed placement in a world of walls.
class CameraAim : public actorworld::ActorWorld {
protected:
    void SetUp() override
    {
        ActorWorld::SetUp();
        m_viewport = SmallViewport();
        BkRefCounted::AddRef(m_viewport);
        m_camera = new KeCamera();
        BkRefCounted::AddRef(m_camera);
        m_camera->SetNode(W3dCamera::Create(m_viewport, {}));
        ASSERT_NE(m_camera->GetNode(), nullptr);
        GrCamera::SetObstacleTestSwitch(1);
    }
    void TearDown() override
    {
        BkRefCounted::Release(m_camera);
        BkRefCounted::Release(m_viewport);
        ActorWorld::TearDown();
    }
    const kit::Matrix* NodeMatrix() { return m_camera->GetNode()->GetFrame()->GetLTM(); }

    WViewport* m_viewport = nullptr;
    KeCamera* m_camera = nullptr;
};

void ExpectNear(const kit::V3d& got, const kit::V3d& want, float tolerance = 1e-2f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(CameraAim, TheCameraStandsAtTheDistanceTurnedByYawAndTiltedByPitchLookingAtThePoint)
{
    const kit::V3d point{100.0f, 50.0f, 200.0f};
    struct Case {
        kit::V3d direction;
        float yaw, pitch;
        kit::V3d position;     // where the camera stands
        kit::V3d reference;    // the reference direction kept (flattened, not scaled)
    };
    const float c = 300.0f * std::cos(30.0f / float(kDegrees));
    const Case cases[] = {
        // Level with the point, out along the flattened direction.
        {{0.0f, 5.0f, 1.0f}, 0.0f, 90.0f, {100.0f, 50.0f, 500.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 2.0f}, 180.0f, 90.0f, {100.0f, 50.0f, -100.0f}, {0.0f, 0.0f, 2.0f}},
        // A nearly vertical direction aims along x.
        {{0.005f, -1.0f, -0.01f}, 0.0f, 90.0f, {400.0f, 50.0f, 200.0f}, {1.0f, 0.0f, 0.0f}},
        // Pitch 60: tilted 30 degrees from the level.
        {{0.0f, 0.0f, 1.0f}, 0.0f, 60.0f, {100.0f, 50.0f + 150.0f, 200.0f + c}, {0.0f, 0.0f, 1.0f}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(m_camera->SetAimFrame(point, k.direction, k.yaw, k.pitch, 300.0f), 1);
        const kit::Matrix* m = NodeMatrix();
        ExpectNear(m->pos, k.position);
        ExpectNear(m_camera->GetTargetPoint(), point);
        ExpectNear(m_camera->GetReferenceDirection(), k.reference, 1e-6f);
        // It looks at the point.
        const kit::V3d toPoint = (1.0f / 300.0f) * (point - m->pos);
        ExpectNear(m->at, toPoint, 1e-3f);
    }
}

TEST_F(CameraAim, AYawOfNinetyTurnsTheCameraAQuarterRoundThePoint)
{
    const kit::V3d point{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(m_camera->SetAimFrame(point, {0.0f, 0.0f, 1.0f}, 90.0f, 90.0f, 200.0f), 1);
    const kit::V3d p = NodeMatrix()->pos;
    EXPECT_NEAR(std::fabs(p.x), 200.0f, 1e-2f);
    EXPECT_NEAR(p.y, 0.0f, 1e-2f);
    EXPECT_NEAR(p.z, 0.0f, 1e-2f);
}

TEST_F(CameraAim, AWallBetweenThePointAndTheCameraPullsItInFrontAndAnswersZero)
{
    collisiontest::Soup soup;
    soup.Quad({-200, -200, 150}, {-200, 200, 150}, {200, 200, 150}, {200, -200, 150}, 0);
    UseSoup(soup);
    const kit::V3d point{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(m_camera->SetAimFrame(point, {0.0f, 0.0f, 1.0f}, 0.0f, 90.0f, 300.0f), 0);
    const kit::V3d p = NodeMatrix()->pos;
    EXPECT_LE(p.z, 150.0f + 1e-3f);
    EXPECT_GT(p.z, 0.0f);
    // Behind the point, away from the wall, it stands where asked.
    EXPECT_EQ(m_camera->SetAimFrame(point, {0.0f, 0.0f, 1.0f}, 180.0f, 90.0f, 300.0f), 1);
    ExpectNear(NodeMatrix()->pos, {0.0f, 0.0f, -300.0f});
    // A close shot (the dialog's, 50 out) with a wall 30 behind the point it
    // films: pulled in on its line, its angles kept; it neither rises nor
    // swings round the point, nor goes farther out.
    collisiontest::Soup near;
    near.Quad({-200, -200, -30}, {-200, 200, -30}, {200, 200, -30}, {200, -200, -30}, 0);
    UseSoup(near);
    EXPECT_EQ(m_camera->SetAimFrame(point, {0.0f, 0.0f, 1.0f}, 180.0f, 90.0f, 50.0f), 0);
    const kit::V3d q = NodeMatrix()->pos;
    EXPECT_NEAR(q.x, 0.0f, 1e-2f);
    EXPECT_NEAR(q.y, 0.0f, 1e-2f);
    EXPECT_GE(q.z, -30.0f - 1e-3f);
    EXPECT_LT(q.z, 0.0f);
}

}  // namespace
