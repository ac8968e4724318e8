// What the generated skills share: the parameter block of their actor, the
// game clock in ticks, the writers the generated configuration parsers and
// script functions use beside the slot setters, the footstep test of the
// movement skills, the foot-marker times of an animation, and small vector
// helpers. The skill classes themselves are generated from the .mst units of
// keth/src/skills/units by tools/mstgen.py (docs/skills.md).
#pragma once

#include "bktypes.h"
#include "grpyfwd.h"
#include "grskillset.h"

#include "kit/types.h"

class GrActor;
class GrMSState;
class RdAnim;
class RdAnimController;
class RdAnimChannelData;
class W3dNode;

// The foot-marker keys of the locomotion animations.
constexpr BkInt32 kKeRightFootMarker = 9;
constexpr BkInt32 kKeLeftFootMarker = 4;
// Below this speed a footstep is a walking step, from it a running step.
constexpr float kKeRunningStepSpeed = 200.0f;
// The fade of skill animations, in seconds.
constexpr float kKeSkillBlendSeconds = 0.5f;

// The configuration of a skill's Init: 1 for a tuple (and for none when
// `required` is 0: a skill made from code without configuration); otherwise
// 0 with TypeError "the skill configuration must be a tuple".
BkInt32 KeCheckConfiguration(PyObject* configuration, BkInt32 required = 1);

// The script function of skills without run-time parameters: takes any
// arguments, reads none and returns None.
PyObject* KeReturnNone(PyObject* self, PyObject* args);

// The real arguments of the generated script functions and configurations,
// checked after parsing (`position` counts from 1, as the parser's messages
// do). A value a float holds: 1; NaN, an infinity or a value beyond the
// float range (which would turn into an infinity): 0 with ValueError
// "<function>() argument <position> must be a finite float, not <value>".
BkInt32 KeFloatArgument(const char* function, BkInt32 position, double value);
// A real that is finite (any size: it is saturated into an integer slot):
// 1; otherwise 0 with ValueError "... must be a finite number, not <value>".
BkInt32 KeFiniteArgument(const char* function, BkInt32 position, double value);

// The parameter block of the skill's actor, or null without a skill set.
GrSkillParameters* KeParameters(const GrMSState* skill);
// Writers beside the slot setters (each raises bit 0x20).
void KeSetSkillVectorPart(GrActor* actor, BkInt32 slot, BkInt32 component, float value);
void KeSetSkillInteger(GrActor* actor, BkInt32 slot, BkInt32 value);

// The game clock: its time in ticks (0 without a clock), and a duration in
// ticks (the integer part of seconds x frequency, saturated).
BkInt64 KeNow();
BkInt64 KeTicks(double seconds);
// now + seconds in ticks, saturated at the ends of the clock's range.
BkInt64 KeTimeAfter(double seconds);
// Ticks to seconds.
float KeSeconds(BkInt64 ticks);

// A blend duration from a script: a negative one or one that is not finite
// is no blend.
float KeBlendSeconds(float seconds);

// The actor's node, its world position and forward (at) vector.
W3dNode* KeNodeOf(GrActor* actor);
kit::V3d KeWorldPosition(GrActor* actor);
kit::V3d KeForward(GrActor* actor);
// The horizontal part of v normalised; (0, 0, 1) when neither |x| nor |z|
// exceeds 0.01.
kit::V3d KeFlatDirection(const kit::V3d& v);
// v scaled to length `length` (also when its squared length overflows a
// float); the zero vector for a vector of length 0 or one that is not finite.
kit::V3d KeScaledTo(const kit::V3d& v, float length);
// A straight move's direction: v normalised when any of its components
// exceeds 0.01 in size; (0, 0, 1) otherwise (or when v is not finite).
kit::V3d KeMoveDirection(const kit::V3d& v);
// A straight move's speed: a negative speed (or one that is not a number)
// moves at 1.0.
float KeMoveSpeed(float speed);
// A vector slot of the block as a vector.
kit::V3d KeVectorSlot(const GrSkillParameters& p, BkInt32 slot);

// A straight move at a constant speed over a distance (the fly skills' and
// the burrowing creature's moves), started from the block: direction in
// vector slot 0, orientation in vector slot 1, speed in numeric slot 0 and
// distance in numeric slot 1. The remaining distance is the distance, or the
// smallest positive float (which ends the move at once) for one below -0.01
// or not a number; the speed as KeMoveSpeed, the direction as
// KeMoveDirection. When the distance's size is above 0.01 the velocity is
// speed x direction and the actor's node faces the orientation flattened;
// otherwise velocity and facing stay as they were.
void KeStartStraightMove(GrActor* actor, const GrSkillParameters& p, float& remaining, float& speed,
                         kit::V3d& velocity);
// One step of that move over `dt` seconds: the actor's node moves by
// velocity x dt and the remaining distance drops by speed x dt; a step that
// reaches the end has its velocity rescaled to the distance left and lands
// exactly on it (0 remaining). 0 without a node (nothing moved), else 1.
BkInt32 KeStepStraightMove(GrActor* actor, float dt, float& remaining, float speed, kit::V3d& velocity);

// A ground move's step of `seconds` bent by the contact move
// (GrComputeContactMove, `seconds` as its speed): up to the walls and
// characters it runs into and along them. The bent step back to a velocity
// over the same time (a step without game time keeps the velocity). Returns
// the bent step.
kit::V3d KeBendStep(GrActor* actor, kit::V3d* step, kit::V3d* velocity, float seconds);
// A step of root motion taken as a body takes it: bent by the contact move,
// then onto the ground (GrDofSurfaceProbe); a step of nothing only onto the
// ground. 0 when the ground refuses the bent step (the actor stays), else 1.
BkInt32 KeStepAsABody(GrActor* actor, kit::V3d step, float seconds);
// A step of a body carried off the ground (onto a ladder, over an edge): its
// height as given, never undone by a ground snap, and its sideways part
// swept (GrComputeSweptMove: up to what it meets and along it). A rising step
// rises before it goes sideways and a falling one goes sideways before it
// falls, so that a body stepping over an edge clears it. 0 for a step that
// is no number (nothing moves) or whose sideways part the sweep refuses
// (beyond every level: only the height is taken), else 1.
BkInt32 KeStepOffTheGround(GrActor* actor, kit::V3d step);
// The root motion of a played animation (rdanim.h) between two times of its
// play, in seconds of the animation's own time, turned into the world by the
// actor's node as it stands: the step that carries the node with the body
// the animation draws. Nothing without an animation.
kit::V3d KeRootMotionBetween(GrActor* actor, const RdAnim* anim, float from, float to);

// The times (ticks from the start) of the animation's foot markers of keys
// 9 and 4; 0 for a marker it lacks and for an animation the animation
// library cannot give. 1 when the library gave the animation.
BkInt32 KeFootMarkerTimes(const BkString& animation, BkInt64* rightFoot, BkInt64* leftFoot);

// The footstep test of the movement skills: for event kind 0, the ground
// under the actor's footstep point decides the logical material whose
// running step (speed at least 200) or walking step is played. Nothing for
// another kind, without ground or without a handler for the material.
void KeFootstepTest(GrMSState* skill, BkInt32 kind, float speed);
// The footstep for event kind 0 with the ground looked for with that factor:
// the material's running step when `running`, else its walking step.
void KeFootstepWith(GrMSState* skill, BkInt32 kind, float groundFactor, BkInt32 running);

// The animation controller of the skill's actor and a channel's data on it
// (null when either is missing).
RdAnimController* KeController(GrActor* actor);
RdAnimChannelData* KeChannelData(GrActor* actor, BkUInt16 channelId);
// The controller posted the event this frame.
BkInt32 KeEventPosted(GrActor* actor, BkInt32 eventId);
