// KeHeroState: the base of the hero's 69 states. A state writes the
// parameters of one skill into the hero's skill set and switches the hero to
// that skill by name (Execute), and names the state that should run next from
// ordered tests of the hero control predicates (NextState). The ids are those
// of keherostateids.h.
//
// Execute answers nonzero when the hero is settled for the frame, 0 to make
// the machine ask NextState again at once. A skill the hero's skill set does
// not hold ends at once (the state's `running` reads 0) but settles the
// frame, with one printed line per missing name: a state whose skill does not
// exist yet never strands the hero and never spins the machine. Likewise a
// state whose skill ended twice in one frame is not run again in that frame:
// the frame settles when the rules lead back to it.
#pragma once

#include "hero/keherostateids.h"

#include "bkref.h"
#include "bktypes.h"
#include "grstatemachine.h"

#include "kit/types.h"

class GrHeroActor;
class GrMSState;
class GrSkillSet;
class VarekSolvane;

class KeHeroState : public GrState {
public:
    explicit KeHeroState(BkUInt32 id) : GrState(id) {}

    // The state's step (Step) for a hero actor; a missing skill settles the
    // frame (1). Anything but a hero actor is left alone (1).
    BkInt32 Execute(GrActor* actor) final;

    // Back to the fields the state was built with, undoing what a visit set
    // going outside the state (the knife's strike flag). For a state left or
    // entered by force (a lethal hit, a script), past the exits of the rules
    // that otherwise re-arm it. Every state built for a hero has it.
    virtual void Rearm(GrHeroActor* hero) {}

protected:
    // What the state's row does; the answer of Execute.
    virtual BkInt32 Step(GrHeroActor* hero) = 0;

    // Switches the hero's skill set to the skill and answers its result (1
    // running, 0 finished). A skill the set does not hold: the current skill
    // leaves (the set idles), the status reads succeeded without error, the
    // line is printed once for that name, the frame is settled and 0 answered.
    BkInt32 RunSkill(GrHeroActor* hero, const char* name);
    // The same, for a skill whose result the state does not use: a missing
    // one does not settle the frame.
    void RunSkillUnused(GrHeroActor* hero, const char* name);

    // The change skill ("MS_NORMAL_CHANGE_NEXT_WEAPON") updated beside the
    // current skill: 1 while the weapon change runs, 0 once it has finished
    // (or when the hero has no change skill, which settles the frame).
    BkInt32 ChangeOverlay(GrHeroActor* hero);

    // The skill set's error word when the last change failed (status bit 8),
    // else 0; and the failed bit itself.
    static BkInt32 SkillErrorCode(GrHeroActor* hero);
    static BkInt32 SkillFailed(GrHeroActor* hero);

private:
    bool m_settleMissing = false;
    // The machine frame in which the state last answered 0 (0: none), and
    // how many times it answered 0 in that frame.
    BkInt64 m_endedInFrame = 0;
    int m_endsInFrame = 0;
};

// A state whose row is only "`running` = skill; result `running`", with the
// posture it writes (-1: not written).
class KeHeroRunningSkillState : public KeHeroState {
public:
    KeHeroRunningSkillState(BkUInt32 id, const char* skill, BkInt32 posture)
        : KeHeroState(id), m_skill(skill), m_posture(posture) {}
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    const char* m_skill;
    BkInt32 m_posture;
};

// A wait against a wall, on a ladder or at a crate: numeric 0 = 2.0 and the
// skill's result, with the posture written and, for the waits on foot, the
// speed word set to 0.
class KeHeroWaitSkillState : public KeHeroState {
public:
    KeHeroWaitSkillState(BkUInt32 id, const char* skill, BkInt32 posture, bool stops)
        : KeHeroState(id), m_skill(skill), m_posture(posture), m_stops(stops) {}

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    const char* m_skill;
    BkInt32 m_posture;
    bool m_stops;
};

// The shared helpers of the states and their transitions.
namespace kehero {

// The hero as a VarekSolvane, or null.
VarekSolvane* AsVarek(GrActor* actor);
// The hero's skill set, or null.
GrSkillSet* Skills(GrActor* actor);
// The change skill of the hero's skill set, or null.
GrMSState* ChangeSkill(GrActor* actor);

// The hero node's world position and at-vector ((0, 0, 0) and (0, 0, 1)
// without a node).
kit::V3d WorldPosition(GrActor* actor);
kit::V3d WorldAt(GrActor* actor);
// The world position of the hero's locked target's node; false without a
// live target with a node.
bool TargetPosition(GrHeroActor* hero, kit::V3d* out);
// A live locked target: the reference names an object still alive.
bool HasLiveTarget(GrHeroActor* hero);

// The game clock: frame time in seconds, now in seconds.
float FrameTime();
double NowSeconds();

// The hero's posture word.
void SetPosture(GrHeroActor* hero, BkInt32 posture);
// The hero's speed word.
float SpeedWord(GrHeroActor* hero);
void SetSpeedWord(GrHeroActor* hero, float speed);

// Skill parameter slots of the hero's skill set.
void SetNumber(GrActor* actor, int slot, float value);
void SetVector(GrActor* actor, int slot, const kit::V3d& value);
void SetValue(GrActor* actor, int slot, intptr_t value);
void SetObjectValue(GrActor* actor, int slot, BkRoot* object);
void SetString0(GrActor* actor, const BkString& value);

// Move ramp: the new speed from the speed word, the wanted direction (or the
// facing while braking), with the top speed factor × magnitude, the
// acceleration and the deceleration per second, never below 50. `exactZero`
// accelerates whenever the magnitude is not exactly 0 (the turn state).
// `direction` receives the unit direction for the skill.
float MoveRamp(GrHeroActor* hero, float acceleration, float topFactor, float deceleration, kit::V3d* direction,
               bool exactZero = false);

// The line printed for a skill the hero lacks is printed once per name for
// the whole process; this forgets the names printed (for tests).
void ForgetMissingSkillReports();

// A state class as the hero builds it: re-arming puts back every field the
// class's constructor gives.
template <class State>
class BuiltState final : public State {
public:
    void Rearm(GrHeroActor* hero) override
    {
        State::Rearm(hero);
        static_cast<State&>(*this) = State();
    }
};

// Creates one object of the state class, for VarekSolvane::QueueStateClass.
template <class State>
GrState* CreateState()
{
    return new BuiltState<State>();
}

}  // namespace kehero
