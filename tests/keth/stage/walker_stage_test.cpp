// The first level's walker: a character of the level script patrolling the
// courtyard with the rotate and walk skills reaches the marks of its patrol
// in order, and keeps clear of the hero, of the camera's view of him and of
// the target dummy.
#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "granimactor.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using stagetest::StageRunner;

// The flat distance from p to the segment from a to b.
float FromSegment(const kit::V3d& p, const kit::V3d& a, const kit::V3d& b)
{
    const float ux = b.x - a.x, uz = b.z - a.z;
    const float length = ux * ux + uz * uz;
    const float t = length < 1.0f ? 0.0f : std::clamp(((p.x - a.x) * ux + (p.z - a.z) * uz) / length, 0.0f, 1.0f);
    return std::hypot(p.x - a.x - t * ux, p.z - a.z - t * uz);
}

// Whether the two actors' collision volumes touch.
bool Touch(GrActor* a, GrActor* b)
{
    return W3dCollideSets(&a->GetNode()->GetCollisionSet(), &b->GetNode()->GetCollisionSet(), 0, -1) != 0;
}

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
    // round to it again.
    const float marks[][2] = {{1650, 300}, {1650, 460}, {1450, 460}, {1450, 300}, {1650, 300}};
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

// The hero standing still, by his start mark, north of the walker's beat,
// south of it with the camera behind him across it, west of it, and before
// the building's entrance with the camera behind him across the way along
// the building (the walker put on his beat away from him): for 40 s the
// walker's volume never touches the hero's nor the target dummy's, once out
// of the camera's line to the hero he never walks into it (within 50 of it
// his body hides the hero), and he still walks where his beat keeps clear of
// him. Before, the walker's plain move saw nothing but the level's walls: he
// walked from his first mark into the hero at his start, his way round the
// low block led along the south wall through the dummy, and his beat along
// the building crossed the camera's view of a hero before the entrance.
TEST(StageWalker, TheWalkerKeepsClearOfTheHeroTheCamerasViewOfHimAndTheDummy)
{
    struct Case {
        const char* where;
        kit::V3d at;
        kit::V3d facing;
        kit::V3d walker;  // where the walker is put when the hero comes
    };
    const Case cases[] = {
        {"at his start mark, facing north", {300.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 1.0f}, {1450.0f, 0.0f, 300.0f}},
        {"north of the walker's beat, facing south", {1550.0f, 0.0f, 600.0f}, {0.0f, 0.0f, -1.0f},
         {1450.0f, 0.0f, 300.0f}},
        {"south of the walker's beat, facing south", {1550.0f, 0.0f, 200.0f}, {0.0f, 0.0f, -1.0f},
         {1650.0f, 0.0f, 460.0f}},
        {"west of the walker's beat, facing east", {1800.0f, 0.0f, 380.0f}, {-1.0f, 0.0f, 0.0f},
         {1450.0f, 0.0f, 300.0f}},
        {"before the building's entrance, facing south", {1200.0f, 0.0f, 620.0f}, {0.0f, 0.0f, -1.0f},
         {1650.0f, 0.0f, 300.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        StageRunner runner;
        ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        auto* hero = BkCast<VarekSolvane>(runner.Hero());
        GrActor* walker = stagetest::ModuleActor("mission01", "walker");
        GrActor* dummy = stagetest::ModuleActor("mission01", "dummy");
        GrActor* camera = runner.Camera();
        ASSERT_TRUE(hero && walker && dummy && camera) << runner.Printed();
        ASSERT_TRUE(runner.Step(3));
        firstlevel::Console("spy scenaric.SetPosition(walker, vertex(" + std::to_string(c.walker.x) + ", 0.0, " +
                            std::to_string(c.walker.z) + "))");
        herotest::PlaceHero(hero, c.at, c.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(30));
        bool inView = true;   // until the walker first stands clear of the line
        int viewFrames = 0;   // frames he took to leave it
        int walkedIn = 0, touchedHero = 0, touchedDummy = 0;
        float nearest = 1.0e9f, walked = 0.0f;
        kit::V3d last = firstlevel::PositionOf(walker);
        for (int frame = 0; frame < 30 * 40; ++frame) {
            ASSERT_TRUE(runner.Step(1));
            const kit::V3d w = firstlevel::PositionOf(walker);
            walked += std::hypot(w.x - last.x, w.z - last.z);
            last = w;
            const kit::V3d h = firstlevel::PositionOf(hero);
            nearest = std::min(nearest, std::hypot(w.x - h.x, w.z - h.z));
            touchedHero += Touch(walker, hero) ? 1 : 0;
            touchedDummy += Touch(walker, dummy) ? 1 : 0;
            const bool in = FromSegment(w, firstlevel::PositionOf(camera), h) < 50.0f;
            if (inView && in)
                ++viewFrames;
            else if (!inView && in)
                ++walkedIn;
            inView = inView && in;
        }
        EXPECT_EQ(touchedHero, 0) << "the walker came within " << nearest << " of the hero at "
                                  << firstlevel::PositionOf(hero).x << ", " << firstlevel::PositionOf(hero).z;
        EXPECT_EQ(touchedDummy, 0);
        EXPECT_EQ(walkedIn, 0) << "frames the walker stood between the camera and the hero";
        EXPECT_LT(viewFrames, 90) << "the walker stayed in the camera's line to the hero";
        // He still walks the part of his beat that keeps clear of the hero.
        EXPECT_GT(walked, 300.0f);
        EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
    }
}
