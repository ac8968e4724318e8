// The move-to-point skills driven as a level script: the point turned into
// the normal move's direction and distance at each Start, the wary walk,
// and the obstacle line.
#include "skillworld.h"

#include "kenormalmovetopointavoidingobstaclesweapon.h"
#include "kenormalmovetopointsuspiciousweapon.h"
#include "kenormalmovetopointweapon.h"

namespace {

using skillworld::Soup;

struct MoveToPoint : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
    void Add(const char* actor, const char* skill, const char* configuration)
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + skill + ", " + configuration + ")\n")
                   .c_str());
    }
};

}  // namespace

TEST_F(MoveToPoint, TheSkillsAndFunctionsAreRegistered)
{
    EXPECT_EQ(Repr("(skills.MS_NORMAL_MOVE_TO_POINT_WEAPON, skills.MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON, "
                   "skills.MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON)"),
              "(2051, 510, 2052)");
    EXPECT_EQ(Repr("skills.NormalMoveToPointSuspiciousWeapon.__doc__"), "'This function is not documented'");
    GrActor* w = Character("w", {0, 0, 0});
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
