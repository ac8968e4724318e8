// The fly skills: straight flights through space at a constant speed, free
// of the ground and of collisions, with a looping animation played at the
// flight's speed.
#include "kegenericfly.h"
#include "kesimplefly.h"
#include "kesimpleflytopoint.h"
#include "kesimpleflytopointnoanim.h"
#include "kesimpleflytopointrotate.h"

#include "bkframe.h"
#include "bklink.h"
#include "bkvector.h"
#include "grskillanim.h"
#include "rdchanneldata.h"
#include "w3dnode.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(keflyskills)

namespace {

constexpr float kArrived = 5.0f;

void WriteVectorSlot(GrSkillParameters& p, BkInt32 slot, const kit::V3d& v)
{
    p.vectors[slot][0] = v.x;
    p.vectors[slot][1] = v.y;
    p.vectors[slot][2] = v.z;
}

// The facing frame looking along `at`, with world up: right = up x at, up =
// at x right; false when `at` is vertical or has no length (no right).
bool FacingMatrix(const kit::V3d& at, kit::Matrix* out)
{
    kit::V3d a;
    if (!(kit::V3dNormalize(&a, at) > 0.0f))
        return false;
    kit::V3d right;
    if (!(kit::V3dNormalize(&right, kit::V3dCross({0.0f, 1.0f, 0.0f}, a)) > 1e-3f))
        return false;
    *out = kit::MatrixIdentityValue();
    out->at = a;
    out->right = right;
    out->up = kit::V3dCross(a, right);
    kit::MatrixUpdate(out);
    return true;
}

// The way from the actor to a point: its direction and length (the point
// on the spot: (0, 0, 1) and 0). False for a point too far to measure: its
// squared distance overflows the float range, as the move to a point
// measures it (a flight of 1e30 would never end: each step is lost in it).
bool WayTo(GrActor* actor, const kit::V3d& point, kit::V3d* direction, float* distance)
{
    const kit::V3d d = point - KeWorldPosition(actor);
    *direction = {0.0f, 0.0f, 1.0f};
    *distance = 0.0f;
    if (BkIsFinite(d) && std::fabs(d.x) <= 0.01f && std::fabs(d.y) <= 0.01f && std::fabs(d.z) <= 0.01f)
        return true;
    const float length = std::isfinite(kit::V3dLength(d)) ? kit::V3dNormalize(direction, d) : 0.0f;
    if (!(length > 0.0f)) {
        *direction = {0.0f, 0.0f, 1.0f};
        return false;
    }
    *distance = length;
    return true;
}

}  // namespace

// ---- MS_GENERIC_FLY

void GenericFlySkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_animName = p->strings[0];
}

void GenericFlySkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    KeStartStraightMove(GetActor(), *p, m_remaining, m_speed, m_velocity);
    m_animSpeed = m_speed;
    m_unreachable = 0;
}

void GenericFlySkill::Enter()
{
    // The animation's rate is scaled so that its own speed is the flight's.
    if (RdAnimChannelData* data =
            GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f))
        data->SetSpeed(m_animSpeed);
    m_clock.Reset();
}

void GenericFlySkill::Leave() { GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds)); }

BkInt32 GenericFlySkill::Update()
{
    m_clock.Update();
    return FlyStep();
}

BkInt32 GenericFlySkill::FlyStep()
{
    if (m_unreachable || (NeedsChannel() && !m_channelId))
        return Failed(0);
    if (m_remaining < kArrived)
        return Succeeded();
    if (!KeStepStraightMove(GetActor(), m_clock.m_delta, m_remaining, m_speed, m_velocity))
        return Failed(0);
    return Running();
}

// ---- MS_SIMPLE_FLY

void SimpleFlySkill::Start()
{
    if (GrSkillParameters* p = KeParameters(this))
        WriteVectorSlot(*p, 1, KeVectorSlot(*p, 0));
    GenericFlySkill::Start();
}

BkInt32 SimpleFlySkill::Update()
{
    m_clock.Update();
    return GenericFlySkill::Update();
}

// ---- MS_SIMPLE_FLY_TO_POINT

void SimpleFlyToPointSkill::AimAt(const kit::V3d& point)
{
    GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    kit::V3d direction;
    float distance = 0.0f;
    const bool measured = WayTo(GetActor(), point, &direction, &distance);
    WriteVectorSlot(*p, 0, direction);
    p->numbers[1].real = distance;
    WriteVectorSlot(*p, 1, direction);
    GenericFlySkill::Start();
    // A point too far to measure is not flown to: the flight fails.
    m_unreachable = measured ? 0 : 1;
}

void SimpleFlyToPointSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_target = KeVectorSlot(*p, 0);
        AimAt(m_target);
    }
}

// ---- MS_SIMPLE_FLY_TO_POINT_NO_ANIM

void SimpleFlyToPointNoAnimSkill::Start()
{
    // No Enter of its own: the clock starts here.
    m_clock.Reset();
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_ownTarget = KeVectorSlot(*p, 0);
        AimAt(m_ownTarget);
    }
}

// ---- MS_SIMPLE_FLY_TO_POINT_ROTATE

SimpleFlyToPointRotateSkill::~SimpleFlyToPointRotateSkill() { DropInterpolator(); }

void SimpleFlyToPointRotateSkill::DropInterpolator()
{
    if (m_interpolator)
        kit::MatrixInterpolatorDestroy(m_interpolator);
    m_interpolator = nullptr;
}

void SimpleFlyToPointRotateSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_target = KeVectorSlot(*p, 0);
    m_lookAt = KeVectorSlot(*p, 1);
    kit::V3d direction;
    m_unreachable = WayTo(GetActor(), m_target, &direction, &m_remaining) ? 0 : 1;
    m_total = m_remaining;
    // A look-at point on the target gives no final facing: the flight's
    // direction is kept.
    if (!(kit::V3dNormalize(&m_finalFacing, m_lookAt - m_target) > 0.0f) || !BkIsFinite(m_finalFacing))
        m_finalFacing = direction;
    m_speed = KeMoveSpeed(p->numbers[0].real);
    m_velocity = direction * m_speed;
    m_animSpeed = m_speed;
    // A vertical flight or final facing has no horizontal turn of its own:
    // the start keeps the actor's facing, the end the start's.
    if (!FacingMatrix(direction, &m_startOrientation) &&
        !FacingMatrix(KeForward(GetActor()), &m_startOrientation))
        FacingMatrix({0.0f, 0.0f, 1.0f}, &m_startOrientation);
    if (!FacingMatrix(m_finalFacing, &m_endOrientation))
        m_endOrientation = m_startOrientation;
    DropInterpolator();
    m_interpolator = kit::MatrixInterpolatorCreate();
    if (m_interpolator)
        kit::MatrixInterpolatorInit(m_interpolator, m_startOrientation, m_endOrientation);
}

void SimpleFlyToPointRotateSkill::Enter()
{
    if (RdAnimChannelData* data =
            GrPlaySkillAnim(GetActor(), m_channelId, m_animName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f))
        data->SetSpeed(m_animSpeed);
    m_clock.Reset();
}

void SimpleFlyToPointRotateSkill::Leave()
{
    DropInterpolator();
    GrStopSkillAnim(GetActor(), m_channelId, KeTicks(kKeSkillBlendSeconds));
}

BkInt32 SimpleFlyToPointRotateSkill::Update()
{
    if (m_unreachable)
        return Failed(0);
    if (m_remaining < 5.0f)
        return Succeeded();
    if (m_interpolator && m_total > 0.0f) {
        kit::Matrix m;
        kit::MatrixInterpolatorAt(*m_interpolator, (m_total - m_remaining) / m_total, &m);
        if (W3dNode* node = KeNodeOf(GetActor()))
            if (kit::Frame* frame = node->GetFrame())
                BkFrameSetAtDirectionFlat(frame, m.at);
    }
    return GenericFlySkill::Update();
}
