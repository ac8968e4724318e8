// The hero's traversal moves through the stage runner at 30 frames a second,
// with the sample character's animations and the keys: climbing the tutorial
// yard's two ledges and jumping down off their far sides, and wading north
// through the first level's dust patch west of the ramp (slower band by
// band, dust raised) up to the strip it never steps on, then out again. The
// player's input comes back after each move.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "stagerunner.h"

#include "kenormalmoveweaponindust.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "grskillset.h"
#include "grstatemachine.h"

#include "kit/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::EnterFirstLevel;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

BkInt32 InputOff()
{
    BkControlerManager* controls = BkControlerManager::Get();
    return controls ? controls->m_inputDisabled : 0;
}

// The hero placed facing the direction, waiting, the following camera put
// back behind it: the up key then walks it that way.
void Place(StageRunner& runner, VarekSolvane* hero, const kit::V3d& position, const kit::V3d& facing)
{
    PlaceHero(hero, position, facing);
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    Console("spy import states; scenaric.SetCameraState(camera, states.CAMERASTATE_INIT_FOLLOW)");
    EXPECT_TRUE(runner.Step(3));
}

// Frames with the up key held until the state is reached (at most `limit`
// frames); the states met on the way.
std::set<BkUInt32> HoldUpUntil(StageRunner& runner, VarekSolvane* hero, BkUInt32 state, int limit)
{
    std::set<BkUInt32> met;
    for (int i = 0; i < limit && StateOf(hero) != state; ++i) {
        runner.Hold("VK_UP", runner.Frame(), runner.Frame());
        EXPECT_TRUE(runner.Step(1));
        met.insert(StateOf(hero));
    }
    return met;
}

// Frames without keys until the hero waits again (at most `limit`).
void RunOut(StageRunner& runner, VarekSolvane* hero, int limit)
{
    for (int i = 0; i < limit; ++i) {
        EXPECT_TRUE(runner.Step(1));
        const BkUInt32 s = StateOf(hero);
        if (s == HEROSTATE_NORMAL_WAIT_WEAPON || s == HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST)
            return;
    }
}

}  // namespace

TEST(StageTraversal, TheHeroClimbsTheYardsLedgesAndJumpsDownTheirFarSides)
{
    StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("TUTORIAL_LEVEL_CODE")) << runner.Printed();
    runner.Step(3);
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr) << runner.Printed();
    struct Ledge {
        const char* what;
        float x, height;
        BkUInt32 climb;
        const char* jump;
        // Where the hero starts, south of the face: 50 from it, or 2 m off, so that he walks
        // into it and his collision volume stops him (86 from it) before the climb.
        float start;
    };
    // Both ledges face south at z 500 and end at z 800.
    const Ledge ledges[] = {
        {"the 1 m ledge", 350.0f, 100.0f, HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON,
         "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON", 450.0f},
        {"the 2 m ledge", 950.0f, 200.0f, HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON,
         "MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON", 450.0f},
        {"the 1 m ledge walked into", 350.0f, 100.0f, HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON,
         "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON", 300.0f},
        {"the 2 m ledge walked into", 950.0f, 200.0f, HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON,
         "MS_NORMAL_JUMP_DOWN_TWO_HEIGHT_WEAPON", 300.0f},
    };
    for (const Ledge& l : ledges) {
        SCOPED_TRACE(l.what);
        Place(runner, hero, {l.x, 0.0f, l.start}, {0, 0, 1});
        HoldUpUntil(runner, hero, l.climb, 120);
        ASSERT_EQ(StateOf(hero), l.climb);
        EXPECT_EQ(InputOff(), 1);
        RunOut(runner, hero, 90);
        EXPECT_NEAR(PositionOf(hero).y, l.height, 1.0f);
        EXPECT_GT(PositionOf(hero).z, 500.0f);
        EXPECT_EQ(InputOff(), 0);

        // On across the top to its north edge, and off.
        HoldUpUntil(runner, hero, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 120);
        ASSERT_EQ(StateOf(hero), HEROSTATE_NORMAL_JUMP_DOWN_WEAPON);
        EXPECT_EQ(hero->GetSkillSet()->GetCurrent()->GetName(), l.jump);
        EXPECT_EQ(InputOff(), 1);
        RunOut(runner, hero, 90);
        const kit::V3d landed = PositionOf(hero);
        EXPECT_NEAR(landed.y, 0.0f, 1.0f);
        EXPECT_GT(landed.z, 800.0f);
        EXPECT_EQ(InputOff(), 0);
        // The input works: the up key walks on.
        for (int i = 0; i < 15; ++i) {
            runner.Hold("VK_UP", runner.Frame(), runner.Frame());
            ASSERT_TRUE(runner.Step(1));
        }
        EXPECT_GT(PositionOf(hero).z, landed.z + 10.0f);
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

TEST(StageTraversal, TheHeroWadesSlowerBandByBandAndStopsAtTheStrip)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // At the south end of the dust patch (x 30..240, z 450..950), facing
    // north (the wall and its pillar stand south of it).
    Place(runner, hero, {135.0f, 1.0f, 480.0f}, {0, 0, 1});
    HoldUpUntil(runner, hero, HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST, 60);
    ASSERT_EQ(StateOf(hero), HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST);
    auto* wade = static_cast<NormalMoveWeaponInDustSkill*>(hero->GetSkillSet()->FindSkill("MS_NORMAL_MOVE_WEAPON_IN_DUST"));
    ASSERT_NE(wade, nullptr);
    ASSERT_NE(wade->m_dust, nullptr);
    EXPECT_EQ(wade->m_dust->m_emitting, 1);
    // Frame by frame north: the fastest step of each band.
    float fastest[4] = {0, 0, 0, 0};
    for (int i = 0; i < 600; ++i) {
        const kit::V3d before = PositionOf(hero);
        runner.Hold("VK_UP", runner.Frame(), runner.Frame());
        ASSERT_TRUE(runner.Step(1));
        const kit::V3d after = PositionOf(hero);
        ASSERT_TRUE(std::isfinite(after.x) && std::isfinite(after.z));
        const int band = before.z < 600 ? 1 : before.z < 750 ? 2 : before.z < 900 ? 3 : 0;
        fastest[band] = std::max(fastest[band], std::hypot(after.x - before.x, after.z - before.z));
    }
    // Never onto the strip of word 4 (z 900..950).
    EXPECT_LT(PositionOf(hero).z, 900.0f);
    EXPECT_GT(PositionOf(hero).z, 850.0f);
    EXPECT_GT(fastest[1], fastest[2]);
    EXPECT_GT(fastest[2], fastest[3]);
    EXPECT_EQ(fastest[0], 0.0f);
    // Out the way the patch leads on: west along the strip, then north up
    // the deepest band along the courtyard's wall to the grass of the
    // ladder's strip (the camera held looking north: the right arrow leads
    // west, the up arrow north). Straight back south the rock pillar and the
    // ramp's side leave no way between them for his body.
    ASSERT_TRUE(runner.HoldCamera({150.0f, 900.0f, 0.0f}, {0.0f, -1.0f, 1.0f}));
    for (int i = 0; i < 600 && PositionOf(hero).x > 100.0f; ++i) {
        runner.Hold("VK_RIGHT", runner.Frame(), runner.Frame());
        runner.Hold("VK_SHIFT", runner.Frame(), runner.Frame());
        ASSERT_TRUE(runner.Step(1));
    }
    for (int i = 0; i < 600 && PositionOf(hero).z < 970.0f; ++i) {
        runner.Hold("VK_UP", runner.Frame(), runner.Frame());
        runner.Hold("VK_SHIFT", runner.Frame(), runner.Frame());
        ASSERT_TRUE(runner.Step(1));
    }
    EXPECT_GT(PositionOf(hero).z, 970.0f) << "at x " << PositionOf(hero).x;
    EXPECT_EQ(KeGetGroundMaterial(hero), 0);
    RunOut(runner, hero, 60);
    EXPECT_EQ(wade->m_dust->m_emitting, 0);
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}
