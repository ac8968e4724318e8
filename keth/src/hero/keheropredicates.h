// The hero control predicates: free functions the hero states' transitions
// test, each taking the hero. Input goes through the controller manager's
// commands (0 while input is disabled), geometry through the hero node's
// world placement and collision queries. Several answers are cached per
// game-clock time value, so every caller of one frame gets the same answer.
//
// The caches, the lock window, the change-target delay and the weapon-name
// rotation are process-wide and outlive stages; KeHeroResetControlState puts
// them back as at start-up (for tests).
#pragma once

#include "bkref.h"
#include "bktypes.h"
#include "bktypes.h"

#include "kit/types.h"

#include <vector>

class GrActor;

// Contextual situations (VarekSolvane::m_situation).
constexpr BkInt32 KE_SITUATION_NONE = 0;
constexpr BkInt32 KE_SITUATION_LEDGE_ONE = 1;  // a ledge 100 up
constexpr BkInt32 KE_SITUATION_LEDGE_TWO = 2;  // a ledge 200 up
constexpr BkInt32 KE_SITUATION_DROP_ONE = 3;   // drops of 100, 200, 300
constexpr BkInt32 KE_SITUATION_DROP_TWO = 4;
constexpr BkInt32 KE_SITUATION_DROP_THREE = 5;
constexpr BkInt32 KE_SITUATION_CRATE = 6;      // a crate to push or pull in front
constexpr BkInt32 KE_SITUATION_LADDER = 7;     // a ladder end in reach

// Input.
BkInt32 KeHeroAnyDirectionPressed(GrActor* hero);
BkInt32 KeHeroUpPressed(GrActor* hero);
BkInt32 KeHeroDownPressed(GrActor* hero);
BkInt32 KeHeroRightPressed(GrActor* hero);
BkInt32 KeHeroLeftPressed(GrActor* hero);
BkInt32 KeHeroRollPressed(GrActor* hero);
BkInt32 KeHeroChangeWeaponPressed(GrActor* hero);
BkInt32 KeHeroLookAroundPressed(GrActor* hero);
// 1 while "CMD_CONTEXTUAL_ACTION" is active.
BkInt32 KeHeroContextualActionPressed(GrActor* hero);
BkInt32 KeHeroSkarnStrikeRequested(GrActor* hero);
// Lock timing: a quick UNLOCK then LOCK within the change-target delay
// relocks (changes target) instead of dropping the lock; UNLOCK held for the
// whole delay drops it (a short tap of UNLOCK alone does nothing).
BkInt32 KeHeroLockRequested(GrActor* hero);
BkInt32 KeHeroRelockRequested(GrActor* hero);
BkInt32 KeHeroUnlockRequested(GrActor* hero);

// Direction: the unit direction the arrows ask for, read in the frame kept
// since they went down (kearrowframe.h: the camera's as it stood then, or the
// lock frame), and its magnitude (1.0 with RUN, 0.35 without, 0 with no
// direction).
float KeHeroGetWantedDirection(GrActor* hero, kit::V3d* out);
// 1 when the arrows held ask for a direction: opposite keys held together
// (up and down, left and right) cancel out and ask for none.
BkInt32 KeHeroPushes(GrActor* hero);
BkInt32 KeHeroWantsToTurn(GrActor* hero);
// 1 when the arrows held walk the hero the way he faces, within
// kKeHeadingTolerance degrees: a ledge or a drop before him is one he walks
// into, not one he is still turning away from. (The turn hands over to the
// walk up to a frame's turn short of the way asked, 96 degrees at 5 frames a
// second, 16 at 30: a ledge ahead of him then depended on the frame rate.)
constexpr float kKeHeadingTolerance = 20.0f;
BkInt32 KeHeroWalksTheWayHeFaces(GrActor* hero);
BkInt32 KeHeroWantsForward(GrActor* hero);
BkInt32 KeHeroWantsBackward(GrActor* hero);
BkInt32 KeHeroWantsAlongFacing(GrActor* hero);
BkInt32 KeHeroWantsLeft(GrActor* hero);
BkInt32 KeHeroWantsRight(GrActor* hero);
BkInt32 KeHeroFacesNode(GrActor* hero, GrActor* target);
BkInt32 KeHeroDoesNotFaceNode(GrActor* hero, GrActor* target);
BkInt32 KeHeroFacesPoint(GrActor* hero, const kit::V3d& point);

// The wanted direction in the lock frame (x along the side axis, z toward
// the target); its magnitude, 0 without a live target or a direction.
float KeHeroWantedDirectionToTarget(GrActor* hero, kit::V3d* out);
BkInt32 KeHeroLockWantsSidePositive(GrActor* hero);
BkInt32 KeHeroLockWantsSideNegative(GrActor* hero);
BkInt32 KeHeroLockWantsAway(GrActor* hero);
BkInt32 KeHeroLockWantsToward(GrActor* hero);

// Targets.
BkInt32 KeHeroHasTarget(GrActor* actor);
// The scheduler's lock candidates from the hero's position along its facing.
BkInt32 KeHeroCollectTargets(GrActor* hero, std::vector<BkRef>* out);
BkInt32 KeHeroAnyTargetAvailable(GrActor* hero);

// Geometry.
BkInt32 KeHeroDetectWall(GrActor* hero);
void KeHeroGetDetectedWall(kit::V3d* point, kit::V3d* normal);
// The wall the last probe found forgotten (each stage starts with none).
void KeHeroForgetWall();
BkInt32 KeHeroMoveBlocked(GrActor* hero);
BkInt32 KeHeroSideLineFree(GrActor* hero, float distance);
BkInt32 KeHeroFreeAlongRight(GrActor* hero);
BkInt32 KeHeroFreeAlongLeft(GrActor* hero);
BkInt32 KeHeroCanStepForward(GrActor* hero);
BkInt32 KeHeroWallEndTest(GrActor* hero, BkInt32 side);
BkInt32 KeHeroWallSideTest(GrActor* hero, BkInt32 side);
BkInt32 KeStateCodeIs4(BkInt32 code);
BkInt32 KeStateCodeNot2Or3(BkInt32 code);
BkInt32 KeHeroCanPullCrate(GrActor* hero);
// The ground triangle's logical material under the actor when it is deep
// dust (1 to 4), else 0.
BkInt32 KeGetGroundMaterial(GrActor* actor);

// Situations (aged: reported once seen for more than 0.5 s).
BkInt32 KeHeroGetSituation(GrActor* actor);
BkInt32 KeHeroAtLadderTop(GrActor* actor);
BkInt32 KeHeroAtLadderBottom(GrActor* actor);
// The two classifiers the hero runs in its normal wait, move and turn states.
BkInt32 KeHeroClassifyFront(GrActor* hero);
BkInt32 KeHeroClassifyLadder(GrActor* hero);
// 1 when the hero stands before a crate's face within reach, facing it (the
// crate the front classifier takes in the wait), whatever state he is in;
// it sets neither the situation nor the crate reference.
BkInt32 KeHeroFacesCrateInReach(GrActor* hero);

// The next weapon name of the rotation while CHANGE_WEAPON is active ("Skarn",
// "Vexel", ...); the string is left alone otherwise.
void KeHeroNextWeaponName(BkString* out);

// The change-target delay in seconds (set_change_target_delay).
float KeHeroGetChangeTargetDelay();

// Caches, lock window, delay, rotation index, detected wall and the missing
// skill reports back to their start-up values (for tests).
void KeHeroResetControlState();
