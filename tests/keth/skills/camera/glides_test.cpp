// The glide cameras: the point moved and the orientation turned at fixed
// speeds while the spherical position interpolates, the wall form that
// reaches its final place at once, and the wall looks' sideways target and
// their wait.
#include "cameraworld.h"

#include "kecameramoverotateinterpolate.h"
#include "kecamerawalllookright.h"

#include "bkvector.h"

#include <cmath>

namespace {

using cameraworld::Angles;

const kit::V3d kPoint{0, 100, 0};
const kit::V3d kNorth{0, 0, 1};

struct Glides : cameraworld::CameraWorld {
    void SetUp() override
    {
        CameraWorld::SetUp();
        // theta1, theta2, distance, rotation speed, translation speed, then
        // linear and angular speeds (the looks take them the other way round)
        // and the looks' lateral offset.
        Add("MS_CAMERA_MOVE_ROTATE_INTERPOLATE", "()");
        Add("MS_CAMERA_WALL_MOVE_INTERPOLATE", "(20.0, 80.0, 300.0, 90.0, 200.0, 200.0, 45.0)");
        Add("MS_CAMERA_WALL_LOOK_RIGHT", "(20.0, 80.0, 300.0, 90.0, 200.0, 45.0, 200.0, 50.0)");
        Add("MS_CAMERA_WALL_LOOK_LEFT", "(20.0, 80.0, 300.0, 90.0, 200.0, 45.0, 200.0, 50.0)");
    }
};

TEST_F(Glides, ThePointMovesAtItsSpeedAndArrivesInTheFifthStep)
{
    // 100 away at 200 a second, 0.1 s a step: 20 a step.
    Place(kPoint, kNorth, 20, 80, 300);
    Give({100, 100, 0}, kNorth);
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Step(camera, "MS_CAMERA_WALL_MOVE_INTERPOLATE"), step < 5 ? 1 : 0);
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), 20.0f * step, 100, 0, 1e-3f);
        // The camera goes with the point at its place and looks at it.
        const Angles a = AnglesAround(camera->GetTargetPoint(), kNorth);
        EXPECT_NEAR(a.theta1, 20.0f, 0.02f);
        EXPECT_NEAR(a.distance, 300.0f, 0.05f);
    }
    EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
}

TEST_F(Glides, TheOrientationTurnsAtItsSpeedThenSnapsToTheDirection)
{
    // 90 degrees at 45 a second: 4.5 a step, the twentieth snaps.
    Place(kPoint, kNorth, 20, 80, 300);
    Give(kPoint, {1, 0, 0});
    for (int step = 1; step <= 20; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Step(camera, "MS_CAMERA_WALL_MOVE_INTERPOLATE"), step < 20 ? 1 : 0);
        const float turned = BkAngleBetween(kNorth, camera->GetReferenceDirection(), nullptr);
        EXPECT_NEAR(turned, std::min(4.5f * step, 90.0f), 1e-2f);
    }
    EXPECT_NEAR_V3D(camera->GetReferenceDirection(), 1, 0, 0, 1e-6f);
    // The camera keeps its place relative to the turned orientation.
    EXPECT_NEAR(AnglesAround(kPoint, {1, 0, 0}).theta1, 20.0f, 0.02f);
}

TEST_F(Glides, TheWallGlideReachesItsFinalPlaceAtOnce)
{
    Place(kPoint, kNorth, -60, 100, 450);
    Give(kPoint, kNorth);
    EXPECT_EQ(Step(camera, "MS_CAMERA_WALL_MOVE_INTERPOLATE"), 0);
    const Angles a = AnglesAround(kPoint, kNorth);
    EXPECT_NEAR(a.theta1, 20.0f, 0.02f);
    EXPECT_NEAR(a.theta2, 80.0f, 0.02f);
    EXPECT_NEAR(a.distance, 300.0f, 0.05f);
}

TEST_F(Glides, TheMoveRotateGlideTakesUpToThreeSecondsForTheDistance)
{
    // Small turns at 90 a second but 150 units nearer: the distance counts
    // its raw difference as seconds, at most 3.
    Place(kPoint, kNorth, 0, 90, 400);
    Script("skills.CameraMoveRotateInterpolate(cam, 60, 100, 0, 1, 0, 1, 10, 85, 250, 90)\n");
    SetSkillFloat4(camera, 200.0f);
    SetSkillFloat5(camera, 45.0f);
    int steps = 1;
    while (Step(camera, "MS_CAMERA_MOVE_ROTATE_INTERPOLATE") == 1 && steps < 60)
        ++steps;
    EXPECT_GE(steps, 29);
    EXPECT_LE(steps, 32);
    EXPECT_EQ(Status() & (MS_SUCCEEDED | MS_RUNNING), BkUInt32(MS_SUCCEEDED));
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 60, 100, 0, 1e-3f);
    const kit::V3d diagonal{1, 0, 1};
    const Angles a = AnglesAround({60, 100, 0}, diagonal);
    EXPECT_NEAR(a.theta1, 10.0f, 0.11f);
    EXPECT_NEAR(a.theta2, 85.0f, 0.11f);
    EXPECT_NEAR(a.distance, 250.0f, 0.5f);
    // While it runs, its status says running only.
    Place(kPoint, kNorth, 0, 90, 400);
    Script("skills.CameraMoveRotateInterpolate(cam, 60, 100, 0, 1, 0, 1, 10, 85, 250, 90)\n");
    EXPECT_EQ(Step(camera, "MS_CAMERA_MOVE_ROTATE_INTERPOLATE"), 1);
    EXPECT_EQ(Status() & (MS_SUCCEEDED | MS_RUNNING), BkUInt32(MS_RUNNING));
}

TEST_F(Glides, AGlideThatArrivesWithinTheStepsToleranceEnds)
{
    // Point and orientation there, angles 0.05 degree off: the step no
    // longer moves the camera, yet the glide ends.
    Place(kPoint, kNorth, 10.05f, 85, 250);
    Script("skills.CameraMoveRotateInterpolate(cam, 0, 100, 0, 0, 0, 1, 10, 85, 250, 90)\n");
    EXPECT_EQ(Step(camera, "MS_CAMERA_MOVE_ROTATE_INTERPOLATE"), 0);
    EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
}

TEST_F(Glides, TheWallLooksShiftTheirTargetSidewaysAlongTheWall)
{
    const struct {
        const char* skill;
        float x;
    } cases[] = {{"MS_CAMERA_WALL_LOOK_RIGHT", -50}, {"MS_CAMERA_WALL_LOOK_LEFT", 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skill);
        Give(kPoint, kNorth);
        Step(camera, c.skill);
        EXPECT_NEAR_V3D(Find<WallLookRightSkill>(c.skill)->m_targetPosition, c.x, 100, 0, 1e-4f);
        // The wait of the look is a quarter of a second.
        EXPECT_FLOAT_EQ(KeParameters(Find<GrMSState>(c.skill))->numbers[3].real, 0.25f);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(Glides, OnAnotherActorOrWithoutTheWaitSkillTheGlidesFail)
{
    GrActor* w = Character("w", {0, 0, 0});
    CaptureOut([this] { Add("MS_CAMERA_WALL_MOVE_INTERPOLATE", "(20.0, 80.0, 300.0, 90.0, 200.0, 200.0, 45.0)", "w"); });
    Script("skills.CameraWallMoveInterpolate(w, 0, 0, 0, 0, 0, 1)\n");
    EXPECT_EQ(Step(w, "MS_CAMERA_WALL_MOVE_INTERPOLATE"), 0);
    EXPECT_EQ(w->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
    // This camera holds no MS_CAMERA_WAIT: the look cannot wait.
    ASSERT_EQ(camera->GetSkillSet()->FindSkill("MS_CAMERA_WAIT"), nullptr);
    Give(kPoint, kNorth);
    EXPECT_EQ(Step(camera, "MS_CAMERA_WALL_LOOK_RIGHT"), 0);
    EXPECT_EQ(Status() & MS_FAILED, BkUInt32(MS_FAILED));
}

TEST_F(Glides, TheWallLooksWaitAQuarterSecondThatNewParametersDoNotProlong)
{
    Add("MS_CAMERA_WAIT", "()");
    const struct {
        const char* what;
        bool givenAgain;
    } cases[] = {{"parameters once", false}, {"parameters again during the wait", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place(kPoint, kNorth, 20, 80, 300);
        Give(kPoint, kNorth);
        // 0.1 s a step: waiting at 0, 0.1 and 0.2 s, the glide's first step
        // at 0.3 s (20 of the 50 units to the right).
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE(step);
            if (c.givenAgain && step == 2)
                Give(kPoint, kNorth);
            EXPECT_EQ(Step(camera, "MS_CAMERA_WALL_LOOK_RIGHT"), 1);
            EXPECT_EQ(Status() & (MS_SUCCEEDED | MS_FAILED), 0u);
            EXPECT_NEAR_V3D(camera->GetTargetPoint(), step < 4 ? 0.0f : -20.0f, 100, 0, 1e-3f);
        }
        int steps = 4;
        do
            ++steps;
        while (Step(camera, "MS_CAMERA_WALL_LOOK_RIGHT") == 1 && steps < 20);
        EXPECT_EQ(steps, 6) << "50 units at 20 a step: the sixth step arrives";
        EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), -50, 100, 0, 1e-3f);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

}  // namespace
