// Numbers from level scripts and native callers that are not finite, or too
// large for a float, never reach the camera's view: the script functions
// refuse them with a message naming the function, a placement that would
// make the camera's frame NaN leaves the view as it was, a camera that lost
// its frame recovers at its next placement, and the zoom, the free camera
// and the gliding camera refuse what would blank the view or never end.
#include "cameraworld.h"

#include "kecamerafly.h"
#include "kecamerainitfollow.h"
#include "kecameramoverotateinterpolate.h"
#include "kecamerasetzoom.h"

#include "bkrealtimer.h"
#include "bkvector.h"
#include "w3dnode.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// The point the camera orbits.
const kit::V3d kPoint{0, 100, 0};

struct HostileNumbers : cameraworld::CameraWorld {
    void SetUp() override
    {
        CameraWorld::SetUp();
        View()->SetViewWindow(0.5f, 0.5f);
        for (const char* name : {"MS_CAMERA_ROTATE_INTERPOLATE", "MS_CAMERA_SET_POSITION_ORIENTATION",
                                 "MS_CAMERA_SET_ZOOM", "MS_CAMERA_MOVE_ROTATE_INTERPOLATE"})
            Add(name, "()");
        Add("MS_CAMERA_PLAYER_MOVE", "(300.0, 100.0)");
        // The follow placement the camera state starts over from.
        Add("MS_CAMERA_INIT_FOLLOW", "(0.0, 80.0, 300.0)");
        Place(kPoint, {0, 0, 1}, 0, 90, 300);
    }
    W3dCamera* View() { return BkCast<W3dCamera>(camera->GetNode()); }
    void Idle() { camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING"); }
    kit::Matrix NodeMatrix() { return *camera->GetNode()->GetFrame()->GetLTM(); }
    // What the view is drawn from: the node's frame finite and looking
    // somewhere, and a finite view window above 0.
    ::testing::AssertionResult ViewIsWhole()
    {
        const kit::Matrix m = NodeMatrix();
        float w = 0.0f, h = 0.0f;
        View()->GetViewWindow(&w, &h);
        if (!GrCamera::IsFiniteFrame(m) || !(kit::V3dLength(m.at) > 0.5f))
            return ::testing::AssertionFailure() << "the node's frame is not whole: at (" << m.at.x << ", " << m.at.y
                                                 << ", " << m.at.z << "), pos (" << m.pos.x << ", " << m.pos.y
                                                 << ", " << m.pos.z << ")";
        if (!(std::isfinite(w) && std::isfinite(h) && w > 0.0f && h > 0.0f))
            return ::testing::AssertionFailure() << "the view window is " << w << " x " << h;
        return ::testing::AssertionSuccess();
    }
    // The follow placement, as CAMERASTATE_INIT_FOLLOW runs it.
    void InitFollow()
    {
        Idle();
        Give(kPoint, {0, 0, 1});
        EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_INIT_FOLLOW"), 0);
        camera->PublishFrame();
    }
};

TEST_F(HostileNumbers, ScriptFunctionsRefuseRealsThatAreNotFiniteFloatsNamingTheFunction)
{
    struct Case {
        const char* call;     // after "skills."
        const char* message;  // the ValueError's
    };
    const Case cases[] = {
        {"CameraInit(cam, 0, 100, 0, 0, 0, 1, float('nan'), 90, 300)",
         "CameraInit() argument 8 must be a finite float, not nan"},
        {"CameraInit(cam, 0, 100, 0, 0, 0, 1, 0, 90, float('nan'))",
         "CameraInit() argument 10 must be a finite float, not nan"},
        {"CameraInit(cam, 0, 100, 0, 0, 0, 1, 0, 1e39, 300)",
         "CameraInit() argument 9 must be a finite float, not 1e+39"},
        {"CameraInitRayCast(cam, 0, 100, 0, 0, 0, 1, float('inf'), 90, 300)",
         "CameraInitRayCast() argument 8 must be a finite float, not inf"},
        {"CameraRotateInterpolate(cam, 0, 100, 0, 0, 0, 1, 0, 90, 300, float('-inf'), 100)",
         "CameraRotateInterpolate() argument 11 must be a finite float, not -inf"},
        {"CameraPlayerMove(cam, 0, 100, float('nan'), 0, 0, 1, 10)",
         "CameraPlayerMove() argument 4 must be a finite float, not nan"},
        {"CameraSetPositionOrientation(cam, 0, 100, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1e39)",
         "CameraSetPositionOrientation() argument 13 must be a finite float, not -1e+39"},
        {"CameraSetZoom(cam, float('nan'))", "CameraSetZoom() argument 2 must be a finite float, not nan"},
        {"CameraMoveRotateInterpolate(cam, 1e39, 100, 0, 0, 0, 1, 0, 90, 300, 100)",
         "CameraMoveRotateInterpolate() argument 2 must be a finite float, not 1e+39"},
    };
    GrSkillParameters& p = camera->GetSkillSet()->m_parameters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const GrSkillParameters before = p;
        EXPECT_EQ(ErrorOf((std::string("skills.") + c.call + "\n").c_str()), std::string("ValueError: ") + c.message);
        // Nothing written, no parameter change raised.
        EXPECT_EQ(std::memcmp(&before.numbers, &p.numbers, sizeof p.numbers), 0);
        EXPECT_EQ(std::memcmp(&before.vectors, &p.vectors, sizeof p.vectors), 0);
        EXPECT_TRUE(ViewIsWhole());
    }
    // Large finite values a float holds pass.
    EXPECT_EQ(ErrorOf("skills.CameraInit(cam, 0, 100, 0, 0, 0, 1, 0, 90, 3e38)\n"), "");
    EXPECT_FLOAT_EQ(p.numbers[2].real, 3e38f);
}

TEST_F(HostileNumbers, APlacementThatIsNotFiniteLeavesTheViewAndTheFollowPlacementRecovers)
{
    // Native callers write the slots directly: nothing refuses the numbers
    // before the placement.
    struct Case {
        const char* what;
        const char* skill;
        float theta1, theta2, distance;
    };
    const Case cases[] = {
        {"NaN angle", "MS_CAMERA_INIT", kNaN, 90, 300},
        {"NaN distance", "MS_CAMERA_INIT", 0, 90, kNaN},
        {"infinite angle with the collision pass", "MS_CAMERA_INIT_RAYCAST", kInf, 90, 300},
        {"infinite distance", "MS_CAMERA_INIT_RAYCAST", 0, 90, -kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(kPoint, {0, 0, 1}, 0, 90, 300);
        const kit::Matrix shown = NodeMatrix();
        Idle();
        Give(kPoint, {0, 0, 1});
        SetSkillFloat0(camera, c.theta1);
        SetSkillFloat1(camera, c.theta2);
        SetSkillFloat2(camera, c.distance);
        camera->GetSkillSet()->ChangeSkill(c.skill);
        camera->PublishFrame();
        // The node keeps the last finite frame.
        EXPECT_TRUE(ViewIsWhole());
        EXPECT_NEAR_V3D(NodeMatrix().pos, shown.pos.x, shown.pos.y, shown.pos.z, 1e-3f);
        // The follow placement puts the camera back behind the point.
        InitFollow();
        EXPECT_TRUE(GrCamera::IsFiniteFrame(*camera->GetWorkingFrame()->GetLTM()));
        EXPECT_TRUE(ViewIsWhole());
        const cameraworld::Angles a = AnglesAround(kPoint, {0, 0, 1});
        EXPECT_NEAR(a.theta2, 80.0f, 0.05f);
        EXPECT_NEAR(a.distance, 300.0f, 0.05f);
        EXPECT_NEAR_V3D(NodeMatrix().pos, CameraAt().x, CameraAt().y, CameraAt().z, 1e-3f);
    }
}

TEST_F(HostileNumbers, AFrameThatLostItsNumbersIsMovedOutright)
{
    // Axes kept, position lost: the position is set; both lost: the
    // world's axes at the point.
    kit::Matrix m = *camera->GetWorkingFrame()->GetLTM();
    const kit::V3d at = m.at;
    m.pos = {kNaN, 0, 0};
    camera->GetWorkingFrame()->Transform(m, kit::Combine::Replace);
    const kit::V3d point{10, 20, 30};
    EXPECT_EQ(camera->MoveTo(&point), 1);
    EXPECT_NEAR_V3D(CameraAt(), 10, 20, 30, 1e-6f);
    EXPECT_NEAR_V3D(CameraLooks(), at.x, at.y, at.z, 1e-6f);
    m.right = m.up = m.at = m.pos = {kInf, kNaN, 0};
    camera->GetWorkingFrame()->Transform(m, kit::Combine::Replace);
    EXPECT_EQ(camera->PublishFrame(), 0) << "a frame that is not finite is not published";
    EXPECT_TRUE(ViewIsWhole());
    EXPECT_EQ(camera->MoveTo(&point), 1);
    EXPECT_NEAR_V3D(CameraAt(), 10, 20, 30, 1e-6f);
    EXPECT_NEAR_V3D(CameraLooks(), 0, 0, 1, 1e-6f);
    EXPECT_EQ(camera->PublishFrame(), 1);
    EXPECT_NEAR_V3D(NodeMatrix().pos, 10, 20, 30, 1e-6f);
}

TEST_F(HostileNumbers, TheOtherPlacementsNeverPublishAFrameThatIsNotFinite)
{
    // The rotate interpolation towards a NaN distance, the player's orbit
    // at a NaN rate, a whole frame of infinities.
    Idle();
    Give(kPoint, {0, 0, 1});
    SetSkillFloat0(camera, 90.0f);
    SetSkillFloat1(camera, 90.0f);
    SetSkillFloat2(camera, kNaN);
    SetSkillFloat3(camera, 100.0f);
    SetSkillFloat6(camera, 90.0f);
    for (int k = 0; k < 5; ++k)
        Step(camera, "MS_CAMERA_ROTATE_INTERPOLATE");
    EXPECT_TRUE(ViewIsWhole());
    Idle();
    Give(kPoint, {0, 0, 1});
    SetSkillFloat0(camera, kNaN);
    SetSkillFloat1(camera, 0.0f);
    for (int k = 0; k < 3; ++k)
        Step(camera, "MS_CAMERA_PLAYER_MOVE");
    EXPECT_TRUE(ViewIsWhole());
    Idle();
    const kit::V3d inf{kInf, kInf, kInf};
    SetSkillVector0(camera, &inf.x);
    SetSkillVector1(camera, &inf.x);
    SetSkillVector2(camera, &inf.x);
    SetSkillVector3(camera, &inf.x);
    Step(camera, "MS_CAMERA_SET_POSITION_ORIENTATION");
    EXPECT_TRUE(ViewIsWhole());
    // All of them recover at the follow placement.
    InitFollow();
    EXPECT_TRUE(GrCamera::IsFiniteFrame(*camera->GetWorkingFrame()->GetLTM()));
    EXPECT_TRUE(ViewIsWhole());
    EXPECT_NEAR(AnglesAround(kPoint, {0, 0, 1}).distance, 300.0f, 0.05f);
}

TEST_F(HostileNumbers, ZoomFactorsThatWouldBlankTheViewAreRefusedWithALine)
{
    struct Case {
        float factor;
        const char* printed;
    };
    const Case cases[] = {
        {0.0f, "CameraSetZoom: zoom factor 0 refused (from 0.001 to 1000); the view window stays 1 x 1\n"},
        {-2.0f, "CameraSetZoom: zoom factor -2 refused (from 0.001 to 1000); the view window stays 1 x 1\n"},
        {kNaN, "CameraSetZoom: zoom factor nan refused (from 0.001 to 1000); the view window stays 1 x 1\n"},
        {1e30f, "CameraSetZoom: zoom factor 1e+30 refused (from 0.001 to 1000); the view window stays 1 x 1\n"},
        {1e-30f, "CameraSetZoom: zoom factor 1e-30 refused (from 0.001 to 1000); the view window stays 1 x 1\n"},
        {kInf, "CameraSetZoom: zoom factor inf refused (from 0.001 to 1000); the view window stays 1 x 1\n"},
    };
    // A good factor first: the window the refused ones keep.
    Script("skills.CameraSetZoom(cam, 2.0)\n");
    EXPECT_EQ(Step(camera, "MS_CAMERA_SET_ZOOM"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        Idle();
        SetSkillFloat0(camera, c.factor);
        BkInt32 running = 0;
        EXPECT_EQ(CaptureOut([&] { running = Step(camera, "MS_CAMERA_SET_ZOOM"); }), c.printed);
        EXPECT_EQ(running, 1);
        float w = 0.0f, h = 0.0f;
        View()->GetViewWindow(&w, &h);
        EXPECT_FLOAT_EQ(w, 1.0f);
        EXPECT_FLOAT_EQ(h, 1.0f);
        EXPECT_TRUE(ViewIsWhole());
    }
    // The ends of the range are taken.
    Idle();
    SetSkillFloat0(camera, 1000.0f);
    EXPECT_EQ(CaptureOut([&] { Step(camera, "MS_CAMERA_SET_ZOOM"); }), "");
    float w = 0.0f, h = 0.0f;
    View()->GetViewWindow(&w, &h);
    EXPECT_FLOAT_EQ(w, 500.0f);
}

TEST_F(HostileNumbers, TheGlideSetsItsSpeedsAndOneAtOrBelowZeroArrivesAtOnce)
{
    // Speeds other skills left in numeric slots 4 and 5.
    SetSkillFloat4(camera, -5.0f);
    SetSkillFloat5(camera, 0.0f);
    Script("skills.CameraMoveRotateInterpolate(cam, 200, 100, 0, 1, 0, 0, 0, 90, 300, 90)\n");
    const GrSkillParameters& p = camera->GetSkillSet()->m_parameters;
    EXPECT_FLOAT_EQ(p.numbers[4].real, 0.0f);
    EXPECT_FLOAT_EQ(p.numbers[5].real, 0.0f);
    int steps = 0;
    while (Step(camera, "MS_CAMERA_MOVE_ROTATE_INTERPOLATE") == 1 && steps < 600)
        ++steps;
    // Within the interpolation's 3 s at most.
    EXPECT_LE(steps, 31);
    EXPECT_NE(Status() & MS_SUCCEEDED, 0u);
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 200, 100, 0, 1e-3f);
    EXPECT_TRUE(ViewIsWhole());
    // Speeds a native caller writes at or below 0, or not a number.
    for (float speed : {0.0f, -10.0f, kNaN}) {
        SCOPED_TRACE(speed);
        Idle();
        Give({0, 100, 0}, {0, 0, 1});
        SetSkillFloat4(camera, speed);
        SetSkillFloat5(camera, speed);
        steps = 0;
        while (Step(camera, "MS_CAMERA_MOVE_ROTATE_INTERPOLATE") == 1 && steps < 600)
            ++steps;
        EXPECT_LE(steps, 31);
        EXPECT_NEAR_V3D(camera->GetTargetPoint(), 0, 100, 0, 1e-3f);
        EXPECT_TRUE(ViewIsWhole());
    }
}

TEST_F(HostileNumbers, TheZoomAndTheDialogCameraFailOnAnActorThatIsNotACamera)
{
    GrActor* w = Character("w", {0, 0, 0});
    for (const char* name : {"MS_CAMERA_SET_ZOOM", "MS_CAMERA_DIALOG"}) {
        SCOPED_TRACE(name);
        CaptureOut([&] { Add(name, "()", "w"); });
        SetSkillFloat0(w, 2.0f);
        EXPECT_EQ(Step(w, name), 0);
        EXPECT_NE(w->GetSkillSet()->m_status & MS_FAILED, 0u);
    }
}

}  // namespace
