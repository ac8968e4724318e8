// The hero's control predicates that the camera reads: whether the player
// pushes the hero toward its right or its left, and whether a relock (a
// change of target) was asked.
#pragma once

#include "hero/keheropredicates.h"

inline BkInt32 KeCameraHeroWantsLeft(GrActor* hero) { return KeHeroWantsLeft(hero); }
inline BkInt32 KeCameraHeroWantsRight(GrActor* hero) { return KeHeroWantsRight(hero); }
inline BkInt32 KeCameraHeroRelockRequested(GrActor* hero) { return KeHeroRelockRequested(hero); }
