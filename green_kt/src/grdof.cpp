#include "grdof.h"

#include "bklink.h"
#include "grscripttables.h"
#include "grskillset.h"
#include "w3dnode.h"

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

}  // namespace

BkInt32 GrDofSurfaceProbe(GrActor* actor, const kit::V3d* offset, float speed)
{
    kit::V3d target;
    if (!GrDofSurfaceTarget(actor, offset, speed, &target))
        return 0;
    actor->GetNode()->SetWorldPosition(target);
    return 1;
}

BkInt32 GrDofSurfaceTarget(GrActor* actor, const kit::V3d* offset, float speed, kit::V3d* target)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    kit::Frame* frame = node ? node->GetFrame() : nullptr;
    if (!frame)
        return 0;
    kit::V3d p;
    node->GetWorldPosition(&p);
    const float y0 = p.y;
    float factor = 0.0f;
    if (offset) {
        // A speed of nothing would make the reach infinite (or NaN): probe as at rest.
        factor = speed > 0.0f ? kit::V3dLength(*offset) / speed : 0.0f;
        p = p + *offset;
    }
    float height = 0.0f;
    BkUInt32* data = nullptr;
    kit::V3d normal{0.0f, 0.0f, 0.0f};
    if (!actor->GetGroundHeight(p, &height, factor, &data, &normal))
        return 0;
    if (data && *data == kForbiddenGroundMaterial)
        return 0;
    const float length = kit::V3dLength(normal);
    // A degenerate normal tells nothing of the slope: refused like a wall.
    if (!(length > 0.0f) || normal.y / length <= kSteepestGroundCosine)
        return 0;
    const kit::V3d move = offset ? kit::V3d{offset->x, height - y0, offset->z} : kit::V3d{0.0f, height - y0, 0.0f};
    // In world axes, whatever the node's parent frame.
    kit::V3d from;
    node->GetWorldPosition(&from);
    *target = from + move;
    return 1;
}
