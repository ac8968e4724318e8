// States made current past the rules, by a lethal hit or a script: the state
// left and the state entered start again as built, and a knife strike cut
// short leaves no armed knife behind.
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

#include <string>
#include <vector>

namespace {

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

}  // namespace
