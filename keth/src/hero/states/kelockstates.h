// The lock hero states: aiming at the locked target, walking, backing away
// and strafing round it, adjusting the aim, and the five change-target states
// that swing the aim toward a newly chosen target. Execute: kelockstates.cpp
// (KeHeroLockTargetState's own step: aimingtransitions.cpp); NextState:
// locktransitions.cpp.
#pragma once

#include "keherostate.h"

// The point the change-target states swing toward a newly chosen target,
// shared by the whole program (aimingtransitions.cpp).
extern kit::V3d KeHeroAimPoint;

class KeHeroLockWaitWeaponState : public KeHeroState {
public:
    KeHeroLockWaitWeaponState() : KeHeroState(HEROSTATE_LOCK_WAIT_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// Walking toward or backing away from the target: speed = factor × magnitude.
class KeHeroLockWalkState : public KeHeroState {
public:
    KeHeroLockWalkState(BkUInt32 id, float speedFactor, const char* skill, BkInt32 posture)
        : KeHeroState(id), m_speedFactor(speedFactor), m_skill(skill), m_posture(posture) {}

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    float m_speedFactor;
    const char* m_skill;
    BkInt32 m_posture;  // written always (KE_HERO_POSTURE_AIMING) or -1: only with a target
};

// Strafing round the target at 300: the wanted direction in vector 2 (left)
// or vector 0 (right).
class KeHeroLockStrafeState : public KeHeroState {
public:
    KeHeroLockStrafeState(BkUInt32 id, int directionSlot, const char* skill)
        : KeHeroState(id), m_directionSlot(directionSlot), m_skill(skill) {}

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    int m_directionSlot;
    const char* m_skill;
};

class KeHeroLockAdjustTargetWeaponState : public KeHeroState {
public:
    KeHeroLockAdjustTargetWeaponState() : KeHeroState(HEROSTATE_LOCK_ADJUST_TARGET_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// Script only: turns toward the live target without a skill of its own; its
// step is settled (1) so that the machine never spins on it.
class KeHeroLockRotateWeaponState : public KeHeroState {
public:
    KeHeroLockRotateWeaponState() : KeHeroState(HEROSTATE_LOCK_ROTATE_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// The change-target states: Step refreshes the target, swings the shared aim
// point toward it (aimingtransitions.cpp) and runs the state's ExecuteAt with
// that point.
class KeHeroLockTargetState : public KeHeroState {
public:
    KeHeroLockTargetState(BkUInt32 id, BkInt32 aimedAtStart) : KeHeroState(id), aimed(aimedAtStart) {}
    // The skill parameters with the aim point in the target slot, the skill.
    virtual BkInt32 ExecuteAt(GrHeroActor* hero, const kit::V3d& aimPoint) = 0;
    BkInt32 aimed;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// Walking or backing away while the aim swings: speed = 500 × magnitude;
// nothing written and 0 answered when it is not above 0.01.
class KeHeroLockTargetWalkState : public KeHeroLockTargetState {
public:
    KeHeroLockTargetWalkState(BkUInt32 id, BkInt32 aimedAtStart, const char* skill)
        : KeHeroLockTargetState(id, aimedAtStart), m_skill(skill) {}
    BkInt32 ExecuteAt(GrHeroActor* hero, const kit::V3d& aimPoint) override;

private:
    const char* m_skill;
};

// Strafing while the aim swings: the wanted direction in vector 2 (left) or
// vector 0 (right).
class KeHeroLockTargetStrafeState : public KeHeroLockTargetState {
public:
    KeHeroLockTargetStrafeState(BkUInt32 id, int directionSlot, const char* skill)
        : KeHeroLockTargetState(id, 0), m_directionSlot(directionSlot), m_skill(skill) {}
    BkInt32 ExecuteAt(GrHeroActor* hero, const kit::V3d& aimPoint) override;

private:
    int m_directionSlot;
    const char* m_skill;
};

class KeHeroLockChangeTargetWeaponState : public KeHeroLockTargetState {
public:
    KeHeroLockChangeTargetWeaponState() : KeHeroLockTargetState(HEROSTATE_LOCK_CHANGE_TARGET_WEAPON, 0) {}
    BkInt32 ExecuteAt(GrHeroActor* hero, const kit::V3d& aimPoint) override;
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockMoveWeaponState : public KeHeroLockWalkState {
public:
    KeHeroLockMoveWeaponState() : KeHeroLockWalkState(HEROSTATE_LOCK_MOVE_WEAPON, 500.0f, "MS_LOCK_MOVE_WEAPON", KE_HERO_POSTURE_AIMING) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockBackPedalWeaponState : public KeHeroLockWalkState {
public:
    KeHeroLockBackPedalWeaponState() : KeHeroLockWalkState(HEROSTATE_LOCK_BACK_PEDAL_WEAPON, 200.0f, "MS_LOCK_BACK_PEDAL_WEAPON", -1) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockStrafeLeftWeaponState : public KeHeroLockStrafeState {
public:
    KeHeroLockStrafeLeftWeaponState() : KeHeroLockStrafeState(HEROSTATE_LOCK_STRAFE_LEFT_WEAPON, 2, "MS_LOCK_STRAFE_LEFT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockStrafeRightWeaponState : public KeHeroLockStrafeState {
public:
    KeHeroLockStrafeRightWeaponState() : KeHeroLockStrafeState(HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON, 0, "MS_LOCK_STRAFE_RIGHT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockChangeTargetMoveWeaponState : public KeHeroLockTargetWalkState {
public:
    KeHeroLockChangeTargetMoveWeaponState() : KeHeroLockTargetWalkState(HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON, 1, "MS_LOCK_MOVE_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockChangeTargetBackPedalWeaponState : public KeHeroLockTargetWalkState {
public:
    KeHeroLockChangeTargetBackPedalWeaponState() : KeHeroLockTargetWalkState(HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON, 0, "MS_LOCK_BACK_PEDAL_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockChangeTargetStrafeLeftWeaponState : public KeHeroLockTargetStrafeState {
public:
    KeHeroLockChangeTargetStrafeLeftWeaponState() : KeHeroLockTargetStrafeState(HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON, 2, "MS_LOCK_STRAFE_LEFT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLockChangeTargetStrafeRightWeaponState : public KeHeroLockTargetStrafeState {
public:
    KeHeroLockChangeTargetStrafeRightWeaponState() : KeHeroLockTargetStrafeState(HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON, 0, "MS_LOCK_STRAFE_RIGHT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};
