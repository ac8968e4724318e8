// The hero states' steps: what each state writes into the hero's skill set
// and which skill it starts, read back through recording skills; the Move
// ramp, the Change overlay, and a skill the hero lacks.
#include "hero/keheropredicates.h"
#include "hero/keherostateids.h"
#include "hero/states/keladderstates.h"
#include "hero/states/kelockstates.h"
#include "hero/states/kenormalstates.h"
#include "hero/states/kewallstates.h"
#include "hero/vareksolvane.h"

#include "herorig.h"
#include "recordingskill.h"
#include "skillstandin.h"
#include "storagebytes.h"

#include "bkgametimer.h"
#include "grdof.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using herotest::RecordingSkill;
using storagetest::Held;

// Stands for "the state leaves the posture word alone" in the step table. The check turns it into
// 7, the mark that Clean puts in the word before a case.
constexpr BkInt32 kUnwritten = -1;

// A slot check: number, vector or value slot `slot` holds the value.
struct Slot {
    // For 's' neither the slot number nor the value is read: ExpectSlots compares string 0 with
    // the text. The other kinds ignore the text, and the two scalar kinds read just the value's x.
    char kind;  // 'n' number, 'v' vector, 'w' value word, 's' string 0
    int slot;
    kit::V3d value;
    std::string text;
};
Slot Number(int slot, float value) { return {'n', slot, {value, 0.0f, 0.0f}, ""}; }
Slot Vector(int slot, kit::V3d value) { return {'v', slot, value, ""}; }
// The word travels as a float and is cast back to an integer in ExpectSlots, so a row has to give
// a whole number small enough for a float to hold exactly, such as the 0 and 1 used here.
Slot Word(int slot, float value) { return {'w', slot, {value, 0.0f, 0.0f}, ""}; }
Slot String0(const char* text) { return {'s', 0, {}, text}; }

// The steering hero, its states reached by id, its skill set cleaned
// between cases.
class HeroStates : public herotest::HeroRig {
protected:
    // The downcast is unchecked: the id must belong to a state derived from KeHeroState. A null
    // result passes through the cast as null, so a caller that isn't sure of the id must test it
    // before use.
    KeHeroState* State(BkUInt32 id) { return static_cast<KeHeroState*>(hero->GetStateMachine()->FindState(id)); }
    // The skill set idle, its slots and status cleared, the posture and
    // speed words at the test's marks.
    void Clean()
    {
        // Changing the skill comes before the wipes below. Whatever the change writes to the
        // slots, the status or the recorded calls is then gone before the case starts.
        Set()->ChangeSkill(MS_DO_NOTHING);
        Set()->m_parameters = GrSkillParameters();
        Set()->m_status = 0;
        Set()->m_error = 0;
        // The outcome is put back to Running as well as the calls, because some tests set a skill
        // to Succeeded and the same recording skills serve the next case.
        for (auto& [name, skill] : skills) {
            skill->calls.clear();
            skill->outcome = RecordingSkill::Outcome::Running;
        }
        // 7 is none of the posture values 0, 1 and 2, so a posture word that was never written can
        // be told from one written as 0. The speed word starts at 0, which is also where the Move
        // ramp begins.
        hero->m_gameWord1 = 7;
        hero->m_gameWord2 = 0.0f;
    }
    // Checks just the slots a case lists; a state may write others without failing here. Each slot
    // gets its own trace line, so a mismatch names its kind and number, such as "v2".
    void ExpectSlots(const std::vector<Slot>& slots)
    {
        const GrSkillParameters& p = Set()->m_parameters;
        for (const Slot& s : slots) {
            SCOPED_TRACE(testing::Message() << s.kind << s.slot);
            switch (s.kind) {
            case 'n':
                EXPECT_FLOAT_EQ(p.numbers[s.slot].real, s.value.x);
                break;
            case 'v':
                // Vectors get an absolute tolerance because many are directions taken from the
                // hero's frame, where a component meant to be 0 can come out as a tiny rest that a
                // relative comparison would refuse.
                EXPECT_NEAR(p.vectors[s.slot][0], s.value.x, 1e-4f);
                EXPECT_NEAR(p.vectors[s.slot][1], s.value.y, 1e-4f);
                EXPECT_NEAR(p.vectors[s.slot][2], s.value.z, 1e-4f);
                break;
            case 'w':
                EXPECT_EQ(p.values[s.slot].word, intptr_t(s.value.x));
                break;
            case 's':
                EXPECT_EQ(p.strings[0], s.text);
                break;
            }
        }
    }

};

// A crate whose face is always its -z side, free to move.
class Crate : public GrCrateActor {
public:
    BkInt32 CanMove(const kit::V3d&) override { return 1; }
    // Answers with the same grab point and normal wherever the hero stands. The two differ in each
    // component, so the prepare step's check can tell which one went to which vector slot.
    BkInt32 GetPushFace(const kit::V3d&, kit::V3d* grab, kit::V3d* normal) override
    {
        *grab = {1, 2, 3};
        *normal = {0, 0, -1};
        return 1;
    }
};

// One row of the tables that call Execute: the state to run, then what must be true straight after
// a single call. Rows are independent, since Clean runs before each.
struct StepCase {
    BkUInt32 id;
    const char* skill;  // the skill current after the step ("" none started)
    // What Execute returns: 1 when the state has settled its frame, 0 when it started nothing and
    // the machine has to ask again.
    BkInt32 result;
    BkInt32 posture;    // kUnwritten: left alone
    float speed;        // the speed word after the step
    std::vector<Slot> slots;
};

// Runs each state once from a cleaned hero with no direction held, no crate and no locked target.
// For example, the walk starts with speed word 0, brakes, and is lifted to the floor, so 50 is
// expected in both the speed word and number 0.
TEST_F(HeroStates, EachStateWritesItsSlotsAndStartsItsSkill)
{
    const kit::V3d ahead{0.0f, 0.0f, 1.0f};
    // The climb rows expect this point back in vector 0. Its three components differ, so a swapped
    // axis would show.
    hero->m_contextTarget = {10.0f, 20.0f, 30.0f};
    const std::vector<StepCase> cases = {
        {HEROSTATE_NORMAL_WAIT_WEAPON, "MS_NORMAL_WAIT_WEAPON", 1, 0, 0.0f,
         {Number(0, 1.0f), String0("ID_VAREK_USTR_STAND_ANM")}},
        // No direction: the ramp brakes to its floor along the facing.
        {HEROSTATE_NORMAL_MOVE_WEAPON, "MS_COLLISION_NORMAL_MOVE_WEAPON", 1, 0, 50.0f,
         {Number(1, 20000.0f), Number(0, 50.0f), Vector(0, ahead)}},
        {HEROSTATE_NORMAL_ROTATE_WEAPON, "MS_COLLISION_NORMAL_ROTATE_WEAPON", 1, 0, 50.0f,
         {Number(1, 50.0f), Vector(0, ahead)}},
        {HEROSTATE_NORMAL_CHANGE_WEAPON, "MS_NORMAL_WAIT_WEAPON", 1, 0, 0.0f,
         {Number(0, 1.0e12f), String0("ID_VAREK_USTR_STAND_ANM")}},
        {HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON, "MS_COLLISION_NORMAL_ROTATE_WEAPON", 1, 0, 0.0f,
         {Number(1, 0.0f), Vector(0, {0, 0, 0})}},
        {HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON, "MS_COLLISION_NORMAL_MOVE_WEAPON", 1, 0, 50.0f,
         {Number(1, 20000.0f), Number(0, 50.0f), Vector(0, ahead)}},
        {HEROSTATE_LOOK_AROUND, "MS_NORMAL_WAIT_WEAPON", 1, 0, 0.0f,
         {Number(0, FLT_MAX), String0("ID_VAREK_USTR_STAND_ANM")}},
        {HEROSTATE_NORMAL_SKARN_STRIKE, "MS_SKARN_STRIKE", 1, kUnwritten, 0.0f, {Word(2, 0)}},
        {HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST, "MS_NORMAL_MOVE_WEAPON_IN_DUST", 1, 0, 50.0f,
         {Number(0, 50.0f), Vector(0, ahead)}},
        {HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST, "MS_NORMAL_ROTATE_WEAPON_IN_DUST", 1, 0, 0.0f,
         {Number(0, 0.0f), Vector(0, {0, 0, 0})}},
        {HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST, "MS_NORMAL_WAIT_WEAPON_IN_DUST", 1, 0, 0.0f, {}},
        {HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON", 1, 0, 0.0f,
         {Vector(0, {10, 20, 30}), Number(0, 200.0f)}},
        {HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, "MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON", 1, 0, 0.0f,
         {Vector(0, {10, 20, 30}), Number(0, 200.0f)}},
        {HEROSTATE_NORMAL_JUMP_DOWN_WEAPON, "MS_NORMAL_JUMP_DOWN_ONE_HEIGHT_WEAPON", 1, 0, 0.0f, {}},
        {HEROSTATE_NORMAL_WAIT_PSUH_PULL, "MS_NORMAL_WAIT_WEAPON", 1, 0, 0.0f, {Number(0, 2.0f)}},
        // No crate in front: nothing started, the machine asks again.
        {HEROSTATE_NORMAL_PREPARE_PUSH_PULL, MS_DO_NOTHING, 0, 0, 0.0f, {}},
        {HEROSTATE_NORMAL_PUSH_CRATE, "MS_NORMAL_PUSH_BOX", 1, 0, 0.0f,
         {Number(1, 150.0f), Vector(0, ahead), Number(0, 100.0f)}},
        {HEROSTATE_NORMAL_PULL_CRATE, "MS_NORMAL_PULL_BOX", 1, 0, 0.0f,
         {Number(1, 150.0f), Vector(0, {0, 0, -1}), Number(0, 100.0f)}},
        {HEROSTATE_START_CLIMB_LADDER, "MS_START_CLIMB_LADDER", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_START_GO_DOWN_LADDER, "MS_START_GO_DOWN_LADDER", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_LADDER_CLIMB, "MS_LADDER_CLIMB", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_LADDER_GO_DOWN, "MS_LADDER_GO_DOWN", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_WAIT_LADDER, "MS_LADDER_WAIT", 1, 0, 0.0f, {Number(0, 2.0f)}},
        {HEROSTATE_LADDER_BOTTOM_QUIT, "MS_LADDER_BOTTOM_QUIT", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_LADDER_TOP_QUIT, "MS_LADDER_TOP_QUIT", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_CROUCH, "MS_CROUCH", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_CROUCHED_STAND, "MS_STAND_CROUCHED", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_RAISE, "MS_RAISE", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_DESTROY_WALL, "MS_DESTROY_WALL", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_DIE, "MS_DIE", 1, kUnwritten, 0.0f, {}},
        {HEROSTATE_WALL_START_WEAPON, "MS_WALL_START_WEAPON", 1, 0, 0.0f,
         {Vector(0, {0, 0, 0}), Vector(1, {0, 0, 0})}},
        {HEROSTATE_WALL_WAIT_WEAPON, "MS_WALL_WAIT_WEAPON", 1, 1, 0.0f, {Number(0, 2.0f)}},
        {HEROSTATE_WALL_LOOK_AROUND, "MS_WALL_WAIT_WEAPON", 1, 1, 0.0f, {Number(0, 2.0f)}},
        {HEROSTATE_WALL_END_WEAPON, "MS_WALL_END_WEAPON", 1, 1, 100.0f, {Number(0, 100.0f), Number(1, 100.0f)}},
        {HEROSTATE_WALL_CHANGE_WEAPON, "MS_WALL_CHANGE_WEAPON", 1, 1, 0.0f, {Number(0, 2.0f)}},
        {HEROSTATE_WALL_STRAFE_LEFT_WEAPON, "MS_WALL_STRAFE_WEAPON", 1, 1, 155.0f,
         {Number(1, 20000.0f), Number(0, 155.0f), Word(0, 0)}},
        {HEROSTATE_WALL_STRAFE_RIGHT_WEAPON, "MS_WALL_STRAFE_WEAPON", 1, 1, 155.0f,
         {Number(1, 20000.0f), Number(0, 155.0f), Word(0, 1)}},
        {HEROSTATE_WALL_START_LOOK_LEFT_WEAPON, "MS_WALL_START_LOOK_LEFT_WEAPON", 1, 1, 0.0f, {}},
        {HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON, "MS_WALL_START_LOOK_RIGHT_WEAPON", 1, 1, 0.0f, {}},
        {HEROSTATE_WALL_LOOK_LEFT_WEAPON, "MS_WALL_LOOK_LEFT_WEAPON", 1, 1, 0.0f, {Number(0, 2.0f)}},
        {HEROSTATE_WALL_LOOK_RIGHT_WEAPON, "MS_WALL_LOOK_RIGHT_WEAPON", 1, 1, 0.0f, {Number(0, 2.0f)}},
        {HEROSTATE_WALL_END_LOOK_LEFT_WEAPON, "MS_WALL_END_LOOK_LEFT_WEAPON", 1, 1, 0.0f, {}},
        {HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON, "MS_WALL_END_LOOK_RIGHT_WEAPON", 1, 1, 0.0f, {}},
        {HEROSTATE_WALL_ROLL_LEFT_WEAPON, "MS_MOVE_ROTATE_PLAYANIM", 1, 1, 0.0f,
         {String0("ID_VAREK_USTR_LFTROLL_ANM"), Word(0, 1), Number(0, 1.0f), Number(1, 0.2f), Number(2, 0.2f)}},
        {HEROSTATE_WALL_ROLL_RIGHT_WEAPON, "MS_MOVE_ROTATE_PLAYANIM", 1, 1, 0.0f,
         {String0("ID_VAREK_USTR_RGTROLL_ANM"), Word(0, 1), Number(0, 1.0f), Number(1, 0.2f), Number(2, 0.2f)}},
        {HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, "MS_WALL_START_LOCK_LEFT_WEAPON", 1, 2, 0.0f, {}},
        {HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON, "MS_WALL_START_LOCK_RIGHT_WEAPON", 1, 2, 0.0f, {}},
        {HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, "MS_WALL_END_LOCK_LEFT_WEAPON", 1, 2, 0.0f, {}},
        {HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, "MS_WALL_END_LOCK_RIGHT_WEAPON", 1, 2, 0.0f, {}},
        {HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON", 1, 2, 0.0f, {}},
        {HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON", 1, 2, 0.0f,
         {}},
        {HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON", 1, 2, 0.0f, {}},
        {HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON", 1, 2, 0.0f,
         {}},
        // Without a target the lock states start nothing and ask again.
        {HEROSTATE_LOCK_WAIT_WEAPON, MS_DO_NOTHING, 0, 2, 0.0f, {Number(0, 2.0f)}},
        {HEROSTATE_LOCK_MOVE_WEAPON, MS_DO_NOTHING, 0, 2, 0.0f, {}},
        {HEROSTATE_LOCK_BACK_PEDAL_WEAPON, MS_DO_NOTHING, 0, 7, 0.0f, {}},
        {HEROSTATE_LOCK_STRAFE_LEFT_WEAPON, MS_DO_NOTHING, 0, 7, 0.0f, {}},
        {HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON, MS_DO_NOTHING, 0, 7, 0.0f, {}},
        {HEROSTATE_LOCK_ADJUST_TARGET_WEAPON, MS_DO_NOTHING, 0, 7, 0.0f, {}},
        // Script only and without a skill: settled all the same.
        {HEROSTATE_LOCK_ROTATE_WEAPON, MS_DO_NOTHING, 1, 7, 0.0f, {}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.id);
        Clean();
        KeHeroState* state = State(c.id);
        // An assertion that ends the whole test, since the next line calls through the pointer.
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->Execute(hero), c.result);
        EXPECT_EQ(Set()->GetCurrent()->GetName(), c.skill);
        // A row can state an untouched posture in two ways: kUnwritten, which becomes 7 here, or a
        // plain 7, as the lock rows without a target do.
        EXPECT_EQ(hero->m_gameWord1, c.posture == kUnwritten ? 7 : c.posture);
        EXPECT_FLOAT_EQ(hero->m_gameWord2, c.speed);
        ExpectSlots(c.slots);
    }
}

// A lockable stand-in target 500 ahead of the hero.
class HeroStatesWithTarget : public HeroStates {
protected:
    // The base set-up has to run first, because the hero that receives the lock comes from it.
    void SetUp() override
    {
        HeroStates::SetUp();
        target = Standing({0.0f, 0.0f, 500.0f});
        // The test takes a reference of its own, so the pointer stays valid for the comparisons
        // even if a state makes the hero drop its lock.
        BkRefCounted::AddRef(target);
        hero->SetLockedTarget(BkRef(target));
    }
    void TearDown() override
    {
        // Undoes the set-up in reverse: the hero lets go of the target, then the test gives up its
        // own reference, and the rig is taken down last. Releasing the target after the rig would
        // reverse the order in which they were built.
        hero->SetLockedTarget(BkRef());
        BkRefCounted::Release(target);
        HeroStates::TearDown();
    }
    skilltest::NodeActor* target = nullptr;
};

// The counterpart of the target-less lock rows in the big table: with a target, the same states
// start their skills and return 1. The target's position goes to vector 2 for most of them, to
// vector 3 for the two strafes and to vector 1 for the rotate state, which still starts no skill.
TEST_F(HeroStatesWithTarget, TheLockStatesAimAtTheTargetsPosition)
{
    const kit::V3d at{0.0f, 0.0f, 500.0f};
    const std::vector<StepCase> cases = {
        {HEROSTATE_LOCK_WAIT_WEAPON, "MS_LOCK_WAIT_WEAPON", 1, 2, 0.0f, {Number(0, 2.0f), Vector(2, at), Word(0, 1)}},
        {HEROSTATE_LOCK_MOVE_WEAPON, "MS_LOCK_MOVE_WEAPON", 1, 2, 0.0f,
         {Number(1, 20000.0f), Number(0, 0.0f), Vector(2, at), Word(0, 1)}},
        {HEROSTATE_LOCK_BACK_PEDAL_WEAPON, "MS_LOCK_BACK_PEDAL_WEAPON", 1, 2, 0.0f,
         {Number(1, 20000.0f), Vector(2, at), Word(0, 1)}},
        {HEROSTATE_LOCK_STRAFE_LEFT_WEAPON, "MS_LOCK_STRAFE_LEFT_WEAPON", 1, 2, 300.0f,
         {Number(1, 20000.0f), Number(0, 300.0f), Vector(3, at), Word(0, 1)}},
        {HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON, "MS_LOCK_STRAFE_RIGHT_WEAPON", 1, 2, 300.0f,
         {Number(0, 300.0f), Vector(3, at), Word(0, 1)}},
        {HEROSTATE_LOCK_ADJUST_TARGET_WEAPON, "MS_LOCK_ADJUST_TARGET_WEAPON", 1, 2, 0.0f,
         {Vector(2, at), Word(0, 1), Number(0, 0.0f)}},
        {HEROSTATE_LOCK_ROTATE_WEAPON, MS_DO_NOTHING, 1, 2, 0.0f, {Vector(1, at)}},
        // The end of a wall lock keeps a live target when no unlock is asked.
        {HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, "MS_WALL_END_LOCK_LEFT_WEAPON", 1, 2, 0.0f, {}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.id);
        Clean();
        // Moves the clock on by one 20 ms step, so that each state runs in a frame of its own.
        Frame(20);
        EXPECT_EQ(State(c.id)->Execute(hero), c.result);
        EXPECT_EQ(Set()->GetCurrent()->GetName(), c.skill);
        EXPECT_EQ(hero->m_gameWord1, c.posture);
        EXPECT_FLOAT_EQ(hero->m_gameWord2, c.speed);
        ExpectSlots(c.slots);
    }
    // The rows share one lock, so this holds only if none of the states dropped or replaced the
    // target on the way.
    EXPECT_EQ(hero->GetLockedTarget().Object(), target);
}

// Uses ExecuteAt, which is handed the aim point, instead of Execute. This fixture locks no target,
// so the 5, 6, 7 found in the slots can only have come from the argument.
TEST_F(HeroStates, TheChangeTargetStatesPassTheAimPointToTheirSkills)
{
    const kit::V3d aim{5.0f, 6.0f, 7.0f};
    struct Case {
        BkUInt32 id;
        const char* skill;
        BkInt32 result;
        std::vector<Slot> slots;
    };
    const Case cases[] = {
        {HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, "MS_LOCK_CHANGE_TARGET_WEAPON", 1,
         {Number(1, 20000.0f), Number(0, 0.0f), Vector(2, aim), Word(0, 1)}},
        // Standing still: the walking variants write nothing and ask again.
        {HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON, MS_DO_NOTHING, 0, {Number(1, 20000.0f), Vector(2, {0, 0, 0})}},
        {HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON, MS_DO_NOTHING, 0, {Vector(2, {0, 0, 0})}},
        {HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON, "MS_LOCK_STRAFE_LEFT_WEAPON", 1,
         {Number(1, 20000.0f), Number(0, 300.0f), Vector(3, aim), Word(0, 1)}},
        {HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON, "MS_LOCK_STRAFE_RIGHT_WEAPON", 1,
         {Number(0, 300.0f), Vector(3, aim), Word(0, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.id);
        Clean();
        // These ids must belong to states derived from KeHeroLockTargetState, because the cast
        // isn't checked and ExecuteAt is called through it.
        auto* state = static_cast<KeHeroLockTargetState*>(State(c.id));
        EXPECT_EQ(state->ExecuteAt(hero, aim), c.result);
        EXPECT_EQ(Set()->GetCurrent()->GetName(), c.skill);
        // For the two walking variants the zero vector shows that vector 2 still holds what Clean
        // left there: the aim point was not passed on.
        ExpectSlots(c.slots);
    }
    // Read after the loop: the flag is 1 on the variant that was refused with 0, and 0 on the one
    // that started its skill.
    EXPECT_EQ(static_cast<KeHeroLockTargetState*>(State(HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON))->aimed, 1);
    EXPECT_EQ(static_cast<KeHeroLockTargetState*>(State(HEROSTATE_LOCK_CHANGE_TARGET_WEAPON))->aimed, 0);
}

// Number 0 serves as a probe. The test overwrites it with 9 and runs the state again: a 9 that
// survives means the stand was left running, a 1 means the state wrote its slots anew.
TEST_F(HeroStates, TheWaitRestartsItsStandAfterItEndsOrAfterAFrameAway)
{
    auto* wait = static_cast<KeHeroNormalWaitWeaponState*>(State(HEROSTATE_NORMAL_WAIT_WEAPON));
    Clean();
    wait->Execute(hero);
    EXPECT_EQ(wait->started, 1);
    // Running and visited every frame: the slots are left alone.
    Set()->m_parameters.numbers[0].real = 9.0f;
    // A single frame between two calls counts as an unbroken visit, so the state must not restart
    // here.
    Frame(20);
    wait->Execute(hero);
    EXPECT_FLOAT_EQ(Set()->m_parameters.numbers[0].real, 9.0f);
    // The wait ended: restarted with the stand.
    skills["MS_NORMAL_WAIT_WEAPON"]->outcome = RecordingSkill::Outcome::Succeeded;
    Frame(20);
    wait->Execute(hero);
    // The call that notices the end only clears the flag. The stand is started by the next call,
    // which is why another frame and another Execute follow before number 0 is back at 1.
    EXPECT_EQ(wait->started, 0);
    Frame(20);
    wait->Execute(hero);
    EXPECT_FLOAT_EQ(Set()->m_parameters.numbers[0].real, 1.0f);
    // Back after frames in another state: restarted too.
    skills["MS_NORMAL_WAIT_WEAPON"]->outcome = RecordingSkill::Outcome::Running;
    wait->Execute(hero);
    Set()->m_parameters.numbers[0].real = 9.0f;
    // Two frames pass without a call in between. That gap alone makes the state restart, although
    // its skill is still running and it was never told that it had been left.
    Frame(20);
    Frame(20);
    wait->Execute(hero);
    EXPECT_FLOAT_EQ(Set()->m_parameters.numbers[0].real, 1.0f);
}

// While a weapon change runs, the hero's current skill is the wait, rotate or move skill, and the
// change skill is stepped by the state itself. The state's result follows the change skill: 1
// while it runs, 0 once it has succeeded.
TEST_F(HeroStates, TheChangeOverlayUpdatesTheChangeSkillBesideTheCurrentOne)
{
    RecordingSkill* change = skills["MS_NORMAL_CHANGE_NEXT_WEAPON"];
    for (BkUInt32 id : {HEROSTATE_NORMAL_CHANGE_WEAPON, HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON,
                        HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON}) {
        SCOPED_TRACE(id);
        // Also clears the Succeeded outcome and the calls left by the previous id; without it the
        // next state would see its change as already finished.
        Clean();
        EXPECT_EQ(State(id)->Execute(hero), 1);
        EXPECT_EQ(change->calls, std::vector<std::string>{"Update"});  // never Start nor Enter
        EXPECT_NE(Set()->GetCurrent(), change);
        change->outcome = RecordingSkill::Outcome::Succeeded;
        EXPECT_EQ(State(id)->Execute(hero), 0);  // the change has finished
    }
}

TEST_F(HeroStates, PushingAndPullingMoveTheCrateOncePerVisit)
{
    // A crate of the base class in front: the hero's skill set steps, the
    // crate translates along its stored push direction, or backward.
    Held<Crate> crate(new Crate());
    RecordingSkill* translate = RecordingSkill::InsertInto(crate.get(), "MS_DOF_TRANSLATE");
    ASSERT_NE(translate, nullptr);
    // The crate's push direction is +x while the hero faces +z, so the checks below can tell which
    // of the two a direction was taken from.
    crate->m_pushDirection = {1.0f, 0.0f, 0.0f};
    hero->m_crate.Assign(crate.get());

    Clean();
    // The same state returns 0 in the big table, where no crate is in front of the hero.
    EXPECT_EQ(State(HEROSTATE_NORMAL_PREPARE_PUSH_PULL)->Execute(hero), 1);
    EXPECT_EQ(Set()->GetCurrent()->GetName(), "MS_NORMAL_PREPARE_PUSH_PULL");
    // The face's normal goes to vector 0 and the grab point to vector 1, the reverse of the order
    // in which GetPushFace takes them.
    ExpectSlots({Vector(0, {0, 0, -1}), Vector(1, {1, 2, 3})});

    auto* push = static_cast<KeHeroCrateStepState*>(State(HEROSTATE_NORMAL_PUSH_CRATE));
    Clean();
    push->Execute(hero);
    EXPECT_EQ(push->started, 1);
    // A reference to the crate's live slots, not a copy, so the later checks see what each further
    // step writes.
    const GrSkillParameters& p = crate->GetSkillSet()->m_parameters;
    EXPECT_FLOAT_EQ(p.numbers[0].real, 150.0f);
    EXPECT_FLOAT_EQ(p.numbers[1].real, 150.0f);
    EXPECT_FLOAT_EQ(p.vectors[0][0], 1.0f);
    EXPECT_EQ(crate->GetSkillSet()->GetCurrent(), translate);
    // A mark that a second write would replace with 1. The next call finds the step already
    // started and leaves it alone.
    crate->GetSkillSet()->m_parameters.vectors[0][0] = 9.0f;
    push->Execute(hero);  // once per visit
    EXPECT_FLOAT_EQ(p.vectors[0][0], 9.0f);
    // The step ends: the crate is let go, the next visit starts anew.
    push->running = 0;
    // NextState does more than choose the next state: once the step has ended it also sets running
    // back to 1, clears started and makes the hero release the crate. The following checks cover
    // each of these.
    EXPECT_EQ(push->NextState(hero), HEROSTATE_NORMAL_WAIT_WEAPON);
    EXPECT_EQ(push->running, 1);
    EXPECT_EQ(push->started, 0);
    EXPECT_EQ(hero->m_crate.Object(), nullptr);

    // The push's end released the crate, so the pull needs it assigned again.
    hero->m_crate.Assign(crate.get());
    State(HEROSTATE_NORMAL_PULL_CRATE)->Execute(hero);
    EXPECT_FLOAT_EQ(p.vectors[0][2], -1.0f);  // the hero's own backward direction
    // The hero lets go before the local holder goes out of scope, so no reference to this test's
    // crate stays behind in the rig's hero.
    hero->m_crate.Release();
}

TEST_F(HeroStates, ASkillTheHeroLacksEndsAtOnceAndSettlesTheFrame)
{
    // A hero without skills: the state ends at once, one line per name.
    Held<VarekSolvane> bare(new VarekSolvane());
    // The unchecked cast is fine for this id, which names the crouch state; the null check below
    // covers a machine without it.
    auto* crouch = static_cast<KeHeroCrouchState*>(bare->GetStateMachine()->FindState(HEROSTATE_CROUCH));
    ASSERT_NE(crouch, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(crouch->Execute(bare.get()), 1);
    // The second call is needed to show that the message comes once per skill name: the captured
    // text must equal a single line. The climb further down prints a line of its own because its
    // skill has another name.
    EXPECT_EQ(crouch->Execute(bare.get()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KeHeroState : the hero has no skill MS_CROUCH; its step ends at once\n");
    EXPECT_EQ(crouch->running, 0);
    GrSkillSet* bareSet = bare->GetSkillSet();
    EXPECT_EQ(bareSet->GetCurrent()->GetName(), MS_DO_NOTHING);
    // Masks the three result bits and expects success alone, so the missing skill counts neither
    // as a failure nor as an invalid name.
    EXPECT_EQ(bareSet->m_status & (MS_SUCCEEDED | MS_FAILED | MS_INVALID_NAME), BkUInt32(MS_SUCCEEDED));
    // A climb forced by a script: its frame is settled, and in the next one
    // its rules see a finished step and lead back to the wait.
    GrHeroStateMachine* machine = bare->GetStateMachine();
    machine->SetState(HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON);
    testing::internal::CaptureStdout();
    Frame(20);
    // Two updates are needed. The first runs the forced state, whose step ends at once, and stays
    // in it; the second sees the finished step and moves to the wait.
    machine->Update();
    EXPECT_EQ(machine->GetCurrentState()->GetId(), HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON);
    Frame(20);
    machine->Update();
    EXPECT_EQ(machine->GetCurrentState()->GetId(), HEROSTATE_NORMAL_WAIT_WEAPON);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("no skill MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("do not settle"), std::string::npos) << printed;
}

// The Move ramp of the walk and of the deep-dust walk: from the floor of 50
// the speed grows by acceleration x frame time x magnitude up to the top
// speed x magnitude (500 running and 175 walking on foot, 400 and 140 in deep
// dust); released, it falls by the deceleration a second, never below 50,
// while the hero slides on along its own facing.
TEST_F(HeroStates, TheMoveRampOnFootAndInDeepDust)
{
    struct Case {
        BkUInt32 id;
        bool run;
        float acceleration, topFactor, deceleration;
        // For example, walking on foot gives 500 x 0.35 = 175, and walking in deep dust 400 x 0.35
        // = 140.
        float topSpeed;  // top factor x magnitude
    };
    const Case cases[] = {
        {HEROSTATE_NORMAL_MOVE_WEAPON, true, 1000.0f, 500.0f, 1000.0f, 500.0f},
        {HEROSTATE_NORMAL_MOVE_WEAPON, false, 1000.0f, 500.0f, 1000.0f, 175.0f},
        {HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST, true, 300.0f, 400.0f, 500.0f, 400.0f},
        {HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST, false, 300.0f, 400.0f, 500.0f, 140.0f},
    };
    // The length of one Frame(20) in seconds. The two must be changed together, or the expected
    // speed drifts away from the hero's.
    const float dt = 0.02f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.id << (c.run ? " running" : " walking"));
        Clean();
        // The case before left the node turned by 90 degrees, while the climb to top speed expects
        // the direction (0, 0, 1).
        hero->GetNode()->GetFrame()->SetIdentity();
        const float magnitude = c.run ? 1.0f : 0.35f;
        float expected = 0.0f;
        int frames = 0;
        Hold(c.run ? std::vector<const char*>{"VK_UP", "VK_SHIFT"} : std::vector<const char*>{"VK_UP"});
        // Up to the top and a while along it.
        while (frames < 400 && !(expected >= c.topSpeed && frames > 5)) {
            Frame(20);
            State(c.id)->Execute(hero);
            // Worked for running on foot: the first frame gives 0 + 1000 x 0.02 x 1 = 20, lifted
            // to 50; then 70, 90 and so on, until frame 24 would reach 510 and is held at 500. The
            // slowest case, running in dust, gains 6 a frame and needs 60 frames, well below the
            // cap of 400.
            expected = std::max(50.0f, std::min(expected + c.acceleration * dt * magnitude, c.topFactor * magnitude));
            ++frames;
            // Each expected speed builds on the one before, so the test stops at the first wrong
            // frame instead of reporting the same error for the rest of the ramp.
            ASSERT_NEAR(hero->m_gameWord2, expected, 1e-2f) << "frame " << frames;
            EXPECT_NEAR(Set()->m_parameters.numbers[0].real, expected, 1e-2f);
            ExpectSlots({Vector(0, {0.0f, 0.0f, 1.0f})});
        }
        EXPECT_NEAR(hero->m_gameWord2, c.topSpeed, 1e-3f);
        // Released, facing elsewhere: braking along the facing, down to 50.
        hero->GetNode()->GetFrame()->Rotate({0, 1, 0}, 90.0f, kit::Combine::Replace);
        // Read back from the hero rather than written out, so the test doesn't depend on which way
        // a positive turn goes. The assertion below only makes sure that the facing now lies along
        // x, clearly apart from the earlier direction.
        const kit::V3d facing = kehero::WorldAt(hero);
        ASSERT_GT(std::fabs(facing.x), 0.99f);
        Hold({});
        for (int frame = 0; frame < 60; ++frame) {
            Frame(20);
            State(c.id)->Execute(hero);
            // Braking isn't scaled by the magnitude: on foot the speed loses 1000 x 0.02 = 20 a
            // frame whether the hero ran or walked. From 500 the floor is reached in 23 frames,
            // and in dust from 400 in 35, so 60 frames also cover a stretch at the floor.
            expected = std::max(50.0f, expected - c.deceleration * dt);
            ASSERT_NEAR(hero->m_gameWord2, expected, 1e-2f) << "braking frame " << frame;
            ExpectSlots({Vector(0, facing)});
        }
        EXPECT_FLOAT_EQ(hero->m_gameWord2, 50.0f);
    }
}

}  // namespace
