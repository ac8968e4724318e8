// The camera's transitions when the hero changes situation: the rotate
// interpolation towards configured angles and distance, the player-move pair
// keeping the present angles, and the retiming behind the followed actor.
#include "kecameraendplayermove.h"
#include "kecamerainterpolateclimb.h"
#include "kecamerainterpolatefollow.h"
#include "kecamerainterpolatejump.h"
#include "kecamerainterpolateladder.h"
#include "kecamerainterpolateplayermove.h"
#include "kecamerainterpolatewall.h"
#include "kecameraretiming.h"

#include "bklink.h"
#include "bkvector.h"
#include "grcamera.h"
#include "w3dnode.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(kecameratransitionskills)

// ---- the configured transitions

#define KE_CONFIGURED_TRANSITION(Class)                    \
    void Class::PostCreate() { ReadConfiguration(); }      \
    void Class::Start() { StartOnPoint(); }                \
    void Class::Enter() { EnterFromView(); }

KE_CONFIGURED_TRANSITION(InterpolateWallSkill)
KE_CONFIGURED_TRANSITION(InterpolateLadderSkill)
KE_CONFIGURED_TRANSITION(InterpolateJumpSkill)
KE_CONFIGURED_TRANSITION(InterpolateClimbSkill)
#undef KE_CONFIGURED_TRANSITION

// ---- MS_CAMERA_INTERPOLATE_FOLLOW

void InterpolateFollowSkill::PostCreate()
{
    ReadConfiguration();
    m_configuredTheta2 = m_finalTheta2;
    m_configuredDistance = m_finalDistance;
}

void InterpolateFollowSkill::Start() { StartOnPoint(); }

void InterpolateFollowSkill::Enter()
{
    // Behind the hero as configured, at the height and distance the camera
    // has round him (the height within the follow's band, the distance no
    // nearer than the configured one): it moves only as far as it must. The
    // follow holds the camera wherever a walk and the clear-eye pass left it
    // (lower the longer he walked, pulled in or raised by what stood behind
    // him), so no fixed height and distance agree with it after every walk.
    // It turns at its configured speeds.
    float theta1 = m_finalTheta1, theta2 = m_configuredTheta2, distance = m_configuredDistance;
    m_finalTheta2 = m_configuredTheta2;
    m_finalDistance = m_configuredDistance;
    if (AnglesAroundPoint(&theta1, &theta2, &distance) && std::isfinite(theta2) && std::isfinite(distance)) {
        m_finalTheta2 = std::clamp(theta2, kFollowHighestPolar, kFollowLowestPolar);
        m_finalDistance = std::max(distance, m_configuredDistance);
    }
    EnterFromView();
}

// ---- MS_CAMERA_INTERPOLATE_PLAYER_MOVE, MS_CAMERA_END_PLAYER_MOVE

void InterpolatePlayerMoveSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_finalDistance = p->numbers[2].real;
        m_rotationSpeed = p->numbers[6].real;
        m_translationSpeed = p->numbers[3].real;
    }
    m_collisionAdjusted = 0;
}

void InterpolatePlayerMoveSkill::Start() { StartOnPoint(); }

void InterpolatePlayerMoveSkill::Enter()
{
    // The angles the camera has now, before the new point applies: only the
    // distance changes.
    float distance = m_finalDistance;
    PresentAngles(&m_finalTheta1, &m_finalTheta2, &distance);
    EnterFromView();
}

// ---- MS_CAMERA_RETIMING

void RetimingSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_headingOffset = p->numbers[0].real;
        m_finalTheta2 = p->numbers[1].real;
        m_finalDistance = p->numbers[2].real;
        m_translationSpeed = p->numbers[3].real;
    }
    m_orientation = {0.0f, 0.0f, 1.0f};
    m_headingTaken = 0;
    RotateInterpolateSkill::PostCreate();
}

void RetimingSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_point = KeVectorSlot(*p, 0);
        m_rotationSpeed = p->numbers[6].real;
    }
    m_aimTarget = m_point;
}

void RetimingSkill::Enter()
{
    GrCamera* camera = Camera();
    if (!camera)
        return;
    BkRef target = camera->GetTarget();
    auto* followed = BkCast<GrActor>(target.Get());
    W3dNode* node = followed ? followed->GetNode() : nullptr;
    // The present polar angle round the point it is to swing round (the
    // followed actor), not round the camera's present target point: a lock
    // leaves that on the locked target, a free flight wherever it looked, and
    // the swing went high over the hero or down under his feet from there.
    float theta1 = m_finalTheta1, theta2 = m_finalTheta2, distance = m_finalDistance;
    AnglesAroundPoint(&theta1, &theta2, &distance);
    if (node) {
        kit::V3d heading{0.0f, 0.0f, 1.0f};
        node->GetWorldAt(&heading);
        kit::V3d axis{0.0f, 1.0f, 0.0f};
        float angle = BkAngleBetween(kit::V3d{0.0f, 0.0f, 1.0f}, heading, &axis);
        if (axis.y < 0.0f)
            angle = -angle;
        angle += m_headingOffset;
        if (angle > 180.0f)
            angle -= 360.0f;
        else if (angle < -180.0f)
            angle += 360.0f;
        m_finalTheta1 = angle;
        // Within the follow's band: a height the clear-eye pass gave the
        // camera by a wall (nearly overhead, or low) is no place to swing
        // to in the open.
        m_finalTheta2 = std::clamp(theta2, kFollowHighestPolar, kFollowLowestPolar);
        m_headingTaken = 1;
    } else if (!m_headingTaken) {
        // No actor has given a heading yet: the camera keeps its angles.
        m_finalTheta1 = theta1;
        m_finalTheta2 = theta2;
    }
    EnterFromView();
}
