/*
 * Builds, checks and streams keyframe animations held in one memory block: the object, a table of
 * where each bone's keys start, then the keys, bone after bone. Create lays out that block, so key
 * counts are fixed from then on and callers fill in only key values. StreamRead checks a chunk's
 * counts against its bytes before it calls Create. Validate runs before writing and after reading,
 * so badly timed or non-finite keys are neither stored nor returned.
 */
#include "kit/skinanim.h"

#include "kit/chunkscope.h"
#include "kit/engine.h"
#include "kit/stream.h"

#include <cmath>
#include <new>

namespace kit {

namespace {

// The size of a key in the stream, not sizeof(Key): the link word is not stored.
constexpr uint64_t kKeyRecordBytes = 32;  // 8 reals: rotation, translation, time

bool Finite(const Key& k)
{
    const float v[8] = {k.rotation.x, k.rotation.y, k.rotation.z, k.rotation.w,
                        k.translation.x, k.translation.y, k.translation.z, k.time};
    for (float f : v)
        if (!std::isfinite(f))
            return false;
    return true;
}

// One allocation: the animation, its key-count table, its keys.
SkinAnimation* Allocate(int boneCount, int frameCount)
{
    const size_t tableBytes = (size_t(boneCount) + 1) * sizeof(int);
    // Rounds up so that the keys start at a multiple of 16 bytes: 100 becomes 115 / 16 * 16 = 112.
    // Create repeats this formula, and the two must agree or keys would run past the block.
    const size_t keysAt = (sizeof(SkinAnimation) + tableBytes + 15) / 16 * 16;
    return static_cast<SkinAnimation*>(Malloc(keysAt + size_t(frameCount) * sizeof(Key)));
}

}  // namespace

SkinAnimation* SkinAnimation::Create(int boneCount, const int* keysPerBone, float duration)
{
    if (boneCount < 1 || boneCount > kMaxSkinBones || !keysPerBone) {
        ReportError("skin animation: %d bones (1 to %d)", boneCount, kMaxSkinBones);
        return nullptr;
    }
    // The negated comparison also refuses NaN, which compares false with everything; isfinite is
    // there for infinity.
    if (!(duration > 0.0f) || !std::isfinite(duration)) {
        ReportError("skin animation: a duration of %g seconds", double(duration));
        return nullptr;
    }
    // Summed in 64 bits, since a few large counts would overflow an int before the limit is
    // tested.
    uint64_t frames = 0;
    for (int b = 0; b < boneCount; ++b) {
        if (keysPerBone[b] < 1) {
            ReportError("skin animation: bone %d has %d keys", b, keysPerBone[b]);
            return nullptr;
        }
        frames += uint64_t(keysPerBone[b]);
    }
    // Keeps the keys' total size within INT32_MAX bytes, so narrowing the sum to int loses
    // nothing.
    if (frames > uint64_t(INT32_MAX) / sizeof(Key)) {
        ReportError("skin animation: %llu keys", (unsigned long long)frames);
        return nullptr;
    }
    void* memory = Allocate(boneCount, int(frames));
    if (!memory)
        return nullptr;
    SkinAnimation* a = ::new (memory) SkinAnimation();
    a->m_boneCount = boneCount;
    a->m_frameCount = int(frames);
    a->m_duration = duration;
    a->m_firstKey = reinterpret_cast<int*>(a + 1);
    const size_t keysAt = (sizeof(SkinAnimation) + (size_t(boneCount) + 1) * sizeof(int) + 15) / 16 * 16;
    a->m_keys = reinterpret_cast<Key*>(static_cast<char*>(memory) + keysAt);
    int at = 0;
    // Turns counts into start offsets: counts 2 and 3 give the table 0, 2, 5. The memory is raw,
    // so each key is constructed in place.
    for (int b = 0; b < boneCount; ++b) {
        a->m_firstKey[b] = at;
        for (int k = 0; k < keysPerBone[b]; ++k) {
            Key* key = new (&a->m_keys[at + k]) Key();
            key->link = uint32_t(b);
        }
        at += keysPerBone[b];
    }
    a->m_firstKey[boneCount] = at;
    return a;
}

// The object was placed in memory from Malloc, so its destructor is called by hand; table and keys
// go with the one block.
void SkinAnimation::Destroy()
{
    this->~SkinAnimation();
    Free(this);
}

// The table's extra last entry serves the last bone: with 0, 2, 5, bone 1 has 5 - 2 = 3 keys.
int SkinAnimation::KeyCount(int bone) const
{
    return bone >= 0 && bone < m_boneCount ? m_firstKey[bone + 1] - m_firstKey[bone] : 0;
}

Key* SkinAnimation::BoneKeys(int bone)
{
    return bone >= 0 && bone < m_boneCount ? m_keys + m_firstKey[bone] : nullptr;
}

const Key* SkinAnimation::BoneKeys(int bone) const
{
    return bone >= 0 && bone < m_boneCount ? m_keys + m_firstKey[bone] : nullptr;
}

bool SkinAnimation::Validate() const
{
    for (int b = 0; b < m_boneCount; ++b) {
        const Key* keys = BoneKeys(b);
        float last = 0.0f;
        for (int k = 0; k < KeyCount(b); ++k) {
            // Must come before the time test, whose comparisons a NaN time would pass.
            if (!Finite(keys[k])) {
                ReportError("skin animation: key %d of bone %d is not a finite value", k, b);
                return false;
            }
            // Starting `last` at 0 refuses negative times. Equal neighbours are accepted: 0, 0.5,
            // 0.5 passes within 1 s, while 0, 0.5, 0.4 does not.
            if (keys[k].time < last || keys[k].time > m_duration) {
                ReportError("skin animation: key %d of bone %d is at %g s, after %g s and within 0 to %g s expected", k,
                            b, double(keys[k].time), double(last), double(m_duration));
                return false;
            }
            last = keys[k].time;
        }
    }
    return true;
}

// Both chunk levels are built in memory and `stream` is touched only by the last Emit, so a failed
// validation leaves no bytes in it.
bool SkinAnimation::StreamWrite(Stream* stream) const
{
    if (!Validate())
        return false;
    ChunkBuilder data;
    Stream& d = data.Payload();
    bool ok = d.WriteInt32(m_boneCount) && d.WriteInt32(m_frameCount) && d.WriteReal(m_duration);
    for (int b = 0; b < m_boneCount && ok; ++b)
        ok = d.WriteInt32(KeyCount(b));
    // Keys go out as one run without bone numbers; the counts before them tell the reader which
    // bone owns which.
    for (int i = 0; i < m_frameCount && ok; ++i) {
        const Key& k = m_keys[i];
        const float v[8] = {k.rotation.x, k.rotation.y, k.rotation.z, k.rotation.w,
                            k.translation.x, k.translation.y, k.translation.z, k.time};
        ok = d.WriteReals(v, 8);
    }
    if (!ok)
        return false;
    ChunkBuilder chunk;
    return data.Emit(&chunk.Payload(), ChunkData) && chunk.Emit(stream, ChunkSkinAnimation);
}

SkinAnimation* SkinAnimation::StreamRead(Stream* stream)
{
    FoundChunkScope scope(stream, ChunkSkinAnimation);
    if (!scope.Ok())
        return nullptr;  // another version, reported by the stream
    ChunkScope data(stream, ChunkData);
    int32_t bones, frames;
    float duration;
    if (!data.Ok()) {
        if (data.HeaderRead())  // else the stream has said what is wrong
            ReportError("kit stream: skin animation data larger than its chunk");
        return nullptr;
    }
    if (!stream->ReadInt32(&bones) || !stream->ReadInt32(&frames) || !stream->ReadReal(&duration)) {
        ReportError("kit stream: damaged skin animation");
        return nullptr;
    }
    if (frames < 1) {
        ReportError("kit stream: skin animation without frames");
        return nullptr;
    }
    if (!(duration > 0.0f) || !std::isfinite(duration)) {
        ReportError("kit stream: skin animation of %g seconds", double(duration));
        return nullptr;
    }
    // Each bone has at least one key, so there cannot be fewer frames than bones. The upper bound
    // also keeps the loop inside the fixed counts array.
    if (bones < 1 || bones > kMaxSkinBones || frames < bones) {
        ReportError("kit stream: skin animation of %d bones and %d frames", bones, frames);
        return nullptr;
    }
    // For 2 bones and 5 frames this is 8 + 160 = 168 bytes. The chunk must hold exactly that, so
    // surplus bytes are refused like missing ones.
    const uint64_t need = 4 * uint64_t(bones) + kKeyRecordBytes * uint64_t(frames);
    // The chunk's size is only what its header claims: the bytes must be
    // there before keys are allocated for them.
    if (need != stream->Remaining() || !stream->Holds(need)) {
        ReportError("kit stream: skin animation of %d bones and %d frames needs %llu bytes, its chunk holds %llu",
                    bones, frames, (unsigned long long)need, (unsigned long long)stream->Remaining());
        return nullptr;
    }
    int counts[kMaxSkinBones];
    uint64_t sum = 0;
    for (int b = 0; b < bones; ++b) {
        int32_t n;
        if (!stream->ReadInt32(&n)) {
            ReportError("kit stream: skin animation ends in the key counts");
            return nullptr;
        }
        if (n < 1) {
            ReportError("kit stream: bone %d of a skin animation has %d keys", b, n);
            return nullptr;
        }
        counts[b] = n;
        sum += uint64_t(n);
    }
    // Create sizes the key array from the counts, but the read loop fills `frames` keys: with a
    // smaller sum it would write past the array.
    if (sum != uint64_t(frames)) {
        ReportError("kit stream: skin animation of %d frames lists %llu keys", frames, (unsigned long long)sum);
        return nullptr;
    }
    SkinAnimation* a = Create(bones, counts, duration);
    if (!a) {
        ReportError("kit stream: out of memory for a skin animation of %d frames", frames);
        return nullptr;
    }
    // Stored order is the order in m_keys, so one flat index is enough. The link words stay as
    // Create set them.
    for (int i = 0; i < frames; ++i) {
        float v[8];
        if (!stream->ReadReals(v, 8)) {
            ReportError("kit stream: skin animation ends at key %d of %d", i, frames);
            a->Destroy();
            return nullptr;
        }
        Key& k = a->m_keys[i];
        k.rotation = Quat{v[0], v[1], v[2], v[3]};
        k.translation = V3d{v[4], v[5], v[6]};
        k.time = v[7];
    }
    if (!a->Validate()) {
        a->Destroy();
        return nullptr;
    }
    return a;
}

}  // namespace kit
