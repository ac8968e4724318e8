// The channel manager: the animation engine of one model. It creates channels
// and gives them ids, holds them until their start event comes, runs them,
// mixes their poses into the model's key block by weight, posts the animation
// events of the frame to the event hubs, applies weight ramps and body-part
// claims, and drops channels when they die. The frame's work is split between
// Update (game logic) and Prerender (the render pre-pass). Main thread only.
#pragma once

#include "rdchannel.h"
#include "rdprocchannel.h"

#include <vector>

class RdEventPoster;
class RdIKChannel;
class RdIKChannelData;
class RdProcChannel;
class RdSkeletonInstance;

class RdChannelManager {
public:
    // The poster (not owned) carries the owner put into every hub event.
    explicit RdChannelManager(RdEventPoster* poster);
    virtual ~RdChannelManager();
    RdChannelManager(const RdChannelManager&) = delete;
    RdChannelManager& operator=(const RdChannelManager&) = delete;

    // Keeps the model (a reference taken); null is ignored. Running channels
    // keep what they were attached to, but for the procedural channels, which
    // take the new model's bone.
    void SetModel(RdSkeletonInstance* model);
    RdSkeletonInstance* GetModel() const { return m_model; }

    // A pending animation channel on the body part's bones, started at a later
    // Update; null for an empty name, an unknown animation or a body part the
    // skeleton has no profile for (no id is used then).
    RdAnimChannelData* StartAnim(const BkString& animName, BkInt32 bodyPart, float startTime);
    // A pending inverse-kinematics channel moving the end of the body part's
    // bone chain to the world point (x, y, z) over the duration (seconds); it
    // starts at the next Update. Null when the skeleton has no profile for
    // the body part, the duration is not above 0, the point is not finite or
    // no id is free.
    RdIKChannelData* StartIK(BkInt32 bodyPart, float duration, float x, float y, float z);
    // A pending procedural channel handing the bone's pose key to the
    // callback every frame after the mix, attached to the model at once.
    // Takes an id first, also when it then fails: null for a bone the
    // skeleton lacks (or no free id).
    RdProcChannelData* StartProc(BkInt32 boneId, RdProcCallback callback, BkInt32 user, BkUInt8 priority);
    // A new channel carrying the body part of the started channel, which
    // loses those bones (see SplitForBodyPart).
    RdChannelData* SplitChannel(RdChannelId id, BkInt32 bodyPart);

    // A ramp of the channel's weight from `from` to `to` over the ticks,
    // applied at the next Update: the ramp channel's id, or 0.
    RdChannelId StartRamp(RdChannelId id, float from, float to, BkInt64 durationTicks);
    // Drops the pending channels and ramps every mixed channel to 0.
    void RampDownAll(float seconds);
    // 1 when a channel had the id.
    BkInt32 StopChannel(RdChannelId id);
    void StopAll();
    // 1, or -1 when no channel has the id or the skeleton lacks the profile.
    BkInt32 SetChannelProfile(RdChannelId id, BkInt32 bodyPart);

    // Body-part claims: the claimed bones leave every animation channel that
    // does not hold the exemption {key, body part}.
    BkInt32 ClaimBodyPart(BkInt32 key, BkInt32 bodyPart);
    BkInt32 ReleaseBodyPart(BkInt32 key, BkInt32 bodyPart);
    BkInt32 GrantClaim(BkInt32 key, RdChannelId id, BkInt32 bodyPart);

    // The event joins the next Update's frame events (once).
    void PostEvent(BkInt32 eventId);

    RdChannelData* GetChannelData(RdChannelId id) const;
    BkInt32 IsChannelActive(RdChannelId id) const;
    BkInt32 IsEventPosted(BkInt32 eventId) const;
    // The started animation channel's start tick plus the event's time in its
    // animation; 0 when there is no such channel or event.
    BkInt64 GetEventTime(RdChannelId id, BkInt32 eventId) const;
    // The first animation channel (mixed, then pending) playing the animation
    // on exactly the body part's bones (any bones for body part 0); 0 when none.
    RdChannelId GetChannelIdByName(const BkString& animName, BkInt32 bodyPart) const;
    void DumpChannels() const;

    // Time-outs, the frame's events, starting the ready channels, removing
    // the dead ones.
    void Update();
    // Running the mixed channels, the mix, the procedural channels and the
    // skin's matrices: PrerenderChannels, then UpdateModel.
    void Prerender();
    // The mixed channels, the mix and the procedural channels, leaving the
    // skin's matrices to UpdateModel (for a caller that changes keys between).
    void PrerenderChannels();
    // The skin of the model's current clump makes its bone matrices from the
    // output pose keys.
    void UpdateModel();

    // A fresh id (never 0) that no channel holds; 0 when every id is held.
    RdChannelId NewChannelId();
    // Appends a pending channel (a reference taken).
    void AddPending(RdChannel* channel);

    const std::vector<RdChannel*>& GetMixedChannels() const { return m_mixed; }
    const std::vector<RdChannel*>& GetProceduralChannels() const { return m_procedural; }
    const std::vector<RdChannel*>& GetPendingChannels() const { return m_pending; }
    const std::vector<BkInt32>& GetFrameEvents() const { return m_frameEvents; }

protected:
    // Starting a ready channel by its class: animation and IK channels join
    // the mix, procedural channels the procedural list.
    virtual void PlayChannel(RdChannel* channel);
    void PlayAnimChannel(RdAnimChannel* channel);
    // Restarted, mixed, its chain hung under its parent bone's frame.
    void PlayIKChannel(RdIKChannel* channel);
    // Restarted, then placed after every procedural channel of its priority
    // or lower.
    void PlayProcChannel(RdProcChannel* channel);

private:
    struct Claim {
        BkInt32 key;
        BkInt32 bodyPart;
    };

    RdBoneProfile* FindProfile(BkInt32 bodyPart) const;
    RdChannel* FindStarted(RdChannelId id) const;
    RdChannel* FindPending(RdChannelId id) const;
    RdChannel* FindAny(RdChannelId id) const;
    // Removes the pending ramps aimed at the id, then the pending channel with
    // the id: 0 when there is none.
    BkInt32 RemovePendingById(RdChannelId id);
    void RemovePendingRampsFor(RdChannelId id);
    void ClearPending();
    void ClearStarting();
    // Removes list[index]: its pending ramps, FireEvent(-2), its reference.
    void RemoveStarted(std::vector<RdChannel*>& list, size_t index);
    void RemoveAllStarted();
    void CreateRampChannel(RdChannelId newId, RdChannelId targetId);
    void ApplyClaims(RdChannel* channel);
    RdChannelData* SplitForBodyPart(RdChannel* channel, BkInt32 bodyPart, BkInt32 key);

    void CheckTimeOuts();
    void UpdateInternalEvents();
    void StartReadyChannels();
    void RemoveDeadChannels();
    void UpdateChannels(std::vector<RdChannel*>& list);
    void Mix();
    void DispatchEvents();
    void PostFootStep(BkInt32 bodyPart);

    RdSkeletonInstance* m_model = nullptr;  // one reference
    std::vector<RdChannel*> m_pending;      // one reference each, creation order
    // The channels an Update is starting, out of the pending list and not yet
    // in another (one reference each): StopChannel and StopAll reach them.
    std::vector<RdChannel*> m_starting;
    std::vector<RdChannel*> m_mixed;        // ascending id at mixing time
    std::vector<RdChannel*> m_procedural;   // ascending priority
    std::vector<BkInt32> m_posted;
    std::vector<BkInt32> m_frameEvents;
    RdChannelId m_serial = 1;
    std::vector<float> m_weights;
    RdEventPoster* m_poster;
    std::vector<Claim> m_claims;
    // The event pass's buffers, kept from frame to frame.
    std::vector<std::pair<float, RdChannel*>> m_byWeight;
    std::vector<BkInt32> m_owned;
    std::vector<BkInt32> m_crossed;
    std::vector<BkInt32> m_dispatching;
};
