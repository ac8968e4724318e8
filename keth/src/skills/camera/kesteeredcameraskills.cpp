// The cameras the player steers frame by frame through the camera state: the
// orbit around the hero at rates (player move, control), the free camera
// (fly) and the settings tool (setting fly).
#include "kecameracontrol.h"
#include "kecamerafly.h"
#include "kecameraplayermove.h"
#include "kecamerasettingfly.h"

#include "camera/kecameraconditions.h"

#include "bklink.h"
#include "bkvector.h"
#include "grcamera.h"
#include "w3ddebugnodes.h"
#include "w3dnode.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BK_LINK_HOOK(kesteeredcameraskills)

namespace {

// The player's orbit keeps between these polar angles.
constexpr float kHighest = 5.0f;
constexpr float kLowest = 120.0f;
// While the hero waits the camera stays on his front half.
constexpr float kWaitingSide = 90.0f;
// The settings tool's arrow is drawn this much larger than its model.
constexpr float kArrowScale = 10.0f;
// The screen's print lines are this long, their end included.
constexpr int kPrintLineSize = 100;

void PrintLine(const char* format, const kit::V3d& v)
{
    if (char* line = W3dNextPrintLine())
        std::snprintf(line, kPrintLineSize, format, double(v.x), double(v.y), double(v.z));
}

}  // namespace

// ---- MS_CAMERA_PLAYER_MOVE, MS_CAMERA_CONTROL

void PlayerMoveCameraSkill::PostCreate()
{
    m_collisionAdjusted = 0;
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_wantedDistance = p->numbers[2].real;
        m_distanceSpeed = p->numbers[3].real;
    }
}

void PlayerMoveCameraSkill::Start()
{
    GrCamera* camera = Camera();
    const GrSkillParameters* p = KeParameters(this);
    if (!camera || !p)
        return;
    const float dt = KeCameraFrameTime();
    // The camera keeps its angles and distance around the new point.
    m_orientation = KeVectorSlot(*p, 1);
    camera->GetTargetAngles(&m_theta1, &m_theta2, &m_distance);
    m_point = KeVectorSlot(*p, 0);
    camera->SetTargetPoint(m_point);
    camera->SetReferenceDirection(m_orientation);
    PlaceWithCollision();
    camera->GetTargetAngles(&m_theta1, &m_theta2, &m_distance);

    m_theta1 += p->numbers[0].real * dt;
    m_theta2 += p->numbers[1].real * dt;
    if (m_theta1 > 180.0f)
        m_theta1 -= 360.0f;
    else if (m_theta1 < -180.0f)
        m_theta1 += 360.0f;
    m_theta2 = std::clamp(m_theta2, kHighest, kLowest);

    float change = m_wantedDistance - m_distance;
    const float most = dt * m_distanceSpeed;
    if (most < std::fabs(change))
        change = change > 0.0f ? most : -most;
    m_distance += change;

    if (KeCameraIsHeroInNormalWait(camera))
        m_theta1 = std::clamp(m_theta1, -kWaitingSide, kWaitingSide);
}

BkInt32 PlayerMoveCameraSkill::Update()
{
    if (!PlaceWithCollision())
        return Failed(kKeCameraNoCode);
    return Running();
}

void PlayerMoveCameraSkill::Leave() { m_collisionAdjusted = 0; }

// ---- MS_CAMERA_FLY

void FlyCameraSkill::PostCreate()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_startPosition = KeVectorSlot(*p, 0);
    m_startDirection = KeVectorSlot(*p, 1);
    if (GrCamera* camera = Camera()) {
        camera->MoveTo(&m_startPosition);
        camera->SetDirection(&m_startDirection);
    }
}

void FlyCameraSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    // Real time: the free camera keeps its speed whatever the game speed.
    const float t = KeCameraRealFrameTime();
    m_pitch = p->numbers[0].real * t;
    m_yaw = p->numbers[1].real * t;
    m_forward = p->numbers[2].real * t;
    m_sideways = p->numbers[3].real * t;
    m_vertical = p->numbers[4].real * t;
}

void FlyCameraSkill::Enter()
{
    GrCamera* camera = Camera();
    if (!camera)
        return;
    // With an actor to follow the camera flies off from where it is;
    // without one it resumes where it last flew.
    BkRef followed = camera->GetTarget();
    if (!followed.IsValid()) {
        camera->MoveTo(&m_startPosition);
        camera->SetDirection(&m_startDirection);
    }
}

BkInt32 FlyCameraSkill::Update()
{
    GrCamera* camera = Camera();
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!frame)
        return Failed(kKeCameraNoCode);
    const kit::V3d up{0.0f, 1.0f, 0.0f};
    // A step that is not finite, or one that would carry the camera beyond
    // the float range, is refused: the camera stays where it was.
    const kit::Matrix before = *frame->GetLTM();
    // A yaw about the vertical through the camera.
    const kit::V3d p = before.pos;
    frame->Translate(kit::V3d{-p.x, -p.y, -p.z}, kit::Combine::Postcombine);
    frame->Rotate(up, m_yaw, kit::Combine::Postcombine);
    frame->Translate(p, kit::Combine::Postcombine);
    // A pitch about its own right axis, undone when it would tip the camera
    // over.
    frame->Rotate(kit::V3d{1.0f, 0.0f, 0.0f}, m_pitch, kit::Combine::Precombine);
    kit::V3d axis;
    if (BkAngleBetween(up, frame->GetLTM()->up, &axis) > 90.0f)
        frame->Rotate(kit::V3d{1.0f, 0.0f, 0.0f}, -m_pitch, kit::Combine::Precombine);
    frame->Translate(kit::V3d{m_sideways, m_vertical, m_forward}, kit::Combine::Precombine);
    frame->UpdateObjects();
    if (!GrCamera::IsFiniteFrame(*frame->GetLTM())) {
        frame->Transform(before, kit::Combine::Replace);
        frame->UpdateObjects();
    }
    // A short press carries it several metres: it stops at the level's walls
    // and within the level's box, where it can be steered back.
    camera->KeepFlightInLevel(before.pos);
    const kit::Matrix* m = frame->GetLTM();
    m_startPosition = m->pos;
    m_startDirection = m->at;
    camera->PublishFrame();
    return Running();
}

// ---- MS_CAMERA_SETTING_FLY

kit::Frame* SettingFlyCameraSkill::FollowedFrame() const
{
    GrCamera* camera = Camera();
    if (!camera)
        return nullptr;
    BkRef followed = camera->GetTarget();
    auto* actor = BkCast<GrActor>(followed.Get());
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    return node ? node->GetReferenceFrame() : nullptr;
}

void SettingFlyCameraSkill::PostCreate()
{
    m_arrow.Hold(W3dArrowNode::Create());
    if (W3dNode* arrow = m_arrow.Get())
        if (kit::Frame* frame = arrow->GetFrame())
            frame->Scale(kit::V3d{kArrowScale, kArrowScale, kArrowScale}, kit::Combine::Replace);
}

void SettingFlyCameraSkill::Enter()
{
    GrCamera* camera = Camera();
    if (!camera)
        return;
    m_rememberedPoint = camera->GetTargetPoint();
    m_rememberedDirection = camera->GetReferenceDirection();
    if (!m_moved) {
        // Entered without new parameters: the camera stays and looks at its
        // target point.
        camera->GetFramePosition(&m_cameraPosition);
        m_aimedPoint = m_rememberedPoint;
    }
    W3dNode* node = camera->GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (root && m_arrow.Get() && !m_arrow.Get()->GetParent())
        root->AddChild(m_arrow.Get());
}

void SettingFlyCameraSkill::Start()
{
    GrCamera* camera = Camera();
    const GrSkillParameters* p = KeParameters(this);
    if (!camera || !p)
        return;
    m_rememberedPoint = camera->GetTargetPoint();
    camera->GetFramePosition(&m_cameraPosition);
    m_aimedPoint = m_rememberedPoint;
    m_moved = 1;
    kit::Frame* followed = FollowedFrame();
    if (!followed)
        return;
    // Both move in the followed actor's axes.
    const kit::Matrix* r = followed->GetLTM();
    const float t = KeCameraRealFrameTime();
    const kit::V3d m = KeVectorSlot(*p, 3);
    const kit::V3d a = KeVectorSlot(*p, 2);
    m_cameraPosition = m_cameraPosition + t * (m.x * r->right + m.y * r->up + m.z * r->at);
    m_aimedPoint = m_rememberedPoint + t * (a.x * r->right + a.y * r->up + a.z * r->at);
}

BkInt32 SettingFlyCameraSkill::Update()
{
    GrCamera* camera = Camera();
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!frame)
        return Failed(kKeCameraNoCode);
    m_moved = 0;
    camera->MoveTo(&m_cameraPosition);
    camera->LookAt(&m_aimedPoint);
    if (W3dNode* arrow = m_arrow.Get()) {
        // The arrow stands on the aimed point and points along the view.
        arrow->SetWorldPosition(m_aimedPoint);
        arrow->TurnTowards(m_aimedPoint + frame->GetLTM()->at);
    }
    camera->PublishFrame();
    if (kit::Frame* followed = FollowedFrame()) {
        const kit::Matrix* r = followed->GetLTM();
        const kit::V3d d = m_aimedPoint - r->pos;
        float theta1 = 0.0f, theta2 = 0.0f, distance = 0.0f;
        camera->GetTargetAngles(&theta1, &theta2, &distance);
        PrintLine("AimedPointPosition:\n\tAbsolute\t %f\t\t\t %f\t\t\t %f\n", m_aimedPoint);
        PrintLine("\tRelative\t %f\t\t\t %f\t\t\t %f\n",
                  {kit::V3dDot(d, r->right), kit::V3dDot(d, r->up), kit::V3dDot(d, r->at)});
        PrintLine("CameraOrientation\t %f\t\t\t %f\t\t\t %f\n", {theta1, theta2, distance});
    }
    return Running();
}

void SettingFlyCameraSkill::Leave()
{
    if (W3dNode* arrow = m_arrow.Get())
        if (W3dNode* parent = arrow->GetParent())
            parent->RemoveChild(arrow);
}
