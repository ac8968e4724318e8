// The senses: whether an actor is within a distance of another, sees it (a
// horizontal field of view of 120 degrees, then a line of sight in the
// scene), stands in a trigger box, and how timers run down. The scheduler's
// event dispatch asks them for each registered entry of an actor and each
// candidate; scripts ask the sight test through `DoesActorSeesActor`; the
// console command `ShadowMan` hides the hero from the sight tests.
#pragma once

#include "bktypes.h"

namespace kit {
class Frame;
}
class GrActor;
class W3dNode;

// 1 when the target's node lies within 60 degrees either side of the
// frame's forward axis (in the frame's x-z plane, at any height) and a line
// of sight from the frame reaches it (`excluded` is ignored by the cast).
BkInt32 GrActorSeesActor(kit::Frame* frame, GrActor* target, W3dNode* excluded);

// Event tests: A owns the entry, B is the candidate, `parameter` the
// entry's parameter (a squared distance, or a timer's countdown).
BkInt32 GrDistanceInTest(GrActor* a, GrActor* b, float& parameter);

// The distance-in test for one actor against many candidates: what stays the
// same from one candidate to the next (the hero, the actor's node, its scene
// and position) is read by Aim, which is called again whenever a script may
// have changed them.
class GrDistanceProbe {
public:
    void Aim(GrActor* actor);
    // 1 when the candidate lies within the squared distance `limit`.
    BkInt32 Within(GrActor* candidate, float limit) const;

private:
    GrActor* m_actor = nullptr;
    GrActor* m_hero = nullptr;
    W3dNode* m_node = nullptr;
    bool m_inScene = false;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
};

BkInt32 GrDistanceOutTest(GrActor* a, GrActor* b, float& parameter);
BkInt32 GrSightTest(GrActor* a, GrActor* b, float& parameter);
BkInt32 GrContextTest(GrActor* a, GrActor* b, float& parameter);
BkInt32 GrInBoxTest(GrActor* a, GrActor* b, float& parameter);
// Lowers the countdown by the game clock's frame delta; always 1.
BkInt32 GrTimerTest(GrActor* a, GrActor* b, float& parameter);

// The hero invisibility switch of `ShadowMan` (for the process).
BkInt32 GrIsHeroInvisible();
void GrSetHeroInvisible(BkInt32 on);

// What the in-box test needs of the trigger-box actor: installed by the box
// actor's class (null leaves every in-box test at 0).
struct GrBoxHooks {
    // 1 when the actor is a trigger box.
    BkInt32 (*isBox)(GrActor* actor);
    // 1 when the world point lies in the box.
    BkInt32 (*contains)(GrActor* box, const float point[3]);
};
void GrSetBoxHooks(const GrBoxHooks* hooks);
