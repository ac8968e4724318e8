// The camera skills' base (the placement by two angles and a distance around
// a point, the collision pass) and the follow cameras.
#include "kecamerafollow.h"
#include "kecamerainit.h"
#include "kecamerainitfollow.h"
#include "kecamerainitraycast.h"
#include "skills/camera/kecameraskillmodel.h"

#include "bkframe.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkvector.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>

BK_LINK_HOOK(kecameraskills)

namespace {

// The follow camera's turn of its polar angle into its band, in degrees a
// second.
constexpr float kFollowPolarRate = 150.0f;

}  // namespace

// ---- MS_CAMERA_INIT

void CameraInitSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_point = KeVectorSlot(*p, 0);
    m_orientation = KeVectorSlot(*p, 1);
    // The camera takes the orientation as given; the skill keeps it flat.
    if (GrCamera* camera = Camera()) {
        camera->SetTargetPoint(m_point);
        camera->SetReferenceDirection(m_orientation);
    }
    m_orientation = KeCameraFlattened(m_orientation);
    m_theta1 = p->numbers[0].real;
    m_theta2 = p->numbers[1].real;
    m_distance = p->numbers[2].real;
}

BkInt32 CameraInitSkill::PlaceFrame()
{
    GrCamera* camera = Camera();
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!frame)
        return 0;
    camera->MoveTo(&m_point);
    BkFrameSetAtDirection(frame, m_orientation);
    frame->Rotate(kit::V3d{0.0f, 1.0f, 0.0f}, m_theta1 + 180.0f, kit::Combine::Precombine);
    frame->Rotate(kit::V3d{1.0f, 0.0f, 0.0f}, 90.0f - m_theta2, kit::Combine::Precombine);
    frame->Translate(kit::V3d{0.0f, 0.0f, -m_distance}, kit::Combine::Precombine);
    CopyTarget();
    frame->UpdateObjects();
    return 1;
}

void CameraInitSkill::CopyTarget()
{
    if (GrCamera* camera = Camera()) {
        camera->SetTargetPoint(m_point);
        camera->SetReferenceDirection(m_orientation);
    }
}

void CameraInitSkill::Enter()
{
    if (PlaceFrame())
        Camera()->PublishFrame();
}

BkInt32 CameraInitSkill::Update()
{
    if (!Camera())
        return Failed(kKeCameraNoCode);
    CopyTarget();
    return Succeeded();
}

// ---- MS_CAMERA_INIT_RAYCAST

void CameraInitRayCastSkill::Start()
{
    CameraInitSkill::Start();
    if (GrCamera* camera = Camera()) {
        camera->ClearProbeDirections();
        camera->m_probeCentre = 1;
        camera->m_flags[GrCamera::kHold] = 1;
    }
}

BkInt32 CameraInitRayCastSkill::PlaceWithCollision()
{
    if (!PlaceFrame())
        return 0;
    m_collisionAdjusted = Camera()->AvoidObstaclesKeepingClear();
    Camera()->PublishFrame();
    return 1;
}

void CameraInitRayCastSkill::Enter() { PlaceWithCollision(); }
void CameraInitRayCastSkill::PostCreate() { m_collisionAdjusted = 0; }
void CameraInitRayCastSkill::Leave() { m_collisionAdjusted = 0; }

// ---- MS_CAMERA_INIT_FOLLOW

void CameraInitFollowSkill::PostCreate()
{
    CameraInitRayCastSkill::PostCreate();
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_theta1 = p->numbers[0].real;
        m_theta2 = p->numbers[1].real;
        m_distance = p->numbers[2].real;
    }
}

void CameraInitFollowSkill::Start()
{
    GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_point = KeVectorSlot(*p, 0);
    m_orientation = KeCameraFlattened(KeVectorSlot(*p, 1));
    // The configured angles and distance go back into the block (for the
    // skills that read them there), without asking for another Start.
    p->numbers[0].real = m_theta1;
    p->numbers[1].real = m_theta2;
    p->numbers[2].real = m_distance;
}

BkInt32 CameraInitFollowSkill::Update()
{
    if (!PlaceWithCollision())
        return Failed(kKeCameraNoCode);
    CopyTarget();
    return Succeeded();
}

// ---- MS_CAMERA_FOLLOW

void CameraFollowSkill::PostCreate()
{
    // The first configured value is the minimum, the second the maximum.
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_maxDistance = p->numbers[0].real;
        m_minDistance = p->numbers[1].real;
    }
    m_timed = 0;
}

void CameraFollowSkill::StartTimer()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    const float duration = p->numbers[3].real;
    if (!(duration >= -0.01f)) {
        m_timed = 0;
    } else if (!m_timed) {
        // A running timer is not restarted by new parameters.
        m_timed = 1;
        m_end = KeTimeAfter(duration);
    }
}

void CameraFollowSkill::Start()
{
    StartTimer();
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_point = KeVectorSlot(*p, 0);
        m_orientation = KeVectorSlot(*p, 1);
    }
}

void CameraFollowSkill::Enter() { m_camera = BkCast<GrCamera>(GetActor()); }

void CameraFollowSkill::Leave() { m_timed = 0; }

BkInt32 CameraFollowSkill::Update()
{
    GrCamera* camera = m_camera = BkCast<GrCamera>(GetActor());
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!frame)
        return Failed(kKeCameraNoCode);
    if (m_timed && KeNow() > m_end) {
        m_timed = 0;
        return Succeeded();
    }
    float theta1 = 0.0f, theta2 = 0.0f, distance = 0.0f;
    camera->GetTargetAngles(&theta1, &theta2, &distance);
    if (std::fabs(theta1) > 90.0f) {
        // On the far side from the orientation: look at the point and ease
        // the distance into its bounds.
        camera->LookAt(&m_point);
        camera->SetTargetPoint(m_point);
        const float d = camera->GetDistanceToTarget();
        const float frameTime = KeCameraFrameTime();
        float step = 0.0f;
        if (d < m_minDistance)
            step = std::max(d - m_minDistance, -50.0f * frameTime);
        else if (d > m_maxDistance)
            step = std::min(d - m_maxDistance, 800.0f * frameTime);
        if (std::isfinite(step))
            frame->Translate(kit::V3d{0.0f, 0.0f, step}, kit::Combine::Precombine);
    } else {
        camera->SetTargetPoint(m_point);
        camera->SetReferenceDirection(m_orientation);
        float heading = theta1, elevation = theta2, unused = distance;
        camera->GetTargetAngles(&heading, &elevation, &unused);
        // The polar angle moves towards the band 75-105 at 150 degrees a
        // second of the frame delay (5 degrees a frame at 30 frames a second),
        // so that it comes into the band as fast at any frame rate.
        const float polarStep = kFollowPolarRate * KeCameraFrameTime();
        float polar = theta2;
        if (polar < kFollowHighestPolar)
            polar += std::min(kFollowHighestPolar - polar, polarStep);
        else if (polar > kFollowLowestPolar)
            polar += std::max(kFollowLowestPolar - polar, -polarStep);
        polar = std::clamp(polar, 0.0f, 180.0f);
        const float kept = std::clamp(distance, std::min(m_minDistance, m_maxDistance), m_maxDistance);
        auto* init = dynamic_cast<CameraInitSkill*>(GetSkillSet()->FindSkill(CameraInitSkill::kName));
        if (!init)
            return Failed(kKeCameraNoCode);
        GrActor* actor = GetActor();
        SetSkillVector0(actor, &m_point.x);
        SetSkillVector1(actor, &m_orientation.x);
        SetSkillFloat0(actor, heading);
        SetSkillFloat1(actor, polar);
        SetSkillFloat2(actor, kept);
        init->Start();
        init->Enter();
    }
    camera->SetTargetPoint(m_point);
    camera->SetReferenceDirection(m_orientation);
    camera->AvoidObstaclesKeepingClear();
    camera->PublishFrame();
    return Running();
}

// ---- MS_CAMERA_FOLLOW_ACTOR

void CameraFollowActorSkill::PostCreate()
{
    CameraFollowSkill::PostCreate();
    m_followed.Release();
}

void CameraFollowActorSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_followed = p->values[3].object;
    StartTimer();
}

void CameraFollowActorSkill::Leave()
{
    m_timed = 0;
    m_followed.Release();
}

BkInt32 CameraFollowActorSkill::Update()
{
    auto* followed = BkCast<GrActor>(m_followed.Get());
    W3dNode* node = followed ? followed->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    if (!frame)
        return Failed(kKeCameraNoCode);
    const kit::Matrix* m = frame->GetLTM();
    m_point = m->pos;
    m_orientation = m->at;
    return CameraFollowSkill::Update();
}
