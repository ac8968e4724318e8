// NextState of the wall hero states. The LEFT states follow the wish to go
// right (and the right arrow, the free line to the right, wall test side 1),
// the RIGHT states the wish to go left (side 0).
#include "keheroaiming.h"
#include "kewallstates.h"
#include "transitionrules.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"

#include "grheroactor.h"
#include "bklink.h"

BK_LINK_HOOK(walltransitions)

using namespace kehero;

namespace {

using Predicate = BkInt32 (*)(GrActor*);

// One side of the wall family: what it follows and where its rules lead.
struct WallSide {
    Predicate wants;       // pushing along the wall toward this side's end
    Predicate wantsOther;  // pushing the other way
    Predicate freeAlong;
    Predicate pressed;     // the arrow key toward the corner
    BkInt32 testSide;      // argument of the wall-strafe skill's tests
    BkUInt32 startLook, look, endLook, roll, startLock, lock, endLock, startLookFromLock, startLockFromLook,
        waitTargetLocked;
};

const WallSide kLeft{KeHeroWantsRight,
                     KeHeroWantsLeft,
                     KeHeroFreeAlongRight,
                     KeHeroRightPressed,
                     1,
                     HEROSTATE_WALL_START_LOOK_LEFT_WEAPON,
                     HEROSTATE_WALL_LOOK_LEFT_WEAPON,
                     HEROSTATE_WALL_END_LOOK_LEFT_WEAPON,
                     HEROSTATE_WALL_ROLL_LEFT_WEAPON,
                     HEROSTATE_WALL_START_LOCK_LEFT_WEAPON,
                     HEROSTATE_WALL_LOCK_LEFT_WEAPON,
                     HEROSTATE_WALL_END_LOCK_LEFT_WEAPON,
                     HEROSTATE_WALL_START_LOOK_LEFT_FROM_LOCK_WEAPON,
                     HEROSTATE_WALL_START_LOCK_LEFT_FROM_LOOK_WEAPON,
                     HEROSTATE_WALL_WAIT_LEFT_TARGET_LOCKED_WEAPON};

const WallSide kRight{KeHeroWantsLeft,
                      KeHeroWantsRight,
                      KeHeroFreeAlongLeft,
                      KeHeroLeftPressed,
                      0,
                      HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON,
                      HEROSTATE_WALL_LOOK_RIGHT_WEAPON,
                      HEROSTATE_WALL_END_LOOK_RIGHT_WEAPON,
                      HEROSTATE_WALL_ROLL_RIGHT_WEAPON,
                      HEROSTATE_WALL_START_LOCK_RIGHT_WEAPON,
                      HEROSTATE_WALL_LOCK_RIGHT_WEAPON,
                      HEROSTATE_WALL_END_LOCK_RIGHT_WEAPON,
                      HEROSTATE_WALL_START_LOOK_RIGHT_FROM_LOCK_WEAPON,
                      HEROSTATE_WALL_START_LOCK_RIGHT_FROM_LOOK_WEAPON,
                      HEROSTATE_WALL_WAIT_RIGHT_TARGET_LOCKED_WEAPON};

GrHeroActor* Hero(GrActor* actor) { return static_cast<GrHeroActor*>(actor); }

// The locked target dropped.
void ClearTarget(GrActor* actor) { Hero(actor)->SetLockedTarget(BkRef()); }

// The hero's aim target switched off.
void AimTargetOff(GrActor* actor)
{
    if (VarekSolvane* hero = AsVarek(actor))
        hero->GetAimTarget()->SetActive(0);
}

BkUInt32 Strafe(KeHeroWallStrafeState& state, GrActor* actor, const WallSide& side)
{
    if (side.wants(actor) && KeStateCodeIs4(state.errorCode)) {
        state.errorCode = 0;
        return side.startLook;
    }
    if ((!KeStateCodeNot2Or3(state.errorCode) && side.wants(actor)) ||
        (KeHeroWantsAlongFacing(actor) && KeHeroCanStepForward(actor)) || !side.wants(actor)) {
        state.errorCode = 0;
        return HEROSTATE_WALL_WAIT_WEAPON;
    }
    return state.GetId();
}

BkUInt32 Look(const GrState& state, GrActor* actor, const WallSide& side)
{
    if (side.wants(actor) && KeHeroLockRequested(actor)) {
        if (VarekSolvane* hero = AsVarek(actor)) {
            hero->m_contextTarget = WorldPosition(actor);
            hero->m_contextDirection = WorldAt(actor);
        }
        return side.startLockFromLook;
    }
    // Released, or pushed away from the wall (with a little toward the
    // corner as much as without: an arrow that points away on the screen
    // seldom points straight away).
    if (!side.wants(actor) || KeHeroWantsAlongFacing(actor))
        return side.endLook;
    if (side.wants(actor) && KeHeroRollPressed(actor) && side.freeAlong(actor))
        return side.roll;
    return state.GetId();
}

// The end of a look: back to the wall wait once its skill ended, to the
// target-locked wait while a target is held. With a target held after the
// skill ended the state would have no exit; it goes to the target-locked
// wait too.
BkUInt32 EndLook(KeHeroRunningSkillState& state, GrActor* actor, const WallSide& side)
{
    const bool live = HasLiveTarget(Hero(actor));
    if (state.running == 0 && !live) {
        state.running = 1;
        return HEROSTATE_WALL_WAIT_WEAPON;
    }
    if (live) {
        state.running = 1;
        return side.waitTargetLocked;
    }
    return state.GetId();
}

BkUInt32 Roll(KeHeroWallRollState& state, GrActor* actor)
{
    if (state.running == 1)
        return state.GetId();
    state.running = 1;
    state.started = 0;
    return KeHeroDetectWall(actor) ? HEROSTATE_WALL_START_WEAPON : HEROSTATE_NORMAL_WAIT_WEAPON;
}

// Into the aim round the corner from a look: the wall choice of target, or
// the aim target when none is held.
BkUInt32 StartLockFromLook(KeHeroRunningSkillState& state, GrActor* actor, const WallSide& side)
{
    if (state.running == 1)
        return state.GetId();
    KeHeroReselectTarget(Hero(actor), KeTargetChoice::Wall, nullptr);
    if (!KeHeroHasTarget(actor))
        if (VarekSolvane* hero = AsVarek(actor))
            hero->LockAimTarget();
    state.running = 1;
    return side.lock;
}

// Aiming round the corner while the arrow toward it is held. The exits also
// re-arm `running`: the aim's Execute writes it on every frame it runs, and
// a 0 left from a finished aim would otherwise end the next visit before it
// aimed at all.
BkUInt32 Lock(KeHeroWallLockState& state, GrActor* actor, const WallSide& side)
{
    if (!KeHeroUnlockRequested(actor)) {
        // The arrow key toward the corner may also be part of the push away
        // from the wall, with the camera where it stands: that push ends the
        // aim as a release does.
        if (state.running == 1 && side.pressed(actor) && !KeHeroWantsAlongFacing(actor))
            return state.GetId();
        state.reaim = 1;
        state.running = 1;
        return side.endLock;
    }
    ClearTarget(actor);
    AimTargetOff(actor);
    state.running = 1;
    return side.startLookFromLock;
}

BkUInt32 EndLock(KeHeroWallEndLockState& state, GrActor* actor, const WallSide& side)
{
    if (state.running == 1)
        return state.GetId();
    state.running = 1;
    if (HasLiveTarget(Hero(actor)))
        return side.waitTargetLocked;
    AimTargetOff(actor);
    return HEROSTATE_WALL_WAIT_WEAPON;
}

BkUInt32 WaitTargetLocked(const GrState& state, GrActor* actor, const WallSide& side)
{
    if (KeHeroWantsAlongFacing(actor)) {
        ClearTarget(actor);
        AimTargetOff(actor);
        return HEROSTATE_WALL_END_WEAPON;
    }
    if (!side.wantsOther(actor) && HasLiveTarget(Hero(actor)))
        return side.wants(actor) ? side.startLock : state.GetId();
    ClearTarget(actor);
    AimTargetOff(actor);
    return HEROSTATE_WALL_WAIT_WEAPON;
}

}  // namespace

BkUInt32 KeHeroWallStartWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_WALL_WAIT_WEAPON);
}

BkUInt32 KeHeroWallWaitWeaponState::NextState(GrActor* actor)
{
    // Pushed away from the wall: the walk off it where a step forward is
    // free; where something stands in front (a pillar, a wall across a nook)
    // straight to the normal wait, whose moves take him wherever his body
    // can go. No rule let him leave there, and the walk off would go through
    // what stands in front.
    if (KeHeroWantsAlongFacing(actor))
        return KeHeroCanStepForward(actor) ? HEROSTATE_WALL_END_WEAPON : HEROSTATE_NORMAL_WAIT_WEAPON;
    if (KeHeroChangeWeaponPressed(actor))
        return HEROSTATE_WALL_CHANGE_WEAPON;
    for (const WallSide* side : {&kLeft, &kRight})
        if (side->wants(actor) && KeHeroWallEndTest(actor, side->testSide))
            return side->startLook;
    if (kLeft.wants(actor) && KeHeroWallSideTest(actor, kLeft.testSide))
        return HEROSTATE_WALL_STRAFE_LEFT_WEAPON;
    if (kRight.wants(actor) && KeHeroWallSideTest(actor, kRight.testSide))
        return HEROSTATE_WALL_STRAFE_RIGHT_WEAPON;
    if (KeHeroLookAroundPressed(actor))
        return HEROSTATE_WALL_LOOK_AROUND;
    return GetId();
}

BkUInt32 KeHeroWallLookAroundState::NextState(GrActor* actor)
{
    return KeHeroLookAroundPressed(actor) ? GetId() : HEROSTATE_WALL_WAIT_WEAPON;
}

BkUInt32 KeHeroWallChangeWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_WALL_WAIT_WEAPON);
}

BkUInt32 KeHeroWallEndWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, HEROSTATE_NORMAL_WAIT_WEAPON);
}

BkUInt32 KeHeroWallStrafeLeftWeaponState::NextState(GrActor* actor) { return Strafe(*this, actor, kLeft); }
BkUInt32 KeHeroWallStrafeRightWeaponState::NextState(GrActor* actor) { return Strafe(*this, actor, kRight); }

BkUInt32 KeHeroWallStartLookLeftWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, kLeft.look);
}
BkUInt32 KeHeroWallStartLookRightWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, kRight.look);
}

BkUInt32 KeHeroWallLookLeftWeaponState::NextState(GrActor* actor) { return Look(*this, actor, kLeft); }
BkUInt32 KeHeroWallLookRightWeaponState::NextState(GrActor* actor) { return Look(*this, actor, kRight); }

BkUInt32 KeHeroWallEndLookLeftWeaponState::NextState(GrActor* actor) { return EndLook(*this, actor, kLeft); }
BkUInt32 KeHeroWallEndLookRightWeaponState::NextState(GrActor* actor) { return EndLook(*this, actor, kRight); }

BkUInt32 KeHeroWallRollLeftWeaponState::NextState(GrActor* actor) { return Roll(*this, actor); }
BkUInt32 KeHeroWallRollRightWeaponState::NextState(GrActor* actor) { return Roll(*this, actor); }

BkUInt32 KeHeroWallStartLockLeftWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, kLeft.lock);
}
BkUInt32 KeHeroWallStartLockRightWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, kRight.lock);
}

BkUInt32 KeHeroWallStartLockLeftFromLookWeaponState::NextState(GrActor* actor)
{
    return StartLockFromLook(*this, actor, kLeft);
}
BkUInt32 KeHeroWallStartLockRightFromLookWeaponState::NextState(GrActor* actor)
{
    return StartLockFromLook(*this, actor, kRight);
}

BkUInt32 KeHeroWallLockLeftWeaponState::NextState(GrActor* actor) { return Lock(*this, actor, kLeft); }
BkUInt32 KeHeroWallLockRightWeaponState::NextState(GrActor* actor) { return Lock(*this, actor, kRight); }

BkUInt32 KeHeroWallEndLockLeftWeaponState::NextState(GrActor* actor) { return EndLock(*this, actor, kLeft); }
BkUInt32 KeHeroWallEndLockRightWeaponState::NextState(GrActor* actor) { return EndLock(*this, actor, kRight); }

BkUInt32 KeHeroWallStartLookLeftFromLockWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, kLeft.look);
}
BkUInt32 KeHeroWallStartLookRightFromLockWeaponState::NextState(GrActor*)
{
    return UntilSkillEnds(*this, running, kRight.look);
}

BkUInt32 KeHeroWallWaitLeftTargetLockedWeaponState::NextState(GrActor* actor)
{
    return WaitTargetLocked(*this, actor, kLeft);
}
BkUInt32 KeHeroWallWaitRightTargetLockedWeaponState::NextState(GrActor* actor)
{
    return WaitTargetLocked(*this, actor, kRight);
}
