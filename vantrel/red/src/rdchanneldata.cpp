/*
 * Holds what the channels run on: ticks, weight ramp, bone profiles, key blocks, callbacks and
 * claims, with the ownership of each. Setters that swap a counted object take the new one before
 * dropping the old. Animation data keeps two profiles and up to two key blocks, one in the
 * animation's bone order and one in the model's, which may be the same block. A loop flag or time
 * set before a key block exists is kept, and the channel's Restart applies it.
 */
#include "rdchanneldata.h"

#include "rdanim.h"
#include "rdnametable.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdweightramp.h"

#include "bkconvert.h"
#include "bkgametimer.h"
#include "bklink.h"

#include "kit/keyblock.h"
#include "kit/skinanim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BK_LINK_HOOK(rdchanneldata)

BK_IMPLEMENT_CLASS(RdChannelData, BkRoot)
BK_IMPLEMENT_CLASS(RdAnimChannelData, RdChannelData)

BkInt64 RdNow()
{
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

// Gives a double so that StoreSpeedFactor can compare lengths beyond the clock's range. An
// animation of 2 seconds at factor 0.5 gives 4 seconds of ticks.
double RdPassTicks(const RdAnim* anim, float factor)
{
    const kit::SkinAnimation* keys = anim ? anim->GetAnimation() : nullptr;
    if (!keys || factor == 0.0f)
        return 0.0;
    const double f = double(RdTicksPerSecond());
    return double(BkSaturateToInt64(double(keys->Duration()) * f)) / f / double(factor) * f;
}

float RdSeconds(BkInt64 ticks) { return float(double(ticks) / double(RdTicksPerSecond())); }

RdChannelData::RdChannelData(RdChannelId id, const RdBoneProfile* profile)
    : m_id(id), m_startTick(RdNow()), m_lastUpdateTick(m_startTick)
{
    m_timeOutTicks = BkSaturateToInt64(10.0 * double(RdTicksPerSecond()));
    // A null profile becomes one of no bones, so m_profile, like m_ramp, is set for the object's
    // whole life.
    m_profile = profile ? new RdBoneProfile(*profile) : new RdBoneProfile(0);
    BkRefCounted::AddRef(m_profile);
    m_ramp = new RdConstantRamp(RdSeconds(m_startTick), 1.0f);
    BkRefCounted::AddRef(m_ramp);
}

RdChannelData::~RdChannelData()
{
    if (m_keyBlock)
        m_keyBlock->Destroy();
    BkRefCounted::Release(m_profile);
    BkRefCounted::Release(m_ramp);
}

BkInt32 RdChannelData::IsTimedOut() const
{
    // The first comparison guards the unsigned subtraction: a start later than now would otherwise
    // wrap to a huge span.
    const BkInt64 now = RdNow();
    // now - start > span, without overflowing near the ends of the range.
    return now > m_startTick && uint64_t(now) - uint64_t(m_startTick) > uint64_t(m_timeOutTicks) ? 1 : 0;
}

void RdChannelData::SetRamp(RdWeightRamp* ramp)
{
    if (!ramp)
        return;
    // Taken before the old one goes, so that setting the ramp already held does not free it.
    BkRefCounted::AddRef(ramp);
    RdWeightRamp* old = m_ramp;
    m_ramp = ramp;
    BkRefCounted::Release(old);
    m_ramp->SetStart(RdSeconds(RdNow()));
}

// May free the ramp held so far, so a pointer from GetRamp must be fetched after this call or
// after GetRampWeight.
void RdChannelData::UpdateRamp()
{
    if (m_ramp->IsFinished(RdSeconds(RdNow())) && !m_ramp->IsFalling())
        SetRamp(new RdConstantRamp(RdSeconds(RdNow()), m_ramp->GetTo()));
}

float RdChannelData::GetRampWeight()
{
    UpdateRamp();
    return m_ramp->GetValue(RdSeconds(RdNow()));
}

void RdChannelData::SetKeyBlock(kit::KeyBlock* block)
{
    // Setting the block already held resets its pose without destroying it.
    if (m_keyBlock && m_keyBlock != block)
        m_keyBlock->Destroy();
    m_keyBlock = block;
    RdResetKeyBlock(m_keyBlock);
}

void RdChannelData::SetProfile(const RdBoneProfile* profile)
{
    if (!profile)
        return;
    auto* copy = new RdBoneProfile(*profile);
    BkRefCounted::AddRef(copy);
    BkRefCounted::Release(m_profile);
    m_profile = copy;
}

BkInt32 RdChannelData::AddClaim(BkInt32 key, BkInt32 bodyPart)
{
    if (!LacksClaim(key, bodyPart))
        return 0;
    m_claims.emplace_back(key, bodyPart);
    return 1;
}

BkInt32 RdChannelData::RemoveClaim(BkInt32 key, BkInt32 bodyPart)
{
    const auto found = std::find(m_claims.begin(), m_claims.end(), std::make_pair(key, bodyPart));
    if (found == m_claims.end())
        return 0;
    m_claims.erase(found);
    return 1;
}

BkInt32 RdChannelData::LacksClaim(BkInt32 key, BkInt32 bodyPart) const
{
    return std::find(m_claims.begin(), m_claims.end(), std::make_pair(key, bodyPart)) == m_claims.end() ? 1 : 0;
}

void RdChannelData::AddTimedCallback(RdTimedCallback callback, BkInt32 user, BkInt64 time)
{
    if (callback)
        m_callbacks.push_back({callback, user, time});
}

BkInt32 RdChannelData::AwaitEvent(BkInt32 eventId)
{
    if (std::find(m_awaited.begin(), m_awaited.end(), eventId) != m_awaited.end())
        return 0;
    m_awaited.push_back(eventId);
    return 1;
}

void RdChannelData::Dump()
{
    RdNameTable* parts = RdGetBodyPartTable();
    const BkString part = parts && m_profile ? parts->GetName(GetProfile()->GetBodyPart()) : BkString();
    std::printf("ID = %d, DestID = %d, Profile = %s, RampWeight = %g (%g->%g [%g sec.]), (%s)\n", int(m_id),
                int(m_destId), part.c_str(), double(GetRampWeight() * 100.0f), double(m_ramp->GetFrom()),
                double(m_ramp->GetTo()), double(m_ramp->GetDuration()), m_active ? "" : "Inactive");
}

namespace {

void* KeepLooping(kit::KeyBlock*, void* data) { return data; }

// Clears the flag and no more: the channel is still inside its Update here, and the manager
// removes it afterwards.
void* StopAtTheEnd(kit::KeyBlock*, void* data)
{
    static_cast<RdAnimChannelData*>(data)->Deactivate();
    return nullptr;
}

}  // namespace

RdAnimChannelData::RdAnimChannelData(RdChannelId id, RdAnim* anim, const RdBoneProfile* profile, float currentTime,
                                     RdChannelId destId)
    : RdChannelData(id, profile), m_anim(anim), m_currentTime(currentTime), m_lastEventScanTick(RdNow())
{
    if (m_anim)
        BkRefCounted::AddRef(m_anim);
    m_workingProfile = new RdBoneProfile(*m_profile);
    BkRefCounted::AddRef(m_workingProfile);
    m_destId = destId;
}

RdAnimChannelData::~RdAnimChannelData()
{
    // Runs before the base destructor, while m_keyBlock can still be compared; a shared block is
    // left for the base to destroy.
    if (m_modelKeyBlock && m_modelKeyBlock != m_keyBlock)
        m_modelKeyBlock->Destroy();
    m_modelKeyBlock = nullptr;
    BkRefCounted::Release(m_workingProfile);
    if (m_anim)
        BkRefCounted::Release(m_anim);
}

void RdAnimChannelData::SetKeyBlock(kit::KeyBlock* block)
{
    // Compared with the old m_keyBlock, so this has to come before the base call replaces it.
    if (m_modelKeyBlock && m_modelKeyBlock != m_keyBlock)
        m_modelKeyBlock->Destroy();
    m_remap.clear();
    RdChannelData::SetKeyBlock(block);
    m_modelKeyBlock = m_keyBlock;
}

void RdAnimChannelData::SetProfile(const RdBoneProfile* profile)
{
    if (!profile)
        return;
    auto* copy = new RdBoneProfile(*profile);
    BkRefCounted::AddRef(copy);
    BkRefCounted::Release(m_workingProfile);
    m_workingProfile = copy;
}

// The negated test also refuses a speed that is not a number. With an animation speed of 2, a
// speed of 3 gives the factor 1.5.
BkInt32 RdAnimChannelData::SetSpeed(float speed)
{
    if (!m_anim || !(speed >= -0.01f))
        return 0;
    if (m_anim->GetSpeed() == 0.0f)
        return 1;
    return StoreSpeedFactor(speed / m_anim->GetSpeed());
}

BkInt32 RdAnimChannelData::SetSpeedFactor(float factor)
{
    return factor >= 0.0f ? StoreSpeedFactor(factor) : 0;
}

// The limit is 2 to the power 63, one past the largest tick. The absolute value is taken because
// SetSpeed lets slightly negative speeds through.
BkInt32 RdAnimChannelData::StoreSpeedFactor(float factor)
{
    if (!std::isfinite(factor))
        return 0;
    // A factor so near 0 that one pass of the animation lasts longer than the
    // clock can count is refused (0 itself freezes time and is kept).
    if (factor != 0.0f && !(std::fabs(RdPassTicks(m_anim, factor)) < 9223372036854775808.0))
        return 0;
    m_speedFactor = factor;
    return 1;
}

BkInt32 RdAnimChannelData::SetLoop(BkInt32 loop)
{
    if (m_anim && m_anim->m_name.empty())
        return 0;
    m_loop = loop;
    if (!m_keyBlock)
        return 0;
    // The block gets a bare pointer to this data, which holds because the data owns the block and
    // destroys it.
    m_keyBlock->SetEndCallback(loop ? KeepLooping : StopAtTheEnd, this);
    return 1;
}

BkInt32 RdAnimChannelData::SetCurrentTime(float t)
{
    m_currentTime = t;
    if (!m_anim || !m_keyBlock)
        return 0;
    m_keyBlock->SetTime(t);
    m_anim->PinRoot(m_keyBlock);
    // The next Update then adds the time from now on, not the time since an older update.
    m_lastUpdateTick = RdNow();
    return 1;
}

void RdAnimChannelData::Dump()
{
    RdChannelData::Dump();
    std::printf("\tAnim = %s, SpeedFactor = %g, Speed = %g\n", m_anim ? m_anim->m_name.c_str() : "",
                double(m_speedFactor), m_anim ? double(m_anim->GetSpeed() * m_speedFactor) : 0.0);
}
