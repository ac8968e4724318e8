// The same game at any frame rate: one table of skills, each stepped at 10,
// 30, 60, 144 and 240 frames a second for the same game time on a game clock
// at the counter's real frequency (1 GHz), each ending at the same place,
// heading and time within the tolerances its row states, and never passing
// beyond its end on the way.
//
// Tolerances: a move or flight that ends within 5 of its distance (the
// skills' arrival threshold) is given 5 world units; exact moves, turns and
// snaps 0.5 unit and 0.5 degree (1 degree for the simple rotate, which ends
// within a degree of its heading); a camera's outcome is its theta1, theta2
// and distance around its point, within 0.5 degree and unit. The end is the
// game time of the step that ended the skill (-1: still running after the
// row's time), within the row's margin plus two frames: a step covers the
// frame that led to it, and the end is seen one step after the arrival.
#include "camera/cameraworld.h"
#include "laddernode.h"
#include "traversalrig.h"

#include "keladderclimb.h"
#include "kesimplefly.h"
#include "ketransport.h"
#include "skills/keladderskills.h"

#include "bkvector.h"
#include "grskillset.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr double kRates[] = {10, 30, 60, 144, 240};

// Where a skill left its subject: position (a camera: theta1, theta2 and
// distance around its point), heading (degrees from +z, counter-clockwise
// seen from above), the time of the ending step, and the farthest it got
// from where it stood and the largest heading it took on the way.
struct Outcome {
    kit::V3d start{};
    kit::V3d where{};
    float heading = 0.0f;
    double end = -1.0;
    float reach = 0.0f;
    float turn = 0.0f;
};

float HeadingOf(const kit::V3d& facing) { return BkAngleBetweenFlat({0, 0, 1}, facing, nullptr); }

// Steps `step` in frames of 1 / rate for `seconds` of game time or until it
// returns 0; `measure` reads position and heading after each step.
Outcome Play(double rate, double seconds, const std::function<BkInt32(double)>& step,
             const std::function<void(kit::V3d*, float*)>& measure)
{
    Outcome o;
    measure(&o.start, &o.heading);
    const double dt = 1.0 / rate;
    const int frames = int(std::lround(seconds * rate));
    for (int k = 1; k <= frames; ++k) {
        const BkInt32 running = step(dt);
        measure(&o.where, &o.heading);
        o.reach = std::max(o.reach, BkDistance(o.where, o.start));
        o.turn = std::max(o.turn, std::fabs(o.heading));
        if (!running) {
            o.end = k * dt;
            break;
        }
    }
    return o;
}

// The skill world (characters with script objects, a camera, the floor) as a
// rig a row opens and closes.
struct WorldRig : cameraworld::CameraWorld {
    void TestBody() override {}
    void Open() { SetUp(); }
    void Close() { TearDown(); }
    using CameraWorld::AnglesAround;
    using CameraWorld::camera;
    using CameraWorld::Place;
    using SkillWorld::Character;
    using SkillWorld::Facing;
    using SkillWorld::Step;
    using SkillWorld::Use;
    using SkillWorld::Where;
};

// The animated actor of the traversal skills as a rig a row opens and closes.
struct TraversalRig : traversaltest::TraversalRig {
    void TestBody() override {}
    void Open()
    {
        SetUp();
        soup::Soup floor;
        floor.Floor(-2000, -2000, 2000, 2000, 0, 1);
        Use(floor);
        Animation("T_FLY_ANM", 1.0f, {0, 0, 100});
        Animation("T_CLIMB_ANM", 1.0f);
    }
    void Close()
    {
        ladder.reset();
        TearDown();
    }
    // A ladder 200 high at `base` in the rig's scene.
    KeLadderActor* Ladder(const kit::V3d& base)
    {
        ladder = std::make_unique<laddertest::Ladder>(base, m_scene);
        return ladder->actor;
    }
    using traversaltest::TraversalRig::Actor;
    using traversaltest::TraversalRig::AddSkill;
    using traversaltest::TraversalRig::Facing;
    using traversaltest::TraversalRig::StepSeconds;
    using traversaltest::TraversalRig::Where;
    using traversaltest::TraversalRig::WriteNumber;
    using traversaltest::TraversalRig::WriteVector;

    std::unique_ptr<laddertest::Ladder> ladder;
};

// What a world row plays: the actor (or the camera) its set-up returns, the
// skill stepped on it, and a script line sent before every step (the way
// the hero's states write their parameters each frame).
struct WorldPlay {
    std::function<GrActor*(WorldRig&)> setUp;
    const char* skill;
    const char* eachFrame = nullptr;
    // For a camera: the point and orientation its angles are measured from.
    kit::V3d point{}, orientation{0, 0, 1};
};

std::function<Outcome(double)> OnWorld(WorldPlay play, double seconds)
{
    return [play, seconds](double rate) {
        WorldRig rig;
        rig.Open();
        GrActor* actor = play.setUp(rig);
        const bool isCamera = actor == rig.camera;
        Outcome o = Play(
            rate, seconds,
            [&](double dt) {
                if (play.eachFrame)
                    Script(play.eachFrame);
                return rig.Step(actor, play.skill, float(dt));
            },
            [&](kit::V3d* where, float* heading) {
                if (isCamera) {
                    const cameraworld::Angles a = rig.AnglesAround(play.point, play.orientation);
                    *where = {a.theta1, a.theta2, a.distance};
                    *heading = 0.0f;
                } else {
                    *where = WorldRig::Where(actor);
                    *heading = HeadingOf(WorldRig::Facing(actor));
                }
            });
        rig.Close();
        return o;
    };
}

std::function<Outcome(double)> OnTraversal(std::function<GrActor*(TraversalRig&)> setUp, const char* skill,
                                           double seconds)
{
    return [setUp, skill, seconds](double rate) {
        TraversalRig rig;
        rig.Open();
        GrActor* actor = setUp(rig);
        Outcome o = Play(
            rate, seconds, [&](double dt) { return TraversalRig::StepSeconds(actor, skill, dt); },
            [&](kit::V3d* where, float* heading) {
                *where = TraversalRig::Where(actor);
                *heading = HeadingOf(TraversalRig::Facing(actor));
            });
        rig.Close();
        return o;
    };
}

// A character `w` at the origin facing +z with the skills of `adds` (script
// lines) and the parameters of `send`.
std::function<GrActor*(WorldRig&)> Walker(std::string adds, std::string send = "")
{
    return [adds, send](WorldRig& rig) {
        GrActor* w = rig.Character("w", {0, 0, 0});
        Script((adds + send).c_str());
        return w;
    };
}

const char* const kTwelveTurns = "tuple('TURN%d' % i for i in range(12))";

std::string AddLine(const char* skill, const std::string& configuration)
{
    return "skills.NewAddSkill(w, skills." + std::string(skill) + ", " + configuration + ")\n";
}

// The wall-hugging hero: a wall of word 8 along z = -30 behind him; his body
// as wide as the sample character's (his trunk, 22 about his axis), which
// the 30 the wall skills keep holds clear of the wall.
std::function<GrActor*(WorldRig&)> Hugger(const char* skill, const char* configuration, std::string send)
{
    return [skill, configuration, send](WorldRig& rig) {
        skillworld::Soup soup;
        soup.Floor(-2000, -2000, 2000, 2000, 0, 1);
        soup.Quad({-1000, 0, -30}, {1000, 0, -30}, {1000, 300, -30}, {-1000, 300, -30}, 8);
        rig.Use(soup);
        GrActor* w = rig.Character("w", {0, 0, 0}, 22.0f);
        Script((AddLine(skill, configuration) + send).c_str());
        return w;
    };
}

// The camera at (theta1, theta2, distance) around `point` from +z, with the
// skill of `adds` and the parameters of `send`.
std::function<GrActor*(WorldRig&)> Camera(kit::V3d point, cameraworld::Angles at, std::string adds,
                                          std::string send)
{
    return [point, at, adds, send](WorldRig& rig) {
        rig.Place(point, {0, 0, 1}, at.theta1, at.theta2, at.distance);
        Script((adds + send).c_str());
        return static_cast<GrActor*>(rig.camera);
    };
}

struct Row {
    const char* what;
    std::function<Outcome(double)> play;
    kit::V3d where;
    float heading;  // NAN: not compared (a camera)
    double end;     // -1: still running after the row's time
    float placeTolerance, headingTolerance;
    double endMargin;
};

}  // namespace

TEST(FrameRates, EverySkillEndsAtTheSamePlaceHeadingAndTimeAtAnyFrameRate)
{
    const std::string walk = AddLine("MS_COLLISION_NORMAL_MOVE_WEAPON", "('WALK', 'JOG', 'RUN')");
    const std::string aim = AddLine("MS_TARGET_WEAPON", "('A1', 'S1', 'A2', 'S2')");
    const Row rows[] = {
        {"the walk sent once",
         OnWorld({Walker(walk, "skills.CollisionNormalMoveWeapon(w, 1, 0, 0, 200, 400)\n"),
                  "MS_COLLISION_NORMAL_MOVE_WEAPON"},
                 3.0),
         {400, 0, 0}, 90, 2.0, 5, 0.5, 0.025},
        {"the walk sent every frame (the hero's walking state)",
         OnWorld({Walker(walk), "MS_COLLISION_NORMAL_MOVE_WEAPON",
                  "skills.CollisionNormalMoveWeapon(w, 1, 0, 0, 200, 20000)\n"},
                 2.0),
         {400, 0, 0}, 90, -1, 0.5, 0.5, 0},
        {"the run",
         OnWorld({Walker(walk, "skills.CollisionNormalMoveWeapon(w, -1, 0, 0, 450, 900)\n"),
                  "MS_COLLISION_NORMAL_MOVE_WEAPON"},
                 3.0),
         {-900, 0, 0}, -90, 2.0, 5, 0.5, 0.012},
        {"the collision move started by a script",
         OnWorld({Walker(AddLine("MS_GENERIC_COLLISION_MOVE", "('MOVE',)"),
                         "skills.GenericCollisionMove(w, 0, 0, 1, 0, 0, 1, 100, 100)\n"),
                  "MS_GENERIC_COLLISION_MOVE"},
                 2.0),
         {0, 0, 100}, 0, 1.0, 5, 0.5, 0.05},
        {"the generic move",
         OnWorld({Walker(AddLine("MS_GENERIC_MOVE", "()"), "skills.GenericMove(w, -1, 0, 0, -1, 0, 0, 150, 300)\n"),
                  "MS_GENERIC_MOVE"},
                 3.0),
         {-300, 0, 0}, -90, 2.0, 5, 0.5, 0.034},
        {"the locked move",
         OnWorld({Walker(AddLine("MS_MOVE_AGREGATE_LOCK_WEAPON", "('WALK', 'JOG', 'RUN')") + aim +
                             AddLine("MS_LOCK_MOVE_WEAPON", "('ANY',)"),
                         "skills.LockMoveWeapon(w, 1, 0, 0, 0, 0, 1000, 300, 600, 1.0)\n"),
                  "MS_LOCK_MOVE_WEAPON"},
                 3.0),
         {600, 0, 0}, 90, 2.0, 5, 0.5, 0.017},
        {"the back-pedal",
         OnWorld({Walker(AddLine("MS_BACK_PEDAL_WEAPON", "('BACK',)"),
                         "skills.BackPedalWeapon(w, 0, 0, -1, 150, 300)\n"),
                  "MS_BACK_PEDAL_WEAPON"},
                 3.0),
         {0, 0, -300}, 0, 2.0, 5, 0.5, 0.034},
        {"the left strafe",
         OnWorld({Walker(AddLine("MS_STRAFE_LEFT_WEAPON", "('LEFT',)"),
                         "skills.StrafeLeftWeapon(w, 1, 0, 0, 0, 0, 1000, 200, 200)\n"),
                  "MS_STRAFE_LEFT_WEAPON"},
                 2.0),
         {200, 0, 0}, 0, 1.0, 5, 0.5, 0.025},
        {"the right strafe",
         OnWorld({Walker(AddLine("MS_STRAFE_RIGHT_WEAPON", "('RIGHT',)"),
                         "skills.StrafeRightWeapon(w, -1, 0, 0, 0, 0, 1000, 200, 200)\n"),
                  "MS_STRAFE_RIGHT_WEAPON"},
                 2.0),
         {-200, 0, 0}, 0, 1.0, 5, 0.5, 0.025},
        {"the simple rotate at 90 degrees a second",
         OnWorld({Walker(AddLine("MS_NORMAL_SIMPLE_ROTATE", "('TURN',)"),
                         "skills.NormalSimpleRotate(w, 1000, 0, 0, 90)\n"),
                  "MS_NORMAL_SIMPLE_ROTATE"},
                 2.0),
         {0, 0, 0}, 90, 1.0, 0.5, 1.0, 0.012},
        {"the hero's rotate at 480 degrees a second",
         OnWorld({Walker(AddLine("MS_COLLISION_NORMAL_ROTATE_WEAPON", kTwelveTurns),
                         "skills.CollisionNormalRotateWeapon(w, 1, 0, 0, 0)\n"),
                  "MS_COLLISION_NORMAL_ROTATE_WEAPON"},
                 1.0),
         {0, 0, 0}, 90, 0.1875, 0.5, 0.5, 0},
        {"the rotate at a degree a second",
         OnWorld({Walker(AddLine("MS_NORMAL_ROTATE_WEAPON", kTwelveTurns),
                         "skills.NormalRotateWeapon(w, 1, 0, 0, 0)\n"),
                  "MS_NORMAL_ROTATE_WEAPON"},
                 3.0),
         {0, 0, 0}, 3, -1, 0.5, 0.1, 0},
        {"the rotate at a degree a second to a heading 2 degrees off",
         OnWorld({Walker(AddLine("MS_NORMAL_ROTATE_WEAPON", kTwelveTurns),
                         "skills.NormalRotateWeapon(w, 0.0348995, 0, 0.9993908, 0)\n"),
                  "MS_NORMAL_ROTATE_WEAPON"},
                 3.0),
         {0, 0, 0}, 2, 2.0, 0.5, 0.1, 0.1},
        {"the locked basic rotate",
         OnWorld({Walker(aim + AddLine("MS_LOCK_BASIC_ROTATE_WEAPON", "('POS', 'NEG')"),
                         "skills.LockBasicRotateWeapon(w, 1, 0, 0)\n"),
                  "MS_LOCK_BASIC_ROTATE_WEAPON"},
                 1.0),
         {0, 0, 0}, 90, 0.25, 0.5, 0.5, 0},
        {"the locked change of target",
         OnWorld({Walker(aim + AddLine("MS_LOCK_CHANGE_TARGET_WEAPON", "('A', 'B', 'C', 'D')"),
                         "skills.LockChangeTargetWeapon(w, 0, 0, 0, 1000, 0, 0, 100, 1)\n"),
                  "MS_LOCK_CHANGE_TARGET_WEAPON"},
                 1.0),
         {0, 0, 0}, 90, 0.25, 0.5, 0.5, 0},
        {"the wall strafe",
         OnWorld({Hugger("MS_WALL_STRAFE_WEAPON", "('SIDE1', 'SIDE0')", "skills.WallStrafeWeapon(w, 155, 20000, 1)\n"),
                  "MS_WALL_STRAFE_WEAPON"},
                 1.0),
         {-155, 0, 0}, 0, -1, 0.5, 0.5, 0},
        {"the wall start",
         OnWorld({Hugger("MS_WALL_START_WEAPON", "('START',)", "skills.WallStartWeapon(w, 30, 0, 0, 1, 0, 0)\n"),
                  "MS_WALL_START_WEAPON"},
                 1.0),
         {30, 0, 0}, 90, 0.1875, 0.5, 0.5, 0},
        {"the wall end",
         OnWorld({Hugger("MS_WALL_END_WEAPON", "('END',)", "skills.WallEndWeapon(w, 120, 90)\n"),
                  "MS_WALL_END_WEAPON"},
                 2.0),
         {0, 0, 120}, 0, 1.3333, 0.5, 0.5, 0},
        {"the follow camera easing in from behind",
         OnWorld({Camera({0, 100, 0}, {150, 90, 1000}, "skills.NewAddSkill(cam, skills.MS_CAMERA_FOLLOW, (200.0, 300.0, 7.0))\n",
                         "skills.CameraFollow(cam, 0, 100, 0, 0, 0, 1, -1)\n"),
                  "MS_CAMERA_FOLLOW", nullptr, {0, 100, 0}},
                 1.5),
         {150, 90, 300}, NAN, -1, 0.5, 0, 0},
        {"the follow camera bringing its polar angle into the band",
         OnWorld({Camera({0, 100, 0}, {0, 30, 250}, "skills.NewAddSkill(cam, skills.MS_CAMERA_FOLLOW, (200.0, 300.0, 7.0))\n",
                         "skills.CameraFollow(cam, 0, 100, 0, 0, 0, 1, -1)\n"),
                  "MS_CAMERA_FOLLOW", nullptr, {0, 100, 0}},
                 0.2),
         {0, 60, 250}, NAN, -1, 0.5, 0, 0},
        {"the interpolating camera",
         OnWorld({Camera({0, 100, 0}, {0, 90, 300}, "skills.NewAddSkill(cam, skills.MS_CAMERA_ROTATE_INTERPOLATE, ())\n",
                         "skills.CameraRotateInterpolate(cam, 0, 100, 0, 0, 0, 1, -60, 60, 500, 60, 100)\n"),
                  "MS_CAMERA_ROTATE_INTERPOLATE", nullptr, {0, 100, 0}},
                 3.0),
         {-60, 60, 500}, NAN, 2.0, 0.5, 0, 0.1},
        {"the flight",
         OnTraversal(
             [](TraversalRig& rig) {
                 GrActor* a = rig.Actor({0, 0, 0});
                 rig.AddSkill<SimpleFlySkill>(a, {{0, "T_FLY_ANM"}});
                 TraversalRig::WriteVector(a, 0, {0, 0.6f, 0.8f});
                 TraversalRig::WriteNumber(a, 0, 100.0f);
                 TraversalRig::WriteNumber(a, 1, 200.0f);
                 return a;
             },
             "MS_SIMPLE_FLY", 3.0),
         {0, 120, 160}, 0, 2.0, 5, 0.5, 0.05},
        {"the transport",
         OnTraversal(
             [](TraversalRig& rig) {
                 GrActor* a = rig.Actor({0, 0, 0});
                 rig.AddSkill<TransportSkill>(a);
                 a->GetSkillSet()->m_parameters.strings[0] = "T_FLY_ANM";
                 const kit::Matrix target = traversaltest::FacingPlacement({1, 0, 0}, {100, 0, 0});
                 TraversalRig::WriteNumber(a, 0, 100.0f);
                 TraversalRig::WriteVector(a, 0, target.pos);
                 TraversalRig::WriteVector(a, 1, target.at);
                 TraversalRig::WriteVector(a, 2, target.up);
                 TraversalRig::WriteVector(a, 3, target.right);
                 return a;
             },
             "MS_TRANSPORT", 2.0),
         {100, 0, 0}, 90, 1.0, 0.5, 0.5, 0},
        {"the transport at no speed, for ever",
         OnTraversal(
             [](TraversalRig& rig) {
                 GrActor* a = rig.Actor({0, 0, 0});
                 rig.AddSkill<TransportSkill>(a);
                 const kit::Matrix target = traversaltest::FacingPlacement({1, 0, 0}, {100, 0, 0});
                 TraversalRig::WriteNumber(a, 0, 0.0f);
                 TraversalRig::WriteVector(a, 0, target.pos);
                 TraversalRig::WriteVector(a, 1, target.at);
                 TraversalRig::WriteVector(a, 2, target.up);
                 TraversalRig::WriteVector(a, 3, target.right);
                 return a;
             },
             "MS_TRANSPORT", 3.0),
         {0, 0, 0}, 0, -1, 0.5, 0.5, 0},
        {"a climbing step up the ladder",
         OnTraversal(
             [](TraversalRig& rig) {
                 KeLadderActor* ladder = rig.Ladder({100, 0, 0});
                 GrActor* a = rig.Actor({100, 10, 40});
                 rig.AddSkill<LadderClimbSkill>(a, {{0, "T_CLIMB_ANM"}});
                 SetSkillValue3(a, ladder);
                 return a;
             },
             "MS_LADDER_CLIMB", 3.0),
         {100, 60, 40}, 0, 50.0 / 28.75, 5, 0.5, 5.0 / 28.75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const double rate : kRates) {
            SCOPED_TRACE(std::to_string(int(rate)) + " frames a second");
            const Outcome o = row.play(rate);
            EXPECT_NEAR_V3D(o.where, row.where.x, row.where.y, row.where.z, row.placeTolerance);
            if (!std::isnan(row.heading)) {
                EXPECT_NEAR(o.heading, row.heading, row.headingTolerance);
                EXPECT_LE(o.turn, std::fabs(row.heading) + row.headingTolerance) << "turned past its heading";
                EXPECT_LE(o.reach, BkDistance(row.where, o.start) + row.placeTolerance) << "went past its end";
            }
            if (row.end < 0.0) {
                EXPECT_EQ(o.end, -1.0) << "it ended";
            } else {
                EXPECT_NEAR(o.end, row.end, row.endMargin + 2.0 / rate + 1e-6);
            }
        }
    }
}
