// The glide cameras: the orbited point moves in a straight line and the
// reference orientation turns, both at fixed speeds, while the spherical
// position interpolates (move-rotate, its wall form, and the wall looks that
// first wait a quarter of a second and glide to a point along the wall).
#include "kecameramoverotateinterpolate.h"
#include "kecamerawalllookleft.h"
#include "kecamerawalllookright.h"
#include "kecamerawallmoveinterpolate.h"

#include "bklink.h"
#include "bkvector.h"
#include "grcamera.h"
#include "grskillset.h"

#include "kit/matrix.h"

#include <cmath>

BK_LINK_HOOK(keglidecameraskills)

namespace {

// A wall look waits this long (seconds of game time) before it glides.
constexpr float kWallLookWait = 0.25f;
// The camera skill that the wall looks wait through.
constexpr const char* kWaitSkill = "MS_CAMERA_WAIT";

float SquaredDistance(const kit::V3d& a, const kit::V3d& b)
{
    const kit::V3d d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

// ---- MS_CAMERA_MOVE_ROTATE_INTERPOLATE

void MoveRotateInterpolateSkill::PostCreate() { RotateInterpolateSkill::PostCreate(); }

void MoveRotateInterpolateSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_targetPosition = KeVectorSlot(*p, 0);
    m_targetDirection = KeCameraFlattened(KeVectorSlot(*p, 1));
    m_rotationSpeed = p->numbers[6].real;
    m_linearSpeed = p->numbers[4].real;
    m_angularSpeed = p->numbers[5].real;
}

void MoveRotateInterpolateSkill::Enter()
{
    // The glides start from where the camera's point and orientation are:
    // the set-up measures the way to the final place from there.
    if (GrCamera* camera = Camera()) {
        m_point = camera->GetTargetPoint();
        m_orientation = KeCameraFlattened(camera->GetReferenceDirection());
    }
    RotateInterpolateSkill::Enter();
}

BkInt32 MoveRotateInterpolateSkill::Turn(float dt)
{
    const kit::V3d from = Camera()->GetReferenceDirection();
    kit::V3d axis{0.0f, 1.0f, 0.0f};
    const float angle = BkAngleBetween(from, m_targetDirection, &axis);
    const float step = dt * m_angularSpeed;
    // A speed at or below 0 turns at once (it would otherwise never arrive).
    if (m_angularSpeed > 0.0f && angle - 0.01f > step) {
        // One step's rotation, nothing kept from earlier updates.
        m_rotation = kit::MatrixRotationValue(axis, step);
        m_orientation = kit::V3dTransformVector(from, m_rotation);
        return 0;
    }
    m_orientation = m_targetDirection;
    return 1;
}

BkInt32 MoveRotateInterpolateSkill::Move(float dt)
{
    const kit::V3d from = Camera()->GetTargetPoint();
    kit::V3d v = m_targetPosition - from;
    const bool still = std::fabs(v.x) <= 0.01f && std::fabs(v.y) <= 0.01f && std::fabs(v.z) <= 0.01f;
    const float n = still ? 0.0f : std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float step = dt * m_linearSpeed;
    if (m_linearSpeed > 0.0f && n - 0.01f > step) {
        m_point = from + v * (step / n);
        return 0;
    }
    m_point = m_targetPosition;
    return 1;
}

BkInt32 MoveRotateInterpolateSkill::Glide()
{
    GrCamera* camera = Camera();
    if (!camera || !camera->GetWorkingFrame())
        return -1;
    const float dt = KeCameraFrameTime();
    const BkInt32 turned = Turn(dt);
    const BkInt32 moved = Move(dt);
    // The present angles and distance, around the moved point with the
    // turned orientation.
    camera->GetTargetAngles(&m_theta1, &m_theta2, &m_distance);
    PlaceWithCollision();
    const BkInt32 stepped = StepInterpolation();
    if (stepped < 0)
        return -1;
    // The step's own done test (0.1 degree, 0.5) counts as arrived: once it
    // passes the step no longer moves the camera, so the finer test below
    // could otherwise never be met.
    const bool stepArrived = stepped == 0;
    const bool angles = stepArrived || (std::fabs(m_finalTheta1 - m_theta1) <= 0.01f &&
                                        std::fabs(m_finalTheta2 - m_theta2) <= 0.01f);
    const bool distance = stepArrived || std::fabs(m_finalDistance - m_distance) <= 0.1f || m_collisionAdjusted;
    if (turned && moved && angles && distance && SquaredDistance(m_orientation, m_targetDirection) < 0.5f &&
        SquaredDistance(m_point, m_targetPosition) < 0.5f) {
        Succeeded();
        return 0;
    }
    // The step's success is not this skill's: it runs on.
    if (GrSkillSet* set = GetSkillSet())
        set->m_status &= ~BkUInt32(MS_SUCCEEDED);
    Running();
    return 1;
}

BkInt32 MoveRotateInterpolateSkill::Update()
{
    const BkInt32 glided = Glide();
    return glided < 0 ? Failed(kKeCameraNoCode) : glided;
}

void MoveRotateInterpolateSkill::Leave() { m_collisionAdjusted = 0; }

// ---- MS_CAMERA_WALL_MOVE_INTERPOLATE

void WallMoveInterpolateSkill::ReadWallConfiguration()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_rotationSpeed = p->numbers[6].real;
        m_linearSpeed = p->numbers[4].real;
        m_angularSpeed = p->numbers[5].real;
    }
    // Final place and translation speed, then their normalisation.
    ReadConfiguration();
}

void WallMoveInterpolateSkill::PostCreate() { ReadWallConfiguration(); }

void WallMoveInterpolateSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_targetPosition = KeVectorSlot(*p, 0);
        m_targetDirection = KeCameraFlattened(KeVectorSlot(*p, 1));
    }
}

// No set-up: the duration, the elapsed time and the interpolators' last
// steps stay at the 0 they start from, so every step's fraction is 1 and the
// first one reaches the final angles and distance at once.
void WallMoveInterpolateSkill::Enter() {}

BkInt32 WallMoveInterpolateSkill::Update()
{
    m_rotation = kit::MatrixIdentityValue();
    return MoveRotateInterpolateSkill::Update();
}

// ---- MS_CAMERA_WALL_LOOK_RIGHT, MS_CAMERA_WALL_LOOK_LEFT

void WallLookRightSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_lateralOffset = p->numbers[7].real;
    ReadWallConfiguration();
}

void WallLookRightSkill::Start()
{
    WallMoveInterpolateSkill::Start();
    // Right of the direction d is (-d.z, 0, d.x), left (d.z, 0, -d.x).
    const kit::V3d& d = m_targetDirection;
    const float side = Side() * m_lateralOffset;
    const kit::V3d along = m_targetPosition;
    m_targetPosition.x += -d.z * side;
    m_targetPosition.z += d.x * side;
    // Not into a wall beside the wall's end (the courtyard's wall a metre
    // from it): the shifted point held it, and the camera framed from there
    // showed the hero's arm before two wall faces.
    if (GrCamera* camera = Camera())
        camera->KeepPointClear(along, &m_targetPosition);
    // The wait of the next entry.
    SetSkillFloat3(GetActor(), kWallLookWait);
}

void WallLookRightSkill::Enter()
{
    WallMoveInterpolateSkill::Enter();
    m_waitDone = 0;
    GrSkillSet* set = GetSkillSet();
    m_wait = set ? set->FindSkill(kWaitSkill) : nullptr;
    if (m_wait)
        m_wait->Start();
}

BkInt32 WallLookRightSkill::Update()
{
    if (!Camera())
        return Failed(kKeCameraNoCode);
    if (!m_waitDone) {
        // A camera without the wait skill cannot wait: the look fails.
        if (!m_wait)
            return Failed(kKeCameraNoCode);
        if (m_wait->Update() == 1)
            return Running();
        m_wait->Leave();
        m_waitDone = 1;
        // The wait's own status is not this skill's.
        if (GrSkillSet* set = GetSkillSet())
            set->m_status &= ~BkUInt32(MS_RUNNING | MS_SUCCEEDED | MS_FAILED);
    }
    return WallMoveInterpolateSkill::Update();
}

void WallLookRightSkill::Leave() { m_collisionAdjusted = 0; }
