// Animation resources (type tag "ANM", chunk ID 0x3002): one skin animation
// of the kit bound to a skeleton, with its velocity and speed, its timed
// events, a placement matrix and its inverse, and an angular speed. Shared:
// a copy made by the resource manager plays the very same kit animation and
// events.
//
// Root motion: what the skeleton's `Root` bone is moved by in the keys is
// the character's own motion, not its pose. No channel draws it (the bone
// stays where its first key puts it, so the body stays on the node); the
// movers that play the animation take it from GetRootMotion and carry the
// node by it, through the contact move.
//
// File: chunks of ID 0x3002, version 0 (docs/animation.md):
//   minor 0: the kit's skin-animation chunk (0x19); velocity x, y, z; the
//            skeleton's resource ID (NUL-terminated);
//   minor 1: event frame count F (u32); event count e (byte);
//            e x {frame (u32), event name};
//   minor 2: the placement matrix (12 reals);
//   minor 3: the angular speed (one real, degrees per second about y).
#pragma once

#include "bkroot.h"

#include "kit/matrix.h"
#include "kit/types.h"

#include <memory>
#include <vector>

namespace kit {
class KeyBlock;
class SkinAnimation;
}
class RdSkeleton;

class RdAnimEvent : public BkRoot {
public:
    RdAnimEvent(BkInt64 time, BkUInt32 frame, BkInt32 eventId) : m_time(time), m_frame(frame), m_eventId(eventId) {}

    BkInt64 m_time;  // game-clock ticks from the animation's start
    BkUInt32 m_frame;
    BkInt32 m_eventId;  // RdEvent
};

class RdAnim : public BkRoot {
public:
    // FindEventTime of an event the animation does not have.
    static constexpr BkInt64 kNoEventTime = 0x7FFFFFFFFFFFFFF9;

    RdAnim();
    // Releases the events and the skeleton; the kit animation goes with its
    // last sharer.
    ~RdAnim() override;

    // Makes the target share this animation; 1.
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the chunks present. 0 (the object unchanged) without a usable
    // kit animation (no minor 0, no frames, no duration), when the skeleton
    // it names cannot be had from the skeleton library, for a placement
    // matrix that cannot be inverted, and for a damaged file.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override;

    // 0 when an event with this id at this frame is held (the new one is
    // dropped); otherwise the event is appended with its time and 1.
    BkInt32 AddAnimEvent(BkInt32 eventId, BkUInt32 frame);
    // The time of the first event with the id; kNoEventTime when none.
    BkInt64 FindEventTime(BkInt32 eventId) const;
    // Ticks from the start at `frame` of `eventFrames`: trunc(duration x
    // ticks per second) x frame / eventFrames (integer division); 0 when
    // eventFrames is 0. Saturates instead of overflowing.
    static BkInt64 EventTime(float duration, BkUInt32 frame, BkUInt32 eventFrames);

    const kit::SkinAnimation* GetAnimation() const { return m_animation.get(); }
    BkUInt32 GetEventFrameCount() const { return m_eventFrames; }
    BkReal GetSpeed() const { return m_speed; }
    const kit::V3d& GetVelocity() const { return m_velocity; }
    RdSkeleton* GetSkeleton() const { return m_skeleton; }
    const std::vector<RdAnimEvent*>& GetEvents() const { return m_events; }
    const kit::Matrix& GetRootTransform() const { return m_rootTransform; }
    const kit::Matrix& GetInverseRootTransform() const { return m_inverseRootTransform; }
    // The angular speed read from minor 3 (0 when absent).
    BkReal GetAngularSpeed() const { return m_extra; }

    // The index of the skeleton's Root bone in the keys; -1 without one.
    BkInt32 GetRootMotionBone() const { return m_rootBone; }
    // 1 when the Root bone's keys move it (by more than a hundredth of a
    // unit on any axis), 0 otherwise.
    BkInt32 HasRootMotion() const { return m_rootMotion ? 1 : 0; }
    // 1 when that motion rises or falls: the character is carried off the
    // ground (onto a ladder, over an edge).
    BkInt32 HasVerticalRootMotion() const { return m_rootMotionVertical ? 1 : 0; }
    // How far the Root bone has moved `seconds` into a play from where the
    // play began, in the skeleton's axes: its translation there less its
    // first key's. A time past the duration counts whole passes (a looping
    // play's motion adds up, but never for a pass shorter than a tick of the
    // clock, which moves once); a time below 0 or no number is the start, an
    // endless one the end of the first pass.
    kit::V3d GetRootMotion(float seconds) const;
    // The Root bone's pose key in a key block playing this animation (in this
    // skeleton's bone order) put back to its first key's translation: the
    // pose drawn without the root motion. Nothing without root motion.
    void PinRoot(kit::KeyBlock* block) const;

private:
    void ReleaseAll();
    // Finds the Root bone and whether its keys move it.
    void FindRootMotion();
    // The Root bone's translation at a time within one pass.
    kit::V3d RootTranslation(float seconds) const;

    std::shared_ptr<kit::SkinAnimation> m_animation;
    BkUInt32 m_eventFrames = 0;
    BkReal m_speed = 0.0f;
    RdSkeleton* m_skeleton = nullptr;    // one reference
    std::vector<RdAnimEvent*> m_events;  // one reference each
    kit::Matrix m_rootTransform;
    kit::Matrix m_inverseRootTransform;
    kit::V3d m_velocity{0.0f, 0.0f, 0.0f};
    BkReal m_extra = 0.0f;
    BkInt32 m_rootBone = -1;
    bool m_rootMotion = false;
    bool m_rootMotionVertical = false;
};

// Counter ticks per second of the game clock.
BkInt64 RdTicksPerSecond();
