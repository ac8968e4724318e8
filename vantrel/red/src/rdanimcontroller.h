// The animation controller: the per-object animation player. Every animated
// scene object (W3dAnimObject) creates one and hands it out through
// GetAnimController. The controller owns the object's channel manager and
// speech player, forwards the channel operations to the manager, routes the
// operations addressed to a sub-object (an animated object hung on one of the
// owner's sub-parts) to that sub-object's controller, and keeps a pose
// override and a set of inverse-kinematics requests of its own.
//
// Callers hold the abstract interface RdAnimInterface; RdAnimController is
// its only implementation. Main thread only; nothing here prints.
#pragma once

#include "rdchanneldata.h"
#include "rdeventhub.h"
#include "rdprocchannel.h"

#include "kit/keyframe.h"

#include <list>
#include <vector>

namespace kit {
class Frame;
}
class RdChannelManager;
class RdIKChannelData;
class RdMonologPlayer;
class RdProcChannelData;
class RdSkeletonInstance;
class W3dAnimObject;

class RdAnimInterface : public BkRoot {
public:
    // Operations in slot order, after the root object's.
    virtual void OnModelAttached() = 0;
    virtual RdMonologPlayer* GetMonologPlayer() = 0;
    virtual void AddLegIKRequest(BkInt32 bodyPart, BkInt32 p1, BkInt32 p2, BkInt32 p3, BkInt32 p4) = 0;
    virtual void RemoveLegIKRequest(BkInt32 bodyPart) = 0;
    virtual void EnableLegIKRequest(BkInt32 bodyPart) = 0;
    virtual void DisableLegIKRequest(BkInt32 bodyPart) = 0;
    virtual void AddIKRequest(std::vector<BkInt32> events, BkInt64 durationTicks, BkInt32 bodyPart) = 0;
    virtual void AddFootIKRequests() = 0;
    virtual void RemoveFootIKRequests() = 0;
    virtual void NoOperationA() = 0;
    virtual void NoOperationB() = 0;
    virtual RdSkeletonInstance* GetSkeletonInstance() = 0;
    virtual BkInt32 SetSubPartLoop(BkInt32 subPart, RdChannelId id, BkInt32 loop) = 0;
    virtual BkInt32 IsChannelActive(RdChannelId id) = 0;
    virtual BkInt32 IsEventPosted(BkInt32 eventId) = 0;
    virtual BkInt32 StartSubPartAnim(BkInt32 subPart, RdChannelId& outId, BkString animName, BkInt32 bodyPart,
                                     float startTime) = 0;
    virtual RdAnimChannelData* StartAnim(BkString animName, BkInt32 bodyPart, float startTime) = 0;
    virtual RdIKChannelData* StartIK(BkInt32 bodyPart, float duration, float x, float y, float z) = 0;
    virtual RdProcChannelData* StartProc(BkInt32 boneId, RdProcCallback callback, BkInt32 user,
                                         BkUInt8 priority) = 0;
    virtual RdChannelData* SplitChannel(RdChannelId id, BkInt32 bodyPart) = 0;
    virtual BkInt32 ClaimBodyPart(BkInt32 key, BkInt32 bodyPart, BkInt32 unused1, BkInt32 unused2) = 0;
    virtual BkInt32 ReleaseBodyPart(BkInt32 key, BkInt32 bodyPart) = 0;
    virtual BkInt32 GrantClaim(BkInt32 key, RdChannelId id, BkInt32 bodyPart) = 0;
    virtual RdChannelId StartSubPartRamp(BkInt32 subPart, RdChannelId id, float from, float to,
                                         BkInt64 durationTicks) = 0;
    virtual RdChannelId StartRamp(RdChannelId id, float from, float to, BkInt64 durationTicks) = 0;
    virtual BkInt32 StopSubPartChannel(BkInt32 subPart, RdChannelId id) = 0;
    virtual BkInt32 StopChannel(RdChannelId id) = 0;
    virtual BkInt64 GetEventTime(RdChannelId id, BkInt32 eventId) = 0;
    virtual RdChannelId GetChannelIdByName(const BkString& animName, BkInt32 bodyPart) = 0;
    virtual void PostEvent(BkInt32 eventId) = 0;
    virtual void RampDownAll(float seconds) = 0;
    virtual BkInt32 SetHiRes(BkInt32 flag) = 0;
    virtual BkInt32 SetChannelProfile(RdChannelId id, BkInt32 bodyPart) = 0;
    virtual RdAnimChannelData* GetAnimChannelData(RdChannelId id) = 0;
    virtual RdProcChannelData* GetProcChannelData(RdChannelId id) = 0;
};

class RdAnimController : public RdAnimInterface {
public:
    // A leg IK request (AddLegIKRequest): the frame chain made for the body
    // part and the event parameters, stored p1, 0, p2, p3, 0, p4.
    struct LegIKRequest {
        kit::Frame* lastFrame = nullptr;
        kit::Frame* firstFrame = nullptr;
        BkInt32 bodyPart = 0;
        BkUInt8 highestBone = 0;
        BkUInt8 lowestBone = 0;
        BkInt32 params[6] = {0, 0, 0, 0, 0, 0};
        BkInt32 enabled = 0;
    };
    // An IK request (AddIKRequest).
    struct IKRequest {
        std::vector<BkInt32> events;
        BkInt64 durationTicks = 0;
        BkInt32 bodyPart = 0;
    };
    // An IK chain set-up (SetupIKChain).
    struct IKChainSetup {
        BkInt32 bodyPart = 0;
        kit::Frame* firstFrame = nullptr;
        kit::Frame* lastFrame = nullptr;
        BkUInt8 highestBone = 0;
        BkUInt8 lowestBone = 0;
        std::vector<BkInt32> eventsA;
        std::vector<BkInt32> eventsB;
    };

    // The owner is not owned; it gets a new channel manager of its own.
    explicit RdAnimController(W3dAnimObject* owner);
    // Stops every channel, destroys the manager, releases the speech player
    // and frees the requests, set-ups and override keys. Chains still hung in
    // the model's frames stay there and go with the model.
    ~RdAnimController() override;

    void OnModelAttached() override {}
    RdMonologPlayer* GetMonologPlayer() override { return m_monologPlayer; }
    void AddLegIKRequest(BkInt32 bodyPart, BkInt32 p1, BkInt32 p2, BkInt32 p3, BkInt32 p4) override;
    void RemoveLegIKRequest(BkInt32 bodyPart) override;
    void EnableLegIKRequest(BkInt32 bodyPart) override;
    void DisableLegIKRequest(BkInt32 bodyPart) override;
    void AddIKRequest(std::vector<BkInt32> events, BkInt64 durationTicks, BkInt32 bodyPart) override;
    void AddFootIKRequests() override;
    void RemoveFootIKRequests() override;
    void NoOperationA() override {}
    void NoOperationB() override {}
    RdSkeletonInstance* GetSkeletonInstance() override;
    BkInt32 SetSubPartLoop(BkInt32 subPart, RdChannelId id, BkInt32 loop) override;
    BkInt32 IsChannelActive(RdChannelId id) override;
    BkInt32 IsEventPosted(BkInt32 eventId) override;
    BkInt32 StartSubPartAnim(BkInt32 subPart, RdChannelId& outId, BkString animName, BkInt32 bodyPart,
                             float startTime) override;
    RdAnimChannelData* StartAnim(BkString animName, BkInt32 bodyPart, float startTime) override;
    RdIKChannelData* StartIK(BkInt32 bodyPart, float duration, float x, float y, float z) override;
    RdProcChannelData* StartProc(BkInt32 boneId, RdProcCallback callback, BkInt32 user, BkUInt8 priority) override;
    RdChannelData* SplitChannel(RdChannelId id, BkInt32 bodyPart) override;
    BkInt32 ClaimBodyPart(BkInt32 key, BkInt32 bodyPart, BkInt32 unused1, BkInt32 unused2) override;
    BkInt32 ReleaseBodyPart(BkInt32 key, BkInt32 bodyPart) override;
    BkInt32 GrantClaim(BkInt32 key, RdChannelId id, BkInt32 bodyPart) override;
    RdChannelId StartSubPartRamp(BkInt32 subPart, RdChannelId id, float from, float to,
                                 BkInt64 durationTicks) override;
    RdChannelId StartRamp(RdChannelId id, float from, float to, BkInt64 durationTicks) override;
    BkInt32 StopSubPartChannel(BkInt32 subPart, RdChannelId id) override;
    BkInt32 StopChannel(RdChannelId id) override;
    BkInt64 GetEventTime(RdChannelId id, BkInt32 eventId) override;
    RdChannelId GetChannelIdByName(const BkString& animName, BkInt32 bodyPart) override;
    void PostEvent(BkInt32 eventId) override;
    void RampDownAll(float seconds) override;
    BkInt32 SetHiRes(BkInt32 flag) override;
    BkInt32 SetChannelProfile(RdChannelId id, BkInt32 bodyPart) override;
    RdAnimChannelData* GetAnimChannelData(RdChannelId id) override;
    RdProcChannelData* GetProcChannelData(RdChannelId id) override;

    // The owner's per-frame steps: the manager's Update (then the speech
    // player's); the manager's Prerender, the pose override, the sub-objects'
    // poses and the skin's matrices.
    void Update();
    void PreRender();

    // Makes the body part's frame chain under its parent bone's frame and
    // keeps it with both event lists. Nothing without a model or a profile.
    void SetupIKChain(BkInt32 bodyPart, const std::vector<BkInt32>& eventsA, const std::vector<BkInt32>& eventsB);
    // Keeps a copy of the keys for the body part; applied every pre-render
    // until replaced.
    void SetPoseOverride(BkInt32 bodyPart, const std::vector<kit::Key>& keys);
    // Copies the k-th stored key's rotation and translation over the pose key
    // of the profile's k-th bone: 1, or 0 with no keys, model or profile.
    BkInt32 ApplyPoseOverride();
    // The pose keys of the body part's bones, ascending: 1, or 0 (the vector
    // emptied) without a model or a profile.
    BkInt32 GetPose(BkInt32 bodyPart, std::vector<kit::Key>& out);

    RdChannelManager* GetManager() const { return m_manager; }
    W3dAnimObject* GetOwner() const { return m_owner; }
    const std::list<LegIKRequest>& GetLegIKRequests() const { return m_legRequests; }
    const std::list<IKRequest>& GetIKRequests() const { return m_ikRequests; }
    const std::list<IKChainSetup>& GetIKChainSetups() const { return m_chainSetups; }
    BkInt32 GetPoseOverrideBodyPart() const { return m_overrideBodyPart; }
    const std::vector<kit::Key>& GetPoseOverrideKeys() const { return m_overrideKeys; }

private:
    // The body part's frame chain hung under the frame of its lowest bone's
    // parent bone; false (nothing made) without a model, a skin or a profile.
    bool MakeChain(BkInt32 bodyPart, kit::Frame** first, kit::Frame** last, BkUInt8* highest, BkUInt8* lowest);
    RdAnimController* SubPartController(BkInt32 subPart) const;

    RdChannelManager* m_manager = nullptr;  // owned
    W3dAnimObject* m_owner;
    std::vector<kit::Key> m_overrideKeys;
    BkInt32 m_overrideBodyPart = 0;
    std::list<IKChainSetup> m_chainSetups;
    std::list<LegIKRequest> m_legRequests;
    std::list<IKRequest> m_ikRequests;
    RdEventPoster m_poster;
    // The speech player; one reference when there is one.
    RdMonologPlayer* m_monologPlayer = nullptr;
};
