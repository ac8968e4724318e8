// The camera skills' base (the placement by two angles and a distance, the
// collision pass) and the follow cameras, on a camera actor of the spy
// driven as the camera states drive it.
#include "skillworld.h"

#include "kecamerafollow.h"
#include "kecamerainit.h"
#include "kecamerainitfollow.h"
#include "kecamerainitraycast.h"

#include "bkvector.h"
#include "grcamera.h"

#include "kit/frame.h"

#include <cmath>

namespace {

struct CameraSkills : skillworld::SkillWorld {
    GrCamera* camera = nullptr;

    void SetUp() override
    {
        SkillWorld::SetUp();
        GrCamera::SetObstacleTestSwitch(0);
        camera = new GrCamera();
        BkRefCounted::AddRef(camera);
        m_actors.push_back(camera);
        Script("cam = Actor()\n");
        ASSERT_EQ(GrLinkScriptObject(MainObject("cam"), camera), 1);
        for (const char* add : {"skills.NewAddSkill(cam, skills.MS_CAMERA_INIT, ())",
                                "skills.NewAddSkill(cam, skills.MS_CAMERA_INIT_RAYCAST, ())",
                                "skills.NewAddSkill(cam, skills.MS_CAMERA_FOLLOW, (200.0, 300.0, 7.0))",
                                "skills.NewAddSkill(cam, skills.MS_CAMERA_FOLLOW_ACTOR, (200.0, 300.0, 7.0))",
                                "skills.NewAddSkill(cam, skills.MS_CAMERA_INIT_FOLLOW, (0.0, 90.0, 300.0))"})
            Script((std::string(add) + "\n").c_str());
    }
    void TearDown() override
    {
        GrCamera::SetObstacleTestSwitch(1);
        SkillWorld::TearDown();
    }
    kit::V3d CameraAt()
    {
        kit::V3d p{};
        camera->GetFramePosition(&p);
        return p;
    }
    kit::V3d CameraLooks() { return camera->GetWorkingFrame()->GetLTM()->at; }
    // Places the camera with MS_CAMERA_INIT (one step).
    void Place(const kit::V3d& t, const kit::V3d& o, float theta1, float theta2, float d)
    {
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");  // so that the init enters again
        SetSkillVector0(camera, &t.x);
        SetSkillVector1(camera, &o.x);
        SetSkillFloat0(camera, theta1);
        SetSkillFloat1(camera, theta2);
        SetSkillFloat2(camera, d);
        EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_INIT"), 0);
    }
    void Follow(const kit::V3d& point, const kit::V3d& orientation, float duration)
    {
        SetSkillVector0(camera, &point.x);
        SetSkillVector1(camera, &orientation.x);
        SetSkillFloat3(camera, duration);
    }
};
}  // namespace

TEST_F(CameraSkills, ThePlacementStandsAtTheAnglesAndDistanceAroundThePoint)
{
    const kit::V3d t{10, 20, 30};
    const struct {
        float theta1, theta2, d;
        kit::V3d at;
    } cases[] = {
        {0, 90, 100, {110, 20, 30}},
        {0, 60, 100, {10 + 86.6025f, 70, 30}},
        {180, 90, 100, {-90, 20, 30}},
        {0, 90, 0, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theta1 * 1000 + c.theta2 * 10 + c.d);
        Place(t, {1, 0, 0}, c.theta1, c.theta2, c.d);
        EXPECT_NEAR_V3D(CameraAt(), c.at.x, c.at.y, c.at.z, 1e-2f);
        if (c.d > 0) {
            kit::V3d toTarget;
            kit::V3dNormalize(&toTarget, t - CameraAt());
            EXPECT_NEAR_V3D(CameraLooks(), toTarget.x, toTarget.y, toTarget.z, 1e-3f);
        }
        float theta1 = -1, theta2 = -1, d = -1;
        camera->GetTargetAngles(&theta1, &theta2, &d);
        EXPECT_NEAR(d, c.d, 1e-2f);
    }
}

TEST_F(CameraSkills, AnOrientationWithNothingHorizontalIsTakenAsX)
{
    auto* init = static_cast<CameraInitSkill*>(camera->GetSkillSet()->FindSkill("MS_CAMERA_INIT"));
    for (const kit::V3d o : {kit::V3d{0, 1, 0}, kit::V3d{0, 0, 0}}) {
        Script("skills.CameraInit(cam, 0, 0, 0, 9, 9, 9, 0, 90, 100)\n");  // a first call, replaced
        SetSkillVector1(camera, &o.x);
        init->Start();
        EXPECT_NEAR_V3D(init->m_orientation, 1, 0, 0, 0);
        // The camera keeps what was given.
        EXPECT_NEAR_V3D(camera->GetReferenceDirection(), o.x, o.y, o.z, 0);
    }
    // Two calls before a step: one Start, with the second call's values.
    Script("skills.CameraInit(cam, 0, 0, 0, 1, 0, 0, 0, 90, 100)\n"
           "skills.CameraInit(cam, 5, 0, 0, 1, 0, 0, 0, 90, 200)\n");
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_INIT"), 0);
    EXPECT_NEAR_V3D(CameraAt(), 205, 0, 0, 1e-2f);
}

TEST_F(CameraSkills, BehindThePointTheCameraEasesIntoItsDistance)
{
    // Far side of the orientation at 1000 with a maximum of 300: 800 a
    // second, 80 in a frame of 0.1 s.
    Place({0, 0, 0}, {0, 0, 1}, 180, 90, 1000);
    EXPECT_NEAR_V3D(CameraAt(), 0, 0, -1000, 1e-2f);
    Follow({0, 0, 0}, {0, 0, 1}, -1);
    EXPECT_EQ(Step(camera, "MS_CAMERA_FOLLOW"), 1);
    EXPECT_NEAR_V3D(CameraAt(), 0, 0, -920, 1e-2f);
    // Within the bounds: no change.
    Place({0, 0, 0}, {0, 0, 1}, 180, 90, 300);
    Follow({0, 0, 0}, {0, 0, 1}, -1);
    EXPECT_EQ(Step(camera, "MS_CAMERA_FOLLOW"), 1);
    EXPECT_NEAR_V3D(CameraAt(), 0, 0, -300, 1e-2f);
    // Nearer than the minimum (200): backs off by at most 50 a second.
    Place({0, 0, 0}, {0, 0, 1}, 180, 90, 100);
    Follow({0, 0, 0}, {0, 0, 1}, -1);
    EXPECT_EQ(Step(camera, "MS_CAMERA_FOLLOW"), 1);
    EXPECT_NEAR_V3D(CameraAt(), 0, 0, -105, 1e-2f);
}

TEST_F(CameraSkills, InFrontThePolarAngleMovesIntoItsBandAtAHundredAndFiftyDegreesASecond)
{
    // Five degrees a frame at 30 frames a second.
    Place({0, 0, 0}, {0, 0, 1}, 0, 60, 250);
    for (const float expected : {65.0f, 70.0f, 75.0f, 75.0f}) {
        Follow({0, 0, 0}, {0, 0, 1}, -1);
        EXPECT_EQ(Step(camera, "MS_CAMERA_FOLLOW", 1.0f / 30.0f), 1);
        float theta1 = 0, theta2 = 0, d = 0;
        camera->GetTargetAngles(&theta1, &theta2, &d);
        EXPECT_NEAR(theta2, expected, 0.01f);
        EXPECT_NEAR(d, 250.0f, 0.01f) << "within its bounds";
    }
    // A distance out of the bounds is clamped at the placement.
    Place({0, 0, 0}, {0, 0, 1}, 0, 90, 600);
    Follow({0, 0, 0}, {0, 0, 1}, -1);
    EXPECT_EQ(Step(camera, "MS_CAMERA_FOLLOW"), 1);
    EXPECT_NEAR(BkDistance(CameraAt(), {0, 0, 0}), 300.0f, 0.01f);
}

TEST_F(CameraSkills, DurationsBelowZeroNeverEndAndOthersEndOnceTheyHavePassed)
{
    Place({0, 0, 0}, {0, 0, 1}, 0, 90, 250);
    Follow({0, 0, 0}, {0, 0, 1}, -1);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(Step(camera, "MS_CAMERA_FOLLOW", 0.3f), 1) << i;
    camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    Follow({0, 0, 0}, {0, 0, 1}, 2);
    int steps = 0;
    while (Step(camera, "MS_CAMERA_FOLLOW", 0.25f) == 1 && steps < 100) {
        ++steps;
        // New parameters do not move the end.
        Follow({0, 0, 0}, {0, 0, 1}, 2);
    }
    // The timer starts at the first step: 2 s have passed at the ninth, it
    // ends at the first one after.
    EXPECT_EQ(steps, 9);
    EXPECT_EQ(camera->GetSkillSet()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
}

TEST_F(CameraSkills, TheInitialFollowPlacesOnceFromItsConfiguration)
{
    Script("skills.CameraInitFollow(cam, 0, 0, 0, 0, 0, 1)\n");
    EXPECT_EQ(camera->GetSkillSet()->ChangeSkill("MS_CAMERA_INIT_FOLLOW"), 0);
    EXPECT_NEAR_V3D(CameraAt(), 0, 0, 300, 1e-2f);
    EXPECT_EQ(camera->GetSkillSet()->m_parameters.numbers[2].real, 300.0f);
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 0, 0, 0, 0);
}

TEST_F(CameraSkills, TheFollowedActorIsACheckedReference)
{
    GrActor* hero = Character("hero", {100, 0, 50});
    Script("skills.CameraFollowActor(cam, hero, -1.0)\n");
    Place({100, 0, 50}, {0, 0, 1}, 0, 90, 250);
    Script("skills.CameraFollowActor(cam, hero, -1.0)\n");
    EXPECT_EQ(Step(camera, "MS_CAMERA_FOLLOW_ACTOR"), 1);
    EXPECT_NEAR_V3D(camera->GetTargetPoint(), 100, 0, 50, 1e-3f);
    // The actor goes: the skill fails instead of reading it.
    m_actors.erase(std::find(m_actors.begin(), m_actors.end(), hero));
    BkRefCounted::Release(hero);
    EXPECT_EQ(Step(camera, "MS_CAMERA_FOLLOW_ACTOR"), 0);
    EXPECT_EQ(camera->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
}

TEST_F(CameraSkills, OnAnotherActorOrWithoutTheirSiblingsTheCameraSkillsFail)
{
    GrActor* w = Character("w", {0, 0, 0});
    const std::string warned = CaptureOut([] { Script("skills.NewAddSkill(w, skills.MS_CAMERA_INIT, ())\n"); });
    EXPECT_NE(warned.find("Trying to insert  a skill that is incompatible with actor type\n"), std::string::npos);
    Script("skills.CameraInit(w, 0, 0, 0, 1, 0, 0, 0, 90, 100)\n");
    EXPECT_EQ(Step(w, "MS_CAMERA_INIT"), 0);
    EXPECT_EQ(w->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
    // A camera whose follow finds no MS_CAMERA_INIT to place with.
    auto* bare = new GrCamera();
    BkRefCounted::AddRef(bare);
    m_actors.push_back(bare);
    Script("bare = Actor()\n");
    ASSERT_EQ(GrLinkScriptObject(MainObject("bare"), bare), 1);
    Script("skills.NewAddSkill(bare, skills.MS_CAMERA_FOLLOW, (200.0, 300.0, 0.0))\n"
           "skills.CameraFollow(bare, 0, 0, 0, 0, 0, 1, -1)\n");
    EXPECT_EQ(Step(bare, "MS_CAMERA_FOLLOW"), 0);
    EXPECT_EQ(bare->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
}
