// The senses: whether an actor is within a distance of another, sees it (a
// horizontal field of view of 120 degrees, then a line of sight in the
// scene), stands in a trigger box, and how timers run down. The scheduler's
// event dispatch asks them for each registered entry of an actor and each
// candidate; scripts ask the sight test through `DoesActorSeesActor`; the
// console command `ShadowMan` hides the hero from the sight tests.
#pragma once

#include "bktypes.h"
#include "bkvector.h"

#include "kit/frame.h"
#include "kit/types.h"

#include <cstdint>
#include <limits>
#include <vector>
class GrActor;
class W3dNode;

// 1 when the target's node lies within 60 degrees either side of the
// frame's forward axis (in the frame's x-z plane, at any height) and a line
// of sight from the frame reaches it (`excluded` is ignored by the cast).
BkInt32 GrActorSeesActor(kit::Frame* frame, GrActor* target, W3dNode* excluded);

// Event tests: A owns the entry, B is the candidate, `parameter` the
// entry's parameter (a squared distance, or a timer's countdown).
BkInt32 GrDistanceInTest(GrActor* a, GrActor* b, float& parameter);

// Where an actor stands, as the event dispatch reads it: whether it is on
// the stage (in the spy's active list), whether it has a node, whether that
// node is in a scene, and then the position of the node's frame (the origin
// for a node without a frame).
struct GrPlace {
    kit::V3d position{0.0f, 0.0f, 0.0f};
    BkUInt32 epoch = 0;  // GrPositionCache's use
    bool onStage = false;
    bool hasNode = false;
    bool inScene = false;
};
GrPlace GrPlaceOf(GrActor* actor);

// The places of a fixed list of actors, each read when first asked for and
// kept while the kit's placement generation stays the same (no frame moved,
// came or went, no node changed scene or frame, no actor changed node or
// joined or left the stage): the answers are those of a fresh read even
// when a script moved an actor between two questions.
class GrPositionCache {
public:
    explicit GrPositionCache(size_t count) : m_places(count) {}
    // The place of `actor`, the list's actor at `index`.
    const GrPlace& At(size_t index, GrActor* actor)
    {
        Sync();
        return Cached(index, actor);
    }
    // Forgets the places when the kit's placement generation moved; then,
    // until the next change, Cached answers as At.
    void Sync()
    {
        const uint64_t now = kit::Frame::PlacementGeneration();
        if (now != m_generation)
            Forget(now);
    }
    const GrPlace& Cached(size_t index, GrActor* actor)
    {
        GrPlace& place = m_places[index];
        if (place.epoch != m_epoch)
            Read(place, actor);
        return place;
    }
    // How many places were read since the cache was made (for tests).
    size_t Reads() const { return m_reads; }

private:
    void Forget(uint64_t generation);
    void Read(GrPlace& place, GrActor* actor);

    std::vector<GrPlace> m_places;
    uint64_t m_generation = 0;  // the kit's counts start at 1
    BkUInt32 m_epoch = 1;       // a place of another epoch is read again
    size_t m_reads = 0;
};

// The distance-in test for one actor against many candidates: what stays the
// same from one candidate to the next (the hero, the actor's node, its scene
// and position) is read by Aim, which is called again whenever a script may
// have changed them.
class GrDistanceProbe {
public:
    void Aim(GrActor* actor);
    // 1 when the candidate lies within the squared distance `limit`.
    BkInt32 Within(GrActor* candidate, float limit) const { return Within(candidate, GrPlaceOf(candidate), limit); }
    // The same, the candidate's place already read (GrPositionCache).
    BkInt32 Within(GrActor* candidate, const GrPlace& place, float limit) const
    {
        float d;
        if (!Measure(candidate, place, &d))
            d = HeroDistance(candidate == m_hero ? m_actor : candidate);
        return d <= limit ? 1 : 0;
    }
    // The squared distance the test compares for the candidate (NaN where it
    // answers 0 whatever the limit); false when the test reads a distance to
    // the hero, which the actor keeps and only a test at the time may read.
    bool Measure(GrActor* candidate, const GrPlace& place, float* squared) const
    {
        if (!m_node || !place.hasNode) {
            *squared = std::numeric_limits<float>::quiet_NaN();
            return true;
        }
        if (candidate == m_hero || m_actor == m_hero)
            return false;
        *squared = m_inScene && place.inScene ? DistanceSquared(place) : std::numeric_limits<float>::quiet_NaN();
        return true;
    }

    // The actor has a node in a scene and is not the hero: a candidate that
    // is not the hero and stands in a scene is measured by DistanceSquared.
    bool Placed() const { return m_node && m_inScene && m_actor != m_hero; }
    float DistanceSquared(const GrPlace& place) const { return BkDistanceSquared(m_position, place.position); }

private:
    static float HeroDistance(GrActor* actor);

    GrActor* m_actor = nullptr;
    GrActor* m_hero = nullptr;
    W3dNode* m_node = nullptr;
    bool m_inScene = false;
    kit::V3d m_position{0.0f, 0.0f, 0.0f};
};

// The distance tests of one actor against every actor of a fixed list (the
// candidates whose places a GrPositionCache holds), measured once and shared
// by the actor's distance entries: each entry then only compares, four
// candidates at a time. The row stays good while the kit's placement
// generation and the hero stay the same; what the probe must read at the
// time of asking (the hero's distance, which the actor keeps) is left to it.
// The answers are the probe's own.
class GrDistanceRow {
public:
    // Ready for `actor` over the list; measured again where stale. Called
    // again after anything that may have run a script.
    void Aim(GrActor* actor, const std::vector<GrActor*>& actors, GrPositionCache& positions);
    // From candidate `i` on, the first one on the stage, other than `owner`,
    // of `family` when it is not 0, whose test gives `wanted` (1 within the
    // squared distance `limit`, 0 beyond it); the list's size when none.
    // Runs no script.
    size_t Next(size_t i, float limit, BkInt32 wanted, GrActor* owner, BkInt32 family) const;
    // How many times a row was measured since it was made (for tests).
    size_t Measures() const { return m_measures; }

private:
    enum Kind : uint8_t { kMeasured, kOffStage, kAsked };

    GrDistanceProbe m_probe;
    GrActor* m_actor = nullptr;
    GrActor* m_hero = nullptr;
    const std::vector<GrActor*>* m_list = nullptr;
    GrPositionCache* m_positions = nullptr;
    uint64_t m_generation = 0;
    // NaN where the comparison alone does not answer: the probe answers 0
    // whatever the limit, or the kind says more.
    std::vector<float> m_squared;
    std::vector<Kind> m_kinds;
    size_t m_measures = 0;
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
