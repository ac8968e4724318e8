#include "kesmallactors.h"

#include "bklink.h"
#include "grscripttables.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "wcollision.h"

#include "kit/collision.h"
#include "kit/matrix.h"

#include <cmath>

BK_LINK_HOOK(kesmallactors)
BK_IMPLEMENT_CLASS(KeCodePanelActor, GrDof)
BK_IMPLEMENT_CLASS(KeCrateActor, GrCrateActor)
BK_IMPLEMENT_CLASS(KeLadderActor, GrLadderActor)
GR_REGISTER_ACTOR_CLASS(KeCodePanelActor)
GR_REGISTER_ACTOR_CLASS(KeCrateActor)
GR_REGISTER_ACTOR_CLASS(KeLadderActor)

namespace {

// Half the height of the segment that looks for something on the crate.
constexpr float kTopProbe = 5.0f;
// How far ahead a step is tested, in crate sizes.
constexpr float kStepReach = 1.3f;
// The height above the crate's foot of the segment that tests the way ahead.
constexpr float kWayHeight = 20.0f;
// The reach of the ground probe at the end of the step.
constexpr float kGroundReach = 200.0f;
// The ground there must lie this close to the crate's own height.
constexpr float kFlatTolerance = 0.01f;

// Whether an atomic belongs to the crate: one its node shows, or one whose
// owner is the node or lies below it (a collision-only atomic of the model).
bool IsCrateAtomic(W3dNode* crate, kit::Atomic* atomic)
{
    struct Search {
        kit::Atomic* atomic;
        bool found;
    } search{atomic, false};
    crate->ForAllAtomics(
        [](W3dNode*, kit::Atomic* shown, void* data) -> BkInt32 {
            auto* s = static_cast<Search*>(data);
            s->found = s->found || shown == s->atomic;
            return s->found ? 0 : 1;
        },
        &search);
    if (search.found)
        return true;
    for (W3dNode* owner = BkCast<W3dNode>(W3dGetAtomicOwner(atomic)); owner; owner = owner->GetParent())
        if (owner == crate)
            return true;
    return false;
}

// Whether a segment through the crate's scene meets anything but the crate.
bool SegmentBlocked(W3dNode* crate, const kit::V3d& from, const kit::V3d& to)
{
    WScene* scene = crate->GetScene();
    if (!scene)
        return false;
    WLineQuery query;
    query.SetLine(kit::Line{from, to}, scene);
    for (const WCollisionHit& hit : query.Run())
        if (!hit.m_onAtomic || !IsCrateAtomic(crate, hit.m_atomic))
            return true;
    return false;
}

}  // namespace

KeCrateActor::KeCrateActor()
{
    m_sizes[0] = m_sizes[1] = m_sizes[2] = kSize;
}

BkInt32 KeCrateActor::IsTopBlocked()
{
    W3dNode* node = GetNode();
    if (!node)
        return 0;
    kit::V3d p;
    GetPosition(&p);
    const float size = m_sizes[0];
    return SegmentBlocked(node, {p.x, p.y + size - kTopProbe, p.z}, {p.x, p.y + size + kTopProbe, p.z}) ? 1 : 0;
}

BkInt32 KeCrateActor::CanMove(const kit::V3d& direction)
{
    W3dNode* node = GetNode();
    // Something standing on the crate holds it.
    if (!node || IsTopBlocked())
        return 0;
    kit::V3d p;
    GetPosition(&p);
    const float size = m_sizes[0];
    const kit::V3d offset = direction * (size * kStepReach);
    const kit::V3d from{p.x, p.y + kWayHeight, p.z};
    const kit::V3d to = from + offset;
    if (SegmentBlocked(node, from, to))
        return 0;
    float height = 0.0f;
    if (!GetGroundHeight(to, &height, kGroundReach))
        return 0;
    return std::fabs(height - p.y) <= kFlatTolerance ? 1 : 0;
}

BkInt32 KeCrateActor::GetPushFace(const kit::V3d& position, kit::V3d* grabPoint, kit::V3d* faceNormal)
{
    const kit::Matrix* world = GetNode() ? GetMatrix() : nullptr;
    if (!world)
        return 0;
    kit::V3d centre;
    GetPosition(&centre);
    const kit::V3d v = position - centre;
    const float a = kit::V3dDot(v, world->right);
    const float b = kit::V3dDot(v, world->at);
    const bool alongRight = std::fabs(a) >= std::fabs(b);
    const float s = (alongRight ? a : b) >= 0.0f ? 1.0f : -1.0f;
    m_pushDirection = alongRight ? kit::V3d{-s, 0.0f, 0.0f} : kit::V3d{0.0f, 0.0f, -s};
    const kit::V3d normal = (alongRight ? world->right : world->at) * s;
    if (faceNormal)
        *faceNormal = normal;
    if (grabPoint)
        *grabPoint = centre + normal * kGrabDistance;
    return 1;
}
