// The hero never walks in place: over the first level's floors, from every
// place he can stand (touching the level included, as a scripted place or a
// fall of stones leaves him), an arrow walks him away, through the stage
// runner at 30 frames a second with the game's own keys and skills.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "stagerunner.h"

#include "grbodysweep.h"
#include "grcontactmove.h"
#include "granimactor.h"
#include "grdof.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

float Flat(const kit::V3d& a, const kit::V3d& b) { return std::hypot(b.x - a.x, b.z - a.z); }

// How far the body the contact moves carry reaches about its axis (22 for
// the sample character: his trunk).
float Reach(GrActor* actor)
{
    GrCapsule body;
    return GrGetBody(actor->GetNode(), &body) ? body.radius : 0.0f;
}

// The level's own ground under (x, z), looked for from `top` down (below
// the rooms' ceilings: the props' tops are no floor, nobody climbs onto a
// crate of 80); false where there is none.
bool FloorUnder(VarekSolvane* hero, float x, float z, float top, float* y)
{
    WScene* scene = hero->GetNode()->GetScene();
    WRayHitInfo hit;
    return scene && W3dGetGroundHeightCached(scene, {x, top, z}, 0.0f, -top - 50.0f, y, nullptr, &hit, true) &&
           hit.m_kind == WRayHitInfo::kWorldHit;
}

// Whether the level reaches within `radius` of the centre of the hero's
// body (the centre of his root collision volume).
bool LevelWithin(VarekSolvane* hero, float radius)
{
    W3dNode* node = hero->GetNode();
    const auto* level = node->GetCollisionSet().GetLevel(0);
    if (!level || level->empty())
        return true;
    kit::Sphere sphere = level->front()->GetLocalSphere();
    sphere.radius = radius;
    WCollisionSet set(node);
    set.SetRootVolume(new WCollisionVolume(node->GetFrame(), sphere));
    WSceneContacts contacts;
    W3dCollideSetWithScene(&contacts, &set, node->GetScene(), 0);
    return !contacts.GetHits().empty();
}

// The stage entered with the characters that walk about gone (the sweep is
// of the level, not of where they happen to be) and the sentry's talk done
// (it would take the hero over), the guard kept when asked; the camera held
// high over the courtyard's south looking north, so that the arrows walk
// the hero north, east, south and west.
VarekSolvane* EnterStill(StageRunner& runner, bool keepGuard)
{
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner, keepGuard);
    if (!hero)
        return nullptr;
    if (!runner.HoldCamera({1000.0f, 2500.0f, -2500.0f}, {0.0f, -1.0f, 1.0f}) || !runner.Step(2))
        return nullptr;
    return hero;
}

// An area of the sweep: places every `step` over x from `x0` up to `x1`
// and z from `z0` up to `z1`, where the hero's feet find the level's ground
// (from `top` down: below the rooms' ceilings, above the platform's top)
// and stand on it, and nothing of the level comes within 18 less than his
// body's reach of its centre (up to 18 into a wall, as a scripted place
// leaves him). A
// place where another character overlaps him is left out unless
// `overlapping` is set; then only one whose centre comes within 40 of his
// (deeper than any walk or fall leaves two bodies) is.
struct Area {
    const char* name;
    float x0, x1, z0, z1, step;
    float top;
    bool overlapping;
    // The guard kept, and stood still in his beat, to walk round.
    bool guard;
    int places;    // more places than this
    int touching;  // more of them than this touch the level or a character (the
                   // platform's top has no wall: -1)
};

// Whether another animated character's centre stands within `radius` of
// the hero's, on the ground.
bool CharacterWithin(VarekSolvane* hero, float radius)
{
    GrSpy* spy = GrSpy::GetInstance();
    std::vector<GrActor*> near;
    spy->GetActorsNearPoint(near, PositionOf(hero), radius);
    for (GrActor* other : near)
        if (other != hero && BkIsKindOf<GrAnimActor>(other) && Flat(PositionOf(other), PositionOf(hero)) < radius)
            return true;
    return false;
}

// The sweep of one area: from each place, at least one arrow held with
// Shift for a second runs the hero more than 30 away (in deep dust, which
// slows a run to a tenth, more than 10). Counts the places, and those where
// he touches the level or another character.
void Sweep(const Area& area, int* places, int* touching)
{
    StageRunner runner;
    VarekSolvane* hero = EnterStill(runner, area.guard);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    if (area.guard) {
        Console("spy exec(\"def _stands():\\n while 1:\\n  scenaric.Next()\\n\"); "
                "scenaric.SetExecute(mission01.guard, _stands); scenaric.NeedStateUpdate(mission01.guard); "
                "scenaric.SetPosition(mission01.guard, vertex(1450.0, 0.0, 100.0))");
        ASSERT_TRUE(runner.Step(2));
    }
    const char* const keys[] = {"VK_UP", "VK_LEFT", "VK_DOWN", "VK_RIGHT"};
    for (float z = area.z0; z < area.z1; z += area.step)
        for (float x = area.x0; x < area.x1; x += area.step) {
            float y = 0.0f;
            if (!FloorUnder(hero, x, z, area.top, &y))
                continue;
            PlaceHero(hero, {x, y, z}, {0.0f, 0.0f, 1.0f});
            if (!GrDofSurfaceProbeHere(hero) || LevelWithin(hero, Reach(hero) - 18.0f))
                continue;
            if (area.overlapping ? CharacterWithin(hero, 40.0f) : GrIsBlockedByActor(hero) != 0)
                continue;
            ++*places;
            *touching += GrIsMoveBlocked(hero, {0.0f, 0.0f, 0.0f}, 1.0f) || GrIsBlockedByActor(hero);
            const bool dust = KeGetGroundMaterial(hero) != 0;
            std::string tried;
            bool moved = false;
            for (const char* key : keys) {
                // Standing there (the wait state stops him), the key held.
                PlaceHero(hero, {x, y, z}, {0.0f, 0.0f, 1.0f});
                hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
                ASSERT_TRUE(runner.Step(1));
                const kit::V3d start = PositionOf(hero);
                runner.Press(key, 30);
                runner.Press("VK_SHIFT", 30);
                ASSERT_TRUE(runner.Step(30));
                const float ran = Flat(start, PositionOf(hero));
                tried += " " + std::string(key) + " " + std::to_string(int(ran));
                if (ran > (dust ? 10.0f : 30.0f)) {
                    moved = true;
                    break;
                }
            }
            EXPECT_TRUE(moved) << "no arrow moves the hero from (" << x << ", " << y << ", " << z << "):" << tried;
        }
    runner.Leave();
}

}  // namespace

// The sweep over the floors in three bands, east to west, a place every 100
// (15 in from the courtyard's walls, where the body of 22 touches them); and close round what the hero meets,
// a place every 30 or 40: the deep dust east of the ramp (from 15 in from
// the courtyard's east wall, along which it runs), the wall to hug
// and the rock pillar in front of it (and every 5 over the gap between the
// two, every 10 over the pocket between room A's crates and its north wall,
// where the body stands in two faces at once: before, no least move cleared
// them, and from the gap's middle and the pocket no arrow moved him), the
// platform's edge by the ladder's
// top, the standing dummy beyond the gate and the guard standing in his
// beat (places where the hero overlaps them included). Before, where the
// hero touched the level (beside the ramp's foot, at the gate's posts, at
// the low block's corners, by the crates, in the rooms' corners) no arrow
// moved him.
class StageHeroFreedom : public testing::TestWithParam<Area> {};

TEST_P(StageHeroFreedom, FromEveryPlaceOfTheAreaAnArrowWalksTheHeroAway)
{
    const Area& area = GetParam();
    int places = 0, touching = 0;
    Sweep(area, &places, &touching);
    std::printf("the sweep's %s area: %d places, %d of them touching the level or a character\n", area.name,
                places, touching);
    EXPECT_GT(places, area.places);
    EXPECT_GT(touching, area.touching);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, StageHeroFreedom,
    testing::Values(Area{"east", 15.0f, 700.0f, 15.0f, 1600.0f, 100.0f, 250.0f, false, false, 50, 10},
                    Area{"middle", 775.0f, 1400.0f, 15.0f, 1600.0f, 100.0f, 250.0f, false, false, 50, 10},
                    // (The west's props, solid by their shape, take about
                    // a tenth of its places.)
                    Area{"west", 1475.0f, 2000.0f, 15.0f, 1600.0f, 100.0f, 250.0f, false, false, 40, 5},
                    Area{"dust", 15.0f, 245.0f, 455.0f, 955.0f, 30.0f, 250.0f, false, false, 60, 10},
                    Area{"wall_to_hug", 10.0f, 330.0f, 160.0f, 460.0f, 30.0f, 250.0f, false, false, 40, 10},
                    // The gap between the wall to hug and the rock pillar in
                    // front of it (15 wide, the body 44), and the pocket
                    // between room A's two crates and its north wall: the
                    // body stands in two faces at once.
                    Area{"wall_gap", 140.0f, 200.0f, 310.0f, 341.0f, 5.0f, 250.0f, false, false, 20, 10},
                    Area{"crates_pocket", 1100.0f, 1240.0f, 1440.0f, 1495.0f, 10.0f, 250.0f, false, false, 15, 10},
                    Area{"ladder_top", 205.0f, 345.0f, 1010.0f, 1450.0f, 30.0f, 300.0f, false, false, 15, -1},
                    Area{"dummy", 760.0f, 1240.0f, -390.0f, -40.0f, 40.0f, 250.0f, true, false, 40, 10},
                    Area{"guard", 1250.0f, 1650.0f, 20.0f, 340.0f, 40.0f, 250.0f, true, true, 40, 10}),
    [](const testing::TestParamInfo<Area>& info) { return std::string(info.param.name); });

namespace {

// A grid of the walk sweep: places every `dx` over x from `x0` up to `x1`
// and every `dz` over z from `z0` up to `z1` (a single row or column where
// they meet) on the level's ground at its lowest (the courtyard's grass and
// the sand; the rooms' floors, the platform, the steps and the low block
// left out).
struct Grid {
    const char* name;
    float x0, x1, dx, z0, z1, dz;
    int places;  // more places than this
};

void PrintTo(const Grid& grid, std::ostream* os) { *os << grid.name; }

// The camera held over the courtyard's south looking north, turned 10
// degrees west: the arrows walk the hero along ways that are not the
// level's axes, as a following camera rarely is (square to a wall, a way
// along it goes neither into it nor away from it).
constexpr float kCameraTurn = 0.17453293f;

kit::V3d Turned(float x, float z) { return {x * std::cos(kCameraTurn) + z * std::sin(kCameraTurn), 0.0f,
                                             -x * std::sin(kCameraTurn) + z * std::cos(kCameraTurn)}; }

// The eight ways the arrows walk the hero under that camera: one arrow or
// two together, with the way each leads (the hero faces it already, so
// that the walk starts at once, without a turn on the spot).
struct Heading {
    const char* keys[2];
    kit::V3d way;
};

std::vector<Heading> Headings()
{
    const float d = 0.70710678f;
    // Left walks west under a camera looking north.
    return {{{"VK_DOWN", nullptr}, Turned(0.0f, -1.0f)},  {{"VK_UP", nullptr}, Turned(0.0f, 1.0f)},
            {{"VK_LEFT", nullptr}, Turned(1.0f, 0.0f)},   {{"VK_RIGHT", nullptr}, Turned(-1.0f, 0.0f)},
            {{"VK_DOWN", "VK_LEFT"}, Turned(d, -d)},      {{"VK_DOWN", "VK_RIGHT"}, Turned(-d, -d)},
            {{"VK_UP", "VK_LEFT"}, Turned(d, d)},         {{"VK_UP", "VK_RIGHT"}, Turned(-d, d)}};
}

// The walk sweep of one grid: from each place (the hero put there, then
// out of what he stands in the least way, as the first step of a walk takes
// him: beside a wall, touching it), at least one of the eight ways walks
// him more than 10 (in deep dust, more than 1) in a third of a second, by
// the arrows alone. The places where none did, listed.
void WalkSweep(const Grid& grid, int* places, std::vector<std::string>* stuck)
{
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // The creature under the sand stays in its lair: walked into the field,
    // the hero would wake it and the camera would chase him.
    Console("spy import mission01; exec(\"def _rests():\\n while 1:\\n  scenaric.Next()\\n\"); "
            "scenaric.SetExecute(mission01.burrower, _rests); scenaric.NeedStateUpdate(mission01.burrower)");
    ASSERT_TRUE(runner.HoldCamera({1000.0f, 2500.0f, -2500.0f}, Turned(0.0f, 1.0f) + kit::V3d{0.0f, -1.0f, 0.0f}));
    ASSERT_TRUE(runner.Step(2));
    const std::vector<Heading> headings = Headings();
    const int frames = 10;
    for (float z = grid.z0; z <= grid.z1; z += grid.dz > 0.0f ? grid.dz : grid.z1 - grid.z0 + 1.0f)
        for (float x = grid.x0; x <= grid.x1; x += grid.dx > 0.0f ? grid.dx : grid.x1 - grid.x0 + 1.0f) {
            float y = 0.0f;
            if (!FloorUnder(hero, x, z, 250.0f, &y) || y > 2.0f)
                continue;
            PlaceHero(hero, {x, y, z}, {0.0f, 0.0f, 1.0f});
            if (!GrDofSurfaceProbeHere(hero) || LevelWithin(hero, Reach(hero) - 18.0f) || GrIsBlockedByActor(hero))
                continue;
            kit::V3d out{0.0f, 0.0f, 0.0f};
            GrComputeSweptMove(hero, &out);
            const kit::V3d place{x + out.x, y, z + out.z};
            ++*places;
            bool moved = false;
            std::string tried;
            for (const Heading& h : headings) {
                PlaceHero(hero, place, h.way);
                hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
                ASSERT_TRUE(runner.Step(1));
                const kit::V3d start = PositionOf(hero);
                const bool dust = KeGetGroundMaterial(hero) != 0;
                for (const char* key : h.keys)
                    if (key)
                        runner.Press(key, frames);
                ASSERT_TRUE(runner.Step(frames));
                runner.ReleaseAll();
                const float walked = Flat(start, PositionOf(hero));
                tried += " " + std::to_string(int(walked));
                if (walked > (dust ? 1.0f : 10.0f)) {
                    moved = true;
                    break;
                }
            }
            if (!moved) {
                char where[64];
                std::snprintf(where, sizeof where, "(%.0f, %.0f, %.0f)", place.x, place.y, place.z);
                stuck->push_back(std::string(where) + tried);
            }
        }
    runner.Leave();
}

}  // namespace

// The walk sweep over the courtyard's open ground and the sand field: a
// place every 50 over the courtyard and the sand before the gate, along
// the courtyard's wall on the field's side (touching it), every 150 along
// the field's rock faces (touching them) and every 15 m over the field.
// From every place some arrow walks the hero away. Before, on the sand
// along the courtyard's wall (at x -1050 to -750, at -723 and -800 where a
// player walked in place, and about x -5650), no arrow did, with or without
// the hero facing the wall: the touch against the wall's face, two
// triangles 148 m long, was worked out with their far corners in the sums,
// whose rounding (tenths of a unit) put the body into the face or its long
// edge at every step's start; a run's longer first step took him clear.
class StageHeroWalkFreedom : public testing::TestWithParam<Grid> {};

TEST_P(StageHeroWalkFreedom, FromEveryPlaceSomeArrowWalksTheHeroAway)
{
    const Grid& grid = GetParam();
    int places = 0;
    std::vector<std::string> stuck;
    WalkSweep(grid, &places, &stuck);
    std::string listed;
    for (const std::string& s : stuck)
        listed += "\n  " + s;
    std::printf("the walk sweep's %s grid: %d places, %zu where no arrow walks the hero\n", grid.name, places,
                stuck.size());
    EXPECT_TRUE(stuck.empty()) << stuck.size() << " places where no arrow walks the hero (the ways' walks):"
                               << listed;
    EXPECT_GT(places, grid.places);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, StageHeroWalkFreedom,
    testing::Values(Grid{"courtyard_east", 22.0f, 700.0f, 50.0f, 22.0f, 1580.0f, 50.0f, 250},
                    Grid{"courtyard_middle", 722.0f, 1400.0f, 50.0f, 22.0f, 1580.0f, 50.0f, 250},
                    Grid{"courtyard_west", 1422.0f, 1980.0f, 50.0f, 22.0f, 1580.0f, 50.0f, 150},
                    Grid{"sand_before_the_gate", -1478.0f, 2500.0f, 50.0f, -562.0f, -62.0f, 50.0f, 700},
                    Grid{"sand_along_the_courtyard_east", -14378.0f, -1500.0f, 50.0f, -62.0f, -62.0f, 0.0f, 250},
                    Grid{"sand_along_the_courtyard_west", 2500.0f, 15578.0f, 50.0f, -62.0f, -62.0f, 0.0f, 250},
                    Grid{"sand_east_face", -14378.0f, -14378.0f, 0.0f, -29978.0f, -62.0f, 150.0f, 150},
                    Grid{"sand_west_face", 15578.0f, 15578.0f, 0.0f, -29978.0f, -62.0f, 150.0f, 150},
                    Grid{"sand_south_face", -14378.0f, 15578.0f, 150.0f, -29978.0f, -29978.0f, 0.0f, 150},
                    Grid{"sand_field", -13500.0f, 15000.0f, 1500.0f, -29000.0f, -1000.0f, 1500.0f, 300}),
    [](const testing::TestParamInfo<Grid>& info) { return std::string(info.param.name); });
