/*
 * Runs one channel over its life: Restart stamps the start tick, Update fires the callbacks that
 * have come due and then moves the last update tick, and IsAlive says whether the channel still
 * counts. The state lives in the data object, on which the channel holds a reference. An animation
 * channel advances a key block by scaled time and copies its keys through a bone remap where the
 * skeletons differ. Its event scan keeps a tick of its own and moves the start tick from pass to
 * pass.
 */
#include "rdchannel.h"

#include "rdanim.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "rdweightramp.h"

#include "bkconvert.h"
#include "bklink.h"

#include "kit/keyblock.h"
#include "kit/skinanim.h"

#include <algorithm>

BK_LINK_HOOK(rdchannel)

namespace {

// Holds a reference for the length of a scope: a callback may drop the last
// one held elsewhere.
class Keep {
public:
    explicit Keep(BkRoot* object) : m_object(object) { BkRefCounted::AddRef(m_object); }
    ~Keep() { BkRefCounted::Release(m_object); }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

private:
    BkRoot* m_object;
};

BkInt64 Ticks(double seconds) { return BkSaturateToInt64(seconds * double(RdTicksPerSecond())); }

// The tick `offset` after `start`. A sum beyond the clock's range saturates,
// and a saturated tick is one the clock never reaches.
BkInt64 TickAfter(BkInt64 start, BkInt64 offset) { return BkSaturatingAdd(start, offset); }
bool Reached(BkInt64 tick) { return tick != INT64_MAX; }

}  // namespace

RdChannel::RdChannel(RdChannelData* data) : m_data(data) { BkRefCounted::AddRef(m_data); }

RdChannel::~RdChannel() { BkRefCounted::Release(m_data); }

template <class Due>
void RdChannel::FireWhere(Due due)
{
    // Both the channel and its data are held, since the loop reads the list again after a callback
    // has run and that callback may stop the channel.
    Keep self(this);
    Keep data(m_data);
    std::vector<RdChannelData::TimedCallback>& list = m_data->GetTimedCallbacks();
    for (size_t i = 0; i < list.size();) {
        if (!due(list[i])) {
            ++i;
            continue;
        }
        // Erased before the call: the callback may add entries.
        const RdChannelData::TimedCallback entry = list[i];
        list.erase(list.begin() + std::ptrdiff_t(i));
        entry.callback(m_data->GetId(), entry.user);
    }
}

// The window excludes the last update tick and includes now: with start 100 and time 50 the entry
// fires in the update from 140 to 150. After Restart the key -1 is due at 99, below the last
// update tick of 100, and stays for FireEvent.
void RdChannel::FireTimedCallbacks()
{
    const BkInt64 last = m_data->GetLastUpdateTick();
    const BkInt64 start = m_data->GetStartTime();
    const BkInt64 now = RdNow();
    FireWhere([&](const RdChannelData::TimedCallback& e) {
        const BkInt64 due = TickAfter(start, e.time);
        return Reached(due) && last < due && due <= now;
    });
}

void RdChannel::Restart(RdSkeletonInstance*)
{
    m_data->SetStartTime(RdNow());
    m_data->SetLastUpdateTick(m_data->GetStartTime());
}

// The references FireWhere holds are gone by the time the tick is written, so the caller must hold
// the channel; UpdateChannels in the manager does.
void RdChannel::Update(RdSkeletonInstance*)
{
    FireTimedCallbacks();
    m_data->SetLastUpdateTick(RdNow());
}

void RdChannel::AttachModel(RdSkeletonInstance* model)
{
    const BkInt32 bones = model ? model->GetBoneCount() : -1;
    m_data->SetKeyBlock(bones > 0 ? kit::KeyBlock::Create(bones) : nullptr);
}

void RdChannel::FireEvent(BkInt64 key)
{
    FireWhere([key](const RdChannelData::TimedCallback& e) { return e.time == key; });
}

BkInt32 RdChannel::SubtractProfile(const RdBoneProfile* profile)
{
    RdBoneProfile* own = m_data->GetProfile();
    return own && profile ? own->Subtract(*profile) : 0;
}

BkInt32 RdChannel::IsAlive()
{
    // The weight is read before GetRamp because reading it may replace a finished ramp. A ramp
    // from 0 to 1 weighs 0 when it starts, and the rising test keeps such a channel.
    const float weight = m_data->GetRampWeight();
    if (weight <= 0.01f && !m_data->GetRamp()->IsRising())
        return 0;
    const RdBoneProfile* profile = m_data->GetMixProfile();
    return profile && profile->GetMask() != 0 ? 1 : 0;
}

RdAnimChannel::RdAnimChannel(RdAnimChannelData* data) : RdChannel(data) {}

// The offset is divided by the present speed factor: at factor 2 an entry at 300, with the start
// at 1000, is due at 1150. Including the last update tick lets time 0 fire on the first update.
void RdAnimChannel::FireTimedCallbacks()
{
    RdAnimChannelData* d = GetAnimData();
    const float factor = d->GetSpeedFactor();
    if (factor == 0.0f)
        return;
    const double f = double(RdTicksPerSecond());
    const BkInt64 last = d->GetLastUpdateTick();
    const BkInt64 start = d->GetStartTime();
    const BkInt64 now = RdNow();
    FireWhere([&](const RdChannelData::TimedCallback& e) {
        // The event scan can move the start past the last update tick, and a key of -1 would then
        // fall inside the window.
        if (e.time < 0)
            return false;
        const BkInt64 due = TickAfter(start, BkSaturateToInt64(f * (double(e.time) / f / double(factor))));
        return Reached(due) && last <= due && due <= now;
    });
}

void RdAnimChannel::Restart(RdSkeletonInstance* model)
{
    RdChannel::Restart(model);
    AttachModel(model);
    RdAnimChannelData* d = GetAnimData();
    RdAnim* anim = d->m_anim;
    RdSkeleton* animSkeleton = anim ? anim->GetSkeleton() : nullptr;
    RdSkeleton* modelSkeleton = model ? model->GetSkeleton() : nullptr;
    if (animSkeleton && modelSkeleton && d->m_keyBlock && animSkeleton->m_name != modelSkeleton->m_name) {
        // The animation drives its own skeleton's bones; the remap copies
        // them onto the model's, whose other bones keep the model's pose.
        kit::KeyBlock* own = kit::KeyBlock::Create(animSkeleton->GetBoneCount());
        // Made before SetKeyBlock destroys the block whose bone count is read here.
        kit::KeyBlock* modelBlock = kit::KeyBlock::Create(d->m_keyBlock->BoneCount());
        d->SetKeyBlock(own);
        d->m_modelKeyBlock = modelBlock;
        RdResetKeyBlock(modelBlock);
        if (kit::KeyBlock* pose = model->GetKeyBlock())
            for (int i = 0; i < std::min(pose->BoneCount(), modelBlock ? modelBlock->BoneCount() : 0); ++i)
                *modelBlock->PoseKey(i) = *pose->PoseKey(i);
        RdBoneProfile* working = d->m_workingProfile;
        RdBoneProfile missing(working->GetBoneCount());
        missing.Clear();
        bool anyMissing = false;
        // Indices differ between skeletons, so bones are paired by id: an id at index 3 in the
        // animation's skeleton and 5 in the model's gives the pair {3, 5}.
        for (uint8_t b : working->GetBoneList()) {
            const RdBoneRecord* bone = modelSkeleton->FindBoneByIndex(b);
            const RdBoneRecord* source = bone ? animSkeleton->FindBoneById(bone->m_boneId) : nullptr;
            if (!source || !own || !modelBlock || source->m_index >= own->BoneCount() || b >= modelBlock->BoneCount()) {
                missing.SetBone(b);
                anyMissing = true;
                continue;
            }
            d->m_remap.emplace_back(source->m_index, int(b));
        }
        // Subtracted after the loop, which walks the working profile's own bone list.
        if (anyMissing)
            working->Subtract(missing);
    }
    // SetLoop, and SetCurrentTime below, get the values already stored: set before this key block
    // existed, they could not reach it.
    d->SetLoop(d->m_loop);
    // A key block that refuses the animation (another bone count) would mix
    // identity keys over the pose: the channel is deactivated instead, and
    // the manager drops it before its first mix.
    if (anim && d->m_keyBlock && !d->m_keyBlock->SetAnimation(anim->GetAnimation()))
        d->Deactivate();
    d->SetCurrentTime(d->m_currentTime);
}

void RdAnimChannel::Update(RdSkeletonInstance* model)
{
    RdAnimChannelData* d = GetAnimData();
    if (!d->m_keyBlock || !d->m_anim)
        return;
    const BkInt64 now = RdNow();
    // The old last update tick is needed here, so the base update, which overwrites it, comes
    // last. With 0.04 seconds passed and factor 1.5 the block advances by 0.06.
    const float dt = RdSeconds(now - d->GetLastUpdateTick()) * d->GetSpeedFactor();
    {
        Keep data(d);
        d->m_keyBlock->AddTime(dt);
    }
    // The root motion is the node's to carry, not the pose's.
    d->m_anim->PinRoot(d->m_keyBlock);
    if (d->m_modelKeyBlock && d->m_modelKeyBlock != d->m_keyBlock)
        for (const auto& pair : d->m_remap) {
            const kit::Key* from = d->m_keyBlock->PoseKey(pair.first);
            kit::Key* to = d->m_modelKeyBlock->PoseKey(pair.second);
            if (from && to) {
                to->rotation = from->rotation;
                to->translation = from->translation;
            }
        }
    RdChannel::Update(model);
}

BkInt32 RdAnimChannel::IsAlive()
{
    if (!RdChannel::IsAlive())
        return 0;
    RdAnimChannelData* d = GetAnimData();
    if (d->m_loop || !d->m_anim || !d->m_anim->GetAnimation())
        return 1;
    const BkInt64 length = Ticks(double(d->m_anim->GetAnimation()->Duration()));
    return RdNow() <= TickAfter(d->GetStartTime(), length) ? 1 : 0;
}

void RdAnimChannel::CollectCrossedEvents(std::vector<BkInt32>* events)
{
    RdAnimChannelData* d = GetAnimData();
    RdAnim* anim = d->m_anim;
    if (!anim || !anim->GetAnimation())
        return;
    const BkInt64 now = RdNow();
    const double f = double(RdTicksPerSecond());
    const double factor = double(d->GetSpeedFactor());
    // Frozen time crosses nothing; a pass of no tick (or run backwards) has
    // no events to count.
    const BkInt64 cycle = BkSaturateToInt64(RdPassTicks(anim, d->GetSpeedFactor()));
    // The scan tick moves even so, or events would be reported for the frozen span once time runs
    // again.
    if (cycle <= 0) {
        d->SetLastEventScanTick(now);
        return;
    }
    const BkInt64 end = TickAfter(d->GetStartTime(), cycle);
    if (Reached(end) && now > end) {
        const float blockTime = d->m_keyBlock ? d->m_keyBlock->GetTime() : 0.0f;
        const BkInt64 loopAt = anim->FindEventTime(RD_EV_START_LOOP);
        const BkInt64 passStart = BkSaturatingSub(now, Ticks(double(blockTime)));
        // A loop event whose time saturated is never reached: no loop event.
        if (loopAt == RdAnim::kNoEventTime || !Reached(loopAt)) {
            d->SetStartTime(passStart);
        } else {
            // At factor 1, with now 1030, the block 30 ticks in and the loop event at 200, the
            // start becomes 800 and the block moves to 230, so now minus start is again the place
            // in the animation.
            d->SetStartTime(BkSaturatingSub(passStart, loopAt));
            if (d->m_keyBlock) {
                d->m_keyBlock->SetTime(float(double(loopAt) / f) + blockTime);
                anim->PinRoot(d->m_keyBlock);
            }
        }
    }
    const BkInt64 start = d->GetStartTime();
    const BkInt64 lastScan = d->GetLastEventScanTick();
    for (const RdAnimEvent* event : anim->GetEvents()) {
        if (!Reached(event->m_time))
            continue;
        BkInt64 due = TickAfter(start, BkSaturateToInt64(double(event->m_time) / factor));
        if (!Reached(due))
            continue;
        // The last scan lies before this pass, so the tail of the earlier one may hold unreported
        // events. With start 1000, cycle 1000, last scan 950 and now 1030, an event at 970 is due
        // at 1970; one pass back gives 970, which the test below accepts.
        if (lastScan < start && due > now) {
            // Back by whole passes to the last one before now.
            const __int128 passes = (__int128(due) - now + cycle - 1) / cycle;
            due = BkInt64(__int128(due) - passes * cycle);
        }
        if (lastScan <= due && due < now)
            events->push_back(event->m_eventId);
    }
    d->SetLastEventScanTick(now);
}
