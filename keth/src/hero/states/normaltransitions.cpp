// NextState of the normal hero states: ordered tests, the first that holds
// decides, together with the fields it re-arms.
#include "kenormalstates.h"

#include "hero/keheropredicates.h"
#include "hero/vareksolvane.h"

#include "bklink.h"
#include "grdof.h"
#include "grheroactor.h"
#include "grmsstate.h"

BK_LINK_HOOK(normaltransitions)

namespace {

using namespace kehero;

GrHeroActor* Hero(GrActor* actor) { return actor ? BkCast<GrHeroActor>(actor) : nullptr; }

// Standing: no direction asked for (opposite arrows held together ask for
// none) and 50 and below counts as stopped.
bool Stopped(GrActor* actor)
{
    GrHeroActor* hero = Hero(actor);
    return !KeHeroPushes(actor) && !(hero && SpeedWord(hero) > 50.0f);
}

// A weapon change asked for and possible: the change skill entered.
bool StartWeaponChange(GrActor* actor)
{
    if (!KeHeroChangeWeaponPressed(actor))
        return false;
    GrMSState* change = ChangeSkill(actor);
    if (!change)
        return false;
    change->Enter();
    return true;
}

void LeaveWeaponChange(GrActor* actor)
{
    if (GrMSState* change = ChangeSkill(actor))
        change->Leave();
}

// A drop ahead (one situation test per height, stopping at the first match).
bool DropAhead(GrActor* actor)
{
    return KeHeroGetSituation(actor) == KE_SITUATION_DROP_ONE || KeHeroGetSituation(actor) == KE_SITUATION_DROP_TWO ||
           KeHeroGetSituation(actor) == KE_SITUATION_DROP_THREE;
}

BkUInt32 WaitNext(GrActor* actor)
{
    if (KeHeroLockRequested(actor))
        return HEROSTATE_LOCK_CHANGE_TARGET_WEAPON;
    if (KeHeroWantsToTurn(actor))
        return HEROSTATE_NORMAL_ROTATE_WEAPON;
    if (KeHeroPushes(actor))
        return HEROSTATE_NORMAL_MOVE_WEAPON;
    if (KeHeroMoveBlocked(actor) && KeHeroDetectWall(actor))
        return HEROSTATE_WALL_START_WEAPON;
    if (StartWeaponChange(actor))
        return HEROSTATE_NORMAL_CHANGE_WEAPON;
    if (KeHeroGetSituation(actor) == KE_SITUATION_LEDGE_ONE && KeHeroContextualActionPressed(actor))
        return HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON;
    if (KeHeroGetSituation(actor) == KE_SITUATION_LEDGE_TWO && KeHeroContextualActionPressed(actor))
        return HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON;
    if (DropAhead(actor) && KeHeroContextualActionPressed(actor))
        return HEROSTATE_NORMAL_JUMP_DOWN_WEAPON;
    if (KeHeroGetSituation(actor) == KE_SITUATION_CRATE && KeHeroContextualActionPressed(actor))
        return HEROSTATE_NORMAL_PREPARE_PUSH_PULL;
    if (KeHeroAtLadderBottom(actor) && KeHeroContextualActionPressed(actor))
        return HEROSTATE_START_CLIMB_LADDER;
    if (KeHeroAtLadderTop(actor) && KeHeroContextualActionPressed(actor))
        return HEROSTATE_START_GO_DOWN_LADDER;
    if (KeHeroSkarnStrikeRequested(actor))
        return HEROSTATE_NORMAL_SKARN_STRIKE;
    if (KeHeroLookAroundPressed(actor))
        return HEROSTATE_LOOK_AROUND;
    return HEROSTATE_NORMAL_WAIT_WEAPON;
}

}  // namespace

BkUInt32 KeHeroNormalWaitWeaponState::NextState(GrActor* actor)
{
    const BkUInt32 next = WaitNext(actor);
    if (next != GetId())
        started = 0;
    return next;
}

BkUInt32 KeHeroNormalMoveWeaponState::NextState(GrActor* actor)
{
    if (KeGetGroundMaterial(actor) != 0)
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    if (KeHeroSkarnStrikeRequested(actor))
        return HEROSTATE_NORMAL_SKARN_STRIKE;
    if (Stopped(actor))
        return HEROSTATE_NORMAL_WAIT_WEAPON;
    if (KeHeroWantsToTurn(actor))
        return HEROSTATE_NORMAL_ROTATE_WEAPON;
    if (KeHeroLockRequested(actor))
        return HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON;
    if (KeHeroMoveBlocked(actor) && KeHeroDetectWall(actor))
        return HEROSTATE_WALL_START_WEAPON;
    if (StartWeaponChange(actor))
        return HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON;
    // Walking into a ledge climbs it, over a drop jumps down: only where he
    // walks the way he faces, never the first frames of a walk that turns
    // him away from it (at 5 and 10 frames a second the turn handed over with
    // the face still ahead of him, and the arrow meant to walk him along its
    // foot climbed it).
    if (KeHeroGetSituation(actor) == KE_SITUATION_LEDGE_ONE && KeHeroWalksTheWayHeFaces(actor))
        return HEROSTATE_NORMAL_CLIMB_ONE_HEIGHT_WEAPON;
    if (KeHeroGetSituation(actor) == KE_SITUATION_LEDGE_TWO && KeHeroWalksTheWayHeFaces(actor))
        return HEROSTATE_NORMAL_CLIMB_TWO_HEIGHT_WEAPON;
    if (DropAhead(actor) && KeHeroWalksTheWayHeFaces(actor))
        return HEROSTATE_NORMAL_JUMP_DOWN_WEAPON;
    return GetId();
}

BkUInt32 KeHeroNormalRotateWeaponState::NextState(GrActor* actor)
{
    if (KeHeroSkarnStrikeRequested(actor))
        return HEROSTATE_NORMAL_SKARN_STRIKE;
    if (!KeHeroWantsToTurn(actor))
        return HEROSTATE_NORMAL_MOVE_WEAPON;
    if (KeHeroLockRequested(actor))
        return HEROSTATE_LOCK_CHANGE_TARGET_MOVE_WEAPON;
    if (StartWeaponChange(actor))
        return HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON;
    return GetId();
}

BkUInt32 KeHeroNormalChangeWeaponState::NextState(GrActor* actor)
{
    if (running == 0) {
        running = 1;
        started = 0;
        LeaveWeaponChange(actor);
        return HEROSTATE_NORMAL_WAIT_WEAPON;
    }
    if (KeHeroWantsToTurn(actor)) {
        running = 1;
        started = 0;
        return HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON;
    }
    if (KeHeroPushes(actor)) {
        running = 1;
        started = 0;
        return HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON;
    }
    return GetId();
}

BkUInt32 KeHeroNormalRotateChangeWeaponState::NextState(GrActor* actor)
{
    if (running == 0) {
        running = 1;
        LeaveWeaponChange(actor);
        return HEROSTATE_NORMAL_ROTATE_WEAPON;
    }
    if (KeHeroWantsToTurn(actor))
        return GetId();
    running = 1;
    return HEROSTATE_NORMAL_MOVE_CHANGE_WEAPON;
}

BkUInt32 KeHeroNormalMoveChangeWeaponState::NextState(GrActor* actor)
{
    if (running == 0) {
        running = 1;
        LeaveWeaponChange(actor);
        return HEROSTATE_NORMAL_MOVE_WEAPON;
    }
    if (Stopped(actor)) {
        running = 1;
        return HEROSTATE_NORMAL_CHANGE_WEAPON;
    }
    if (KeHeroWantsToTurn(actor)) {
        running = 1;
        return HEROSTATE_NORMAL_ROTATE_CHANGE_WEAPON;
    }
    return GetId();
}

BkUInt32 KeHeroLookAroundState::NextState(GrActor* actor)
{
    if (KeHeroLookAroundPressed(actor))
        return GetId();
    started = 0;
    return HEROSTATE_NORMAL_WAIT_WEAPON;
}

BkUInt32 KeHeroNormalSkarnStrikeState::NextState(GrActor* actor)
{
    if (running == 1)
        return GetId();
    running = 1;
    armed = 1;
    if (GrHeroActor* hero = Hero(actor))
        SetSkarnStrikeFlag(hero, 0);
    return HEROSTATE_NORMAL_WAIT_WEAPON;
}

BkUInt32 KeHeroNormalMoveWeaponInDustState::NextState(GrActor* actor)
{
    if (failed == 1) {
        failed = 0;
        return HEROSTATE_NORMAL_WAIT_WEAPON;
    }
    GrHeroActor* hero = Hero(actor);
    if (KeHeroPushes(actor) || (hero && SpeedWord(hero) > 50.0f)) {
        if (KeGetGroundMaterial(actor) == 0)
            return HEROSTATE_NORMAL_MOVE_WEAPON;
        return KeHeroWantsToTurn(actor) ? HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST : GetId();
    }
    return HEROSTATE_NORMAL_WAIT_WEAPON_IN_DUST;
}

BkUInt32 KeHeroNormalRotateWeaponInDustState::NextState(GrActor* actor)
{
    if (failed == 1) {
        failed = 0;
        return HEROSTATE_NORMAL_WAIT_WEAPON;
    }
    if (KeHeroWantsToTurn(actor))
        return GetId();
    return HEROSTATE_NORMAL_MOVE_WEAPON;
}

BkUInt32 KeHeroNormalWaitWeaponInDustState::NextState(GrActor* actor)
{
    if (KeHeroWantsToTurn(actor))
        return HEROSTATE_NORMAL_ROTATE_WEAPON_IN_DUST;
    if (KeHeroPushes(actor))
        return HEROSTATE_NORMAL_MOVE_WEAPON_IN_DUST;
    return GetId();
}

namespace {

// A one-visit step: stays while its skill runs, then re-armed to the wait.
BkUInt32 UntilDone(BkUInt32 self, BkInt32& running)
{
    if (running == 1)
        return self;
    running = 1;
    return HEROSTATE_NORMAL_WAIT_WEAPON;
}

}  // namespace

BkUInt32 KeHeroNormalClimbOneHeightWeaponState::NextState(GrActor*) { return UntilDone(GetId(), running); }

BkUInt32 KeHeroNormalClimbTwoHeightWeaponState::NextState(GrActor*) { return UntilDone(GetId(), running); }

BkUInt32 KeHeroNormalJumpDownWeaponState::NextState(GrActor*)
{
    if (running == 1)
        return GetId();
    started = 0;
    running = 1;
    return HEROSTATE_NORMAL_WAIT_WEAPON;
}

BkUInt32 KeHeroNormalPreparePushPullState::NextState(GrActor*)
{
    if (running == 1)
        return GetId();
    running = 1;
    return HEROSTATE_NORMAL_WAIT_PSUH_PULL;
}

// Holding the crate: the arrow pointing at it pushes it a step, the one
// pointing away pulls it. Space, pressed anew, lets go of it: without it a
// crate that can go neither way (against a wall, his back to another) would
// hold him there for good.
BkUInt32 KeHeroNormalWaitPsuhPullState::NextState(GrActor* actor)
{
    VarekSolvane* varek = AsVarek(actor);
    auto* crate = varek ? BkCast<GrCrateActor>(varek->m_crate.Get()) : nullptr;
    BkUInt32 next = GetId();
    if (KeHeroWantsForward(actor) && crate && crate->CanMove(WorldAt(actor))) {
        next = HEROSTATE_NORMAL_PUSH_CRATE;
    } else if (KeHeroWantsBackward(actor) && KeHeroCanPullCrate(actor)) {
        next = HEROSTATE_NORMAL_PULL_CRATE;
    } else if (heldSince >= 0.0 && heldSince < NowSeconds() && KeHeroContextualActionPressed(actor)) {
        if (varek)
            varek->m_crate.Release();
        next = HEROSTATE_NORMAL_WAIT_WEAPON;
    }
    if (next != GetId())
        heldSince = -1.0;
    return next;
}

// One step per take: the step walked, the crate is let go; the next step
// needs it taken again.
BkUInt32 KeHeroCrateStepState::NextState(GrActor* actor)
{
    if (running == 1)
        return GetId();
    running = 1;
    started = 0;
    if (VarekSolvane* varek = AsVarek(actor))
        varek->m_crate.Release();
    return HEROSTATE_NORMAL_WAIT_WEAPON;
}
