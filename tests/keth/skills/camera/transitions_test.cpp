// The camera's transitions: configured final angles, the player-move pair
// keeping the present angles, and the retiming behind the followed actor.
#include "cameraworld.h"

#include "kecamerainterpolateplayermove.h"
#include "kecameraretiming.h"

#include "w3dnode.h"

#include "kit/frame.h"

#include <cmath>

namespace {

using cameraworld::Angles;

const kit::V3d kPoint{0, 100, 0};
const kit::V3d kNorth{0, 0, 1};

struct Transitions : cameraworld::CameraWorld {
    void SetUp() override
    {
        CameraWorld::SetUp();
        Add("MS_CAMERA_INTERPOLATE_FOLLOW", "(30.0, 80.0, 300.0, 90.0, 200.0)");
        Add("MS_CAMERA_INTERPOLATE_CLIMB", "(-40.0, 100.0, 250.0, 90.0, 200.0)");
        Add("MS_CAMERA_INTERPOLATE_PLAYER_MOVE", "(300.0, 90.0, 200.0)");
        Add("MS_CAMERA_RETIMING", "(180.0, 80.0, 300.0, 200.0)");
    }
    // Steps of 0.1 s until the skill ends: their count (at most 60).
    int Run(const char* skill)
    {
        int steps = 1;
        while (Step(camera, skill) == 1 && steps < 60) {
            Give(kPoint, kNorth);
            ++steps;
        }
        return steps;
    }
};

TEST_F(Transitions, ConfiguredTransitionsEndAtTheirConfiguredPlace)
{
    const struct {
        const char* skill;
        Angles end;
    } cases[] = {
        {"MS_CAMERA_INTERPOLATE_CLIMB", {-40, 100, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skill);
        Place(kPoint, kNorth, 0, 90, 400);
        // The rates the state may write do not change the configured speed.
        SetSkillFloat6(camera, 0.001f);
        Give(kPoint, kNorth);
        EXPECT_LT(Run(c.skill), 60);
        const Angles a = AnglesAround(kPoint, kNorth);
        EXPECT_NEAR(a.theta1, c.end.theta1, 0.11f);
        EXPECT_NEAR(a.theta2, c.end.theta2, 0.11f);
        EXPECT_NEAR(a.distance, c.end.distance, 0.5f);
    }
}

// The settling into the wait turns to its configured horizontal angle and
// keeps the height and distance the camera has round the point (the height
// within the follow's band, the distance no nearer than the configured one),
// turning at its configured 90 degrees a second: no faster, and no slower
// either (a turn well round the point ends in about 1.5 s, not 3).
TEST_F(Transitions, TheSettlingIntoTheWaitTurnsBehindAndKeepsTheHeightAndDistance)
{
    constexpr float kTurn = 90.0f;  // the rotation speed configured above
    const struct {
        const char* what;
        Angles from, end;
        int most;  // steps of 0.1 s at most
    } cases[] = {
        {"level, farther off than configured", {0, 90, 400}, {30, 90, 400}, 6},
        {"high over the point (a wall was near)", {0, 40, 400}, {30, 75, 400}, 7},
        {"nearer than configured", {0, 80, 150}, {30, 80, 300}, 10},
        {"well round the point", {-100, 85, 450}, {30, 85, 450}, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        Place(kPoint, kNorth, c.from.theta1, c.from.theta2, c.from.distance);
        Give(kPoint, kNorth);
        const int steps = Run("MS_CAMERA_INTERPOLATE_FOLLOW");
        EXPECT_LE(steps, c.most) << "at its configured speed";
        EXPECT_GE(steps, int(std::fabs(c.end.theta1 - c.from.theta1) / kTurn / 0.1f) - 1) << "no faster than configured";
        const Angles a = AnglesAround(kPoint, kNorth);
        EXPECT_NEAR(a.theta1, c.end.theta1, 0.11f);
        EXPECT_NEAR(a.theta2, c.end.theta2, 0.11f);
        EXPECT_NEAR(a.distance, c.end.distance, 0.5f);
    }
}

TEST_F(Transitions, ThePlayerMoveKeepsThePresentAnglesAndEndsAtOnceWhenThere)
{
    // Already at its distance around an unchanged point: the first test ends it.
    Place(kPoint, kNorth, 50, 70, 300);
    Give(kPoint, kNorth);
    EXPECT_EQ(Step(camera, "MS_CAMERA_INTERPOLATE_PLAYER_MOVE"), 0);
    EXPECT_EQ(Status() & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    // Further off: only the distance changes.
    camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    Place(kPoint, kNorth, 50, 70, 500);
    Give(kPoint, kNorth);
    EXPECT_LT(Run("MS_CAMERA_INTERPOLATE_PLAYER_MOVE"), 60);
    const Angles a = AnglesAround(kPoint, kNorth);
    EXPECT_NEAR(a.theta1, 50.0f, 0.11f);
    EXPECT_NEAR(a.theta2, 70.0f, 0.11f);
    EXPECT_NEAR(a.distance, 300.0f, 0.5f);
}

TEST_F(Transitions, TheRetimingSwingsBehindTheFollowedActorsHeading)
{
    // Before any followed actor: the camera keeps its angles.
    Place(kPoint, kNorth, 40, 80, 300);
    Give(kPoint, kNorth);
    Step(camera, "MS_CAMERA_RETIMING");
    auto* retiming = Find<RetimingSkill>("MS_CAMERA_RETIMING");
    EXPECT_NEAR(retiming->m_finalTheta1, 40.0f, 0.01f);
    // The actor faces +x: 90 + 180 wraps to -90.
    GrActor* hero = Character("hero", {0, 0, 0});
    hero->GetNode()->GetFrame()->Rotate(kit::V3d{0, 1, 0}, 90.0f, kit::Combine::Precombine);
    camera->SetTarget(BkRef(hero));
    camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
    Place(kPoint, kNorth, 40, 80, 300);
    Give(kPoint, kNorth);
    EXPECT_LT(Run("MS_CAMERA_RETIMING"), 60);
    EXPECT_NEAR(retiming->m_finalTheta1, -90.0f, 0.01f);
    EXPECT_NEAR(AnglesAround(kPoint, kNorth).theta1, -90.0f, 0.11f);
}

// The retiming keeps the camera's height round the point it swings round,
// within the follow's band (75 to 105 degrees from straight above): not
// its height round the point it last looked at (a lock leaves that on the
// locked target), nor one the clear-eye pass gave it by a wall.
TEST_F(Transitions, TheRetimingKeepsTheHeightRoundThePointItSwingsRoundWithinTheFollowsBand)
{
    GrActor* hero = Character("hero", {0, 0, 0});
    camera->SetTarget(BkRef(hero));
    auto* retiming = Find<RetimingSkill>("MS_CAMERA_RETIMING");
    const struct {
        const char* what;
        float theta2;       // round the point
        kit::V3d lookedAt;  // the camera's target point before
        float swing;        // the final theta2
    } cases[] = {
        {"level with the point, having looked at a target 600 ahead", 90, {0, 100, 600}, 90},
        {"a little above, having looked at a target above and behind", 85, {0, 400, -500}, 85},
        {"high over him (a wall was near)", 30, {0, 100, 0}, 75},
        {"low", 130, {0, 100, 0}, 105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera->GetSkillSet()->ChangeSkill("MS_DO_NOTHING");
        Place(kPoint, kNorth, 40, c.theta2, 300);
        camera->SetTargetPoint(c.lookedAt);
        Give(kPoint, kNorth);
        Step(camera, "MS_CAMERA_RETIMING");
        EXPECT_NEAR(retiming->m_finalTheta2, c.swing, 0.01f);
    }
}

}  // namespace
