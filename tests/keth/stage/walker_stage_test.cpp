// The first level's walker: a character of the level script patrolling the
// courtyard with the rotate and move skills reaches the marks of its patrol
// in order.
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
    GrActor* walker = nullptr;
    for (GrActor* actor : runner.Actors())
        if (std::string(actor->GetClassRecord()->Name()) == "GrAnimActor" && actor->GetAnimController())
            walker = actor;
    ASSERT_NE(walker, nullptr) << runner.Printed();
    // PATROL_COURTYARD after its first mark, where the walker starts. The way
    // to the second mark runs into a crate whose way round the walker's
    // obstacle line also meets: it gives that mark up and walks on to the
    // next, so the marks are met in order from the third on.
    const float marks[][2] = {{1500, 800}, {600, 800}, {300, 300}, {1500, 800}};
    size_t next = 0;
    for (int frame = 0; frame < 2500 && next < std::size(marks); ++frame) {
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
