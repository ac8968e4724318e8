// Key blocks: the interpolated pose of a skeleton, playing a skin animation.
//
// Layout (one allocation): the block's header, then three keys per bone, then
// one matrix per bone aligned on 16 bytes in memory (whatever the memory
// functions' alignment). Keys 0..n-1 are the pose, one per
// bone in bone index order: playing writes them, and callers (the animation
// mixer) may read and write them in place. Keys n..2n-1 and 2n..3n-1 are, per
// bone, the two animation keys the pose was interpolated between. The
// matrices are the bones' placements in the skeleton's space, written by the
// skin update (kit/skin.h).
//
// Time runs from 0 to the animation's duration. Adding time past the end
// wraps to the start and calls the end callback once per wrap with its data
// word; the callback answers the data word to keep looping, or null to stop:
// the block then holds the last pose at the duration, and adding time does
// nothing more until the time or the animation is set again.
#pragma once

#include "kit/keyframe.h"
#include "kit/matrix.h"

#include <cstdint>

namespace kit {

class KeyBlock;
class SkinAnimation;

constexpr int kMaxWrapsPerStep = 65536;

using KeyBlockEndCallback = void* (*)(KeyBlock* block, void* data);

// What a skin keeps to be told when the key block it is bound to goes away.
struct KeyBlockBinding {
    KeyBlock* block = nullptr;
    KeyBlockBinding* next = nullptr;
    KeyBlockBinding* prev = nullptr;
};

class KeyBlock {
public:
    // A block of `boneCount` bones (1..255), every key the identity key, the
    // matrices identity, no animation, time 0. Null and one reported line
    // otherwise.
    static KeyBlock* Create(int boneCount);
    // Unbinds every skin bound to the block, then frees it.
    void Destroy();
    // A new block of the same bone count with copies of every key; no
    // animation, time 0, no callback, no skin bound.
    KeyBlock* Clone() const;

    int BoneCount() const { return m_boneCount; }
    // The 3 x BoneCount keys; PoseKey(b) is Keys()[b].
    Key* Keys() { return m_keys; }
    const Key* Keys() const { return m_keys; }
    Key* PoseKey(int bone) { return bone >= 0 && bone < m_boneCount ? &m_keys[bone] : nullptr; }
    const Key* PoseKey(int bone) const { return bone >= 0 && bone < m_boneCount ? &m_keys[bone] : nullptr; }
    Matrix* Matrices() { return m_matrices; }
    const Matrix* Matrices() const { return m_matrices; }

    // Every key back to the identity key (the animation and time stay).
    void Reset();
    // Copies all 3 x BoneCount keys of `from`; refused (one line) when the
    // bone counts differ.
    bool CopyKeys(const KeyBlock& from);

    // The animation played (not owned; it must outlive its use here). Setting
    // one puts the time at 0 and samples the pose; an animation of another
    // bone count is refused with one line. Null plays none (keys stay).
    bool SetAnimation(const SkinAnimation* animation);
    const SkinAnimation* GetAnimation() const { return m_animation; }
    void SetEndCallback(KeyBlockEndCallback callback, void* data);
    KeyBlockEndCallback GetEndCallback() const { return m_callback; }
    void* GetEndCallbackData() const { return m_callbackData; }

    // Adds seconds to the time (wrapping as above) and samples the pose.
    // Negative steps move back, stopping at 0. Refused for a step that is
    // not finite.
    bool AddTime(float seconds);
    // Sets the time and samples the pose: a time past the duration is brought
    // into it by whole durations, without callbacks; below 0 is 0. Refused
    // when not finite.
    bool SetTime(float seconds);
    float GetTime() const { return m_time; }
    bool IsStopped() const { return m_stopped; }

    // Skins bound to this block (kit/skin.h keeps the bindings).
    void AttachBinding(KeyBlockBinding* binding);
    static void DetachBinding(KeyBlockBinding* binding);
    int BindingCount() const;

private:
    KeyBlock() = default;
    ~KeyBlock() = default;
    void Sample();

    int m_boneCount = 0;
    const SkinAnimation* m_animation = nullptr;
    float m_time = 0.0f;
    bool m_stopped = false;
    KeyBlockEndCallback m_callback = nullptr;
    void* m_callbackData = nullptr;
    uint32_t m_callbackSets = 0;  // counts SetEndCallback
    KeyBlockBinding* m_bindings = nullptr;
    Key* m_keys = nullptr;
    Matrix* m_matrices = nullptr;
    int32_t* m_cursor = nullptr;  // per bone: the index of the key the pose starts from
    uint32_t m_generation = 0;    // counts SetTime and SetAnimation
    bool m_inCallback = false;
    bool m_destroyPending = false;
};

}  // namespace kit
