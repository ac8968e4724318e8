// Skin animations: the keys of every bone of a skeleton over a duration,
// played by key blocks (kit/keyblock.h). Each bone has its own run of keys in
// ascending time between 0 and the duration; between two keys the bone is
// interpolated (KeyInterpolate), before its first key it holds the first and
// after its last key the last. The frame count is the number of keys of all
// bones together.
//
// Stream: a chunk of type 0x19 (ChunkSkinAnimation), read and written like
// the other kit objects; the layout is in docs/kit.md.
#pragma once

#include "kit/keyframe.h"
#include "kit/memory.h"

#include <cstdint>

namespace kit {

class Stream;

// Bones of a skin at most (bone indices are bytes).
constexpr int kMaxSkinBones = 255;

class SkinAnimation : public Allocated {
public:
    // `keysPerBone[b]` keys for bone b (at least 1 each), all identity keys at
    // time 0 with their bone in the link word. Null (and a reported line) for
    // a bone count outside 1..255, a key count below 1, or a duration that is
    // not a finite value above 0.
    static SkinAnimation* Create(int boneCount, const int* keysPerBone, float duration);
    void Destroy();

    int BoneCount() const { return m_boneCount; }
    int FrameCount() const { return m_frameCount; }
    float Duration() const { return m_duration; }
    int KeyCount(int bone) const;
    // The keys of one bone, KeyCount(bone) of them; null for a bone out of
    // range. Callers filling an animation keep each bone's times ascending
    // within 0..duration (Validate says whether they did).
    Key* BoneKeys(int bone);
    const Key* BoneKeys(int bone) const;
    // True when every key is finite and each bone's times ascend within
    // 0..duration; otherwise false and one reported line.
    bool Validate() const;

    // Writes the chunk, header included. False for an animation that does
    // not validate.
    bool StreamWrite(Stream* stream) const;
    // Reads an animation whose chunk header has just been read (after
    // FindChunk(ChunkSkinAnimation)); null and one reported line on damaged
    // data, an animation without frames or of no duration.
    static SkinAnimation* StreamRead(Stream* stream);

private:
    SkinAnimation() = default;
    ~SkinAnimation() = default;

    int m_boneCount = 0;
    int m_frameCount = 0;
    float m_duration = 0.0f;
    int* m_firstKey = nullptr;  // boneCount + 1 entries: where each bone's keys start
    Key* m_keys = nullptr;
};

}  // namespace kit
