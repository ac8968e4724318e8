// The hero against the first level's free-standing wall, through the stage
// runner: the level's wall skills and their animations, the wall tests at
// the wall's free end, its turned end and its pillar, and a strafe along its
// south face to the free end, where the hero leans out to look.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/states/keherostate.h"
#include "hero/vareksolvane.h"

#include "firstlevel.h"
#include "herotables.h"
#include "stagerunner.h"

#include "kewallendlookleftweapon.h"
#include "kewallstartlookleftweapon.h"
#include "kewallstrafeweapon.h"
#include "keturnbackweapon.h"

#include "bkcommand.h"
#include "bkvector.h"

#include "kit/frame.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "wrenderer.h"
#include "skills/kewalltunables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using firstlevel::Console;
using firstlevel::EnterFirstLevel;
using firstlevel::PositionOf;
using firstlevel::StateOf;
using herotest::PlaceHero;
using stagetest::StageRunner;

// The wall's south face lies along z = 255 from x = 60 to x = 180; its free
// end is the east one.
constexpr float kSouthFace = 255.0f;

// The hero with his back to the south face, `x` along it, held in the wall
// wait.
void BackToTheWall(StageRunner& runner, VarekSolvane* hero, float x)
{
    PlaceHero(hero, {x, 0.0f, kSouthFace - KeHeroDistanceFromWall}, {0.0f, 0.0f, -1.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_WALL_WAIT_WEAPON);
    runner.Step(1);
    PlaceHero(hero, {x, 0.0f, kSouthFace - KeHeroDistanceFromWall}, {0.0f, 0.0f, -1.0f});
}

// The arrow keys (one, or two held together) whose wanted direction points
// most nearly along the flat unit `way` with the camera the stage is seen
// through: left is the camera's right row, right its negation, up its at row.
std::vector<std::string> KeysToward(const kit::V3d& way)
{
    W3dCamera* camera = WRenderer::Get() ? WRenderer::Get()->CurrentCamera() : nullptr;
    if (!camera || !camera->GetFrame())
        return {"VK_RIGHT"};
    const kit::Matrix* m = camera->GetFrame()->GetLTM();
    const kit::V3d r{m->right.x, 0.0f, m->right.z}, f{m->at.x, 0.0f, m->at.z};
    const std::pair<const char*, kit::V3d> keys[] = {
        {"VK_LEFT", r}, {"VK_RIGHT", -r}, {"VK_UP", f}, {"VK_DOWN", -f}};
    std::vector<std::string> best;
    float closest = -2.0f;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i; j < 4; ++j) {
            const kit::V3d w = i == j ? keys[i].second : keys[i].second + keys[j].second;
            const float length = std::hypot(w.x, w.z);
            const float along = (w.x * way.x + w.z * way.z) / std::max(length, 0.01f);
            if (length < 0.01f || along <= closest)
                continue;
            closest = along;
            best = i == j ? std::vector<std::string>{keys[i].first}
                          : std::vector<std::string>{keys[i].first, keys[j].first};
        }
    return best;
}

}  // namespace

TEST(StageWall, TheLevelGivesTheHeroItsWallSkillsWithTheirAnimations)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrSkillSet* set = hero->GetSkillSet();
    for (const char* name :
         {"MS_WALL_STRAFE_WEAPON", "MS_WALL_START_WEAPON", "MS_WALL_WAIT_WEAPON", "MS_WALL_END_WEAPON",
          "MS_WALL_CHANGE_WEAPON", "MS_WALL_START_LOOK_LEFT_WEAPON", "MS_WALL_START_LOOK_RIGHT_WEAPON",
          "MS_WALL_LOOK_LEFT_WEAPON", "MS_WALL_LOOK_RIGHT_WEAPON", "MS_WALL_END_LOOK_LEFT_WEAPON",
          "MS_WALL_END_LOOK_RIGHT_WEAPON", "MS_TURN_BACK_WEAPON", "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON",
          "MS_WALL_END_LOCK_LEFT_WEAPON", "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON",
          "MS_WALL_START_LOCK_LEFT_WEAPON", "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON",
          "MS_WALL_END_LOCK_RIGHT_WEAPON", "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON",
          "MS_WALL_START_LOCK_RIGHT_WEAPON"})
        EXPECT_NE(set->FindSkill(name), nullptr) << name;
    // The transitions know their animations' lengths from the library.
    auto* startLook = dynamic_cast<WallStartLookSkill*>(set->FindSkill("MS_WALL_START_LOOK_LEFT_WEAPON"));
    auto* endLook = dynamic_cast<WallEndLookSkill*>(set->FindSkill("MS_WALL_END_LOOK_RIGHT_WEAPON"));
    ASSERT_NE(startLook, nullptr);
    ASSERT_NE(endLook, nullptr);
    EXPECT_NEAR(KeSeconds(startLook->m_length), 0.8f, 0.01f);
    EXPECT_NEAR(KeSeconds(endLook->m_length), 0.6f, 0.01f);
    // The game's settings: the distance to the wall and the unstick tolerance.
    EXPECT_FLOAT_EQ(KeHeroDistanceFromWall, 30.0f);
    EXPECT_FLOAT_EQ(KeWallUnstickToWallAltitudeTolerance, 30.0f);
    runner.Leave();
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("no description for ID_VAREK_USTR_WALL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("no description for ID_VAREK_USTR_TURN_BACK"), std::string::npos) << printed;
}

TEST(StageWall, TheWallTestsSeeItsFreeEndItsTurnedEndAndItsPillar)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    auto* strafe = dynamic_cast<WallStrafeSkill*>(hero->GetSkillSet()->FindSkill("MS_WALL_STRAFE_WEAPON"));
    ASSERT_NE(strafe, nullptr);
    // Facing south, the hero's right vector points west: side 1 is west,
    // side 0 east.
    struct Case {
        const char* what;
        kit::V3d position, facing;
        BkInt32 onWest, endWest, onEast, endEast;  // -1: not asked
    };
    const Case cases[] = {
        {"in the middle of the south face", {120, 0, 225}, {0, 0, -1}, 1, 0, 1, 0},
        {"by the free east end", {150, 0, 225}, {0, 0, -1}, 1, 0, 0, 1},
        {"by the west end, turned away by 60 degrees", {90, 0, 225}, {0, 0, -1}, 0, 1, 1, 0},
        // Facing north, west is the left: side 0 is west.
        {"on the north face, the pillar to the east", {120, 0, 345}, {0, 0, 1}, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceHero(hero, c.position, c.facing);
        runner.Step(1);
        PlaceHero(hero, c.position, c.facing);
        const BkInt32 west = c.facing.z < 0.0f ? 1 : 0;
        if (c.onWest >= 0) {
            EXPECT_EQ(KeHeroWallSideTest(hero, west), c.onWest);
            EXPECT_EQ(KeHeroWallEndTest(hero, west), c.endWest);
        }
        EXPECT_EQ(KeHeroWallSideTest(hero, 1 - west), c.onEast);
        EXPECT_EQ(KeHeroWallEndTest(hero, 1 - west), c.endEast);
    }
    // Walked into, the wall is one to hug: its south face's normal.
    PlaceHero(hero, {120, 0, 225}, {0, 0, 1});
    ASSERT_EQ(KeHeroDetectWall(hero), 1);
    kit::V3d point, normal;
    KeHeroGetDetectedWall(&point, &normal);
    EXPECT_NEAR(normal.z, -1.0f, 0.01f);
    runner.Leave();
}

TEST(StageWall, AStrafeToTheFreeEndStaysThirtyFromTheWallLeansOutAndWalksAway)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // The camera held still, looking at the wall from the courtyard's middle:
    // the keys keep their directions while the hero moves.
    ASSERT_TRUE(runner.HoldCamera({750.0f, 250.0f, 650.0f}, {-630.0f, 0.0f, -425.0f}));
    BackToTheWall(runner, hero, 110.0f);
    runner.Step(2);
    ASSERT_EQ(StateOf(hero), HEROSTATE_WALL_WAIT_WEAPON);
    // The arrow that points east on the screen: left is the camera's right
    // row, right its negation, up its at row.
    const std::vector<std::string> keys = KeysToward({1.0f, 0.0f, 0.0f});
    SCOPED_TRACE(keys.front());
    std::vector<BkUInt32> states;
    float nearest = 1e9f, farthest = -1e9f;
    const kit::V3d start = PositionOf(hero);
    for (const std::string& key : keys)
        runner.Hold(key, runner.Frame(), runner.Frame() + 59);
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(runner.Step(1));
        const BkUInt32 state = StateOf(hero);
        if (states.empty() || states.back() != state)
            states.push_back(state);
        if (state == HEROSTATE_WALL_STRAFE_RIGHT_WEAPON) {
            const float gap = kSouthFace - PositionOf(hero).z;
            nearest = std::min(nearest, gap);
            farthest = std::max(farthest, gap);
        }
    }
    const kit::V3d end = PositionOf(hero);
    std::string seen;
    for (BkUInt32 state : states)
        seen += " " + std::to_string(state);
    SCOPED_TRACE("states" + seen);
    EXPECT_TRUE(std::isfinite(end.x) && std::isfinite(end.z));
    // Along the face, held 30 from it, to the free end, where the strafe
    // meets nothing beside it (code 4) and the hero leans out to look.
    EXPECT_NE(std::find(states.begin(), states.end(), HEROSTATE_WALL_STRAFE_RIGHT_WEAPON), states.end());
    EXPECT_NEAR(nearest, 30.0f, 0.5f);
    EXPECT_NEAR(farthest, 30.0f, 0.5f);
    EXPECT_GT(end.x - start.x, 15.0f);
    EXPECT_LT(end.x, 185.0f);
    EXPECT_NE(std::find(states.begin(), states.end(), HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON), states.end());
    // Released, he comes back from the look to the wall wait.
    runner.Step(45);
    EXPECT_EQ(StateOf(hero), HEROSTATE_WALL_WAIT_WEAPON);
    EXPECT_NEAR(kSouthFace - PositionOf(hero).z, 30.0f, 0.5f);
    // Pushed away from the wall, he steps off it and walks away.
    const kit::V3d leaving = PositionOf(hero);
    for (const std::string& key : KeysToward({0.0f, 0.0f, -1.0f}))
        runner.Hold(key, runner.Frame(), runner.Frame() + 29);
    std::vector<BkUInt32> away;
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(runner.Step(1));
        if (away.empty() || away.back() != StateOf(hero))
            away.push_back(StateOf(hero));
    }
    EXPECT_NE(std::find(away.begin(), away.end(), HEROSTATE_WALL_END_WEAPON), away.end());
    EXPECT_LT(PositionOf(hero).z, leaving.z - 50.0f);
    runner.Leave();
    const std::string printed = runner.TakePrinted();
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
}

namespace {

// A script's SetCPlusPlusHeroState on the console.
void ForceByScript(BkUInt32 id)
{
    Console("spy scenaric.SetCPlusPlusHeroState(hero, " + std::to_string(id) + ")");
}

}  // namespace

// A wall start or a jump down forced by a script is taken only with a wall
// or a drop before the hero now: in the open he stays where he stands (not
// sent to a wall probed elsewhere, nor under the floor); and a wall probed
// on one stage is forgotten on the next.
TEST(StageWall, AForcedWallStartOrJumpNeedsItsWallOrDropNowAndTheProbedWallGoesWithTheStage)
{
    {
        StageRunner runner;
        VarekSolvane* hero = EnterFirstLevel(runner);
        ASSERT_NE(hero, nullptr) << runner.Printed();
        // Back to the south face: the wall is there, the state is taken.
        PlaceHero(hero, {120.0f, 0.0f, kSouthFace - KeHeroDistanceFromWall}, {0.0f, 0.0f, 1.0f});
        runner.Step(1);
        ASSERT_EQ(KeHeroDetectWall(hero), 1);
        ForceByScript(HEROSTATE_WALL_START_WEAPON);
        EXPECT_EQ(StateOf(hero), HEROSTATE_WALL_START_WEAPON);
        runner.Leave();
    }
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    kit::V3d point{1.0f, 1.0f, 1.0f}, normal{1.0f, 1.0f, 1.0f};
    KeHeroGetDetectedWall(&point, &normal);
    EXPECT_EQ(kit::V3dLength(point), 0.0f) << "the last stage's wall is forgotten";
    EXPECT_EQ(kit::V3dLength(normal), 0.0f);
    // In the open on the courtyard, north of the wall.
    PlaceHero(hero, {700.0f, 0.0f, 500.0f}, {0.0f, 0.0f, 1.0f});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    runner.Step(2);
    ASSERT_EQ(KeHeroDetectWall(hero), 0) << "no wall here";
    const kit::V3d stands = PositionOf(hero);
    for (BkUInt32 id : {HEROSTATE_WALL_START_WEAPON, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON}) {
        SCOPED_TRACE(id);
        runner.TakePrinted();
        ForceByScript(id);
        ASSERT_TRUE(runner.Step(30));
        EXPECT_LT(BkDistance(PositionOf(hero), stands), 1.0f) << "the hero stays where he stands";
        EXPECT_NEAR(PositionOf(hero).y, 0.0f, 0.5f);
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
    }
}
