// States made current past the rules, by a lethal hit or a script: the state
// left and the state entered start again as built, and a knife strike cut
// short leaves no armed knife behind.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/states/kenormalstates.h"
#include "hero/states/kewallstates.h"
#include "hero/vareksolvane.h"

#include "herorig.h"
#include "recordingskill.h"
#include "storagebytes.h"
#include "weaponstandin.h"

#include "weapons/ktweaponskarn.h"

#include "grskillset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using herotest::RecordingSkill;
using storagetest::Held;

class ForcedState : public herotest::HeroRig {
protected:
    // One frame of 20 ms: the keys, then the hero's machine.
    BkUInt32 Step(const std::vector<const char*>& keys = {})
    {
        Hold(keys);
        Frame(20);
        Machine()->Update();
        return Current();
    }
    // The situation ahead, seen long enough for the states to read it.
    void Seeing(BkInt32 situation)
    {
        hero->m_situation = situation;
        hero->m_lastSituation = situation;
        hero->m_situationAge = kSecond;
    }
    std::string CurrentSkill() { return Set()->GetCurrent()->GetName(); }
};

TEST_F(ForcedState, ALethalHitDuringTheKnifeStrikeLowersTheKnife)
{
    Held<KtWeaponSkarn> knife(new KtWeaponSkarn());
    TakeKnife(knife.get());
    ASSERT_EQ(Step({"VK_S"}), HEROSTATE_NORMAL_SKARN_STRIKE);
    ASSERT_EQ(knife->GetStrikeFlag(), 1);
    // Killed mid-strike: the dead hero's knife strikes nobody any more, and
    // the next strike (were the hero brought back) arms it again.
    hero->OnHit(nullptr, 5000.0f, 0);
    EXPECT_EQ(Current(), HEROSTATE_DIE);
    EXPECT_EQ(knife->GetStrikeFlag(), 0);
    auto* strike = StateOf<KeHeroNormalSkarnStrikeState>(HEROSTATE_NORMAL_SKARN_STRIKE);
    EXPECT_EQ(strike->running, 1);
    EXPECT_EQ(strike->armed, 1);
    EXPECT_EQ(Step(), HEROSTATE_DIE);
    EXPECT_EQ(knife->GetStrikeFlag(), 0);
    hero->SelectItem(nullptr);
}

TEST_F(ForcedState, AStateLeftByForceStartsAsBuiltOnItsNextVisit)
{
    auto* jump = StateOf<KeHeroNormalJumpDownWeaponState>(HEROSTATE_NORMAL_JUMP_DOWN_WEAPON);
    auto* roll = StateOf<KeHeroWallRollState>(HEROSTATE_WALL_ROLL_LEFT_WEAPON);

    // A jump from three heights, cut short by a script.
    Seeing(KE_SITUATION_DROP_THREE);
    ASSERT_EQ(hero->ForceState(HEROSTATE_NORMAL_JUMP_DOWN_WEAPON), 1);
    EXPECT_EQ(Step(), HEROSTATE_NORMAL_JUMP_DOWN_WEAPON);
    EXPECT_EQ(CurrentSkill(), "MS_NORMAL_JUMP_DOWN_THREE_HEIGHT_WEAPON");
    EXPECT_EQ(hero->ForceState(HEROSTATE_NORMAL_WAIT_WEAPON), 1);
    EXPECT_EQ(jump->started, 0);
    EXPECT_EQ(jump->running, 1);
    EXPECT_EQ(jump->skillName, "");
    // The next jump, from one height, picks its own skill.
    Seeing(KE_SITUATION_DROP_ONE);
    hero->ForceState(HEROSTATE_NORMAL_JUMP_DOWN_WEAPON);
    EXPECT_EQ(Step(), HEROSTATE_NORMAL_JUMP_DOWN_WEAPON);
    EXPECT_EQ(CurrentSkill(), "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON");

    // A roll cut short: the next roll writes its animation again.
    hero->ForceState(HEROSTATE_WALL_ROLL_LEFT_WEAPON);
    EXPECT_EQ(Step(), HEROSTATE_WALL_ROLL_LEFT_WEAPON);
    EXPECT_EQ(roll->started, 1);
    hero->ForceState(HEROSTATE_NORMAL_WAIT_WEAPON);
    Set()->m_parameters.strings[0] = "ID_VAREK_USTR_STAND_ANM";
    hero->ForceState(HEROSTATE_WALL_ROLL_LEFT_WEAPON);
    EXPECT_EQ(Step(), HEROSTATE_WALL_ROLL_LEFT_WEAPON);
    EXPECT_EQ(Set()->m_parameters.strings[0], "ID_VAREK_USTR_LFTROLL_ANM");

    // Forcing the current state again changes nothing of it (a script may
    // do so every frame), and an id no state has leaves the current one.
    EXPECT_EQ(hero->ForceState(HEROSTATE_WALL_ROLL_LEFT_WEAPON), 1);
    EXPECT_EQ(roll->started, 1);
    EXPECT_EQ(hero->ForceState(0x12345), 0);
    EXPECT_EQ(Current(), HEROSTATE_WALL_ROLL_LEFT_WEAPON);
    EXPECT_EQ(roll->started, 1);
}

// A state that acts on what lies ahead of the hero (a wall to put his back
// to, a drop to jump down, a ledge to climb) is forced only with it there
// now: in the open the script's call is refused with a line, and the hero
// stays where he stands, in his state.
TEST_F(ForcedState, AStateThatNeedsAWallADropOrALedgeIsRefusedInTheOpen)
{
    const struct {
        BkUInt32 id;
        const char* line;
    } rows[] = {
        {HEROSTATE_WALL_START_WEAPON, "The hero has no wall ahead"},
        {HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, "The hero has no drop ahead"},
        {HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, "The hero has no ledge ahead"},
        {HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, "The hero has no ledge ahead"},
    };
    Seeing(KE_SITUATION_NONE);
    const BkUInt32 standing = Current();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        testing::internal::CaptureStdout();
        EXPECT_EQ(hero->ForceState(r.id), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(r.line), std::string::npos) << printed;
        EXPECT_EQ(Current(), standing);
        EXPECT_EQ(Step(), standing);
    }
    // A ledge seen ahead: the climb of its height is forced, not the other.
    Seeing(KE_SITUATION_LEDGE_ONE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hero->ForceState(HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(hero->ForceState(HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON), 1);
    EXPECT_EQ(Current(), HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON);
}

// A long seeded run of keys, skill outcomes, hits (some lethal) and states
// forced by a script: whenever the knife strike is not the current state, the
// knife is lowered and the strike state waits armed for its next visit.
TEST_F(ForcedState, TheKnifeIsArmedOnlyDuringTheStrikeWhateverHappens)
{
    Held<KtWeaponSkarn> knife(new KtWeaponSkarn());
    TakeKnife(knife.get());
    auto* strike = StateOf<KeHeroNormalSkarnStrikeState>(HEROSTATE_NORMAL_SKARN_STRIKE);
    const std::vector<const char*> keys = {"VK_S", "VK_UP", "VK_LEFT", "VK_SHIFT", "VK_Q", "VK_E", "VK_SPACE"};
    std::mt19937 random(1512);
    std::uniform_int_distribution<int> percent(0, 99);
    auto check = [&](const char* when, int frame) {
        if (Current() == HEROSTATE_NORMAL_SKARN_STRIKE)
            return;
        ASSERT_EQ(knife->GetStrikeFlag(), 0) << when << " frame " << frame << " state " << Current();
        ASSERT_EQ(strike->armed, 1) << when << " frame " << frame;
        ASSERT_EQ(strike->running, 1) << when << " frame " << frame;
    };
    skills["MS_SKARN_STRIKE"]->endOnce = true;
    int strikes = 0;
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 5000; ++frame) {
        const int roll = percent(random);
        if (roll < 2) {
            // A script forces a state; out of death the life comes back.
            const KeHeroStateName& forced = kKeHeroStateNames[size_t(random()) % kKeHeroStateNames.size()];
            hero->SetHitPoints(1000);
            hero->ForceState(forced.id);
            check("forced", frame);
        } else if (roll < 4) {
            hero->OnHit(nullptr, roll == 2 ? 5000.0f : 10.0f, 0);
            check("hit", frame);
        } else if (roll < 8) {
            hero->SetHitPoints(1000);
            hero->ForceState(HEROSTATE_NORMAL_WAIT_WEAPON);
        }
        // A strike ends now and then, once, as a real one does.
        if (percent(random) < 30)
            skills["MS_SKARN_STRIKE"]->outcome = RecordingSkill::Outcome::Succeeded;
        std::vector<const char*> held;
        for (const char* key : keys)
            if (percent(random) < (key == keys[0] ? 60 : 15))
                held.push_back(key);
        strikes += Step(held) == HEROSTATE_NORMAL_SKARN_STRIKE ? 1 : 0;
        check("frame", frame);
        if (HasFatalFailure())
            break;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_GT(strikes, 50);
    EXPECT_EQ(printed.find("do not settle"), std::string::npos) << printed.substr(0, 2000);
    hero->SelectItem(nullptr);
}

}  // namespace
