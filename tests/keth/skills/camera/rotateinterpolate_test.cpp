// The damped step interpolator and the rotate interpolation: the camera
// carried to its final angles and distance on time, the short way round,
// never nearer than 5, ended by a wall on angles alone.
#include "cameraworld.h"

#include "kecamerarotateinterpolate.h"
#include "bkvector.h"
#include "skills/camera/kecameraskillmodel.h"

#include <cmath>

namespace {

using cameraworld::Angles;

// The orbited point, clear of the floor.
const kit::V3d kPoint{0, 100, 0};

// The fraction says how much of the way from m_current to m_workingEnd one call covers. A refused
// fraction returns 0 and leaves the output, the position and the last step as they were, so a
// caller can go on with its old value.
TEST(CameraStepInterpolator, AFractionOutOfRangeChangesNothingAndOneCoversTheRemainder)
{
    CameraStepInterpolator step;
    step.m_workingEnd = 10.0f;
    step.m_current = 0.0f;
    step.m_lastStep = 3.0f;
    float out = -7.0f;
    // NAN compares false with everything, so a plain test for below 0 or above 1 would let it
    // through.
    for (const float x : {1.5f, -0.02f, NAN}) {
        EXPECT_EQ(step.Interpolate(x, &out), 0) << x;
        EXPECT_EQ(out, -7.0f);
        EXPECT_EQ(step.m_current, 0.0f);
        EXPECT_EQ(step.m_lastStep, 3.0f);
    }
    // The whole remainder, nothing of the previous increment.
    EXPECT_EQ(step.Interpolate(1.0f, &out), 1);
    // If the last step still counted at a fraction of 1, the 3 seeded in m_lastStep would push
    // this away from 10.
    EXPECT_FLOAT_EQ(out, 10.0f);
    EXPECT_FLOAT_EQ(step.m_lastStep, 10.0f);
    // Half way with a fading share of the last step: 10 + 0.5 x 10 + 0.125 x 10.
    step.m_workingEnd = 30.0f;
    EXPECT_EQ(step.Interpolate(0.5f, &out), 1);
    // From 10 to 30 the remainder is 20: half of it adds 10, an eighth of the last step of 10 adds
    // 1.25, and their sum 11.25 is the next last step.
    EXPECT_FLOAT_EQ(out, 21.25f);
    EXPECT_FLOAT_EQ(step.m_lastStep, 11.25f);
    // SetRange also keeps the range apart from the working values, which is how ResetRange finds 4
    // again after the working end was changed to 9.
    step.SetRange(2.0f, 4.0f);
    EXPECT_EQ(step.m_workingStart, 2.0f);
    EXPECT_EQ(step.m_workingEnd, 4.0f);
    step.m_workingEnd = 9.0f;
    step.ResetRange();
    EXPECT_EQ(step.m_workingEnd, 4.0f);
}

// 540 comes to the upper end, 180, and not to -180; 720 needs two whole turns taken off, so a
// single correction by 360 would not do.
TEST(CameraWrap, AnglesComeIntoPlusMinus180)
{
    const struct {
        float in, out;
    } cases[] = {{190, -170}, {-190, 170}, {540, 180}, {-340, 20}, {720, 0}, {45, 45}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(KeCameraWrap(c.in), c.out) << c.in;
}

struct RotateInterpolate : cameraworld::CameraWorld {
    void SetUp() override
    {
        CameraWorld::SetUp();
        Add("MS_CAMERA_ROTATE_INTERPOLATE", "()");
    }
    // CameraRotateInterpolate around the point from +z.
    void Ask(float theta1, float theta2, float distance, float rotation, float translation)
    {
        // This hands over the arguments alone; the skill runs once a Step names it. The rotation
        // speed is in degrees a second, the translation speed in units a second.
        Script(("skills.CameraRotateInterpolate(cam, 0, 100, 0, 0, 0, 1, " + std::to_string(theta1) + ", " +
                std::to_string(theta2) + ", " + std::to_string(distance) + ", " + std::to_string(rotation) +
                ", " + std::to_string(translation) + ")\n")
                   .c_str());
    }
    // Steps of 0.1 s until the skill ends (at most `limit`): their count.
    // Each step's turn of theta1 (the short way) goes into `turns`.
    int Run(int limit, std::vector<float>* turns = nullptr)
    {
        // The step that ends the skill is counted too. A result equal to the limit may mean that
        // it never ended, so tests compare with a smaller number.
        int steps = 0;
        Angles before = AnglesAround(kPoint, {0, 0, 1});
        while (steps < limit) {
            ++steps;
            const BkInt32 running = Step(camera, "MS_CAMERA_ROTATE_INTERPOLATE");
            const Angles now = AnglesAround(kPoint, {0, 0, 1});
            // From -179 to 179 the plain difference is 358; wrapped, it is the -2 the camera
            // really turned.
            if (turns)
                turns->push_back(KeCameraWrap(now.theta1 - before.theta1));
            before = now;
            if (!running)
                break;
        }
        return steps;
    }
};

TEST_F(RotateInterpolate, TheCameraTurnsTheShortWayThrough180)
{
    Place(kPoint, {0, 0, 1}, -170, 90, 300);
    Ask(170, 90, 300, 90, 100);
    std::vector<float> turns;
    // 20 degrees at 90 a second take 0.22 s, three steps of 0.1 s; the long way, 340 degrees,
    // would take 38.
    const int steps = Run(40, &turns);
    EXPECT_LE(steps, 5) << "20 degrees at 90 a second";
    EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    float total = 0.0f;
    for (const float t : turns) {
        EXPECT_LE(t, 0.001f) << "always towards -180, through 180";
        total += t;
    }
    EXPECT_NEAR(total, -20.0f, 0.15f);
    const Angles end = AnglesAround(kPoint, {0, 0, 1});
    // The absolute value alone would also accept the start at -170; the total of -20 above rules
    // that out.
    EXPECT_NEAR(std::fabs(end.theta1), 170.0f, 0.11f);
    EXPECT_NEAR(end.distance, 300.0f, 0.5f);
    // The view ends on the point.
    kit::V3d toPoint;
    kit::V3dNormalize(&toPoint, kPoint - CameraAt());
    EXPECT_NEAR_V3D(CameraLooks(), toPoint.x, toPoint.y, toPoint.z, 1e-3f);
}

TEST_F(RotateInterpolate, ASpeedOfZeroCountsDegreesAsSecondsUpToThree)
{
    Place(kPoint, {0, 0, 1}, 0, 90, 300);
    Ask(90, 90, 300, 0, 0);
    // 90 degrees would count as 90 s, so the cap of 3 s decides and about 30 steps are due.
    const int steps = Run(200);
    // Three seconds of 0.1 s steps, whatever the 90 degrees.
    EXPECT_GE(steps, 29);
    EXPECT_LE(steps, 32);
    EXPECT_NEAR(AnglesAround(kPoint, {0, 0, 1}).theta1, 90.0f, 0.11f);
}

TEST_F(RotateInterpolate, TheMotionEndsOnTimeAtAnyFrameRate)
{
    for (const float dt : {0.01f, 0.05f, 0.3f}) {
        SCOPED_TRACE(dt);
        Place(kPoint, {0, 0, 1}, 0, 90, 300);
        // theta1 needs 60 / 60 = 1 s and theta2 30 / 60 = 0.5 s, so the distance, with 2 s, sets
        // the time for all three.
        Ask(-60, 60, 500, 60, 100);  // the longest term: 200 at 100 a second
        float elapsed = 0.0f;
        while (Step(camera, "MS_CAMERA_ROTATE_INTERPOLATE", dt) == 1 && elapsed < 10.0f)
            elapsed += dt;
        // The step that returns 0 is not added to elapsed; the two extra steps allow for a frame
        // time that does not divide 2 s, such as 0.3.
        EXPECT_LE(elapsed, 2.0f + 2 * dt);
        const Angles end = AnglesAround(kPoint, {0, 0, 1});
        EXPECT_NEAR(end.theta1, -60.0f, 0.11f);
        EXPECT_NEAR(end.theta2, 60.0f, 0.11f);
        EXPECT_NEAR(end.distance, 500.0f, 0.5f);
    }
}

TEST_F(RotateInterpolate, ACameraNeverComesNearerThanFive)
{
    Place(kPoint, {0, 0, 1}, 0, 90, 100);
    Ask(0, 90, 3, 90, 100);
    // The distance is held at 5 while 3 was asked for. The gap of 2 stays above the tolerance of
    // 0.5, so the skill goes on running.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(Step(camera, "MS_CAMERA_ROTATE_INTERPOLATE"), 1) << "3 is never within 0.5 of 5: " << i;
    EXPECT_NEAR(BkDistance(CameraAt(), kPoint), 5.0f, 0.01f);
    // 5.4 is near enough.
    camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    Ask(0, 90, 5.4f, 90, 100);
    // The camera already stands at 5, only 0.4 from the asked 5.4, so nothing is left to travel.
    EXPECT_LE(Run(40), 2);
}

TEST_F(RotateInterpolate, AWallEndsTheSkillOnTheAnglesAlone)
{
    // A wall across +x at 150 stands between the point and the final place.
    skillworld::Soup soup;
    soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
    // The box reaches far above and below the point's height of 100, so the line to the final
    // place at distance 400 has to cross its face at x = 150.
    soup.Box({150, -500, -500}, {170, 500, 500}, 1);
    Use(soup);
    Place({0, 100, 0}, {0, 0, 1}, 0, 90, 100);
    Script("skills.CameraRotateInterpolate(cam, 0, 100, 0, 0, 0, 1, 90, 90, 400, 90, 100)\n");
    int steps = 0;
    while (Step(camera, "MS_CAMERA_ROTATE_INTERPOLATE") == 1 && steps < 60)
        ++steps;
    // Stopping short of 60 shows that the skill ended by itself and not by the loop's guard,
    // although the distance of 400 was never reached.
    EXPECT_LT(steps, 60);
    EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    const Angles end = AnglesAround({0, 100, 0}, {0, 0, 1});
    EXPECT_NEAR(end.theta1, 90.0f, 0.11f);
    EXPECT_LT(end.distance, 151.0f) << "held in front of the wall";
}

TEST_F(RotateInterpolate, OnAnotherActorTheSkillFails)
{
    GrActor* w = Character("w", {0, 0, 0});
    CaptureOut([this] { Add("MS_CAMERA_ROTATE_INTERPOLATE", "()", "w"); });
    // The arguments are good, which leaves the kind of actor as the reason for the failure.
    Script("skills.CameraRotateInterpolate(w, 0, 0, 0, 0, 0, 1, 90, 90, 300, 90, 100)\n");
    EXPECT_EQ(Step(w, "MS_CAMERA_ROTATE_INTERPOLATE"), 0);
    EXPECT_EQ(w->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
}

TEST_F(RotateInterpolate, TheScriptFunctionNamesItselfCameraInitInItsMessages)
{
    Script("try:\n"
           "    skills.CameraRotateInterpolate(cam, 1.0)\n"
           "except TypeError as e:\n"
           "    message = str(e)\n");
    PyObject* message = MainObject("message");
    // The script sets message in its except branch, so a null here means that the short call
    // raised no TypeError.
    ASSERT_NE(message, nullptr);
    // "CameraRotateInterpolate" does not contain "CameraInit", so this finds the other function's
    // name in the text.
    EXPECT_NE(std::string(PyUnicode_AsUTF8(message)).find("CameraInit"), std::string::npos);
    EXPECT_EQ(RotateInterpolateSkill::kId, 0x5880u);
}

}  // namespace
