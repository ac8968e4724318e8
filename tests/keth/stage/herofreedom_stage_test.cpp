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

#include "grcontactmove.h"
#include "grdof.h"
#include "grstatemachine.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

float Flat(const kit::V3d& a, const kit::V3d& b) { return std::hypot(b.x - a.x, b.z - a.z); }

// The level's own ground under (x, z), looked for from below the rooms'
// ceilings (the props' tops are no floor: nobody climbs onto a crate of
// 80); false where there is none.
bool FloorUnder(VarekSolvane* hero, float x, float z, float* y)
{
    WScene* scene = hero->GetNode()->GetScene();
    WRayHitInfo hit;
    return scene && W3dGetGroundHeightCached(scene, {x, 250.0f, z}, 0.0f, -300.0f, y, nullptr, &hit, true) &&
           hit.m_kind == WRayHitInfo::kWorldHit;
}

// Whether the level reaches within `radius` of the centre of the hero's
// body (the centre of his root collision volume, whose radius is 86).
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
// of the level, not of where they happen to be) and the sentry's talk done;
// the camera held high over the courtyard's south looking north, so that
// the arrows walk the hero north, west, south and east.
VarekSolvane* EnterStill(StageRunner& runner)
{
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    if (!hero)
        return nullptr;
    if (!runner.HoldCamera({1000.0f, 2500.0f, -2500.0f}, {0.0f, -1.0f, 1.0f}) || !runner.Step(2))
        return nullptr;
    return hero;
}

// One band of the sweep (x from `x0` up to `x1`), its places counted: a grid
// every 100 over the courtyard (75 in from its walls) and both rooms (the
// platform's top, the ramp, the steps and the low block's top included):
// every place where the hero's feet find the level's ground and stand on
// it, no other character overlaps him and nothing of the level comes within
// 60 of his body's centre (his volume reaching 86: up to 26 into a wall, as
// a scripted place leaves him; the ladder's foot puts him 28 into the
// platform's face). From each, at least one arrow held with Shift for a
// second runs him more than 30 away (in deep dust, which slows a run to a
// tenth, more than 10).
void Sweep(float x0, float x1, int* places, int* touching)
{
    StageRunner runner;
    VarekSolvane* hero = EnterStill(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const char* const keys[] = {"VK_UP", "VK_LEFT", "VK_DOWN", "VK_RIGHT"};
    for (float z = 75.0f; z < 1600.0f; z += 100.0f)
        for (float x = 75.0f; x < 2000.0f; x += 100.0f) {
            float y = 0.0f;
            if (x < x0 || x >= x1 || !FloorUnder(hero, x, z, &y))
                continue;
            PlaceHero(hero, {x, y, z}, {0.0f, 0.0f, 1.0f});
            if (!GrDofSurfaceProbeHere(hero) || LevelWithin(hero, 60.0f) || GrIsBlockedByActor(hero))
                continue;
            ++*places;
            *touching += GrIsMoveBlocked(hero, {0.0f, 0.0f, 0.0f}, 1.0f);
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

// The sweep in three bands, west to east. Before, where the hero touched the
// level (beside the ramp's foot, at the gate's posts, at the low block's
// corners, by the crates, in the rooms' corners) no arrow moved him.
struct Band {
    const char* name;
    float west, east;
    int touching;  // more places than this touch the level
};

class StageHeroFreedom : public testing::TestWithParam<Band> {};

TEST_P(StageHeroFreedom, FromEveryPlaceOfTheBandsFloorsAnArrowWalksTheHeroAway)
{
    const Band& band = GetParam();
    int places = 0, touching = 0;
    Sweep(band.west, band.east, &places, &touching);
    std::printf("the sweep's %s band: %d places, %d of them touching the level\n", band.name, places, touching);
    EXPECT_GT(places, 50);
    EXPECT_GT(touching, band.touching);
}

INSTANTIATE_TEST_SUITE_P(Bands, StageHeroFreedom,
                         testing::Values(Band{"west", 0.0f, 700.0f, 10}, Band{"middle", 700.0f, 1400.0f, 10},
                                         Band{"east", 1400.0f, 2000.0f, 5}),
                         [](const testing::TestParamInfo<Band>& info) { return std::string(info.param.name); });
