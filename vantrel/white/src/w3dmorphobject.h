// Morph objects: a clump object whose first atomic's geometry holds several
// morph targets, played as a timed key sequence through the atomic's morph
// interpolator. Key i shows morph target keys[i]; the interval that starts at
// key i blends towards key i + 1 over durations[i] seconds, and the range's
// last key blends back to its first, so the default sequence of n + 1
// targets is 0 -> 1 -> ... -> n - 1 -> 0 (the last target is not a key).
// Playback opens with a blend from the key shown most to the range's first
// key, then walks the range, looping.
#pragma once

#include "w3dobject.h"

#include <cstdint>
#include <vector>

namespace kit {
struct MorphInterpolator;
}

class W3dMorphObject : public W3dObject {
    BK_DECLARE_CLASS(W3dMorphObject)
public:
    // Constructed and initialised; null when that fails.
    static W3dMorphObject* Create();
    W3dMorphObject() = default;

    // The object clone, then the key set-up of loading on the target's first
    // atomic (default keys and durations, full range); 0 when the clone fails
    // or the geometry has fewer than two morph targets.
    BkInt32 CloneInto(BkRoot* target) override;
    // The clump object's load, then the key set-up; 0 without an atomic, or
    // with fewer than two morph targets or more keys than 16 bits hold.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "W3DMORPH"; }
    void Update() override;
    // Draws the morph atomic only (when enabled).
    void Render() override;

    // Plays every key from a blend of `blendSeconds`, looping.
    void Start(float blendSeconds);
    // Plays keys from..to (from < to < key count), looping; 0 (one line,
    // nothing changes) otherwise.
    BkInt32 StartRange(BkInt32 from, BkInt32 to, float blendSeconds);
    // Running and looping off; the last state stays shown.
    void Stop();
    // The time of a key from the range's first key (see the definition).
    float GetKeyTime(BkInt32 key) const;
    // The key whose interval holds `seconds` from the range's start.
    BkInt32 FindKey(float seconds) const;
    // Every duration times `factor` (scales accumulate); ignored unless > 0.
    // A scale that leaves a duration or the total not finite, or a positive
    // duration at 0, is refused with one line (nothing changes).
    void ScaleKeyDurations(float factor);
    // Every duration = seconds; time scale back to 1. A duration whose total
    // is not finite is refused with one line.
    void SetKeyDurations(float seconds);

    BkUInt32 m_running = 0;
    BkUInt32 m_looping = 0;
    uint16_t m_keyCount = 0;
    kit::MorphInterpolator* m_interpolator = nullptr;
    kit::Atomic* m_morphAtomic = nullptr;
    uint64_t m_blendDuration = 0;  // ticks
    uint64_t m_startTime = 0;      // game ticks
    uint16_t m_rangeFirst = 0;
    uint16_t m_rangeLast = 0;
    uint16_t m_currentKey = 0;
    float m_totalDuration = -1.0f;
    float m_rangeDuration = 0.0f;
    float m_timeScale = 1.0f;
    std::vector<uint16_t> m_keys;
    std::vector<float> m_durations;

private:
    // The interpolator, keys, durations and range of the clump's first
    // atomic, `keyCount` keys (the geometry's targets - 1 when negative).
    BkInt32 SetUpKeys(BkInt32 keyCount);
    void RecomputeDurations();
    void ShowBlend(BkInt32 startTarget, BkInt32 endTarget, float position);
    void Begin(float blendSeconds);
};
