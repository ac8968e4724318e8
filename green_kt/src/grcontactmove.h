// Contact moves: before a movement skill applies a step it asks here how far
// the body may go and how it slides along what it meets. The actor's node is
// moved in place (the ground snap of the step's end, then back to where it
// was), so nothing outside sees the trial.
//
// One rule for every body and every mover: the body (an upright capsule,
// grbodysweep.h, of one size whatever the pose: from the root collision
// sphere's lowest to its highest point, as wide as the trunk) is swept along
// the step and stops at the first thing it touches: the triangles of the
// level and of the solid props, and the other animated actors' bodies (their
// own capsules). What is left of the step slides along the touched surface,
// up to a few surfaces in turn; a corner stops it. Where the ground refuses
// the end, the edge of the ground that bears the body holds the step as a
// wall does (up to it, and on along it). A body that stands in
// something (put there, or a door shut on it) first comes out of it the least
// way, never across a face; out of another body it walks, a step's length a
// move at most. Level surfaces whose push leans less than 45 degrees from straight up
// bear the body as ground does and stop nothing: how high the feet may step
// and how steep they may stand is the ground snap's question
// (GrDofSurfaceProbe). Where a body stops does not depend on how long the
// steps are.
#pragma once

#include "bktypes.h"

#include "kit/types.h"

class GrActor;
class W3dNode;
struct GrCapsule;
class GrSweepSet;

// The body the node carries, standing where the node stands: an upright
// capsule from its collision set's root sphere's lowest point to its highest
// (as the sphere stands on the node unposed), as wide as the widest of its
// finest spheres (the trunk: limbs are thinner), the same whatever the pose;
// a set with no finer spheres is its root sphere. 1, or 0 without collision
// volumes.
BkInt32 GrGetBody(W3dNode* node, GrCapsule* body);
// What the contact move gathers about the actor's body standing as `body`:
// the level's and the solid props' triangles and the other animated actors'
// bodies within `reach` of it (the actor's own node left out).
void GrGatherAbout(GrActor* actor, const GrCapsule& body, float reach, GrSweepSet* set);

// Tries `step` on the actor: 0 with a zero step when it is no number (or
// longer than a million units: beyond every level), or when the ground
// refuses its end (no ground within reach, forbidden material, too steep)
// and the body gets nowhere along the ground's edge;
// otherwise 1 with the step as the body may take it: whole when it meets
// nothing, up to what it meets and on along it otherwise (a zero step when
// it goes straight into something it touches; the edge of the ground that
// bears it is met as a wall is, its end kept on that ground), after the way out of what the
// body stood in (out of another body, no further in all than the step's
// length; a zero step: a body put down, wholly out of it). Only the sideways part changes (the y given is kept). The
// triangles of `ignored` (a crate the actor pulls, which it stands in) are
// not looked at. The node ends where it started.
BkInt32 GrComputeContactMove(GrActor* actor, kit::V3d* step, float speed, const W3dNode* ignored = nullptr);
// As GrComputeContactMove, but the step keeps its own line: up to the first
// thing it meets (or the ground's edge) and no further, never slid along it (a move that holds its
// own way: the pull, walked backwards in line with the crate; the wall
// slide, along the wall behind).
BkInt32 GrComputeStraightMove(GrActor* actor, kit::V3d* step, float speed, const W3dNode* ignored = nullptr);
// As GrComputeStraightMove against the level and the solid props alone: the
// other characters' bodies are not looked at (a walk that keeps its line up
// to a face goes round a character all the same).
BkInt32 GrComputeLevelStraightMove(GrActor* actor, kit::V3d* step, float speed);
// The step taken: GrComputeStraightMove (`straight`) or GrComputeContactMove,
// and when it allows the step, the node put onto the ground at its end
// (GrDofSurfaceProbe), as the two one after the other answer and place it;
// the ground there is asked once where the move's own snap already found it.
// 0 when either refuses (the node where it was).
BkInt32 GrTakeContactMove(GrActor* actor, kit::V3d* step, float speed, BkInt32 straight,
                          const W3dNode* ignored = nullptr);
// The sideways part of `step` as the body may take it off the ground (a
// jump's flight): swept and slid as above, without the ground snap; the y
// given is kept. 0 with a zero step for a step that is no number (or beyond
// every level), else 1.
BkInt32 GrComputeSweptMove(GrActor* actor, kit::V3d* step, const W3dNode* ignored = nullptr);
// 1 when the step is refused by the ground or the body at its end overlaps
// the level where it does not bear it, 0 when free; the node ends where it
// started.
BkInt32 GrIsMoveBlocked(GrActor* actor, const kit::V3d& step, float speed);
// 1 when the actor's collision set touches that of another animated actor
// within 1000 units at their root level (the boxes about their root
// volumes, 86 about a sample character's middle: wider than the bodies the
// contact move keeps apart).
BkInt32 GrIsBlockedByActor(GrActor* actor);
