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
// the hero north, west, south and east.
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

// The sweep over the floors in three bands, west to east, a place every 100
// (15 in from the courtyard's walls, where the body of 22 touches them); and close round what the hero meets,
// a place every 30 or 40: the deep dust west of the ramp (from 15 in from
// the courtyard's west wall, along which it runs), the wall to hug
// and the rock pillar in front of it, the platform's edge by the ladder's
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
    testing::Values(Area{"west", 15.0f, 700.0f, 15.0f, 1600.0f, 100.0f, 250.0f, false, false, 50, 10},
                    Area{"middle", 775.0f, 1400.0f, 15.0f, 1600.0f, 100.0f, 250.0f, false, false, 50, 10},
                    // (The east's props, solid by their shape, take about
                    // a tenth of its places.)
                    Area{"east", 1475.0f, 2000.0f, 15.0f, 1600.0f, 100.0f, 250.0f, false, false, 40, 5},
                    Area{"dust", 15.0f, 245.0f, 455.0f, 955.0f, 30.0f, 250.0f, false, false, 60, 10},
                    Area{"wall_to_hug", 10.0f, 330.0f, 160.0f, 460.0f, 30.0f, 250.0f, false, false, 40, 10},
                    Area{"ladder_top", 205.0f, 345.0f, 1010.0f, 1450.0f, 30.0f, 300.0f, false, false, 15, -1},
                    Area{"dummy", 760.0f, 1240.0f, -390.0f, -40.0f, 40.0f, 250.0f, true, false, 40, 10},
                    Area{"guard", 1250.0f, 1650.0f, 20.0f, 340.0f, 40.0f, 250.0f, true, true, 40, 10}),
    [](const testing::TestParamInfo<Area>& info) { return std::string(info.param.name); });
