// Contact moves: before a movement skill applies a step it asks here whether
// the step is possible and how it bends along the walls it runs into. The
// actor's node is moved in place (trial step onto the ground, collision test,
// back to where it was), so nothing outside sees the trial.
//
// The node's collision set is tested at its root level (level 0): a
// character's root volume has to stand clear of the ground it walks on,
// since any contact that does not block the step still stops it.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

class GrActor;

// Tries `step` on the actor: 0 with a zero step when the ground refuses it
// (no ground, forbidden material, too steep) or it would overlap another
// animated actor; otherwise 1 with the step as allowed: unchanged when it
// meets nothing, bent along the blocking walls with 2 % to spare, or zero
// when it still touches something. The node ends where it started.
BkInt32 GrComputeContactMove(GrActor* actor, kit::V3d* step, float speed);
// 1 when the step is refused by the ground or meets anything, 0 when free;
// the node ends where it started.
BkInt32 GrIsMoveBlocked(GrActor* actor, const kit::V3d& step, float speed);
// 1 when the actor's collision set touches that of another animated actor
// within 1000 units.
BkInt32 GrIsBlockedByActor(GrActor* actor);
