// The hero against the first level's free-standing wall, through the stage
// runner: the level's wall skills and their animations, the wall tests at
// the wall's free end, its turned end and its pillar, a strafe along its
// south face to the free end, where the hero leans out to look; from every
// wall state, on every face of wall material, the arrow away from the wall
// taking him off it; and the way into the nook by its north face that a
// player found, which no longer ends there.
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
// end is the west one.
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
    // Facing south, the hero's right vector points east: side 1 is east,
    // side 0 west.
    struct Case {
        const char* what;
        kit::V3d position, facing;
        BkInt32 onEast, endEast, onWest, endWest;  // -1: not asked
    };
    const Case cases[] = {
        {"in the middle of the south face", {120, 0, 225}, {0, 0, -1}, 1, 0, 1, 0},
        {"by the free west end", {150, 0, 225}, {0, 0, -1}, 1, 0, 0, 1},
        {"by the east end, turned away by 60 degrees", {90, 0, 225}, {0, 0, -1}, 0, 1, 1, 0},
        // Facing north, his right vector points west: side 0 is east.
        {"on the north face, the pillar to the west", {120, 0, 345}, {0, 0, 1}, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceHero(hero, c.position, c.facing);
        runner.Step(1);
        PlaceHero(hero, c.position, c.facing);
        const BkInt32 east = c.facing.z < 0.0f ? 1 : 0;
        if (c.onEast >= 0) {
            EXPECT_EQ(KeHeroWallSideTest(hero, east), c.onEast);
            EXPECT_EQ(KeHeroWallEndTest(hero, east), c.endEast);
        }
        EXPECT_EQ(KeHeroWallSideTest(hero, 1 - east), c.onWest);
        EXPECT_EQ(KeHeroWallEndTest(hero, 1 - east), c.endWest);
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
    // The arrow that points west on the screen: left is the camera's right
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

namespace {

// A face of wall material in the first level, along the ground from `from`
// to `to`; `out` points away from it (the hero's facing with his back to
// it); `places`: how far along it the hero stands at its `from` end, in its
// middle and at its `to` end.
struct Face {
    const char* name;
    kit::V3d from, to, out;
    float places[3];
    // Open in front: the hero walks up to it and puts his back to it. The
    // others stand in nooks narrower than his body (86 about its centre):
    // the north face and the slanted wall's north-west face between the
    // rock pillar and the slanted wall's end, its south-east face along the
    // courtyard's east wall. No wall start puts him there; a script may.
    bool open;
};

// The wall to hug's long faces and those of the wall its south face turns
// into at its east end.
const Face kFaces[] = {
    {"south", {60, 0, 255}, {180, 0, 255}, {0, 0, -1}, {46, 58, 70}, true},
    {"north", {60, 0, 315}, {180, 0, 315}, {0, 0, 1}, {40, 60, 80}, false},
    {"turned_south_east", {60, 0, 255.05f}, {10, 0, 342.05f}, {-0.8671f, 0, -0.4983f}, {30, 50, 70}, false},
    {"turned_north_west", {112, 0, 284.95f}, {62, 0, 371.95f}, {0.8671f, 0, 0.4983f}, {50, 75, 100}, false},
};

// How the hero is brought into the wall state the row frees him from.
enum class Entry { Waiting, WalkedIn, Sliding, Leaning, Locked, LookingAround, ChangingWeapon };

const char* EntryName(Entry entry)
{
    switch (entry) {
    case Entry::Waiting: return "waiting";
    case Entry::WalkedIn: return "walked in";
    case Entry::Sliding: return "sliding";
    case Entry::Leaning: return "leaning out";
    case Entry::Locked: return "locked";
    case Entry::LookingAround: return "looking around";
    case Entry::ChangingWeapon: return "changing weapon";
    }
    return "";
}

// The wall states that hold the hero against the wall (all but the walk
// away from it).
bool Hugging(BkUInt32 state)
{
    static const std::set<BkUInt32> states = {
        HEROSTATE_WALL_START_WEAPON, HEROSTATE_WALL_WAIT_WEAPON, HEROSTATE_WALL_LOOK_AROUND,
        HEROSTATE_WALL_CHANGE_WEAPON, HEROSTATE_WALL_STRAFE_LEFT_WEAPON, HEROSTATE_WALL_STRAFE_RIGHT_WEAPON,
        HEROSTATE_WALL_START_LOOK_LEFT_WEAPON, HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON,
        HEROSTATE_WALL_LOOK_LEFT_WEAPON, HEROSTATE_WALL_LOOK_RIGHT_WEAPON, HEROSTATE_WALL_END_LOOK_LEFT_WEAPON,
        HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON, HEROSTATE_WALL_ROLL_LEFT_WEAPON, HEROSTATE_WALL_ROLL_RIGHT_WEAPON,
        HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON,
        HEROSTATE_WALL_LOCK_LEFT_WEAPON, HEROSTATE_WALL_LOCK_RIGHT_WEAPON, HEROSTATE_WALL_END_LOCK_LEFT_WEAPON,
        HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON,
        HEROSTATE_WALL_WAIT_RIGHT_TARGET_LOCKED_WEAPON, HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON,
        HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON, HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON,
        HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON};
    return states.count(state) != 0;
}

bool Leaning(BkUInt32 state)
{
    return state == HEROSTATE_WALL_LOOK_LEFT_WEAPON || state == HEROSTATE_WALL_LOOK_RIGHT_WEAPON;
}

bool Aiming(BkUInt32 state)
{
    return state == HEROSTATE_WALL_LOCK_LEFT_WEAPON || state == HEROSTATE_WALL_LOCK_RIGHT_WEAPON;
}

// The camera a row is played with: the game's own, following the hero from
// its placement behind him, or one held still beyond the other end of the
// face, looking along it at him (there the side arrows point away from the
// wall and toward it, the arrow key the aim round the corner needs among
// them).
enum class View { Game, AlongTheFace };

struct Row {
    Entry entry;
    int place;   // 0 the `from` end, 1 the middle, 2 the `to` end
    int toward;  // along the face: +1 toward `to`, -1 toward `from`
    View view;
};

// The rows of one face: waiting, leaning out toward the end and locked
// there at each end (leaning and locked also seen along the face); waiting,
// sliding both ways, looking around and changing weapon in the middle (and
// walking in where he can).
std::vector<Row> RowsOf(const Face& face)
{
    std::vector<Row> rows;
    for (int end : {0, 2}) {
        const int toward = end == 0 ? -1 : 1;
        for (Entry entry : {Entry::Waiting, Entry::Leaning, Entry::Locked})
            rows.push_back({entry, end, toward, View::Game});
        for (Entry entry : {Entry::Leaning, Entry::Locked})
            rows.push_back({entry, end, toward, View::AlongTheFace});
    }
    for (Entry entry : {Entry::Waiting, Entry::LookingAround, Entry::ChangingWeapon})
        rows.push_back({entry, 1, 1, View::Game});
    rows.push_back({Entry::Sliding, 1, 1, View::Game});
    rows.push_back({Entry::Sliding, 1, -1, View::Game});
    if (face.open)
        rows.push_back({Entry::WalkedIn, 1, 1, View::Game});
    return rows;
}

// Steps frames of `seconds` until `done` holds, at most `frames`, running
// `before` ahead of each; the states seen are added to `seen`.
template <class Done, class Before = void (*)()>
bool StepUntil(StageRunner& runner, VarekSolvane* hero, int frames, double seconds, std::string* seen, Done done,
               Before before = [] {})
{
    for (int i = 0; i < frames; ++i) {
        before();
        if (!runner.Step(1, seconds))
            return false;
        const std::string id = " " + std::to_string(StateOf(hero));
        if (seen->size() < id.size() || seen->compare(seen->size() - id.size(), id.size(), id) != 0)
            *seen += id;
        if (done())
            return true;
    }
    return false;
}

struct FaceAtRate {
    int face;
    int fps;
};

void PrintTo(const FaceAtRate& param, std::ostream* out) { *out << kFaces[param.face].name << " at " << param.fps; }

class StageWallFreedom : public testing::TestWithParam<FaceAtRate> {};

}  // namespace

// From every wall state, at both ends and in the middle of every face of
// wall material, the arrow that points away from the wall on the screen,
// wherever the camera stands, takes the hero off the wall within a second;
// before the open face, away from it too (in the nooks his body, placed
// there, reaches into the faces round him, and what his steps may do there
// is the contact moves' matter). Before, in the nooks no arrow did anything
// at all; by the wall's ends a look, or an aim round the corner whose arrow
// key pointed away on the screen, held him while the arrow away was held;
// and a slide along the slanted wall turned him to face into it.
TEST_P(StageWallFreedom, TheArrowAwayFromTheWallFreesTheHeroWithinASecond)
{
    const Face& face = kFaces[GetParam().face];
    const double seconds = 1.0 / GetParam().fps;
    const int second = GetParam().fps;
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    Console("spy import mission01, mission01_play; mission01_play.talk['done'] = True; "
            "[scenaric.DeleteActor(a) for a in (walker, mission01.guard)]");
    kit::V3d along;
    kit::V3dNormalize(&along, face.to - face.from);
    for (const Row& row : RowsOf(face)) {
        const kit::V3d at = face.from + along * face.places[row.place] + face.out * KeHeroDistanceFromWall;
        const kit::V3d side = along * float(row.toward);
        SCOPED_TRACE(std::string(face.name) + " face, " + EntryName(row.entry) + " at (" +
                     std::to_string(int(at.x)) + ", " + std::to_string(int(at.z)) + ") toward " +
                     std::to_string(row.toward) + (row.view == View::Game ? "" : ", seen along the face"));
        ASSERT_EQ(hero->SelectWeapon(row.entry == Entry::Locked ? "PERFORATING_GUN" : ""), 1);
        hero->SetLockedTarget(BkRef());
        // Against the wall (or 45 before it, facing it, to walk in).
        const bool walk = row.entry == Entry::WalkedIn;
        for (int i = 0; i < 2; ++i) {
            PlaceHero(hero, walk ? at + face.out * 45.0f : at, walk ? -face.out : face.out);
            if (i == 0) {
                hero->GetStateMachine()->SetState(walk ? HEROSTATE_NORMAL_WAIT_WEAPON : HEROSTATE_WALL_WAIT_WEAPON);
                ASSERT_TRUE(runner.Step(1, seconds));
            }
        }
        if (row.view == View::Game)
            ASSERT_TRUE(runner.CameraBehindHero());
        else
            ASSERT_TRUE(runner.HoldCamera(at - side * 300.0f + face.out * 60.0f + kit::V3d{0.0f, 170.0f, 0.0f},
                                          side * 300.0f - face.out * 60.0f - kit::V3d{0.0f, 70.0f, 0.0f}));
        ASSERT_TRUE(runner.Step(second / 5, seconds));
        // Into the state.
        std::string seen;
        std::set<std::string> held;
        auto hold = [&](const std::vector<std::string>& keys) {
            for (const std::string& key : keys) {
                runner.Hold(key, runner.Frame(), runner.Frame() + 3 * second);
                held.insert(key);
            }
        };
        switch (row.entry) {
        case Entry::Waiting:
            break;
        case Entry::WalkedIn:
            hold(KeysToward(-face.out));
            EXPECT_TRUE(StepUntil(runner, hero, second, seconds, &seen,
                                  [&] { return StateOf(hero) == HEROSTATE_WALL_START_WEAPON; }))
                << "states" << seen;
            break;
        case Entry::Sliding:
            hold(KeysToward(side));
            StepUntil(runner, hero, 3, seconds, &seen, [] { return false; });
            break;
        case Entry::Leaning:
        case Entry::Locked:
            hold(KeysToward(side));
            if (StepUntil(runner, hero, 2 * second, seconds, &seen, [&] { return Leaning(StateOf(hero)); }) &&
                row.entry == Entry::Locked) {
                // The aim lasts while the arrow key toward the corner is
                // held: the right arrow round the hero's right-hand end, the
                // left one round the other.
                hold({StateOf(hero) == HEROSTATE_WALL_LOOK_LEFT_WEAPON ? "VK_RIGHT" : "VK_LEFT"});
                runner.Press("VK_Q", 1);
                StepUntil(runner, hero, second, seconds, &seen, [&] { return Aiming(StateOf(hero)); });
            }
            break;
        case Entry::LookingAround:
            hold({"VK_L"});
            EXPECT_TRUE(StepUntil(runner, hero, second, seconds, &seen,
                                  [&] { return StateOf(hero) == HEROSTATE_WALL_LOOK_AROUND; }));
            break;
        case Entry::ChangingWeapon:
            runner.Press("VK_C", 1);
            EXPECT_TRUE(StepUntil(runner, hero, 3, seconds, &seen,
                                  [&] { return StateOf(hero) == HEROSTATE_WALL_CHANGE_WEAPON; }));
            break;
        }
        // In every frame the arrows that point away from the wall with the
        // camera where it stands then; the other keys let go.
        const kit::V3d from = PositionOf(hero);
        seen += " |";
        const bool freed = StepUntil(
            runner, hero, second, seconds, &seen,
            [&] {
                const kit::V3d p = PositionOf(hero);
                return !Hugging(StateOf(hero)) && (!face.open || std::hypot(p.x - from.x, p.z - from.z) > 30.0f);
            },
            [&] {
                // A key held on is not let go in between: that would read as
                // a new press, and a release for a frame. But held arrows keep
                // the meaning the first of them had when it went down, while
                // any stays held: where the away keys differ from those held,
                // they would still mean what the held ones meant before the
                // camera turned, so all are let go for a frame and the away
                // keys pressed afresh.
                const std::vector<std::string> away = KeysToward(face.out);
                if (!held.empty() && held != std::set<std::string>(away.begin(), away.end())) {
                    runner.ReleaseAll();
                    held.clear();
                    return;
                }
                for (const std::string& key : held)
                    if (std::find(away.begin(), away.end(), key) == away.end())
                        runner.Release(key);
                held = std::set<std::string>(away.begin(), away.end());
                for (const std::string& key : away)
                    runner.Press(key, 1);
            });
        const kit::V3d p = PositionOf(hero);
        EXPECT_TRUE(freed) << "states" << seen << "; at (" << p.x << ", " << p.z << ")";
        runner.ReleaseAll();
        ASSERT_TRUE(runner.Step(2, seconds));
    }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(Faces, StageWallFreedom,
                         testing::Values(FaceAtRate{0, 30}, FaceAtRate{1, 30}, FaceAtRate{2, 30}, FaceAtRate{3, 30},
                                         FaceAtRate{0, 240}, FaceAtRate{1, 240}, FaceAtRate{2, 240},
                                         FaceAtRate{3, 240}),
                         [](const testing::TestParamInfo<FaceAtRate>& info) {
                             return std::string(kFaces[info.param.face].name) + "_at_" +
                                    std::to_string(info.param.fps);
                         });

// The way a player found into the nook before the wall to hug's north face,
// by keys at 30 frames a second: from the deep dust north of it, Down with
// Shift, the camera behind the hero, brought him into the nook's mouth
// between the rock pillar and the slanted wall's end, and Down then into the
// wall start, which slid him into the nook (15 from the slanted wall, his
// body into the pillar, the north face and both ends); there no arrow did
// anything, for good. The wall probe finds no wall to hug where he could not
// step off it again: at the mouth he is left on his feet, and an arrow walks
// him away. (The same keys now run him out of the patch to the courtyard's
// east wall and down it to the slanted wall's north end, before the nook's
// mouth, where an arrow walks him away too.)
TEST(StageWall, TheWayAPlayerFoundIntoTheNookBeforeTheNorthFaceEndsWithAnArrowThatWalksHimAway)
{
    StageRunner runner;
    VarekSolvane* hero = EnterFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    Console("spy import mission01, mission01_play; mission01_play.talk['done'] = True; "
            "[scenaric.DeleteActor(a) for a in (walker, mission01.guard)]");
    // At the mouth, facing the nook: his body (22 about his axis) has room
    // there to stand against the wall in it and step off it again, and the
    // probe finds it to hug. (With the root sphere, 86, that the contact move
    // carried before, it had none: no wall to hug.)
    PlaceHero(hero, {88.0f, 0.0f, 419.0f}, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(KeHeroDetectWall(hero), 1);
    // The player's keys.
    const kit::V3d start{112.6f, 0.0f, 511.7f};
    for (int i = 0; i < 2; ++i) {
        PlaceHero(hero, start, {0.49f, 0.0f, 0.87f});
        if (i == 0) {
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.Step(1));
        }
    }
    ASSERT_TRUE(runner.CameraBehindHero());
    ASSERT_TRUE(runner.Step(10));
    runner.Press("VK_DOWN", 96);
    runner.Press("VK_SHIFT", 36);
    std::string seen;
    for (int frame = 0; frame < 106; ++frame) {
        ASSERT_TRUE(runner.Step(1));
        seen += " " + std::to_string(StateOf(hero));
    }
    SCOPED_TRACE("states on the way:" + seen);
    // The nook lies south of the pillar's north face (z 365). (The body of
    // 22 runs on past the patch's south edge, where the body of 86 met the
    // pillar, to the courtyard's east wall and along it to the slanted
    // wall's end, at z 374.)
    EXPECT_GT(PositionOf(hero).z, 365.0f) << "slid into the nook";
    // From where the keys left him, an arrow held a second walks him 30 away
    // (10 in the deep dust, which slows him to a third at most) and leaves
    // him off the wall.
    const kit::V3d stood = PositionOf(hero);
    const float enough = KeGetGroundMaterial(hero) != 0 ? 10.0f : 30.0f;
    std::string tried;
    bool walked = false;
    for (const char* key : {"VK_UP", "VK_LEFT", "VK_RIGHT", "VK_DOWN"}) {
        runner.Press(key, 30);
        const kit::V3d from = PositionOf(hero);
        ASSERT_TRUE(runner.Step(31));
        const kit::V3d p = PositionOf(hero);
        const float walkedFrom = std::hypot(p.x - from.x, p.z - from.z);
        tried += std::string(" ") + key + " " + std::to_string(int(walkedFrom)) + " to " + std::to_string(StateOf(hero));
        if (walkedFrom > enough && StateOf(hero) != HEROSTATE_WALL_WAIT_WEAPON) {
            walked = true;
            break;
        }
    }
    EXPECT_TRUE(walked) << "from (" << stood.x << ", " << stood.z << "):" << tried;
    runner.Leave();
}
