// The hero's control predicates that the camera reads: whether the player
// pushes the hero toward its right or its left, and whether a relock (a
// change of target) was asked. They belong to the hero's controls; in a
// program built without them the calls are skipped, and the camera sees no
// push and no relock.
#pragma once

#include "bktypes.h"

class GrActor;

BkInt32 KeHeroWantsLeft(GrActor* hero) __attribute__((weak));
BkInt32 KeHeroWantsRight(GrActor* hero) __attribute__((weak));
BkInt32 KeHeroRelockRequested(GrActor* hero) __attribute__((weak));

// Whether the hero's control predicates are part of the program.
inline bool KeCameraHeroControlsPresent()
{
    return KeHeroWantsLeft != nullptr && KeHeroWantsRight != nullptr && KeHeroRelockRequested != nullptr;
}
inline BkInt32 KeCameraHeroWantsLeft(GrActor* hero) { return KeHeroWantsLeft ? KeHeroWantsLeft(hero) : 0; }
inline BkInt32 KeCameraHeroWantsRight(GrActor* hero) { return KeHeroWantsRight ? KeHeroWantsRight(hero) : 0; }
inline BkInt32 KeCameraHeroRelockRequested(GrActor* hero)
{
    return KeHeroRelockRequested ? KeHeroRelockRequested(hero) : 0;
}
