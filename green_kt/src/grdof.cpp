#include "grdof.h"

#include "bklink.h"
#include "grscripttables.h"
#include "grskillset.h"
#include "w3dnode.h"
#include "wcollision.h"

#include "kit/frame.h"

#include <cmath>

BK_LINK_HOOK(grdof)
BK_IMPLEMENT_CLASS(GrDof, GrActor)
BK_IMPLEMENT_CLASS(GrCrateActor, GrDof)
BK_IMPLEMENT_CLASS(GrLadderActor, GrDof)
GR_REGISTER_ACTOR_CLASS(GrDof)

GrDof::GrDof()
{
    m_skillSet = new GrSkillSet(this);
    BkRefCounted::AddRef(m_skillSet);
}

GrDof::~GrDof()
{
    if (m_skillSet)
        m_skillSet->DetachOwner();
    SetSkillSet(nullptr);
    GrHoldActorNode(m_node, nullptr, this);
}

void GrDof::SetNode(BkRoot* node)
{
    if (!node)
        return;
    GrHoldActorNode(m_node, BkCast<W3dNode>(node), this);
}

void GrDof::ClearNode() { GrHoldActorNode(m_node, nullptr, this); }

BkInt32 GrDof::SetNodeByName(const char* resourceId)
{
    GrSetNodeFromResource(this, resourceId);
    return m_node ? 1 : 0;
}

GrSkillSet* GrDof::SetSkillSet(GrSkillSet* skillSet) { return GrHoldCounted(m_skillSet, skillSet); }

// --- ladders ------------------------------------------------------------------

namespace {

// Ladder access points stand this far out from the ladder, along its forward axis.
constexpr float kLadderStandOff = 50.0f;

}  // namespace

void GrLadderActor::SetNode(BkRoot* node)
{
    GrDof::SetNode(node);
    // The frames lie in the node: they change with it, and go with it.
    W3dNode* kept = GetNode();
    m_baseFrame = kept ? kept->GetFrame() : nullptr;
    m_topFrame = GrEndOfFirstChildChain(m_baseFrame);
}

BkInt32 GrLadderActor::GetForward(kit::V3d* out)
{
    kit::V3d at{};
    if (W3dNode* node = GetNode())
        node->GetWorldAt(&at);
    *out = at;
    return 1;
}

BkInt32 GrLadderActor::GetBackward(kit::V3d* out)
{
    GetForward(out);
    *out = -*out;
    return 1;
}

BkInt32 GrLadderActor::GetTopPoint(kit::V3d* out)
{
    kit::V3d at;
    GetForward(&at);
    const kit::V3d top = m_topFrame ? m_topFrame->GetLTM()->pos : kit::V3d{};
    *out = top - at * kLadderStandOff;
    return 1;
}

BkInt32 GrLadderActor::GetBottomPoint(kit::V3d* out)
{
    kit::V3d at, base;
    GetForward(&at);
    GetPosition(&base);
    *out = base + at * kLadderStandOff;
    return 1;
}

// --- the ground snap ----------------------------------------------------------------

namespace {

// The logical material of ground no actor may stand on.
constexpr BkUInt32 kForbiddenGroundMaterial = 4;
// cos 75 degrees: steeper ground is refused.
constexpr float kSteepestGroundCosine = 0.258819f;
// A step is followed over the ground in at most this many pieces (longer
// ones beyond: a step of metres is no walk).
constexpr int kMostGroundPieces = 64;

}  // namespace

BkInt32 GrDofGroundAt(GrActor* actor, const kit::V3d& point, float factor, float* height, kit::V3d corners[3])
{
    if (!actor)
        return 0;
    float found = 0.0f;
    BkUInt32* data = nullptr;
    kit::V3d normal{0.0f, 0.0f, 0.0f};
    WRayHitInfo hit;
    if (!actor->GetGroundHeight(point, &found, factor, &data, &normal, &hit))
        return 0;
    if (data && *data == kForbiddenGroundMaterial)
        return 0;
    const float length = kit::V3dLength(normal);
    // A degenerate normal tells nothing of the slope: refused like a wall.
    if (!(length > 0.0f) || normal.y / length <= kSteepestGroundCosine)
        return 0;
    if (corners) {
        const WCollisionHit* triangle = hit.m_kind == WRayHitInfo::kNodeHit    ? &hit.m_nodeHit
                                        : hit.m_kind == WRayHitInfo::kWorldHit ? &hit.m_worldHit
                                                                                : nullptr;
        if (!triangle || !triangle->GetTriangle(corners))
            corners[0] = corners[1] = corners[2] = kit::V3d{point.x, found, point.z};
    }
    if (height)
        *height = found;
    return 1;
}

namespace {

// The ground followed along a step from `from` by `offset` piece by piece,
// each no longer than the actor's fixed reach; `ask` answers for each
// piece's point (its factor given) whether ground bears it and at what
// height (the last piece's `last` set). 1 with the height at the end.
template <class Ask>
BkInt32 FollowGround(GrActor* actor, const kit::V3d& from, const kit::V3d& offset, float factor, float* height,
                     Ask ask)
{
    if (!actor)
        return 0;
    const float flat = std::hypot(offset.x, offset.z);
    const float piece = actor->m_groundProbeReach;
    int pieces = 1;
    if (piece > 0.0f && flat > piece)
        pieces = int(std::min(std::ceil(flat / piece), float(kMostGroundPieces)));
    float y = from.y;
    for (int i = 1; i <= pieces; ++i) {
        const float f = float(i) / float(pieces);
        const kit::V3d point{from.x + offset.x * f, y + offset.y / float(pieces), from.z + offset.z * f};
        if (!ask(point, factor / float(pieces), &y, i == pieces))
            return 0;
    }
    if (height)
        *height = y;
    return 1;
}

}  // namespace

BkInt32 GrDofGroundAlong(GrActor* actor, const kit::V3d& from, const kit::V3d& offset, float factor, float* height,
                         kit::V3d corners[3])
{
    return FollowGround(actor, from, offset, factor, height,
                        [&](const kit::V3d& point, float f, float* y, bool last) {
                            return GrDofGroundAt(actor, point, f, y, last ? corners : nullptr) != 0;
                        });
}

BkInt32 GrGroundHeightAlong(GrActor* actor, const kit::V3d& from, const kit::V3d& offset, float factor, float* height)
{
    return FollowGround(actor, from, offset, factor, height, [&](const kit::V3d& point, float f, float* y, bool) {
        return actor->GetGroundHeight(point, y, f) != 0;
    });
}

BkInt32 GrDofSurfaceProbe(GrActor* actor, const kit::V3d* offset, float speed, bool walked)
{
    kit::V3d target;
    if (!GrDofSurfaceTarget(actor, offset, speed, &target, walked))
        return 0;
    actor->GetNode()->SetWorldPosition(target);
    return 1;
}

BkInt32 GrDofSurfaceTarget(GrActor* actor, const kit::V3d* offset, float speed, kit::V3d* target, bool walked)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (!frame)
        return 0;
    kit::V3d p;
    node->GetWorldPosition(&p);
    float factor = 0.0f;
    if (offset) {
        // A speed of nothing would make the reach infinite (or NaN): probe as at rest.
        factor = speed > 0.0f ? kit::V3dLength(*offset) / speed : 0.0f;
    }
    float height = 0.0f;
    if (!(walked && offset ? GrDofGroundAlong(actor, p, *offset, factor, &height)
                           : GrDofGroundAt(actor, offset ? p + *offset : p, factor, &height)))
        return 0;
    // In world axes, whatever the node's parent frame.
    *target = offset ? kit::V3d{p.x + offset->x, height, p.z + offset->z} : kit::V3d{p.x, height, p.z};
    return 1;
}
