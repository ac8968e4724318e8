// MS_TARGET_WEAPON: the upper-body half of every lock skill. It keeps the
// held shooting weapon, the torso and the arms turned towards the target
// point, loops an aim animation on the arms and plays a shoot animation when
// the actor fires; and its two console commands, lock_one_hand and
// lock_add_angle.
//
// The arms are kept by body-part claims (key = body part: 6 right arm, 4 left
// arm) granted to the aim and shoot channels; the torso by procedural
// channels on bones 1, 16, 17, 18 and 19 whose callbacks get the bone's
// incoming rotation and answer the rotation to use (an adapter reads and
// writes the pose key). Equal priorities run in start order, which the
// callbacks rely on: the reference bone measures first.
#include "ketargetweapon.h"

#include "skills/keaimcontext.h"

#include "bkcommand.h"
#include "bknumberargument.h"
#include "bkcontrolermanager.h"
#include "bkconvert.h"
#include "bkframe.h"
#include "bklink.h"
#include "bkvector.h"
#include "gractorevent.h"
#include "granimactor.h"
#include "grskillanim.h"
#include "grspy.h"
#include "grweapon.h"
#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchanneldata.h"
#include "rdprocchannel.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "w3danimobject.h"

#include "kit/frame.h"
#include "kit/keyframe.h"
#include "kit/skinanim.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(ketargetweaponskills)

float KeLockAdditionalTorsoAngle = -36.0f;
BkInt32 KeLockOneHandSwitch = 1;

namespace {

constexpr BkInt32 kRightArm = 6;
constexpr BkInt32 kLeftArm = 4;
constexpr BkInt32 kRightClaim = 1;
constexpr BkInt32 kLeftClaim = 2;
constexpr float kShotBlendSeconds = 0.25f;
constexpr BkUInt8 kAimPriority = 1;
// The hero's contextual action while aiming: the HUD shows the shoot action.
constexpr BkInt32 kContextShoot = GR_EVENT_CONTEXT_SHOOT;

// ---- geometry

// The unit vector from `from` to `to`; the zero vector when the two meet or
// either is not finite.
kit::V3d DirectionTo(const kit::V3d& from, const kit::V3d& to)
{
    const kit::V3d d = KeScaledTo(to - from, 1.0f);
    return BkIsFinite(d) ? d : kit::V3d{0.0f, 0.0f, 0.0f};
}

kit::V3d WorldPosition(kit::Frame* frame) { return frame->GetLTM()->pos; }

// The at axis of a pose-key rotation.
kit::V3d AtOf(const kit::Quat& rotation)
{
    kit::Key key;
    key.rotation = rotation;
    kit::Matrix m;
    kit::MatrixSetFromKey(&m, key);
    return m.at;
}

// A signed flat angle that is a number (0 otherwise).
float FlatAngle(const kit::V3d& u, const kit::V3d& v)
{
    const float a = BkAngleBetweenFlat(u, v, nullptr);
    return std::isfinite(a) ? a : 0.0f;
}

RdSkeletonInstance* InstanceOf(const KeAimContext& context)
{
    return context.node ? context.node->GetSkeletonInstance() : nullptr;
}

// The aim frame set to the incoming rotation, turned flat towards the
// target, then about its own up axis by `degrees`: its rotation as a key's.
kit::Quat TurnAimFrame(KeAimContext& context, const kit::Quat& incoming, float degrees, float more)
{
    kit::Frame* frame = context.aimFrame;
    if (!frame || !context.target)
        return incoming;
    kit::Key key;
    key.rotation = incoming;
    kit::Matrix* local = frame->GetMatrix();
    kit::MatrixSetFromKey(local, key);
    local->pos = {0.0f, 0.0f, 0.0f};
    kit::MatrixUpdate(local);
    frame->UpdateObjects();
    const kit::V3d d = DirectionTo(WorldPosition(frame), *context.target);
    // Straight above or below (or on the spot) the frame keeps the incoming
    // rotation: BkFrameSetAtDirectionFlat changes nothing then.
    BkFrameSetAtDirectionFlat(frame, d);
    const kit::V3d up{0.0f, 1.0f, 0.0f};
    if (std::isfinite(degrees))
        frame->Rotate(up, degrees, kit::Combine::Precombine);
    if (more != 0.0f && std::isfinite(more))
        frame->Rotate(up, more, kit::Combine::Precombine);
    return kit::KeyRotationFromMatrix(*frame->GetMatrix());
}

}  // namespace

kit::Quat KeAimReference(KeAimContext& context, const kit::Quat& incoming)
{
    RdSkeletonInstance* instance = InstanceOf(context);
    RdSkeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    kit::Frame* anchor = instance ? instance->GetAnchorFrame() : nullptr;
    kit::Frame* model = anchor ? anchor->Parent() : nullptr;
    if (!model || !skeleton || !context.target)
        return incoming;
    context.boneAngle = 0.0f;
    if (RdBoneRecord* measured = skeleton->FindBoneById(kKeAimMeasureBone)) {
        float pose[4];
        if (instance->GetPoseRotation(measured->m_index, pose))
            context.boneAngle = FlatAngle(AtOf(incoming), AtOf({pose[0], pose[1], pose[2], pose[3]}));
    }
    const kit::Matrix* world = model->GetLTM();
    const kit::V3d d = DirectionTo(world->pos, *context.target);
    context.targetYaw = FlatAngle(world->at, d);
    context.totalTwist = -(2.0f * context.targetYaw + context.boneAngle);
    if (!context.oneHanded)
        context.totalTwist += KeLockAdditionalTorsoAngle;
    context.twistShare = context.totalTwist * 0.33333334f;
    return incoming;
}

kit::Quat KeAimShare(KeAimContext& context, const kit::Quat& incoming)
{
    return TurnAimFrame(context, incoming, context.twistShare, 0.0f);
}

kit::Quat KeAimFinal(KeAimContext& context, const kit::Quat& incoming)
{
    return TurnAimFrame(context, incoming, -context.targetYaw, context.oneHanded ? 0.0f : -KeLockAdditionalTorsoAngle);
}

namespace {

// ---- the channels' user words: slots of the entered aims

std::vector<KeAimContext*>& AimSlots()
{
    static std::vector<KeAimContext*> slots;
    return slots;
}

BkInt32 TakeAimSlot(KeAimContext* context)
{
    std::vector<KeAimContext*>& slots = AimSlots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i]) {
            slots[i] = context;
            return BkInt32(i + 1);
        }
    slots.push_back(context);
    return BkInt32(slots.size());
}

void FreeAimSlot(KeAimContext* context)
{
    for (KeAimContext*& slot : AimSlots())
        if (slot == context)
            slot = nullptr;
}

// One adapter over the controller's procedural step for the three callbacks:
// reads the pose key's rotation, asks the callback, writes its answer back.
template <kit::Quat (*Callback)(KeAimContext&, const kit::Quat&)>
void AimChannelStep(kit::Key* key, BkInt32 user)
{
    std::vector<KeAimContext*>& slots = AimSlots();
    if (!key || user <= 0 || size_t(user) > slots.size() || !slots[size_t(user) - 1])
        return;
    const kit::Quat out = Callback(*slots[size_t(user) - 1], key->rotation);
    // A rotation that is not a number would poison the bone for good.
    if (std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z) && std::isfinite(out.w))
        key->rotation = out;
}

GrWeaponShoot* ShooterOf(GrActor* actor)
{
    auto* holder = BkCast<GrAnimActor>(actor);
    return holder ? BkCast<GrWeaponShoot>(holder->GetObjectInHand()) : nullptr;
}

BkInt32 Command(const char* name)
{
    BkControlerManager* manager = BkControlerManager::Get();
    return manager ? manager->GetCommand(name) : 0;
}

// The length in seconds of the animation a channel plays; 0 without one.
float LengthOf(RdAnimChannelData* data)
{
    RdAnim* anim = data ? data->GetAnim() : nullptr;
    const kit::SkinAnimation* keys = anim ? anim->GetAnimation() : nullptr;
    return keys ? keys->Duration() : 0.0f;
}

}  // namespace

TargetWeaponSkill::~TargetWeaponSkill() { UndoEnter(0); }

void TargetWeaponSkill::NameAnimations(BkInt32 oneAim, BkInt32 oneShoot, BkInt32 twoAim, BkInt32 twoShoot)
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_oneHandAim = p->strings[oneAim];
        m_oneHandShoot = p->strings[oneShoot];
        m_twoHandAim = p->strings[twoAim];
        m_twoHandShoot = p->strings[twoShoot];
    }
    m_leftAimId = 0;
    m_rightAimId = 0;
}

void TargetWeaponSkill::PostCreate() { NameAnimations(0, 1, 2, 3); }

void TargetWeaponSkill::Start()
{
    GrSkillSet* set = GetSkillSet();
    if (!set)
        return;
    m_target = KeVectorSlot(set->m_parameters, 2);
    // No shooting weapon: held as with two hands, and nothing fires.
    GrWeaponShoot* shooter = ShooterOf(GetActor());
    set->m_parameters.values[0].word = shooter ? shooter->IsOneHanded() : 0;
    set->m_status |= MS_PARAMETERS_CHANGED;
    m_oneHanded = set->m_parameters.values[0].word ? 1 : 0;
    m_aim = m_oneHanded ? m_oneHandAim : m_twoHandAim;
    m_shoot = m_oneHanded ? m_oneHandShoot : m_twoHandShoot;
}

void TargetWeaponSkill::Enter()
{
    // Entered again without a Leave: the first aim goes before the second.
    UndoEnter(KeTicks(kKeSkillBlendSeconds));
    GrActor* actor = GetActor();
    RdAnimController* controller = KeController(actor);
    if (controller) {
        controller->ClaimBodyPart(kRightArm, kRightArm, 0, 0);
        m_claims |= kRightClaim;
        if (!m_oneHanded) {
            controller->ClaimBodyPart(kLeftArm, kLeftArm, 0, 0);
            m_claims |= kLeftClaim;
        }
    }
    m_context.target = &m_target;
    m_context.actor = actor;
    m_context.oneHanded = m_oneHanded;
    auto* node = BkCast<W3dAnimObject>(KeNodeOf(actor));
    RdSkeletonInstance* instance = controller ? controller->GetSkeletonInstance() : nullptr;
    kit::Frame* anchor = instance ? instance->GetAnchorFrame() : nullptr;
    if (node && anchor) {
        BkRefCounted::AddRef(node);
        m_context.node = node;
        m_context.aimFrame = kit::Frame::Create();
        anchor->AddChild(m_context.aimFrame);
        const BkInt32 slot = TakeAimSlot(&m_context);
        auto start = [&](BkInt32 bone, RdProcCallback callback) {
            if (RdProcChannelData* channel = controller->StartProc(bone, callback, slot, kAimPriority))
                m_procIds.push_back(channel->GetId());
        };
        start(kKeAimReferenceBone, AimChannelStep<KeAimReference>);
        for (BkInt32 bone : kKeAimShareBones)
            start(bone, AimChannelStep<KeAimShare>);
        start(kKeAimFinalBone, AimChannelStep<KeAimFinal>);
    }
    ResumeAim(actor, kKeSkillBlendSeconds);
    m_shooting = 0;
    m_leftShootId = 0;
    m_rightShootId = 0;
    m_aiming = 1;
}

bool TargetWeaponSkill::AimsAt(kit::V3d* point) const
{
    if (m_aiming && point)
        *point = m_target;
    return m_aiming != 0;
}

void TargetWeaponSkill::ResumeAim(GrActor* actor, float blendSeconds)
{
    RdAnimController* controller = KeController(actor);
    GrPlaySkillAnim(actor, m_rightAimId, m_aim, KeTicks(blendSeconds), kRightArm, 1, 1.0f);
    if (controller && (m_claims & kRightClaim))
        controller->GrantClaim(kRightArm, m_rightAimId, kRightArm);
    if (m_oneHanded)
        return;
    GrPlaySkillAnim(actor, m_leftAimId, m_aim, KeTicks(blendSeconds), kLeftArm, 1, 1.0f);
    if (controller && (m_claims & kLeftClaim))
        controller->GrantClaim(kLeftArm, m_leftAimId, kLeftArm);
}

void TargetWeaponSkill::StartShot(GrActor* actor)
{
    RdAnimController* controller = KeController(actor);
    const BkInt64 blend = KeTicks(kShotBlendSeconds);
    GrStopSkillAnim(actor, m_rightAimId, blend);
    if (!m_oneHanded)
        GrStopSkillAnim(actor, m_leftAimId, blend);
    RdAnimChannelData* right = GrPlaySkillAnim(actor, m_rightShootId, m_shoot, blend, kRightArm, 0, 1.0f);
    if (right && controller && (m_claims & kRightClaim))
        controller->GrantClaim(kRightArm, m_rightShootId, kRightArm);
    if (!m_oneHanded) {
        RdAnimChannelData* left = GrPlaySkillAnim(actor, m_leftShootId, m_shoot, blend, kLeftArm, 0, 1.0f);
        if (left && controller && (m_claims & kLeftClaim))
            controller->GrantClaim(kLeftArm, m_leftShootId, kLeftArm);
    }
    // Without the shoot animation its length counts as 0: the aim comes back
    // in this very step.
    const BkInt64 now = KeNow();
    m_shotEnd = BkSaturatingSub(BkSaturatingAdd(now, KeTicks(LengthOf(right))), 2 * blend);
    m_shooting = 1;
}

BkInt32 TargetWeaponSkill::Update()
{
    GrActor* actor = GetActor();
    GrWeaponShoot* shooter = ShooterOf(actor);
    if (kit::Frame* muzzle = shooter ? shooter->GetMuzzleFrame() : nullptr) {
        const kit::V3d d = DirectionTo(WorldPosition(muzzle), m_target);
        BkFrameSetAtDirection(muzzle, d);
    }
    GrSpy* spy = GrSpy::GetInstance();
    bool shot = false;
    if (spy && actor && spy->GetHero() == actor) {
        spy->SetContextAction(kContextShoot);
        if (Command("CMD_ACTION") && shooter && shooter->IsUsable()) {
            GrActorEvent use;
            use.m_kind = GR_EVENT_USE;
            use.m_sender = actor;
            use.m_target = shooter;
            spy->SendEvent(use);
            shot = true;
        }
    } else if (shooter && shooter->IsFiring()) {
        shot = true;
    }
    if (shot) {
        if (shooter)
            shooter->SetFiring(0);
        StartShot(actor);
    }
    if (m_shooting && KeNow() >= m_shotEnd) {
        const BkInt64 blend = KeTicks(kShotBlendSeconds);
        GrStopSkillAnim(actor, m_rightShootId, blend);
        if (!m_oneHanded)
            GrStopSkillAnim(actor, m_leftShootId, blend);
        ResumeAim(actor, kShotBlendSeconds);
        m_shooting = 0;
    }
    return Running();
}

void TargetWeaponSkill::UndoEnter(BkInt64 aimFadeTicks)
{
    GrActor* actor = GetActor();
    // The channels and claims live in the controller of the node they were
    // made on, which the actor may have let go of since.
    W3dNode* node = KeNodeOf(actor);
    RdAnimController* controller = !m_context.node || node == m_context.node ? KeController(actor)
                                                                             : m_context.node->GetAnimController();
    if (controller) {
        if (m_claims & kRightClaim)
            controller->ReleaseBodyPart(kRightArm, kRightArm);
        if (m_claims & kLeftClaim)
            controller->ReleaseBodyPart(kLeftArm, kLeftArm);
    }
    m_claims = 0;
    m_aiming = 0;
    // Both aim loops go, whichever hand the weapon now wants: a loop left
    // behind would play on for ever.
    if (actor) {
        GrStopSkillAnim(actor, m_rightAimId, aimFadeTicks);
        GrStopSkillAnim(actor, m_leftAimId, aimFadeTicks);
    }
    if (controller)
        for (BkUInt16 id : m_procIds)
            controller->StopChannel(id);
    m_procIds.clear();
    FreeAimSlot(&m_context);
    if (m_context.aimFrame) {
        m_context.aimFrame->RemoveChild();
        m_context.aimFrame->Destroy();
        m_context.aimFrame = nullptr;
    }
    if (m_context.node) {
        BkRefCounted::Release(m_context.node);
        m_context.node = nullptr;
    }
}

// A shoot animation in progress plays to its end.
void TargetWeaponSkill::Leave() { UndoEnter(KeTicks(kKeSkillBlendSeconds)); }

// ---- console commands

BK_COMMAND(CmdLockOneHand, "lock_one_hand", "Use / Unuse one Hand to lock")
{
    KeLockOneHandSwitch = KeLockOneHandSwitch == 0 ? 1 : 0;
    std::printf(KeLockOneHandSwitch ? "Lock ONE hand\n" : "Lock TWO hand\n");
    return 1;
}

BK_COMMAND(CmdLockAddAngle, "lock_add_angle", "Add Torso Angle")
{
    if (args.Count() != 2) {
        std::printf("Nb arguments incorrects :-(");
        return 0;
    }
    // An angle that is not a number (or infinite) would turn every aiming
    // torso into nothing: refused, the angle kept. Degrees, one turn either way.
    if (!BkReadFloatArgument(args, 1, -360.0f, 360.0f, &KeLockAdditionalTorsoAngle))
        return 0;
    std::printf("Additionnal Agnel = %g\n", double(KeLockAdditionalTorsoAngle));
    return 1;
}
