// The move-to-point skills driven as a level script: the point turned into
// the normal move's direction and distance at each Start, the wary walk,
// the obstacle line, and the other characters' bodies met on the way.
#include "skillworld.h"

#include "kenormalmovetopointavoidingobstaclesweapon.h"
#include "kenormalmovetopointsuspiciousweapon.h"
#include "kenormalmovetopointweapon.h"

#include "wcollisionset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using skillworld::Soup;

struct MoveToPoint : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
    void Add(const char* actor, const char* skill, const char* configuration)
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + skill + ", " + configuration + ")\n")
                   .c_str());
    }
    static const kit::Sphere& Body(GrActor* actor)
    {
        return actor->GetNode()->GetCollisionSet().GetLevel(0)->front()->GetWorldSphere();
    }
    // The distance between the centres of the two bodies (their root
    // collision volumes) less their radii: below 0 they overlap.
    static float Clearance(GrActor* a, GrActor* b)
    {
        return kit::V3dLength(Body(a).center - Body(b).center) - Body(a).radius - Body(b).radius;
    }
    // The same along the axis on which the centres lie furthest apart: the
    // clearance of the boxes round the bodies.
    static float BoxClearance(GrActor* a, GrActor* b)
    {
        const kit::V3d d = Body(a).center - Body(b).center;
        return std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}) - Body(a).radius - Body(b).radius;
    }
};

}  // namespace

TEST_F(MoveToPoint, TheSkillsAndFunctionsAreRegistered)
{
    EXPECT_EQ(Repr("(skills.MS_NORMAL_MOVE_TO_POINT_WEAPON, skills.MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON, "
                   "skills.MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON)"),
              "(2051, 510, 2052)");
    EXPECT_EQ(Repr("skills.NormalMoveToPointSuspiciousWeapon.__doc__"), "'This function is not documented'");
    ASSERT_NE(Character("w", {0, 0, 0}), nullptr);
    EXPECT_EQ(ErrorOf("skills.NewAddSkill(w, skills.MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON, ('a', 'b', 'c'))"),
              "TypeError: NormalMoveToPointSuspiciousWeaponInit() takes exactly 4 arguments (3 given)");
}

TEST_F(MoveToPoint, PointsAboveAndNearEndAtOnceWithoutMovingAndFarPointsAreReached)
{
    const struct {
        const char* skill;
        const char* function;
        kit::V3d point;
        BkInt32 firstStep;
        float zAfter;
    } cases[] = {
        {"MS_NORMAL_MOVE_TO_POINT_WEAPON", "NormalMoveToPointWeapon", {0, 500, 0}, 0, 0.0f},      // straight above: distance 0
        {"MS_NORMAL_MOVE_TO_POINT_WEAPON", "NormalMoveToPointWeapon", {0, 0, 4}, 0, 0.0f},        // within 5: ends unmoved
        {"MS_NORMAL_MOVE_TO_POINT_WEAPON", "NormalMoveToPointWeapon", {0, 0, 500}, 1, 10.0f},     // 100 a second for 0.1 s
        {"MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON", "NormalMoveToPointAvoidingObstaclesWeapon", {0, 0, 500}, 1, 10.0f},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "w" + std::to_string(n++);
        GrActor* w = Character(name.c_str(), {0, 0, 0});
        Add(name.c_str(), c.skill, "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM')");
        const std::string call = std::string("skills.") + c.function + "(" + name + ", " + std::to_string(c.point.x) + ", " + std::to_string(c.point.y) + ", " +
                                 std::to_string(c.point.z) + ", 100)\n";
        Script(call.c_str());
        EXPECT_EQ(Step(w, c.skill), c.firstStep) << name;
        EXPECT_NEAR(Where(w).z, c.zAfter, 1e-3f) << name;
        EXPECT_NEAR(Where(w).x, 0.0f, 1e-3f) << name;
        EXPECT_TRUE(std::isfinite(Where(w).x) && std::isfinite(Where(w).z)) << name;
    }
}

TEST_F(MoveToPoint, APointTooFarToMeasureFailsWithoutMoving)
{
    // The distance to 1e30 overflows a float: the move fails (the ground
    // cannot be looked for there) and the actor stays.
    const char* points[] = {"1e30, 0, 0", "0, 0, -1e30", "3e38, 0, -3e38"};
    int n = 0;
    for (const char* point : points) {
        SCOPED_TRACE(point);
        const std::string name = "far" + std::to_string(n++);
        GrActor* w = Character(name.c_str(), {0, 0, 0});
        Add(name.c_str(), "MS_NORMAL_MOVE_TO_POINT_WEAPON", "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM')");
        Script(("skills.NormalMoveToPointWeapon(" + name + ", " + point + ", 100)\n").c_str());
        EXPECT_EQ(Step(w, "MS_NORMAL_MOVE_TO_POINT_WEAPON"), 0);
        EXPECT_EQ(SetOf(w)->m_status & (MS_FAILED | MS_SUCCEEDED), BkUInt32(MS_FAILED));
        EXPECT_EQ(SetOf(w)->m_error, MS_ERROR_GENERIC_MOVE_GROUND_HEIGHT_FAILED);
        EXPECT_NEAR(Where(w).x, 0.0f, 1e-6f);
        EXPECT_NEAR(Where(w).z, 0.0f, 1e-6f);
        // A point in reach afterwards walks again.
        Script(("skills.NormalMoveToPointWeapon(" + name + ", 0, 0, 500, 100)\n").c_str());
        EXPECT_EQ(Step(w, "MS_NORMAL_MOVE_TO_POINT_WEAPON"), 1);
    }
}

TEST_F(MoveToPoint, ThePointSentAgainIsMeasuredFromWhereTheActorStands)
{
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_MOVE_TO_POINT_WEAPON", "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM')");
    Script("skills.NormalMoveToPointWeapon(w, 0, 0, 100, 100)\n");
    EXPECT_EQ(Step(w, "MS_NORMAL_MOVE_TO_POINT_WEAPON", 0.2f), 1);
    const float walked = Where(w).z;
    EXPECT_GT(walked, 1.0f);
    Script("skills.NormalMoveToPointWeapon(w, 0, 0, 100, 100)\n");
    EXPECT_EQ(Step(w, "MS_NORMAL_MOVE_TO_POINT_WEAPON", 0.1f), 1);
    EXPECT_NEAR(SetOf(w)->m_parameters.numbers[1].real, 100.0f - walked, 1e-3f) << "the remaining way, not the first";
    EXPECT_NEAR(SetOf(w)->m_parameters.vectors[0][2], 1.0f, 1e-6f) << "the point became the direction";
}

TEST_F(MoveToPoint, AWaryRequestAboveWalkingSpeedRunsAsUsual)
{
    const struct {
        float speed;
        BkInt32 wary;
    } cases[] = {{150.0f, 1}, {200.0f, 1}, {250.0f, 0}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "w" + std::to_string(n++);
        GrActor* w = Character(name.c_str(), {0, 0, 0});
        Add(name.c_str(), "MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON",
            "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM', 'ID_WARY_ANM')");
        Script(("skills.NormalMoveToPointSuspiciousWeapon(" + name + ", 0, 0, 1000, " + std::to_string(c.speed) +
                ", 1)\n")
                   .c_str());
        EXPECT_EQ(Step(w, "MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON"), 1) << c.speed;
        auto* skill = static_cast<NormalMoveToPointSuspiciousWeaponSkill*>(
            SetOf(w)->FindSkill("MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON"));
        EXPECT_EQ(skill->m_wary, c.wary) << c.speed;
        EXPECT_EQ(skill->m_waryName, "ID_WARY_ANM");
        EXPECT_EQ(skill->m_animName, c.wary ? "" : "ID_RUN_ANM") << c.speed;
    }
}

TEST_F(MoveToPoint, AnObstacleOnTheLineAHundredUpFailsWithCodeTwo)
{
    Soup soup;
    soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
    soup.Quad({-1000, 0, 20}, {1000, 0, 20}, {1000, 300, 20}, {-1000, 300, 20}, 0);
    Use(soup);
    GrActor* w = Character("w", {0, 0, 0});
    Add("w", "MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON", "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM')");
    Script("skills.NormalMoveToPointAvoidingObstaclesWeapon(w, 0, 0, 500, 300)\n");
    EXPECT_EQ(Step(w, "MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON", 0.1f), 0);
    EXPECT_EQ(SetOf(w)->m_status & MS_FAILED, BkUInt32(MS_FAILED));
    EXPECT_EQ(SetOf(w)->m_error, 2);
    EXPECT_NEAR(Where(w).z, 0.0f, 1e-3f);
}

// Each move to a point, the simple lock moves among them, meets another
// character's body (straight ahead, or a little aside, so that the walk
// would graze it) at 10, 30 and 240 frames a second: it stops short of it,
// the bodies never overlapping, and fails as at an obstacle, unmoved, so
// that its caller turns it round. Before, the walk went through the body.
TEST_F(MoveToPoint, EachMoveToAPointStopsShortOfAnotherCharacterAndFailsAsAtAnObstacle)
{
    struct Skill {
        const char* skill;
        const char* configuration;
        const char* call;  // printf format: name, then x, then the same x
    };
    const Skill skills[] = {
        {"MS_NORMAL_MOVE_TO_POINT_WEAPON", "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM')",
         "skills.NormalMoveToPointWeapon(%s, %g, 0, 600, 150)\n"},
        {"MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON", "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM')",
         "skills.NormalMoveToPointAvoidingObstaclesWeapon(%s, %g, 0, 600, 150)\n"},
        {"MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON", "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM', 'ID_WARY_ANM')",
         "skills.NormalMoveToPointSuspiciousWeapon(%s, %g, 0, 600, 120, 1)\n"},
        // A side step to its left, the target east of it: north.
        {"MS_SIMPLE_STRAFE_LOCK_WEAPON", "('FIRST', 'SECOND')",
         "skills.SimpleLockStrafeWeapon(%s, %g - 500, 60, 0, 150, 600, 0, 1)\n"},
        // Towards the target, north of it.
        {"MS_SIMPLE_LOCK_MOVE_WEAPON", "('FIRST', 'SECOND')",
         "skills.SimpleLockMoveWeapon(%s, %g, 60, 600, 150, 600, 0, 1)\n"},
    };
    const float asides[] = {0.0f, 50.0f};
    const float frames[] = {0.1f, 1.0f / 30.0f, 1.0f / 240.0f};
    int n = 0;
    for (const Skill& s : skills)
        for (float aside : asides)
            for (float seconds : frames) {
                SCOPED_TRACE(std::string(s.skill) + ", aside " + std::to_string(aside) + ", frame " +
                             std::to_string(seconds));
                const std::string name = "w" + std::to_string(n);
                const float x = -1800.0f + 120.0f * float(n++);
                GrActor* w = Character(name.c_str(), {x, 0, 0});
                GrActor* other = Character(("o" + name).c_str(), {x + aside, 0, 200});
                ASSERT_EQ(m_spy->AddActor(other), 1);
                Add(name.c_str(), s.skill, s.configuration);
                char call[200];
                std::snprintf(call, sizeof call, s.call, name.c_str(), x);
                Script(call);
                float nearest = 1.0e9f, boxes = 1.0e9f;
                BkInt32 result = 1;
                for (int k = 0; k < int(4.0f / seconds) && result == 1; ++k) {
                    result = Step(w, s.skill, seconds);
                    nearest = std::min(nearest, Clearance(w, other));
                    boxes = std::min(boxes, BoxClearance(w, other));
                }
                EXPECT_GE(nearest, -0.01f) << "the bodies overlapped";
                if (aside == 0.0f) {
                    // Head on it stops at the body and fails as at an
                    // obstacle. (A little aside it slides round the body's
                    // side and goes on, as along a wall.)
                    EXPECT_EQ(result, 0);
                    // Within a step of the boxes round the bodies, at least.
                    EXPECT_LT(boxes, 150.0f * seconds + 1.0f) << "it stopped short of the body";
                    EXPECT_EQ(SetOf(w)->m_status & MS_FAILED, BkUInt32(MS_FAILED));
                    EXPECT_EQ(SetOf(w)->m_error, MS_ERROR_MOVE_WEAPON_OBSTACLE_DETECTED);
                    EXPECT_NEAR(Where(w).x, x, 1e-3f);
                }
                EXPECT_EQ(m_spy->RemoveActor(other), 1);
            }
}

// A move to a point bent round another character's body on its way (a little
// aside of its line) still gets to the point, at 10, 30 and 240 frames a
// second: only the headway each step makes towards the point counts off the
// way left. Before, every bent step took its whole planned length off it,
// and the move "arrived" short of the point.
TEST_F(MoveToPoint, AMoveBentRoundABodyOnItsWayStillGetsToThePoint)
{
    const float frames[] = {0.1f, 1.0f / 30.0f, 1.0f / 240.0f};
    int n = 0;
    for (float seconds : frames) {
        SCOPED_TRACE("frame " + std::to_string(seconds));
        const std::string name = "b" + std::to_string(n);
        const float x = -1500.0f + 400.0f * float(n++);
        GrActor* w = Character(name.c_str(), {x, 0, 0});
        GrActor* other = Character(("o" + name).c_str(), {x + 40.0f, 0, 200});
        ASSERT_EQ(m_spy->AddActor(other), 1);
        Add(name.c_str(), "MS_NORMAL_MOVE_TO_POINT_WEAPON", "('ID_WALK_ANM', 'ID_MID_ANM', 'ID_RUN_ANM')");
        char call[200];
        std::snprintf(call, sizeof call, "skills.NormalMoveToPointWeapon(%s, %g, 0, 600, 150)\n", name.c_str(), x);
        Script(call);
        BkInt32 result = 1;
        float bent = 0.0f;
        for (int k = 0; k < int(8.0f / seconds) && result == 1; ++k) {
            result = Step(w, "MS_NORMAL_MOVE_TO_POINT_WEAPON", seconds);
            bent = std::max(bent, std::fabs(Where(w).x - x));
        }
        EXPECT_GT(bent, 1.0f) << "the body did not bend the walk";
        EXPECT_EQ(SetOf(w)->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
        EXPECT_NEAR(Where(w).z, 600.0f, 6.0f) << "at " << Where(w).x << ", " << Where(w).z;
        EXPECT_EQ(m_spy->RemoveActor(other), 1);
    }
}
