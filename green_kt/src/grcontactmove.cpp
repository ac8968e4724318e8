#include "grcontactmove.h"

#include "bklink.h"
#include "gractor.h"
#include "granimactor.h"
#include "grdof.h"
#include "grspy.h"
#include "w3dnode.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include <cmath>
#include <vector>

BK_LINK_HOOK(grcontactmove)

namespace {

// Other characters are looked for within this distance.
constexpr float kActorSearchDistance = 1000.0f;
// The bent step keeps 2 % of its into-wall part away from the walls.
constexpr float kWallClearance = 1.02f;
// A wall whose horizontal normal leans along the step by more than this
// faces away from it.
constexpr float kFacingAway = 0.1f;

// The node's collision set against its scene; 1 when anything is touched.
BkInt32 TouchesScene(W3dNode* node, WSceneContacts& report)
{
    report.Clear();
    W3dCollideSetWithScene(&report, &node->GetCollisionSet(), node->GetScene(), 0);
    return report.GetHits().empty() ? 0 : 1;
}

// Whether a contact triangle stops the step `s`, seen from the node
// position `p` after the trial step; adds its horizontal normal to `sum`.
bool Blocks(const WCollisionHit& hit, const kit::V3d& p, const kit::V3d& s, kit::V3d* sum)
{
    kit::V3d v[3];
    if (!hit.GetTriangle(v))
        return false;
    bool ahead = false;
    for (const kit::V3d& corner : v)
        if (kit::V3dDot(corner - p, s) >= 0.0f) {
            ahead = true;
            break;
        }
    if (!ahead)
        return false;
    kit::V3d n;
    hit.GetNormal(&n);
    if (n.x * s.x + n.z * s.z > kFacingAway)
        return false;
    if (!(n.x * (p.x - v[0].x) + n.z * (p.z - v[0].z) > 0.0f))
        return false;
    sum->x += n.x;
    sum->z += n.z;
    return true;
}

}  // namespace

BkInt32 GrIsBlockedByActor(GrActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    GrSpy* spy = GrSpy::GetInstance();
    if (!node || !spy)
        return 0;
    kit::V3d p;
    node->GetWorldPosition(&p);
    std::vector<GrActor*> near;
    spy->GetActorsNearPoint(near, p, kActorSearchDistance);
    for (GrActor* other : near) {
        // Only animated actors' collision sets block a character.
        if (other == actor || !BkIsKindOf<GrAnimActor>(other))
            continue;
        W3dNode* otherNode = other->GetNode();
        if (otherNode && W3dCollideSets(&node->GetCollisionSet(), &otherNode->GetCollisionSet(), 0, -1))
            return 1;
    }
    return 0;
}

BkInt32 GrComputeContactMove(GrActor* actor, kit::V3d* step, float speed)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || !step) {
        if (step)
            *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 0;
    }
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    WSceneContacts report;

    if (!GrDofSurfaceProbe(actor, step, speed) || GrIsBlockedByActor(actor)) {
        node->SetWorldPosition(p0);
        *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 0;
    }
    if (!TouchesScene(node, report)) {
        node->SetWorldPosition(p0);
        return 1;
    }

    kit::V3d p;
    node->GetWorldPosition(&p);
    kit::V3d sum{0.0f, 0.0f, 0.0f};
    bool blocked = false;
    for (const WCollisionHit& hit : report.GetHits())
        blocked |= Blocks(hit, p, *step, &sum);
    node->SetWorldPosition(p0);
    if (!blocked) {
        *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 1;
    }

    kit::V3d n;
    if (!(kit::V3dNormalize(&n, sum) > 0.0f)) {
        // Opposite walls cancel: there is no way along them.
        *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 0;
    }
    *step = *step + n * (std::fabs(kit::V3dDot(*step, n)) * kWallClearance);

    // The bent step ends elsewhere than the trial did: it must keep clear of
    // the other characters as well as the walls, or a slide could end inside
    // another character's volume, where every later step of either (away
    // included) would overlap still and be refused.
    if (!GrDofSurfaceProbe(actor, step, speed) || TouchesScene(node, report) || GrIsBlockedByActor(actor))
        *step = kit::V3d{0.0f, 0.0f, 0.0f};
    node->SetWorldPosition(p0);
    return 1;
}

BkInt32 GrIsMoveBlocked(GrActor* actor, const kit::V3d& step, float speed)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node)
        return 1;
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    if (!GrDofSurfaceProbe(actor, &step, speed))
        return 1;
    WSceneContacts report;
    const BkInt32 touching = TouchesScene(node, report);
    node->SetWorldPosition(p0);
    return touching;
}
