/*
 * Moves the end of a bone chain towards a world point by solving a private set of frames and
 * writing the result back as keys. The data object builds the chain under an anchor frame, and
 * AttachChain finds the bone that carries it. Each Update then places the anchor, reloads the
 * chain from the model's pose, picks an intermediate goal, solves and stores the keys. The order
 * matters, because the solver reads world positions that depend on both the anchor and the loaded
 * pose.
 */
#include "rdikchannel.h"

#include "rdanim.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"

#include "bkconvert.h"
#include "bklink.h"
#include "bkprofiler.h"
#include "bkvector.h"

#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/keyblock.h"
#include "kit/skin.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(rdikchannel)

BK_IMPLEMENT_CLASS(RdIKChannelData, RdChannelData)

namespace {

BkProfiler g_profileIK("IK");

constexpr int kMaxSolvePasses = 20;
// Measured per axis in world units: an end off by 0.9 on all three axes counts as arrived, though
// it is about 1.56 away in a straight line.
constexpr float kGoalTolerance = 1.0f;

bool Finite(const kit::V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

RdIKChannelData::RdIKChannelData(kit::KeyBlock* modelKeys, RdChannelId id, const RdBoneProfile* profile,
                                 float duration, float x, float y, float z)
    : RdChannelData(id, profile), m_duration(duration), m_target{x, y, z}
{
    // A duration shorter than one tick still lasts one: the schedule divides
    // by it.
    const double ticks = std::trunc(double(duration) * double(RdTicksPerSecond()));
    m_timeOutTicks = std::max<BkInt64>(1, BkSaturateToInt64(ticks));
    m_keyBlock = RdCloneKeyBlock(modelKeys);
    // A copy, so that later changes to the channel's own profile cannot put the bones out of step
    // with the frames built from them.
    m_chainProfile = new RdBoneProfile(*m_profile);
    BkRefCounted::AddRef(m_chainProfile);
    m_firstBone = BkUInt8(m_chainProfile->GetLowestBone());
    m_lastBone = BkUInt8(m_chainProfile->GetHighestBone());
    m_chainRoot = RdMakeFrameChain(m_chainProfile, &m_endFrame);
    m_anchor = kit::Frame::Create();
    if (m_anchor && m_chainRoot)
        m_anchor->AddChild(m_chainRoot);
    RdApplyKeysToChain(modelKeys, m_chainProfile, m_chainRoot);
}

RdIKChannelData::~RdIKChannelData()
{
    // Destroying the anchor's hierarchy takes the chain with it; the chain is destroyed by itself
    // only when there was no anchor to hang it from.
    if (m_anchor)
        m_anchor->DestroyHierarchy();
    else if (m_chainRoot)
        m_chainRoot->DestroyHierarchy();
    BkRefCounted::Release(m_chainProfile);
}

RdIKChannel::RdIKChannel(RdIKChannelData* data) : RdChannel(data) {}

void RdIKChannel::AttachChain(RdSkeletonInstance* model)
{
    RdIKChannelData* d = GetIKData();
    kit::Clump* clump = model ? model->GetCurrentClump() : nullptr;
    RdSkeleton* skeleton = model ? model->GetSkeleton() : nullptr;
    if (!clump || !skeleton || !d->GetChainRoot())
        return;
    // The chain hangs from the frame of its first bone's parent; a chain that
    // starts at the skeleton's root bone hangs from the model itself.
    d->SetParentBoneId(-1);
    // Bone index 0 is the skeleton's root and has no parent to look up, so the id stays -1 and
    // FollowParent uses the clump's frame.
    if (d->GetFirstBone() != 0) {
        const BkInt32 parentIndex = RdGetParentBoneIndex(RdGetClumpSkin(clump), d->GetFirstBone());
        if (const RdBoneRecord* bone = skeleton->FindBoneByIndex(parentIndex)) {
            // A frame made just now already stands at its bone's placement.
            if (model->FindBoneFrame(bone->m_boneId))
                d->SetParentBoneId(bone->m_boneId);
        }
    }
    FollowParent(model);
    RdApplyKeysToChain(d->GetKeyBlock(), d->GetChainProfile(), d->GetChainRoot());
}

void RdIKChannel::FollowParent(RdSkeletonInstance* model)
{
    RdIKChannelData* d = GetIKData();
    kit::Frame* anchor = d->GetChainAnchor();
    if (!anchor || !model)
        return;
    kit::Frame* parent = nullptr;
    if (d->GetParentBoneId() >= 0) {
        parent = model->GetBoneFrame(d->GetParentBoneId());
    } else if (kit::Clump* clump = model->GetCurrentClump()) {
        parent = clump->GetFrame();
    }
    // The anchor has no parent, so its local matrix is also its world matrix and can take the
    // parent's world matrix directly.
    if (parent)
        *anchor->GetMatrix() = *parent->GetLTM();
}

void RdIKChannel::Update(RdSkeletonInstance* model)
{
    RdIKChannelData* d = GetIKData();
    // Past its duration the channel holds its last pose: no solve, no
    // callbacks, the last update tick left alone.
    if (d->IsTimedOut())
        return;
    kit::KeyBlock* pose = model ? model->GetKeyBlock() : nullptr;
    kit::Frame* root = d->GetChainRoot();
    kit::Frame* end = d->GetEndFrame();
    if (pose && root && end) {
        FollowParent(model);
        RdApplyKeysToChain(pose, d->GetChainProfile(), root);

        // The share of the duration gone by, and the share of what remains
        // that this frame must cover to keep the end on schedule.
        const double elapsed = double(RdNow() - d->GetStartTime());
        const float r = float(std::clamp(elapsed / double(d->GetDurationTicks()), 0.0, 1.0));
        const float progress = d->GetProgress();
        // Since the chain starts from where the end is now, t is a share of the remaining way.
        // With progress 0.25 and r 0.5, t is 0.25 / 0.75, or one third. At progress 1 the division
        // would be by zero, so t is set to 1.
        const float t = progress >= 1.0f ? 1.0f : std::clamp((r - progress) / (1.0f - progress), 0.0f, 1.0f);
        d->SetProgress(r);
        const kit::V3d goal = RdLerpPoint(end->GetLTM()->pos, d->GetTarget(), t);

        // The result is not needed: a chain that cannot reach the goal still stores the pose it
        // got to.
        RdSolveIKChain(end, goal, root, 0, kGoalTolerance);
        RdReadChainIntoKeys(d->GetKeyBlock(), d->GetChainProfile(), root);
    }
    RdChannel::Update(model);
}

kit::V3d RdLerpPoint(const kit::V3d& a, const kit::V3d& b, float t)
{
    return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z};
}

BkInt32 RdSolveIKChain(kit::Frame* end, const kit::V3d& goal, kit::Frame* root, BkInt32 jointLimit, float tolerance)
{
    BkProfilerScope timed(g_profileIK);
    if (!end || !root || !Finite(goal))
        return 0;
    // Reached by the largest per-axis difference, not the straight distance.
    const auto reached = [&] { return BkMaxAxisDistance(end->GetLTM()->pos, goal) < tolerance; };
    if (reached())
        return 1;
    // Also covers a one-bone chain, where end and root are the same frame: the walk then starts at
    // the stop frame and turns nothing.
    kit::Frame* const stop = root->Parent();
    for (int pass = 0; pass < kMaxSolvePasses; ++pass) {
        BkInt32 turned = 0;
        for (kit::Frame* joint = end->Parent(); joint && joint != stop; joint = joint->Parent()) {
            // A limit of 3 turns the two joints nearest the end in each pass; a limit of 1 turns
            // none.
            if (jointLimit != 0 && turned >= jointLimit - 1)
                break;
            ++turned;
            // Read afresh for each joint, as is the end's position, because the turns before it
            // have moved the end.
            const kit::Matrix world = *joint->GetLTM();
            kit::V3d axis{0.0f, 0.0f, 0.0f};
            const float angle = BkAngleBetweenPoints(world.pos, end->GetLTM()->pos, goal, &axis);
            kit::Matrix toLocal;
            // The axis comes in world space but Rotate is applied in the joint's own space, hence
            // the inverse. A joint with no usable angle, axis or inverse is passed over, and the
            // ones above it still turn.
            if (std::isfinite(angle) && Finite(axis) && kit::MatrixInvert(&toLocal, world))
                joint->Rotate(kit::V3dTransformVector(axis, toLocal), angle, kit::Combine::Precombine);
            if (reached())
                return 1;
            if (joint == root)
                break;
        }
    }
    return 0;
}
