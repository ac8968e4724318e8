/*
 * Takes the channels of one model from request to pose. The Start calls append to the pending
 * list; Update drops those that waited too long, gathers the frame's events, moves ready channels
 * through the starting list into the mixed or procedural list, and removes dead ones. Prerender
 * then advances the mixed channels, blends them into the model's key block and lets the procedural
 * ones work on the result. These four lists hold references on their channels. Callbacks may call
 * back into the manager, so code that fires them must not trust a position it held before.
 */
#include "rdchannelmanager.h"

#include "rdanim.h"
#include "rdeventhub.h"
#include "rdikchannel.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "rdweightramp.h"

#include "bkconvert.h"
#include "bklink.h"
#include "bkprofiler.h"

#include "kit/frame.h"
#include "kit/keyblock.h"
#include "kit/keyframe.h"
#include "kit/skin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BK_LINK_HOOK(rdchannelmanager)

namespace {
// A stable sort in place that takes no buffer (std::stable_sort does): for the
// few channels of a model, sorted every frame.
template <class T, class Less>
void StableInsertionSort(std::vector<T>& items, Less less)
{
    // Items before i are in order. The comparison is strict, so equal items keep their places,
    // such as two channels of weight 0.5.
    for (size_t i = 1; i < items.size(); ++i) {
        T item = items[i];
        size_t j = i;
        for (; j > 0 && less(item, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

BkProfiler g_profileStartAnim("RED_START_ANIM_CHANNEL");
BkProfiler g_profileStartRamp("RED_START_RAMP");
BkProfiler g_profilePlayAnim("RED_PLAY_ANIM_CHANNEL");
BkProfiler g_profileTimeOuts("P_1_1_2_1_1_1_000_RED_CHECKTIMEOUTS");
BkProfiler g_profileEvents("P_1_1_2_1_1_2_000_RED_UPDATE_INTERNAL_EVENTS");
BkProfiler g_profileReady("P_1_1_2_1_1_3_000_RED_UPDATE_GET_CHANNELREADY");
BkProfiler g_profileRampHigh("P_1_1_2_1_1_4_000_RED_UPDATE_RAMP_HIGH_TEST");
BkProfiler g_profileUpdateChannels("P_1_1_2_4_1_1_000_RED_UPDATE_CHANNELS");
BkProfiler g_profileMix("P_1_1_2_4_1_2_000_RED_MIX");
BkProfiler g_profileProc("P_1_1_2_4_1_3_000_RED_PROC_CHANNELS");
BkProfiler g_profileModelUpdate("P_1_1_2_4_1_4_000_RED_MODEL_UPDATE");

constexpr float kWeightMargin = 0.01f;

RdChannel* FindIn(const std::vector<RdChannel*>& list, RdChannelId id)
{
    for (RdChannel* c : list)
        if (c->GetData() && c->GetData()->GetId() == id)
            return c;
    return nullptr;
}

}  // namespace

RdChannelManager::RdChannelManager(RdEventPoster* poster) : m_poster(poster) {}

RdChannelManager::~RdChannelManager()
{
    // The running channels end first: their end callbacks may start others,
    // which wait in the pending list and go with it, without callbacks.
    RemoveAllStarted();
    ClearPending();
    ClearStarting();
    // Released last, since the end callbacks above may still use the model.
    if (m_model)
        BkRefCounted::Release(m_model);
}

void RdChannelManager::SetModel(RdSkeletonInstance* model)
{
    if (!model || model == m_model)
        return;
    BkRefCounted::AddRef(model);
    RdSkeletonInstance* old = m_model;
    m_model = model;
    // Procedural channels hold a pose key of the model's own block: they
    // move to the new model before the old one may go (those starting in
    // this update too: a start callback may set the model).
    for (const std::vector<RdChannel*>* list : {&m_pending, &m_starting, &m_procedural})
        for (RdChannel* c : *list)
            if (auto* proc = dynamic_cast<RdProcChannel*>(c))
                proc->AttachModel(m_model);
    if (old)
        BkRefCounted::Release(old);
}

// Null without a model, so a profile found here also proves that m_model can be used, as StartIK
// and PostFootStep rely on.
RdBoneProfile* RdChannelManager::FindProfile(BkInt32 bodyPart) const
{
    RdSkeleton* skeleton = m_model ? m_model->GetSkeleton() : nullptr;
    return skeleton ? skeleton->FindProfile(bodyPart) : nullptr;
}

RdChannel* RdChannelManager::FindStarted(RdChannelId id) const
{
    RdChannel* c = FindIn(m_mixed, id);
    return c ? c : FindIn(m_procedural, id);
}

RdChannel* RdChannelManager::FindPending(RdChannelId id) const { return FindIn(m_pending, id); }

// The starting list counts too: while the start callbacks run, their channels stand in no other
// list.
RdChannel* RdChannelManager::FindAny(RdChannelId id) const
{
    RdChannel* c = FindStarted(id);
    if (!c)
        c = FindPending(id);
    return c ? c : FindIn(m_starting, id);
}

RdChannelId RdChannelManager::NewChannelId()
{
    // Every id but 0 may be tried once: with all of them held there is none.
    for (int tries = 0; tries < 65535; ++tries) {
        // 65535 is followed by 1, since 0 means no channel; an id still held by a channel in one
        // of the lists is passed over.
        m_serial = m_serial >= 65535 ? 1 : RdChannelId(m_serial + 1);
        if (!FindAny(m_serial))
            return m_serial;
    }
    return 0;
}

// The Start calls take no reference themselves, so this one keeps a new channel alive. The data
// pointers they return last as long as the channel, unless the caller takes a reference.
void RdChannelManager::AddPending(RdChannel* channel)
{
    BkRefCounted::AddRef(channel);
    m_pending.push_back(channel);
}

RdAnimChannelData* RdChannelManager::StartAnim(const BkString& animName, BkInt32 bodyPart, float startTime)
{
    BkProfilerScope timed(g_profileStartAnim);
    RdBoneProfile* profile = FindProfile(bodyPart);
    if (!profile || animName.empty())
        return nullptr;
    auto* anim = dynamic_cast<RdAnim*>(RdAnimLibrary::Instance()->Acquire(animName));
    if (!anim)
        return nullptr;
    const RdChannelId id = NewChannelId();
    if (id == 0)
        return nullptr;
    auto* data = new RdAnimChannelData(id, anim, profile, startTime, 0);
    AddPending(new RdAnimChannel(data));
    return data;
}

RdIKChannelData* RdChannelManager::StartIK(BkInt32 bodyPart, float duration, float x, float y, float z)
{
    RdBoneProfile* profile = FindProfile(bodyPart);
    // Written as a negation so that a duration that is not a number is refused along with 0 and
    // less.
    if (!profile || !(duration > 0.0f) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return nullptr;
    const RdChannelId id = NewChannelId();
    if (id == 0)
        return nullptr;
    auto* data = new RdIKChannelData(m_model->GetKeyBlock(), id, profile, duration, x, y, z);
    AddPending(new RdIKChannel(data));
    return data;
}

RdProcChannelData* RdChannelManager::StartProc(BkInt32 boneId, RdProcCallback callback, BkInt32 user,
                                               BkUInt8 priority)
{
    const RdChannelId id = NewChannelId();
    RdSkeleton* skeleton = m_model ? m_model->GetSkeleton() : nullptr;
    const RdBoneRecord* bone = skeleton ? skeleton->FindBoneById(boneId) : nullptr;
    // A bone the skin or the 64-bone masks do not reach has no pose key to hand out.
    if (id == 0 || !bone || bone->m_index >= m_model->GetBoneCount() || bone->m_index >= RdBoneProfile::kMaxBones)
        return nullptr;
    RdBoneProfile profile(m_model->GetBoneCount());
    profile.SetBone(bone->m_index);
    auto* data = new RdProcChannelData(id, &profile);
    auto* channel = new RdProcChannel(data);
    AddPending(channel);
    channel->AttachModel(m_model);
    data->SetPriority(priority);
    data->SetCallback(callback);
    data->SetUser(user);
    return data;
}

RdChannelData* RdChannelManager::SplitChannel(RdChannelId id, BkInt32 bodyPart)
{
    return SplitForBodyPart(FindStarted(id), bodyPart, 0);
}

// Ordinary channels have destination 0, so an id of 0 here would sweep them out of the list;
// callers pass the id of an existing channel. No callback is fired.
void RdChannelManager::RemovePendingRampsFor(RdChannelId id)
{
    for (size_t i = 0; i < m_pending.size();) {
        RdChannel* c = m_pending[i];
        if (c->GetData() && c->GetData()->GetDestId() == id) {
            m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
            BkRefCounted::Release(c);
        } else {
            ++i;
        }
    }
}

BkInt32 RdChannelManager::RemovePendingById(RdChannelId id)
{
    if (!FindPending(id))
        return 0;
    RemovePendingRampsFor(id);
    for (size_t i = 0; i < m_pending.size(); ++i) {
        RdChannel* c = m_pending[i];
        if (c->GetData() && c->GetData()->GetId() == id) {
            m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
            BkRefCounted::Release(c);
            break;
        }
    }
    return 1;
}

void RdChannelManager::ClearPending()
{
    while (!m_pending.empty()) {
        RdChannel* front = m_pending.front();
        if (front->GetData())
            RemovePendingRampsFor(front->GetData()->GetId());
        // The ramps removed may not include the front itself: find it again.
        auto it = std::find(m_pending.begin(), m_pending.end(), front);
        if (it != m_pending.end()) {
            m_pending.erase(it);
            BkRefCounted::Release(front);
        }
    }
}

// The end callbacks may start or stop channels, so after this call the caller must read list sizes
// and positions again.
void RdChannelManager::RemoveStarted(std::vector<RdChannel*>& list, size_t index)
{
    RdChannel* c = list[index];
    list.erase(list.begin() + std::ptrdiff_t(index));
    if (c->GetData())
        RemovePendingRampsFor(c->GetData()->GetId());
    // Out of the lists before its end callbacks run; the list's reference
    // keeps it alive through them.
    c->FireEvent(kRdOnChannelEnd);
    BkRefCounted::Release(c);
}

void RdChannelManager::RemoveAllStarted()
{
    while (!m_mixed.empty())
        RemoveStarted(m_mixed, 0);
    while (!m_procedural.empty())
        RemoveStarted(m_procedural, 0);
}

// The target's weight does not change here. The ramp waits in a channel of its own until an Update
// finds it ready and hands it over, and SetRamp then starts it at that moment, not at the time of
// this call.
RdChannelId RdChannelManager::StartRamp(RdChannelId id, float from, float to, BkInt64 durationTicks)
{
    BkProfilerScope timed(g_profileStartRamp);
    if (id == 0)
        return 0;
    RdChannel* target = FindAny(id);
    if (!target || !target->GetData())
        return 0;
    const RdChannelId rampId = NewChannelId();
    if (rampId == 0)
        return 0;
    CreateRampChannel(rampId, id);
    RdChannel* ramp = FindPending(rampId);
    if (!ramp)
        return 0;
    ramp->SetRamp(new RdLinearRamp(RdSeconds(RdNow()), RdSeconds(durationTicks), from, to));
    return rampId;
}

void RdChannelManager::CreateRampChannel(RdChannelId newId, RdChannelId targetId)
{
    // Only the newest ramp request per target survives.
    RemovePendingRampsFor(targetId);
    // Makes a waiting target ready. It stands before the ramp in the list, so when both start in
    // one Update it is already playing when the ramp is handed over.
    if (RdChannel* pendingTarget = FindPending(targetId))
        pendingTarget->GetData()->ClearAwaitedEvents();
    RdBoneProfile* all = FindProfile(RD_BODY_PART_ALL);
    RdBoneProfile everyBone(m_model ? m_model->GetSkeleton() ? m_model->GetSkeleton()->GetBoneCount() : 0 : 0);
    if (!all) {
        for (BkInt32 b = 0; b < everyBone.GetBoneCount(); ++b)
            everyBone.SetBone(b);
        all = &everyBone;
    }
    AddPending(new RdAnimChannel(new RdAnimChannelData(newId, nullptr, all, 0.0f, targetId)));
}

void RdChannelManager::RampDownAll(float seconds)
{
    // Earlier ramps and waiting channels go first, or they could start during the fade.
    ClearPending();
    const BkInt64 ticks = BkSaturateToInt64(std::trunc(double(seconds) * double(RdTicksPerSecond())));
    std::vector<RdChannelId> ids;
    for (RdChannel* c : m_mixed)
        ids.push_back(c->GetData()->GetId());
    for (RdChannelId id : ids)
        if (RdChannel* c = FindIn(m_mixed, id))
            StartRamp(id, c->GetData()->GetRampWeight(), 0.0f, ticks);
}

BkInt32 RdChannelManager::StopChannel(RdChannelId id)
{
    for (std::vector<RdChannel*>* list : {&m_mixed, &m_procedural})
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i]->GetData() && (*list)[i]->GetData()->GetId() == id) {
                // Returns at once, because the end callback may have changed the list being
                // walked. Channels found further down, still starting or pending, go without an
                // end callback.
                RemoveStarted(*list, i);
                return 1;
            }
    if (RdChannel* starting = FindIn(m_starting, id)) {
        m_starting.erase(std::find(m_starting.begin(), m_starting.end(), starting));
        RemovePendingRampsFor(id);
        BkRefCounted::Release(starting);
        return 1;
    }
    return RemovePendingById(id);
}

void RdChannelManager::StopAll()
{
    // The waiting channels go before the end callbacks run, so a channel that such a callback
    // starts stays pending. The destructor uses the other order and drops it.
    ClearPending();
    ClearStarting();
    RemoveAllStarted();
}

void RdChannelManager::ClearStarting()
{
    std::vector<RdChannel*> starting;
    // Emptying the list is what stops the remaining start callbacks when one of them calls
    // StopAll, since StartReadyChannels looks for its channels here.
    starting.swap(m_starting);
    for (RdChannel* c : starting)
        BkRefCounted::Release(c);
}

BkInt32 RdChannelManager::SetChannelProfile(RdChannelId id, BkInt32 bodyPart)
{
    RdChannel* c = FindAny(id);
    RdBoneProfile* profile = FindProfile(bodyPart);
    if (!c || !profile)
        return -1;
    c->SetProfile(profile);
    return 1;
}

BkInt32 RdChannelManager::ClaimBodyPart(BkInt32 key, BkInt32 bodyPart)
{
    // Kept for channels that start later, to which PlayAnimChannel applies it. Mixed ones lose the
    // part's bones now, and those with none left are removed.
    m_claims.push_back({key, bodyPart});
    for (size_t i = 0; i < m_mixed.size();) {
        RdChannel* c = m_mixed[i];
        BkRefCounted::AddRef(c);
        ApplyClaims(c);
        const bool alive = c->IsAlive() != 0;
        BkRefCounted::Release(c);
        if (!alive) {
            RemoveStarted(m_mixed, i);
        } else {
            ++i;
        }
    }
    return 1;
}

// Erases one entry, so a pair claimed twice must be released twice. Bones already taken from a
// channel are not given back.
BkInt32 RdChannelManager::ReleaseBodyPart(BkInt32 key, BkInt32 bodyPart)
{
    auto it = std::find_if(m_claims.begin(), m_claims.end(),
                           [&](const Claim& c) { return c.key == key && c.bodyPart == bodyPart; });
    if (it == m_claims.end())
        return 0;
    for (RdChannel* c : m_mixed)
        c->RemoveClaim(key, bodyPart);
    for (RdChannel* c : m_pending)
        c->RemoveClaim(key, bodyPart);
    m_claims.erase(it);
    return 1;
}

// The exemption is read by SplitForBodyPart, so it keeps bones from being taken but does not bring
// back those already gone.
BkInt32 RdChannelManager::GrantClaim(BkInt32 key, RdChannelId id, BkInt32 bodyPart)
{
    RdChannel* c = FindAny(id);
    const bool claimed = std::any_of(m_claims.begin(), m_claims.end(),
                                     [&](const Claim& k) { return k.key == key && k.bodyPart == bodyPart; });
    if (!c || !claimed)
        return 0;
    c->AddClaim(key, bodyPart);
    return 1;
}

void RdChannelManager::ApplyClaims(RdChannel* channel)
{
    const std::vector<Claim> claims = m_claims;
    for (const Claim& claim : claims) {
        // When the claim takes the last bone, the result is the channel's own data, not a copy;
        // IsAlive is then 0 and no pending channel is touched.
        RdChannelData* split = SplitForBodyPart(channel, claim.bodyPart, claim.key);
        // Only the bones' removal is wanted: the split-off copy is cancelled.
        if (split && channel->IsAlive())
            RemovePendingById(split->GetId());
    }
}

// Takes the part's bones from the channel and starts the same animation on the whole part. A
// channel on bones 1, 2 and 3, split for a part of 3 and 4, keeps 1 and 2, and the new one gets 3
// and 4. Null does not prove that nothing was taken: the bones are gone too when the second
// channel cannot be started.
RdChannelData* RdChannelManager::SplitForBodyPart(RdChannel* channel, BkInt32 bodyPart, BkInt32 key)
{
    if (!channel || !channel->GetData() || !channel->GetData()->LacksClaim(key, bodyPart))
        return nullptr;
    auto* anim = dynamic_cast<RdAnimChannel*>(channel);
    RdBoneProfile* profile = FindProfile(bodyPart);
    if (!anim || !profile || !channel->SubtractProfile(profile))
        return nullptr;
    RdAnimChannelData* data = anim->GetAnimData();
    if (data->GetProfile()->GetMask() == 0)
        return data;
    if (!data->GetAnim())
        return nullptr;
    RdAnimChannelData* split = StartAnim(data->GetAnim()->m_name, bodyPart, 0.0f);
    if (!split)
        return nullptr;
    // The copy has no key block yet, so the loop flag and the time are stored and take effect in
    // its Restart. Taking the block's time lets it go on from the same point.
    split->SetLoop(data->GetLoop());
    kit::KeyBlock* block = data->GetOwnKeyBlock();
    split->SetCurrentTime(block ? block->GetTime() : 0.0f);
    // SetSpeed divides by the animation's speed again: speed 2 and factor 1.5 pass 3, which gives
    // 1.5.
    split->SetSpeed(float(data->GetAnim()->GetSpeed()) * data->GetSpeedFactor());
    return split;
}

// Waits for the next Update, also when called during dispatch, as m_posted has been emptied by
// then. A repeated id is kept once.
void RdChannelManager::PostEvent(BkInt32 eventId)
{
    if (std::find(m_posted.begin(), m_posted.end(), eventId) == m_posted.end())
        m_posted.push_back(eventId);
}

RdChannelData* RdChannelManager::GetChannelData(RdChannelId id) const
{
    RdChannel* c = FindAny(id);
    return c ? c->GetData() : nullptr;
}

BkInt32 RdChannelManager::IsChannelActive(RdChannelId id) const
{
    RdChannel* c = FindStarted(id);
    return c ? c->GetData()->IsActive() : 0;
}

BkInt32 RdChannelManager::IsEventPosted(BkInt32 eventId) const
{
    return std::find(m_frameEvents.begin(), m_frameEvents.end(), eventId) != m_frameEvents.end() ? 1 : 0;
}

BkInt64 RdChannelManager::GetEventTime(RdChannelId id, BkInt32 eventId) const
{
    auto* c = dynamic_cast<RdAnimChannel*>(FindStarted(id));
    RdAnim* anim = c ? c->GetAnimData()->GetAnim() : nullptr;
    if (!anim)
        return 0;
    const BkInt64 t = anim->FindEventTime(eventId);
    if (t == RdAnim::kNoEventTime)
        return 0;
    // A time beyond the clock's range saturates: the largest tick, never reached.
    return BkSaturatingAdd(c->GetData()->GetStartTime(), t);
}

RdChannelId RdChannelManager::GetChannelIdByName(const BkString& animName, BkInt32 bodyPart) const
{
    RdBoneProfile* profile = bodyPart != 0 ? FindProfile(bodyPart) : nullptr;
    if (bodyPart != 0 && !profile)
        return 0;
    for (const std::vector<RdChannel*>* list : {&m_mixed, &m_pending})
        for (RdChannel* c : *list) {
            auto* a = dynamic_cast<RdAnimChannel*>(c);
            RdAnim* anim = a ? a->GetAnimData()->GetAnim() : nullptr;
            if (!anim || anim->m_name != animName)
                continue;
            // The masks must be equal, so a channel that has lost bones to a claim is no longer
            // found by its body part.
            if (profile && a->GetData()->GetMixProfile()->GetMask() != profile->GetMask())
                continue;
            return a->GetData()->GetId();
        }
    return 0;
}

void RdChannelManager::DumpChannels() const
{
    std::printf("Current Channels :\n");
    for (RdChannel* c : m_mixed)
        c->GetData()->Dump();
    for (RdChannel* c : m_procedural)
        c->GetData()->Dump();
}

// The order matters: events must be gathered before StartReadyChannels compares them with what
// channels await, and the dead go last so that ramps just handed over are counted.
void RdChannelManager::Update()
{
    CheckTimeOuts();
    UpdateInternalEvents();
    StartReadyChannels();
    RemoveDeadChannels();
}

void RdChannelManager::CheckTimeOuts()
{
    BkProfilerScope timed(g_profileTimeOuts);
    for (size_t i = 0; i < m_pending.size();) {
        RdChannelData* data = m_pending[i]->GetData();
        if (data && data->IsTimedOut()) {
            RemovePendingById(data->GetId());
            i = 0;  // the ramps removed may stand before it
        } else {
            ++i;
        }
    }
}

// Blended channels may define the same event, and without a rule it would be reported for both.
// With a walk at 0.7 and a run at 0.3 that share a footstep event, the run's are dropped, even in
// a frame where the walk crosses none.
void RdChannelManager::UpdateInternalEvents()
{
    BkProfilerScope timed(g_profileEvents);
    m_frameEvents.clear();

    // An event kind belongs to the heaviest channel whose animation defines it.
    std::vector<std::pair<float, RdChannel*>>& byWeight = m_byWeight;
    byWeight.clear();
    for (RdChannel* c : m_mixed)
        byWeight.emplace_back(c->GetData()->GetRampWeight(), c);
    StableInsertionSort(byWeight, [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<BkInt32>& owned = m_owned;
    std::vector<BkInt32>& crossed = m_crossed;
    owned.clear();
    for (const auto& entry : byWeight) {
        auto* a = dynamic_cast<RdAnimChannel*>(entry.second);
        if (!a)
            continue;
        crossed.clear();
        // Called on lighter channels too, even if the result is dropped, because the scan also
        // moves the start and scan ticks.
        a->CollectCrossedEvents(&crossed);
        for (BkInt32 e : crossed)
            if (std::find(owned.begin(), owned.end(), e) == owned.end())
                m_frameEvents.push_back(e);
        // The ids become owned after the channel's own crossings are taken, or it would shut
        // itself out.
        if (RdAnim* anim = a->GetAnimData()->GetAnim())
            for (const RdAnimEvent* e : anim->GetEvents())
                if (std::find(owned.begin(), owned.end(), e->m_eventId) == owned.end())
                    owned.push_back(e->m_eventId);
    }
    // The mix runs in ascending id order.
    StableInsertionSort(m_mixed, [](RdChannel* a, RdChannel* b) {
        return a->GetData()->GetId() < b->GetData()->GetId();
    });

    m_frameEvents.insert(m_frameEvents.end(), m_posted.begin(), m_posted.end());
    m_posted.clear();
    DispatchEvents();
}

void RdChannelManager::DispatchEvents()
{
    if (!m_poster)
        return;
    // A copy of the frame's events (what the posts do may change them), in a
    // buffer kept from frame to frame; a dispatch within this one copies into
    // a fresh buffer.
    std::vector<BkInt32> events;
    events.swap(m_dispatching);
    events.assign(m_frameEvents.begin(), m_frameEvents.end());
    struct GiveBack {
        std::vector<BkInt32>& events;
        std::vector<BkInt32>& kept;
        ~GiveBack() { kept.swap(events); }
    } giveBack{events, m_dispatching};
    // Ids without a case are not forwarded but stay in m_frameEvents, where waiting channels find
    // them.
    for (BkInt32 e : events) {
        switch (e) {
        case RD_EV_LEFT_FOOT_ON_GROUND: PostFootStep(RD_BODY_PART_LEFT_FOOT); break;
        case RD_EV_RIGHT_FOOT_ON_GROUND: PostFootStep(RD_BODY_PART_RIGHT_FOOT); break;
        case RD_EV_VANTREL_FIRST: m_poster->PostVantrelFirst(); break;
        case RD_EV_VANTREL_SECOND: m_poster->PostVantrelSecond(); break;
        case RD_EV_VANTREL_THIRD: m_poster->PostVantrelThird(); break;
        default: break;
        }
    }
}

void RdChannelManager::PostFootStep(BkInt32 bodyPart)
{
    RdBoneProfile* profile = FindProfile(bodyPart);
    if (!profile)
        return;
    const RdBoneRecord* bone = m_model->GetSkeleton()->FindBoneByIndex(profile->GetLowestBone());
    kit::Frame* frame = bone ? m_model->FindBoneFrame(bone->m_boneId) : nullptr;
    const kit::Matrix* world = frame ? frame->GetLTM() : nullptr;
    if (world)
        m_poster->PostFootStep(world->pos);
}

void RdChannelManager::StartReadyChannels()
{
    BkProfilerScope timed(g_profileReady);
    // The ready channels move, with their references, to the starting list.
    for (size_t i = 0; i < m_pending.size();) {
        RdChannel* c = m_pending[i];
        const std::vector<BkInt32>& awaited = c->GetData()->PeekAwaitedEvents();
        // One awaited event is enough, and a channel that awaits none is ready at once.
        const bool isReady = awaited.empty() || std::any_of(awaited.begin(), awaited.end(), [&](BkInt32 e) {
                                 return IsEventPosted(e) != 0;
                             });
        if (isReady) {
            m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
            m_starting.push_back(c);
        } else {
            ++i;
        }
    }
    // The start callbacks may start channels (they wait for the next Update)
    // or stop any, those being started included.
    const std::vector<RdChannel*> ready = m_starting;
    // Extra references, since a callback may stop a channel further on, whose pointer is still
    // compared and released below.
    for (RdChannel* c : ready)
        BkRefCounted::AddRef(c);
    for (RdChannel* c : ready)
        if (std::find(m_starting.begin(), m_starting.end(), c) != m_starting.end())
            c->FireEvent(kRdOnChannelStart);
    for (RdChannel* c : ready)
        BkRefCounted::Release(c);
    while (!m_starting.empty()) {
        // The list's reference passes to this loop. A Play method takes its own when it keeps the
        // channel; the release below gives up this one.
        RdChannel* c = m_starting.front();
        m_starting.erase(m_starting.begin());
        RdChannelData* data = c->GetData();
        // If the target is not started by now, the ramp goes unused.
        if (data->GetDestId() != 0) {
            // A ramp channel hands its ramp to its target and never plays.
            if (RdChannel* target = FindStarted(data->GetDestId()))
                target->SetRamp(data->GetRamp());
        } else {
            PlayChannel(c);
        }
        BkRefCounted::Release(c);
    }
}

void RdChannelManager::PlayChannel(RdChannel* channel)
{
    if (auto* a = dynamic_cast<RdAnimChannel*>(channel))
        PlayAnimChannel(a);
    else if (auto* ik = dynamic_cast<RdIKChannel*>(channel))
        PlayIKChannel(ik);
    else if (auto* proc = dynamic_cast<RdProcChannel*>(channel))
        PlayProcChannel(proc);
}

void RdChannelManager::PlayAnimChannel(RdAnimChannel* channel)
{
    BkProfilerScope timed(g_profilePlayAnim);
    // Restart comes first: it creates the key block and may remove bones the animation cannot
    // drive. Claims take theirs next, and the life test sees what is left. A channel that fails it
    // does not join m_mixed and gets no end callback.
    channel->Restart(m_model);
    ApplyClaims(channel);
    if (channel->IsAlive()) {
        BkRefCounted::AddRef(channel);
        m_mixed.push_back(channel);
    }
}

void RdChannelManager::PlayIKChannel(RdIKChannel* channel)
{
    channel->Restart(m_model);
    BkRefCounted::AddRef(channel);
    m_mixed.push_back(channel);
    channel->AttachChain(m_model);
}

void RdChannelManager::PlayProcChannel(RdProcChannel* channel)
{
    channel->Restart(m_model);
    const BkUInt8 priority = channel->GetProcData()->GetPriority();
    // Keeps ascending priority, with equals in order of arrival: into 1, 3 a new 2 goes between
    // them, and a new 3 goes to the end. The cast holds because procedural channels alone are
    // inserted in this list.
    auto after = std::find_if(m_procedural.begin(), m_procedural.end(), [&](RdChannel* c) {
        return static_cast<RdProcChannel*>(c)->GetProcData()->GetPriority() > priority;
    });
    BkRefCounted::AddRef(channel);
    m_procedural.insert(after, channel);
}

void RdChannelManager::RemoveDeadChannels()
{
    BkProfilerScope timed(g_profileRampHigh);
    for (std::vector<RdChannel*>* list : {&m_mixed, &m_procedural})
        for (size_t i = 0; i < list->size();) {
            if (!(*list)[i]->IsAlive())
                RemoveStarted(*list, i);
            else
                ++i;
        }
}

void RdChannelManager::UpdateChannels(std::vector<RdChannel*>& list)
{
    for (size_t i = 0; i < list.size();) {
        RdChannel* c = list[i];
        // The reference keeps the channel alive through its callbacks and until keep has been
        // read.
        BkRefCounted::AddRef(c);
        c->Update(m_model);
        // A channel deactivated by Restart or by its key block's end callback is removed here,
        // before Mix reads its pose.
        const bool keep = c->GetData()->IsActive() && c->GetData()->GetMixProfile()->GetMask() != 0;
        // A timed callback may have changed the list: find the channel again.
        auto it = std::find(list.begin(), list.end(), c);
        BkRefCounted::Release(c);
        if (it == list.end())
            continue;
        i = size_t(it - list.begin());
        if (keep)
            ++i;
        else
            RemoveStarted(list, i);
    }
}

void RdChannelManager::Prerender()
{
    PrerenderChannels();
    UpdateModel();
}

// The order is needed: Mix overwrites the pose keys, so the procedural channels come after it or
// their changes would be lost.
void RdChannelManager::PrerenderChannels()
{
    {
        BkProfilerScope timed(g_profileUpdateChannels);
        UpdateChannels(m_mixed);
    }
    {
        BkProfilerScope timed(g_profileMix);
        Mix();
    }
    {
        BkProfilerScope timed(g_profileProc);
        UpdateChannels(m_procedural);
    }
}

void RdChannelManager::UpdateModel()
{
    BkProfilerScope timed(g_profileModelUpdate);
    kit::Clump* clump = m_model ? m_model->GetCurrentClump() : nullptr;
    if (kit::Atomic* atomic = clump && m_model->GetCurrentSkin() ? RdGetClumpSkinnedAtomic(clump) : nullptr)
        kit::SkinUpdateMatrices(atomic);
}

// Moves the pose so far towards each further channel by that channel's share of the weights. With
// weights 1 and 0.5 the second has t = 0.5 / 1.5, a third of the way. Bones covered by no channel
// keep their earlier pose.
void RdChannelManager::Mix()
{
    kit::KeyBlock* out = m_model ? m_model->GetKeyBlock() : nullptr;
    if (m_mixed.empty() || !out)
        return;
    m_weights.assign(size_t(std::max<BkInt32>(m_model->GetBoneCount(), 0)), 0.0f);
    const int bones = std::min(out->BoneCount(), int(m_weights.size()));
    bool first = true;
    for (RdChannel* c : m_mixed) {
        RdChannelData* data = c->GetData();
        const float w = data->GetRampWeight();
        kit::KeyBlock* src = data->GetMixKeyBlock();
        if (!src)
            continue;
        const int limit = std::min(bones, src->BoneCount());
        for (uint8_t b : data->GetMixProfile()->GetBoneList()) {
            // The break counts on the bone list being in ascending order.
            if (b >= limit)
                break;
            kit::Key* o = out->PoseKey(b);
            const kit::Key& s = *src->PoseKey(b);
            if (first) {
                // The first channel is copied whatever its weight.
                o->rotation = s.rotation;
                o->translation = s.translation;
                m_weights[b] = w;
                continue;
            }
            // A bone that no earlier channel covered still has weight 0, so t is 1 and this pose
            // is taken whole.
            const float sum = w + m_weights[b];
            // A sum near 0 gives no usable share, and the negated test also skips one that is not
            // a number.
            if (!(std::fabs(sum) > kWeightMargin))
                continue;
            const float t = w / sum;
            if (!std::isfinite(t))
                continue;
            // With weights 1 and 0.5 the stored value is now 0.333, so a third channel of weight
            // 0.5 gets 0.5 / 0.833, about 0.6.
            m_weights[b] = t;  // the fraction, not the sum
            kit::KeyInterpolate(o, *o, s, t);
        }
        // Cleared after a channel with a key block, so one without does not use up the plain copy.
        first = false;
    }
}
