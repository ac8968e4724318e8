// The first level's walker: a character of the level script patrolling the
// courtyard with the rotate and move skills reaches the marks of its patrol
// in order.
#include "moduleattribute.h"
#include "stagerunner.h"

#include "granimactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using stagetest::StageRunner;

}  // namespace

TEST(StageWalker, TheWalkerReachesTheMarksOfItsPatrolInOrder)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(1));  // the level begins: its actors are made
    ASSERT_TRUE(runner.Step(1));  // the level begins: its actors are made
    // The level's other animated actors (its guard, its dummy) are not it.
    GrActor* walker = stagetest::ModuleActor("mission01", "walker");
    ASSERT_NE(walker, nullptr) << runner.Printed();
    // PATROL_COURTYARD after its first mark, where the walker starts, and
    // round to it again. The low block stands across the way to the second
    // mark and the crate near the way to the fourth: the walker goes round
    // them and still meets every mark, in order.
    const float marks[][2] = {{1500, 300}, {1500, 800}, {600, 800}, {300, 300}, {1500, 300}};
    size_t next = 0;
    for (int frame = 0; frame < 4000 && next < std::size(marks); ++frame) {
        ASSERT_TRUE(runner.Step(1));
        kit::V3d p;
        walker->GetPosition(&p);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        if (std::hypot(p.x - marks[next][0], p.z - marks[next][1]) < 30.0f)
            ++next;
    }
    EXPECT_EQ(next, std::size(marks)) << runner.Printed();
    EXPECT_EQ(runner.Printed().find("Error"), std::string::npos) << runner.Printed();
}
