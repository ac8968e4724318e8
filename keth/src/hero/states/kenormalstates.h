// The normal hero states: standing, walking, turning, changing weapon while
// doing so, looking around, the knife strike, deep dust, climbing a ledge,
// jumping down, and pushing or pulling a crate. Execute: kenormalstates.cpp;
// NextState: normaltransitions.cpp.
#pragma once

#include "keherostate.h"

namespace kehero {
// The strike flag of the knife in the hero's hand, when it holds one.
void SetSkarnStrikeFlag(GrHeroActor* hero, BkInt32 on);
}  // namespace kehero

class KeHeroNormalWaitWeaponState : public KeHeroState {
public:
    KeHeroNormalWaitWeaponState() : KeHeroState(HEROSTATE_NORMAL_WAIT_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 started = 0;
    float lastTime = 0.0f;  // game time of the last Execute, in seconds

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalMoveWeaponState : public KeHeroState {
public:
    KeHeroNormalMoveWeaponState() : KeHeroState(HEROSTATE_NORMAL_MOVE_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalRotateWeaponState : public KeHeroState {
public:
    KeHeroNormalRotateWeaponState() : KeHeroState(HEROSTATE_NORMAL_ROTATE_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalChangeWeaponState : public KeHeroState {
public:
    KeHeroNormalChangeWeaponState() : KeHeroState(HEROSTATE_NORMAL_CHANGE_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;
    BkInt32 started = 0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalRotateChangeWeaponState : public KeHeroState {
public:
    KeHeroNormalRotateChangeWeaponState() : KeHeroState(HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalMoveChangeWeaponState : public KeHeroState {
public:
    KeHeroNormalMoveChangeWeaponState() : KeHeroState(HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroLookAroundState : public KeHeroState {
public:
    KeHeroLookAroundState() : KeHeroState(HEROSTATE_LOOK_AROUND) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 started = 0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalSkarnStrikeState : public KeHeroState {
public:
    KeHeroNormalSkarnStrikeState() : KeHeroState(HEROSTATE_NORMAL_SKARN_STRIKE) {}
    BkUInt32 NextState(GrActor* actor) override;
    // The knife's strike flag lowered: a strike cut short (a death, a
    // script) must not leave the knife striking whoever touches it.
    void Rearm(GrHeroActor* hero) override;
    BkInt32 running = 1;
    BkInt32 armed = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalMoveWeaponInDustState : public KeHeroState {
public:
    KeHeroNormalMoveWeaponInDustState() : KeHeroState(HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 failed = 0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalRotateWeaponInDustState : public KeHeroState {
public:
    KeHeroNormalRotateWeaponInDustState() : KeHeroState(HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 failed = 0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalWaitWeaponInDustState : public KeHeroState {
public:
    KeHeroNormalWaitWeaponInDustState() : KeHeroState(HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST) {}
    BkUInt32 NextState(GrActor* actor) override;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// A ledge climb: the contextual target point to the skill.
class KeHeroClimbState : public KeHeroState {
public:
    KeHeroClimbState(BkUInt32 id, const char* skill) : KeHeroState(id), m_skill(skill) {}
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    const char* m_skill;
};

class KeHeroNormalClimbOneHeightWeaponState : public KeHeroClimbState {
public:
    KeHeroNormalClimbOneHeightWeaponState()
        : KeHeroClimbState(HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON, "MS_NORMAL_CLIMB_ONE_HEIGHT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroNormalClimbTwoHeightWeaponState : public KeHeroClimbState {
public:
    KeHeroNormalClimbTwoHeightWeaponState()
        : KeHeroClimbState(HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON, "MS_NORMAL_CLIMB_TWO_HEIGHT_WEAPON") {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroNormalJumpDownWeaponState : public KeHeroState {
public:
    KeHeroNormalJumpDownWeaponState() : KeHeroState(HEROSTATE_NORMAL_JUMP_DOWN_WEAPON) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;
    BkInt32 started = 0;
    BkString skillName;  // chosen by the situation on the first Execute of a visit

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// Holding the crate until a step. Space lets go of it, from the frame after
// the visit's first step on: the press that took the crate, seen again in
// the frame it was taken in, lets nothing go.
class KeHeroNormalWaitPsuhPullState : public KeHeroWaitSkillState {
public:
    KeHeroNormalWaitPsuhPullState()
        : KeHeroWaitSkillState(HEROSTATE_NORMAL_WAIT_PSUH_PULL, "MS_NORMAL_WAIT_WEAPON", KE_HERO_POSTURE_FREE, true) {}
    BkUInt32 NextState(GrActor* actor) override;
    // The game time of the visit's first step (-1 before it).
    double heldSince = -1.0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroNormalPreparePushPullState : public KeHeroState {
public:
    KeHeroNormalPreparePushPullState() : KeHeroState(HEROSTATE_NORMAL_PREPARE_PUSH_PULL) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// One push or pull step: the hero's box skill, and once per visit the crate's
// translation along the push direction. Pushed, the crate moves ahead of the
// hero; pulled, it follows him at his pace and never further than he has come.
class KeHeroCrateStepState : public KeHeroState {
public:
    KeHeroCrateStepState(BkUInt32 id, bool pull) : KeHeroState(id), m_pull(pull) {}
    // Both: running 1 stays; otherwise re-armed, the crate let go, the wait.
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;
    BkInt32 started = 0;

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    bool m_pull;
    // Where the pull began: the hero and the crate, and the way back.
    kit::V3d m_heroStart{0.0f, 0.0f, 0.0f};
    kit::V3d m_crateStart{0.0f, 0.0f, 0.0f};
    kit::V3d m_way{0.0f, 0.0f, 0.0f};
};

class KeHeroNormalPushCrateState : public KeHeroCrateStepState {
public:
    KeHeroNormalPushCrateState() : KeHeroCrateStepState(HEROSTATE_NORMAL_PUSH_CRATE, false) {}
};

class KeHeroNormalPullCrateState : public KeHeroCrateStepState {
public:
    KeHeroNormalPullCrateState() : KeHeroCrateStepState(HEROSTATE_NORMAL_PULL_CRATE, true) {}
};
