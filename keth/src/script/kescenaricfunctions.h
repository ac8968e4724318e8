// The functions of the `scenaric` module's table, by group. Each parses its
// argument tuple with the format text the table gives it.
#pragma once

#include "grpyfwd.h"

using KeScenaricFunction = PyObject* (*)(PyObject* args, const char* format);

// Actors under the scheduler (kescenaric.cpp).
PyObject* ScStartDebug(PyObject* args, const char* format);
PyObject* ScCreateActor(PyObject* args, const char* format);
PyObject* ScDeleteActor(PyObject* args, const char* format);
PyObject* ScSetExecute(PyObject* args, const char* format);
PyObject* ScSetControl(PyObject* args, const char* format);
PyObject* ScNeedStateUpdate(PyObject* args, const char* format);
PyObject* ScSetBeginEnd(PyObject* args, const char* format);
PyObject* ScSetFamily(PyObject* args, const char* format);
PyObject* ScGetFamily(PyObject* args, const char* format);
PyObject* ScRemoveActorFromGreen(PyObject* args, const char* format);
PyObject* ScAddActorToGreen(PyObject* args, const char* format);
PyObject* ScRemoveActorFromUpdating(PyObject* args, const char* format);
PyObject* ScAddActorToUpdating(PyObject* args, const char* format);

// Placement, queries and switches (kescenaricplacement.cpp).
PyObject* ScSetModel(PyObject* args, const char* format);
PyObject* ScGetAngleBetweenActors(PyObject* args, const char* format);
// The target may be a vertex or another actor, whose position is then used. It is read before
// anything changes, so a bad target leaves the actor alone. A node with neither scene nor parent
// joins the scene root first.
PyObject* ScSetPosition(PyObject* args, const char* format);
// An actor as target lends its own facing, not the direction towards it: if it faces (0, 0, 1),
// the first actor turns to (0, 0, 1) wherever the two stand.
PyObject* ScSetOrientation(PyObject* args, const char* format);
// For a GrAnimActor the ground height replaces y when the lookup succeeds: (5, 9, 2) over ground
// at 3 becomes (5, 3, 2). Otherwise y is kept as passed.
PyObject* ScSetCharacterPosition(PyObject* args, const char* format);
PyObject* ScGetPosition(PyObject* args, const char* format);
// An actor without a matrix gets a TypeError here, because the shared helper would answer (0, 0,
// 0), which is no direction.
PyObject* ScGetLookAt(PyObject* args, const char* format);
// Reads the world position of the first frame in the node's collision set, which need not be the
// actor's position. A missing node, frame or matrix raises TypeError.
PyObject* ScGetTargetPos(PyObject* args, const char* format);
PyObject* ScGetActorSpeed(PyObject* args, const char* format);
// The frame is reset to identity before the mark's matrix is combined in, so the former placement
// does not add to the new one. An unknown mark still answers None and leaves the frame as it was,
// while the angle and distance functions raise TypeError for it.
PyObject* ScSetTransformationWithMark(PyObject* args, const char* format);
// The flag lands on the node's collision set, not on the actor, and ScSetModel itself carries only
// position and heading over to a new node. Without a node the call does nothing and answers None.
PyObject* ScSetActorCollideable(PyObject* args, const char* format);
PyObject* ScSetOverWrittingBBoxRadius(PyObject* args, const char* format);
PyObject* ScStopOverWrittingBBox(PyObject* args, const char* format);
// The first item of the answer is 1 when the segment meets nothing or when the node it meets is
// the excluded actor's. None as the third argument excludes nothing.
PyObject* ScCastRayOnAllExcludingAnObject(PyObject* args, const char* format);
// True means the segment is clear, not that something was hit; a missing scene counts as clear.
PyObject* ScCastRayOnWorld(PyObject* args, const char* format);
// Both vectors are divided by their lengths, so the answer is a cosine: (2, 0, 0) and (7, 0, 0)
// give 14 / 14 = 1. A zero-length vector gives 0, the same answer as a right angle.
PyObject* ScComputeDotProduct(PyObject* args, const char* format);
PyObject* ScAttachActorToAnotherOne(PyObject* args, const char* format);
PyObject* ScDetachActorFromParent(PyObject* args, const char* format);
PyObject* ScAttachActorToBoneOfAnimActor(PyObject* args, const char* format);
PyObject* ScGetDistanceBetweenActors(PyObject* args, const char* format);
// The actor's reference distance is taken as a square: 25 is answered as 5, and zero or less as 0.
PyObject* ScGetDistanceToHero(PyObject* args, const char* format);
PyObject* ScGetDistanceBetweenVertex(PyObject* args, const char* format);
PyObject* ScGetAngleBetweenActorAndMark(PyObject* args, const char* format);
// Height is ignored: from (0, 10, 0) to a mark at (3, 0, 4) the answer is 5.
PyObject* ScGetDistanceBetweenActorAndMark(PyObject* args, const char* format);
PyObject* ScGetAngleBetweenActorAndVertex(PyObject* args, const char* format);
PyObject* ScGetDistanceBetweenActorAndVertex(PyObject* args, const char* format);
PyObject* ScIsActorLockable(PyObject* args, const char* format);
PyObject* ScSetActorLockable(PyObject* args, const char* format);
PyObject* ScSetActorUnlockable(PyObject* args, const char* format);
PyObject* ScSetAlwaysRenderable(PyObject* args, const char* format);

// Level data, stage, input, textures and 2D sounds (kescenariclevel.cpp).
PyObject* ScLoadLevel(PyObject* args, const char* format);
// The loader's int goes back to the script unchanged and is not turned into an exception, so the
// script has to look at it.
PyObject* ScLoadAStar(PyObject* args, const char* format);
PyObject* ScLoadScenaricData(PyObject* args, const char* format);
PyObject* ScLoadDofs(PyObject* args, const char* format);
// Writes 2 into the hero's state word, where ScLevelFailed writes 1, so the later of the two calls
// wins.
PyObject* ScLevelComplete(PyObject* args, const char* format);
PyObject* ScLevelFailed(PyObject* args, const char* format);
PyObject* ScStartStage(PyObject* args, const char* format);
PyObject* ScDisplayLoadingScreen(PyObject* args, const char* format);
// A missing frontend raises TypeError here, whereas ScDisplayLoadingScreen passes over it and
// answers None.
PyObject* ScPrealoadStageData(PyObject* args, const char* format);
PyObject* ScPushCommandContext(PyObject* args, const char* format);
PyObject* ScPopCommandContext(PyObject* args, const char* format);
PyObject* ScPyOpenTextureDictionary(PyObject* args, const char* format);
PyObject* ScPyCloseTextureDictionary(PyObject* args, const char* format);
// The source holds a creation reference that ReleaseSound gives back when the wrapper goes, or at
// once if no wrapper could be made. Without a game listener the source stays unattached until
// ScStart2dSound tries again.
PyObject* ScCreate2dSound(PyObject* args, const char* format);
PyObject* ScStart2dSound(PyObject* args, const char* format);
PyObject* ScStop2dSound(PyObject* args, const char* format);
// The volume is clamped to -10000..0 before it is set: 500 becomes 0 and -20000 becomes -10000.
PyObject* ScSoundSetVolume(PyObject* args, const char* format);

// Events, path finding, random numbers and time (kescenaricevents.cpp).
PyObject* ScAddEventActor(PyObject* args, const char* format);
PyObject* ScAddEventState(PyObject* args, const char* format);
PyObject* ScRemoveEventActor(PyObject* args, const char* format);
PyObject* ScRemoveEventState(PyObject* args, const char* format);
PyObject* ScSendEvent(PyObject* args, const char* format);
PyObject* ScEmitSound(PyObject* args, const char* format);
PyObject* ScGetActorsInRange(PyObject* args, const char* format);
PyObject* ScFindPath(PyObject* args, const char* format);
PyObject* ScNewFindPathInit(PyObject* args, const char* format);
PyObject* ScNewFindPathLoop(PyObject* args, const char* format);
PyObject* ScIsPointInAStarBase(PyObject* args, const char* format);
PyObject* ScIsSegmentInAStarBase(PyObject* args, const char* format);
PyObject* ScGetIntegerRandom(PyObject* args, const char* format);
PyObject* ScGetUniformRandom(PyObject* args, const char* format);
PyObject* ScGetGaussianRandom(PyObject* args, const char* format);
PyObject* ScGetGameTime(PyObject* args, const char* format);
// The incremental path search's sharing back to its start (a new stage's module).
void KeScenaricResetPathSharing();

// Special effects, the screen fader and the cinematic strips (kescenaricsfx.cpp).
PyObject* ScSfx(PyObject* args, const char* format);
PyObject* ScScreenFade(PyObject* args, const char* format);
PyObject* ScStripsAppear(PyObject* args, const char* format);
PyObject* ScStripsDisappear(PyObject* args, const char* format);

// Combat, items, objectives and the HUD (kescenariccombat.cpp).
PyObject* ScGetHitPoints(PyObject* args, const char* format);
PyObject* ScSetHitPoints(PyObject* args, const char* format);
PyObject* ScGetMaxHitPoints(PyObject* args, const char* format);
PyObject* ScSetMaxHitPoints(PyObject* args, const char* format);
PyObject* ScGetNumAmmo(PyObject* args, const char* format);
PyObject* ScSetNumAmmo(PyObject* args, const char* format);
PyObject* ScShoot(PyObject* args, const char* format);
PyObject* ScAddToInventory(PyObject* args, const char* format);
PyObject* ScRemoveFromInventory(PyObject* args, const char* format);
PyObject* ScAddToEquipment(PyObject* args, const char* format);
PyObject* ScRemoveFromEquipment(PyObject* args, const char* format);
PyObject* ScIsItemInInventory(PyObject* args, const char* format);
PyObject* ScIsItemInEquipment(PyObject* args, const char* format);
PyObject* ScSetObjectInHand(PyObject* args, const char* format);
PyObject* ScAddObjective(PyObject* args, const char* format);
PyObject* ScSetObjectiveComplete(PyObject* args, const char* format);
PyObject* ScSetObjectivesTitle(PyObject* args, const char* format);
PyObject* ScLogMessage(PyObject* args, const char* format);
PyObject* ScSetBoarcontrolTimerValue(PyObject* args, const char* format);
PyObject* ScSetBoarcontrolTimerBlink(PyObject* args, const char* format);
PyObject* ScGetCodeState(PyObject* args, const char* format);

// The camera and forced states (kescenariccamera.cpp).
PyObject* ScSetCamera(PyObject* args, const char* format);
PyObject* ScSetCameraFollowedActor(PyObject* args, const char* format);
PyObject* ScSetCameraPairOfFollowedActors(PyObject* args, const char* format);
PyObject* ScSetCameraState(PyObject* args, const char* format);
PyObject* ScSetCPlusPlusHeroState(PyObject* args, const char* format);
PyObject* ScSetCameraBackgroundColor(PyObject* args, const char* format);
PyObject* ScIsActorInCameraFov(PyObject* args, const char* format);
PyObject* ScIsSphereInCameraFov(PyObject* args, const char* format);
PyObject* ScGetActorCameraTargetPosition(PyObject* args, const char* format);
PyObject* ScGetActorCameraTargetAt(PyObject* args, const char* format);

// The save (kescenaricsaves.cpp).
PyObject* ScSaveCreate(PyObject* args, const char* format);
PyObject* ScSaveOpen(PyObject* args, const char* format);
PyObject* ScSaveClose(PyObject* args, const char* format);
PyObject* ScSaveStore(PyObject* args, const char* format);
PyObject* ScSaveStoreString(PyObject* args, const char* format);
PyObject* ScSaveStoreInteger(PyObject* args, const char* format);
PyObject* ScSaveRestoreString(PyObject* args, const char* format);
PyObject* ScSaveRestoreInteger(PyObject* args, const char* format);
PyObject* ScSaveHeroData(PyObject* args, const char* format);
PyObject* ScLoadHeroData(PyObject* args, const char* format);
PyObject* ScSaveHeroInventory(PyObject* args, const char* format);
PyObject* ScSaveHeroEquipment(PyObject* args, const char* format);
PyObject* ScGetSaveName(PyObject* args, const char* format);
