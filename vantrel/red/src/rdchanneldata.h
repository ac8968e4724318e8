// Channel data: the state of one animation channel that callers keep and
// adjust (weight ramp, timed callbacks, awaited start events, body-part claim
// exemptions, its bones and its key block); the channel object (rdchannel.h)
// is what the channel manager drives. Times are game-clock ticks unless said
// to be seconds.
#pragma once

#include "bkroot.h"

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

namespace kit {
class KeyBlock;
}
class RdAnim;
class RdBoneProfile;
class RdWeightRamp;

// Id of a channel within one manager; 0 is no channel.
using RdChannelId = uint16_t;

// A timed callback: called with the channel's id and the user word given.
using RdTimedCallback = void (*)(RdChannelId id, BkInt32 user);

// Timed-callback keys that no clock reaches, fired by FireEvent: when the
// channel starts, and when a started channel is removed.
constexpr BkInt64 kRdOnChannelStart = -1;
constexpr BkInt64 kRdOnChannelEnd = -2;

// The game clock's tick count now (0 before the clock exists).
BkInt64 RdNow();
// The length in ticks of one pass of the animation played at the speed
// factor, before truncation (may lie beyond the clock's range); 0 without an
// animation or at factor 0.
double RdPassTicks(const RdAnim* anim, float factor);
// Ticks as seconds of the game clock.
float RdSeconds(BkInt64 ticks);

class RdChannelData : public BkRoot {
    BK_DECLARE_CLASS(RdChannelData)
public:
    struct TimedCallback {
        RdTimedCallback callback;
        BkInt32 user;
        BkInt64 time;  // ticks after the start; kRdOnChannelStart/End for the keys
    };

    // Its own copy of the profile; a constant ramp of 1.0 from now; started
    // now, timing out 10 seconds after its start.
    RdChannelData(RdChannelId id, const RdBoneProfile* profile);
    ~RdChannelData() override;

    RdWeightRamp* GetRamp() const { return m_ramp; }
    RdWeightRamp* PeekRamp() const { return m_ramp; }
    void Activate() { m_active = 1; }
    void Deactivate() { m_active = 0; }
    BkInt32 IsActive() const { return m_active; }
    // Keeps the ramp (a reference taken) and starts it now.
    virtual void SetRamp(RdWeightRamp* ramp);
    void SetStartTime(BkInt64 tick) { m_startTick = tick; }
    BkInt64 GetStartTime() const { return m_startTick; }
    // A finished ramp that is not falling becomes a constant ramp of its end.
    void UpdateRamp();
    // UpdateRamp, then the ramp's weight now.
    float GetRampWeight();

    virtual kit::KeyBlock* GetKeyBlock() const { return m_keyBlock; }
    // Destroys the old block, keeps the new one with every pose key reset.
    virtual void SetKeyBlock(kit::KeyBlock* block);
    virtual void SetProfile(const RdBoneProfile* profile);
    virtual RdBoneProfile* GetProfile() const { return m_profile; }
    RdBoneProfile* GetMixProfile() const { return GetProfile(); }
    kit::KeyBlock* GetMixKeyBlock() const { return GetKeyBlock(); }

    // Claim exemptions {key, body part}: 1 when added / removed.
    BkInt32 AddClaim(BkInt32 key, BkInt32 bodyPart);
    BkInt32 RemoveClaim(BkInt32 key, BkInt32 bodyPart);
    BkInt32 LacksClaim(BkInt32 key, BkInt32 bodyPart) const;

    // A null callback adds nothing.
    void AddTimedCallback(RdTimedCallback callback, BkInt32 user, BkInt64 time);
    std::vector<TimedCallback>& GetTimedCallbacks() { return m_callbacks; }

    // Events that can start the channel: 1 when added.
    BkInt32 AwaitEvent(BkInt32 eventId);
    std::vector<BkInt32>& GetAwaitedEvents() { return m_awaited; }
    const std::vector<BkInt32>& PeekAwaitedEvents() const { return m_awaited; }
    void ClearAwaitedEvents() { m_awaited.clear(); }

    RdChannelId GetId() const { return m_id; }
    RdChannelId GetDestId() const { return m_destId; }
    // A pending channel times out this long after its start tick.
    BkInt32 IsTimedOut() const;
    BkInt64 GetLastUpdateTick() const { return m_lastUpdateTick; }
    void SetLastUpdateTick(BkInt64 tick) { m_lastUpdateTick = tick; }

    // Prints the channel's line to the console.
    virtual void Dump();

protected:
    std::vector<TimedCallback> m_callbacks;
    std::vector<std::pair<BkInt32, BkInt32>> m_claims;
    BkInt32 m_active = 1;
    RdChannelId m_id;
    RdChannelId m_destId = 0;
    RdBoneProfile* m_profile = nullptr;  // one reference
    kit::KeyBlock* m_keyBlock = nullptr; // owned
    RdWeightRamp* m_ramp = nullptr;      // one reference
    std::vector<BkInt32> m_awaited;
    BkInt64 m_startTick;
    BkInt64 m_timeOutTicks;  // after the start tick
    BkInt64 m_lastUpdateTick;
};

class RdAnimChannelData : public RdChannelData {
    BK_DECLARE_CLASS(RdAnimChannelData)
public:
    // anim may be null (ramp channels).
    RdAnimChannelData(RdChannelId id, RdAnim* anim, const RdBoneProfile* profile, float currentTime,
                      RdChannelId destId);
    ~RdAnimChannelData() override;

    // The key block in the model skeleton's bone order.
    kit::KeyBlock* GetKeyBlock() const override { return m_modelKeyBlock; }
    // The block plays the animation and is also the model key block; a
    // separate model key block and the remap go.
    void SetKeyBlock(kit::KeyBlock* block) override;
    // The working profile: the one claims, remapping and SetProfile change.
    RdBoneProfile* GetProfile() const override { return m_workingProfile; }
    void SetProfile(const RdBoneProfile* profile) override;

    // Speed in the animation's own unit: 0 without an animation or below
    // -0.01; otherwise the factor becomes speed / the animation's speed (kept
    // when that is 0) and 1.
    BkInt32 SetSpeed(float speed);
    // Writes the factor itself, whatever the animation's own speed (a skill
    // that plays a gesture twice as fast): 0 for a factor that is negative,
    // not finite or so small that one pass would outlast the clock; 1.
    BkInt32 SetSpeedFactor(float factor);
    // 0 for an animation whose name is empty; otherwise the flag is kept and,
    // with a key block, the kit's end callback installed (looping, or
    // deactivating this data): non-zero; 0 without a key block.
    BkInt32 SetLoop(BkInt32 loop);
    // Keeps the time; with an animation and a key block also sets the block's
    // time and the last update tick: 1.
    BkInt32 SetCurrentTime(float t);

    RdAnim* GetAnim() const { return m_anim; }
    BkInt32 GetLoop() const { return m_loop; }
    float GetCurrentTime() const { return m_currentTime; }
    float GetSpeedFactor() const { return m_speedFactor; }
    kit::KeyBlock* GetOwnKeyBlock() const { return m_keyBlock; }
    BkInt64 GetLastEventScanTick() const { return m_lastEventScanTick; }
    void SetLastEventScanTick(BkInt64 tick) { m_lastEventScanTick = tick; }

    void Dump() override;

private:
    friend class RdAnimChannel;

    // The factor when finite and not so small that one pass outlasts the clock.
    BkInt32 StoreSpeedFactor(float factor);

    RdAnim* m_anim = nullptr;  // one reference
    BkInt32 m_loop = 0;
    float m_currentTime;
    float m_speedFactor = 1.0f;
    kit::KeyBlock* m_modelKeyBlock = nullptr;  // the key block itself, or owned
    RdBoneProfile* m_workingProfile = nullptr; // one reference
    std::vector<std::pair<int, int>> m_remap;  // {key block pose key, model key block pose key}
    BkInt64 m_lastEventScanTick;
};
