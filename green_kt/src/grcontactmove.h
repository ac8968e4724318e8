// Contact moves: before a movement skill applies a step it asks here whether
// the step is possible and how it bends along the walls it runs into. The
// actor's node is moved in place (trial step onto the ground, collision test,
// back to where it was), so nothing outside sees the trial.
//
// The node's collision set is tested at its root level (level 0). Each
// touched triangle pushes the body from its point nearest a volume's centre
// towards that centre; a push within 45 degrees of straight up bears the body
// as ground does (a low step's edge, a slope's foot) and stops nothing. A
// contact stops only the part of a step that goes into it: along a wall, or
// away from it, the body is free, so a body that touches something is never
// held there. A body whose centre stands inside a solid (put there, or in a
// door that shut on it) is held by none of the faces behind it: it walks out
// through those it is in front of. Another character's body stops a step
// that ends in it unless the step takes the two centres apart: bodies meet
// where their finest volumes do (their parts and the boxes about their
// shapes, as drawn), not wherever the boxes about their root volumes do.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

class GrActor;
class W3dNode;

// Tries `step` on the actor: 0 with a zero step when the ground refuses it
// (no ground, forbidden material, too steep), it would end in another
// animated actor's body without taking the two apart, or it is no number;
// otherwise 1 with the step as allowed: unchanged when it goes into
// nothing, bent along the walls it goes into with 2 % to spare, or zero when
// the bent step still goes into a wall or a character (a corner). The
// triangles of `ignored` (a crate the actor pulls, which it stands in) are
// not looked at. The node ends where it started.
BkInt32 GrComputeContactMove(GrActor* actor, kit::V3d* step, float speed, const W3dNode* ignored = nullptr);
// 1 when the step is refused by the ground or its end touches anything that
// does not bear the body, 0 when free; the node ends where it started.
BkInt32 GrIsMoveBlocked(GrActor* actor, const kit::V3d& step, float speed);
// 1 when the step, taken as it is (no ground snap), would end in another
// animated actor's body without taking the two centres apart: the test by
// which the contact move refuses a step at a character. 0 for a step that
// is no number; the node ends where it started.
BkInt32 GrStepMeetsActor(GrActor* actor, const kit::V3d& step);
// 1 when the actor's collision set touches that of another animated actor
// within 1000 units at their root level (the boxes about their root
// volumes, 86 about a sample character's middle: wider than the bodies the
// contact move keeps apart).
BkInt32 GrIsBlockedByActor(GrActor* actor);
