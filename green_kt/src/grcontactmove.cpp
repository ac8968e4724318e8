#include "grcontactmove.h"

#include "bklink.h"
#include "gractor.h"
#include "granimactor.h"
#include "grdof.h"
#include "grspy.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kit/collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

BK_LINK_HOOK(grcontactmove)

namespace {

// Other characters are looked for within this distance.
constexpr float kActorSearchDistance = 1000.0f;
// The bent step keeps 2 % of its into-wall part away from the walls.
constexpr float kWallClearance = 1.02f;
// A contact whose push (from the touched point to the centre of the body's
// volume) leans less than 45 degrees from straight up bears the body as the
// ground does: a low step's edge, the foot of a slope. Whether the feet may
// go there is the ground snap's question (how high it reaches, how steep it
// lets them stand), not the contact's.
constexpr float kBearingCosine = 0.70710678f;
// A step goes into a contact when it closes on it by more than this share
// of its length.
constexpr float kInto = 1.0e-3f;
// A step out of an overlap with another character takes their centres at
// least this much further apart.
constexpr float kAway = 1.0e-4f;
// A step is tried, bent and tried again at most this many times.
constexpr int kRounds = 3;
// A step along one wall may close on another by this share of its length
// (the triangles of one face, rounded).
constexpr float kAlongTolerance = 1.0e-4f;
// A centre this far behind a face's plane stood inside the solid it bounds.
constexpr float kBehind = 0.01f;
// A body already touching the level may end a step this much deeper than
// it stood (rounding), and no more.
constexpr float kDepthTolerance = 0.01f;

bool Finite(const kit::V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Whether the node is `root` or hangs below it.
bool Within(W3dNode* node, const W3dNode* root)
{
    for (; node; node = node->GetParent())
        if (node == root)
            return true;
    return false;
}

// A touch of the level: the horizontal unit push and how deep the surface
// reaches into the body's volume.
struct Push {
    kit::V3d n;
    float depth;
};

// What one plane of the level does to the body: triangles of one plane (a
// wall cut into cells) are one surface. It reaches as deep as the deepest of
// them; it pushes the way the one nearest the body where it stood pushes (the
// cell it stood against: the face's own way out, where the others, met at
// their shared edges, would push it along the plane as well, back from the
// next cell ahead).
struct PlaneTouch {
    kit::V3d face;    // the plane's unit normal
    float offset;     // its distance from the origin along it
    float depth;      // the deepest of its triangles, where the body is
    float nearest;    // the deepest of them where the body stood
    kit::V3d push;    // from that one's nearest point to the centre there
    kit::V3d normal;  // that one's own normal
    bool inside;      // the centre stood behind it, over one of its triangles
};

// Whether `centre` stands behind the triangle's plane (`face` its unit
// normal) right over the triangle: the body it belongs to is inside the
// solid the triangle bounds, not beside one of its edges.
bool BehindOver(const kit::V3d& centre, const kit::V3d v[3], const kit::V3d& face)
{
    const float d = kit::V3dDot(face, centre - v[0]);
    if (!(d < -kBehind))
        return false;
    const kit::V3d onPlane = centre - face * d;
    return kit::V3dLength(onPlane - kit::ClosestPointOnTriangle(onPlane, v[0], v[1], v[2])) < kBehind;
}

// The level's pushes on the node's root volumes where the node stands now:
// for each touched plane, from its point nearest a volume's centre towards
// that centre, the contacts that bear the body left out. The way of a push is
// taken on the body standing `back` short of here (where a step to here
// started: the way round a corner's edge is across the push on the body where
// it stands, not where the step would take it); its depth is here. Given
// where the body stood (`stood` short of here), a plane whose centre stood
// behind it, right over one of its triangles, pushes nothing: the body is
// inside the solid it bounds (put there, or stood in a door that shut on
// it) and leaves it through the faces it is in front of, never held by
// those behind it, which would only push it further in. (A face the centre
// is behind only beside it, round an edge, pushes from that edge as ever.)
// Without it every plane touched pushes: a body inside a solid touches it.
// The `ignored` node's triangles are passed over. Tests the scene once.
void LevelPushes(W3dNode* node, std::vector<Push>* pushes, const kit::V3d& back = kit::V3d{0.0f, 0.0f, 0.0f},
                 const kit::V3d* stood = nullptr, const W3dNode* ignored = nullptr)
{
    pushes->clear();
    WSceneContacts report;
    W3dCollideSetWithScene(&report, &node->GetCollisionSet(), node->GetScene(), 0);
    const std::vector<WCollisionHit>& hits = report.GetHits();
    const std::vector<WCollisionVolume*>* level = node->GetCollisionSet().GetLevel(0);
    if (hits.empty() || !level)
        return;
    std::vector<PlaneTouch> planes;
    for (const WCollisionHit& hit : hits) {
        kit::V3d v[3];
        if (!hit.GetTriangle(v))
            continue;
        if (ignored && hit.m_atomic && Within(BkCast<W3dNode>(W3dGetAtomicOwner(hit.m_atomic)), ignored))
            continue;
        // The volume the triangle reaches deepest into.
        const WCollisionVolume* deepestVolume = nullptr;
        float deepest = 0.0f;
        for (WCollisionVolume* volume : *level) {
            const kit::Sphere& sphere = volume->GetWorldSphere();
            const float depth =
                sphere.radius - kit::V3dLength(sphere.center - kit::ClosestPointOnTriangle(sphere.center, v[0], v[1], v[2]));
            if (!deepestVolume || depth > deepest) {
                deepestVolume = volume;
                deepest = depth;
            }
        }
        if (!deepestVolume)
            continue;
        const kit::V3d centre = deepestVolume->m_worldSphere.center - back;
        const kit::V3d push = centre - kit::ClosestPointOnTriangle(centre, v[0], v[1], v[2]);
        const float nearest = deepestVolume->m_worldSphere.radius - kit::V3dLength(push);
        kit::V3d normal;
        hit.GetNormal(&normal);
        const kit::V3d face = kit::TriangleNormal(v[0], v[1], v[2]);
        const bool inside = stood && BehindOver(deepestVolume->m_worldSphere.center - *stood, v, face);
        const float offset = kit::V3dDot(face, v[0]);
        PlaneTouch* plane = nullptr;
        for (PlaneTouch& t : planes)
            if (kit::V3dDot(face, t.face) > 0.999f && std::fabs(offset - t.offset) < 0.5f) {
                plane = &t;
                break;
            }
        if (!plane) {
            planes.push_back({face, offset, deepest, nearest, push, normal, inside});
            continue;
        }
        plane->inside = plane->inside || inside;
        plane->depth = std::max(plane->depth, deepest);
        if (nearest > plane->nearest) {
            plane->nearest = nearest;
            plane->push = push;
            plane->normal = normal;
        }
    }
    for (const PlaneTouch& t : planes) {
        if (t.inside)
            continue;
        kit::V3d push = t.push;
        float length = kit::V3dLength(push);
        if (!(length > 1.0e-4f)) {
            // The centre on the triangle itself: its face tells the way out.
            push = t.normal;
            length = kit::V3dLength(push);
            if (!(length > 1.0e-4f))
                continue;
        }
        if (push.y >= kBearingCosine * length)
            continue;
        const kit::V3d flat{push.x, 0.0f, push.z};
        kit::V3d n;
        // A push straight down (a ceiling right above) has no way along the
        // ground to give.
        if (!(kit::V3dLength(flat) > 1.0e-3f * length) || !(kit::V3dNormalize(&n, flat) > 0.0f))
            continue;
        pushes->push_back({n, t.depth});
    }
}

// Whether the step `s` goes into the push `n`, by more than `length` (the
// step's own) allows for rounding.
bool Into(const kit::V3d& s, const kit::V3d& n, float length)
{
    return s.x * n.x + s.z * n.z < -kInto * length;
}

// The step bent along the walls it goes into: of the steps along each wall
// it goes into, the one that closes on no other wall and loses the least of
// the step, with 2 % of the into-wall part to spare where that goes into no
// other wall. Two walls that meet
// ahead at a corner leave no such step: false. A step that goes into nothing
// (along a wall, or away from it) stays as it is.
bool Bend(kit::V3d* step, const std::vector<Push>& pushes)
{
    const float length = std::hypot(step->x, step->z);
    bool into = false;
    const Push* wall = nullptr;
    float removed = 0.0f;
    for (const Push& p : pushes) {
        if (!Into(*step, p.n, length))
            continue;
        into = true;
        // Along this wall exactly: it must close on no other.
        const float along = step->x * p.n.x + step->z * p.n.z;
        const kit::V3d on = *step - p.n * along;
        bool clear = true;
        for (const Push& q : pushes)
            clear = clear && !(on.x * q.n.x + on.z * q.n.z < -kAlongTolerance * length);
        if (clear && (!wall || -along < removed)) {
            wall = &p;
            removed = -along;
        }
    }
    if (wall) {
        const kit::V3d on = *step + wall->n * removed;
        *step = on + wall->n * (removed * (kWallClearance - 1.0f));
        // Between two walls (a corridor narrower than the body) the spare
        // would go into the other one: exactly along, then.
        for (const Push& q : pushes)
            if (step->x * q.n.x + step->z * q.n.z < 0.0f)
                *step = on;
    } else if (into) {
        *step = kit::V3d{0.0f, 0.0f, 0.0f};
    }
    return !into || wall;
}

float Deepest(const std::vector<Push>& pushes)
{
    float deepest = -1.0e30f;
    for (const Push& p : pushes)
        deepest = std::max(deepest, p.depth);
    return deepest;
}

// How far the node stands from `from`.
kit::V3d MovedFrom(W3dNode* node, const kit::V3d& from)
{
    kit::V3d p;
    node->GetWorldPosition(&p);
    return p - from;
}

// The centre of the node's first root volume (its body), or the node's own
// position without one.
kit::V3d BodyCentre(W3dNode* node)
{
    const std::vector<WCollisionVolume*>* level = node->GetCollisionSet().GetLevel(0);
    if (level && !level->empty())
        return level->front()->GetWorldSphere().center;
    kit::V3d p;
    node->GetWorldPosition(&p);
    return p;
}

// Whether an animated actor near `actor` (only their collision sets block a
// character) passes `meets` (its node, then `blocks`); 0 without a node or a
// scheduler.
template <class Meets, class Blocks>
BkInt32 OverlapsActor(GrActor* actor, Meets meets, Blocks blocks)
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
        if (other == actor || !BkIsKindOf<GrAnimActor>(other))
            continue;
        W3dNode* otherNode = other->GetNode();
        if (otherNode && meets(node, otherNode) && blocks(otherNode))
            return 1;
    }
    return 0;
}

// Whether the two characters' collision sets touch at their root level.
bool SetsTouch(W3dNode* a, W3dNode* b)
{
    return W3dCollideSets(&a->GetCollisionSet(), &b->GetCollisionSet(), 0, -1) != 0;
}

// Whether two characters' bodies meet: their collision sets touch at their
// root level (volumes sized for the level, reaching 86 from a body's middle,
// met as the boxes about them) and, within that, their finest volumes meet
// (the parts of the bodies and the boxes about their shapes): no one is
// stopped by a character where nothing of him is drawn.
bool BodiesMeet(W3dNode* a, W3dNode* b)
{
    return SetsTouch(a, b) && W3dCollideSetLeaves(&a->GetCollisionSet(), &b->GetCollisionSet());
}

// Whether the node, where it stands now (`step` on from where it stood),
// meets another animated actor's body without having come away from it: a
// step that ends in another's body is refused unless it takes the two
// centres further apart, whichever way (two characters inside each other
// step apart; one pressed against another walks along it or off it).
BkInt32 ClosesOnActor(GrActor* actor, const kit::V3d& step)
{
    W3dNode* node = actor->GetNode();
    if (!node)
        return 0;
    const kit::V3d c = BodyCentre(node);
    const kit::V3d b = c - step;
    return OverlapsActor(actor, BodiesMeet, [&](W3dNode* otherNode) {
        const kit::V3d q = BodyCentre(otherNode);
        return !(kit::V3dLength(c - q) > kit::V3dLength(b - q) + kAway);
    });
}

// The step tried on the actor standing at `p0`: false when the ground
// refuses it or it ends in another character's body; else true, with the
// level's pushes where it ends (their way taken `back` short of there) in
// `here`. The node ends at `p0`.
bool TryStep(GrActor* actor, const kit::V3d& p0, const kit::V3d& step, float speed, const kit::V3d& back,
             const W3dNode* ignored, std::vector<Push>* here)
{
    W3dNode* node = actor->GetNode();
    const bool probed = GrDofSurfaceProbe(actor, &step, speed) && !ClosesOnActor(actor, step);
    if (probed) {
        const kit::V3d moved = MovedFrom(node, p0);
        LevelPushes(node, here, back, &moved, ignored);
    }
    node->SetWorldPosition(p0);
    return probed;
}

}  // namespace

BkInt32 GrIsBlockedByActor(GrActor* actor)
{
    return OverlapsActor(actor, SetsTouch, [](W3dNode*) { return true; });
}

BkInt32 GrStepMeetsActor(GrActor* actor, const kit::V3d& step)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || !Finite(step))
        return 0;
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    node->SetWorldPosition(p0 + step);
    const BkInt32 meets = ClosesOnActor(actor, step);
    node->SetWorldPosition(p0);
    return meets;
}

BkInt32 GrComputeContactMove(GrActor* actor, kit::V3d* step, float speed, const W3dNode* ignored)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || !step || !Finite(*step)) {
        if (step)
            *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 0;
    }
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    const kit::V3d wanted = *step;

    // The step is tried where it ends; each wall it goes into there bends
    // it, and the bent step is tried again where it ends in turn (round a
    // corner the walls met change with the way), against every wall met so
    // far.
    std::vector<Push> met, here;
    bool tried = false;
    for (int round = 0; round < kRounds && !tried; ++round) {
        if (!TryStep(actor, p0, *step, speed, *step, ignored, &here)) {
            *step = kit::V3d{0.0f, 0.0f, 0.0f};
            // The step as wanted is impossible; a bent one only ends nowhere.
            return round == 0 ? 0 : 1;
        }
        if (here.empty())
            return 1;
        met.insert(met.end(), here.begin(), here.end());
        kit::V3d bent = wanted;
        if (!Bend(&bent, met)) {
            *step = kit::V3d{0.0f, 0.0f, 0.0f};
            return 1;
        }
        // Bent no further: it touches only walls it goes along or away from
        // (`here` is where it ends).
        tried = bent.x == step->x && bent.z == step->z;
        *step = bent;
    }
    if (!tried) {
        if (!TryStep(actor, p0, *step, speed, kit::V3d{0.0f, 0.0f, 0.0f}, ignored, &here)) {
            *step = kit::V3d{0.0f, 0.0f, 0.0f};
            return 1;
        }
        if (here.empty())
            return 1;
    }

    // The step still ends touching the level. A body that stood clear stays
    // clear: nothing is left of the step. A body that touched the level
    // already (a fall of stones round it, a scripted place, a corridor
    // narrower than itself) may end touching it, no deeper than it stood: it
    // can always leave.
    std::vector<Push> before;
    const kit::V3d none{0.0f, 0.0f, 0.0f};
    LevelPushes(node, &before, none, &none, ignored);
    if (before.empty() || Deepest(here) > Deepest(before) + kDepthTolerance)
        *step = kit::V3d{0.0f, 0.0f, 0.0f};
    return 1;
}

BkInt32 GrIsMoveBlocked(GrActor* actor, const kit::V3d& step, float speed)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || !Finite(step))
        return 1;
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    if (!GrDofSurfaceProbe(actor, &step, speed))
        return 1;
    std::vector<Push> pushes;
    LevelPushes(node, &pushes);
    node->SetWorldPosition(p0);
    return pushes.empty() ? 0 : 1;
}
