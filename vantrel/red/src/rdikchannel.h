// Inverse-kinematics channels: the end of a bone chain (the bones of one
// body-part profile, a single parent chain in ascending bone order) moves to
// a point of the world over a duration. Every frame the channel loads a
// private copy of the chain's frames from the model's current pose, aims the
// end at the share of the remaining distance that keeps it on schedule, solves
// the chain by cyclic coordinate descent and stores the rotations in its own
// key block, which the manager mixes like an animation's. After the duration
// the channel keeps its last pose until it is ramped out or stopped.
#pragma once

#include "rdchannel.h"

#include "kit/types.h"

namespace kit {
class Frame;
}

class RdIKChannelData : public RdChannelData {
    BK_DECLARE_CLASS(RdIKChannelData)
public:
    // Its key block is a copy of the model's output block, and the chain is
    // loaded from that block's pose. The duration (seconds) must be above 0;
    // the channel times out trunc(duration x ticks per second) ticks after
    // its start, at least one tick.
    RdIKChannelData(kit::KeyBlock* modelKeys, RdChannelId id, const RdBoneProfile* profile, float duration,
                    float x, float y, float z);
    // Destroys the chain.
    ~RdIKChannelData() override;

    float GetDuration() const { return m_duration; }
    BkInt64 GetDurationTicks() const { return m_timeOutTicks; }
    const kit::V3d& GetTarget() const { return m_target; }
    // The share of the duration covered at the previous solve, 0 to 1.
    float GetProgress() const { return m_progress; }
    void SetProgress(float progress) { m_progress = progress; }
    BkUInt8 GetFirstBone() const { return m_firstBone; }
    BkUInt8 GetLastBone() const { return m_lastBone; }
    // The bones of the chain, as they were at the start (the mixed profile
    // may change later; the chain keeps its bones).
    RdBoneProfile* GetChainProfile() const { return m_chainProfile; }
    // The chain's first frame (root) and last one (the end effector); null
    // for an empty profile.
    kit::Frame* GetChainRoot() const { return m_chainRoot; }
    kit::Frame* GetEndFrame() const { return m_endFrame; }
    // The root frame the chain hangs under; it stands where the chain's parent
    // bone stands (see RdIKChannel::Update).
    kit::Frame* GetChainAnchor() const { return m_anchor; }
    // The bone id whose frame carries the chain, or -1 for the model's own
    // frame (a chain from the skeleton's root bone).
    BkInt32 GetParentBoneId() const { return m_parentBoneId; }
    void SetParentBoneId(BkInt32 boneId) { m_parentBoneId = boneId; }

private:
    float m_duration;
    kit::V3d m_target;
    float m_progress = 0.0f;
    BkUInt8 m_firstBone = 0;
    BkUInt8 m_lastBone = 0;
    RdBoneProfile* m_chainProfile = nullptr;  // one reference
    kit::Frame* m_anchor = nullptr;           // owned, with the chain below it
    kit::Frame* m_chainRoot = nullptr;
    kit::Frame* m_endFrame = nullptr;
    BkInt32 m_parentBoneId = -1;
};

class RdIKChannel : public RdChannel {
public:
    explicit RdIKChannel(RdIKChannelData* data);

    RdIKChannelData* GetIKData() const { return static_cast<RdIKChannelData*>(m_data); }

    // Places the chain under the model's frame of its parent bone (made when
    // the model had none) and loads it from the channel's own key block.
    void AttachChain(RdSkeletonInstance* model);
    // Nothing once timed out. Otherwise the chain is loaded from the model's
    // output pose, its end aimed at the scheduled point between where it is
    // and the target, solved (at most 20 passes, tolerance 1.0 on the largest
    // coordinate difference), and its rotations stored in the key block;
    // then the timed callbacks and the last update tick.
    void Update(RdSkeletonInstance* model) override;

private:
    // The anchor takes the world matrix of the frame the chain hangs from.
    void FollowParent(RdSkeletonInstance* model);
};

// (1 - t) a + t b.
kit::V3d RdLerpPoint(const kit::V3d& a, const kit::V3d& b, float t);

// Cyclic coordinate descent: turns the joints from the end frame's parent up
// to the chain root (at most jointLimit - 1 of them per pass when jointLimit is
// not 0), each so that the end frame points at the goal, for at most 20
// passes, until the largest coordinate difference between the end frame's
// world position and the goal is below the tolerance. 1 when it got there.
BkInt32 RdSolveIKChain(kit::Frame* end, const kit::V3d& goal, kit::Frame* root, BkInt32 jointLimit, float tolerance);
