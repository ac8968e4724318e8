// The first level's characters that walk to points (the patrolling guard on
// his beat, in his fight and back, and every move to a point the level's
// characters walk with) meet the hero's and the other characters' bodies
// and the level's walls: they stop short of them, turn back and go on.
#include "hero/keherostateids.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "bkgametimer.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grmsstate.h"
#include "grskillset.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kenormalmoveweapon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using stagetest::StageRunner;

float Apart(GrActor* a, GrActor* b)
{
    const kit::V3d p = firstlevel::PositionOf(a), q = firstlevel::PositionOf(b);
    return std::hypot(p.x - q.x, p.z - q.z);
}

// Whether the guard's last step took his body into the other's: their
// bodies (the capsules the contact moves keep apart; limbs swinging as drawn
// may meet, and push nothing) in each other, after the guard came nearer.
bool Entered(GrActor* guard, GrActor* other, float before)
{
    GrCapsule a, b;
    if (!GrGetBody(guard->GetNode(), &a) || !GrGetBody(other->GetNode(), &b))
        return false;
    return Apart(guard, other) < before - 0.5f && Apart(guard, other) < a.radius + b.radius - 0.1f;
}

std::string Vertex(const kit::V3d& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "vertex(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

}  // namespace

// The hero stands in the guard's beat along the south wall (where the guard
// walks into him, a little aside so that the guard would graze him, on the
// beat's west mark), or north of the guard, whom a shot provoked, with the
// target dummy where the guard's first side step leads: for 8 s the guard's
// body never steps into the hero's nor the dummy's, and he
// still walks (on his beat he turns back at the hero); then the hero (and
// the dummy) go out of the way and the guard, calm again, walks the whole
// beat, to both marks. (The walker is sent into room B.) Before, the
// guard's move to his marks and his side steps went through any body: with
// the hero still at (1600, 100) their centres came within 2 of each other.
TEST(StageGuard, TheGuardMeetsTheHeroAndTheDummyOnHisBeatAndInHisFightAndGoesOn)
{
    struct Case {
        const char* where;
        kit::V3d hero, facing;
        bool fights;  // the guard put at (1400, 100), the dummy 260 west of him, a shot heard
        float walks;  // at least this far in the first 8 s
    };
    const Case cases[] = {
        {"in the beat, facing north", {1600, 0, 100}, {0, 0, 1}, false, 200},
        {"in the beat, facing the guard", {1450, 0, 100}, {-1, 0, 0}, false, 200},
        {"beside the beat, facing south", {1450, 0, 190}, {0, 0, -1}, false, 200},
        {"on the beat's west mark, facing west", {1750, 0, 100}, {1, 0, 0}, false, 200},
        // His first side step, 120 west, would end inside the dummy.
        {"north of the guard, who fights", {1400, 0, 500}, {0, 0, -1}, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        StageRunner runner;
        VarekSolvane* hero = firstlevel::EnterFirstLevel(runner);
        GrActor* guard = stagetest::ModuleActor("mission01", "guard");
        GrActor* dummy = stagetest::ModuleActor("mission01", "dummy");
        ASSERT_TRUE(hero && guard && dummy) << runner.Printed();
        herotest::PlaceHero(hero, c.hero, c.facing);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        if (c.fights) {
            firstlevel::Console("spy import mission01; scenaric.SetPosition(guard, vertex(1400.0, 0.0, 100.0)); "
                                "scenaric.SetPosition(dummy, vertex(1660.0, 0.0, 100.0)); mission01.Provoke()");
        }
        ASSERT_TRUE(runner.CameraBehindHero());
        int inHero = 0, inDummy = 0;
        float nearest = 1.0e9f;
        float walked = 0.0f;
        kit::V3d last = firstlevel::PositionOf(guard);
        auto frame = [&] {
            const float fromHero = Apart(guard, hero), fromDummy = Apart(guard, dummy);
            if (!runner.Step(1))
                return false;
            const kit::V3d g = firstlevel::PositionOf(guard);
            walked += std::hypot(g.x - last.x, g.z - last.z);
            last = g;
            inHero += Entered(guard, hero, fromHero);
            inDummy += Entered(guard, dummy, fromDummy);
            nearest = std::min(nearest, Apart(guard, hero));
            return true;
        };
        for (int i = 0; i < 8 * 30; ++i)
            ASSERT_TRUE(frame());
        EXPECT_EQ(inHero, 0) << "steps that took the guard's body into the hero's";
        EXPECT_EQ(inDummy, 0) << "steps that took the guard's body into the dummy's";
        EXPECT_GT(nearest, 40.0f) << "the guard walked into the hero";
        EXPECT_GT(walked, c.walks) << "the guard stood";

        // Out of the way: the guard walks his whole beat again.
        firstlevel::Console("spy import mission01; scenaric.SetPosition(dummy, vertex(*DUMMY_PLACE)); "
                            "mission01.guard_state['provoked'] = None");
        herotest::PlaceHero(hero, {1100, 0, 600}, {0, 0, 1});
        bool west = false, east = false;
        for (int i = 0; i < 16 * 30 && !(west && east); ++i) {
            ASSERT_TRUE(frame());
            west = west || last.x > 1740.0f;
            east = east || last.x < 1160.0f;
        }
        EXPECT_TRUE(west && east) << "the guard's beat, at " << last.x << ", " << last.z;
        EXPECT_EQ(inHero, 0);
        EXPECT_EQ(inDummy, 0);
        EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
    }
}

// The guard provoked in the open, the hero standing 6 m north of him: he
// side-steps round the hero one way, then the other, over and over, while
// he fights. Before, a side step set its way only when the skill was
// entered, so after his first step he stood where it ended, the level
// script's turn to the other side changing only his aim.
TEST(StageGuard, AProvokedGuardSideStepsOneWayThenTheOther)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterFirstLevel(runner);
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    ASSERT_TRUE(hero && guard) << runner.Printed();
    herotest::PlaceHero(hero, {1400, 0, 700}, {0, 0, -1});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    firstlevel::Console("spy import mission01; scenaric.SetPosition(guard, vertex(1400.0, 0.0, 150.0)); "
                        "scenaric.SetHitPoints(hero, 1000000); mission01.Provoke()");
    ASSERT_TRUE(runner.CameraBehindHero());
    // The way of each step along x (the side steps run across the line to
    // the hero, which runs north): the turns between west and east.
    int turns = 0, way = 0;
    float last = firstlevel::PositionOf(guard).x;
    for (int i = 0; i < 8 * 30; ++i) {
        ASSERT_TRUE(runner.Step(1));
        const float x = firstlevel::PositionOf(guard).x;
        const int now = x > last + 0.5f ? 1 : x < last - 0.5f ? -1 : 0;
        if (now != 0) {
            turns += way != 0 && now != way;
            way = now;
        }
        last = x;
    }
    EXPECT_GE(turns, 2) << "the guard side-stepped one way, then stood";
    EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
}

// The guard boxed in on his beat, the hero 45 ahead of him and the dummy 47
// behind (their bodies 1 clear of his either way): for 6 s he stands,
// turning round at most once, as the courtyard's walker stands where both
// ways are shut. Before, each walk failed at once and he turned to the other
// mark: a full turn every 2.2 s, for ever. (They stood 60 off while bodies
// met by their limbs and the boxes about their shapes, as wide as that.)
TEST(StageGuard, AGuardBoxedInOnHisBeatStands)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterFirstLevel(runner);
    GrActor* guard = stagetest::ModuleActor("mission01", "guard");
    GrActor* dummy = stagetest::ModuleActor("mission01", "dummy");
    ASSERT_TRUE(hero && guard && dummy) << runner.Printed();
    firstlevel::Console("spy import mission01; scenaric.SetPosition(guard, vertex(1400.0, 0.0, 100.0)); "
                        "scenaric.SetPosition(dummy, vertex(1353.0, 0.0, 100.0))");
    herotest::PlaceHero(hero, {1445, 0, 100}, {-1, 0, 0});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    ASSERT_TRUE(runner.CameraBehindHero());
    auto heading = [&] {
        kit::V3d at;
        guard->GetNode()->GetWorldAt(&at);
        return std::atan2(at.x, at.z) * 180.0f / 3.14159265f;
    };
    float turned = 0.0f, last = heading();
    for (int i = 0; i < 6 * 30; ++i) {
        ASSERT_TRUE(runner.Step(1));
        float d = heading() - last;
        d = d > 180.0f ? d - 360.0f : d < -180.0f ? d + 360.0f : d;
        turned += std::fabs(d);
        last = heading();
    }
    EXPECT_LT(turned, 400.0f) << "degrees the boxed-in guard turned in 6 s";
    EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
}

// Every move to a point the level's characters walk with (the plain, the
// avoiding and the wary move, the guard's side step and the locked move
// towards a target), on a character of the level, pushed straight into the
// courtyard's west wall, into the ramp's side (93 high there, below the
// look-ahead line 100 up) and into the shut inner door (from room B) at 10,
// 30 and 240 frames a second: its body keeps clear of them, stops within a
// step of them and the move fails as at an obstacle; pushed into the wall at
// 45 degrees it slides along it, clear of it. Before, the body went into
// each: into the wall up to the look-ahead line's hit (86 in), over the
// ramp's side and through the door, which that line (the level's sectors
// only) does not see.
TEST(StageGuard, EveryMoveToAPointPushedIntoAWallTheRampsSideOrTheShutDoorKeepsItsStandoff)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    ASSERT_TRUE(runner.Step(2));
    // A character of the guard's kind with each move, outside the level's
    // behaviours: its skills are stepped here, frame by frame of the game
    // clock.
    firstlevel::Console(
        "spy walker_ai = Guard(); scenaric.CreateActor(walker_ai, actors_type.GrAnimActor, lambda: 1); "
        "scenaric.SetModel(walker_ai, 'ID_GUARD_PRS'); "
        "gaits = ('ID_VAREK_USTR_STATIC_WALK_ANM', 'ID_VAREK_USTR_JOG_ANM', 'ID_VAREK_USTR_RUN_ANM'); "
        "skills.NewAddSkill(walker_ai, skills.MS_NORMAL_MOVE_TO_POINT_WEAPON, gaits); "
        "skills.NewAddSkill(walker_ai, skills.MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON, gaits); "
        "skills.NewAddSkill(walker_ai, skills.MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON, gaits + (WARY_WALK,)); "
        "skills.NewAddSkill(walker_ai, skills.MS_SIMPLE_STRAFE_LOCK_WEAPON, (STRAFE_LEFT, STRAFE_RIGHT)); "
        "skills.NewAddSkill(walker_ai, skills.MS_SIMPLE_LOCK_MOVE_WEAPON, (STRAFE_LEFT, STRAFE_RIGHT))");
    GrActor* ai = stagetest::ModuleActor("__main__", "walker_ai");
    ASSERT_NE(ai, nullptr) << runner.Printed();

    struct Obstacle {
        const char* what;
        kit::V3d start, way;  // where the character stands, the way into the obstacle
        bool headOn;          // else it slides along it
    };
    const float h = std::sqrt(0.5f);
    const Obstacle obstacles[] = {
        {"the courtyard's west wall", {1880, 0, 600}, {1, 0, 0}, true},
        {"the courtyard's west wall at 45 degrees", {1880, 0, 500}, {h, 0, h}, false},
        {"the ramp's west side", {570, 0, 600}, {-1, 0, 0}, true},
        {"the shut inner door", {1580, 4, 1150}, {-1, 0, 0}, true},
    };
    struct Move {
        const char* skill;
        float speed;
        // The script call: %s the character, %s the point (or the target).
        const char* call;
        // The point the call names: 0 ahead along the way, 1 the target
        // the left side step leads along the way from (a quarter turn back).
        int point;
    };
    const Move moves[] = {
        {"MS_NORMAL_MOVE_TO_POINT_WEAPON", 150, "skills.NormalMoveToPointWeapon(%s, %s.x, %s.y, %s.z, 150)", 0},
        {"MS_NORMAL_MOVE_TO_POINT_AVOIDING_OBSTACLES_WEAPON", 150,
         "skills.NormalMoveToPointAvoidingObstaclesWeapon(%s, %s.x, %s.y, %s.z, 150)", 0},
        {"MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON", 120,
         "skills.NormalMoveToPointSuspiciousWeapon(%s, %s.x, %s.y, %s.z, 120, 1)", 0},
        {"MS_SIMPLE_STRAFE_LOCK_WEAPON", 150,
         "skills.SimpleLockStrafeWeapon(%s, %s.x, %s.y + 120, %s.z, 150, 500, 0, 1)", 1},
        {"MS_SIMPLE_LOCK_MOVE_WEAPON", 150, "skills.SimpleLockMoveWeapon(%s, %s.x, %s.y + 120, %s.z, 150, 500, 0, 1)",
         0},
    };
    const float frames[] = {0.1f, 1.0f / 30.0f, 1.0f / 240.0f};
    BkGameTimer* clock = BkGameTimer::Instance();
    ASSERT_NE(clock, nullptr);
    for (const Obstacle& o : obstacles)
        for (const Move& m : moves)
            for (float seconds : frames) {
                SCOPED_TRACE(std::string(m.skill) + " into " + o.what + ", frame " + std::to_string(seconds));
                // The left side step goes along the way with the target a
                // quarter turn back from it.
                const kit::V3d toward = m.point == 0 ? o.way : kit::V3d{-o.way.z, 0.0f, o.way.x};
                const std::string point = Vertex(o.start + toward * 500.0f);
                // Each move entered afresh.
                ai->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
                firstlevel::Console("spy scenaric.SetPosition(walker_ai, " + Vertex(o.start) +
                                    "); scenaric.SetOrientation(walker_ai, " + Vertex(o.way) + ")");
                ASSERT_EQ(GrIsMoveBlocked(ai, kit::V3d{0.0f, 0.0f, 0.0f}, 1.0f), 0) << "clear where it starts";
                char call[300];
                std::snprintf(call, sizeof call, m.call, "walker_ai", "p", "p", "p");
                firstlevel::Console("spy p = " + point + "; " + call);
                int touching = 0;
                BkInt32 result = 1;
                for (int k = 0; k < int(2.0f / seconds) && result == 1; ++k) {
                    const BkInt64 ticks = BkInt64(double(seconds) * double(StageRunner::Frequency()) + 0.5);
                    clock->m_frameTime = seconds;
                    clock->m_lastDelay = ticks;
                    clock->m_total += ticks;
                    result = ai->GetSkillSet()->ChangeSkill(m.skill);
                    touching += GrIsMoveBlocked(ai, kit::V3d{0.0f, 0.0f, 0.0f}, 1.0f) ? 1 : 0;
                }
                const kit::V3d at = firstlevel::PositionOf(ai);
                EXPECT_EQ(touching, 0) << "its body went into it, at " << at.x << ", " << at.y << ", " << at.z;
                EXPECT_NEAR(at.y, o.start.y, 1.0f) << "on the floor";
                if (!o.headOn) {
                    // Along the wall, on north, to the end of its way.
                    EXPECT_GT(at.z, o.start.z + 150.0f) << "it did not slide along it";
                    EXPECT_EQ(ai->GetSkillSet()->m_status & MS_FAILED, 0u);
                    continue;
                }
                EXPECT_EQ(result, 0);
                EXPECT_EQ(ai->GetSkillSet()->m_status & MS_FAILED, BkUInt32(MS_FAILED));
                EXPECT_EQ(ai->GetSkillSet()->m_error, MS_ERROR_MOVE_WEAPON_OBSTACLE_DETECTED);
                // Within a step of it: one more step on would touch it.
                EXPECT_EQ(GrIsMoveBlocked(ai, o.way * (m.speed * seconds + 1.0f), 1.0f), 1)
                    << "it stopped short, at " << at.x << ", " << at.z;
            }
    EXPECT_EQ(runner.Printed().find("Traceback"), std::string::npos) << runner.Printed();
}
