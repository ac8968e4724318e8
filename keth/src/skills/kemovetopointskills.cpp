// The move-to-point skills: the normal move aimed at a point, and its wary
// variant with a walking animation of its own. Their steps go through the
// contact move, so that a character walking to a point slides along the walls
// it meets and stops at the others' bodies.
#include "kenormalmovetopointavoidingobstaclesweapon.h"
#include "kenormalmovetopointsuspiciousweapon.h"
#include "kenormalmovetopointweapon.h"

#include "bklink.h"
#include "bkvector.h"
#include "gractor.h"
#include "grcontactmove.h"
#include "grskillanim.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(kemovetopointskills)

namespace {

// Only walking can be wary.
constexpr float kFastestWaryWalk = 200.0f;
// A step that brings the actor on by less than this share of its length
// makes no headway.
constexpr float kLeastHeadway = 1.0e-3f;

}  // namespace

// ---- MS_NORMAL_MOVE_TO_POINT_WEAPON

void NormalMoveToPointWeaponSkill::AimAtPoint()
{
    GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    kit::V3d d = KeVectorSlot(*p, 0) - KeWorldPosition(GetActor());
    d.y = 0.0f;
    float distance = 0.0f;
    if (std::fabs(d.x) > 0.01f || std::fabs(d.z) > 0.01f) {
        distance = kit::V3dLength(d);
        d = KeScaledTo(d, 1.0f);
    } else {
        d = {0.0f, 0.0f, 1.0f};
    }
    // A point too far to measure moves nowhere, and the move fails.
    m_unreachable = std::isfinite(distance) && BkIsFinite(d) ? 0 : 1;
    if (m_unreachable) {
        distance = 0.0f;
        d = {0.0f, 0.0f, 1.0f};
    }
    for (int k = 0; k < 2; ++k) {
        p->vectors[k][0] = d.x;
        p->vectors[k][1] = d.y;
        p->vectors[k][2] = d.z;
    }
    p->numbers[1].real = distance;
}

void NormalMoveToPointWeaponSkill::Start()
{
    AimAtPoint();
    GenericMoveSkill::Start();
}

BkInt32 NormalMoveToPointWeaponSkill::CheckStep(kit::V3d* step)
{
    const kit::V3d wanted = *step;
    const float length2 = wanted.x * wanted.x + wanted.z * wanted.z;
    // A step of nothing (no game time, a velocity of length 0) meets nothing.
    if (!(length2 > 0.0f))
        return 0;
    GrActor* actor = GetActor();
    if (!GrComputeContactMove(actor, step, m_clock.m_delta)) {
        // Refused outright: no ground there is the ground's failure, anything
        // else (another character's body, ground too steep or forbidden) an
        // obstacle.
        float height = 0.0f;
        return actor && actor->GetGroundHeight(KeWorldPosition(actor) + wanted, &height, m_speed)
                   ? MS_ERROR_MOVE_WEAPON_OBSTACLE_DETECTED
                   : MS_ERROR_GENERIC_MOVE_GROUND_HEIGHT_FAILED;
    }
    // Bent along a wall it still heads for the point; stopped against
    // something head on or in a corner it makes no headway, which is an
    // obstacle as on the look-ahead line. The aim at the point stays for the
    // next step.
    // (What rounding leaves of a step along a surface is no headway.)
    if (!(step->x * wanted.x + step->z * wanted.z > kLeastHeadway * length2))
        return MS_ERROR_MOVE_WEAPON_OBSTACLE_DETECTED;
    return 0;
}

float NormalMoveToPointWeaponSkill::Travelled(float, const kit::V3d& step)
{
    const kit::V3d way = KeScaledTo({m_velocity.x, 0.0f, m_velocity.z}, 1.0f);
    return std::max(step.x * way.x + step.z * way.z, 0.0f);
}

BkInt32 NormalMoveToPointWeaponSkill::Update()
{
    // The ground cannot be looked for at a point too far to measure.
    if (m_unreachable)
        return Failed(MS_ERROR_GENERIC_MOVE_GROUND_HEIGHT_FAILED);
    return NormalMoveWeaponSkill::Update();
}

// ---- MS_NORMAL_MOVE_TO_POINT_SUSPICIOUS_WEAPON

void NormalMoveToPointSuspiciousWeaponSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_waryName = p->strings[6];
    NormalMoveWeaponSkill::PostCreate();
    m_waryChannelId = 0;
}

void NormalMoveToPointSuspiciousWeaponSkill::Start()
{
    NormalMoveToPointWeaponSkill::Start();
    const GrSkillParameters* p = KeParameters(this);
    m_wary = p && p->values[0].word ? 1 : 0;
    if (m_speed > kFastestWaryWalk)
        m_wary = 0;
}

void NormalMoveToPointSuspiciousWeaponSkill::Enter()
{
    if (!m_wary) {
        NormalMoveWeaponSkill::Enter();
        return;
    }
    m_clock.Reset();
    GrPlaySkillAnim(GetActor(), m_waryChannelId, m_waryName, KeTicks(kKeSkillBlendSeconds), 1, 1, 1.0f);
    AddAnimationId(m_waryChannelId);
}
