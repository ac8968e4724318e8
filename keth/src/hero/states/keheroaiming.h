// The aiming steps the hero states share: which candidate becomes the locked
// target on a change of target, and the hero's own aim target locked along a
// direction when no candidate is held.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

class GrHeroActor;

// How a change of target picks among the candidates when one is held: the
// wall states take the first one that is not held, the change-target states
// the one after it in the scheduler's order (so repeated requests go round).
enum class KeTargetChoice { Wall, ChangeTarget };

// The lock candidates (KeHeroCollectTargets) the hero has a line of sight to
// (one behind a wall is never locked) looked over: none changes nothing;
// without a live locked target, or with one that is no candidate, a
// character fighting the hero comes first, then one in view, and among
// those the one least off the hero's facing and the view's centre is
// locked; with a candidate held, the choice decides, and the change-target
// choice clears `aimed` (when given).
void KeHeroReselectTarget(GrHeroActor* hero, KeTargetChoice choice, BkInt32* aimed);

// The hero's aim target locked, made active and placed along the flat
// direction of `offset` (its vertical part dropped; normalised when a
// horizontal part exceeds 0.01).
void KeHeroLockAimTargetAlong(GrHeroActor* hero, const kit::V3d& offset);

// KeHeroAimPoint back to the origin, as at start-up (for tests).
void KeHeroResetAimPoint();
