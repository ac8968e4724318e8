// The legs of a character that keeps facing something while it moves: the
// back-pedal, the two strafes and the locked walk (collision moves that only
// set their directions differently), and the script-level lock moves that
// walk to a point beside, towards or away from a target while the actor's
// MS_TARGET_WEAPON aims at it.
#include "kebackpedalweapon.h"
#include "kemoveagregatelockweapon.h"
#include "kesimplelockmoveweapon.h"
#include "kesimplelockstrafeweapon.h"
#include "kestrafeleftweapon.h"
#include "kestraferightweapon.h"
#include "ketargetweapon.h"

#include "bklink.h"
#include "bkvector.h"
#include "grskillanim.h"
#include "grskillset.h"
#include "rdchanneldata.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(kelocklegskills)

namespace {

void WriteVector(GrMSState* skill, BkInt32 slot, const kit::V3d& v)
{
    GrSkillSet* set = skill->GetSkillSet();
    if (!set)
        return;
    set->m_parameters.vectors[slot][0] = v.x;
    set->m_parameters.vectors[slot][1] = v.y;
    set->m_parameters.vectors[slot][2] = v.z;
    set->m_status |= MS_PARAMETERS_CHANGED;
}

void CopyFirstString(GrMSState* skill, BkString& name)
{
    if (const GrSkillParameters* p = KeParameters(skill))
        name = p->strings[0];
}

bool NearZero(const kit::V3d& v)
{
    return std::fabs(v.x) <= 0.01f && std::fabs(v.y) <= 0.01f && std::fabs(v.z) <= 0.01f;
}

GrMSState* TargetOf(GrMSState* skill)
{
    GrSkillSet* set = skill->GetSkillSet();
    GrMSState* target = set ? set->FindSkill(TargetWeaponSkill::kName) : nullptr;
    return target == skill ? nullptr : target;
}

}  // namespace

// ---- MS_BACK_PEDAL_WEAPON

void BackPedalWeaponSkill::PostCreate() { CopyFirstString(this, m_animName); }

void BackPedalWeaponSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        const kit::V3d way = KeVectorSlot(*p, 0);
        WriteVector(this, 0, way);
        WriteVector(this, 1, -way);
    }
    GenericMoveSkill::Start();
}

// ---- MS_STRAFE_LEFT_WEAPON and MS_STRAFE_RIGHT_WEAPON

void StrafeLeftWeaponSkill::PostCreate() { CopyFirstString(this, m_animName); }

void StrafeLeftWeaponSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    GrActor* actor = GetActor();
    kit::V3d facing = KeVectorSlot(*p, 3) - KeWorldPosition(actor);
    facing.y = 0.0f;
    // A look-at point straight above or below: facing +x.
    if (std::fabs(facing.x) > 0.01f || std::fabs(facing.z) > 0.01f)
        facing = KeScaledTo(facing, 1.0f);
    else
        facing = {1.0f, 0.0f, 0.0f};
    if (!BkIsFinite(facing))
        facing = {1.0f, 0.0f, 0.0f};
    kit::V3d way = KeVectorSlot(*p, DirectionSlot());
    // No direction: the node's own right axis (its negation for the right
    // strafe).
    if (NearZero(way)) {
        W3dNode* node = KeNodeOf(actor);
        kit::Frame* frame = node ? node->GetFrame() : nullptr;
        way = frame ? frame->GetMatrix()->right * RightAxisSign() : kit::V3d{RightAxisSign(), 0.0f, 0.0f};
    }
    WriteVector(this, 0, way);
    WriteVector(this, 1, facing);
    GenericMoveSkill::Start();
}

void StrafeLeftWeaponSkill::OnAnimEvent(BkInt32 event) { KeFootstepTest(this, event, m_speed); }

// ---- MS_MOVE_AGREGATE_LOCK_WEAPON

// The wanted direction goes on unchanged: the locked walk turns at the walk's
// own pace.
void MoveAgregateLockWeaponSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        WriteVector(this, 0, KeVectorSlot(*p, 0));
    CollisionNormalMoveWeaponSkill::Start();
}

// ---- MS_SIMPLE_STRAFE_LOCK_WEAPON and MS_SIMPLE_LOCK_MOVE_WEAPON
//
// Both are moves to a point with the same members; they differ only in the
// way they go from the direction to the target (Way). Their bodies are
// these, for either class.

namespace {

template <class Skill>
void SimpleLockPostCreate(Skill* skill)
{
    if (const GrSkillParameters* p = KeParameters(skill)) {
        skill->m_firstAnim = p->strings[0];
        skill->m_secondAnim = p->strings[1];
    }
}

template <class Skill>
void SimpleLockStart(Skill* skill)
{
    if (const GrSkillParameters* p = KeParameters(skill)) {
        skill->m_lockTarget = KeVectorSlot(*p, 3);
        WriteVector(skill, 2, skill->m_lockTarget);
    }
    if (GrMSState* target = TargetOf(skill))
        target->Start();
}

template <class Skill>
void SimpleLockEnter(Skill* skill)
{
    GrActor* actor = skill->GetActor();
    const GrSkillParameters* p = KeParameters(skill);
    if (!p)
        return;
    const kit::V3d here = KeWorldPosition(actor);
    kit::V3d d = skill->m_lockTarget - here;
    d.y = 0.0f;
    // A target on the spot (or too far to measure): the actor's own facing.
    if ((std::fabs(d.x) > 0.01f || std::fabs(d.z) > 0.01f) && BkIsFinite(KeScaledTo(d, 1.0f)))
        d = KeScaledTo(d, 1.0f);
    else
        d = KeForward(actor);
    const BkInt32 flag = p->values[1].word ? 1 : 0;
    const kit::V3d way = skill->Way(d, flag);
    skill->m_animName = flag ? skill->m_firstAnim : skill->m_secondAnim;
    skill->m_remaining = p->numbers[1].real;
    // The chosen animation carries the walk and the run alike.
    for (int gait : {0, 2}) {
        skill->m_gaitNames[gait] = skill->m_animName;
        KeFootMarkerTimes(skill->m_animName, &skill->m_gaitMarkers[gait][0], &skill->m_gaitMarkers[gait][1]);
    }
    WriteVector(skill, 0, here + way * p->numbers[1].real);
    skill->NormalMoveToPointWeaponSkill::Start();
    skill->ChooseMoveAnimation();
    if (RdAnimChannelData* data =
            GrPlaySkillAnim(actor, skill->m_channelId, skill->m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f))
        data->SetSpeed(skill->m_animSpeed);
    skill->AddAnimationId(skill->m_channelId);
    skill->m_clock.Reset();
    // It faces the target while it moves along the way.
    if (W3dNode* node = KeNodeOf(actor))
        node->TurnTowards(here + d);
    if (GrMSState* target = TargetOf(skill))
        target->Enter();
}

template <class Skill>
BkInt32 SimpleLockUpdate(Skill* skill)
{
    const BkInt32 r = skill->NormalMoveToPointWeaponSkill::Update();
    if (GrMSState* target = TargetOf(skill))
        target->Update();
    if (GrSkillSet* set = skill->GetSkillSet()) {
        // A failed move reports succeeded too, like a completed one.
        set->m_status |= r ? MS_RUNNING : MS_SUCCEEDED;
    }
    return r;
}

template <class Skill>
void SimpleLockLeave(Skill* skill)
{
    for (BkUInt16 id : skill->m_animIds)
        GrStopSkillAnim(skill->GetActor(), id, KeTicks(kKeSkillBlendSeconds));
    skill->m_animIds.clear();
    if (GrMSState* target = TargetOf(skill))
        target->Leave();
}

}  // namespace

kit::V3d SimpleLockStrafeWeaponSkill::Way(const kit::V3d& d, BkInt32 flag) const
{
    return flag ? kit::V3d{d.z, 0.0f, -d.x} : kit::V3d{-d.z, 0.0f, d.x};
}

void SimpleLockStrafeWeaponSkill::PostCreate() { SimpleLockPostCreate(this); }
void SimpleLockStrafeWeaponSkill::Start() { SimpleLockStart(this); }
void SimpleLockStrafeWeaponSkill::Enter() { SimpleLockEnter(this); }
BkInt32 SimpleLockStrafeWeaponSkill::Update() { return SimpleLockUpdate(this); }
void SimpleLockStrafeWeaponSkill::Leave() { SimpleLockLeave(this); }

kit::V3d SimpleLockMoveWeaponSkill::Way(const kit::V3d& d, BkInt32 flag) const { return flag ? d : -d; }

void SimpleLockMoveWeaponSkill::PostCreate() { SimpleLockPostCreate(this); }
void SimpleLockMoveWeaponSkill::Start() { SimpleLockStart(this); }
void SimpleLockMoveWeaponSkill::Enter() { SimpleLockEnter(this); }
BkInt32 SimpleLockMoveWeaponSkill::Update() { return SimpleLockUpdate(this); }
void SimpleLockMoveWeaponSkill::Leave() { SimpleLockLeave(this); }
