// What the camera states decide and steer by: conditions over the hero the
// camera follows (its hero state, posture and target), tests of the player's
// camera commands, and readers that turn commands and mouse movement into
// the speeds the camera skills receive. Holding "CAMERA_FLY" makes every
// condition over the followed actor false except the target test, which
// sends the camera states to free flight.
#pragma once

#include "camera/kecameracommands.h"

#include "bktypes.h"

class GrActor;
class GrHeroActor;

// The camera's followed actor as a hero: alive and a hero, else null.
GrHeroActor* KeCameraFollowedHero(GrActor* camera);

// Conditions over the followed actor (1 true, 0 false).
BkInt32 KeCameraHasFollowedActor(GrActor* camera);
BkInt32 KeCameraIsHeroInState(GrActor* camera, BkUInt32 id);
BkInt32 KeCameraIsHeroInPosture(GrActor* camera, BkInt32 posture);
BkInt32 KeCameraHeroHasTarget(GrActor* camera);
BkInt32 KeCameraIsHeroInNormalPosture(GrActor* camera);
BkInt32 KeCameraIsHeroInWallPosture(GrActor* camera);
BkInt32 KeCameraIsHeroLockingTarget(GrActor* camera);
BkInt32 KeCameraIsNotLockingTarget(GrActor* camera);
BkInt32 KeCameraIsHeroInNormalWait(GrActor* camera);
BkInt32 KeCameraIsHeroStartingWall(GrActor* camera);
BkInt32 KeCameraIsHeroEndingWallLock(GrActor* camera);
BkInt32 KeCameraIsHeroEnteringLock(GrActor* camera);
BkInt32 KeCameraIsHeroMoving(GrActor* camera);

// Command tests.
BkInt32 KeCameraFreePressed();
BkInt32 KeCameraBehindPressed();
BkInt32 KeCameraArrowHorizontalPressed();
// A press of "CAMERA_RETIMING_PRESS" stamps the retiming press time (and
// answers 0); a "CAMERA_RETIMING_RELEASED" less than half a second of game
// time after it is a tap.
BkInt32 KeCameraRetimingTapped();
// "LOOK_AROUND" active more than half a second of game time after the
// retiming press.
BkInt32 KeCameraLookAroundHeld();
// The retiming press time (game-clock ticks; kept across stages).
BkInt64 KeCameraRetimingPressTime();
void KeCameraSetRetimingPressTime(BkInt64 ticks);

// Readers: speeds for the camera skills.
float KeCameraFreeLookPitch();
float KeCameraFreeLookYaw();
float KeCameraFlyForward();
float KeCameraFlySideways();
float KeCameraFlyVertical();
float KeCameraArrowHorizontal();
float KeCameraArrowVertical();
float KeCameraSettingMoveCamVertical();
float KeCameraSettingMoveCamHorizontal();
float KeCameraSettingMoveCamDepth();
float KeCameraSettingMoveAimVertical();
float KeCameraSettingMoveAimHorizontal();
float KeCameraSettingMoveAimDepth();
