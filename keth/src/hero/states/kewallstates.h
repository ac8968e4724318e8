// The wall hero states: the back against a wall, strafing along it, looking
// and aiming round its corners, rolling away, changing weapon. Execute:
// kewallstates.cpp (the wall lock aim and the target-locked waits:
// aimingtransitions.cpp); NextState: walltransitions.cpp.
#pragma once

#include "keherostate.h"

// Declares the states that take the hero to a wall, along it, round its corners and away again.
// Each concrete state gives its base a state id and overrides NextState, while Step does the work
// of one step and is often shared by a left and a right variant through a common base. The
// variants differ only in what they pass up: a skill name, an animation name or a side number.
// Step leaves its outcome in public fields such as running or errorCode, which outlive the call
// and so carry information from one step to the next decision.
class KeHeroWallStartWeaponState : public KeHeroState {
public:
    KeHeroWallStartWeaponState() : KeHeroState(HEROSTATE_WALL_START_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    // Starts at 1 so that a read before the first Step finds the state still busy; each Step then
    // overwrites it with the skill's result.
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroWallEndWeaponState : public KeHeroState {
public:
    KeHeroWallEndWeaponState() : KeHeroState(HEROSTATE_WALL_END_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    // Holds the result of the latest Step; 1 until the first one has run.
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroWallChangeWeaponState : public KeHeroState {
public:
    KeHeroWallChangeWeaponState() : KeHeroState(HEROSTATE_WALL_CHANGE_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    // Overwritten by each Step with what RunSkill returned, so it describes the last step only.
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// A strafe along the wall: value 0 is the side (0 left, 1 right).
class KeHeroWallStrafeState : public KeHeroState {
public:
    // The side is fixed for the life of the object. The right strafe passes 1, and each Step
    // writes that 1 into value 0 for the one skill both sides share.
    KeHeroWallStrafeState(BkUInt32 id, BkInt32 side) : KeHeroState(id), m_side(side) {}
    // The skill's error code after the latest step, 0 before the first. This state has no running
    // field, so this is the only outcome it keeps.
    BkInt32 errorCode = 0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    BkInt32 m_side;
};

// A roll away from the wall, played by the move-rotate animation skill.
class KeHeroWallRollState : public KeHeroState {
public:
    // Only the pointer is kept, so the name must outlive the state; the two rolls below pass
    // string literals, which last for the whole program.
    KeHeroWallRollState(BkUInt32 id, const char* animation) : KeHeroState(id), m_animation(animation) {}
    BkInt32 running = 1;
    // 0 until the first Step has loaded the roll's parameters, then 1. It has to return to 0 for a
    // later roll to load them again.
    BkInt32 started = 0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    const char* m_animation;
};

// Aiming round the corner (the wall lock aim: aimingtransitions.cpp).
class KeHeroWallLockState : public KeHeroState {
public:
    // Keeps the pointer without copying the text, so the skill name must live as long as the
    // state.
    KeHeroWallLockState(BkUInt32 id, const char* skill) : KeHeroState(id), m_skill(skill) {}
    BkInt32 running = 1;
    BkInt32 reaim = 0;
    kit::V3d aimDirection{0.0f, 0.0f, 0.0f};
    kit::V3d aimPoint{0.0f, 0.0f, 0.0f};

    // Gives code outside the class the name of the skill for this side, as m_skill is private.
    const char* SkillName() const { return m_skill; }

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    const char* m_skill;
};

// Leaving the aim round the corner: the locked target dropped when it is
// gone or an unlock is asked for.
class KeHeroWallEndLockState : public KeHeroState {
public:
    // The name is held by pointer and handed to RunSkill on each step, so it must stay valid as
    // long as the state does.
    KeHeroWallEndLockState(BkUInt32 id, const char* skill) : KeHeroState(id), m_skill(skill) {}
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    const char* m_skill;
};

// Waiting against the wall with a target locked (aimingtransitions.cpp).
class KeHeroWallTargetLockedWaitState : public KeHeroState {
public:
    // Takes no skill name, unlike the lock states above. Being explicit, it keeps a bare id from
    // turning into a state by implicit conversion.
    explicit KeHeroWallTargetLockedWaitState(BkUInt32 id) : KeHeroState(id) {}

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroWallWaitWeaponState : public KeHeroWaitSkillState {
public:
    KeHeroWallWaitWeaponState() : KeHeroWaitSkillState(HEROSTATE_WALL_WAIT_WEAPON, "MS_WALL_WAIT_WEAPON", KE_HERO_POSTURE_WALL, false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Passes the same skill, posture and flag as the wall wait, so the two differ only in their id and
// in their own NextState.
class KeHeroWallLookAroundState : public KeHeroWaitSkillState {
public:
    KeHeroWallLookAroundState() : KeHeroWaitSkillState(HEROSTATE_WALL_LOOK_AROUND, "MS_WALL_WAIT_WEAPON", KE_HERO_POSTURE_WALL, false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Looking left and looking right each have a skill of their own, whereas the strafes share one
// skill and tell the sides apart by a number.
class KeHeroWallLookLeftWeaponState : public KeHeroWaitSkillState {
public:
    KeHeroWallLookLeftWeaponState() : KeHeroWaitSkillState(HEROSTATE_WALL_LOOK_LEFT_WEAPON, "MS_WALL_LOOK_LEFT_WEAPON", KE_HERO_POSTURE_WALL, false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallLookRightWeaponState : public KeHeroWaitSkillState {
public:
    KeHeroWallLookRightWeaponState() : KeHeroWaitSkillState(HEROSTATE_WALL_LOOK_RIGHT_WEAPON, "MS_WALL_LOOK_RIGHT_WEAPON", KE_HERO_POSTURE_WALL, false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Side 0 ends up in value 0 of the hero on each step; the skill name and speed come from the
// shared Step.
class KeHeroWallStrafeLeftWeaponState : public KeHeroWallStrafeState {
public:
    KeHeroWallStrafeLeftWeaponState() : KeHeroWallStrafeState(HEROSTATE_WALL_STRAFE_LEFT_WEAPON, 0) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallStrafeRightWeaponState : public KeHeroWallStrafeState {
public:
    KeHeroWallStrafeRightWeaponState() : KeHeroWallStrafeState(HEROSTATE_WALL_STRAFE_RIGHT_WEAPON, 1) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Starts from the plain wall stance and so passes the wall posture. The variant that comes from a
// lock passes the aiming posture instead.
class KeHeroWallStartLookLeftWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLookLeftWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOOK_LEFT_WEAPON, "MS_WALL_START_LOOK_LEFT_WEAPON", KE_HERO_POSTURE_WALL) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallStartLookRightWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLookRightWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON, "MS_WALL_START_LOOK_RIGHT_WEAPON", KE_HERO_POSTURE_WALL) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallEndLookLeftWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallEndLookLeftWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_END_LOOK_LEFT_WEAPON, "MS_WALL_END_LOOK_LEFT_WEAPON", KE_HERO_POSTURE_WALL) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallEndLookRightWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallEndLookRightWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON, "MS_WALL_END_LOOK_RIGHT_WEAPON", KE_HERO_POSTURE_WALL) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Passes the aiming posture from the start of the movement, not only once the lock is reached.
class KeHeroWallStartLockLeftWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLockLeftWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOCK_LEFT_WEAPON, "MS_WALL_START_LOCK_LEFT_WEAPON", KE_HERO_POSTURE_AIMING) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallStartLockRightWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLockRightWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON, "MS_WALL_START_LOCK_RIGHT_WEAPON", KE_HERO_POSTURE_AIMING) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Keeps the aiming posture although it leads to a look, because the hero comes out of a lock.
class KeHeroWallStartLookLeftFromLockWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLookLeftFromLockWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON", KE_HERO_POSTURE_AIMING) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallStartLookRightFromLockWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLookRightFromLockWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON, "MS_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON", KE_HERO_POSTURE_AIMING) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// A separate skill from the start of a lock out of the wall stance, with the same aiming posture.
class KeHeroWallStartLockLeftFromLookWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLockLeftFromLookWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON", KE_HERO_POSTURE_AIMING) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallStartLockRightFromLookWeaponState : public KeHeroRunningSkillState {
public:
    KeHeroWallStartLockRightFromLookWeaponState() : KeHeroRunningSkillState(HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON, "MS_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON", KE_HERO_POSTURE_AIMING) {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Both rolls run the same move-rotate skill; the animation name given here is all that makes this
// one go left.
class KeHeroWallRollLeftWeaponState : public KeHeroWallRollState {
public:
    KeHeroWallRollLeftWeaponState() : KeHeroWallRollState(HEROSTATE_WALL_ROLL_LEFT_WEAPON, "ID_VAREK_USTR_LFTROLL_ANM") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallRollRightWeaponState : public KeHeroWallRollState {
public:
    KeHeroWallRollRightWeaponState() : KeHeroWallRollState(HEROSTATE_WALL_ROLL_RIGHT_WEAPON, "ID_VAREK_USTR_RGTROLL_ANM") {}
    BkUInt32 NextState(GrActor* actor) override;
};

// The skill name contains WAIT, which the state id does not, so the one cannot be derived from the
// other.
class KeHeroWallLockLeftWeaponState : public KeHeroWallLockState {
public:
    KeHeroWallLockLeftWeaponState() : KeHeroWallLockState(HEROSTATE_WALL_LOCK_LEFT_WEAPON, "MS_WALL_LOCK_LEFT_WAIT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallLockRightWeaponState : public KeHeroWallLockState {
public:
    KeHeroWallLockRightWeaponState() : KeHeroWallLockState(HEROSTATE_WALL_LOCK_RIGHT_WEAPON, "MS_WALL_LOCK_RIGHT_WAIT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

// The shared Step drops the target where needed; this class adds the left skill and its own
// NextState.
class KeHeroWallEndLockLeftWeaponState : public KeHeroWallEndLockState {
public:
    KeHeroWallEndLockLeftWeaponState() : KeHeroWallEndLockState(HEROSTATE_WALL_END_LOCK_LEFT_WEAPON, "MS_WALL_END_LOCK_LEFT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallEndLockRightWeaponState : public KeHeroWallEndLockState {
public:
    KeHeroWallEndLockRightWeaponState() : KeHeroWallEndLockState(HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON, "MS_WALL_END_LOCK_RIGHT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

// Left and right differ here only by id and NextState, as the shared Step is given no side.
class KeHeroWallWaitLeftTargetLockedWeaponState : public KeHeroWallTargetLockedWaitState {
public:
    KeHeroWallWaitLeftTargetLockedWeaponState() : KeHeroWallTargetLockedWaitState(HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWallWaitRightTargetLockedWeaponState : public KeHeroWallTargetLockedWaitState {
public:
    KeHeroWallWaitRightTargetLockedWeaponState() : KeHeroWallTargetLockedWaitState(HEROSTATE_WALL_WAIT_RIGHT_TARGET_LOCKED_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
};
