/*
 * Turns the two skeleton chunks into reference-counted bone records and 64-bit bone sets. Loading
 * has two phases: ReadDescription collects plain names from the stream, and Set resolves them
 * through the name tables only after the whole read has succeeded. Bones are built before
 * profiles, because a profile entry is resolved by bone id to a record whose index becomes its bit
 * in the mask. A profile's index list is a cache over that mask, refreshed on demand through a
 * dirty flag.
 */
#include "rdskeleton.h"

#include "rdchunkread.h"
#include "rdnametable.h"
#include "rdvocabulary.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include <cstdio>

BK_LINK_HOOK(rdskeleton)
BK_REGISTER_CLASS_ID(RdSkeleton, BkClassId::RdSkeleton)
BK_REGISTER_RESOURCE_TYPE(RdSkeleton, "SKL")

RdBoneRecord::RdBoneRecord(BkInt32 boneId, BkInt32 index)
    : m_boneId(boneId), m_index(index), m_angleLimits{180, -180, 180, -180, 180, -180, 180}
{
}

// A count of 80 becomes 64 and a negative one 0, so the loop in GetBoneList shifts by 63 at most.
RdBoneProfile::RdBoneProfile(BkInt32 boneCount) : m_boneCount(boneCount < kMaxBones ? boneCount : kMaxBones)
{
    if (m_boneCount < 0)
        m_boneCount = 0;
}

// The cached list is not copied: m_dirty starts at 1 in the new object, so its first GetBoneList
// builds the list from the copied mask.
RdBoneProfile::RdBoneProfile(const RdBoneProfile& other)
    : BkRoot(), m_mask(other.m_mask), m_bodyPart(other.m_bodyPart), m_boneCount(other.m_boneCount)
{
}

void RdBoneProfile::SetBone(BkInt32 index)
{
    // Shifting a 64-bit value by 64 or more, or by a negative amount, is undefined, so such
    // indices stop here.
    if (index < 0 || index >= kMaxBones)
        return;
    m_mask |= uint64_t(1) << index;
    m_dirty = 1;
}

void RdBoneProfile::Clear()
{
    m_mask = 0;
    m_bodyPart = 0;
    m_dirty = 1;
}

// Bits above the bone count are set too and GetBoneList cuts them off: with 20 bones the list is 0
// to 19 while GetMask has all 64 bits.
void RdBoneProfile::SetAll()
{
    m_mask = ~uint64_t(0);
    m_bodyPart = RD_BODY_PART_ALL;
    m_dirty = 1;
}

BkInt32 RdBoneProfile::Subtract(const RdBoneProfile& other)
{
    const uint64_t mask = m_mask & ~other.m_mask;
    // With no bone in common the cached list still matches the mask and stays valid. Otherwise, in
    // binary, 1110 minus 0110 leaves 1000 and the list has to be rebuilt.
    if (mask == m_mask)
        return 0;
    m_mask = mask;
    m_dirty = 1;
    return 1;
}

// The reference is to the member itself, so a call made after a mask change rewrites the list an
// earlier caller may still be walking.
const std::vector<uint8_t>& RdBoneProfile::GetBoneList()
{
    if (m_dirty) {
        m_boneList.clear();
        for (BkInt32 i = 0; i < m_boneCount; ++i)
            if (m_mask & (uint64_t(1) << i))
                m_boneList.push_back(uint8_t(i));
        m_dirty = 0;
    }
    return m_boneList;
}

// A result of 0 can also mean that bone 0 is the lowest; test GetBoneList for emptiness to tell
// the two apart.
BkInt32 RdBoneProfile::GetLowestBone()
{
    const std::vector<uint8_t>& list = GetBoneList();
    return list.empty() ? 0 : list.front();
}

BkInt32 RdBoneProfile::GetHighestBone()
{
    const std::vector<uint8_t>& list = GetBoneList();
    return list.empty() ? 0 : list.back();
}

RdSkeleton::RdSkeleton() = default;

RdSkeleton::~RdSkeleton() { ReleaseAll(); }

void RdSkeleton::ReleaseAll()
{
    // The lists are moved out first, so the skeleton is already empty and consistent while the
    // releases run.
    std::vector<RdBoneProfile*> profiles;
    std::vector<RdBoneRecord*> bones;
    profiles.swap(m_profiles);
    bones.swap(m_bones);
    m_boneCount = 0;
    for (RdBoneProfile* profile : profiles)
        BkRefCounted::Release(profile);
    for (RdBoneRecord* bone : bones)
        BkRefCounted::Release(bone);
}

BkInt32 RdSkeleton::CloneInto(BkRoot* target)
{
    auto* copy = dynamic_cast<RdSkeleton*>(target);
    if (!copy)
        return 0;
    // Must come before ReleaseAll, which would empty the very lists about to be copied.
    if (copy == this)
        return 1;
    copy->ReleaseAll();
    for (RdBoneProfile* profile : m_profiles) {
        BkRefCounted::AddRef(profile);
        copy->m_profiles.push_back(profile);
    }
    for (RdBoneRecord* bone : m_bones) {
        BkRefCounted::AddRef(bone);
        copy->m_bones.push_back(bone);
    }
    copy->m_boneCount = m_boneCount;
    return 1;
}

BkString RdSkeleton::GetTypeTag() const { return "SKL"; }

bool RdSkeleton::ReadDescription(BkStream* stream, Description* description)
{
    *description = Description();
    // An absent chunk is no error: its part of the description keeps its defaults, so a stream
    // with neither chunk gives an empty skeleton.
    if (stream->FindAndEnterChunk(BkClassId::RdSkeleton, 0, 0)) {
        BkUInt32 n = 0;
        bool ok = RdReadChunkCount(stream, &n, 1);
        for (BkUInt32 i = 0; ok && i < n; ++i) {
            BkString name;
            ok = RdReadChunkString(stream, &name);
            description->bones.push_back(std::move(name));
        }
        // The chunk is left before the result is checked, so a failed read does not leave the
        // stream inside it.
        stream->LeaveChunk();
        if (!ok)
            return false;
    }
    if (stream->FindAndEnterChunk(BkClassId::RdSkeleton, 1, 0)) {
        description->hasProfiles = true;
        BkUInt32 m = 0;
        // An entry is at least a name's NUL and a count.
        bool ok = RdReadChunkCount(stream, &m, 5);
        for (BkUInt32 i = 0; ok && i < m; ++i) {
            ProfileEntry entry;
            BkUInt32 k = 0;
            ok = RdReadChunkString(stream, &entry.bodyPart) && RdReadChunkCount(stream, &k, 1);
            for (BkUInt32 j = 0; ok && j < k; ++j) {
                BkString bone;
                ok = RdReadChunkString(stream, &bone);
                entry.bones.push_back(std::move(bone));
            }
            description->profiles.push_back(std::move(entry));
        }
        stream->LeaveChunk();
        if (!ok)
            return false;
    }
    return true;
}

void RdSkeleton::Set(const Description& description, const char* resourceId)
{
    ReleaseAll();
    for (const BkString& name : description.bones) {
        // The index is used up before the name is looked up. With the second of three names
        // unknown, the records get indices 0 and 2 and the count is 3, so a position in m_bones is
        // not a bone index.
        const BkInt32 index = m_boneCount++;
        const BkInt32 id = RdLookUpName(RdGetBoneNameTable, name);
        if (id == RD_BONE_InvalidBoneName) {
            std::printf("RdSkeleton : %s : bone %s is not a bone name, skipped\n", resourceId ? resourceId : "",
                        name.c_str());
            continue;
        }
        auto* bone = new RdBoneRecord(id, index);
        BkRefCounted::AddRef(bone);
        m_bones.push_back(bone);
    }
    if (!description.hasProfiles)
        return;
    const BkInt32 boneCount = m_boneCount;
    for (const ProfileEntry& entry : description.profiles) {
        auto* profile = new RdBoneProfile(boneCount);
        BkRefCounted::AddRef(profile);
        profile->Clear();
        profile->SetBodyPart(RdLookUpName(RdGetBodyPartTable, entry.bodyPart));
        for (const BkString& name : entry.bones) {
            const BkInt32 id = RdLookUpName(RdGetBoneNameTable, name);
            const RdBoneRecord* bone = id != RD_BONE_InvalidBoneName ? FindBoneById(id) : nullptr;
            if (!bone) {
                std::printf("RdSkeleton : %s : bone %s of profile %s is not a bone of the skeleton, skipped\n",
                            resourceId ? resourceId : "", name.c_str(), entry.bodyPart.c_str());
                continue;
            }
            profile->SetBone(bone->m_index);
        }
        // An entry named as the ALL part gets every bit, whatever bones it listed.
        if (profile->GetBodyPart() == RD_BODY_PART_ALL)
            profile->SetAll();
        m_profiles.push_back(profile);
    }
    // Added even when the file has its own ALL entry; FindProfile then returns the file's, which
    // comes first.
    auto* all = new RdBoneProfile(boneCount);
    BkRefCounted::AddRef(all);
    all->SetAll();
    m_profiles.push_back(all);
}

BkInt32 RdSkeleton::LoadResource(BkStream* stream, const char* resourceId)
{
    Description description;
    if (!stream || !ReadDescription(stream, &description)) {
        std::printf("RdSkeleton : %s : damaged skeleton file\n", resourceId ? resourceId : "");
        return 0;
    }
    Set(description, resourceId);
    return 1;
}

// Unknown body-part names are stored as 0, so asking for 0 can return such a profile.
RdBoneProfile* RdSkeleton::FindProfile(BkInt32 bodyPart) const
{
    for (RdBoneProfile* profile : m_profiles)
        if (profile->GetBodyPart() == bodyPart)
            return profile;
    return nullptr;
}

RdBoneRecord* RdSkeleton::FindBoneByIndex(BkInt32 index) const
{
    for (RdBoneRecord* bone : m_bones)
        if (bone->m_index == index)
            return bone;
    return nullptr;
}

RdBoneRecord* RdSkeleton::FindBoneById(BkInt32 boneId) const
{
    // Id 0 is no bone's: unknown names never resolve.
    if (boneId == RD_BONE_InvalidBoneName)
        return nullptr;
    for (RdBoneRecord* bone : m_bones)
        if (bone->m_boneId == boneId)
            return bone;
    return nullptr;
}
