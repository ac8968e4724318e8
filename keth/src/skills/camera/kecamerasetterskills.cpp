// The small cameras of scripted scenes: aim at a point, move to a position,
// set a whole frame, zoom, wait, and frame a code panel.
#include "kecameraaim.h"
#include "kecameracodepanel.h"
#include "kecamerainit.h"
#include "kecamerasetorientatedposition.h"
#include "kecamerasetposition.h"
#include "kecamerasetpositionorientation.h"
#include "kecamerasetzoom.h"
#include "kecamerawait.h"
#include "kecamerawaitbeforeadjust.h"
#include "skills/camera/kecameraskillmodel.h"

#include "bkframe.h"
#include "bklink.h"
#include "w3dcamera.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <cstdio>

BK_LINK_HOOK(kecamerasetterskills)

namespace {

GrCamera* CameraOf(const GrMSState* skill) { return BkCast<GrCamera>(skill->GetActor()); }

// The camera's target is this far in front of a camera moved by position.
constexpr float kTargetAhead = 100.0f;

// The zoom factors that keep a view: beyond them the projection degenerates
// and the 3D view is blank.
constexpr float kLeastZoom = 0.001f;
constexpr float kMostZoom = 1000.0f;

// The code panel is framed from this side, height and distance.
constexpr float kPanelTheta1 = 20.0f;
constexpr float kPanelTheta2 = 75.0f;
constexpr float kPanelDistance = 150.0f;

}  // namespace

// ---- MS_CAMERA_AIM

void CameraAimSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_aimPoint = KeVectorSlot(*p, 0);
}

void CameraAimSkill::Enter() { m_camera = CameraOf(this); }

BkInt32 CameraAimSkill::Update()
{
    GrCamera* camera = m_camera = CameraOf(this);
    if (!camera || !camera->GetWorkingFrame())
        return Failed(kKeCameraNoCode);
    // Turns on the spot and keeps following the point while it runs.
    camera->LookAt(&m_aimPoint);
    camera->PublishFrame();
    camera->SetTargetPoint(m_aimPoint);
    return Running();
}

// ---- MS_CAMERA_SET_POSITION

void CameraSetPositionSkill::Start()
{
    GrCamera* camera = CameraOf(this);
    const GrSkillParameters* p = KeParameters(this);
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!frame || !p)
        return;
    m_position = KeVectorSlot(*p, 0);
    camera->MoveTo(&m_position);
    camera->PublishFrame();
    const kit::V3d v = kTargetAhead * frame->GetLTM()->at;
    camera->SetTargetPoint(m_position + v);
    // The reference direction is the view's horizontal part; looking
    // straight up or down it is +z.
    camera->SetReferenceDirection(KeFlatDirection(v));
}

BkInt32 CameraSetPositionSkill::Update()
{
    if (!CameraOf(this))
        return Failed(kKeCameraNoCode);
    return Succeeded();
}

// ---- MS_CAMERA_SET_ORIENTATED_POSITION

void CameraSetOrientatedPositionSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this)) {
        m_position = KeVectorSlot(*p, 0);
        m_direction = KeVectorSlot(*p, 1);
    }
}

void CameraSetOrientatedPositionSkill::Enter()
{
    GrCamera* camera = CameraOf(this);
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!frame)
        return;
    camera->MoveTo(&m_position);
    frame->UpdateObjects();
    // Any length will do; a direction too short to point anywhere keeps the
    // camera's turn.
    BkFrameSetAtDirection(frame, m_direction);
    camera->PublishFrame();
}

BkInt32 CameraSetOrientatedPositionSkill::Update()
{
    if (!CameraOf(this))
        return Failed(kKeCameraNoCode);
    return Succeeded();
}

// ---- MS_CAMERA_SET_POSITION_ORIENTATION

void CameraSetPositionOrientationSkill::Start()
{
    const GrSkillParameters* p = KeParameters(this);
    if (!p)
        return;
    m_position = KeVectorSlot(*p, 0);
    m_right = KeVectorSlot(*p, 1);
    m_up = KeVectorSlot(*p, 2);
    m_at = KeVectorSlot(*p, 3);
    if (GrCamera* camera = CameraOf(this)) {
        camera->SetTargetPoint(m_position);
        camera->SetReferenceDirection(m_at);
    }
}

void CameraSetPositionOrientationSkill::Enter()
{
    GrCamera* camera = CameraOf(this);
    kit::Frame* frame = camera ? camera->GetWorkingFrame() : nullptr;
    if (!frame)
        return;
    // The rows as given, not normalised.
    kit::Matrix m;
    m.right = m_right;
    m.up = m_up;
    m.at = m_at;
    m.pos = m_position;
    kit::MatrixUpdate(&m);
    BkFrameSetWorldMatrix(frame, m);
    camera->PublishFrame();
}

BkInt32 CameraSetPositionOrientationSkill::Update()
{
    if (!CameraOf(this))
        return Failed(kKeCameraNoCode);
    return Succeeded();
}

// ---- MS_CAMERA_SET_ZOOM

namespace {

W3dCamera* ViewOf(const GrMSState* skill)
{
    GrCamera* camera = CameraOf(skill);
    return camera ? BkCast<W3dCamera>(camera->GetNode()) : nullptr;
}

}  // namespace

void CameraSetZoomSkill::PostCreate()
{
    // The window the camera was made with is the one every factor scales.
    if (W3dCamera* view = ViewOf(this)) {
        view->GetViewWindow(&m_baseWidth, &m_baseHeight);
        m_baseKnown = 1;
    }
}

void CameraSetZoomSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_factor = p->numbers[0].real;
}

void CameraSetZoomSkill::Enter()
{
    W3dCamera* view = ViewOf(this);
    if (!view)
        return;
    if (!m_baseKnown) {
        // A camera given its node after the skill was made.
        view->GetViewWindow(&m_baseWidth, &m_baseHeight);
        m_baseKnown = 1;
    }
    if (!(m_factor >= kLeastZoom && m_factor <= kMostZoom)) {
        float width = 0.0f, height = 0.0f;
        view->GetViewWindow(&width, &height);
        std::printf("CameraSetZoom: zoom factor %g refused (from %g to %g); the view window stays %g x %g\n",
                    double(m_factor), double(kLeastZoom), double(kMostZoom), double(width), double(height));
        return;
    }
    view->SetViewWindow(m_baseWidth * m_factor, m_baseHeight * m_factor);
}

BkInt32 CameraSetZoomSkill::Update() { return CameraOf(this) ? Running() : Failed(kKeCameraNoCode); }

// ---- MS_CAMERA_WAIT, MS_CAMERA_WAIT_BEFORE_ADJUST

void CameraWaitSkill::Start()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_end = KeTimeAfter(p->numbers[3].real);
}

BkInt32 CameraWaitSkill::Update()
{
    GrCamera* camera = CameraOf(this);
    if (!camera)
        return Failed(kKeCameraNoCode);
    if (KeNow() > m_end)
        return Succeeded();
    camera->PublishFrame();
    return Running();
}

void CameraWaitBeforeAdjustSkill::PostCreate()
{
    if (const GrSkillParameters* p = KeParameters(this))
        m_delay = KeTicks(p->numbers[3].real);
}

void CameraWaitBeforeAdjustSkill::Start() {}

void CameraWaitBeforeAdjustSkill::Enter()
{
    const BkInt64 now = KeNow();
    m_end = m_delay > 0 && now > INT64_MAX - m_delay ? INT64_MAX : now + m_delay;
}

// ---- MS_CAMERA_CODEPANEL

void CameraCodePanelSkill::PostCreate()
{
    m_panel.Release();
    m_framed = 0;
}

void CameraCodePanelSkill::Leave()
{
    m_panel.Release();
    m_framed = 0;
}

void CameraCodePanelSkill::Start()
{
    m_framed = 0;
    GrActor* actor = GetActor();
    const GrSkillParameters* p = KeParameters(this);
    if (!CameraOf(this) || !p)
        return;
    m_panel = p->values[3].object;
    auto* panel = BkCast<GrActor>(m_panel.Get());
    W3dNode* node = panel ? panel->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    if (!frame)
        return;
    const kit::V3d point = frame->GetLTM()->pos;
    kit::V3d direction{0.0f, 0.0f, 1.0f};
    node->GetWorldAt(&direction);
    SetSkillVector0(actor, &point.x);
    SetSkillVector1(actor, &direction.x);
    SetSkillFloat0(actor, kPanelTheta1);
    SetSkillFloat1(actor, kPanelTheta2);
    SetSkillFloat2(actor, kPanelDistance);
    GrSkillSet* set = GetSkillSet();
    auto* init = set ? dynamic_cast<CameraInitSkill*>(set->FindSkill(CameraInitSkill::kName)) : nullptr;
    if (!init)
        return;
    init->Start();
    init->Enter();
    init->Update();
    init->Leave();
    m_framed = 1;
}

BkInt32 CameraCodePanelSkill::Update()
{
    // Without a camera, a panel with a node or MS_CAMERA_INIT nothing was
    // framed: said as a failure, not as a success.
    if (!m_framed)
        return Failed(kKeCameraNoCode);
    return Succeeded();
}
