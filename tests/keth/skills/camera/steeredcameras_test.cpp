// The cameras the player steers: the orbit at rates with its limits and its
// eased distance, the free camera on real time that never tips over, the
// settings tool's arrow and screen lines.
#include "cameraworld.h"

#include "kecamerafly.h"
#include "kecameraplayermove.h"
#include "kecamerasettingfly.h"

#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "bkrealtimer.h"
#include "bkvector.h"
#include "grstatemachine.h"
#include "w3dscenehooks.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using cameraworld::Angles;

const kit::V3d kPoint{0, 100, 0};

// A hero state that keeps itself: the hero's state is set by hand.
class HeldState : public GrState {
public:
    explicit HeldState(BkUInt32 id) : GrState(id) {}
    BkInt32 Execute(GrActor*) override { return 1; }
    BkUInt32 NextState(GrActor*) override { return GetId(); }
};

// The player's orbit goes low: its point stands higher, clear of the floor.
const kit::V3d kHigh{0, 300, 0};

struct PlayerMove : cameraworld::CameraWorld {
    void SetUp() override
    {
        CameraWorld::SetUp();
        Add("MS_CAMERA_PLAYER_MOVE", "(400.0, 100.0)");
        Add("MS_CAMERA_CONTROL", "(400.0, 100.0)");
    }
    // The rates of one frame around the point from +z, as the state writes
    // them, and the step.
    BkInt32 Turn(const char* skill, float theta1Rate, float theta2Rate)
    {
        SetSkillVector0(camera, &kHigh.x);
        const kit::V3d o{0, 0, 1};
        SetSkillVector1(camera, &o.x);
        SetSkillFloat0(camera, theta1Rate);
        SetSkillFloat1(camera, theta2Rate);
        return Step(camera, skill);
    }
};

TEST_F(PlayerMove, TheOrbitKeepsItsLimitsAndEasesItsDistance)
{
    for (const char* skill : {"MS_CAMERA_PLAYER_MOVE", "MS_CAMERA_CONTROL"}) {
        SCOPED_TRACE(skill);
        // theta2 118 at 60 a second for 0.1 s: 120, not 124; D 300 towards
        // 400 at 100 a second: 310.
        Place(kHigh, {0, 0, 1}, 30, 118, 300);
        EXPECT_EQ(Turn(skill, 0, 60), 1);
        Angles a = AnglesAround(kHigh, {0, 0, 1});
        EXPECT_NEAR(a.theta2, 120.0f, 0.02f);
        EXPECT_NEAR(a.distance, 310.0f, 0.05f);
        EXPECT_NEAR(a.theta1, 30.0f, 0.02f);
        // Up: at most 5 from straight above; theta1 wraps through 180.
        Place(kHigh, {0, 0, 1}, 178, 8, 400);
        EXPECT_EQ(Turn(skill, 50, -60), 1);
        a = AnglesAround(kHigh, {0, 0, 1});
        EXPECT_NEAR(a.theta2, 5.0f, 0.05f);
        EXPECT_NEAR(a.theta1, -177.0f, 0.05f);
        EXPECT_NEAR(a.distance, 400.0f, 0.05f);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    }
}

TEST_F(PlayerMove, WhileTheHeroWaitsTheCameraStaysOnHisFrontHalf)
{
    auto* hero = Character<VarekSolvane>("hero", kHigh);
    hero->GetStateMachine()->AddState(new HeldState(HEROSTATE_NORMAL_WAIT_WEAPON));
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    camera->SetTarget(BkRef(hero));
    Place(kHigh, {0, 0, 1}, 85, 90, 400);
    EXPECT_EQ(Turn("MS_CAMERA_PLAYER_MOVE", 100, 0), 1);  // 95 asked
    EXPECT_NEAR(AnglesAround(kHigh, {0, 0, 1}).theta1, 90.0f, 0.02f);
    // Walking, it goes round.
    hero->GetStateMachine()->AddState(new HeldState(HEROSTATE_NORMAL_MOVE_WEAPON));
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_MOVE_WEAPON);
    EXPECT_EQ(Turn("MS_CAMERA_PLAYER_MOVE", 100, 0), 1);
    EXPECT_NEAR(AnglesAround(kHigh, {0, 0, 1}).theta1, 100.0f, 0.02f);
}

struct Fly : cameraworld::CameraWorld {
    BkRealTimer* real = nullptr;
    void SetUp() override
    {
        CameraWorld::SetUp();
        real = BkRealTimer::Instance();
        m_savedReal = real->m_frameTime;
        Add("MS_CAMERA_FLY", "(0.0, 200.0, 0.0, 0.0, 0.0, 1.0)");
        Add("MS_CAMERA_SETTING_FLY", "()");
    }
    void TearDown() override
    {
        real->m_frameTime = m_savedReal;
        CameraWorld::TearDown();
    }
    // One frame of `game` seconds of game time and `realSeconds` of real
    // time with the state's five amounts.
    BkInt32 FlyStep(float pitch, float yaw, float forward, float game = 0.1f, float realSeconds = 0.1f)
    {
        real->m_frameTime = realSeconds;
        SetSkillFloat0(camera, pitch);
        SetSkillFloat1(camera, yaw);
        SetSkillFloat2(camera, forward);
        SetSkillFloat3(camera, 0.0f);
        SetSkillFloat4(camera, 0.0f);
        return Step(camera, "MS_CAMERA_FLY", game);
    }
    float m_savedReal = 0.0f;
};

TEST_F(Fly, TheFreeCameraMovesAtRealSpeedAndResumesWhereItStopped)
{
    // Created at its configured start, looking along +z.
    EXPECT_NEAR_V3D(CameraAt(), 0, 200, 0, 1e-3f);
    // Game speed 0.5: 0.05 s of game time in a 0.1 s real frame; 100 a
    // second forward moves 10.
    EXPECT_EQ(FlyStep(0, 0, 100, 0.05f, 0.1f), 1);
    EXPECT_NEAR_V3D(CameraAt(), 0, 200, 10, 1e-3f);
    // A yaw of 90 a second for 1 s turns it about the vertical on the spot.
    EXPECT_EQ(FlyStep(0, 90, 0, 1.0f, 1.0f), 1);
    EXPECT_NEAR_V3D(CameraAt(), 0, 200, 10, 1e-3f);
    EXPECT_NEAR_V3D(CameraLooks(), 1, 0, 0, 1e-3f);
    // Away and back without a followed actor: it resumes there.
    camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    Place(kPoint, {0, 0, 1}, 0, 90, 300);
    EXPECT_EQ(FlyStep(0, 0, 0), 1);
    EXPECT_NEAR_V3D(CameraAt(), 0, 200, 10, 1e-3f);
    EXPECT_NEAR_V3D(CameraLooks(), 1, 0, 0, 1e-3f);
}

TEST_F(Fly, APitchThatWouldTipTheCameraOverIsUndone)
{
    // 60 degrees down, then 60 more: the second would turn up past 90 from
    // the vertical.
    EXPECT_EQ(FlyStep(60, 0, 0, 1.0f, 1.0f), 1);
    const kit::V3d looks = CameraLooks();
    EXPECT_NEAR(std::fabs(looks.y), std::sin(60.0f * 3.14159265f / 180.0f), 1e-3f);
    EXPECT_EQ(FlyStep(60, 0, 0, 1.0f, 1.0f), 1);
    EXPECT_NEAR_V3D(CameraLooks(), looks.x, looks.y, looks.z, 1e-3f);
    const kit::V3d up = camera->GetWorkingFrame()->GetLTM()->up;
    EXPECT_GT(up.y, 0.0f);
}

TEST_F(Fly, AStepThatIsNotFiniteOrWouldOverflowIsRefused)
{
    // The speed that setcamtranslationspeed 3e38 once gave: 3e38 a second,
    // then a NaN and an infinite turn.
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const struct {
        float pitch, yaw, forward;
    } steps[] = {{0, 0, 3e38f}, {0, 0, 3e38f}, {0, 0, 3e38f}, {nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    for (const auto& step : steps) {
        EXPECT_EQ(FlyStep(step.pitch, step.yaw, step.forward, 1.0f, 1.0f), 1);
        const kit::Matrix* m = camera->GetWorkingFrame()->GetLTM();
        EXPECT_TRUE(GrCamera::IsFiniteFrame(*m));
        EXPECT_TRUE(GrCamera::IsFiniteFrame(*camera->GetNode()->GetFrame()->GetLTM()));
    }
    // The first step was taken as far as the level's box (the floor's, 2000
    // round the origin, less the near plane's room); the others stayed there.
    EXPECT_NEAR(CameraAt().z, 1985.0f, 0.01f);
    EXPECT_NEAR_V3D(CameraLooks(), 0, 0, 1, 1e-3f);
    // It flies on from there.
    EXPECT_EQ(FlyStep(0, 0, -3e38f, 1.0f, 1.0f), 1);
    EXPECT_NEAR(CameraAt().z, -1985.0f, 0.01f);
}

TEST_F(Fly, TheSettingsToolPrintsItsThreeLinesWhileItFollowsAnActor)
{
    static char buffer[3][100];
    static int next = 0;
    next = 0;
    W3dSceneHooks& hooks = W3dGetSceneHooks();
    auto saved = hooks.nextPrintLine;
    hooks.nextPrintLine = []() -> char* { return next < 3 ? buffer[next++] : nullptr; };
    GrActor* hero = Character("hero", {100, 0, 0});
    Place({100, 100, 0}, {0, 0, 1}, 0, 90, 300);
    camera->SetTarget(BkRef(hero));
    real->m_frameTime = 1.0f;
    const kit::V3d still{0, 0, 0};
    const kit::V3d aimUp{0, 10, 0};
    SetSkillVector3(camera, &still.x);
    SetSkillVector2(camera, &aimUp.x);
    EXPECT_EQ(Step(camera, "MS_CAMERA_SETTING_FLY"), 1);
    hooks.nextPrintLine = saved;
    ASSERT_EQ(next, 3);
    EXPECT_EQ(std::string(buffer[0]),
              "AimedPointPosition:\n\tAbsolute\t 100.000000\t\t\t 110.000000\t\t\t 0.000000\n");
    const kit::V3d origin = hero->GetNode()->GetReferenceFrame()->GetLTM()->pos;
    char relative[100];
    std::snprintf(relative, sizeof relative, "\tRelative\t %f\t\t\t %f\t\t\t %f\n", 0.0, 110.0 - origin.y, 0.0);
    EXPECT_EQ(std::string(buffer[1]), relative);
    EXPECT_EQ(std::string(buffer[2]).rfind("CameraOrientation\t ", 0), 0u);
    // The camera stays and looks at the aimed point; the arrow stands on it
    // and goes with the skill.
    EXPECT_NEAR_V3D(CameraAt(), 100, 100, 300, 1e-2f);
    auto* tool = Find<SettingFlyCameraSkill>("MS_CAMERA_SETTING_FLY");
    ASSERT_NE(tool->m_arrow.Get(), nullptr);
    EXPECT_NE(tool->m_arrow.Get()->GetParent(), nullptr);
    kit::V3d arrowAt{};
    tool->m_arrow.Get()->GetWorldPosition(&arrowAt);
    EXPECT_NEAR_V3D(arrowAt, 100, 110, 0, 1e-2f);
    camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    EXPECT_EQ(tool->m_arrow.Get()->GetParent(), nullptr);
}

}  // namespace
