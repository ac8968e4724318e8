// Played animations carry the node with the body they draw, through the
// contact move: on the first level, with the game's own skills stepped by the
// test, the body drawn never leaves the node (its pelvis stays over it at the
// height a standing or crouching body has) while the ladder's getting on and
// off, the wall's start and end, the roll, the death, the jump's landing and
// the climb play, and the node goes where the animation takes the body; and
// movers that placed the body directly stop at a wall or a character in
// their way.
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
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace {

using firstlevel::Console;
using firstlevel::PositionOf;
using herotest::BodyReach;
using herotest::FlatDistance;
using herotest::PlaceHero;
using kehero::SetNumber;
using kehero::SetVector;
using stagetest::StageRunner;

// Where the body drawn has its pelvis, in the world.
kit::V3d Pelvis(GrActor* actor)
{
    auto* body = BkCast<W3dAnimObject>(actor->GetNode());
    RdSkeletonInstance* instance = body ? body->GetSkeletonInstance() : nullptr;
    kit::Frame* frame = instance ? instance->FindBoneFrame(RD_BONE_Pelvis) : nullptr;
    return frame ? frame->GetLTM()->pos : kit::V3d{0.0f, -1.0e6f, 0.0f};
}

// The stage entered with the characters that walk about gone, the hero held
// by a script (his states step nothing: the test steps his skills).
VarekSolvane* EnterHeld(StageRunner& runner)
{
    VarekSolvane* hero = firstlevel::EnterQuietFirstLevel(runner);
    if (!hero)
        return nullptr;
    Console("spy scenaric.SetControl(hero, mission01.HeroHeld)");
    return runner.Step(2) ? hero : nullptr;
}

GrActor* Ladder(StageRunner& runner)
{
    for (GrActor* actor : runner.Actors())
        if (actor->GetClassRecord() && std::string(actor->GetClassRecord()->Name()) == "KeLadderActor")
            return actor;
    return nullptr;
}

// The skill stepped every frame (its parameters written before its first
// step) until it ends, then the normal wait: `each` sees every frame. Where
// the node stood when the skill ended, before it was left.
kit::V3d Play(StageRunner& runner, VarekSolvane* hero, const char* skill, const std::function<void()>& set,
              double seconds, const std::function<void()>& each)
{
    GrSkillSet* skills = hero->GetSkillSet();
    set();
    for (int i = 0; i < int(12.0 / seconds); ++i) {
        const BkInt32 running = skills->ChangeSkill(skill);
        EXPECT_TRUE(runner.Step(1, seconds));
        each();
        if (!running)
            break;
    }
    const kit::V3d ended = PositionOf(hero);
    skills->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
    EXPECT_TRUE(runner.Step(1, seconds));
    each();
    return ended;
}

// The wall roll's own parameters (its state's): to the hero's left, 1 s,
// blends of 0.2 s, with or without the ground correction.
void SetRoll(VarekSolvane* hero, intptr_t groundCorrection)
{
    kehero::SetString0(hero, "ID_VAREK_USTR_LFTROLL_ANM");
    kehero::SetValue(hero, 0, groundCorrection);
    kehero::SetNumber(hero, 0, 1.0f);
    kehero::SetNumber(hero, 1, 0.2f);
    kehero::SetNumber(hero, 2, 0.2f);
}

// A character (the lookout, taken off its watch) standing at `place`.
GrActor* StandLookout(const kit::V3d& place)
{
    GrActor* lookout = stagetest::ModuleActor("mission01", "lookout");
    if (!lookout)
        return nullptr;
    Console("spy import mission01; scenaric.SetExecute(mission01.lookout, mission01.StaysDown); "
            "scenaric.NeedStateUpdate(mission01.lookout)");
    PlaceHero(lookout, place, {0.0f, 0.0f, 1.0f});
    return lookout;
}

}  // namespace

// For each mover at 10 and 30 frames a second: every frame the pelvis drawn
// stays within 12 of the node's vertical and between its feet and a
// standing pelvis's height (96) plus 12, and the node ends where the
// animation takes the body. Before, getting on at the ladder's foot drew
// the body 160 up the ladder while the node stood at its foot, getting on at
// the top drew it 160 down, and getting off at the top drew it 95 onto the
// platform before the node jumped there.
TEST(StageRootMotion, TheBodyDrawnStaysOnTheNodeAndTheNodeGoesWhereTheAnimationTakesIt)
{
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    GrActor* ladder = Ladder(runner);
    ASSERT_NE(ladder, nullptr);
    const kit::V3d foot = PositionOf(ladder);
    const auto onTheLadder = [&] { kehero::SetObjectValue(hero, 3, ladder); };
    // Open ground in the courtyard, clear of the props and the practice
    // target (1300, 520).
    const kit::V3d open{1450.0f, 0.0f, 760.0f};
    struct Mover {
        const char* what;
        const char* skill;
        kit::V3d start, facing;
        std::function<void()> set;
        std::optional<kit::V3d> travel;  // where the node ends from the start, when the test knows
        bool left = true;                // the travel counted once the skill is left (a set-down)
    };
    const Mover movers[] = {
        {"getting on at the ladder's foot", "MS_START_CLIMB_LADDER", foot + kit::V3d{-45.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f}, onTheLadder, kit::V3d{0.0f, 160.0f, 0.0f}, false},
        {"getting off at the ladder's top", "MS_LADDER_TOP_QUIT", foot + kit::V3d{-45.0f, 160.0f, 0.0f},
         {1.0f, 0.0f, 0.0f}, onTheLadder, kit::V3d{95.0f, 40.0f, 0.0f}},
        // From the edge 10 beyond the top frame, where the walk to the ladder
        // stops, back onto the rungs and down to its foot.
        {"getting on at the ladder's top", "MS_START_GO_DOWN_LADDER", foot + kit::V3d{10.0f, 200.0f, 0.0f},
         {-1.0f, 0.0f, 0.0f}, onTheLadder, kit::V3d{-55.0f, -200.0f, 0.0f}, false},
        {"getting off at the ladder's foot", "MS_LADDER_BOTTOM_QUIT", foot + kit::V3d{-45.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f}, onTheLadder, kit::V3d{-5.0f, 0.0f, 0.0f}},
        {"the wall's start, turning about", "MS_WALL_START_WEAPON", open, {0.0f, 0.0f, 1.0f},
         [&] {
             SetVector(hero, 0, open + kit::V3d{40.0f, 0.0f, 0.0f});
             SetVector(hero, 1, {0.0f, 0.0f, -1.0f});
         },
         kit::V3d{40.0f, 0.0f, 0.0f}},
        {"the wall's end", "MS_WALL_END_WEAPON", open, {1.0f, 0.0f, 0.0f},
         [&] {
             SetNumber(hero, 0, 60.0f);
             SetNumber(hero, 1, 120.0f);
         },
         kit::V3d{60.0f, 0.0f, 0.0f}},
        {"the roll", "MS_MOVE_ROTATE_PLAYANIM", open, {0.0f, 0.0f, 1.0f}, [&] { SetRoll(hero, 1); },
         // 220 a second for 0.8 s, to his left (west, facing north).
         kit::V3d{176.0f, 0.0f, 0.0f}},
        {"the jump down off the low block, and its landing", "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON",
         {720.0f, 100.0f, 275.0f}, {-1.0f, 0.0f, 0.0f}, [] {}, std::nullopt},
        {"the death", "MS_DIE", open, {0.0f, 0.0f, 1.0f}, [] {}, kit::V3d{0.0f, 0.0f, 0.0f}},
        // From the foot of the low block's east face, square on: 100 up, 120 on.
        {"the climb onto the low block", "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON", {613.1f, 0.0f, 275.0f},
         {1.0f, 0.0f, 0.0f}, [] {}, kit::V3d{120.0f, 100.0f, 0.0f}},
    };
    for (int rate : {10, 30})
        for (const Mover& m : movers) {
            SCOPED_TRACE(std::string(m.what) + ", " + std::to_string(rate) + " frames a second");
            const double seconds = 1.0 / rate;
            hero->GetSkillSet()->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
            PlaceHero(hero, m.start, m.facing);
            ASSERT_TRUE(runner.Step(rate / 2, seconds));
            const kit::V3d start = PositionOf(hero);
            float farthest = 0.0f, highest = -1.0e6f, lowest = 1.0e6f;
            const kit::V3d ended = Play(runner, hero, m.skill, m.set, seconds, [&] {
                const kit::V3d node = PositionOf(hero), pelvis = Pelvis(hero);
                farthest = std::max(farthest, FlatDistance(node, pelvis));
                highest = std::max(highest, pelvis.y - node.y);
                lowest = std::min(lowest, pelvis.y - node.y);
            });
            EXPECT_LE(farthest, 12.0f) << "the pelvis drawn off the node's vertical";
            EXPECT_LE(highest, 96.0f + 12.0f) << "the pelvis drawn above the node";
            EXPECT_GE(lowest, 0.0f) << "the pelvis drawn below the node's feet";
            if (m.travel) {
                const kit::V3d went = (m.left ? PositionOf(hero) : ended) - start;
                EXPECT_NEAR(kit::V3dLength(went - *m.travel), 0.0f, 1.0f)
                    << "the node went (" << went.x << ", " << went.y << ", " << went.z << ")";
            }
        }
    runner.Leave();
}

// Movers that placed the body where their motion ended now stop at what is
// in the way, at 10, 30 and 240 frames a second: the roll without its ground
// correction rolled into the courtyard's east wall (its body's axis 176 on,
// through the wall), the wall's start slid onto a character standing on its
// target point and the wall's end walked into one ahead. Now the body's axis
// keeps its reach from the wall's face and from the character's axis.
TEST(StageRootMotion, MoversThatPlacedTheBodyStopAtAWallOrACharacter)
{
    StageRunner runner;
    VarekSolvane* hero = EnterHeld(runner);
    ASSERT_NE(hero, nullptr) << runner.Printed();
    const kit::V3d open{1450.0f, 0.0f, 760.0f};
    GrActor* lookout = StandLookout(open + kit::V3d{0.0f, 0.0f, 1000.0f});
    ASSERT_NE(lookout, nullptr);
    // The courtyard's east wall: its face at x 0, the hero 10 clear of it.
    const kit::V3d byTheWall{BodyReach(hero) + 10.0f, 0.0f, 680.0f};
    struct Mover {
        const char* what;
        const char* skill;
        kit::V3d start, facing;
        std::optional<kit::V3d> character;  // where a character stands in the way
        std::function<void()> set;
        // How near the body's axis comes to what is in the way, and how near
        // it may (beyond the body's reach, the least it has over the run: a
        // roll tucks it in).
        std::function<float()> gap;
        float beyond;
    };
    const Mover movers[] = {
        {"the roll without ground correction into the wall", "MS_MOVE_ROTATE_PLAYANIM", byTheWall,
         {0.0f, 0.0f, -1.0f}, std::nullopt, [&] { SetRoll(hero, 0); },
         [&] { return PositionOf(hero).x; }, 0.0f},
        {"the wall's start onto a character", "MS_WALL_START_WEAPON", open, {0.0f, 0.0f, 1.0f},
         open + kit::V3d{60.0f, 0.0f, 0.0f},
         [&] {
             SetVector(hero, 0, open + kit::V3d{60.0f, 0.0f, 0.0f});
             SetVector(hero, 1, {0.0f, 0.0f, -1.0f});
         },
         [&] { return FlatDistance(PositionOf(hero), PositionOf(lookout)); }, BodyReach(lookout)},
        {"the wall's end into a character", "MS_WALL_END_WEAPON", open, {1.0f, 0.0f, 0.0f},
         open + kit::V3d{80.0f, 0.0f, 0.0f},
         [&] {
             SetNumber(hero, 0, 100.0f);
             SetNumber(hero, 1, 120.0f);
         },
         [&] { return FlatDistance(PositionOf(hero), PositionOf(lookout)); }, BodyReach(lookout)},
    };
    for (int rate : {10, 30, 240})
        for (const Mover& m : movers) {
            SCOPED_TRACE(std::string(m.what) + ", " + std::to_string(rate) + " frames a second");
            const double seconds = 1.0 / rate;
            hero->GetSkillSet()->ChangeSkill("MS_NORMAL_WAIT_WEAPON");
            PlaceHero(lookout, m.character.value_or(open + kit::V3d{0.0f, 0.0f, 1000.0f}), {0.0f, 0.0f, 1.0f});
            PlaceHero(hero, m.start, m.facing);
            ASSERT_TRUE(runner.Step(2, seconds));
            float least = m.gap(), narrowest = BodyReach(hero);
            Play(runner, hero, m.skill, m.set, seconds, [&] {
                least = std::min(least, m.gap());
                narrowest = std::min(narrowest, BodyReach(hero));
            });
            EXPECT_GE(least, narrowest + m.beyond - 0.5f);
        }
    runner.Leave();
}
