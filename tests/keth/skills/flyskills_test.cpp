// The fly skills on an animated actor: the flight's steps and its last exact
// step, flights too short to start, the flight to a point with and without
// an animation, the turn of the rotating flight, degenerate directions and
// speeds, and flights passing through geometry.
#include "traversalrig.h"

#include "kegenericfly.h"
#include "kesimplefly.h"
#include "kesimpleflytopoint.h"
#include "kesimpleflytopointnoanim.h"
#include "kesimpleflytopointrotate.h"

#include "rdchanneldata.h"

#include <cmath>
#include <string>

namespace {

// Shared ground for tests that each put one or more fly skills on an actor, write the flight's
// vectors and numbers into its parameters, and then step the skill by name. A step returns 1 while
// the flight runs and 0 once it has ended; the status bits then tell success from failure.
// Parameters must be written before the first step. SetUp gives every test a floor and a
// one-second animation that travels 100 along +z, so its own speed is 100 units a second, the
// figure the speed factor is measured against.
struct FlySkills : traversaltest::TraversalRig {
    void SetUp() override
    {
        TraversalRig::SetUp();
        soup::Soup floor;
        floor.Floor(-2000, -2000, 2000, 2000, 0, 1);
        Use(floor);
        Animation("T_FLY_ANM", 1.0f, {0, 0, 100});
    }
    static bool Finite(const kit::V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
};

}  // namespace

TEST_F(FlySkills, AHundredAtFiftyInStepsOfFifteenThenTheRestExactly)
{
    GrActor* a = Actor({0, 0, 0});
    auto* fly = AddSkill<GenericFlySkill>(a, {{0, "T_FLY_ANM"}});
    WriteVector(a, 0, {1, 0, 0});
    WriteVector(a, 1, {1, 0, 0});
    WriteNumber(a, 0, 50.0f);
    WriteNumber(a, 1, 100.0f);
    // Each step lasts 300 ms, so at speed 50 it covers 15. Six steps reach 90; a full seventh
    // would reach 105, so it is cut to the 10 that remain.
    const float expected[] = {15, 30, 45, 60, 75, 90, 100};
    for (float x : expected) {
        ASSERT_EQ(Step(a, "MS_GENERIC_FLY", 300), 1) << x;
        EXPECT_NEAR(Where(a).x, x, 1e-3f);
        EXPECT_NEAR(Where(a).y, 0.0f, 1e-5f);
    }
    // The step that arrives still returns 1; the end is only reported by the next one, which must
    // not move the actor.
    EXPECT_EQ(Step(a, "MS_GENERIC_FLY", 300), 0);
    EXPECT_EQ(a->GetSkillSet()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED));
    EXPECT_NEAR(Where(a).x, 100.0f, 1e-3f);
    // The looping animation is played at the flight's speed: half its own.
    RdAnimChannelData* data = a->GetAnimController()->GetAnimChannelData(fly->m_channelId);
    ASSERT_NE(data, nullptr);
    // The flight's 50 units a second over the animation's 100 gives 0.5.
    EXPECT_NEAR(data->GetSpeedFactor(), 0.5f, 1e-5f);
    // The actor faces the orientation, flattened.
    EXPECT_NEAR(Facing(a).x, 1.0f, 1e-4f);
}

TEST_F(FlySkills, FlightsTooShortSucceedWithoutMoving)
{
    struct Case {
        const char* skill;
        kit::V3d point;  // the direction for the generic flight, the point for the others
        float distance;
    };
    const Case cases[] = {
        {"MS_GENERIC_FLY", {0, 0, 1}, 4.0f},
        {"MS_GENERIC_FLY", {0, 0, 1}, -3.0f},  // below -0.01: the smallest distance
        {"MS_SIMPLE_FLY_TO_POINT", {3, 0, 0}, 0.0f},
        {"MS_SIMPLE_FLY_TO_POINT_NO_ANIM", {0, 3, 0}, 0.0f},
        {"MS_SIMPLE_FLY_TO_POINT_ROTATE", {0, 0, 3}, 0.0f},
    };
    for (const Case& c : cases) {
        GrActor* a = Actor({0, 0, 0});
        AddSkill<GenericFlySkill>(a, {{0, "T_FLY_ANM"}});
        AddSkill<SimpleFlyToPointSkill>(a, {{0, "T_FLY_ANM"}});
        AddSkill<SimpleFlyToPointNoAnimSkill>(a);
        // All four skills go on each actor so that one body serves every row; only the skill named
        // by the row is stepped.
        AddSkill<SimpleFlyToPointRotateSkill>(a, {{0, "T_FLY_ANM"}});
        WriteVector(a, 0, c.point);
        // The second vector is the orientation for the generic flight and the look-at point for
        // the rotating one, so here the look-at falls on the target itself.
        WriteVector(a, 1, c.point);
        WriteNumber(a, 0, 50.0f);
        WriteNumber(a, 1, c.distance);
        // The very first step already returns 0: being too close counts as having arrived, not as
        // a failure.
        EXPECT_EQ(Step(a, c.skill), 0) << c.skill;
        EXPECT_EQ(a->GetSkillSet()->m_status & MS_SUCCEEDED, BkUInt32(MS_SUCCEEDED)) << c.skill;
        EXPECT_NEAR_V3D(Where(a), 0, 0, 0, 1e-5f);
    }
}

TEST_F(FlySkills, TheFlightToAPointWithoutAnimationReachesIt)
{
    GrActor* a = Actor({0, 0, 0});
    AddSkill<SimpleFlyToPointNoAnimSkill>(a);
    WriteVector(a, 0, {0, 30, 0});
    WriteNumber(a, 0, 100.0f);
    std::vector<BkInt32> results;
    for (int k = 0; k < 5; ++k)
        results.push_back(Step(a, "MS_SIMPLE_FLY_TO_POINT_NO_ANIM"));
    // A default step is 100 ms, so speed 100 covers 10 a step: 10, 20, 30, then an ending step.
    // The fifth shows that stepping a finished flight again neither restarts it nor moves the
    // actor.
    EXPECT_EQ(results, (std::vector<BkInt32>{1, 1, 1, 0, 0}));
    EXPECT_NEAR_V3D(Where(a), 0, 30, 0, 1e-3f);
    // Nothing was played.
    EXPECT_TRUE(m_recorders.back()->calls.empty());
}

TEST_F(FlySkills, TheFlightToAPointWithItsAnimationFacesTheWayItFlies)
{
    GrActor* a = Actor({0, 0, 0});
    AddSkill<SimpleFlyToPointSkill>(a, {{0, "T_FLY_ANM"}});
    // A 3-4-5 triangle: the point is exactly 50 away, which is two steps of 25 at this speed.
    WriteVector(a, 0, {-40, 30, 0});
    WriteNumber(a, 0, 250.0f);
    while (Step(a, "MS_SIMPLE_FLY_TO_POINT"))
        ;
    EXPECT_NEAR_V3D(Where(a), -40, 30, 0, 1e-3f);
    // The facing is flattened before use. The unflattened direction would give an x of -0.8
    // instead of -1.
    EXPECT_NEAR(Facing(a).x, -1.0f, 1e-4f);
    // A single entry proves the animation is started once and not again on every step.
    EXPECT_EQ(m_recorders.back()->calls, (std::vector<std::string>{"start T_FLY_ANM 1"}));
}

TEST_F(FlySkills, TheRotatingFlightFacesTheHalfwayTurnHalfwayThrough)
{
    GrActor* a = Actor({0, 0, 0});
    AddSkill<SimpleFlyToPointRotateSkill>(a, {{0, "T_FLY_ANM"}});
    // Twenty along +z, ending facing +x.
    WriteVector(a, 0, {0, 0, 20});
    WriteVector(a, 1, {100, 0, 20});
    WriteNumber(a, 0, 10.0f);
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ(Step(a, "MS_SIMPLE_FLY_TO_POINT_ROTATE"), 1);
    EXPECT_NEAR(Where(a).z, 10.0f, 1e-3f);
    // Ten of twenty flown: this step faces the spherical halfway.
    ASSERT_EQ(Step(a, "MS_SIMPLE_FLY_TO_POINT_ROTATE"), 1);
    // The turn follows the distance already flown when the step begins: 10 / 20 = 0.5, although
    // this step itself moves on to 11. Halfway between +z and +x is 45 degrees, where both
    // components are the square root of 0.5.
    const kit::V3d at = Facing(a);
    EXPECT_NEAR(at.x, std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(at.z, std::sqrt(0.5f), 1e-3f);
    // It stops once less than five remain.
    while (Step(a, "MS_SIMPLE_FLY_TO_POINT_ROTATE"))
        ;
    // At 15 exactly five remain, which is not less than five, so one more step of 1 is flown and
    // the flight ends at 16.
    EXPECT_NEAR(Where(a).z, 16.0f, 1e-3f);
}

TEST_F(FlySkills, DegenerateDirectionsGiveNoNaN)
{
    struct Case {
        kit::V3d target, lookAt;
    };
    const Case cases[] = {
        {{0, 0, 50}, {0, 0, 50}},    // look-at on the target
        {{0, 50, 0}, {30, 50, 0}},   // straight up
        {{0, 50, 0}, {0, 90, 0}},    // straight up looking further up
        {{20, 0, 20}, {20, -60, 20}},  // final facing straight down
    };
    for (const Case& c : cases) {
        GrActor* a = Actor({0, 0, 0});
        AddSkill<SimpleFlyToPointRotateSkill>(a, {{0, "T_FLY_ANM"}});
        WriteVector(a, 0, c.target);
        WriteVector(a, 1, c.lookAt);
        WriteNumber(a, 0, 100.0f);
        // Sent twice: the interpolator is made anew.
        Step(a, "MS_SIMPLE_FLY_TO_POINT_ROTATE");
        // The first flight is still under way here, so this second send has to replace its
        // interpolator and not carry on with the old one.
        WriteVector(a, 0, c.target);
        WriteVector(a, 1, c.lookAt);
        WriteNumber(a, 0, 100.0f);
        int steps = 0;
        // The count bounds a flight that would never end: reaching 100 leaves the loop and fails
        // the check below.
        while (Step(a, "MS_SIMPLE_FLY_TO_POINT_ROTATE") && ++steps < 100) {
            ASSERT_TRUE(Finite(Where(a)));
            ASSERT_TRUE(Finite(Facing(a)));
        }
        EXPECT_LT(steps, 100);
        // The loop body is skipped for the step that returns 0, so the final facing needs its own
        // check.
        EXPECT_TRUE(Finite(Facing(a)));
    }
}

TEST_F(FlySkills, AFlightToAPointTooFarToMeasureFailsWithoutMoving)
{
    // The distance to 1e30 overflows a float: the flight fails, the caller
    // sees the failed bit, and the actor stays.
    struct Case {
        const char* skill;
        kit::V3d target;
    };
    // The components themselves fit in a float, but their squares do not: 1e30 squared is 1e60,
    // against a largest float of about 3.4e38.
    const Case cases[] = {
        {"MS_SIMPLE_FLY_TO_POINT", {1e30f, 0, 0}},
        {"MS_SIMPLE_FLY_TO_POINT_NO_ANIM", {0, 1e30f, 1e30f}},
        {"MS_SIMPLE_FLY_TO_POINT_ROTATE", {0, 0, -1e30f}},
        {"MS_SIMPLE_FLY_TO_POINT", {3e38f, 3e38f, 3e38f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        GrActor* a = Actor({0, 0, 0});
        if (std::string(c.skill) == "MS_SIMPLE_FLY_TO_POINT")
            AddSkill<SimpleFlyToPointSkill>(a, {{0, "T_FLY_ANM"}});
        else if (std::string(c.skill) == "MS_SIMPLE_FLY_TO_POINT_NO_ANIM")
            AddSkill<SimpleFlyToPointNoAnimSkill>(a);
        else
            AddSkill<SimpleFlyToPointRotateSkill>(a, {{0, "T_FLY_ANM"}});
        WriteVector(a, 0, c.target);
        WriteVector(a, 1, {0, 0, 1});
        WriteNumber(a, 0, 100.0f);
        EXPECT_EQ(Step(a, c.skill), 0);
        // Both bits are masked so that a flight marked failed and succeeded at once would not
        // pass.
        EXPECT_EQ(a->GetSkillSet()->m_status & (MS_FAILED | MS_SUCCEEDED), BkUInt32(MS_FAILED));
        EXPECT_NEAR_V3D(Where(a), 0, 0, 0, 1e-6f);
        // A reachable point afterwards flies again.
        WriteVector(a, 0, {0, 0, 30});
        // Only the point is written anew; the speed stays as sent before. The earlier failure must
        // not stick to the skill.
        EXPECT_EQ(Step(a, c.skill), 1);
        EXPECT_EQ(a->GetSkillSet()->m_status & MS_FAILED, 0u);
    }
}

TEST_F(FlySkills, ANegativeSpeedFliesAtOneUnitASecond)
{
    GrActor* a = Actor({0, 0, 0});
    AddSkill<SimpleFlySkill>(a, {{0, "T_FLY_ANM"}});
    WriteVector(a, 0, {0, 0, 2});
    WriteNumber(a, 0, -1.0f);
    WriteNumber(a, 1, 10.0f);
    ASSERT_EQ(Step(a, "MS_SIMPLE_FLY", 300), 1);
    ASSERT_EQ(Step(a, "MS_SIMPLE_FLY", 300), 1);
    // Two steps of 0.3 s at one unit a second make 0.6. The direction has length 2, so using it
    // without normalizing would give 1.2.
    EXPECT_NEAR(Where(a).z, 0.6f, 1e-4f);
}

TEST_F(FlySkills, FlightsPassThroughGeometry)
{
    soup::Soup world;
    world.Floor(-2000, -2000, 2000, 2000, 0, 1);
    // The box spans z 40 to 60 and y 0 to 200, squarely across the straight path at y = 50 from z
    // = 0 to 100.
    world.Box({-100, 0, 40}, {100, 200, 60}, 1);
    Use(world);
    GrActor* a = Actor({0, 50, 0});
    AddSkill<SimpleFlyToPointSkill>(a, {{0, "T_FLY_ANM"}});
    WriteVector(a, 0, {0, 50, 100});
    WriteNumber(a, 0, 300.0f);
    while (Step(a, "MS_SIMPLE_FLY_TO_POINT"))
        ;
    EXPECT_NEAR_V3D(Where(a), 0, 50, 100, 1e-3f);
}

TEST_F(FlySkills, WithoutAChannelTheAnimatedFlightFails)
{
    GrActor* a = Actor({0, 0, 0});
    // No animation of this name was set up, so the skill gets no channel to play on.
    AddSkill<GenericFlySkill>(a, {{0, "NO_SUCH_ANM"}});
    WriteVector(a, 0, {1, 0, 0});
    WriteNumber(a, 0, 50.0f);
    WriteNumber(a, 1, 100.0f);
    EXPECT_EQ(Step(a, "MS_GENERIC_FLY"), 0);
    EXPECT_EQ(a->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
    // The failure shows in the status bit alone; the error code stays 0.
    EXPECT_EQ(a->GetSkillSet()->m_error, 0);
    EXPECT_NEAR_V3D(Where(a), 0, 0, 0, 1e-6f);
}
