// The ladder, posture, destroy-wall and death hero states. Execute:
// keladderstates.cpp; NextState: laddertransitions.cpp.
#pragma once

#include "keherostate.h"

// A ladder step that hands the ladder to its skill once per visit (value 3),
// and keeps the skill's error code when asked to.
class KeHeroLadderStepState : public KeHeroState {
public:
    KeHeroLadderStepState(BkUInt32 id, const char* skill, bool keepsError)
        : KeHeroState(id), m_skill(skill), m_keepsError(keepsError) {}
    BkInt32 started = 0;
    BkInt32 running = 1;
    BkInt32 errorCode = 0;  // kept by the climb and the descent only

protected:
    BkInt32 Step(GrHeroActor* hero) override;

private:
    const char* m_skill;
    bool m_keepsError;
};

// Script only: the destroy-wall skill with the target a script gave it.
class KeHeroDestroyWallState : public KeHeroState {
public:
    KeHeroDestroyWallState() : KeHeroState(HEROSTATE_DESTROY_WALL) {}
    BkUInt32 NextState(GrActor* actor) override;
    BkInt32 running = 1;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

// Never left: the death skill, then "gameover" on every frame after it ended.
class KeHeroDieState : public KeHeroState {
public:
    KeHeroDieState() : KeHeroState(HEROSTATE_DIE) {}
    BkUInt32 NextState(GrActor* actor) override;

protected:
    BkInt32 Step(GrHeroActor* hero) override;
};

class KeHeroStartClimbLadderState : public KeHeroLadderStepState {
public:
    KeHeroStartClimbLadderState() : KeHeroLadderStepState(HEROSTATE_START_CLIMB_LADDER, "MS_START_CLIMB_LADDER", false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroStartGoDownLadderState : public KeHeroLadderStepState {
public:
    KeHeroStartGoDownLadderState() : KeHeroLadderStepState(HEROSTATE_START_GO_DOWN_LADDER, "MS_START_GO_DOWN_LADDER", false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLadderClimbState : public KeHeroLadderStepState {
public:
    KeHeroLadderClimbState() : KeHeroLadderStepState(HEROSTATE_LADDER_CLIMB, "MS_LADDER_CLIMB", true) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLadderGoDownState : public KeHeroLadderStepState {
public:
    KeHeroLadderGoDownState() : KeHeroLadderStepState(HEROSTATE_LADDER_GO_DOWN, "MS_LADDER_GO_DOWN", true) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLadderBottomQuitState : public KeHeroLadderStepState {
public:
    KeHeroLadderBottomQuitState() : KeHeroLadderStepState(HEROSTATE_LADDER_BOTTOM_QUIT, "MS_LADDER_BOTTOM_QUIT", false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroLadderTopQuitState : public KeHeroLadderStepState {
public:
    KeHeroLadderTopQuitState() : KeHeroLadderStepState(HEROSTATE_LADDER_TOP_QUIT, "MS_LADDER_TOP_QUIT", false) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroWaitLadderState : public KeHeroWaitSkillState {
public:
    KeHeroWaitLadderState() : KeHeroWaitSkillState(HEROSTATE_WAIT_LADDER, "MS_LADDER_WAIT", KE_HERO_POSTURE_FREE, true) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroCrouchState : public KeHeroRunningSkillState {
public:
    KeHeroCrouchState() : KeHeroRunningSkillState(HEROSTATE_CROUCH, "MS_CROUCH", -1) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroCrouchedStandState : public KeHeroRunningSkillState {
public:
    KeHeroCrouchedStandState() : KeHeroRunningSkillState(HEROSTATE_CROUCHED_STAND, "MS_STAND_CROUCHED", -1) {}
    BkUInt32 NextState(GrActor* actor) override;
};

class KeHeroRaiseState : public KeHeroRunningSkillState {
public:
    KeHeroRaiseState() : KeHeroRunningSkillState(HEROSTATE_RAISE, "MS_RAISE", -1) {}
    BkUInt32 NextState(GrActor* actor) override;
};
