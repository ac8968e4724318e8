#include "grcamera.h"

#include "bkframe.h"
#include "bklink.h"
#include "bkprofilernodes.h"
#include "bkvector.h"
#include "grheroactor.h"
#include "grskillset.h"
#include "grspy.h"
#include "grstatemachine.h"
#include "w3dcamera.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>

BK_LINK_HOOK(grcamera)
BK_IMPLEMENT_CLASS(GrCamera, GrActor)

namespace {

BkInt32 g_obstacleTestSwitch = 1;

constexpr float kPi = 3.14159265358979f;

bool AnyAbove(const kit::V3d& v, float limit)
{
    return std::fabs(v.x) > limit || std::fabs(v.y) > limit || std::fabs(v.z) > limit;
}

// The console's "followActor" sets the camera actor's target through the
// spy's hooks; the other entries (the path finder's) are kept.
struct FollowInstaller {
    FollowInstaller()
    {
        static GrSpyCommandHooks hooks;
        if (const GrSpyCommandHooks* installed = GrGetSpyCommandHooks())
            hooks = *installed;
        hooks.setCameraTarget = [](GrActor* camera, const BkRef& target) {
            if (auto* c = BkCast<GrCamera>(camera))
                c->SetTarget(target);
        };
        GrSetSpyCommandHooks(&hooks);
    }
};
const FollowInstaller g_followInstaller;

}  // namespace

BkInt32 GrCamera::GetObstacleTestSwitch() { return g_obstacleTestSwitch; }
void GrCamera::SetObstacleTestSwitch(BkInt32 on) { g_obstacleTestSwitch = on; }

GrCamera::GrCamera()
{
    m_skillSet = new GrSkillSet(this);
    BkRefCounted::AddRef(m_skillSet);
    m_lineQuery = new WLineQuery();
    m_contacts = new WSceneContacts();
    m_workingFrame = kit::Frame::Create();
}

GrCamera::~GrCamera()
{
    ReleaseNode();
    if (m_skillSet) {
        m_skillSet->DetachOwner();
        GrSkillSet* set = m_skillSet;
        m_skillSet = nullptr;
        BkRefCounted::Release(set);
    }
    m_target.Release();
    delete m_stateMachine;
    if (m_workingFrame)
        m_workingFrame->Destroy();
    delete m_lineQuery;
    delete m_contacts;
}

void GrCamera::ReleaseNode()
{
    W3dNode* slot = m_node;
    m_node = nullptr;
    GrDropActorNode(slot, this);
}

W3dNode* GrCamera::GetNode() { return m_node; }

void GrCamera::SetNode(BkRoot* node)
{
    W3dNode* slot = m_node;
    m_node = nullptr;
    GrKeepActorNode(slot, BkCast<W3dCamera>(node), this);
    m_node = static_cast<W3dCamera*>(slot);
}

BkInt32 GrCamera::EvaluateState()
{
    P_1_1_1_1_3_2_2_000_CAMERA_EVAL_STATE.Start();
    PyObject* control = GetStateChange();
    BkInt32 result = 0;
    if (!control || control == Py_None) {
        if (m_stateMachine)
            m_stateMachine->Update();
        result = 1;
    }
    P_1_1_1_1_3_2_2_000_CAMERA_EVAL_STATE.Stop();
    return result;
}

void GrCamera::ResetFollow()
{
    m_followReset = 1;
    for (float& value : m_followValues)
        value = 0.0f;
}

void GrCamera::SetStateMachine(GrCameraStateMachine* machine)
{
    if (machine == m_stateMachine)
        return;
    delete m_stateMachine;
    m_stateMachine = machine;
}

void GrCamera::Pan(kit::Line* segment, float up, float right)
{
    if (!segment)
        return;
    const kit::Matrix* m = m_workingFrame->GetLTM();
    const kit::V3d offset = up * m->up + right * m->right;
    segment->start = segment->start + offset;
    segment->end = segment->end + offset;
}

BkInt32 GrCamera::TestSegment(const kit::Line& segment)
{
    m_lineQuery->Clear();
    WScene* scene = m_node ? m_node->GetScene() : nullptr;
    if (!scene)
        return 0;
    const WCollisionHit* hit = W3dFindNearestHit(m_lineQuery->SetLine(segment, scene)->Run());
    if (!hit)
        return 0;
    const float t = hit->GetDistance();
    const float length = kit::V3dLength(segment.end - segment.start);
    m_workingFrame->Translate({0.0f, 0.0f, length * (1.0f - t)}, kit::Combine::Precombine);
    return 1;
}

BkInt32 GrCamera::ProbeOffset(float up, float right)
{
    kit::Line segment;
    segment.start = m_targetPoint;
    GetFramePosition(&segment.end);
    Pan(&segment, up, right);
    return TestSegment(segment);
}

float GrCamera::CollisionRadius()
{
    if (m_node)
        if (WCollisionVolume* root = m_node->GetCollisionSet().GetRootVolume())
            return root->GetLocalSphere().radius;
    return 1.0f;
}

BkInt32 GrCamera::ProbeFlaggedDirections()
{
    const float r = CollisionRadius();
    float w = 0.0f, h = 0.0f;
    if (auto* camera = BkCast<W3dCamera>(m_node))
        camera->GetViewWindow(&w, &h);
    if (m_diagonalRequest) {
        m_diagonalRequest = 0;
        m_flags[kUpRight] = m_flags[kDownRight] = m_flags[kUpLeft] = m_flags[kDownLeft] = 1;
    }
    const float wr = w * r, hr = h * r;
    struct Probe {
        BkInt32 set;
        float up, right;
    };
    const Probe probes[] = {
        {m_probeCentre, 0.0f, 0.0f},     {m_flags[kRight], 0.0f, wr},    {m_flags[kLeft], 0.0f, -wr},
        {m_flags[kUp], hr, 0.0f},        {m_flags[kDown], -hr, 0.0f},    {m_flags[kUpLeft], hr, -wr},
        {m_flags[kUpRight], hr, wr},     {m_flags[kDownLeft], -hr, -wr}, {m_flags[kDownRight], -hr, wr},
    };
    BkInt32 result = 0;
    for (const Probe& probe : probes)
        if (probe.set)
            result |= ProbeOffset(probe.up, probe.right);
    return result;
}

GrSkillSet* GrCamera::SetSkillSet(GrSkillSet* skillSet)
{
    if (m_skillSet && m_skillSet != skillSet)
        m_skillSet->ChangeSkill("MS_DO_NOTHING");
    return GrHoldCounted(m_skillSet, skillSet);
}

void GrCamera::SetTarget(const BkRef& target)
{
    if (BkHandleIsValid(target))
        m_target = target;
}

BkInt32 GrCamera::IsFiniteFrame(const kit::Matrix& m)
{
    return BkIsFinite(m.right) && BkIsFinite(m.up) && BkIsFinite(m.at) && BkIsFinite(m.pos) ? 1 : 0;
}

BkInt32 GrCamera::PublishFrame()
{
    if (!m_node)
        return 0;
    const kit::Matrix working = *m_workingFrame->GetLTM();
    // A placement from numbers that are not finite (a NaN angle, an
    // overflowing distance) would empty the view for good: the node keeps
    // the last frame that was finite.
    if (!IsFiniteFrame(working))
        return 0;
    m_lastPosition = working.pos;
    m_previousForward = working.at;
    if (kit::Frame* frame = m_node->GetFrame()) {
        frame->Transform(working, kit::Combine::Replace);
        frame->GetMatrix()->pos = working.pos;
        frame->UpdateObjects();
    }
    return 1;
}

BkInt32 GrCamera::MoveTo(const kit::V3d* point)
{
    // The frame moves by the difference from where it stands: a point that is
    // not a number would keep the camera there for good.
    if (!point || !BkIsFinite(*point))
        return 0;
    const kit::Matrix current = *m_workingFrame->GetLTM();
    if (!IsFiniteFrame(current)) {
        // A frame that lost its numbers cannot move by a difference: it is
        // put at the point outright (its axes, when they are lost too,
        // become the world's).
        const bool axesKept = BkIsFinite(current.right) && BkIsFinite(current.up) && BkIsFinite(current.at);
        kit::Matrix placed = axesKept ? current : kit::MatrixIdentityValue();
        placed.pos = *point;
        m_workingFrame->Transform(placed, kit::Combine::Replace);
        m_workingFrame->UpdateObjects();
        return 1;
    }
    m_workingFrame->Translate(*point - current.pos, kit::Combine::Postcombine);
    return 1;
}

BkInt32 GrCamera::GetFramePosition(kit::V3d* out)
{
    if (!out)
        return 0;
    *out = m_workingFrame->GetLTM()->pos;
    return 1;
}

void GrCamera::LookAt(const kit::V3d* point)
{
    if (point)
        m_targetPoint = *point;
    kit::V3d position;
    GetFramePosition(&position);
    BkFrameSetAtDirection(m_workingFrame, m_targetPoint - position);
}

BkInt32 GrCamera::SetDirection(const kit::V3d* direction)
{
    if (!direction)
        return 0;
    BkFrameSetAtDirection(m_workingFrame, *direction);
    return 1;
}

BkInt32 GrCamera::AvoidObstacles()
{
    if (!m_node)
        return 0;
    if (!g_obstacleTestSwitch) {
        kit::Line segment;
        segment.start = m_targetPoint;
        GetFramePosition(&segment.end);
        const BkInt32 pulled = TestSegment(segment);
        m_lineQuery->Clear();
        const BkInt32 placed = PlaceAtWall();
        return pulled | placed;
    }
    const kit::Matrix* m = m_workingFrame->GetLTM();
    kit::V3d position;
    GetFramePosition(&position);
    const kit::V3d moved = position - m_lastPosition;
    bool directionsSet = false;
    if (AnyAbove(moved, 0.01f)) {
        if (m_flags[kHold] || SetProbeDirections(kit::V3dDot(moved, m->right), kit::V3dDot(moved, m->up)))
            directionsSet = true;
        else
            RequestDiagonalProbes();
    }
    if (!directionsSet) {
        // The view turned: probe toward the side it turned to.
        const kit::V3d turn = kit::V3dCross(m->at, m_previousForward);
        if (AnyAbove(turn, 0.01f)) {
            const kit::V3d toward = kit::V3dCross(turn, m->at);
            SetProbeDirections(kit::V3dDot(toward, m->right), kit::V3dDot(toward, m->up));
        }
    }
    const BkInt32 result = ProbeFlaggedDirections();
    m_lineQuery->Clear();
    return result;
}

float GrCamera::GetDistanceToTarget()
{
    kit::V3d position;
    GetFramePosition(&position);
    return kit::V3dLength(position - m_targetPoint);
}

BkInt32 GrCamera::GetTargetAngles(float* heading, float* elevation, float* distance)
{
    if (!heading || !elevation || !distance)
        return 0;
    kit::V3d position;
    GetFramePosition(&position);
    const kit::V3d v = position - m_targetPoint;
    const float d = AnyAbove(v, 0.01f) ? kit::V3dLength(v) : 0.0f;
    *distance = d;
    const kit::V3d& r = m_referenceDirection;
    const float x = kit::V3dDot(r, v);
    const float y = r.z * v.x - r.x * v.z;
    if (std::fabs(x) > 0.01f || std::fabs(y) > 0.01f) {
        float degrees = std::atan2(y, x) * 180.0f / kPi;
        *heading = degrees < -180.0f ? -180.0f : (degrees > 180.0f ? 180.0f : degrees);
    }
    if (d > 0.01f) {
        float c = v.y / d;
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        *elevation = std::acos(c) * 180.0f / kPi;
    }
    return 1;
}

BkInt32 GrCamera::GetLockedTargetPosition(kit::V3d* out)
{
    auto* hero = BkCast<GrHeroActor>(m_target.Get());
    if (!out || !hero || hero->GetHitPoints() <= 0)
        return 0;
    BkRef locked = hero->GetLockedTarget();
    auto* target = BkCast<GrActor>(locked.Get());
    W3dNode* node = target ? target->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetReferenceFrame() : nullptr;
    if (!frame)
        return 0;
    *out = frame->GetLTM()->pos;
    return 1;
}

BkInt32 GrCamera::ClearProbeDirections()
{
    m_probeCentre = 1;
    for (BkInt32& flag : m_flags)
        flag = 0;
    return 0;
}

void GrCamera::RequestDiagonalProbes()
{
    m_diagonalRequest = 1;
    m_probeCentre = 0;
    for (BkInt32& flag : m_flags)
        flag = 0;
}

BkInt32 GrCamera::SetProbeDirections(float h, float v)
{
    if (std::fabs(h) <= 0.01f && std::fabs(v) <= 1.0f)
        return 0;
    ClearProbeDirections();
    BkInt32* f = m_flags;
    if (h > 0.01f)
        f[kRight] = 1, m_probeCentre = 0;
    if (h < -0.01f)
        f[kLeft] = 1, m_probeCentre = 0;
    if (v > 1.0f)
        f[kUp] = 1, m_probeCentre = 0;
    if (v < -1.0f)
        f[kDown] = 1, m_probeCentre = 0;
    // A move to one side probes both sides; so does a move up or down.
    if (!f[kUp] && !f[kDown]) {
        if (f[kLeft])
            f[kRight] = 1;
        if (f[kRight])
            f[kLeft] = 1;
    }
    if (!f[kLeft] && !f[kRight]) {
        if (f[kUp])
            f[kDown] = 1;
        if (f[kDown])
            f[kUp] = 1;
    }
    // A slanted move probes the two diagonals across it.
    if (f[kLeft] && f[kDown])
        f[kLeft] = f[kDown] = 0, f[kDownLeft] = f[kUpRight] = 1;
    if (f[kLeft] && f[kUp])
        f[kLeft] = f[kUp] = 0, f[kUpLeft] = f[kDownRight] = 1;
    if (f[kRight] && f[kDown])
        f[kRight] = f[kDown] = 0, f[kUpLeft] = f[kDownRight] = 1;
    if (f[kRight] && f[kUp])
        f[kRight] = f[kUp] = 0, f[kDownLeft] = f[kUpRight] = 1;
    return 1;
}

BkInt32 GrCamera::PlaceAtWall()
{
    PublishFrame();
    m_contacts->Clear();
    WScene* scene = m_node ? m_node->GetScene() : nullptr;
    if (!scene)
        return 0;
    W3dCollideSetWithScene(m_contacts, &m_node->GetCollisionSet(), scene, 0);
    const std::vector<WCollisionHit>& hits = m_contacts->GetHits();
    if (hits.empty()) {
        m_contacts->Clear();
        return 0;
    }
    const kit::Matrix* m = m_workingFrame->GetLTM();
    const kit::V3d a = m->at;
    const kit::V3d p = m->pos;
    const float r = CollisionRadius();

    // The wall seen most edge-on: the smallest |n . a| (the first contact
    // when none is below 1).
    const WCollisionHit* wall = &hits.front();
    float best = 1.0f;
    for (const WCollisionHit& hit : hits) {
        kit::V3d n;
        hit.GetNormal(&n);
        const float edge = std::fabs(kit::V3dDot(n, a));
        if (edge < best) {
            best = edge;
            wall = &hit;
        }
    }
    kit::V3d n;
    wall->GetNormal(&n);
    kit::V3d v[3];
    if (!wall->GetTriangle(v)) {
        m_contacts->Clear();
        return 0;
    }
    const float na = kit::V3dDot(n, a);
    const float toTarget = kit::V3dLength(m_targetPoint - p);
    kit::V3d placed = p;
    if (na >= 0.04f) {
        // Looking into the wall: forward to the plane moved out by r, but not
        // past the target point nor the sphere around the wall's nearest corner.
        float s = kit::V3dDot(n, (v[0] + r * n) - p) / na;
        if (s < -0.01f) {
            s = 0.0f;
        } else {
            float reach = 0.0f;
            int corner = -1;
            for (int i = 0; i < 3; ++i) {
                const float projection = kit::V3dDot(v[i] - p, a);
                if (projection > reach + 0.01f)
                    reach = projection, corner = i;
            }
            float limit = 0.0f;
            if (corner >= 0 && reach > 0.01f) {
                kit::Line segment;
                segment.start = m_targetPoint;
                segment.end = p;
                kit::Sphere sphere;
                sphere.center = v[corner];
                sphere.radius = r;
                const float u = kit::LineSphereIntersection(segment, sphere);
                if (std::fabs(u + 1.0f) > 0.01f)
                    limit = toTarget * (1.0f - u);
            }
            float k = toTarget - r > 0.0f ? toTarget - r : 0.0f;
            k = k < limit ? k : limit;
            if (k + 0.01f < s)
                s = k;
        }
        placed = p + s * a;
    } else {
        // Along the wall: beside its farthest corner, at the camera's height.
        float reach = -1.0f;
        int corner = -1;
        for (int i = 0; i < 3; ++i) {
            const float projection = kit::V3dDot(v[i] - p, a);
            if (projection > reach + 0.01f)
                reach = projection, corner = i;
        }
        if (corner >= 0)
            placed = {v[corner].x + r * n.x, p.y, v[corner].z + r * n.z};
    }
    MoveTo(&placed);
    LookAt(nullptr);
    m_contacts->Clear();
    return 1;
}
