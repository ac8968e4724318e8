// The rotation skills: the rotate while walking (and its collision variant
// the hero turns with) and the simple turn on the spot.
#include "kecollisionnormalrotateweapon.h"
#include "kenormalrotateweapon.h"
#include "kenormalsimplerotate.h"

#include "bklink.h"
#include "bkvector.h"
#include "grcontactmove.h"
#include "grdof.h"
#include "grskillanim.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(keturnskills)

namespace {

// Turns the actor's node about its own up axis.
void TurnAboutUp(GrActor* actor, float degrees)
{
    W3dNode* node = KeNodeOf(actor);
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (frame && std::isfinite(degrees))
        frame->Rotate(kit::V3d{0.0f, 1.0f, 0.0f}, degrees, kit::Combine::Precombine);
}

// Moves the actor's node to the point at the ground's height there; stays
// without ground.
void StepOnGround(GrActor* actor, kit::V3d point, float factor)
{
    float height = 0.0f;
    if (!actor || !BkIsFinite(point) || !actor->GetGroundHeight(point, &height, factor))
        return;
    point.y = height;
    if (W3dNode* node = KeNodeOf(actor))
        node->SetWorldPosition(point);
}

float Clamped(float value, float limit)
{
    limit = std::fabs(limit);
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0f;
}

}  // namespace

// ---- MS_NORMAL_ROTATE_WEAPON

BkInt32 NormalRotateWeaponSkill::ChooseTurnAnimation(float speed, float angle)
{
    const BkInt32 band = speed <= 200.0f ? 0 : speed <= 385.0f ? 1 : 2;
    BkInt32 turn = 1;  // -135 < a <= 0
    if (angle > 0.0f && angle < 135.0f)
        turn = 0;
    else if (angle >= 135.0f)
        turn = 2;
    else if (angle <= -135.0f)
        turn = 3;
    return band * 4 + turn;
}

void NormalRotateWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        for (int i = 0; i < 12; ++i)
            m_names[i] = p->strings[i];
    for (int band = 0; band < 3; ++band) {
        BkInt64 leftFoot = 0;
        KeFootMarkerTimes(m_names[band * 4], &m_bandMarkers[band], &leftFoot);
    }
}

void NormalRotateWeaponSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_target = KeVectorSlot(*p, 0);
}

void NormalRotateWeaponSkill::Enter()
{
    GrActor* actor = GetActor();
    const float angle = BkAngleBetweenFlat(KeForward(actor), m_target, nullptr);
    if (const GrSkillParameters* p = KeParameters(this))
        m_forwardSpeed = p->numbers[1].real;
    const BkInt32 slot = ChooseTurnAnimation(m_forwardSpeed, angle);
    m_marker = m_bandMarkers[slot / 4];
    GrPlayAnimByName(actor, m_channelId, m_names[slot], KeTicks(kKeSkillBlendSeconds), 1, KeSeconds(m_marker), 1,
                     1.0f);
    m_clock.Reset();
}

void NormalRotateWeaponSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
}

BkInt32 NormalRotateWeaponSkill::Update()
{
    GrActor* actor = GetActor();
    m_clock.Update();
    const float t = m_clock.m_delta;
    const kit::V3d forward = KeForward(actor);
    const float angle = BkAngleBetweenFlat(forward, m_target, nullptr);
    if (std::fabs(angle) < t)
        return Succeeded();
    // One degree a second.
    TurnAboutUp(actor, Clamped(angle, t));
    // The step forward is the body's as a walk's is.
    kit::V3d move = forward * (m_forwardSpeed * t);
    GrComputeContactMove(actor, &move, t);
    StepOnGround(actor, KeWorldPosition(actor) + move, 0.0f);
    return Running();
}

void NormalRotateWeaponSkill::OnAnimEvent(BkInt32 event) { KeFootstepTest(this, event, m_forwardSpeed); }

// ---- MS_COLLISION_NORMAL_ROTATE_WEAPON

BkInt32 CollisionNormalRotateWeaponSkill::Update()
{
    GrActor* actor = GetActor();
    m_clock.Update();
    const float t = m_clock.m_delta;
    const float angle = BkAngleBetweenFlat(KeForward(actor), m_target, nullptr);
    if (std::fabs(angle) < 3.0f * t)
        return Succeeded();
    TurnAboutUp(actor, Clamped(angle, 480.0f * t));
    kit::V3d move = KeForward(actor) * (m_forwardSpeed * t);
    GrComputeContactMove(actor, &move, t);
    StepOnGround(actor, KeWorldPosition(actor) + move, m_forwardSpeed);
    return Running();
}

// ---- MS_NORMAL_SIMPLE_ROTATE

void NormalSimpleRotateSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void NormalSimpleRotateSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    GrActor* actor = GetActor();
    kit::V3d direction = KeVectorSlot(*p, 0) - KeWorldPosition(actor);
    if (!(std::fabs(direction.x) > 0.01f || std::fabs(direction.y) > 0.01f || std::fabs(direction.z) > 0.01f))
        direction = KeForward(actor);
    direction.y = 0.0f;
    m_direction = direction;
    m_rate = p->numbers[0].real;
}

void NormalSimpleRotateSkill::Enter()
{
    m_clock.Reset();
    GrDofSurfaceProbeHere(GetActor());
    GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
}

BkInt32 NormalSimpleRotateSkill::Update()
{
    GrActor* actor = GetActor();
    m_clock.Update();
    // The turn ends on the angle still to go, not on this step's share of it:
    // at a high frame rate a step is a small fraction of a degree. A rate
    // that turns nothing (0 or below) could never get there: it ends at once,
    // without turning.
    const float remaining = BkAngleBetweenFlat(KeForward(actor), m_direction, nullptr);
    if (std::fabs(remaining) < 1.0f || !(m_rate > 0.0f))
        return Succeeded();
    TurnAboutUp(actor, Clamped(remaining, m_rate * m_clock.m_delta));
    return Running();
}

void NormalSimpleRotateSkill::Leave()
{
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
}
