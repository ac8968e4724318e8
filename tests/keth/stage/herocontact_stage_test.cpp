// The hero's body meets the first level as it meets it on foot, whatever
// moves it and at any frame rate: every skill that moves him over the ground,
// pushed into a wall, the ramp's side or the shut inner door, keeps its
// standoff and never enters (the wall slide keeps its own, the ladder's
// set-down goes no deeper); a body put inside the shut door walks out of it;
// and a hero whose volume overlaps another character's can always walk away
// from it, in the open, against a wall or in a corner; and the crate the
// hero pulls comes on only as far as he goes back. Through the stage
// runner with the game's own skills, stepped by the test, and with keys
// where the player's walk is what is checked.
#include "hero/keherostateids.h"
#include "hero/states/keherostate.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kit/collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

// The frame rates every case is played at.
constexpr int kRates[] = {10, 30, 240};

float Flat(const kit::V3d& a, const kit::V3d& b) { return std::hypot(b.x - a.x, b.z - a.z); }

// The centre of the hero's body: his root collision volume's, on the axis of
// the body the contact moves carry.
kit::V3d BodyCentre(GrActor* actor)
{
    const auto* level = actor->GetNode()->GetCollisionSet().GetLevel(0);
    return level && !level->empty() ? level->front()->GetWorldSphere().center : PositionOf(actor);
}

// How far the body the contact moves carry reaches about its axis (22 for
// the sample character: his trunk).
float Reach(GrActor* actor)
{
    GrCapsule body;
    return GrGetBody(actor->GetNode(), &body) ? body.radius : 0.0f;
}

// Whether the two characters' bodies, as drawn, meet (their finest volumes).
bool Meet(GrActor* a, GrActor* b)
{
    return W3dCollideSetLeaves(&a->GetNode()->GetCollisionSet(), &b->GetNode()->GetCollisionSet()) != 0;
}

// A face of the level, as triangles in world space.
struct Face {
    const char* name;
    std::vector<std::array<kit::V3d, 3>> triangles;
    kit::V3d normal;  // outward, horizontal
    kit::V3d on;      // a point of the face at the feet's height, where the hero is pushed in
};

// Where the hero's feet start before the face: `clear` beyond where his body
// (reaching `reach` about its axis) would touch it.
kit::V3d StartBefore(const Face& face, float reach, float clear = 10.0f)
{
    return face.on + face.normal * (reach + clear);
}

// A vertical rectangle standing on the segment (a, b) up to `height`.
std::vector<std::array<kit::V3d, 3>> Rectangle(kit::V3d a, kit::V3d b, float height)
{
    const kit::V3d up{0.0f, height, 0.0f};
    return {{a, b, b + up}, {a, b + up, a + up}};
}

float DistanceTo(const Face& face, const kit::V3d& p)
{
    float nearest = 1.0e30f;
    for (const auto& t : face.triangles)
        nearest = std::min(nearest, kit::V3dLength(p - kit::ClosestPointOnTriangle(p, t[0], t[1], t[2])));
    return nearest;
}

// The faces the moves are pushed into (docs/sample-level.md): the
// courtyard's east wall and the ramp's east side, either side of the deep
// dust's second band, the shut inner door's east face (8 thick, x 1446 to
// 1454) from room A, and a prop: the crate's east face (the crate 100 on
// each side about (950, 645)).
const Face kWall{"the courtyard's east wall",
                 Rectangle({0.0f, 0.0f, 450.0f}, {0.0f, 0.0f, 950.0f}, 400.0f),
                 {1.0f, 0.0f, 0.0f},
                 {0.0f, 1.0f, 680.0f}};
const Face kRamp{"the ramp's side",
                 {{{{250.0f, 0.0f, 400.0f}, {250.0f, 0.0f, 1000.0f}, {250.0f, 200.0f, 1000.0f}}}},
                 {-1.0f, 0.0f, 0.0f},
                 {250.0f, 1.0f, 680.0f}};
const Face kDoor{"the shut inner door",
                 Rectangle({1446.0f, 0.0f, 1030.0f}, {1446.0f, 0.0f, 1270.0f}, 220.0f),
                 {-1.0f, 0.0f, 0.0f},
                 {1446.0f, 4.0f, 1150.0f}};
const Face kCrate{"the crate's east face",
                  Rectangle({900.0f, 0.0f, 595.0f}, {900.0f, 0.0f, 695.0f}, 100.0f),
                  {-1.0f, 0.0f, 0.0f},
                  {900.0f, 0.0f, 645.0f}};

// The stage entered with the characters that walk about gone and the
// sentry's talk done; the hero held by a script (his state machine steps
// nothing), so that the test steps his skills itself.
VarekSolvane* EnterHeld(StageRunner& runner)
{
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    if (!hero)
        return nullptr;
    Console("spy scenaric.SetControl(hero, mission01.HeroHeld)");
    if (!runner.Step(2))
        return nullptr;
    return hero;
}

// One skill that moves the hero on the ground, as the hero's states drive
// it: `set` writes its parameters for a push along `way` (a unit vector),
// every frame (or only before its first step when `once`); the hero starts
// facing `facing(way)`. Those that slide along what they meet are pushed in
// at 45 degrees too (`slides`).
struct GroundMove {
    const char* name;
    const char* skill;
    std::function<void(VarekSolvane*, const kit::V3d& way)> set;
    bool once;
    bool slides;
    std::function<kit::V3d(const kit::V3d& way)> facing;
};

kit::V3d Ahead(const kit::V3d& way) { return way; }
kit::V3d Behind(const kit::V3d& way) { return way * -1.0f; }
// Facing so that the hero's left (his frame's right vector) points along the way.
kit::V3d LeftAlong(const kit::V3d& way) { return {-way.z, 0.0f, way.x}; }
// Facing so that his right points along the way.
kit::V3d RightAlong(const kit::V3d& way) { return {way.z, 0.0f, -way.x}; }
// Facing 45 degrees off the way: a turn towards it has that far to go.
kit::V3d Aslant(const kit::V3d& way) { return (way + RightAlong(way)) * std::sqrt(0.5f); }

// A point to aim at, well off to the side of the way.
kit::V3d Aside(VarekSolvane* hero, const kit::V3d& way)
{
    return PositionOf(hero) + kit::V3d{way.z, 0.0f, -way.x} * 1000.0f;
}

using kehero::SetNumber;
using kehero::SetString0;
using kehero::SetValue;
using kehero::SetVector;

const std::vector<GroundMove>& GroundMoves()
{
    static const std::vector<GroundMove> moves = {
        {"the walk", "MS_COLLISION_NORMAL_MOVE_WEAPON",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetVector(h, 0, w);
             SetNumber(h, 0, 175.0f);
             SetNumber(h, 1, 20000.0f);
         },
         false, true, Ahead},
        {"the run", "MS_COLLISION_NORMAL_MOVE_WEAPON",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetVector(h, 0, w);
             SetNumber(h, 0, 500.0f);
             SetNumber(h, 1, 20000.0f);
         },
         false, true, Ahead},
        {"the turn while walking", "MS_COLLISION_NORMAL_ROTATE_WEAPON",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetVector(h, 0, w);
             SetNumber(h, 1, 500.0f);
         },
         false, false, Aslant},
        {"the wade", "MS_NORMAL_MOVE_WEAPON_IN_DUST",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetVector(h, 0, w);
             SetNumber(h, 0, 500.0f);
         },
         false, true, Ahead},
        {"the wade turning", "MS_NORMAL_ROTATE_WEAPON_IN_DUST",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetVector(h, 0, w);
             SetNumber(h, 0, 500.0f);
         },
         false, false, Ahead},
        {"the locked walk", "MS_LOCK_MOVE_WEAPON",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetNumber(h, 1, 20000.0f);
             SetNumber(h, 0, 500.0f);
             SetVector(h, 0, w);
             SetVector(h, 2, Aside(h, w));
             SetValue(h, 0, 1);
         },
         false, false, Ahead},
        {"the back-pedal", "MS_LOCK_BACK_PEDAL_WEAPON",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetNumber(h, 1, 20000.0f);
             SetNumber(h, 0, 200.0f);
             SetVector(h, 0, w);
             SetVector(h, 2, Aside(h, w));
             SetValue(h, 0, 1);
         },
         false, false, Behind},
        {"the strafe left", "MS_LOCK_STRAFE_LEFT_WEAPON",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetNumber(h, 1, 20000.0f);
             SetNumber(h, 0, 300.0f);
             SetVector(h, 2, w);
             SetVector(h, 3, PositionOf(h) + RightAlong(w) * -1000.0f);
             SetValue(h, 0, 1);
         },
         false, false, LeftAlong},
        {"the strafe right", "MS_LOCK_STRAFE_RIGHT_WEAPON",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetNumber(h, 1, 20000.0f);
             SetNumber(h, 0, 300.0f);
             SetVector(h, 0, w);
             SetVector(h, 3, PositionOf(h) + LeftAlong(w) * -1000.0f);
             SetValue(h, 0, 1);
         },
         false, false, RightAlong},
        // The wall roll's own parameters (its state's): along the hero's left.
        {"the roll", "MS_MOVE_ROTATE_PLAYANIM",
         [](VarekSolvane* h, const kit::V3d&) {
             SetString0(h, "ID_VAREK_USTR_LFTROLL_ANM");
             SetValue(h, 0, 1);
             SetNumber(h, 0, 1.0f);
             SetNumber(h, 1, 0.2f);
             SetNumber(h, 2, 0.2f);
         },
         true, false, LeftAlong},
        // The knife strike, one asked for: its animations carry the hero
        // forward.
        {"the knife strike", "MS_SKARN_STRIKE", [](VarekSolvane* h, const kit::V3d&) { SetValue(h, 2, 1); }, true,
         false, Ahead},
        // The crate states' pull: 150 at 100 a second, read on entry,
        // walked backwards. (Their push walks behind the crate, which moves
        // first and only where its own way is free.)
        {"the pull", "MS_NORMAL_PULL_BOX",
         [](VarekSolvane* h, const kit::V3d& w) {
             SetNumber(h, 1, 150.0f);
             SetVector(h, 0, w);
             SetNumber(h, 0, 100.0f);
         },
         true, false, Behind},
    };
    return moves;
}

// The move pushed into the face along `way` at `rate` frames a second from
// `clear` before it, for 0.4 s (0.25 s at 240 frames a second, whose steps
// are finer still): the least distance between the body's centre and the
// face over the run, and the least reach of the body over it (`narrowest`:
// a roll tucks it in).
float Closest(StageRunner& runner, VarekSolvane* hero, const GroundMove& move, const Face& face, const kit::V3d& way,
              int rate, float clear = 10.0f, float* narrowest = nullptr)
{
    GrSkillSet* set = hero->GetSkillSet();
    set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
    PlaceHero(hero, StartBefore(face, Reach(hero), clear), move.facing(way));
    runner.Step(1, 1.0 / rate);
    float closest = DistanceTo(face, BodyCentre(hero));
    const int frames = int(std::ceil((rate > 30 ? 0.25 : 0.4) * rate));
    for (int i = 0; i < frames; ++i) {
        if (!move.once || i == 0)
            move.set(hero, way);
        const BkInt32 running = set->ChangeSkill(move.skill);
        runner.Step(1, 1.0 / rate);
        closest = std::min(closest, DistanceTo(face, BodyCentre(hero)));
        if (narrowest)
            *narrowest = std::min(*narrowest, Reach(hero));
        if (!running && move.once)
            break;
    }
    set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
    return closest;
}

class StageHeroContact : public testing::TestWithParam<const Face*> {};

}  // namespace

// Every skill that moves the hero over the ground, pushed into each face
// straight (and at 45 degrees, those that slide) at 10, 30 and 240 frames a
// second, takes his body up to it, touching it, and never into it: where it
// stops is the same at every rate. Before, the wade walked him through the
// walls and the ramp, the pull walked him in up to his centre, the roll
// rolled him in, and the knife strike carried his centre to 24 from them;
// and the contact move tested only where a step ended, refusing it whole, so
// at 10 frames a second the walk stopped up to a step short of a face, or
// backed away from it. Costs about 2 s a face.
TEST_P(StageHeroContact, EveryGroundMoveKeepsTheBodyOutOfTheFace)
{
    const Face& face = *GetParam();
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const float reach = Reach(hero);
    ASSERT_GT(reach, 0.0f);
    const kit::V3d in = face.normal * -1.0f;
    const kit::V3d along{face.normal.z, 0.0f, -face.normal.x};
    const kit::V3d slanted = (in + along) * std::sqrt(0.5f);
    for (const GroundMove& move : GroundMoves())
        for (bool straight : {true, false}) {
            if (!straight && !move.slides)
                continue;
            float nearest = 1.0e30f, farthest = -1.0e30f;
            for (int rate : kRates) {
                float narrowest = reach;
                const float closest =
                    Closest(runner, hero, move, face, straight ? in : slanted, rate, 10.0f, &narrowest);
                const std::string what = std::string(move.name) + " into " + face.name +
                                         (straight ? "" : " at 45 degrees") + " at " + std::to_string(rate) +
                                         " frames a second";
                EXPECT_GE(closest, narrowest - 0.1f) << what;
                // Up to the face, touching it: it started 10 clear (the
                // ramp's side is a slope at its top, measured from his
                // centre above it).
                EXPECT_LT(closest, reach + 3.0f) << what;
                nearest = std::min(nearest, closest);
                farthest = std::max(farthest, closest);
            }
            // The same within a few units (a roll meets the face tucked in
            // as far as its pose then is).
            EXPECT_LE(farthest - nearest, 3.0f) << move.name << (straight ? "" : " at 45 degrees")
                                                << ": where it stops depends on the frame rate";
        }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(Faces, StageHeroContact, testing::Values(&kWall, &kRamp, &kDoor, &kCrate),
                         [](const testing::TestParamInfo<const Face*>& info) {
                             return std::string(info.param == &kWall   ? "Wall"
                                                : info.param == &kRamp ? "Ramp"
                                                : info.param == &kDoor ? "Door"
                                                                       : "Crate");
                         });

// Every skill that moves the hero over the ground, pushed straight at the
// target dummy (on the sand beyond the gate, facing east) from 80 east of
// its centre at 10, 30 and 240 frames a second, until it ends (1.5 s at
// most): his centre never comes within 40 of the dummy's (their bodies meet
// 46 apart; those that slide may go round it), and the nearest those that go
// straight come is the same within 3 at every rate (a roll too: its body no
// longer widens with the pose, 20 to 40 as the torso rolled off the axis,
// which needed 8).
// Before, a step that
// would end in the dummy's body was refused whole unless it took the two
// centres apart: running at it he stopped 125 short of its centre at 10
// frames a second and 54 at 240, and the roll's last step took all the rest
// of its way at once, to 116 beyond the dummy's centre.
TEST(StageHeroAtTheDummy, EveryGroundMoveStopsAtTheDummyAtAnyFrameRate)
{
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* dummy = stagetest::ModuleActor("__main__", "dummy");
    ASSERT_NE(dummy, nullptr);
    const kit::V3d centre = PositionOf(dummy);
    const kit::V3d way{1.0f, 0.0f, 0.0f};
    GrSkillSet* set = hero->GetSkillSet();
    for (const GroundMove& move : GroundMoves()) {
        float nearest = 1.0e30f, farthest = -1.0e30f;
        for (int rate : kRates) {
            SCOPED_TRACE(std::string(move.name) + " at " + std::to_string(rate) + " frames a second");
            set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
            PlaceHero(hero, centre - way * 80.0f, move.facing(way));
            runner.Step(1, 1.0 / rate);
            float closest = 1.0e30f;  // the nearest his centre came to the dummy's
            for (int i = 0; i < int(1.5f * rate); ++i) {
                if (!move.once || i == 0)
                    move.set(hero, way);
                const BkInt32 running = set->ChangeSkill(move.skill);
                runner.Step(1, 1.0 / rate);
                closest = std::min(closest, Flat(PositionOf(hero), centre));
                if (!running && move.once)
                    break;
            }
            EXPECT_GT(closest, 40.0f) << "his centre near the dummy's";
            nearest = std::min(nearest, closest);
            farthest = std::max(farthest, closest);
        }
        // Those that reach it straight come as near at every rate (a turn's
        // way bends by the frame); a roll too, its body as wide as any other
        // whatever its pose.
        if (nearest < 70.0f && std::string(move.name).find("turn") == std::string::npos) {
            EXPECT_LE(farthest - nearest, 3.0f) << move.name << ": how near it comes depends on the frame rate";
        }
    }
    set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
    runner.Leave();
}

// The pull walked backwards into the courtyard's east wall at a grazing
// angle (0.7 degrees off along it), from 0.1 clear of it, at 10, 30, 60,
// 144 and 240 frames a second, never takes the hero's body into the wall.
// Before, a pull step the contact move bent by less than 0.01 was taken
// whole: at 144 and 240 frames a second (steps of 0.7 and 0.4) a way
// slanting in by less than a degree was never held, and the body crept into
// the wall a little more at every step. Costs about half a second.
TEST(StageHeroPullGrazing, ThePullSlantingIntoAWallNeverEntersItAtAnyFrameRate)
{
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const std::vector<GroundMove>& moves = GroundMoves();
    const auto pull = std::find_if(moves.begin(), moves.end(),
                                   [](const GroundMove& m) { return std::string(m.skill) == "MS_NORMAL_PULL_BOX"; });
    ASSERT_NE(pull, moves.end());
    const float angle = 0.7f * 3.14159265f / 180.0f;
    const kit::V3d way{-std::sin(angle), 0.0f, std::cos(angle)};
    const float reach = Reach(hero);
    for (int rate : {10, 30, 60, 144, 240}) {
        const float closest = Closest(runner, hero, *pull, kWall, way, rate, 0.1f);
        EXPECT_GE(closest, reach - 0.1f) << rate << " frames a second";
    }
    runner.Leave();
}

// The body put inside the shut inner door (8 thick, its centre 4 into it)
// walks out of it on either side, the up key held with the camera behind,
// at 10, 30 and 240 frames a second. Before, every step out was bent along
// the door (each of its faces pushed the body into the other) and the hero
// slid along inside it for good.
TEST(StageHeroInTheDoor, ABodyPutInsideTheShutDoorWalksOutOfIt)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    for (float side : {1.0f, -1.0f})
        for (int rate : kRates) {
            const kit::V3d way{side, 0.0f, 0.0f};
            PlaceHero(hero, {1450.0f, 4.0f, 1150.0f}, way);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.HoldCamera({1450.0f - side * 600.0f, 300.0f, 1150.0f}, {side, -0.3f, 0.0f}));
            ASSERT_TRUE(runner.Step(1, 1.0 / rate));
            runner.Hold("VK_UP", runner.Frame(), runner.Frame() + rate);
            ASSERT_TRUE(runner.Step(rate, 1.0 / rate));
            const kit::V3d at = PositionOf(hero);
            // Out of the door on that side, not along it.
            EXPECT_GT(side * (at.x - 1450.0f), 30.0f) << "side " << side << " at " << rate << " frames a second: "
                                                       << at.x << ", " << at.z;
            EXPECT_NEAR(at.z, 1150.0f, 20.0f) << "side " << side << " at " << rate << " frames a second";
        }
    runner.Leave();
}

namespace {

// Where the hero stands with the dummy overlapping him: in the open west of
// the courtyard, with his back 2 clear of the building's south wall (face z
// 890), and in the corner of that wall and the courtyard's west wall (face x
// 2000). `walls` are the outward normals of the faces he stands against;
// `at` is on them (he stands his body's reach and 2 off each).
struct Place {
    const char* name;
    kit::V3d at;
    std::vector<kit::V3d> walls;
};

const Place kOpen{"Open", {1450.0f, 0.0f, 700.0f}, {}};
const Place kAgainstAWall{"AgainstAWall", {1400.0f, 0.0f, 890.0f}, {{0.0f, 0.0f, -1.0f}}};
const Place kInACorner{"InACorner", {2000.0f, 0.0f, 890.0f}, {{0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}}};

class StageHeroOverlap : public testing::TestWithParam<const Place*> {};

}  // namespace

// The target dummy put 40 from the hero on each side and each diagonal, the
// two bodies inside each other: with the camera behind him looking away
// from the dummy, the up key held half a second with Shift runs him away (where the
// walls leave a way away at all), at 10, 30 and 240 frames a second. Before,
// the characters' test was a box 172 wide about their root volumes (wider
// than their bodies by more than a metre, and by more still at its corners)
// and a step had to take him further on one axis and nearer on none, which
// the sway of a walking body's animated centre broke: he walked a few units,
// or none, for good.
TEST_P(StageHeroOverlap, AHeroOverlappingTheDummyWalksAwayFromIt)
{
    const Place& place = *GetParam();
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    kit::V3d at = place.at;
    for (const kit::V3d& n : place.walls)
        at = at + n * (Reach(hero) + 2.0f);
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * 0.78539816f;
        const kit::V3d side{std::cos(a), 0.0f, std::sin(a)};
        const kit::V3d away = side * -1.0f;
        // A way away only where no wall stands square across it, and not
        // into the corner.
        bool open = true;
        bool cornered = place.walls.size() == 2;
        for (const kit::V3d& n : place.walls) {
            open = open && kit::V3dDot(away, n) > -0.75f;
            cornered = cornered && kit::V3dDot(away, n) < -0.5f;
        }
        if (!open || cornered)
            continue;
        for (int rate : kRates) {
            SCOPED_TRACE("the dummy at " + std::to_string(k * 45) + " degrees, " + std::to_string(rate) +
                         " frames a second");
            const kit::V3d dummy = at + side * 40.0f;
            char line[160];
            std::snprintf(line, sizeof line, "spy scenaric.SetPosition(dummy, vertex(%g, %g, %g))", dummy.x, dummy.y,
                          dummy.z);
            Console(line);
            // Standing there, the wait's own, the camera behind him.
            PlaceHero(hero, at, away);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.HoldCamera(at - away * 600.0f + kit::V3d{0.0f, 300.0f, 0.0f},
                                          away + kit::V3d{0.0f, -0.3f, 0.0f}));
            ASSERT_TRUE(runner.Step(3));
            PlaceHero(hero, at, away);
            const float before = Flat(PositionOf(hero), dummy);
            runner.Hold("VK_UP", runner.Frame(), runner.Frame() + rate / 2);
            runner.Hold("VK_SHIFT", runner.Frame(), runner.Frame() + rate / 2);
            ASSERT_TRUE(runner.Step(rate / 2, 1.0 / rate));
            EXPECT_GT(Flat(PositionOf(hero), dummy), before + 40.0f)
                << "at " << PositionOf(hero).x << ", " << PositionOf(hero).z;
        }
    }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(Places, StageHeroOverlap, testing::Values(&kOpen, &kAgainstAWall, &kInACorner),
                         [](const testing::TestParamInfo<const Place*>& info) { return std::string(info.param->name); });

namespace {

// One frame at `rate` frames a second of the wall slide towards the hero's
// left (his frame's right) at 155 a second.
void SlideAlongTheWall(StageRunner& runner, VarekSolvane* hero, int rate)
{
    SetNumber(hero, 1, 20000.0f);
    SetNumber(hero, 0, 155.0f);
    SetValue(hero, 0, 1);
    hero->GetSkillSet()->ChangeSkill("MS_WALL_STRAFE_WEAPON");
    runner.Step(1, 1.0 / rate);
}

}  // namespace

// The wall slide along the wall to hug's south face (face z 255) from its
// middle towards its free west end, at 10, 30 and 240 frames a second,
// keeps the hero 30 from the wall his back is to (KeHeroDistanceFromWall:
// the wall skills hold his body that close, hugging it) and stops where the
// wall beside him ends.
TEST(StageHeroWallSlide, TheWallSlideKeepsItsDistanceFromTheWall)
{
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrSkillSet* set = hero->GetSkillSet();
    const Face wall{"the wall to hug's south face", Rectangle({60.0f, 0.0f, 255.0f}, {180.0f, 0.0f, 255.0f}, 300.0f),
                    {0.0f, 0.0f, -1.0f}, {120.0f, 0.0f, 255.0f}};
    // His back to it, 30 off.
    const kit::V3d start = wall.on + wall.normal * 30.0f;
    for (int rate : kRates) {
        set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
        PlaceHero(hero, start, {0.0f, 0.0f, -1.0f});
        runner.Step(1, 1.0 / rate);
        float closest = 1.0e30f;
        for (int i = 0; i < rate; ++i) {
            SlideAlongTheWall(runner, hero, rate);
            const kit::V3d at = PositionOf(hero);
            closest = std::min(closest, DistanceTo(wall, {at.x, 100.0f, at.z}));
        }
        EXPECT_GE(closest, 29.9f) << rate << " frames a second";
        EXPECT_NEAR(PositionOf(hero).z, 225.0f, 0.5f) << rate << " frames a second";
        // On towards the end, as far as its side test finds the wall going on.
        EXPECT_GT(PositionOf(hero).x, 125.0f) << rate << " frames a second";
        EXPECT_LT(PositionOf(hero).x, 180.0f) << rate << " frames a second";
    }
    runner.Leave();
}

// The wall slide along the wall to hug's south face towards its free west
// end, the target dummy standing against the wall in his way (its centre 70
// beyond where he starts), at 10, 30 and 240 frames a second: the hero goes
// no further than where his body meets the dummy's (their capsules touching,
// 46 apart: limbs meeting as drawn push nothing), and stops there, short of
// the wall's end (x 131). Before, the slide stepped with the ground snap
// alone and carried him on 25 into the dummy's body, to where the wall's end
// stopped him. Costs about half a second.
TEST(StageHeroWallSlide, TheWallSlideStopsAtACharacterInItsWay)
{
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* dummy = stagetest::ModuleActor("__main__", "dummy");
    ASSERT_NE(dummy, nullptr);
    Console("spy scenaric.SetPosition(dummy, vertex(170.0, 0.0, 225.0))");
    const float touching = 170.0f - (Reach(hero) + Reach(dummy));
    ASSERT_GT(touching, 100.0f);
    GrSkillSet* set = hero->GetSkillSet();
    for (int rate : kRates) {
        set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
        PlaceHero(hero, {100.0f, 0.0f, 225.0f}, {0.0f, 0.0f, -1.0f});
        runner.Step(1, 1.0 / rate);
        float furthest = -1.0e30f;
        for (int i = 0; i < rate; ++i) {
            SlideAlongTheWall(runner, hero, rate);
            furthest = std::max(furthest, PositionOf(hero).x);
        }
        EXPECT_LE(furthest, touching + 0.01f) << rate << " frames a second: on into the dummy's body";
        // Held at the dummy, touching it, well short of the wall's end.
        EXPECT_NEAR(PositionOf(hero).x, touching, 0.5f) << rate << " frames a second";
        EXPECT_NEAR(PositionOf(hero).z, 225.0f, 0.5f) << rate << " frames a second";
    }
    runner.Leave();
}

// The ladder's set-down at its foot stands the hero 50 in front of it (the
// ladder leans on the platform's face, his centre 58 from it): from there,
// at 10, 30 and 240 frames a second, the walk into the face takes him up to
// it and never into it, and away from it he walks off.
TEST(StageHeroLadderSetDown, FromTheLaddersFootTheHeroWalksOffAndNeverDeeperIntoThePlatform)
{
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* ladder = nullptr;
    for (GrActor* actor : runner.Actors())
        if (actor->GetClassRecord() && std::string(actor->GetClassRecord()->Name()) == "KeLadderActor")
            ladder = actor;
    ASSERT_NE(ladder, nullptr);
    GrSkillSet* set = hero->GetSkillSet();
    const Face face{"the platform's east face", Rectangle({200.0f, 0.0f, 1000.0f}, {200.0f, 0.0f, 1450.0f}, 200.0f),
                    {-1.0f, 0.0f, 0.0f}, {}};
    const GroundMove& walk = GroundMoves().front();
    for (int rate : kRates)
        for (float way : {1.0f, -1.0f}) {
            SCOPED_TRACE(std::to_string(rate) + " frames a second, " + (way > 0.0f ? "into the face" : "away"));
            // Cut short, the getting off sets the climber down all the same.
            set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
            PlaceHero(hero, {150.0f, 0.0f, 1225.0f}, {1.0f, 0.0f, 0.0f});
            kehero::SetObjectValue(hero, 3, ladder);
            set->ChangeSkill("MS_LADDER_BOTTOM_QUIT");
            runner.Step(2, 1.0 / rate);
            set->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
            runner.Step(1, 1.0 / rate);
            const float setDown = DistanceTo(face, BodyCentre(hero));
            EXPECT_NEAR(setDown, 58.0f, 1.0f);
            float closest = setDown;
            for (int i = 0; i < rate / 2; ++i) {
                walk.set(hero, {way, 0.0f, 0.0f});
                set->ChangeSkill(walk.skill);
                runner.Step(1, 1.0 / rate);
                closest = std::min(closest, DistanceTo(face, BodyCentre(hero)));
            }
            // Into the face, up to it and no further; away, off.
            EXPECT_GE(closest, Reach(hero) - 0.1f);
            if (way < 0.0f) {
                EXPECT_GT(DistanceTo(face, BodyCentre(hero)), setDown + 20.0f);
            }
        }
    runner.Leave();
}

// On the sand beyond the gate, 1.84 m diagonally off the target dummy where
// it stands (south-west of it), the two clear of each other: the up key held
// half a second with Shift runs the hero south-east past it, at 10, 30 and
// 240 frames a second. Before, the characters' volumes (86 each) met as the
// boxes about them, 1.72 m on each axis: he stood inside the dummy's box,
// and a step nearer it on either axis was refused, so he ran on the spot.
TEST(StageHeroBesideTheDummy, AHeroRunsPastTheDummyWhereTheirVolumesDoNotMeet)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const kit::V3d start{1000.0f + 130.0f, 0.0f, -150.0f - 130.0f};
    const kit::V3d way{-std::sqrt(0.5f), 0.0f, -std::sqrt(0.5f)};
    for (int rate : kRates) {
        PlaceHero(hero, start, way);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.HoldCamera(start - way * 600.0f + kit::V3d{0.0f, 300.0f, 0.0f},
                                      way + kit::V3d{0.0f, -0.3f, 0.0f}));
        ASSERT_TRUE(runner.Step(3));
        PlaceHero(hero, start, way);
        runner.Hold("VK_UP", runner.Frame(), runner.Frame() + rate / 2);
        runner.Hold("VK_SHIFT", runner.Frame(), runner.Frame() + rate / 2);
        ASSERT_TRUE(runner.Step(rate / 2, 1.0 / rate));
        EXPECT_GT(Flat(start, PositionOf(hero)), 40.0f) << rate << " frames a second";
    }
    runner.Leave();
}

namespace {

// A pull of the level's crate (100 on each side) standing at `crate`: the
// hero takes it from the side `side` points to from its centre; `dummy` is
// where the target dummy stands; `held`, whether what stands behind him
// stops his pull short.
struct CratePull {
    const char* what;
    kit::V3d crate;
    kit::V3d side;
    kit::V3d dummy;
    bool held;
};

// The building's south wall (face z 890) west of room A's entrance.
const Face kSouthWall{"the building's south wall",
                      Rectangle({1400.0f, 0.0f, 890.0f}, {1800.0f, 0.0f, 890.0f}, 300.0f),
                      {0.0f, 0.0f, -1.0f},
                      {}};

}  // namespace

// The level's crate taken with the action key and pulled with the down arrow
// (the camera held behind the hero), at 10, 30 and 240 frames a second: put
// before the building's south wall west of the entrance, from its north side
// towards the wall, 120 behind the hero's feet; where it stands, from its
// west side towards the target dummy put 130 behind him, and from its west
// side in the open. The crate comes on only as far as the hero
// goes back: it never enters his body as drawn (their finest volumes never
// meet), his body never enters the wall, and in the open both go the pull's
// 150 (short of it by what its moves leave, less than 5). Before, the crate
// went its 150 at 150 a second whatever held the hero, into his body against
// the wall and the dummy and in the open too (a third faster than him, it
// closed the 50 between them within a second); and the pull never started at
// all: the test of something standing on the crate met the crate's own top.
// Costs about 3 s.
TEST(StageHeroPullsTheCrate, TheCratePulledNeverComesIntoTheHero)
{
    // Where the crate and the dummy stand in the level.
    const kit::V3d crate0{950.0f, 0.0f, 645.0f};
    const kit::V3d dummy0{1000.0f, 0.0f, -150.0f};
    const CratePull pulls[] = {
        {"towards the building's south wall", {1600.0f, 0.0f, 645.0f}, {0.0f, 0.0f, 1.0f}, dummy0, true},
        {"towards the dummy", crate0, {1.0f, 0.0f, 0.0f}, crate0 + kit::V3d{125.0f + 130.0f, 0.0f, 0.0f}, true},
        {"in the open", crate0, {1.0f, 0.0f, 0.0f}, dummy0, false},
    };
    constexpr float kPull = 150.0f;
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* crate = stagetest::ModuleActor("__main__", "crate");
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(crate->GetNode()->GetCollisionSet().IsEnabled());
    ASSERT_NEAR(kit::V3dLength(PositionOf(crate) - crate0), 0.0f, 0.01f);
    for (const CratePull& pull : pulls)
        for (int rate : kRates) {
            SCOPED_TRACE(std::string(pull.what) + " at " + std::to_string(rate) + " frames a second");
            const double frame = 1.0 / rate;
            char line[200];
            std::snprintf(line, sizeof line,
                          "spy scenaric.SetPosition(crate, vertex(%g, %g, %g)); "
                          "scenaric.SetPosition(dummy, vertex(%g, %g, %g))",
                          pull.crate.x, pull.crate.y, pull.crate.z, pull.dummy.x, pull.dummy.y, pull.dummy.z);
            Console(line);
            // Facing the crate, the camera behind him: the down arrow pulls.
            const kit::V3d facing = pull.side * -1.0f;
            const kit::V3d start = pull.crate + pull.side * 130.0f;
            PlaceHero(hero, start, facing);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.HoldCamera(start - facing * 600.0f + kit::V3d{0.0f, 300.0f, 0.0f},
                                          facing + kit::V3d{0.0f, -0.3f, 0.0f}));
            // The crate in front long enough to count (more than half a second).
            ASSERT_TRUE(runner.Step(20));
            runner.Press("VK_SPACE", 2);
            for (int i = 0; i < rate && firstlevel::StateOf(hero) != HEROSTATE_NORMAL_WAIT_PSUH_PULL; ++i)
                ASSERT_TRUE(runner.Step(1, frame));
            ASSERT_EQ(firstlevel::StateOf(hero), HEROSTATE_NORMAL_WAIT_PSUH_PULL);
            const kit::V3d heroFrom = PositionOf(hero);
            const kit::V3d crateFrom = PositionOf(crate);
            ASSERT_FALSE(Meet(hero, crate));
            runner.Press("VK_DOWN", 4);
            bool pulled = false;
            int met = 0;                // frames in which the crate was in the hero's body
            float ahead = -1.0e30f;     // the most the crate came further than the hero
            float closest = 1.0e30f;    // the nearest the hero's body came to the wall
            for (int i = 0; i < 3 * rate; ++i) {
                ASSERT_TRUE(runner.Step(1, frame));
                const BkUInt32 state = firstlevel::StateOf(hero);
                pulled = pulled || state == HEROSTATE_NORMAL_PULL_CRATE;
                if (pulled && state != HEROSTATE_NORMAL_PULL_CRATE)
                    break;
                met += Meet(hero, crate) ? 1 : 0;
                ahead = std::max(ahead, kit::V3dDot(PositionOf(crate) - crateFrom - (PositionOf(hero) - heroFrom),
                                                    pull.side));
                closest = std::min(closest, DistanceTo(kSouthWall, BodyCentre(hero)));
            }
            ASSERT_TRUE(pulled) << "the pull never started";
            EXPECT_EQ(met, 0) << "frames with the crate in the hero's body";
            EXPECT_LE(ahead, 0.05f) << "the crate came further than the hero";
            EXPECT_GE(closest, Reach(hero) - 0.1f) << "the hero's body in the wall";
            const float heroCame = kit::V3dDot(PositionOf(hero) - heroFrom, pull.side);
            const float crateCame = kit::V3dDot(PositionOf(crate) - crateFrom, pull.side);
            // The crate one of its steps behind him at most.
            const float step = 100.0f / rate;
            EXPECT_NEAR(crateCame, heroCame, step + 0.01f);
            if (pull.held) {
                EXPECT_LT(heroCame, kPull - 5.0f) << "nothing held the pull";
            } else {
                EXPECT_GT(heroCame, kPull - 5.0f);
                EXPECT_GT(crateCame, kPull - 5.0f - step);
            }
        }
    runner.Leave();
}
