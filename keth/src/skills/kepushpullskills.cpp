// The crate skills: the one-step snap in front of a crate face, and the push
// and pull walks, which are the normal move with a fixed facing and with the
// parameters read only when the skill is entered; the pull's steps, walked
// backwards, stop at what stands behind.
#include "kenormalpreparepushpull.h"
#include "kenormalpullbox.h"
#include "kenormalpushbox.h"

#include "bklink.h"
#include "bkvector.h"
#include "grcontactmove.h"
#include "hero/vareksolvane.h"
#include "w3dnode.h"

#include <cmath>

BK_LINK_HOOK(kepushpullskills)

// ---- MS_NORMAL_PREPARE_PUSH_PULL

void NormalPreparePushPullSkill::Enter()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    // 50 out from the face along its outward normal, at the face point's
    // height (no ground probe), facing into the face.
    const kit::V3d normal = KeVectorSlot(*p, 0);
    m_standingPoint = KeVectorSlot(*p, 1) + normal * 50.0f;
    m_facing = normal * -1.0f;
}

BkInt32 NormalPreparePushPullSkill::Update()
{
    if (W3dNode* node = KeNodeOf(GetActor())) {
        if (BkIsFinite(m_standingPoint))
            node->SetWorldPosition(m_standingPoint);
        // A facing of no length (or not a number) turns nothing.
        const float length = kit::V3dLength(m_facing);
        if (length > 0.0f && std::isfinite(length))
            node->TurnTowards(KeWorldPosition(GetActor()) + m_facing);
    }
    return Succeeded();
}

// ---- MS_NORMAL_PUSH_BOX and MS_NORMAL_PULL_BOX

namespace {

// The move direction (vector slot 0) written back as it is, the facing
// (vector slot 1) as the direction times `facing`, both through the slot
// writers, then the generic move's start.
void TakeCrateMove(NormalMoveWeaponSkill* skill, float facing)
{
    GrActor* actor = skill->GetActor();
    if (const GrSkillParameters* p = KeParameters(skill)) {
        const kit::V3d direction = KeVectorSlot(*p, 0);
        const float parts[3] = {direction.x, direction.y, direction.z};
        for (BkInt32 k = 0; k < 3; ++k) {
            KeSetSkillVectorPart(actor, 0, k, parts[k]);
            KeSetSkillVectorPart(actor, 1, k, parts[k] * facing);
        }
    }
    skill->GenericMoveSkill::Start();
}

}  // namespace

void NormalPushBoxSkill::Enter()
{
    TakeCrateMove(this, 1.0f);
    NormalMoveWeaponSkill::Enter();
}

void NormalPullBoxSkill::Enter()
{
    TakeCrateMove(this, -1.0f);
    NormalMoveWeaponSkill::Enter();
    m_planned = m_velocity;
}

void NormalPushBoxSkill::BendStep()
{
    const float t = m_clock.m_delta;
    kit::V3d step = m_velocity * t;
    KeBendStep(GetActor(), &step, &m_velocity, t);
}

// The pull's step as entered, swept as a body's step with the crate it pulls
// left out (it stands in it: 50 from its face, the crate coming on towards
// it): whole when nothing stops the body, up to a wall or a character behind
// it when one does, in line with the crate (never slid along it); a step that
// would take the body aside from the crate's line (out of something it stood
// in) is not taken.
void NormalPullBoxSkill::BendStep()
{
    GrActor* actor = GetActor();
    m_velocity = m_planned;
    auto* hero = BkCast<VarekSolvane>(actor);
    auto* crate = hero ? BkCast<GrActor>(hero->m_crate.Get()) : nullptr;
    const float t = m_clock.m_delta;
    const kit::V3d planned = m_velocity * t;
    kit::V3d step = planned;
    GrComputeStraightMove(actor, &step, t, crate ? crate->GetNode() : nullptr);
    const float length = std::hypot(planned.x, planned.z);
    const float aside = std::fabs(step.x * planned.z - step.z * planned.x);
    const float along = step.x * planned.x + step.z * planned.z;
    if (!(length > 0.0f) || aside > 0.01f * length * length || along < 0.0f)
        m_velocity = kit::V3d{0.0f, 0.0f, 0.0f};
    else if (t > 0.0f)
        m_velocity = kit::V3d{step.x / t, 0.0f, step.z / t};
}
