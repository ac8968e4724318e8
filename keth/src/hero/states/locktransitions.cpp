// NextState of the lock hero states and of the five change-target states.
#include "kelockstates.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"

#include "grheroactor.h"
#include "bklink.h"

BK_LINK_HOOK(locktransitions)

using namespace kehero;

namespace {

GrHeroActor* Hero(GrActor* actor) { return static_cast<GrHeroActor*>(actor); }

// Deep dust (a logical material) under the hero.
bool OnMaterial(GrActor* actor) { return KeGetGroundMaterial(actor) != 0; }

// A lock request in the change-target window, with a candidate to change to.
bool Relock(GrActor* actor) { return KeHeroRelockRequested(actor) && KeHeroAnyTargetAvailable(actor); }

// The live locked target, or null.
GrActor* LiveTarget(GrActor* actor)
{
    BkRef target = Hero(actor)->GetLockedTarget();
    return static_cast<GrActor*>(target.Get());
}

bool FacesTarget(GrActor* actor)
{
    GrActor* target = LiveTarget(actor);
    return target && KeHeroFacesNode(actor, target);
}

bool DoesNotFaceTarget(GrActor* actor)
{
    GrActor* target = LiveTarget(actor);
    return target && KeHeroDoesNotFaceNode(actor, target);
}

// The locked target dropped, and with it, unless told otherwise, the aim
// target switched off.
void Unlock(GrActor* actor, bool aimTargetOff = true)
{
    Hero(actor)->SetLockedTarget(BkRef());
    if (!aimTargetOff)
        return;
    if (VarekSolvane* hero = AsVarek(actor))
        hero->GetAimTarget()->SetActive(0);
}

// The lock movement the player pushes for, in the plain lock states or the
// change-target ones; 0 without a push.
struct Movements {
    BkUInt32 toward, away, sideNegative, sidePositive;
};
const Movements kPlain{HEROSTATE_LOCK_MOVE_WEAPON, HEROSTATE_LOCK_BACK_PEDAL_WEAPON,
                       HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON, HEROSTATE_LOCK_STRAFE_LEFT_WEAPON};
const Movements kChanging{HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON, HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON,
                          HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON,
                          HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON};

BkUInt32 Pushed(GrActor* actor, const Movements& to)
{
    if (KeHeroLockWantsToward(actor))
        return to.toward;
    if (KeHeroLockWantsAway(actor))
        return to.away;
    if (KeHeroLockWantsSideNegative(actor))
        return to.sideNegative;
    if (KeHeroLockWantsSidePositive(actor))
        return to.sidePositive;
    return 0;
}

// A plain lock strafe: `side` is the push it follows, `changing` its
// change-target state.
BkUInt32 Strafe(const GrState& state, GrActor* actor, BkInt32 (*side)(GrActor*), BkUInt32 changing)
{
    if (OnMaterial(actor)) {
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    }
    if (!side(actor))
        return HEROSTATE_LOCK_WAIT_WEAPON;
    // The target stays locked: the wait drops it in the same frame.
    if (KeHeroUnlockRequested(actor))
        return HEROSTATE_LOCK_WAIT_WEAPON;
    if (Relock(actor))
        return changing;
    return KeHeroHasTarget(actor) ? state.GetId() : changing;
}

// A change-target strafe: it passes to its plain strafe once the aim has
// reached the new target, and while the push lasts it keeps swinging.
BkUInt32 ChangingStrafe(KeHeroLockTargetState& state, GrActor* actor, BkInt32 (*side)(GrActor*), BkUInt32 plain)
{
    if (OnMaterial(actor)) {
        Unlock(actor);
        state.aimed = 0;
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    }
    if (KeHeroUnlockRequested(actor)) {
        Unlock(actor);
        state.aimed = 0;
        return HEROSTATE_NORMAL_MOVE_WEAPON;
    }
    if (side(actor)) {
        if (state.aimed != 1)
            return state.GetId();
        state.aimed = 0;
        return plain;
    }
    state.aimed = 0;
    return HEROSTATE_LOCK_CHANGE_TARGET_WEAPON;
}

}  // namespace

BkUInt32 KeHeroLockWaitWeaponState::NextState(GrActor* actor)
{
    if (!KeHeroUnlockRequested(actor) && running == 1 && KeHeroHasTarget(actor)) {
        if (Relock(actor))
            return HEROSTATE_LOCK_CHANGE_TARGET_WEAPON;
        if (BkUInt32 next = Pushed(actor, kPlain))
            return next;
        if (DoesNotFaceTarget(actor))
            return HEROSTATE_LOCK_ADJUST_TARGET_WEAPON;
        return GetId();
    }
    running = 1;
    Unlock(actor);
    return HEROSTATE_NORMAL_WAIT_WEAPON;
}

BkUInt32 KeHeroLockMoveWeaponState::NextState(GrActor* actor)
{
    if (OnMaterial(actor) || KeHeroUnlockRequested(actor)) {
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    }
    if (!KeHeroLockWantsToward(actor))
        return HEROSTATE_LOCK_WAIT_WEAPON;
    if (Relock(actor) || !KeHeroHasTarget(actor))
        return HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON;
    return GetId();
}

BkUInt32 KeHeroLockBackPedalWeaponState::NextState(GrActor* actor)
{
    if (OnMaterial(actor) || KeHeroUnlockRequested(actor)) {
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    }
    if (Relock(actor) || !KeHeroHasTarget(actor))
        return HEROSTATE_LOCK_CHANGE_TARGET_BACK_PEDAL_WEAPON;
    return KeHeroLockWantsAway(actor) ? GetId() : HEROSTATE_LOCK_WAIT_WEAPON;
}

BkUInt32 KeHeroLockStrafeLeftWeaponState::NextState(GrActor* actor)
{
    return Strafe(*this, actor, KeHeroLockWantsSidePositive, HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_LEFT_WEAPON);
}

BkUInt32 KeHeroLockStrafeRightWeaponState::NextState(GrActor* actor)
{
    return Strafe(*this, actor, KeHeroLockWantsSideNegative, HEROSTATE_LOCK_CHANGE_TARGET_STRAFE_RIGHT_WEAPON);
}

BkUInt32 KeHeroLockAdjustTargetWeaponState::NextState(GrActor* actor)
{
    if (KeHeroUnlockRequested(actor)) {
        Unlock(actor);
        return HEROSTATE_NORMAL_ROTATE_WEAPON;
    }
    if (Relock(actor) || !KeHeroHasTarget(actor))
        return HEROSTATE_LOCK_CHANGE_TARGET_WEAPON;
    if (BkUInt32 next = Pushed(actor, kPlain))
        return next;
    return FacesTarget(actor) ? HEROSTATE_LOCK_WAIT_WEAPON : GetId();
}

// Script only. Its deep-dust exit switches the aim target off as its
// siblings' do.
BkUInt32 KeHeroLockRotateWeaponState::NextState(GrActor* actor)
{
    if (OnMaterial(actor)) {
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    }
    // The target stays locked.
    if (KeHeroUnlockRequested(actor))
        return HEROSTATE_NORMAL_ROTATE_WEAPON;
    return FacesTarget(actor) ? HEROSTATE_LOCK_WAIT_WEAPON : GetId();
}

BkUInt32 KeHeroLockChangeTargetWeaponState::NextState(GrActor* actor)
{
    if (KeHeroUnlockRequested(actor)) {
        Unlock(actor);
        return HEROSTATE_NORMAL_ROTATE_WEAPON;
    }
    // The request is served by the state's own step.
    if (KeHeroLockRequested(actor))
        return GetId();
    if (FacesTarget(actor) && KeHeroFacesPoint(actor, KeHeroAimPoint) && !KeHeroRelockRequested(actor))
        return HEROSTATE_LOCK_WAIT_WEAPON;
    if (BkUInt32 next = Pushed(actor, kChanging))
        return next;
    return GetId();
}

BkUInt32 KeHeroLockChangeTargetMoveWeaponState::NextState(GrActor* actor)
{
    if (OnMaterial(actor)) {
        aimed = 0;
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    }
    if (KeHeroUnlockRequested(actor)) {
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON;
    }
    if (KeHeroLockRequested(actor))
        return KeHeroLockWantsToward(actor) ? GetId() : HEROSTATE_LOCK_WAIT_WEAPON;
    return KeHeroLockWantsToward(actor) ? GetId() : HEROSTATE_LOCK_CHANGE_TARGET_WEAPON;
}

// Its deep-dust exit switches the aim target off as its siblings' do.
BkUInt32 KeHeroLockChangeTargetBackPedalWeaponState::NextState(GrActor* actor)
{
    if (OnMaterial(actor)) {
        aimed = 0;
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    }
    if (KeHeroUnlockRequested(actor)) {
        aimed = 0;
        Unlock(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON;
    }
    if (KeHeroLockRequested(actor))
        return GetId();
    if (KeHeroLockWantsAway(actor)) {
        if (aimed != 1)
            return GetId();
        aimed = 0;
        return HEROSTATE_LOCK_BACK_PEDAL_WEAPON;
    }
    aimed = 0;
    return HEROSTATE_LOCK_CHANGE_TARGET_WEAPON;
}

BkUInt32 KeHeroLockChangeTargetStrafeLeftWeaponState::NextState(GrActor* actor)
{
    return ChangingStrafe(*this, actor, KeHeroLockWantsSidePositive, HEROSTATE_LOCK_STRAFE_LEFT_WEAPON);
}

// The mirror of the left one: a lock request, the only way out in play
// otherwise, is never true while the hero is locked.
BkUInt32 KeHeroLockChangeTargetStrafeRightWeaponState::NextState(GrActor* actor)
{
    return ChangingStrafe(*this, actor, KeHeroLockWantsSideNegative, HEROSTATE_LOCK_STRAFE_RIGHT_WEAPON);
}
