// The rotate interpolation: the camera carried to a final spherical position
// around its point by damped steps that end on time at any frame rate, its
// view sliding from the old aimed point to the new one.
#include "kecamerarotateinterpolate.h"

#include "bklink.h"
#include "grcamera.h"
#include "grskillset.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>

// Start takes the point, orientation and speeds from the parameter block, and Enter takes the
// final angles and distance and sets up one clock shared by every channel. Each Update then runs
// StepInterpolation, which moves the eye, followed by SmoothAim, which slides the view with the
// fraction that step left in m_fraction, so the two must run in that order. Angles are measured
// afresh from the camera on each step, so a collision correction is absorbed into what remains.
// The smaller helpers are building blocks for derived skills with their own Start or Enter.
BK_LINK_HOOK(keinterpolatingcameraskills)

namespace {

// The longest a transition lasts, whatever the speeds.
constexpr float kLongestTransition = 3.0f;
// The camera never comes nearer than this to its point.
constexpr float kNearest = 5.0f;

// Seconds for a difference at a speed; the difference itself (as seconds)
// for a speed of 0; at most the longest transition.
float Seconds(float difference, float speed)
{
    // A difference of 90 at speed 45 gives 2 seconds, and at speed 10 the 9 seconds are cut to 3.
    // The sign of either argument is ignored.
    float t = std::fabs(difference);
    if (std::fabs(speed) > 0.01f)
        t /= std::fabs(speed);
    return std::min(t, kLongestTransition);
}

}  // namespace

// Theta2 is held between 1 and 179 degrees, off the poles, where the view would be vertical and
// theta1 would no longer define a direction.
void RotateInterpolateSkill::NormaliseFinal()
{
    m_finalTheta1 = KeCameraWrap(m_finalTheta1);
    if (m_finalTheta2 > 179.01f)
        m_finalTheta2 = 179.0f;
    else if (m_finalTheta2 < 0.99f)
        m_finalTheta2 = 1.0f;
}

void RotateInterpolateSkill::PostCreate()
{
    m_collisionAdjusted = 0;
    NormaliseFinal();
}

void RotateInterpolateSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_point = KeVectorSlot(*p, 0);
    m_orientation = KeCameraFlattened(KeVectorSlot(*p, 1));
    m_rotationSpeed = p->numbers[6].real;
    m_translationSpeed = p->numbers[3].real;
    m_aimTarget = m_point;
}

// The point now in the middle of the view, as far ahead as the camera's target point is distant.
// It becomes the starting end of the aim's slide.
void RotateInterpolateSkill::AimAtView()
{
    GrCamera* camera = Camera();
    if (!camera)
        return;
    kit::V3d position{}, at{0.0f, 0.0f, 1.0f};
    if (W3dNode* node = camera->GetNode()) {
        node->GetWorldPosition(&position);
        node->GetWorldAt(&at);
    } else if (kit::Frame* frame = camera->GetWorkingFrame()) {
        position = frame->GetLTM()->pos;
        at = frame->GetLTM()->at;
    }
    m_aimedPoint = position + at * camera->GetDistanceToTarget();
}

void RotateInterpolateSkill::SetUpInterpolation()
{
    GrCamera* camera = Camera();
    if (!camera)
        return;
    // Seeded with the final values, so anything the measurement leaves unwritten counts as already
    // arrived and gives no turn.
    float theta1 = m_finalTheta1, theta2 = m_finalTheta2, distance = m_finalDistance;
    AnglesAroundPoint(&theta1, &theta2, &distance);

    const float turn1 = KeCameraWrap(m_finalTheta1 - theta1);
    const float turn2 = KeCameraWrap(m_finalTheta2 - theta2);
    const float approach = m_finalDistance - distance;
    // The slowest channel sets the time for all three: a turn of 60 at speed 40 takes 1.5 seconds,
    // an approach of 100 at speed 200 only 0.5, so both are spread over 1.5.
    m_duration = std::max({Seconds(KeCameraWrap(theta1 - m_finalTheta1), m_rotationSpeed),
                           Seconds(KeCameraWrap(theta2 - m_finalTheta2), m_rotationSpeed),
                           Seconds(approach, m_translationSpeed)});
    m_elapsed = 0.0f;
    // These channels run over offsets from the present place, starting at 0, while the aim
    // channels below run over world coordinates.
    const struct {
        CameraStepInterpolator* step;
        float range;
    } channels[] = {{&m_theta1Step, turn1}, {&m_theta2Step, turn2}, {&m_distanceStep, approach}};
    for (const auto& c : channels) {
        c.step->SetRange(0.0f, c.range);
        c.step->m_current = 0.0f;
        c.step->m_lastStep = 0.2f * c.range;
    }
    const float from[3] = {m_aimedPoint.x, m_aimedPoint.y, m_aimedPoint.z};
    const float to[3] = {m_aimTarget.x, m_aimTarget.y, m_aimTarget.z};
    for (int axis = 0; axis < 3; ++axis) {
        m_aimStep[axis].SetRange(from[axis], to[axis]);
        m_aimStep[axis].m_current = from[axis];
        m_aimStep[axis].m_lastStep = 0.2f * (to[axis] - from[axis]);
    }
}

void RotateInterpolateSkill::Enter()
{
    // Read again on each entry, so a place written into the block since creation takes effect.
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_finalTheta1 = p->numbers[0].real;
        m_finalTheta2 = p->numbers[1].real;
        m_finalDistance = p->numbers[2].real;
    }
    EnterFromView();
}

// A collision-adjusted eye may be unable to reach the final distance, so the distance is then not
// asked for; otherwise the transition could not finish against a wall.
BkInt32 RotateInterpolateSkill::Arrived(float theta1, float theta2, float distance) const
{
    return std::fabs(KeCameraWrap(m_finalTheta1 - theta1)) <= 0.1f &&
           std::fabs(KeCameraWrap(m_finalTheta2 - theta2)) <= 0.1f &&
           (std::fabs(distance - m_finalDistance) <= 0.5f || m_collisionAdjusted);
}

// Returns -1 without a camera or working frame, 0 once arrived and 1 while still moving.
BkInt32 RotateInterpolateSkill::StepInterpolation()
{
    GrCamera* camera = Camera();
    if (!camera || !camera->GetWorkingFrame())
        return -1;
    const float dt = KeCameraFrameTime();
    // The point and orientation go in first because the angles read next are measured around them.
    camera->SetTargetPoint(m_point);
    camera->SetReferenceDirection(m_orientation);
    float theta1 = m_theta1, theta2 = m_theta2, distance = m_distance;
    camera->GetTargetAngles(&theta1, &theta2, &distance);
    // The fraction of what remains, from the time left.
    const float remaining = m_duration - m_elapsed;
    // Dividing by the time left makes the steps land on the end: with 1 second to go and frames of
    // 0.25, the fractions are 1/4, 1/3, 1/2 and 1. With no time left the whole remainder is taken
    // at once.
    float x = remaining > 0.0f ? dt / remaining : 1.0f;
    if (x > 1.01f)
        x = 1.0f;
    if (Arrived(theta1, theta2, distance)) {
        // Arrived within the tolerances before the time is up: the view goes
        // on sliding on the same clock, so that it too ends on time (a stale
        // fraction would keep the skill running for ever).
        m_fraction = x;
        m_elapsed = std::min(m_elapsed + dt, m_duration);
        Succeeded();
        return 0;
    }
    m_fraction = x;

    const struct {
        CameraStepInterpolator* step;
        float from, remainder;
        float* to;
    } channels[] = {
        {&m_theta1Step, theta1, KeCameraWrap(m_finalTheta1 - theta1), &m_theta1},
        {&m_theta2Step, theta2, KeCameraWrap(m_finalTheta2 - theta2), &m_theta2},
        {&m_distanceStep, distance, m_finalDistance - distance, &m_distance},
    };
    for (const auto& c : channels) {
        // The channel is rebased to what remains from the measured value, so its result is an
        // offset to add to that value.
        c.step->m_workingEnd = c.remainder;
        c.step->m_current = 0.0f;
        float s = 0.0f;
        c.step->Interpolate(x, &s);
        *c.to = c.from + s;
    }
    if (m_distance < kNearest - 0.01f)
        m_distance = kNearest;
    PlaceWithCollision();
    // Tested again on the new place, so the frame that completes the move reports it without
    // waiting for another update.
    if (Arrived(m_theta1, m_theta2, m_distance)) {
        Succeeded();
        return 0;
    }
    m_elapsed = std::min(m_elapsed + dt, m_duration);
    Running();
    return 1;
}

// Needs m_fraction from this frame's StepInterpolation. Returns 1 while either the eye or the view
// still has way to go.
BkInt32 RotateInterpolateSkill::SmoothAim(BkInt32 stepped)
{
    GrCamera* camera = Camera();
    if (!camera)
        return 0;
    float* aimed[3] = {&m_aimedPoint.x, &m_aimedPoint.y, &m_aimedPoint.z};
    const float to[3] = {m_aimTarget.x, m_aimTarget.y, m_aimTarget.z};
    for (int axis = 0; axis < 3; ++axis) {
        CameraStepInterpolator& step = m_aimStep[axis];
        // The range restarts from the present aim each time, so the fraction applies to the
        // remaining way and a moving m_aimTarget is followed.
        step.SetRange(*aimed[axis], to[axis]);
        step.m_current = *aimed[axis];
        step.Interpolate(m_fraction, aimed[axis]);
    }
    const kit::V3d keptPoint = camera->GetTargetPoint();
    // The slide never lags far behind what it slides to: where the eye was
    // brought in close, the old view showed the hero half out of the picture.
    kit::V3d eye;
    camera->GetFramePosition(&eye);
    m_aimedPoint = KeCameraAimNear(eye, m_aimTarget, m_aimedPoint);
    camera->LookAt(&m_aimedPoint);
    camera->PublishFrame();
    // Put back so that the sliding aim does not stay behind as the camera's target point.
    camera->SetTargetPoint(keptPoint);
    // An eye that arrives early with a fraction of 0.25 still gives 1; the end needs a fraction
    // within 0.01 of 1.
    return stepped == 1 || std::fabs(m_fraction - 1.0f) > 0.01f ? 1 : 0;
}

BkInt32 RotateInterpolateSkill::Update()
{
    const BkInt32 stepped = StepInterpolation();
    if (stepped < 0)
        return Failed(kKeCameraNoCode);
    return SmoothAim(stepped);
}

void RotateInterpolateSkill::Leave() { m_collisionAdjusted = 0; }

// For derived skills that read their place and speeds once, at creation. The call is qualified
// because an overriding PostCreate may itself call this method, and a virtual call would then
// recurse.
void RotateInterpolateSkill::ReadConfiguration()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_finalTheta1 = p->numbers[0].real;
        m_finalTheta2 = p->numbers[1].real;
        m_finalDistance = p->numbers[2].real;
        m_rotationSpeed = p->numbers[6].real;
        m_translationSpeed = p->numbers[3].real;
    }
    RotateInterpolateSkill::PostCreate();
}

// Start without the speeds, so those already read by ReadConfiguration stay in force.
void RotateInterpolateSkill::StartOnPoint()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_point = KeVectorSlot(*p, 0);
        m_orientation = KeCameraFlattened(KeVectorSlot(*p, 1));
    }
    m_aimTarget = m_point;
}

// AimAtView must come first: the set-up uses m_aimedPoint as the start of the aim channels.
void RotateInterpolateSkill::EnterFromView()
{
    AimAtView();
    SetUpInterpolation();
}

BkInt32 RotateInterpolateSkill::PresentAngles(float* theta1, float* theta2, float* distance)
{
    GrCamera* camera = Camera();
    return camera ? camera->GetTargetAngles(theta1, theta2, distance) : 0;
}

// Measures around the skill's own point and orientation by lending them to the camera, then
// restores the camera's, so asking changes neither. PresentAngles measures around whatever the
// camera holds.
BkInt32 RotateInterpolateSkill::AnglesAroundPoint(float* theta1, float* theta2, float* distance)
{
    GrCamera* camera = Camera();
    if (!camera)
        return 0;
    const kit::V3d keptPoint = camera->GetTargetPoint();
    const kit::V3d keptDirection = camera->GetReferenceDirection();
    camera->SetTargetPoint(m_point);
    camera->SetReferenceDirection(m_orientation);
    const BkInt32 measured = camera->GetTargetAngles(theta1, theta2, distance);
    camera->SetTargetPoint(keptPoint);
    camera->SetReferenceDirection(keptDirection);
    return measured;
}
