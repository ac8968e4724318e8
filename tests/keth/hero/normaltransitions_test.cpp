// The normal hero states' rules, run by the hero's state machine frame by
// frame with keys held and the recording skills' outcomes scripted.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/states/kenormalstates.h"
#include "hero/vareksolvane.h"

#include "herorig.h"
#include "recordingskill.h"
#include "storagebytes.h"
#include "weaponstandin.h"

#include "weapons/ktweaponskarn.h"

#include "grdof.h"
#include "grskillset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using herotest::RecordingSkill;
using storagetest::Held;

class NormalTransitions : public herotest::HeroRig {
protected:
    // One frame of 20 ms: the keys, then the hero's machine.
    BkUInt32 Step(const std::vector<const char*>& keys)
    {
        Hold(keys);
        Frame(20);
        Machine()->Update();
        return Current();
    }
    // The hero keeps seeing the situation ahead (as its classifier would).
    BkUInt32 StepSeeing(BkInt32 situation, const std::vector<const char*>& keys)
    {
        hero->m_situation = situation;
        return Step(keys);
    }
    void Finish(const char* skill) { skills[skill]->outcome = RecordingSkill::Outcome::Succeeded; }
    // The crate ahead seen long enough for Space to take it (as the
    // classifier would: the crate assigned, the situation lasting).
    void SeeCrate(GrCrateActor* crate)
    {
        hero->m_crate.Assign(crate);
        for (int frame = 0; frame < 30; ++frame)
            StepSeeing(KE_SITUATION_CRATE, {});
    }
};

// A crate whose push face is wherever the hero stands, that can move or not.
template <BkInt32 kCanMove>
class StandInCrate : public GrCrateActor {
public:
    BkInt32 CanMove(const kit::V3d&) override { return kCanMove; }
    BkInt32 GetPushFace(const kit::V3d&, kit::V3d*, kit::V3d*) override { return 1; }
};

TEST_F(NormalTransitions, WalkingStopsOnlyOnceTheSpeedHasFallenTo50)
{
    // Walking: from the floor of 50, 1000 × 0.35 a second up to 175.
    EXPECT_EQ(Step({"VK_UP"}), HEROSTATE_NORMAL_MOVE_WEAPON);
    EXPECT_FLOAT_EQ(hero->m_gameWord2, 50.0f);
    Step({"VK_UP"});
    EXPECT_FLOAT_EQ(hero->m_gameWord2, 57.0f);
    for (int frame = 0; frame < 20; ++frame)
        Step({"VK_UP"});
    EXPECT_FLOAT_EQ(hero->m_gameWord2, 175.0f);
    // Released: it brakes by 20 a frame and slides on along its facing.
    std::vector<BkUInt32> states;
    std::vector<float> speeds;
    for (int frame = 0; frame < 8; ++frame) {
        states.push_back(Step({}));
        speeds.push_back(hero->m_gameWord2);
    }
    EXPECT_EQ(speeds, (std::vector<float>{155, 135, 115, 95, 75, 55, 50, 0}));
    EXPECT_EQ(states.back(), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(states[5], HEROSTATE_NORMAL_MOVE_WEAPON);
    // Running: 1000 a second up to 500.
    for (int frame = 0; frame < 30; ++frame)
        Step({"VK_UP", "VK_SHIFT"});
    EXPECT_FLOAT_EQ(hero->m_gameWord2, 500.0f);
}

// Opposite arrows held together ask for no direction: standing, the hero
// stays; walking, he brakes and stops as with no key held.
TEST_F(NormalTransitions, OppositeArrowsHeldTogetherAreNoPush)
{
    const std::vector<std::vector<const char*>> pairs = {{"VK_UP", "VK_DOWN"}, {"VK_LEFT", "VK_RIGHT"}};
    for (const auto& keys : pairs) {
        SCOPED_TRACE(std::string(keys[0]) + "+" + keys[1]);
        EXPECT_EQ(Step(keys), HEROSTATE_NORMAL_WAIT_WEAPON);
        EXPECT_EQ(KeHeroPushes(hero), 0);
        EXPECT_EQ(Step(keys), HEROSTATE_NORMAL_WAIT_WEAPON);
        for (int frame = 0; frame < 20; ++frame)
            Step({"VK_UP"});
        ASSERT_EQ(Current(), HEROSTATE_NORMAL_MOVE_WEAPON);
        std::vector<BkUInt32> states;
        for (int frame = 0; frame < 8; ++frame)
            states.push_back(Step(keys));
        EXPECT_EQ(states.back(), HEROSTATE_NORMAL_WAIT_WEAPON);
        EXPECT_EQ(hero->m_gameWord2, 0.0f);
    }
}

TEST_F(NormalTransitions, TurningRunsTheTurnStateThenWalksOn)
{
    EXPECT_EQ(Step({"VK_DOWN"}), HEROSTATE_NORMAL_ROTATE_WEAPON);
    EXPECT_EQ(skills["MS_COLLISION_NORMAL_ROTATE_WEAPON"]->calls.front(), "Start");
    // Facing the other way now (the turn skill is a recording one: the
    // hero turns by hand), the turn gives way to the walk.
    hero->GetNode()->GetFrame()->Rotate({0, 1, 0}, 180.0f, kit::Combine::Replace);
    EXPECT_EQ(Step({"VK_DOWN"}), HEROSTATE_NORMAL_MOVE_WEAPON);
}

TEST_F(NormalTransitions, StandingClimbsOnlyWithTheContextualActionWalkingWithout)
{
    // Standing before a ledge of 100 for a second: no climb without Space.
    for (int frame = 0; frame < 50; ++frame)
        ASSERT_EQ(StepSeeing(KE_SITUATION_LEDGE_ONE, {}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(StepSeeing(KE_SITUATION_LEDGE_ONE, {"VK_SPACE"}), HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON);
    EXPECT_EQ(StepSeeing(KE_SITUATION_NONE, {}), HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON);
    // The climb ends: the wait in the same frame.
    Finish("MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON");
    EXPECT_EQ(StepSeeing(KE_SITUATION_NONE, {}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(StateOf<KeHeroNormalClimbOneHeightWeaponState>(HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON)->running, 1);

    // Walking toward a ledge of 200: it climbs once the ledge has been seen
    // for more than 0.5 s, without Space.
    skills["MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON"]->outcome = RecordingSkill::Outcome::Running;
    std::vector<BkUInt32> states;
    for (int frame = 0; frame < 30 && Current() != HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON; ++frame)
        states.push_back(StepSeeing(KE_SITUATION_LEDGE_TWO, {"VK_UP"}));
    ASSERT_EQ(Current(), HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON);
    // Each walking frame asks three times (ledge one, ledge two, drops), so
    // the half second is reached within a few frames of 20 ms.
    EXPECT_GT(states.size(), 2u);
    EXPECT_LT(states.size(), 30u);
}

TEST_F(NormalTransitions, AWeaponChangeGoesOnWhileWalkingAndStoppingAndEndsInTheWait)
{
    RecordingSkill* change = skills["MS_NORMAL_CHANGE_NEXT_WEAPON"];
    Step({"VK_UP"});
    ASSERT_EQ(Current(), HEROSTATE_NORMAL_MOVE_WEAPON);
    EXPECT_EQ(Step({"VK_UP", "VK_C"}), HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON);
    EXPECT_EQ(change->calls, (std::vector<std::string>{"Enter", "Update"}));
    // Released: it brakes to a stop in the change, then waits in it.
    BkUInt32 state = 0;
    for (int frame = 0; frame < 20 && state != HEROSTATE_NORMAL_CHANGE_WEAPON; ++frame)
        state = Step({});
    ASSERT_EQ(state, HEROSTATE_NORMAL_CHANGE_WEAPON);
    EXPECT_EQ(Set()->GetCurrent()->GetName(), "MS_NORMAL_WAIT_WEAPON");
    // The change ends: Leave, and the plain wait.
    change->outcome = RecordingSkill::Outcome::Succeeded;
    Step({});
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(change->calls.back(), "Leave");
    auto* changing = StateOf<KeHeroNormalChangeWeaponState>(HEROSTATE_NORMAL_CHANGE_WEAPON);
    EXPECT_EQ(changing->running, 1);
    EXPECT_EQ(changing->started, 0);
    // Without the change skill, Tab does nothing.
    Held<VarekSolvane> bare(new VarekSolvane());
    Hold({"VK_C"});
    Frame(20);
    testing::internal::CaptureStdout();
    bare->GetStateMachine()->Update();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bare->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_NORMAL_WAIT_WEAPON);
}

TEST_F(NormalTransitions, AFailedDustMoveReturnsToTheWaitNotTheDustWait)
{
    Machine()->SetState(HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST);
    skills["MS_NORMAL_MOVE_WEAPON_IN_DUST"]->outcome = RecordingSkill::Outcome::Failed;
    auto* dust = StateOf<KeHeroNormalMoveWeaponInDustState>(HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST);
    dust->Execute(hero);
    EXPECT_EQ(dust->failed, 1);
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(dust->failed, 0);
    // Stopped in dust without a failure: the dust wait, left only by moving.
    Machine()->SetState(HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST);
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST);
    EXPECT_EQ(Step({"VK_DOWN"}), HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST);
}

TEST_F(NormalTransitions, LookingAroundLastsWhileTheKeyIsHeld)
{
    EXPECT_EQ(Step({"VK_L"}), HEROSTATE_LOOK_AROUND);
    EXPECT_EQ(Step({"VK_L"}), HEROSTATE_LOOK_AROUND);
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(StateOf<KeHeroLookAroundState>(HEROSTATE_LOOK_AROUND)->started, 0);
}

// One push or pull per take: the step walked, the crate is let go and the
// hero waits free; the next step needs the crate seen and taken again.
TEST_F(NormalTransitions, PushAndPullOneStepEach)
{
    Held<StandInCrate<1>> crate(new StandInCrate<1>());
    SeeCrate(crate.get());
    EXPECT_EQ(StepSeeing(KE_SITUATION_CRATE, {"VK_SPACE"}), HEROSTATE_NORMAL_PREPARE_PUSH_PULL);
    Finish("MS_NORMAL_PREPARE_PUSH_PULL");
    Step({});
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_PSUH_PULL);
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_PSUH_PULL);  // stays until pushed or pulled
    EXPECT_EQ(Step({"VK_UP"}), HEROSTATE_NORMAL_PUSH_CRATE);
    Finish("MS_NORMAL_PUSH_BOX");
    Step({});
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(hero->m_crate.Object(), nullptr);  // the next step needs the crate seen again

    // Seen and taken again, the arrow pointing away pulls it one step.
    SeeCrate(crate.get());
    EXPECT_EQ(StepSeeing(KE_SITUATION_CRATE, {"VK_SPACE"}), HEROSTATE_NORMAL_WAIT_PSUH_PULL);
    EXPECT_EQ(Step({"VK_DOWN"}), HEROSTATE_NORMAL_PULL_CRATE);
    Finish("MS_NORMAL_PULL_BOX");
    Step({});
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(hero->m_crate.Object(), nullptr);
}

// Taken, a crate that can go neither way would hold the hero for good (no
// push, no pull, nothing else leads out of the crate's wait): Space, pressed
// anew, lets go of it. The press that took it lets nothing go, also when
// the taking ends in the frame of that press.
TEST_F(NormalTransitions, SpacePressedAnewLetsGoOfACrateThatCannotMove)
{
    Held<StandInCrate<0>> crate(new StandInCrate<0>());
    SeeCrate(crate.get());
    Finish("MS_NORMAL_PREPARE_PUSH_PULL");  // taken within the frame of the press
    EXPECT_EQ(StepSeeing(KE_SITUATION_CRATE, {"VK_SPACE"}), HEROSTATE_NORMAL_WAIT_PSUH_PULL);
    EXPECT_EQ(hero->m_crate.Object(), crate.get());
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_EQ(Step({"VK_UP"}), HEROSTATE_NORMAL_WAIT_PSUH_PULL);  // it cannot go
    // Holding it, nothing ahead is classified.
    EXPECT_EQ(StepSeeing(KE_SITUATION_NONE, {}), HEROSTATE_NORMAL_WAIT_PSUH_PULL);
    EXPECT_EQ(StepSeeing(KE_SITUATION_NONE, {"VK_SPACE"}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(hero->m_crate.Object(), nullptr);
    // Free again: the arrows walk him.
    EXPECT_EQ(Step({"VK_DOWN"}), HEROSTATE_NORMAL_ROTATE_WEAPON);
}

TEST_F(NormalTransitions, LockAndADirectionInOneFrameLockFirst)
{
    Held<weapontest::RecordingGun> gun(new weapontest::RecordingGun());
    auto* model = static_cast<weapontest::GunModel*>(weapontest::GunModel::Create());
    model->LoadResource(nullptr, "GUN_W3DMORPH");
    gun->SetNode(model);
    ASSERT_EQ(hero->GetEquipment()->AddItem(gun.get(), "Vexel", "ID_VEXEL_TEX"), 1);
    ASSERT_EQ(hero->SelectWeapon("Vexel"), 1);
    EXPECT_EQ(Step({"VK_Q", "VK_DOWN"}), HEROSTATE_LOCK_CHANGE_TARGET_WEAPON);
    hero->SelectItem(nullptr);
}

}  // namespace

namespace {

TEST_F(NormalTransitions, TheKnifeStrikeArmsTheKnifeAndClearsItWhenItEnds)
{
    Held<KtWeaponSkarn> knife(new KtWeaponSkarn());
    TakeKnife(knife.get());
    EXPECT_EQ(Step({"VK_S"}), HEROSTATE_NORMAL_SKARN_STRIKE);
    EXPECT_EQ(knife->GetStrikeFlag(), 1);
    EXPECT_EQ(Set()->m_parameters.values[2].word, 1);  // the key still held
    knife->SetStrikeFlag(0);                            // armed once per strike
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_SKARN_STRIKE);
    EXPECT_EQ(knife->GetStrikeFlag(), 0);
    EXPECT_EQ(Set()->m_parameters.values[2].word, 0);
    knife->SetStrikeFlag(1);  // nobody was struck: the flag is still up
    Finish("MS_SKARN_STRIKE");
    Step({});
    EXPECT_EQ(Step({}), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(knife->GetStrikeFlag(), 0);
    auto* strike = StateOf<KeHeroNormalSkarnStrikeState>(HEROSTATE_NORMAL_SKARN_STRIKE);
    EXPECT_EQ(strike->running, 1);
    EXPECT_EQ(strike->armed, 1);
    hero->SelectItem(nullptr);
}

}  // namespace
