// Skeleton resources (type tag "SKL", chunk ID 0x3001): the bones of a
// character by bone id, in file order, and its body parts as bone sets
// (profiles) over at most 64 bones. Shared: a copy made by the resource
// manager holds the very same bone records and profiles.
//
// File: two chunks of ID 0x3001, version 0 (docs/animation.md):
//   minor 0: bone count n (u32), n bone names (NUL-terminated);
//   minor 1: profile count m (u32), m x {body-part name, bone count k (u32),
//            k bone names}.
// Names are those of the bone and body-part tables (rdnametable.h); an
// unknown bone name is skipped (its index has no bone), an unknown body-part
// name becomes 0.
#pragma once

#include "bkroot.h"

#include <cstdint>
#include <vector>

class RdBoneRecord : public BkRoot {
public:
    RdBoneRecord(BkInt32 boneId, BkInt32 index);

    BkInt32 m_boneId;
    BkInt32 m_index;  // position in the skeleton's bone list, from 0
    // Joint limits: {180, -180, 180, -180, 180, -180, 180}, never read from
    // the file and not used by the animation code.
    int16_t m_angleLimits[7];
};

// The bones of one body part of one skeleton: bit i of the mask is set when
// the bone of index i belongs to it. Bones from 64 on cannot be in a profile.
class RdBoneProfile : public BkRoot {
public:
    static constexpr BkInt32 kMaxBones = 64;

    // Empty, body part 0, covering min(boneCount, 64) bones.
    explicit RdBoneProfile(BkInt32 boneCount);
    // Same mask, body part and bone count; its own list, rebuilt on demand.
    RdBoneProfile(const RdBoneProfile& other);

    // mask |= bit index (indices from 64 on, or negative, change nothing).
    void SetBone(BkInt32 index);
    // Empty mask, body part 0.
    void Clear();
    // Every bit, body part ALL.
    void SetAll();
    // Removes the other profile's bones; 1 when the mask changed.
    BkInt32 Subtract(const RdBoneProfile& other);
    // The set bone indices below the bone count, ascending.
    const std::vector<uint8_t>& GetBoneList();
    // The first and last of GetBoneList; 0 for an empty profile.
    BkInt32 GetLowestBone();
    BkInt32 GetHighestBone();

    uint64_t GetMask() const { return m_mask; }
    BkInt32 GetBodyPart() const { return m_bodyPart; }
    void SetBodyPart(BkInt32 bodyPart) { m_bodyPart = bodyPart; }
    BkInt32 GetBoneCount() const { return m_boneCount; }
    BkInt32 IsDirty() const { return m_dirty; }

private:
    uint64_t m_mask = 0;
    BkInt32 m_bodyPart = 0;
    std::vector<uint8_t> m_boneList;
    BkInt32 m_boneCount = 0;
    BkInt32 m_dirty = 1;
};

class RdSkeleton : public BkRoot {
public:
    RdSkeleton();
    // Releases every profile and bone record.
    ~RdSkeleton() override;

    // Makes the target share this skeleton's bones and profiles; 1.
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the chunks present (see above). Every skeleton with a minor 1
    // chunk ends its profile list with an ALL profile holding every bone. A
    // profile bone that is not a bone of the skeleton is skipped with one
    // line. 0 only for a damaged file (a count larger than its chunk can
    // hold, a name running past its chunk); the object is then unchanged.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override;

    // The first profile of the body part, or null.
    RdBoneProfile* FindProfile(BkInt32 bodyPart) const;
    // The first bone record with the index, or null.
    RdBoneRecord* FindBoneByIndex(BkInt32 index) const;
    // The first bone record with the bone id, or null.
    RdBoneRecord* FindBoneById(BkInt32 boneId) const;

    // The number of bones the file lists (bone indices run below it); a bone
    // whose name is unknown has no record but keeps its index.
    BkInt32 GetBoneCount() const { return m_boneCount; }
    const std::vector<RdBoneProfile*>& GetProfiles() const { return m_profiles; }
    const std::vector<RdBoneRecord*>& GetBones() const { return m_bones; }

    // What the file holds, by name.
    struct ProfileEntry {
        BkString bodyPart;
        std::vector<BkString> bones;
    };
    struct Description {
        std::vector<BkString> bones;
        bool hasProfiles = false;  // a minor 1 chunk was present
        std::vector<ProfileEntry> profiles;
    };
    // Builds the skeleton from a description (the loader's second half), in
    // place of what it held: one bone record per known bone name (an unknown
    // name is skipped with one line, its index left without a bone), then, with
    // profiles, one profile per entry and the closing ALL profile. Names are
    // looked up in the name tables; a profile bone the skeleton lacks is
    // skipped with one line naming `resourceId`.
    void Set(const Description& description, const char* resourceId = "");
    // Reads the description from a stream; false for a damaged file.
    static bool ReadDescription(BkStream* stream, Description* description);

private:
    void ReleaseAll();

    std::vector<RdBoneProfile*> m_profiles;  // one reference each
    std::vector<RdBoneRecord*> m_bones;      // one reference each
    BkInt32 m_boneCount = 0;
};
