// An animated texture: a sequence of kit textures each shown for a duration
// (counter ticks), looping or not. A resource of type "WAT"; the 2D animated
// sprite picks its frame by time.
//
// File (little-endian): version i32 (0 or 1), looping i32, frame count u32,
// then per frame the texture name (NUL-terminated) and its duration (version
// 0: f32 seconds; version 1: i32 milliseconds). Saving writes version 0.
#pragma once

#include "bkroot.h"

#include <cstdint>
#include <vector>

namespace kit {
class Texture;
}

class WAnimatedTexture : public BkRoot {
public:
    struct Frame {
        uint64_t duration = 0;
        kit::Texture* texture = nullptr;  // one reference held; may be null
    };

    WAnimatedTexture() = default;
    WAnimatedTexture(const BkString& name, BkInt32 looping);
    // Releases every frame texture.
    ~WAnimatedTexture() override;

    BkInt32 CloneInto(BkRoot* target) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override { return "WAT"; }

    // Reads the texture by name under this texture's load context and
    // appends it for the given seconds (prints a line either way).
    void AddFrame(const char* textureName, float seconds);
    // The texture of frame index modulo the frame count; null without frames.
    kit::Texture* GetFrameTexture(BkInt32 index) const;
    // The texture shown at a time (ticks): the last frame after the end
    // unless looping; null without frames or, looping, with no duration.
    kit::Texture* GetTextureAtTime(BkInt64 ticks) const;
    BkString GetName() const { return m_animName; }

    // Appends a frame of a texture the caller holds (one reference taken).
    // The duration is cut so that the total stays within kMaxTicks.
    void AppendFrame(kit::Texture* texture, uint64_t duration);

    // The longest total: game times are signed 64-bit tick counts.
    static constexpr BkInt64 kMaxTicks = INT64_MAX;

    BkInt32 m_looping = 0;
    uint64_t m_total = 0;
    BkUInt32 m_frameCount = 0;
    std::vector<Frame> m_frames;
    BkInt32 m_version = 0;
    BkString m_animName;
};

// The counter's tick frequency (ticks a second), which game times count in.
BkInt64 WTickFrequency();
// Seconds in ticks, to the nearest tick: 0 for what is not above 0 (or not a
// number), at most WAnimatedTexture::kMaxTicks.
uint64_t WSecondsToTicks(long double seconds);
// Seconds kept as a 32-bit float (the files' and the commands'), in ticks:
// the float is read as the shortest decimal that gives it back (0.04f is 0.04
// seconds, not 0.0399999991), so durations saved as floats load back to the
// ticks they were saved from.
uint64_t WRealSecondsToTicks(float seconds);
// The game clock's time in ticks (0 before the clock exists).
BkInt64 WGameTicks();
