// The hero's traversal moves through the stage runner at 30 frames a second,
// with the sample character's animations and the keys: climbing the tutorial
// yard's two ledges and jumping down off their far sides, and wading north
// through the first level's dust patch east of the ramp (slower band by
// band, dust raised) up to the strip it never steps on, then out again. The
// player's input comes back after each move.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/vareksolvane.h"

#include "bodyoverlap.h"
#include "firstlevel.h"
#include "herotables.h"
#include "moduleattribute.h"
#include "stagerunner.h"

#include "kenormalmoveweaponindust.h"

#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "grbodysweep.h"
#include "grcontactmove.h"
#include "grskillset.h"
#include "grstatemachine.h"
#include "w3danimobject.h"
#include "w3dnode.h"
#include "wcollision.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/skin.h"
#include "kit/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// How wide the hero's body is drawn across him: the span of his posed skin
// along his right axis (what he holds left out). Standing, his arms down, it
// is about his shoulders; arms held out level it is his arm span.
float DrawnWidth(VarekSolvane* hero)
{
    auto* body = BkCast<W3dAnimObject>(hero->GetNode());
    kit::Frame* frame = body ? body->GetFrame() : nullptr;
    if (!frame)
        return 0.0f;
    struct Span {
        kit::V3d origin, right;
        float low = 1.0e9f, high = -1.0e9f;
    } span{frame->GetLTM()->pos, frame->GetLTM()->right};
    body->ForAllAtomics(
        [](W3dNode*, kit::Atomic* atomic, void* data) -> BkInt32 {
            auto* s = static_cast<Span*>(data);
            kit::Geometry* g = atomic->GetGeometry();
            kit::Skin* skin = kit::AtomicGetSkin(atomic);
            const kit::MorphTarget* target = g && g->MorphTargetCount() > 0 ? g->GetMorphTarget(0) : nullptr;
            const kit::Matrix* skinning = skin ? skin->CurrentSkinning() : nullptr;
            if (!target || !target->positions || !skinning || !atomic->GetFrame())
                return 1;
            std::vector<kit::V3d> points(target->positions, target->positions + g->VertexCount());
            kit::SkinVertices(skin->Weights(), skinning, skin->BoneCount(), points.data(), nullptr, points.data(),
                              nullptr, int(points.size()));
            for (const kit::V3d& p : points) {
                const float along = kit::V3dDot(kit::V3dTransformPoint(p, *atomic->GetFrame()->GetLTM()) - s->origin,
                                                s->right);
                s->low = std::min(s->low, along);
                s->high = std::max(s->high, along);
            }
            return 1;
        },
        &span);
    return span.high > span.low ? span.high - span.low : 0.0f;
}

}  // namespace

// Every jump down (off the yard's 1 m, 2 m and 3 m drops) and the fall of
// the hero killed, at 10, 30 and 240 frames a second: in no frame is his
// body drawn wider than 100 across him (he stands 67 wide, his arms held out level 150).
// Before, the jumps' in-air poses held both arms out to the sides, 55 to 65
// degrees from hanging, rigid the whole way down: drawn from behind, a
// T-pose in the air.
TEST(StageTraversal, NoJumpNorFallShowsTheHeroInATPose)
{
    constexpr float kWidest = 100.0f;
    struct Move {
        const char* what;
        kit::V3d from;  // facing south, at the edge of the drop; the fall where he stands
        bool fall;
    };
    // The fall last: the game is over a while after it.
    const Move moves[] = {
        {"off the 2 m block, a drop of 1 m", {1525.0f, 300.0f, 705.0f}, false},
        {"off the 1 m block, a drop of 2 m", {1775.0f, 300.0f, 705.0f}, false},
        {"off the 3 m block, a drop of 3 m", {2050.0f, 300.0f, 705.0f}, false},
        {"the fall of the hero killed", {350.0f, 0.0f, 250.0f}, true},
    };
    for (double seconds : {1.0 / 10.0, 1.0 / 30.0, 1.0 / 240.0}) {
        const int second = int(std::lround(1.0 / seconds));
        StageRunner runner;
        ASSERT_TRUE(runner.EnterLevel("TUTORIAL_LEVEL_CODE")) << runner.Printed();
        runner.Step(3);
        auto* hero = BkCast<VarekSolvane>(runner.Hero());
        ASSERT_NE(hero, nullptr) << runner.Printed();
        const float standing = DrawnWidth(hero);
        for (const Move& m : moves) {
            SCOPED_TRACE(std::string(m.what) + ", frames of " + std::to_string(seconds) + " s");
            Place(runner, hero, m.from, {0, 0, -1});
            if (m.fall)
                hero->OnHit(nullptr, 5000.0f, 0);
            float widest = 0.0f;
            bool moved = false;
            for (int i = 0; i < 3 * second; ++i) {
                if (!m.fall)
                    runner.Hold("VK_UP", runner.Frame(), runner.Frame());
                ASSERT_TRUE(runner.Step(1, seconds));
                const BkUInt32 state = StateOf(hero);
                if (state == HEROSTATE_NORMAL_JUMP_DOWN_WEAPON || state == HEROSTATE_DIE) {
                    moved = true;
                    widest = std::max(widest, DrawnWidth(hero));
                } else if (moved) {
                    break;
                }
            }
            EXPECT_TRUE(moved) << "he did not jump or fall";
            EXPECT_LE(widest, kWidest) << "drawn " << widest << " wide, standing " << standing;
        }
        runner.Leave();
    }
}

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
    // Out the way the patch leads on: east along the strip, then north up
    // the deepest band along the courtyard's wall to the grass of the
    // ladder's strip (the camera held looking north: the right arrow leads
    // east, the up arrow north). Straight back south the rock pillar and the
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

namespace {

// The first ground met going down from `top` at (x, z), facing up.
bool GroundUnder(VarekSolvane* hero, float x, float z, float top, float* y)
{
    WScene* scene = hero->GetNode()->GetScene();
    return scene && W3dGetGroundHeightCached(scene, {x, top, z}, 0.0f, -top - 50.0f, y, nullptr, nullptr, true);
}

// The hero placed at `start` facing `north` degrees north of west, waiting,
// the camera behind him; then Up held (`walked`) or Space tapped every other
// frame (a tap is taken as it goes down) for two seconds at most, until
// `started` answers. Whether it did; the keys released.
bool StartMove(StageRunner& runner, VarekSolvane* hero, const kit::V3d& start, float north, int fps, bool walked,
               const std::function<bool()>& started)
{
    const double frame = 1.0 / fps;
    const float a = north * 3.14159265f / 180.0f;
    PlaceHero(hero, start, {std::cos(a), 0.0f, std::sin(a)});
    hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
    if (!runner.CameraBehindHero() || !runner.Step(3, frame))
        return false;
    for (int i = 0; i < 2 * fps && !started(); ++i) {
        if (walked || i % 2 == 0)
            runner.Hold(walked ? "VK_UP" : "VK_SPACE", runner.Frame(), runner.Frame());
        if (!runner.Step(1, frame))
            return false;
    }
    runner.ReleaseAll();
    return started();
}

// A climb or a jump down, and where it must land the hero.
struct Move {
    const char* what;
    kit::V3d start;
    float north;  // the facing, in degrees north of west
    BkUInt32 state;
    float height, x0, x1, z0, z1;  // the ground he lands on: its height and extent
    bool walked;                   // walked into with the up key, not started standing with Space
    bool arrows;                   // the arrows tried from where he lands
    // The ways on from there that the level closes: no room below the edge
    // for his body.
    std::vector<std::string> closed;
};

// The first level's low block (x 700..1000, z 200..350, 1 m) climbed from
// its east side and its platform (x 200..550, z 1000..1450, 2 m) from the
// strip east of it: square on, and turned towards either corner so that the
// climb's 120 on would carry the hero past the top's side edge; the climb
// walked into with the up key beside the block's north-east corner; and the
// jump from the platform's west edge onto the steps along it (rising north,
// 20 a step of 45, from z 950): square on, and turned so that the jump's
// 130 on ends over the step below the one the drop was measured on, or
// over the one above (from a step the arrows are the steps' own walk: only
// the landing is checked).
const Move kMoves[] = {
    {"the low block climbed square on", {613.1f, 0.0f, 275.0f}, 0.0f, HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 100.0f,
     700.0f, 1000.0f, 200.0f, 350.0f, false, true, {}},
    // North, between the block and the crate stack (1.6 m), the body lands
    // clear of the crates.
    {"the low block climbed by its north-east corner", {613.1f, 0.0f, 330.0f}, 11.4f,
     HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 100.0f, 700.0f, 1000.0f, 200.0f, 350.0f, false, true, {}},
    {"the low block climbed by its south-east corner", {613.1f, 0.0f, 220.0f}, -11.4f,
     HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 100.0f, 700.0f, 1000.0f, 200.0f, 350.0f, false, true, {}},
    {"the low block walked into by its north-east corner", {613.1f, 0.0f, 330.0f}, 11.4f,
     HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, 100.0f, 700.0f, 1000.0f, 200.0f, 350.0f, true, true, {}},
    {"the platform climbed square on", {113.0f, 0.0f, 1100.0f}, 0.0f, HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, 200.0f,
     200.0f, 550.0f, 1000.0f, 1450.0f, false, true, {}},
    // North the strip along the courtyard's wall (1.5 m) and east the lamp
    // post (90 from the foot of the drop) leave room for his body.
    {"the platform climbed by its north-east corner", {113.0f, 0.0f, 1412.0f}, 20.0f,
     HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, 200.0f, 200.0f, 550.0f, 1000.0f, 1450.0f, false, true, {}},
    // South the ramp's side stands 34 from the foot of the drop.
    {"the platform climbed by its south-east corner", {113.0f, 0.0f, 1038.0f}, -20.0f,
     HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, 200.0f, 200.0f, 550.0f, 1000.0f, 1450.0f, false, true, {"south"}},
    {"the steps jumped onto square on", {546.6f, 200.0f, 1150.0f}, 0.0f, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 100.0f,
     550.0f, 750.0f, 1130.0f, 1175.0f, false, false, {}},
    {"the steps jumped onto turned south", {546.6f, 200.0f, 1128.3f}, -25.0f, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 80.0f,
     550.0f, 750.0f, 1085.0f, 1130.0f, false, false, {}},
    {"the steps jumped onto turned north", {546.6f, 200.0f, 1121.7f}, 25.0f, HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 120.0f,
     550.0f, 750.0f, 1175.0f, 1220.0f, false, false, {}},
    // Jumps whose way what stands at their foot cuts short: off the low
    // block's north side towards the crate stack (its south face 130 from
    // the block), and off the platform's north edge towards the courtyard's
    // wall (150 from it).
    {"the low block jumped off towards the crate stack", {800.0f, 100.0f, 330.0f}, 90.0f,
     HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 0.0f, 700.0f, 1000.0f, 350.0f, 490.0f, false, false, {}},
    {"the platform jumped off towards the courtyard's north wall", {400.0f, 200.0f, 1430.0f}, 90.0f,
     HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, 0.0f, 200.0f, 550.0f, 1450.0f, 1600.0f, false, false, {}},
};

}  // namespace

// Each move of the table at 10 and 30 frames a second, and the turned ones
// at 240: after it the hero stands on the ground it took him to, under his
// feet. At 10 and 30 frames a second, from there, the camera held looking
// north, every arrow walks him on or sets off the jump down, which lands him
// on ground too; where the level leaves no room below the edge for his body
// (the drop is not taken) he stays on the top. (Each move lands him on the
// same spot at every rate.) Before, the turned climbs left him at the top's
// height past its side edge, over the ground a ledge lower, and the jump
// turned south 40 over the step below: where no walk step was taken (no
// ground within his feet's reach), and he turned on the spot for good.
class StageMoveLanding : public testing::TestWithParam<int> {};

TEST_P(StageMoveLanding, EveryClimbAndJumpLandsTheHeroOnGroundWhereTheArrowsMoveHim)
{
    const int fps = GetParam();
    const double frame = 1.0 / fps;
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // The camera looking north: the arrows lead these ways.
    const std::pair<const char*, std::string> arrows[] = {
        {"VK_UP", "north"}, {"VK_LEFT", "west"}, {"VK_DOWN", "south"}, {"VK_RIGHT", "east"}};
    for (const Move& m : kMoves) {
        SCOPED_TRACE(m.what);
        // At 240 frames a second the turned moves that start standing (the walk
        // slides the hero along the face he is turned into, past the corner,
        // before the ledge has lasted; the square ones end where their
        // animation does, at every rate).
        if (fps > 30 && (m.walked || m.north == 0.0f))
            continue;
        ASSERT_TRUE(StartMove(runner, hero, m.start, m.north, fps, m.walked, [&] { return StateOf(hero) == m.state; }))
            << "at " << PositionOf(hero).x << ", " << PositionOf(hero).z << " in state " << StateOf(hero);
        // (At 5 frames a second each phase of a move waits three long frames
        // more for its animation's end.)
        for (int i = 0; i < 6 * fps && StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON; ++i)
            ASSERT_TRUE(runner.Step(1, frame));
        const kit::V3d landed = PositionOf(hero);
        kit::V3d facing;
        hero->GetNode()->GetWorldAt(&facing);
        std::ostringstream where;
        where << "landed at (" << landed.x << ", " << landed.y << ", " << landed.z << ")";
        SCOPED_TRACE(where.str());
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        float ground = -1.0f;
        EXPECT_TRUE(GroundUnder(hero, landed.x, landed.z, m.height + 50.0f, &ground));
        EXPECT_NEAR(ground, m.height, 1.0f);
        EXPECT_NEAR(landed.y, m.height, 1.0f);
        EXPECT_TRUE(landed.x > m.x0 && landed.x < m.x1 && landed.z > m.z0 && landed.z < m.z1);
        if (fps > 30 || !m.arrows)
            continue;

        ASSERT_TRUE(runner.HoldCamera({landed.x, 700.0f, landed.z - 900.0f}, {0.0f, -0.5f, 1.0f}));
        for (const auto& [arrow, way] : arrows) {
            SCOPED_TRACE(way);
            PlaceHero(hero, landed, facing);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.Step(1, frame));
            bool jumped = false, walked = false;
            for (int i = 0; i < fps && !jumped && !walked; ++i) {
                runner.Hold(arrow, runner.Frame(), runner.Frame());
                ASSERT_TRUE(runner.Step(1, frame));
                const kit::V3d p = PositionOf(hero);
                jumped = StateOf(hero) == HEROSTATE_NORMAL_JUMP_DOWN_WEAPON;
                walked = std::hypot(p.x - landed.x, p.z - landed.z) > 20.0f;
            }
            runner.ReleaseAll();
            for (int i = 0; i < 3 * fps && StateOf(hero) == HEROSTATE_NORMAL_JUMP_DOWN_WEAPON; ++i)
                ASSERT_TRUE(runner.Step(1, frame));
            const kit::V3d p = PositionOf(hero);
            // On ground wherever he is: where he landed, walked on, or jumped
            // down, his body clear of the level and the props beside it.
            EXPECT_TRUE(GroundUnder(hero, p.x, p.z, m.height + 50.0f, &ground));
            // (The grass bed in the north-east corner is 1 high: the ground
            // query may not tell its top from the floor's.)
            EXPECT_NEAR(ground, p.y, 1.5f) << "at " << p.x << ", " << p.z;
            EXPECT_FALSE(GrIsMoveBlocked(hero, {0.0f, 0.0f, 0.0f}, float(frame))) << "at " << p.x << ", " << p.z;
            if (std::find(m.closed.begin(), m.closed.end(), way) == m.closed.end())
                EXPECT_TRUE(jumped || walked) << "left at " << p.x << ", " << p.z << " in state " << StateOf(hero);
            else
                EXPECT_NEAR(p.y, m.height, 1.0f);
        }
    }
    runner.Leave();
    EXPECT_EQ(runner.TakePrinted().find("Error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, StageMoveLanding, testing::Values(5, 10, 30, 240),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "fps";
                         });

// Walked west off the low block's west end (x 1000, 1 m down to the
// courtyard) by the up key alone, the camera behind him: from its middle, from
// beside the edge, and along its north and south sides, the hero jumps down
// and stands on the ground past it, at every frame rate. (At 240 frames a
// second the jump's small steps sank his body into the top before it was
// past the edge, and the top's edge held him: he came down inside the
// block, at (978, 0).)
class StageWalkOffTheLowBlock : public testing::TestWithParam<int> {};

TEST_P(StageWalkOffTheLowBlock, TheHeroWalkingWestGoesDownItsWestEnd)
{
    const int fps = GetParam();
    const double frame = 1.0 / fps;
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const kit::V3d starts[] = {{900.0f, 100.0f, 275.0f}, {900.0f, 100.0f, 302.0f}, {990.0f, 100.0f, 302.0f},
                               {900.0f, 100.0f, 330.0f}, {900.0f, 100.0f, 220.0f}};
    for (const kit::V3d& start : starts) {
        std::ostringstream from;
        from << "from (" << start.x << ", " << start.z << ") at " << fps << " frames a second";
        SCOPED_TRACE(from.str());
        PlaceHero(hero, start, {1.0f, 0.0f, 0.0f});
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.CameraBehindHero());
        ASSERT_TRUE(runner.Step(3, frame));
        bool jumped = false;
        for (int i = 0; i < 4 * fps && !jumped; ++i) {
            runner.Hold("VK_UP", runner.Frame(), runner.Frame());
            ASSERT_TRUE(runner.Step(1, frame));
            jumped = StateOf(hero) == HEROSTATE_NORMAL_JUMP_DOWN_WEAPON;
        }
        runner.ReleaseAll();
        const kit::V3d edge = PositionOf(hero);
        EXPECT_TRUE(jumped) << "walking in place at (" << edge.x << ", " << edge.y << ", " << edge.z << ") in state "
                            << StateOf(hero);
        for (int i = 0; i < 3 * fps && StateOf(hero) == HEROSTATE_NORMAL_JUMP_DOWN_WEAPON; ++i)
            ASSERT_TRUE(runner.Step(1, frame));
        const kit::V3d p = PositionOf(hero);
        EXPECT_NEAR(p.y, 0.0f, 1.0f) << "at (" << p.x << ", " << p.z << ")";
        EXPECT_GT(p.x, 1000.0f) << "at (" << p.x << ", " << p.y << ", " << p.z << ") in state " << StateOf(hero) << ", from the edge at (" << edge.x << ", " << edge.y << ", " << edge.z << ")";
    }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(FrameRates, StageWalkOffTheLowBlock, testing::Values(5, 10, 30, 240),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "fps";
                         });

namespace {

// The wooden steps along the platform's west face: x 550..750, rising north
// from z 950 by 20 a step of 45 to the top, 200 up, at z 1355..1400; north
// of them the strip along the courtyard's wall, 200 down.
bool OverTheSteps(const kit::V3d& p) { return p.x > 550.0f && p.x < 750.0f && p.z > 950.0f && p.z < 1400.0f; }

// A walk over the steps with the up key, the camera held behind the way.
struct StepsWalk {
    const char* what;
    kit::V3d start, way;
    float seconds;
    // Where it ends: the top reached on the way (and then on the top or down
    // its far end on the strip), or the ground at that height beyond x or
    // z (0: not asked).
    bool top;
    float height;
    float beyondX, beyondZ;
    // Walked at 240 frames a second too (a few of them: the finest rate's
    // frames cost the most).
    bool finest;
};

const StepsWalk kStepsWalks[] = {
    {"north from x 570", {570.0f, 0.0f, 880.0f}, {0.0f, 0.0f, 1.0f}, 9.0f, true, -1.0f, 0.0f, 0.0f, false},
    {"north from x 600", {600.0f, 0.0f, 880.0f}, {0.0f, 0.0f, 1.0f}, 9.0f, true, -1.0f, 0.0f, 0.0f, true},
    {"north from x 625", {625.0f, 0.0f, 880.0f}, {0.0f, 0.0f, 1.0f}, 9.0f, true, -1.0f, 0.0f, 0.0f, false},
    {"north from x 650", {650.0f, 0.0f, 880.0f}, {0.0f, 0.0f, 1.0f}, 9.0f, true, -1.0f, 0.0f, 0.0f, false},
    {"north from x 675", {675.0f, 0.0f, 880.0f}, {0.0f, 0.0f, 1.0f}, 9.0f, true, -1.0f, 0.0f, 0.0f, false},
    {"north from x 700", {700.0f, 0.0f, 880.0f}, {0.0f, 0.0f, 1.0f}, 9.0f, true, -1.0f, 0.0f, 0.0f, true},
    {"north from x 730", {730.0f, 0.0f, 880.0f}, {0.0f, 0.0f, 1.0f}, 9.0f, true, -1.0f, 0.0f, 0.0f, false},
    {"south from the top at x 600", {600.0f, 200.0f, 1380.0f}, {0.0f, 0.0f, -1.0f}, 8.0f, false, 0.0f, 0.0f, -950.0f,
     true},
    {"south from the top at x 700", {700.0f, 200.0f, 1380.0f}, {0.0f, 0.0f, -1.0f}, 8.0f, false, 0.0f, 0.0f, -950.0f,
     false},
    // Off the steps' open west side, a drop of 100, down to the courtyard.
    {"west across the fifth step", {570.0f, 100.0f, 1150.0f}, {1.0f, 0.0f, 0.0f}, 5.0f, false, 0.0f, 750.0f, 0.0f,
     true},
    // Into the platform's face, a ledge 100 above the step: climbed.
    {"east across the fifth step", {730.0f, 100.0f, 1150.0f}, {-1.0f, 0.0f, 0.0f}, 5.0f, false, 200.0f, -550.0f, 0.0f,
     false},
};

}  // namespace

// The steps walked north from the courtyard (up them, and on the top the
// jump down to the strip beyond, or a stop before the beacon there), south
// from the top, and across a step both ways, at 5, 10, 30 and 240 frames a
// second (5: a hitch, a long frame after another): in no frame is the hero
// under the steps' surface where he stands over them, nor moved further in
// one frame than his fastest move takes him and a step more, and each walk
// ends where it leads. Before, at 5 frames a second the jump down to the strip started on
// the step below the top (the drop ahead measured past the top's far edge):
// its way went down into the top step, the body came out of it back south
// through its riser, and came down to the strip's height there, inside the
// steps (y 0 at z 1333), where no arrow walked him.
class StageStepsWalk : public testing::TestWithParam<int> {};

TEST_P(StageStepsWalk, TheHeroWalksTheStepsNeverUnderThemNorThrownAside)
{
    const int fps = GetParam();
    const double frame = 1.0 / fps;
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    // The hero's fastest move here (a jump's flight), in units a second, and
    // a step of the stairs: no frame moves him further than the one and the
    // other.
    const float fastest = 250.0f;
    const float step = 45.0f;
    for (const StepsWalk& w : kStepsWalks) {
        if (fps > 30 && !w.finest)
            continue;
        SCOPED_TRACE(std::string(w.what) + " at " + std::to_string(fps) + " frames a second");
        ASSERT_TRUE(runner.HoldCamera(w.start - w.way * 900.0f + kit::V3d{0.0f, 700.0f, 0.0f},
                                      w.way + kit::V3d{0.0f, -0.5f, 0.0f}));
        PlaceHero(hero, w.start, w.way);
        hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
        ASSERT_TRUE(runner.Step(2, frame));
        kit::V3d last = PositionOf(hero);
        bool top = false;
        std::string under, thrown;
        const int frames = int(w.seconds * fps);
        runner.Press("VK_UP", frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(runner.Step(1, frame));
            const kit::V3d p = PositionOf(hero);
            float ground = 0.0f;
            std::ostringstream at;
            at << " (" << p.x << ", " << p.y << ", " << p.z << ") in state " << StateOf(hero);
            if (OverTheSteps(p) && GroundUnder(hero, p.x, p.z, 250.0f, &ground) && p.y < ground - 2.0f &&
                under.empty())
                under = at.str() + ", the steps' surface at " + std::to_string(int(ground));
            const float moved = std::hypot(p.x - last.x, p.z - last.z);
            if (moved > fastest * float(frame) + step && thrown.empty())
                thrown = std::to_string(int(moved)) + " in a frame to" + at.str();
            top = top || (p.z > 1355.0f && p.y > 199.0f);
            last = p;
        }
        runner.ReleaseAll();
        for (int i = 0; i < 3 * fps && StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON; ++i)
            ASSERT_TRUE(runner.Step(1, frame));
        const kit::V3d end = PositionOf(hero);
        EXPECT_TRUE(under.empty()) << "under the steps at" << under;
        EXPECT_TRUE(thrown.empty()) << "thrown " << thrown;
        std::ostringstream ended;
        ended << "ended at (" << end.x << ", " << end.y << ", " << end.z << ") in state " << StateOf(hero);
        if (w.top) {
            EXPECT_TRUE(top) << "never on the top; " << ended.str();
        }
        if (w.height >= 0.0f) {
            EXPECT_NEAR(end.y, w.height, 1.0f) << ended.str();
        }
        if (w.beyondX != 0.0f) {
            EXPECT_GT(w.beyondX > 0.0f ? end.x : -end.x, w.beyondX) << ended.str();
        }
        if (w.beyondZ != 0.0f) {
            EXPECT_GT(w.beyondZ > 0.0f ? end.z : -end.z, w.beyondZ) << ended.str();
        }
    }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(FrameRates, StageStepsWalk, testing::Values(5, 10, 30, 240),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "fps";
                         });

namespace {

// How deep the hero's body stands in anything about it (the level, the
// solid props, another character's body): 0 when clear.
float DepthInSolids(VarekSolvane* hero)
{
    GrCapsule body;
    return GrGetBody(hero->GetNode(), &body) ? bodytest::DeepestOverlap(hero, body) : 0.0f;
}

// A climb started with the action key, the ledge's height, and where a
// character stands on the ledge near its top (none: out of the way).
struct BodyClimb {
    const char* what;
    kit::V3d start;
    float north;  // the facing, in degrees north of west
    float height;
    std::optional<kit::V3d> character;
};

// From the strip behind the wooden steps (north of their top's back face,
// z 1400, between the platform's west face, x 550, which stands 50 further
// north, and the beacon): the platform climbed east and turned south-east
// over the steps' corner, and the steps' top climbed south-east past the
// corner. The low block and the platform climbed square on with the lookout
// standing on the top 70 (60) on from the face, in the climb's way, and 70
// on and 25 to its side.
const BodyClimb kBodyClimbs[] = {
    {"the platform climbed east from the strip", {575.0f, 0.0f, 1427.0f}, 180.0f, 200.0f, std::nullopt},
    {"the platform climbed from the strip over the steps' corner", {575.0f, 0.0f, 1427.0f}, 200.0f, 200.0f,
     std::nullopt},
    {"the steps' top climbed from the strip past its corner", {600.0f, 0.0f, 1425.0f}, 240.0f, 200.0f, std::nullopt},
    {"the low block with a character 70 on", {613.1f, 0.0f, 275.0f}, 0.0f, 100.0f, kit::V3d{770.0f, 100.0f, 275.0f}},
    {"the low block with a character 70 on and to the side", {613.1f, 0.0f, 275.0f}, 0.0f, 100.0f,
     kit::V3d{770.0f, 100.0f, 300.0f}},
    {"the platform with a character 60 on", {113.0f, 0.0f, 1100.0f}, 0.0f, 200.0f, kit::V3d{260.0f, 200.0f, 1100.0f}},
    // The lookout at the top's rim leaves no room for the body: the climb
    // goes back down to the foot of the face (the platform's south face
    // beside the ramp, between it and the steps).
    {"the low block with a character at its rim", {613.1f, 0.0f, 275.0f}, 0.0f, 0.0f, kit::V3d{725.0f, 100.0f, 275.0f}},
    {"the platform's east face with a character at its rim", {113.0f, 0.0f, 1100.0f}, 0.0f, 0.0f,
     kit::V3d{225.0f, 200.0f, 1100.0f}},
    {"the platform's south face with a character at its rim", {500.0f, 0.0f, 960.0f}, 90.0f, 0.0f,
     kit::V3d{500.0f, 200.0f, 1025.0f}},
};

}  // namespace

// Each climb of the table at 5, 10, 30 and 240 frames a second, started with
// the action key: in no frame does the hero's body stand in the level, a
// prop or the character (deeper than 0.5), no frame moves his node further
// than the climb's pace and a walking step's together (200 and 150 a
// second), and he ends on the top's ground (with the character at the top's
// rim, back on the ground at the face's foot), clear of the character, which
// stays where it stood. Before, the climb's way across the ground ran
// straight from the foot of the face to the top: the body passed through the
// top's rim and the steps' corner (10 to 44 deep), and ended in the
// character (8 to 37 from its axis, the bodies 22 wide each); held short of
// the rim by the character alone, it stood at the top's height in the air
// before the face. Held short, at the 1 m block and the 2 m platform alike,
// Left, Right and Down then walk him along the face and away from it,
// without climbing again: at 5 and 10 frames a second the arrow that turned
// him along the platform's foot climbed it on the slant, beside the
// character, instead (the walk's first frame still faced the face).
class StageClimbBody : public testing::TestWithParam<int> {};

TEST_P(StageClimbBody, TheClimbNeverPutsTheBodyInASolidNorJumpsTheNode)
{
    const int fps = GetParam();
    const double frame = 1.0 / fps;
    StageRunner runner;
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* lookout = stagetest::ModuleActor("mission01", "lookout");
    ASSERT_NE(lookout, nullptr);
    Console("spy import mission01; scenaric.SetExecute(mission01.lookout, mission01.StaysDown); "
            "scenaric.NeedStateUpdate(mission01.lookout)");
    const float pace = (200.0f + 150.0f) * float(frame) + 0.5f;
    for (const BodyClimb& c : kBodyClimbs) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(fps) + " frames a second");
        // Out of the way: the courtyard's west, clear of the props.
        PlaceHero(lookout, c.character.value_or(kit::V3d{1450.0f, 0.0f, 1200.0f}), {0.0f, 0.0f, 1.0f});
        const kit::V3d stood = PositionOf(lookout);
        ASSERT_TRUE(StartMove(runner, hero, c.start, c.north, fps, false, [&] {
            return StateOf(hero) == HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON ||
                   StateOf(hero) == HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON;
        })) << "at " << PositionOf(hero).x << ", " << PositionOf(hero).z << " in state " << StateOf(hero);
        kit::V3d last = PositionOf(hero);
        float deepest = 0.0f, longest = 0.0f;
        std::string in, jumped;
        for (int i = 0; i < 6 * fps && StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON; ++i) {
            ASSERT_TRUE(runner.Step(1, frame));
            const kit::V3d p = PositionOf(hero);
            std::ostringstream at;
            at << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
            const float depth = DepthInSolids(hero);
            if (depth > deepest) {
                deepest = depth;
                in = at.str();
            }
            const float moved = kit::V3dLength(p - last);
            if (moved > longest) {
                longest = moved;
                jumped = at.str();
            }
            last = p;
        }
        EXPECT_EQ(StateOf(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
        const kit::V3d end = PositionOf(hero);
        std::ostringstream ended;
        ended << "ended at (" << end.x << ", " << end.y << ", " << end.z << ")";
        EXPECT_LE(deepest, 0.5f) << "the body in a solid" << in;
        EXPECT_LE(longest, pace) << "the node jumped" << jumped;
        EXPECT_NEAR(end.y, c.height, 1.0f) << ended.str();
        float ground = -1.0f;
        EXPECT_TRUE(GroundUnder(hero, end.x, end.z, c.height + 50.0f, &ground)) << ended.str();
        EXPECT_NEAR(ground, c.height, 1.0f) << ended.str();
        if (c.character) {
            EXPECT_GE(herotest::FlatDistance(end, PositionOf(lookout)),
                      herotest::BodyReach(hero) + herotest::BodyReach(lookout) - 0.5f)
                << ended.str() << ", in the character's body";
            EXPECT_LE(herotest::FlatDistance(stood, PositionOf(lookout)), 0.5f) << "the character was pushed";
        }
        if (!c.character || c.height != 0.0f)
            continue;
        // Held short, back at the foot: the arrows walk him along the face
        // and away from it, his body clear of it.
        kit::V3d facing;
        hero->GetNode()->GetWorldAt(&facing);
        for (const char* arrow : {"VK_LEFT", "VK_RIGHT", "VK_DOWN"}) {
            SCOPED_TRACE(arrow);
            PlaceHero(hero, end, facing);
            hero->GetStateMachine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON);
            ASSERT_TRUE(runner.CameraBehindHero());
            ASSERT_TRUE(runner.Step(1, frame));
            bool walked = false;
            float walkDepth = 0.0f;
            std::set<BkUInt32> states;
            for (int i = 0; i < fps && !walked; ++i) {
                runner.Hold(arrow, runner.Frame(), runner.Frame());
                ASSERT_TRUE(runner.Step(1, frame));
                walkDepth = std::max(walkDepth, DepthInSolids(hero));
                walked = herotest::FlatDistance(PositionOf(hero), end) > 20.0f;
                states.insert(StateOf(hero));
            }
            runner.ReleaseAll();
            for (int i = 0; i < 6 * fps && StateOf(hero) != HEROSTATE_NORMAL_WAIT_WEAPON; ++i)
                ASSERT_TRUE(runner.Step(1, frame));
            const kit::V3d p = PositionOf(hero);
            std::ostringstream left;
            left << "left at (" << p.x << ", " << p.y << ", " << p.z << "), through the states";
            for (const BkUInt32 s : states)
                left << " " << s;
            EXPECT_TRUE(walked) << left.str();
            EXPECT_EQ(states.count(HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON) +
                          states.count(HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON),
                      0u)
                << "climbed again, " << left.str();
            EXPECT_LE(walkDepth, 0.5f) << "the body in a solid, " << left.str();
        }
    }
    runner.Leave();
}

INSTANTIATE_TEST_SUITE_P(FrameRates, StageClimbBody, testing::Values(5, 10, 30, 240),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "fps";
                         });
