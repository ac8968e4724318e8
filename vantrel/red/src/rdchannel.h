// Channels: one source of pose for a set of bones of one model, driven every
// frame by the channel manager. A channel holds its data object (rdchanneldata.h);
// an animation channel plays one animation on its bones, through a bone remap
// when the animation was made for another skeleton.
#pragma once

#include "rdchanneldata.h"

#include <vector>

class RdSkeletonInstance;

class RdChannel : public BkRoot {
public:
    // One reference on the data.
    explicit RdChannel(RdChannelData* data);
    ~RdChannel() override;

    // Fires and erases the timed callbacks due since the last update: due
    // when last update < start + time <= now.
    virtual void FireTimedCallbacks();
    RdChannelData* GetData() const { return m_data; }
    // Start and last update ticks := now.
    virtual void Restart(RdSkeletonInstance* model);
    // Timed callbacks, then last update := now.
    virtual void Update(RdSkeletonInstance* model);
    // A fresh key block of the model's bone count for the data.
    virtual void AttachModel(RdSkeletonInstance* model);
    // Fires and erases every timed callback whose time equals the key.
    void FireEvent(BkInt64 key);
    void SetRamp(RdWeightRamp* ramp) { m_data->SetRamp(ramp); }
    void SetProfile(const RdBoneProfile* profile) { m_data->SetProfile(profile); }
    // Removes the profile's bones from the data's profile: 1 when it changed.
    BkInt32 SubtractProfile(const RdBoneProfile* profile);
    BkInt32 AddClaim(BkInt32 key, BkInt32 bodyPart) { return m_data->AddClaim(key, bodyPart); }
    BkInt32 RemoveClaim(BkInt32 key, BkInt32 bodyPart) { return m_data->RemoveClaim(key, bodyPart); }
    // Dead when the weight is at most 0.01 and not rising, or no bone is left.
    virtual BkInt32 IsAlive();

protected:
    // Fires and erases, in list order, each entry the predicate accepts; a
    // callback may add entries or change the channel's data.
    template <class Due>
    void FireWhere(Due due);

    RdChannelData* m_data;  // one reference
};

class RdAnimChannel : public RdChannel {
public:
    explicit RdAnimChannel(RdAnimChannelData* data);

    RdAnimChannelData* GetAnimData() const { return static_cast<RdAnimChannelData*>(m_data); }

    // Entries of animation time: due at start + time / speed factor, inclusive
    // of the last update tick; the negative keys are left to FireEvent. Nothing
    // is due while the speed factor is 0.
    void FireTimedCallbacks() override;
    // The base restart, a key block for the model (remapped when the
    // animation's skeleton is not the model's), the loop, the animation and
    // the current time.
    void Restart(RdSkeletonInstance* model) override;
    // Advances the key block by the scaled time since the last update, copies
    // the remapped keys, then the base update. Nothing without key block or
    // animation.
    void Update(RdSkeletonInstance* model) override;
    // Alive as the base and, unless looping, until the animation's length has
    // passed since the start.
    BkInt32 IsAlive() override;
    // Appends the ids of the events crossed since the last scan (restarting
    // passes at RD_EV_START_LOOP when the animation has it). Nothing while the
    // speed factor is 0 or a pass lasts no tick.
    void CollectCrossedEvents(std::vector<BkInt32>* events);
};
