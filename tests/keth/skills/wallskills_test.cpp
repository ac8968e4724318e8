// The hero's wall skills on small triangle worlds: the strafe along a wall
// (word 8) with its tests and their per-frame cache, the console command
// that widens them, and the start onto the wall, the wait and the walk away.
#include "skillworld.h"

#include "recordingskill.h"

#include "kewallchangeweapon.h"
#include "kewallendweapon.h"
#include "kewallstartweapon.h"
#include "kewallstrafeweapon.h"
#include "kewallwaitweapon.h"
#include "keturnbackweapon.h"

#include "bkcommand.h"
#include "bkenvironment.h"
#include "bkvector.h"
#include "hero/keheropredicates.h"

#include <cmath>
#include <string>

namespace {

using soup::Soup;

// The strafe's tests take a face for the hero's wall by this word: the cases below build the same
// faces with word 9 or 7 and expect them to be refused.
constexpr BkUInt32 kWall = 8;
constexpr float kHeight = 300.0f;

// A vertical face from a to b on the floor, 300 high, facing
// (b - a) x up: along +x it faces +z.
void Face(Soup& soup, const kit::V3d& a, const kit::V3d& b, BkUInt32 word)
{
    // Only x and z of the two points count; the face runs from y 0 to kHeight whatever their y.
    // The order of the corners gives the side it faces, so swapping a and b turns the wall's back
    // to the hero.
    soup.Quad({a.x, 0, a.z}, {b.x, 0, b.z}, {b.x, kHeight, b.z}, {a.x, kHeight, a.z}, word);
}

// Runs one console line and gives back what it printed. The capture must be closed by
// GetCapturedStdout before another begins, since googletest allows one stdout capture at a time.
std::string RunLine(const std::string& line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
    return testing::internal::GetCapturedStdout();
}

// The fixture drives a skill in two moves: a script call writes the parameters into the actor's
// skill set, then Step runs the named skill for one frame. Step gives 1 while the skill runs and 0
// once it has ended, whether well or badly, so tests that care which look at m_status and m_error
// too.
struct WallSkills : skillworld::SkillWorld {
    GrSkillSet* SetOf(GrActor* actor) { return actor->GetSkillSet(); }
    // The three strings are pasted into a script line as they are: the actor is the name given to
    // Character, the skill a constant of the skills module, and the configuration the source of a
    // tuple, which for one name needs its comma, as in ('WAIT_ANM',).
    void Add(const char* actor, const char* skill, const char* configuration)
    {
        Script((std::string("skills.NewAddSkill(") + actor + ", skills." + skill + ", " + configuration + ")\n")
                   .c_str());
    }
    WallStrafeSkill* Strafe(GrActor* actor)
    {
        // The cast is unchecked and FindSkill gives null for a skill the actor lacks, so this is
        // for actors that have the strafe, such as those made by Hugger.
        return static_cast<WallStrafeSkill*>(SetOf(actor)->FindSkill(WallStrafeSkill::kName));
    }
    // The floor and a straight wall along z = -30 from x = -500 to `end`,
    // facing +z; the hero (facing +z) stands at the origin with his back to it.
    static Soup StraightWall(float end = 500.0f)
    {
        Soup soup;
        soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
        Face(soup, {-500, 0, -30}, {end, 0, -30}, kWall);
        return soup;
    }
    // A body as wide as the sample character's (his trunk, 22 about his
    // axis), which the 30 the wall skills keep from the wall holds clear of
    // it.
    GrActor* Hugger(const char* name, const kit::V3d& at = {0, 0, 0})
    {
        // A radius of 22 within the kept distance of 30 leaves 8 between body and wall. Adding the
        // skill is also what reads the wall distance from the environment, so a variable has to be
        // set before this call to count.
        GrActor* w = Character(name, at, 22.0f);
        Add(name, "MS_WALL_STRAFE_WEAPON", "('STRAFE_SIDE1_ANM', 'STRAFE_SIDE0_ANM')");
        return w;
    }
    // Sends new parameters and runs one frame of the strafe. Here side 0 moves a hero facing +z
    // toward +x, while TestWallOnSide and TestWallEnd look toward +x for side 1: the two
    // numberings run opposite ways.
    BkInt32 StepStrafe(GrActor* actor, const char* name, float speed, float stop, int side)
    {
        Script((std::string("skills.WallStrafeWeapon(") + name + ", " + std::to_string(speed) + ", " +
                std::to_string(stop) + ", " + std::to_string(side) + ")\n")
                   .c_str());
        return Step(actor, "MS_WALL_STRAFE_WEAPON");
    }
    // The signed angle in degrees from +z to the flat facing: +x reads 90 and -x reads -90.
    static float Heading(GrActor* actor) { return BkAngleBetweenFlat({0, 0, 1}, Facing(actor), nullptr); }
};

}  // namespace

TEST_F(WallSkills, TheUnitsRegisterTheirSkillsErrorsAndFunctions)
{
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_WALL_STRAFE_WEAPON", "6656"},
        {"skills.MS_ERROR_WALL_STRAFE_WEAPON_WALL_INVALID", "2"},
        {"skills.MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID", "3"},
        {"skills.MS_ERROR_WALL_STRAFE_WEAPON_CORNER_DETECTED", "4"},
        {"skills.MS_WALL_START_WEAPON", "576"},
        {"skills.MS_WALL_WAIT_WEAPON", "2560"},
        {"skills.MS_WALL_END_WEAPON", "578"},
        {"skills.MS_WALL_CHANGE_WEAPON", "2059"},
        {"skills.WallStrafeWeapon.__doc__", "'This function is not documented'"},
        {"skills.WallChangeWeapon.__doc__", "'This function is not documented'"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
    GrActor* w = Character("w", {0, 0, 0});
    // The functions count the actor among their arguments (w, 1.0, 2.0 is 3 given), while a
    // configuration's count leaves it out (('a',) is 1 given). 1e39 is finite as a script's double
    // but beyond the largest float, about 3.4e38, so it is refused like a nan instead of becoming
    // infinite.
    const std::pair<const char*, const char*> errors[] = {
        {"skills.WallStrafeWeapon(w, 1.0, 2.0)", "TypeError: WallStrafeWeapon() takes exactly 4 arguments (3 given)"},
        {"skills.NewAddSkill(w, skills.MS_WALL_STRAFE_WEAPON, ('a',))",
         "TypeError: WallStrafeWeaponInit() takes exactly 2 arguments (1 given)"},
        {"skills.WallStartWeapon(w, 1, 2, 3)", "TypeError: WallStartWeapon() takes exactly 7 arguments (4 given)"},
        {"skills.WallWaitWeapon(w)", "TypeError: WallWaitWeapon() takes exactly 2 arguments (1 given)"},
        {"skills.WallEndWeapon(w, 'far', 1)", "TypeError: must be real number, not str"},
        {"skills.WallEndWeapon(w, float('nan'), 1)", "ValueError: WallEndWeapon() argument 2 must be a finite float, not nan"},
        {"skills.WallEndWeapon(w, 100, 1e39)", "ValueError: WallEndWeapon() argument 3 must be a finite float, not 1e+39"},
        {"skills.WallChangeWeapon(w, 1.5)", "TypeError: 'float' object cannot be interpreted as an integer"},
        {"skills.NewAddSkill(w, skills.MS_WALL_CHANGE_WEAPON, 5)", "TypeError: the skill configuration must be a tuple"},
    };
    for (const auto& [call, error] : errors)
        EXPECT_EQ(ErrorOf(call), error) << call;
    // Nothing was made from the bad configurations.
    EXPECT_EQ(SetOf(w)->FindSkill("MS_WALL_STRAFE_WEAPON"), nullptr);
    // The calls share one parameter block per actor and a later call overwrites the slots it has
    // in common with an earlier one. No skill is stepped in between, so what is read afterwards is
    // what the calls themselves left.
    Script("skills.WallStrafeWeapon(w, 155.0, 20000.0, 1)\n"
           "skills.WallStartWeapon(w, 1, 2, 3, 4, 5, 6)\n"
           "skills.WallWaitWeapon(w, 2.5)\n"
           "skills.WallEndWeapon(w, 120, 90)\n"
           "skills.WallChangeWeapon(w, 7)\n");
    const GrSkillParameters& p = SetOf(w)->m_parameters;
    EXPECT_FLOAT_EQ(p.numbers[0].real, 120.0f);  // the end's distance, written last
    EXPECT_FLOAT_EQ(p.numbers[1].real, 90.0f);
    EXPECT_EQ(p.values[0].word, 7);
    // The start's six numbers fill two vectors in order, 1, 2, 3 and then 4, 5, 6, so index 2 of
    // the first is 3 and index 0 of the second is 4. The later calls leave the vectors alone.
    EXPECT_FLOAT_EQ(p.vectors[0][2], 3.0f);
    EXPECT_FLOAT_EQ(p.vectors[1][0], 4.0f);
    EXPECT_NE(SetOf(w)->m_status & MS_PARAMETERS_CHANGED, 0u);
}

TEST_F(WallSkills, TheStrafeStopsMovesAndHoldsItsDistanceToTheWall)
{
    Use(StraightWall());
    // The wall lies at z -30, so a hero at z is z + 30 from it: z 10 is 40 away and z -10 is 20
    // away. A step lasts 0.1 s, so speed 100 moves him 10 along the wall, and speed -3, replaced
    // by 1.0, moves him 0.1. The correction toward 30 comes whole in that same frame.
    const struct {
        const char* what;
        float z, speed, stop;
        int side;
        BkInt32 result;
        kit::V3d after;
        float animSpeed;
    } cases[] = {
        {"stop 4.99 succeeds unmoved", 0, 100, 4.99f, 0, 0, {0, 0, 0}, 100},
        {"a negative stop too", 0, 100, -1, 0, 0, {0, 0, 0}, 100},
        {"stop 5.0 strafes to the right", 0, 100, 5.0f, 0, 1, {10, 0, 0}, 100},
        {"side 1 strafes to the left", 0, 100, 20000, 1, 1, {-10, 0, 0}, 100},
        {"a negative speed strafes at 1.0", 0, -3, 20000, 0, 1, {0.1f, 0, 0}, 1},
        {"30.005 from the wall is close enough", 0.005f, 100, 20000, 0, 1, {10, 0, 0.005f}, 100},
        {"40 from the wall is pulled 10 in one frame", 10, 100, 20000, 0, 1, {10, 0, 0}, 100},
        {"20 from the wall is pushed 10 away", -10, 100, 20000, 0, 1, {10, 0, 0}, 100},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "h" + std::to_string(n++);
        GrActor* h = Hugger(name.c_str(), {0, 0, c.z});
        EXPECT_EQ(StepStrafe(h, name.c_str(), c.speed, c.stop, c.side), c.result) << c.what;
        // The tolerance is finer than the 0.005 of the close enough case, so this also proves that
        // such a small error is left as it is and not corrected to z 0.
        EXPECT_NEAR_V3D(Where(h), c.after.x, c.after.y, c.after.z, 1e-3f);
        // The speed is stored even when the stop distance ends the strafe at once, as the first
        // two cases show with 100.
        EXPECT_FLOAT_EQ(Strafe(h)->m_animSpeed, c.animSpeed) << c.what;
        EXPECT_EQ(SetOf(h)->m_status & MS_FAILED, 0u) << c.what;
        Step(h, "MS_DO_NOTHING");
        h->GetNode()->SetWorldPosition({0, 0, 5000});  // out of the others' way
    }
}

TEST_F(WallSkills, TheStrafeFailsWithTheCodeOfWhatStopsIt)
{
    // The count of side queries tells how far the strafe got: 0 means it failed on what is behind
    // or close ahead, 1 that it went on to look for the wall at the side. The pillar shares its
    // code with a missing wall behind, so the code alone does not tell those two apart.
    const struct {
        const char* what;
        Soup soup;
        BkInt32 code;
        BkUInt32 sideQueries;
    } cases[] = {
        {"no wall behind", [] {
             Soup s;
             s.Floor(-2000, -2000, 2000, 2000, 0, 1);
             return s;
         }(), MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID, 0},
        {"a face of another word behind", [] {
             Soup s;
             s.Floor(-2000, -2000, 2000, 2000, 0, 1);
             Face(s, {-500, 0, -30}, {500, 0, -30}, 9);
             return s;
         }(), MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID, 0},
        {"a pillar of word 7 within 50 ahead, before any side test", [] {
             Soup s = StraightWall();
             // The pillar begins 35 from the hero's axis, beyond his radius of 22 but inside the
             // 50 looked at ahead. The wall behind him is whole here, so the failure comes from
             // the pillar.
             s.Box({35, 0, -25}, {70, kHeight, 25}, 7);
             return s;
         }(), MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID, 0},
        {"past the outer end", StraightWall(30), MS_ERROR_WALL_STRAFE_WEAPON_CORNER_DETECTED, 1},
        {"a face turned by 60 degrees ahead", [] {
             Soup s = StraightWall(40);
             const float c = std::cos(3.14159265f / 3.0f), si = std::sin(3.14159265f / 3.0f);
             // With cosine 0.5 and sine 0.866 the face runs from (40, -30) to about (140, 143) and
             // looks back toward the hero. Its word is right; its direction is what makes it
             // invalid, where finding nothing at all would be a corner.
             Face(s, {40, 0, -30}, {40 + 200 * c, 0, -30 + 200 * si}, kWall);
             return s;
         }(), MS_ERROR_WALL_STRAFE_WEAPON_WALL_INVALID, 1},
        {"a face of another word ahead", [] {
             Soup s = StraightWall(40);
             Face(s, {40, 0, -30}, {40, 0, -300}, 9);
             // This face carries the wall straight on in the same plane, so its word 9 is the only
             // thing that makes it invalid.
             Face(s, {40, 0, -30}, {140, 0, -30}, 9);
             return s;
         }(), MS_ERROR_WALL_STRAFE_WEAPON_WALL_INVALID, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.soup);
        const std::string name = "h" + std::to_string(n++);
        GrActor* h = Hugger(name.c_str());
        // A success ends with 0 too, so the failed flag and the code below are needed to tell the
        // outcomes apart.
        EXPECT_EQ(StepStrafe(h, name.c_str(), 100, 20000, 0), 0) << c.what;
        EXPECT_NE(SetOf(h)->m_status & MS_FAILED, 0u) << c.what;
        EXPECT_EQ(SetOf(h)->m_error, c.code) << c.what;
        EXPECT_EQ(Strafe(h)->m_sideQueries, c.sideQueries) << c.what;
        EXPECT_NEAR_V3D(Where(h), 0, 0, 0, 1e-4f);
        Step(h, "MS_DO_NOTHING");
        h->GetNode()->SetWorldPosition({0, 0, 5000});
    }
}

TEST_F(WallSkills, AnActorWhoseNodeIsInNoSceneFailsWithCodeThree)
{
    Use(StraightWall());
    GrActor* h = Hugger("h");
    W3dNode* node = h->GetNode();
    // The actor keeps its node, now outside the scene. The strafe must answer this with an error,
    // having nothing to cast its tests against.
    node->GetParent()->RemoveChild(node);
    ASSERT_EQ(node->GetScene(), nullptr);
    EXPECT_EQ(StepStrafe(h, "h", 100, 20000, 0), 0);
    EXPECT_EQ(SetOf(h)->m_error, MS_ERROR_WALL_STRAFE_WEAPON_WALL_BEHIND_INVALID);
    EXPECT_EQ(Strafe(h)->TestWallOnSide(1), 0);
    // Both tests answer 0 without a scene: a wall not found at the side does not by itself mean
    // that the wall has ended.
    EXPECT_EQ(Strafe(h)->TestWallEnd(1), 0);
}

TEST_F(WallSkills, TheSideTestIsComputedOncePerFrameAndSide)
{
    Use(StraightWall());
    GrActor* h = Hugger("h");
    WallStrafeSkill* s = Strafe(h);
    // Advancing the clock opens a new frame for the cache. Within it the second call for side 1
    // adds no query, while side 0 has its own result and brings the count to 2.
    Advance(0.1f);
    EXPECT_EQ(s->TestWallOnSide(1), 1);
    EXPECT_EQ(s->TestWallOnSide(1), 1);
    EXPECT_EQ(s->m_sideQueries, 1u);
    EXPECT_EQ(s->TestWallOnSide(0), 1);
    EXPECT_EQ(s->m_sideQueries, 2u);
    // The hero's predicates ask the same skill.
    Advance(0.1f);
    EXPECT_EQ(KeHeroWallSideTest(h, 1), 1);
    EXPECT_EQ(KeHeroWallEndTest(h, 1), 0);
    // The new frame costs one query for the two predicates together: the end test on the same side
    // adds none to the one the side test made.
    EXPECT_EQ(s->m_sideQueries, 3u);
    GrActor* bare = Character("bare", {0, 0, 0});
    // An actor without the strafe skill gets 0 from both predicates, so they can be asked of an
    // actor that never had it.
    EXPECT_EQ(KeHeroWallSideTest(bare, 1), 0);
    EXPECT_EQ(KeHeroWallEndTest(bare, 1), 0);
}

TEST_F(WallSkills, TheWallEndsAtACornerAndInOpenSpaceButNotAtAnObstacle)
{
    const float c = std::cos(3.14159265f / 3.0f), si = std::sin(3.14159265f / 3.0f);
    // The two answers are not opposites. A turned wall or open space gives end 1 and side 0, but
    // an obstacle gives 0 for both: the way is blocked there, and the wall is not taken to end.
    const struct {
        const char* what;
        Soup soup;
        BkInt32 end, onSide;
    } cases[] = {
        {"the wall goes on", StraightWall(), 0, 1},
        {"a corner: a wall turned away", [&] {
             Soup s = StraightWall(40);
             Face(s, {40, 0, -30}, {40 + 200 * c, 0, -30 + 200 * si}, kWall);
             return s;
         }(), 1, 0},
        {"an obstacle of another word", [] {
             Soup s = StraightWall(40);
             s.Box({45, 0, -20}, {90, kHeight, 20}, 7);
             return s;
         }(), 0, 0},
        {"open space", StraightWall(30), 1, 0},
    };
    int n = 0;
    for (const auto& k : cases) {
        Use(k.soup);
        const std::string name = "h" + std::to_string(n++);
        GrActor* h = Hugger(name.c_str());
        Advance(0.1f);
        EXPECT_EQ(Strafe(h)->TestWallEnd(1), k.end) << k.what;
        EXPECT_EQ(Strafe(h)->TestWallOnSide(1), k.onSide) << k.what;
        h->GetNode()->SetWorldPosition({0, 0, 5000});
    }
}

TEST_F(WallSkills, ChangeTestLineSideWidensTheTestsAndWithoutAValueShowsItsHelp)
{
    // The wall stops at x 60, between the two distances tried: a test 50 out still meets it, and
    // one 80 out passes its end.
    Use(StraightWall(60));
    GrActor* h = Hugger("h");
    Advance(0.1f);
    EXPECT_EQ(Strafe(h)->TestWallOnSide(1), 1);
    EXPECT_EQ(RunLine("changeTestLineSide 80"), "DistanceTestLineSide = 80 \n");
    EXPECT_FLOAT_EQ(KeDistanceTestLineSide, 80.0f);
    // Without a new frame the side test would give back the 1 it found at the old distance.
    Advance(0.1f);
    EXPECT_EQ(Strafe(h)->TestWallOnSide(1), 0);
    EXPECT_EQ(Strafe(h)->TestWallEnd(1), 1);
    for (const char* bad : {"changeTestLineSide", "changeTestLineSide 1 2"}) {
        const std::string out = RunLine(bad);
        EXPECT_NE(out.find("(float) change the distance of the line side test"), std::string::npos) << out;
        EXPECT_FLOAT_EQ(KeDistanceTestLineSide, 80.0f) << bad;
    }
    // The distance is a global that outlives the test; left at 80 it would change the results of
    // tests run after it.
    RunLine("changeTestLineSide 50");
}

TEST_F(WallSkills, TheEnvironmentSetsTheWallDistanceAndAMissingVariableKeepsTheLast)
{
    Use(StraightWall());
    BkEnvironment::Erase("KeHeroDistanceFromWall");
    BkEnvironment::Erase("KeWallUnstickToWallAltitudeTolerance");
    // 42 is neither the usual 30 nor the 35 set later, so finding it again after the skill is
    // added shows that a missing variable writes nothing, not even a default.
    KeHeroDistanceFromWall = 42.0f;
    Hugger("a");
    EXPECT_FLOAT_EQ(KeHeroDistanceFromWall, 42.0f);
    ASSERT_EQ(BkEnvironment::SetReal("KeHeroDistanceFromWall", 35.0f), 1);
    ASSERT_EQ(BkEnvironment::SetString("KeWallUnstickToWallAltitudeTolerance", "12"), 1);
    KeWallUnstickToWallAltitudeTolerance = 30.0f;
    GrActor* b = Hugger("b", {0, 0, 10});
    EXPECT_FLOAT_EQ(KeHeroDistanceFromWall, 35.0f);
    EXPECT_FLOAT_EQ(KeWallUnstickToWallAltitudeTolerance, 30.0f);  // not a real: kept
    // The hero is held 35 from the wall.
    EXPECT_EQ(StepStrafe(b, "b", 100, 20000, 0), 1);
    // He starts at z 10, which is 40 from the wall at z -30. Held at 35 he belongs at z -30 + 35 =
    // 5, so the value from the environment reaches the movement as well as the global.
    EXPECT_NEAR(Where(b).z, 5.0f, 1e-3f);
    BkEnvironment::Erase("KeHeroDistanceFromWall");
    BkEnvironment::Erase("KeWallUnstickToWallAltitudeTolerance");
    // Erasing the variables does not undo what was read from them, so the global is put back to
    // the 30 that the other tests reckon with.
    KeHeroDistanceFromWall = 30.0f;
}

TEST_F(WallSkills, TheStartTurnsTheShortWayAndSnapsOntoThePointAndHeading)
{
    GrActor* h = Character("h", {0, 0, 0});
    Add("h", "MS_WALL_START_WEAPON", "('START_ANM',)");
    // Already on the heading: the first update puts him on the point.
    Script("skills.WallStartWeapon(h, 10, 50, 5, 0, 0, 1)\n");
    EXPECT_EQ(Step(h, "MS_WALL_START_WEAPON"), 0);
    EXPECT_NEAR_V3D(Where(h), 10, 0, 5, 1e-4f);
    EXPECT_NEAR(Heading(h), 0.0f, 1e-3f);
    Step(h, "MS_DO_NOTHING");
    // A wanted direction straight up: no turn, the heading is kept.
    Script("skills.WallStartWeapon(h, 0, 0, 0, 0, 1, 0)\n");
    EXPECT_EQ(Step(h, "MS_WALL_START_WEAPON"), 0);
    EXPECT_NEAR_V3D(Where(h), 0, 0, 0, 1e-4f);
    EXPECT_NEAR(Heading(h), 0.0f, 1e-3f);
    Step(h, "MS_DO_NOTHING");
    // Two turns of opposite sense, each the short way, sliding to the point.
    const struct {
        float dx, dz, heading;
    } turns[] = {{1, 0, 90}, {0, 1, 0}, {-1, 0, -90}, {0, 1, 0}};
    // Each turn starts from the heading the one before left: 0 to 90, back to 0, on to -90 and
    // back. The point is the same throughout, so only the first turn also slides, from x 0 to x
    // 20.
    for (const auto& t : turns) {
        const float before = Heading(h);
        Script(("skills.WallStartWeapon(h, 20, 0, 0, " + std::to_string(t.dx) + ", 0, " + std::to_string(t.dz) +
                ")\n")
                   .c_str());
        EXPECT_EQ(Step(h, "MS_WALL_START_WEAPON", 0.05f), 1);
        // 0.05 s at 480 degrees a second toward the wanted heading.
        const float turned = Heading(h) - before;
        EXPECT_NEAR(std::fabs(turned), 24.0f, 0.5f) << t.heading;
        // The product is positive just when the turn and the wanted change have the same sign:
        // from 0 to -90 he turns -24, and -24 times -90 is above 0.
        EXPECT_GT(turned * (t.heading - before), 0.0f) << t.heading;
        int steps = 0;
        // At 24 degrees a step, 90 degrees take four steps, the last one cut to the 18 left. The
        // limit of 20 keeps a start that never ends from hanging the test; the checks below then
        // fail unless he has arrived.
        while (Step(h, "MS_WALL_START_WEAPON", 0.05f) && steps < 20)
            ++steps;
        EXPECT_NEAR(Heading(h), t.heading, 1e-3f);
        EXPECT_NEAR_V3D(Where(h), 20, 0, 0, 1e-3f);
        Step(h, "MS_DO_NOTHING");
    }
}

TEST_F(WallSkills, TheWaitRunsUpToItsEndAndTheEndWalksAwayOnTheGround)
{
    GrActor* h = Character("h", {0, 0, 0});
    Add("h", "MS_WALL_WAIT_WEAPON", "('WAIT_ANM',)");
    Add("h", "MS_WALL_END_WEAPON", "('END_ANM',)");
    // Duration 0: running on the step at its end, succeeded on the next.
    Script("skills.WallWaitWeapon(h, 0)\n");
    EXPECT_EQ(Step(h, "MS_WALL_WAIT_WEAPON"), 1);
    EXPECT_EQ(Step(h, "MS_WALL_WAIT_WEAPON"), 0);
    const struct {
        const char* what;
        float distance, speed;
        int steps;
        std::vector<BkInt32> results;
        float z;
    } cases[] = {
        {"distance 0 ends at once", 0, 100, 1, {0}, 0},
        {"speed 0 runs in place", 100, 0, 4, {1, 1, 1, 1}, 0},
        {"30 at 100 a second", 30, 100, 3, {1, 1, 0}, 30},
        // The last step covers only what is left, and ends the walk.
        {"25 at 100 a second", 25, 100, 3, {1, 1, 0}, 25},
        // A negative speed walks forward at the straight moves' unit speed.
        {"a negative speed", 0.25f, -90, 3, {1, 1, 0}, 0.25f},
    };
    for (const auto& c : cases) {
        h->GetNode()->SetWorldPosition({0, 0, 0});
        Script(("skills.WallEndWeapon(h, " + std::to_string(c.distance) + ", " + std::to_string(c.speed) + ")\n")
                   .c_str());
        std::vector<BkInt32> results;
        // The number of steps is fixed by the case, not by the first 0, so a walk that ends too
        // early or too late shows in the list. At 10 a step, the walk of 30 ends on the very step
        // that arrives, unlike the wait, which needs one more.
        for (int k = 0; k < c.steps; ++k)
            results.push_back(Step(h, "MS_WALL_END_WEAPON"));
        EXPECT_EQ(results, c.results) << c.what;
        EXPECT_NEAR(Where(h).z, c.z, 1e-3f) << c.what;
        Step(h, "MS_DO_NOTHING");
    }
    // A distance that is not finite or a speed that is not a number (a
    // native caller's: scripts cannot send them) ends at once, unmoved.
    const float nan = std::nanf(""), inf = INFINITY;
    const std::pair<float, float> hostile[] = {{nan, 100}, {100, nan}, {inf, 100}, {-inf, 100}, {nan, nan}};
    for (const auto& [distance, speed] : hostile) {
        SCOPED_TRACE(testing::Message() << "distance " << distance << ", speed " << speed);
        h->GetNode()->SetWorldPosition({0, 0, 0});
        // These setters write the distance and the speed directly, past the finite check that
        // WallEndWeapon makes on its arguments, so the skill itself has to cope with the values.
        SetSkillFloat0(h, distance);
        SetSkillFloat1(h, speed);
        EXPECT_EQ(Step(h, "MS_WALL_END_WEAPON"), 0);
        EXPECT_NE(SetOf(h)->m_status & MS_SUCCEEDED, 0u);
        EXPECT_NEAR_V3D(Where(h), 0, 0, 0, 1e-6f);
        Step(h, "MS_DO_NOTHING");
    }
    // Sent while it runs, new parameters wait for the next entry.
    Script("skills.WallEndWeapon(h, 1000, 100)\n");
    Step(h, "MS_WALL_END_WEAPON");
    Script("skills.WallEndWeapon(h, 0, 0)\n");
    // Had the running walk taken the new distance 0, this step would have ended it with 0; the 1
    // shows it still goes by its 1000.
    EXPECT_EQ(Step(h, "MS_WALL_END_WEAPON"), 1);
    Step(h, "MS_DO_NOTHING");
}

TEST_F(WallSkills, TheEndStopsWhereTheGroundEnds)
{
    Soup soup;
    soup.Floor(-100, -100, 100, 45, 0, 1);
    Use(soup);
    GrActor* h = Character("h", {0, 0, 0});
    Add("h", "MS_WALL_END_WEAPON", "('END_ANM',)");
    Script("skills.WallEndWeapon(h, 100, 100)\n");
    std::vector<BkInt32> results;
    for (int k = 0; k < 10; ++k)
        results.push_back(Step(h, "MS_WALL_END_WEAPON"));
    // The walk counts the distance it asks for, not the distance covered: ten steps of 10 use up
    // the 100, though the floor ends at 45. He is held from the fifth step on, yet the walk keeps
    // running until the tenth.
    EXPECT_EQ(results, (std::vector<BkInt32>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    // The step that would leave the floor (at z 45) goes up to its edge, the
    // contact move's skin short of it, and no further.
    EXPECT_NEAR(Where(h).z, 44.95f, 1e-3f);
}

TEST_F(WallSkills, TheChangeStepsTheWallWaitAndTheNextWeaponChangeAndNeedsBoth)
{
    GrActor* h = Character("h", {0, 0, 0});
    // The configuration is empty because the change finds the wait and the weapon change by name
    // in the actor's own skill set. It does so when it runs, not when it is added: the parts that
    // come later here are still found.
    Add("h", "MS_WALL_CHANGE_WEAPON", "()");
    // Without its parts the change fails.
    EXPECT_EQ(Step(h, "MS_WALL_CHANGE_WEAPON"), 0);
    EXPECT_NE(SetOf(h)->m_status & MS_FAILED, 0u);
    Step(h, "MS_DO_NOTHING");
    Add("h", "MS_WALL_WAIT_WEAPON", "('WAIT_ANM',)");
    herotest::RecordingSkill* change = herotest::RecordingSkill::InsertInto(h, "MS_NORMAL_CHANGE_NEXT_WEAPON");
    // The wait of 0.05 s is shorter than one step of 0.1 s, so the change runs on the first step
    // and ends with the wait on the second.
    Script("skills.WallWaitWeapon(h, 0.05)\nskills.WallChangeWeapon(h, 1)\n");
    EXPECT_EQ(Step(h, "MS_WALL_CHANGE_WEAPON"), 1);
    EXPECT_EQ(Step(h, "MS_WALL_CHANGE_WEAPON"), 0);  // the wait is over
    EXPECT_NE(SetOf(h)->m_status & MS_SUCCEEDED, 0u);
    Step(h, "MS_DO_NOTHING");
    // The weapon change is updated once for each of the two steps, the ending one included, and
    // has been left by the time the hero does nothing again.
    EXPECT_EQ(change->calls, (std::vector<std::string>{"Start", "Enter", "Update", "Update", "Leave"}));
}

TEST_F(WallSkills, TheLookTurnBackAndLockUnitsRegisterTheirSkillsAndFunctions)
{
    const std::pair<const char*, const char*> constants[] = {
        {"skills.MS_WALL_START_LOOK_LEFT_WEAPON", "24081"},
        {"skills.MS_WALL_START_LOOK_RIGHT_WEAPON", "24082"},
        {"skills.MS_WALL_LOOK_LEFT_WEAPON", "512"},
        {"skills.MS_WALL_LOOK_RIGHT_WEAPON", "513"},
        {"skills.MS_WALL_END_LOOK_LEFT_WEAPON", "385296"},
        {"skills.MS_WALL_END_LOOK_RIGHT_WEAPON", "385312"},
        {"skills.MS_TURN_BACK_WEAPON", "61229"},
        {"skills.MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON", "1611"},
        {"skills.MS_WALL_END_LOCK_LEFT_WEAPON", "1612"},
        {"skills.MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON", "1613"},
        {"skills.MS_WALL_START_LOCK_LEFT_WEAPON", "1614"},
        {"skills.MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON", "1631"},
        {"skills.MS_WALL_END_LOCK_RIGHT_WEAPON", "1632"},
        {"skills.MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON", "1633"},
        {"skills.MS_WALL_START_LOCK_RIGHT_WEAPON", "26210"},
        {"skills.WallEndLookRightWeapon.__doc__", "'This function is not documented'"},
        {"skills.KeTurnBackWeapon.__doc__", "'This function is not documented'"},
    };
    for (const auto& [expression, value] : constants)
        EXPECT_EQ(Repr(expression), value) << expression;
    GrActor* w = Character("w", {0, 0, 0});
    // The status is kept so that the calls below can be shown to leave it alone; a call that
    // writes parameters would raise MS_PARAMETERS_CHANGED in it.
    const BkUInt32 status = SetOf(w)->m_status;
    // The parameterless looks take anything and write nothing.
    for (const char* call : {"skills.WallEndLookLeftWeapon(w, 1, 'x', None)", "skills.WallEndLookLeftWeapon()",
                             "skills.WallStartLookRightWeapon(w)", "skills.KeTurnBackWeapon(w)",
                             "skills.WallEndLockRightWeapon(w)"})
        EXPECT_EQ(Repr(call), "None") << call;
    EXPECT_EQ(SetOf(w)->m_status, status);
    // Unlike the parameterless looks above, the lock functions do check their count: one argument
    // beyond the actor is already refused.
    const std::pair<const char*, const char*> errors[] = {
        {"skills.WallStartLockLeftWeapon(w, 2)", "TypeError: WallEndLockLeftWeapon() takes exactly 1 argument (2 given)"},
        {"skills.WallStartLockRightWeapon(w, 2)",
         "TypeError: WallEndLockRightWeapon() takes exactly 1 argument (2 given)"},
        {"skills.WallLookLeftWeapon(w)", "TypeError: WallLookLeftWeapon() takes exactly 2 arguments (1 given)"},
        {"skills.NewAddSkill(w, skills.MS_TURN_BACK_WEAPON, ('a', 'b'))",
         "TypeError: KeTurBackWeaponMSState() takes exactly 3 arguments (2 given)"},
        {"skills.NewAddSkill(w, skills.MS_WALL_START_LOCK_RIGHT_WEAPON, ('a',))",
         "TypeError: WallStartLockRightWeaponMSState() takes exactly 3 arguments (1 given)"},
        {"skills.NewAddSkill(w, skills.MS_WALL_END_LOOK_RIGHT_WEAPON, ())",
         "TypeError: WallEndLookRightWeaponMSState() takes exactly 1 argument (0 given)"},
    };
    for (const auto& [call, error] : errors)
        EXPECT_EQ(ErrorOf(call), error) << call;
    // The turn-back's names: the second goes to string slot 0.
    Add("w", "MS_WALL_END_LOCK_LEFT_WEAPON", "('FIRST', 'MIDDLE', 'LAST')");
    // The lock's end is made as a TurnBackSkill, which is what makes this cast valid. A null
    // result stays null through it, so the assertion still catches a missing skill.
    auto* lock = static_cast<TurnBackSkill*>(SetOf(w)->FindSkill("MS_WALL_END_LOCK_LEFT_WEAPON"));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->m_firstName, "FIRST");
    EXPECT_EQ(lock->m_middleName, "MIDDLE");
    EXPECT_EQ(lock->m_lastName, "LAST");
    Script("skills.WallLookRightWeapon(w, 2.5)\n");
    // The look's time goes into the same number slot as the walk away's distance, so of two such
    // calls before a step the later one decides.
    EXPECT_FLOAT_EQ(SetOf(w)->m_parameters.numbers[0].real, 2.5f);
}
