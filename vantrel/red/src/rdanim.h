// Animation resources (type tag "ANM", chunk ID 0x3002): one skin animation
// of the kit bound to a skeleton, with its velocity and speed, its timed
// events, a placement matrix and its inverse, and an angular speed. Shared:
// a copy made by the resource manager plays the very same kit animation and
// events.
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

private:
    void ReleaseAll();

    std::shared_ptr<kit::SkinAnimation> m_animation;
    BkUInt32 m_eventFrames = 0;
    BkReal m_speed = 0.0f;
    RdSkeleton* m_skeleton = nullptr;    // one reference
    std::vector<RdAnimEvent*> m_events;  // one reference each
    kit::Matrix m_rootTransform;
    kit::Matrix m_inverseRootTransform;
    kit::V3d m_velocity{0.0f, 0.0f, 0.0f};
    BkReal m_extra = 0.0f;
};

// Counter ticks per second of the game clock.
BkInt64 RdTicksPerSecond();
