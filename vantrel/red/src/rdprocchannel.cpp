/*
 * Lets a caller's function write one bone of a model's pose. Attaching resolves the bone to a key
 * pointer kept in the channel data, and each update passes that pointer on, so without a
 * successful attachment the callback is not run.
 */
#include "rdprocchannel.h"

#include "rdskeleton.h"
#include "rdskeletoninstance.h"

#include "bklink.h"

#include "kit/keyblock.h"

#include <cstdio>

BK_LINK_HOOK(rdprocchannel)

BK_IMPLEMENT_CLASS(RdProcChannelData, RdChannelData)

RdProcChannelData::RdProcChannelData(RdChannelId id, const RdBoneProfile* profile) : RdChannelData(id, profile) {}

void RdProcChannelData::Dump()
{
    RdChannelData::Dump();
    std::printf("\tPriority = %d, ProfileFlag = %d\n", int(m_priority), int(BkInt32(BkUInt32(m_profile->GetMask()))));
}

RdProcChannel::RdProcChannel(RdProcChannelData* data) : RdChannel(data) {}

void RdProcChannel::AttachModel(RdSkeletonInstance* model)
{
    RdChannel::AttachModel(model);
    RdProcChannelData* d = GetProcData();
    // Cleared before the checks below, so an attachment that ends early leaves no pointer into the
    // previous model's key block.
    d->SetTargetKey(nullptr);
    RdSkeleton* skeleton = model ? model->GetSkeleton() : nullptr;
    kit::KeyBlock* pose = model ? model->GetKeyBlock() : nullptr;
    RdBoneProfile* profile = d->GetProfile();
    // A profile naming no bone below its count has no key (its lowest index
    // would read as 0, the root's).
    if (!skeleton || !pose || !profile || profile->GetBoneList().empty())
        return;
    // One channel drives one bone: a profile with bones 4, 5 and 9 targets the key of bone 4.
    const BkInt32 index = profile->GetLowestBone();
    if (skeleton->FindBoneByIndex(index))
        d->SetTargetKey(pose->PoseKey(index));
}

void RdProcChannel::Update(RdSkeletonInstance* model)
{
    RdProcChannelData* d = GetProcData();
    if (d->GetCallback() && d->GetTargetKey())
        d->GetCallback()(d->GetTargetKey(), d->GetUser());
    RdChannel::Update(model);
}
