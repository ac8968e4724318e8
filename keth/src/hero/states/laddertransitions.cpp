// NextState of the ladder, posture, destroy-wall and death hero states.
#include "keladderstates.h"
#include "transitionrules.h"

#include "hero/keheropredicates.h"
#include "bklink.h"

BK_LINK_HOOK(laddertransitions)

using namespace kehero;

BkUInt32 KeHeroStartClimbLadderState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_LADDER_TOP_QUIT, {&started});
}

BkUInt32 KeHeroStartGoDownLadderState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_LADDER_BOTTOM_QUIT, {&started});
}

namespace {

// A step along the ladder while the arrow `pressed` is held: when the step's
// skill has ended, a released arrow waits on the ladder, and a held one quits
// at the end the skill reports reached (its error code) or climbs on: the
// state then hands the ladder to its skill again, which starts the next step
// (the skill, still current, would otherwise stay ended).
BkUInt32 LadderStep(KeHeroLadderStepState& state, GrActor* actor, BkInt32 (*pressed)(GrActor*), BkUInt32 quit)
{
    BkUInt32 next = state.GetId();
    if (!pressed(actor) && state.running == 0)
        next = HEROSTATE_WAIT_LADDER;
    else if (pressed(actor) && state.running == 0 && state.errorCode != 0)
        next = quit;
    else if (state.running == 0)
        state.started = 0;
    if (next != state.GetId()) {
        state.errorCode = 0;
        state.started = 0;
        state.running = 1;
    }
    return next;
}

}  // namespace

BkUInt32 KeHeroLadderClimbState::NextState(GrActor* actor)
{
    return LadderStep(*this, actor, KeHeroUpPressed, HEROSTATE_LADDER_TOP_QUIT);
}

BkUInt32 KeHeroLadderGoDownState::NextState(GrActor* actor)
{
    return LadderStep(*this, actor, KeHeroDownPressed, HEROSTATE_LADDER_BOTTOM_QUIT);
}

BkUInt32 KeHeroWaitLadderState::NextState(GrActor* actor)
{
    if (KeHeroUpPressed(actor))
        return HEROSTATE_LADDER_CLIMB;
    if (KeHeroDownPressed(actor))
        return HEROSTATE_LADDER_GO_DOWN;
    return GetId();
}

BkUInt32 KeHeroLadderBottomQuitState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_NORMAL_WAIT_WEAPON, {&started});
}

BkUInt32 KeHeroLadderTopQuitState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_NORMAL_WAIT_WEAPON, {&started});
}

// The crouch sequence re-arms `running` on leaving, as every other state
// does, so that a second scripted crouch runs its skills again.
BkUInt32 KeHeroCrouchState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_CROUCHED_STAND);
}

BkUInt32 KeHeroCrouchedStandState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_RAISE);
}

BkUInt32 KeHeroRaiseState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_NORMAL_WAIT_WEAPON);
}

BkUInt32 KeHeroDestroyWallState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_NORMAL_WAIT_WEAPON);
}

// Never left, whatever the input.
BkUInt32 KeHeroDieState::NextState(GrActor*) { return GetId(); }
