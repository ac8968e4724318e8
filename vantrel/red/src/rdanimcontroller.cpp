/*
 * Gives one animated object its playback, pose patching and frame chains for inverse kinematics.
 * Channel calls pass straight to the manager created in the constructor, while sub-part calls
 * first resolve the sub-object's own controller and answer 0 when there is none. Each frame Update
 * advances the channels and then the speech player; PreRender lets the channels write the pose,
 * lays the override over it, hands it to the sub-objects and finally updates the model. The
 * skeleton instance is fetched from the manager whenever it is needed, so pose and chain
 * operations do nothing until a model is present.
 */
#include "rdanimcontroller.h"

#include "rdchannelmanager.h"
#include "rdikchannel.h"
#include "rdmonologplayer.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"

#include "bklink.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/keyblock.h"
#include "kit/skin.h"

#include <utility>

BK_LINK_HOOK(rdanimcontroller)

namespace {

// Detaches the chain's first frame and destroys the chain.
void DestroyChain(kit::Frame* first)
{
    if (first)
        first->DestroyHierarchy();
}

}  // namespace

// The manager keeps the address of m_poster, which is a member and so is already constructed when
// the body runs. The speech player is created after the manager because it reaches the manager
// through this controller.
RdAnimController::RdAnimController(W3dAnimObject* owner) : m_owner(owner), m_poster(owner)
{
    m_manager = new RdChannelManager(&m_poster);
    m_monologPlayer = new RdMonologPlayer(this);
    // This is the controller's own reference, given back by the Release in the destructor.
    BkRefCounted::AddRef(m_monologPlayer);
}

RdAnimController::~RdAnimController()
{
    // The channels stop first: their end callbacks may still use the speech
    // player.
    m_manager->StopAll();
    if (m_monologPlayer) {
        // Whoever else may hold the player finds it idle, without an owner
        // (its stop reaches the manager, still there).
        m_monologPlayer->DetachOwner();
        BkRefCounted::Release(m_monologPlayer);
        m_monologPlayer = nullptr;
    }
    // The manager goes last in the body because stopping the speech player still reaches it.
    // m_poster is destroyed only after the body ends, so the manager's pointer to it holds
    // throughout the delete.
    delete m_manager;
    m_manager = nullptr;
}

RdSkeletonInstance* RdAnimController::GetSkeletonInstance() { return m_manager->GetModel(); }

// The result is null while the manager has no model, so callers must test it.
RdAnimController* RdAnimController::SubPartController(BkInt32 subPart) const
{
    // Null covers both a missing owner and a sub-part with no object on it; the sub-part
    // operations turn it into their 0 answer.
    W3dAnimObject* object = m_owner ? m_owner->GetSubObject(subPart) : nullptr;
    return object ? object->GetAnimController() : nullptr;
}

// Forwarding to the manager.

BkInt32 RdAnimController::IsChannelActive(RdChannelId id) { return m_manager->IsChannelActive(id); }
BkInt32 RdAnimController::IsEventPosted(BkInt32 eventId) { return m_manager->IsEventPosted(eventId); }

RdAnimChannelData* RdAnimController::StartAnim(BkString animName, BkInt32 bodyPart, float startTime)
{
    return m_manager->StartAnim(animName, bodyPart, startTime);
}

RdIKChannelData* RdAnimController::StartIK(BkInt32 bodyPart, float duration, float x, float y, float z)
{
    return m_manager->StartIK(bodyPart, duration, x, y, z);
}

RdProcChannelData* RdAnimController::StartProc(BkInt32 boneId, RdProcCallback callback, BkInt32 user,
                                               BkUInt8 priority)
{
    return m_manager->StartProc(boneId, callback, user, priority);
}

RdChannelData* RdAnimController::SplitChannel(RdChannelId id, BkInt32 bodyPart)
{
    return m_manager->SplitChannel(id, bodyPart);
}

// Only the key and the body part take part in the claim; the last two arguments are ignored.
BkInt32 RdAnimController::ClaimBodyPart(BkInt32 key, BkInt32 bodyPart, BkInt32, BkInt32)
{
    return m_manager->ClaimBodyPart(key, bodyPart);
}

BkInt32 RdAnimController::ReleaseBodyPart(BkInt32 key, BkInt32 bodyPart)
{
    return m_manager->ReleaseBodyPart(key, bodyPart);
}

BkInt32 RdAnimController::GrantClaim(BkInt32 key, RdChannelId id, BkInt32 bodyPart)
{
    return m_manager->GrantClaim(key, id, bodyPart);
}

RdChannelId RdAnimController::StartRamp(RdChannelId id, float from, float to, BkInt64 durationTicks)
{
    return m_manager->StartRamp(id, from, to, durationTicks);
}

BkInt32 RdAnimController::StopChannel(RdChannelId id) { return m_manager->StopChannel(id); }

BkInt64 RdAnimController::GetEventTime(RdChannelId id, BkInt32 eventId) { return m_manager->GetEventTime(id, eventId); }

RdChannelId RdAnimController::GetChannelIdByName(const BkString& animName, BkInt32 bodyPart)
{
    return m_manager->GetChannelIdByName(animName, bodyPart);
}

void RdAnimController::PostEvent(BkInt32 eventId) { m_manager->PostEvent(eventId); }
void RdAnimController::RampDownAll(float seconds) { m_manager->RampDownAll(seconds); }

BkInt32 RdAnimController::SetChannelProfile(RdChannelId id, BkInt32 bodyPart)
{
    return m_manager->SetChannelProfile(id, bodyPart);
}

// The manager looks up channels of every kind by id and the cast narrows the result, so callers
// must test for null as SetSubPartLoop does.
RdAnimChannelData* RdAnimController::GetAnimChannelData(RdChannelId id)
{
    return BkCast<RdAnimChannelData>(m_manager->GetChannelData(id));
}

RdProcChannelData* RdAnimController::GetProcChannelData(RdChannelId id)
{
    return BkCast<RdProcChannelData>(m_manager->GetChannelData(id));
}

// This goes to the owner, not the manager, and answers 0 without an owner.
BkInt32 RdAnimController::SetHiRes(BkInt32 flag) { return m_owner ? m_owner->SetHiRes(flag) : 0; }

// Sub-objects.

BkInt32 RdAnimController::SetSubPartLoop(BkInt32 subPart, RdChannelId id, BkInt32 loop)
{
    RdAnimController* controller = SubPartController(subPart);
    RdAnimChannelData* data = controller ? controller->GetAnimChannelData(id) : nullptr;
    if (!data)
        return 0;
    data->SetLoop(loop);
    return 1;
}

// The two failures differ for outId: with no sub-object it keeps the caller's old value, while a
// start that fails sets it to 0. Read it only when the answer is 1.
BkInt32 RdAnimController::StartSubPartAnim(BkInt32 subPart, RdChannelId& outId, BkString animName, BkInt32 bodyPart,
                                           float startTime)
{
    RdAnimController* controller = SubPartController(subPart);
    if (!controller)
        return 0;
    RdAnimChannelData* data = controller->StartAnim(std::move(animName), bodyPart, startTime);
    outId = data ? data->GetId() : 0;
    return data ? 1 : 0;
}

RdChannelId RdAnimController::StartSubPartRamp(BkInt32 subPart, RdChannelId id, float from, float to,
                                               BkInt64 durationTicks)
{
    RdAnimController* controller = SubPartController(subPart);
    return controller ? controller->StartRamp(id, from, to, durationTicks) : 0;
}

// The id is looked up in the sub-object's manager, so it must be one that controller gave out, not
// an id of this object's channels.
BkInt32 RdAnimController::StopSubPartChannel(BkInt32 subPart, RdChannelId id)
{
    RdAnimController* controller = SubPartController(subPart);
    return controller ? controller->StopChannel(id) : 0;
}

// Per frame.

void RdAnimController::Update()
{
    m_manager->Update();
    if (m_monologPlayer)
        m_monologPlayer->Update();
}

// The order matters: the channels would overwrite an override applied before them, and sub-objects
// copied earlier would get the pose without it.
void RdAnimController::PreRender()
{
    m_manager->PrerenderChannels();
    ApplyPoseOverride();
    if (m_owner)
        m_owner->CopyPoseToSubObjects();
    // Once per frame, after the override changed the keys.
    m_manager->UpdateModel();
}

// Pose override.

void RdAnimController::SetPoseOverride(BkInt32 bodyPart, const std::vector<kit::Key>& keys)
{
    m_overrideBodyPart = bodyPart;
    m_overrideKeys = keys;
}

BkInt32 RdAnimController::ApplyPoseOverride()
{
    RdSkeletonInstance* model = m_manager->GetModel();
    if (m_overrideKeys.empty() || !model || !model->GetSkeleton() || !model->GetKeyBlock())
        return 0;
    RdBoneProfile* profile = model->GetSkeleton()->FindProfile(m_overrideBodyPart);
    if (!profile)
        return 0;
    kit::KeyBlock* block = model->GetKeyBlock();
    const std::vector<uint8_t>& bones = profile->GetBoneList();
    // The shorter list sets the limit: with 5 bones and 3 stored keys, the first 3 bones are
    // overwritten and the other 2 keep the channels' pose. A bone without a pose key is skipped
    // but still uses up its index, so later keys stay paired with their bones.
    for (size_t k = 0; k < bones.size() && k < m_overrideKeys.size(); ++k)
        if (kit::Key* key = block->PoseKey(bones[k])) {
            key->rotation = m_overrideKeys[k].rotation;
            key->translation = m_overrideKeys[k].translation;
        }
    return 1;
}

BkInt32 RdAnimController::GetPose(BkInt32 bodyPart, std::vector<kit::Key>& out)
{
    out.clear();
    RdSkeletonInstance* model = m_manager->GetModel();
    RdBoneProfile* profile = model && model->GetSkeleton() ? model->GetSkeleton()->FindProfile(bodyPart) : nullptr;
    kit::KeyBlock* block = model ? model->GetKeyBlock() : nullptr;
    if (!profile || !block)
        return 0;
    // Bones without a pose key are left out, so positions in the result can shift: for bones 4, 5
    // and 6 with no key for 5, out[1] belongs to bone 6.
    for (uint8_t bone : profile->GetBoneList())
        if (const kit::Key* key = block->PoseKey(bone))
            out.push_back(*key);
    return 1;
}

// Inverse-kinematics requests: kept with their frame chains; nothing reads
// them back yet.

bool RdAnimController::MakeChain(BkInt32 bodyPart, kit::Frame** first, kit::Frame** last, BkUInt8* highest,
                                 BkUInt8* lowest)
{
    RdSkeletonInstance* model = m_manager->GetModel();
    RdSkeleton* skeleton = model ? model->GetSkeleton() : nullptr;
    RdBoneProfile* profile = skeleton ? skeleton->FindProfile(bodyPart) : nullptr;
    kit::Skin* skin = model ? model->GetCurrentSkin() : nullptr;
    if (!profile || !skin || profile->GetBoneList().empty())
        return false;
    // The chain stands in for the part's bones, so it hangs from the bone just above the
    // lowest-numbered one.
    const BkInt32 low = profile->GetLowestBone();
    const BkInt32 parentIndex = RdGetParentBoneIndex(skin, low);
    kit::Frame* parent = skin->GetBoneFrame(parentIndex);
    // When the skin has no frame for the parent bone, the model is asked for it by bone id instead
    // of by index.
    if (!parent)
        if (RdBoneRecord* bone = skeleton->FindBoneByIndex(parentIndex))
            parent = model->FindBoneFrame(bone->m_boneId);
    // The parent is settled before the chain is made, so a failure here leaves no frames to clean
    // up.
    if (!parent)
        return false;
    *first = RdMakeFrameChain(profile, last);
    if (!*first)
        return false;
    // From here the chain belongs to the model's frame hierarchy and the caller keeps bare
    // pointers, which are good only while those frames exist.
    parent->AddChild(*first);
    *highest = BkUInt8(profile->GetHighestBone());
    *lowest = BkUInt8(low);
    return true;
}

// A request starts disabled, and the same body part can be added twice; remove, enable and disable
// act on the first match only. If no chain can be made, nothing is stored.
void RdAnimController::AddLegIKRequest(BkInt32 bodyPart, BkInt32 p1, BkInt32 p2, BkInt32 p3, BkInt32 p4)
{
    LegIKRequest request;
    if (!MakeChain(bodyPart, &request.firstFrame, &request.lastFrame, &request.highestBone, &request.lowestBone))
        return;
    request.bodyPart = bodyPart;
    // Slots 1 and 4 keep their initial 0.
    request.params[0] = p1;
    request.params[2] = p2;
    request.params[3] = p3;
    request.params[5] = p4;
    m_legRequests.push_back(request);
}

void RdAnimController::RemoveLegIKRequest(BkInt32 bodyPart)
{
    for (auto it = m_legRequests.begin(); it != m_legRequests.end(); ++it)
        if (it->bodyPart == bodyPart) {
            // The chain is destroyed first because erasing the entry drops the only pointer kept
            // to it here. Returning at once also avoids stepping the erased iterator.
            DestroyChain(it->firstFrame);
            m_legRequests.erase(it);
            return;
        }
}

void RdAnimController::EnableLegIKRequest(BkInt32 bodyPart)
{
    for (LegIKRequest& request : m_legRequests)
        if (request.bodyPart == bodyPart) {
            request.enabled = 1;
            return;
        }
}

void RdAnimController::DisableLegIKRequest(BkInt32 bodyPart)
{
    for (LegIKRequest& request : m_legRequests)
        if (request.bodyPart == bodyPart) {
            request.enabled = 0;
            return;
        }
}

// Each call adds up to four requests without looking for existing ones, and RemoveFootIKRequests
// takes away one per body part, so calls should be paired.
void RdAnimController::AddFootIKRequests()
{
    AddLegIKRequest(RD_BODY_PART_LEFT_LEG_WITHOUT_FOOT, RD_EV_LEFT_FOOT_APPROACHING, RD_EV_LEFT_FOOT_ON_GROUND,
                    RD_EV_LEFT_FOOT_TAKING_OFF, RD_EV_LEFT_FOOT_OFF_GROUND);
    AddLegIKRequest(RD_BODY_PART_LEFT_FOOT, RD_EV_NOW, RD_EV_NOW, RD_EV_NOW, RD_EV_NOW);
    AddLegIKRequest(RD_BODY_PART_RIGHT_LEG_WITHOUT_FOOT, RD_EV_RIGHT_FOOT_APPROACHING, RD_EV_RIGHT_FOOT_ON_GROUND,
                    RD_EV_RIGHT_FOOT_TAKING_OFF, RD_EV_RIGHT_FOOT_OFF_GROUND);
    AddLegIKRequest(RD_BODY_PART_RIGHT_FOOT, RD_EV_NOW, RD_EV_NOW, RD_EV_NOW, RD_EV_NOW);
}

void RdAnimController::RemoveFootIKRequests()
{
    RemoveLegIKRequest(RD_BODY_PART_LEFT_LEG_WITHOUT_FOOT);
    RemoveLegIKRequest(RD_BODY_PART_LEFT_FOOT);
    RemoveLegIKRequest(RD_BODY_PART_RIGHT_LEG_WITHOUT_FOOT);
    RemoveLegIKRequest(RD_BODY_PART_RIGHT_FOOT);
}

void RdAnimController::AddIKRequest(std::vector<BkInt32> events, BkInt64 durationTicks, BkInt32 bodyPart)
{
    // The braced values follow the field order of IKRequest. No chain is made, so this works
    // without a model.
    m_ikRequests.push_back({std::move(events), durationTicks, bodyPart});
}

void RdAnimController::SetupIKChain(BkInt32 bodyPart, const std::vector<BkInt32>& eventsA,
                                    const std::vector<BkInt32>& eventsB)
{
    IKChainSetup setup;
    if (!MakeChain(bodyPart, &setup.firstFrame, &setup.lastFrame, &setup.highestBone, &setup.lowestBone))
        return;
    setup.bodyPart = bodyPart;
    setup.eventsA = eventsA;
    setup.eventsB = eventsB;
    // The move hands over the event lists and copies the frame pointers; the chain itself stays
    // where MakeChain hung it.
    m_chainSetups.push_back(std::move(setup));
}
