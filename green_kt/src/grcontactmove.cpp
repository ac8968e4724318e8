#include "grcontactmove.h"

#include "bklink.h"
#include "grbodysweep.h"
#include "gractor.h"
#include "granimactor.h"
#include "grdof.h"
#include "grspy.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wcollision.h"
#include "wcollisionset.h"

#include "kit/atomic.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

BK_LINK_HOOK(grcontactmove)

namespace {

// Other characters are looked for within this distance.
constexpr float kActorSearchDistance = 1000.0f;
// A move slides along at most this many surfaces it meets in turn.
constexpr int kPlanes = 4;
// A body stops this far short of what it meets (along the push), and comes
// this far clear of what it stood in.
constexpr float kSkin = 0.05f;
// The way out of what a body stands in is looked for this many times (each
// way out may lead into something else).
constexpr int kWayOutPasses = 4;
// Another character's body met this near head on (the cosine of 25 degrees,
// the widest angle between the move and the way it pushes back) holds the
// move: a body run into stands against it rather than being slid round it,
// whatever the frame's length; met more aslant, it is slid round.
constexpr float kHeadOnBodyCosine = 0.90630779f;
// Where no way out lies within the body's width, one is looked for up to
// this many times further, what stands there gathered first.
constexpr float kWideRoom = 2.0f;
// A collision set wider than this about its node is no body (an animated
// object without collision spheres keeps its bounding sphere there, made
// wide for culling): its moves are not swept.
constexpr float kWidestBody = 1000.0f;
// A step longer than this leaves every level: refused without a sweep (its
// numbers would overflow one).
constexpr float kFarthest = 1.0e6f;
// A body wedged where no least move clears what it stands in looks for the
// nearest clear place about it, the room gathered growing this many times
// over at each try, up to this far.
constexpr float kWedgedRoomGrowth = 4.0f;
constexpr float kFarthestClearPlace = 800.0f;
// A clear place a wedged body comes out to leaves it room to walk on: a
// straight walk this many times its width some way from there, over ground
// its feet take (not a clear nook as closed as the pocket it stood in).
constexpr float kWalkOnWidths = 2.0f;
// Where the ground ends along a move is looked for by this many halvings
// (the triangle it ends on; the edge itself is then found exactly).
constexpr int kEdgeHalvings = 10;

bool Finite(const kit::V3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// A step the sweep can take: finite, and not beyond every level.
bool Sweepable(const kit::V3d& v) { return Finite(v) && std::hypot(v.x, v.z) <= kFarthest; }
kit::V3d Flat(const kit::V3d& v) { return {v.x, 0.0f, v.z}; }
float FlatLength(const kit::V3d& v) { return std::hypot(v.x, v.z); }

// Whether the node is `root` or hangs below it.
bool Within(W3dNode* node, const W3dNode* root)
{
    for (; node; node = node->GetParent())
        if (node == root)
            return true;
    return false;
}

// The finest sphere volumes of a collision set (a character's pelvis,
// torso, head, shins and forearms), the root left out.
template <class Visit>
void ForEachFinestSphere(WCollisionVolume* volume, Visit visit)
{
    for (WCollisionVolume* child : volume->m_children) {
        if (!child->m_children.empty())
            ForEachFinestSphere(child, visit);
        else if (child->m_kind == WCollisionVolume::KindSphere)
            visit(*child);
    }
}

// The body a node moves as: an upright capsule on the node's position, of
// the sizes its collision set gives whatever the pose (so a limb swinging
// or a roll tucking the trunk off the axis changes nothing): from the root
// sphere's lowest point to its highest as it stands on the node unposed
// (its centre as high as its own frame puts it: 14 to 186 above a sample
// character's feet), as wide as the widest of its finest spheres (the
// trunk's, 22 for a sample character; his limbs are thinner and swing about
// it), and no wider than the root sphere. A set with no finer spheres is its
// root sphere, where it stands. False for a node without collision volumes.
bool BodyOf(W3dNode* node, GrCapsule* body)
{
    WCollisionVolume* root = node->GetCollisionSet().GetRootVolume();
    if (!root)
        return false;
    const kit::Sphere whole = root->GetWorldSphere();
    if (!(whole.radius > 0.0f) || !(whole.radius <= kWidestBody) || !Finite(whole.center))
        return false;
    float widest = 0.0f;
    if (root->m_kind == WCollisionVolume::KindSphere)
        ForEachFinestSphere(root, [&](const WCollisionVolume& part) {
            widest = std::max(widest, part.m_localSphere.radius);
        });
    const float unposed = root->m_localSphere.radius;
    const float scale = unposed > 0.0f ? whole.radius / unposed : 0.0f;
    const float radius = std::min(widest * scale, whole.radius);
    const float centre = root->m_localSphere.center.y * scale;
    if (!(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(centre)) {
        body->axis = whole.center;
        body->low = body->high = whole.center.y;
        body->radius = whole.radius;
        return true;
    }
    kit::V3d p;
    node->GetWorldPosition(&p);
    body->axis = p;
    body->radius = radius;
    body->low = p.y + centre - whole.radius + radius;
    body->high = p.y + centre + whole.radius - radius;
    if (body->low > body->high)
        body->low = body->high = p.y + centre;
    return true;
}

// What a body meets within a box about its way: the triangles of the level's
// sectors and of the scene's solid atomics (the node's own and `ignored`'s
// left out), and the bodies of the other animated actors near it whose
// collision set is on.
struct Gathering {
    GrSweepSet* set;
    W3dNode* self;
    const W3dNode* ignored;
    int solids = 0;  // the solid props numbered so far
};

struct AtomicGathering {
    Gathering* gathering;
    const kit::Matrix* placement;
    int solid = 0;  // the prop's number
};

kit::CollisionTriangle* GatherAtomicTriangle(const kit::Intersection*, kit::Atomic*, kit::CollisionTriangle* t, float,
                                             void* data)
{
    auto* g = static_cast<AtomicGathering*>(data);
    kit::V3d v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = g->placement ? kit::V3dTransformPoint(t->vertices[i], *g->placement) : t->vertices[i];
    g->gathering->set->AddTriangle(v[0], v[1], v[2], g->solid);
    return t;
}

kit::Atomic* GatherAtomic(const kit::Intersection* is, kit::WorldSector*, kit::Atomic* atomic, float, void* data)
{
    auto* g = static_cast<Gathering*>(data);
    if ((W3dGetAtomicCollision(atomic) & kW3dCollisionSolid) == 0)
        return atomic;
    W3dNode* owner = BkCast<W3dNode>(W3dGetAtomicOwner(atomic));
    if (!owner || owner == g->self || (g->ignored && Within(owner, g->ignored)))
        return atomic;
    kit::Frame* frame = atomic->GetFrame();
    AtomicGathering a{g, frame ? frame->GetLTM() : nullptr, ++g->solids};
    kit::AtomicForAllIntersections(atomic, *is, GatherAtomicTriangle, &a);
    return atomic;
}

// Whether the body reaches into the box.
bool BodyInBox(const GrCapsule& b, const kit::BBox& box)
{
    return b.axis.x + b.radius >= box.inf.x && b.axis.x - b.radius <= box.sup.x && b.high + b.radius >= box.inf.y &&
           b.low - b.radius <= box.sup.y && b.axis.z + b.radius >= box.inf.z && b.axis.z - b.radius <= box.sup.z;
}

// The other animated actors' bodies within the box.
void GatherBodies(GrActor* actor, const kit::BBox& box, GrSweepSet* set)
{
    W3dNode* node = actor->GetNode();
    GrSpy* spy = GrSpy::GetInstance();
    if (!spy)
        return;
    kit::V3d p;
    node->GetWorldPosition(&p);
    static std::vector<GrActor*> near;
    near.clear();
    spy->GetActorsNearPoint(near, p, kActorSearchDistance);
    for (GrActor* other : near) {
        if (other == actor || !BkIsKindOf<GrAnimActor>(other))
            continue;
        W3dNode* otherNode = other->GetNode();
        if (!otherNode || otherNode == node || !otherNode->GetCollisionSet().IsEnabled())
            continue;
        GrCapsule body;
        if (BodyOf(otherNode, &body) && BodyInBox(body, box))
            set->AddBody(body);
    }
}

// The level's own faces (its sectors', which never change while it stands)
// within a box, kept for the next gathers: a body moves by small steps,
// frame after frame, and what lies about its next step was mostly gathered
// for the last. A few boxes are kept (a body each, for the characters that
// move in turn), the least used given up first; a box is gathered with a
// margin about it when the body's middle lies within the box last asked for
// (a body walking on), so that the steps after it are answered from it; a
// gather away from it (a body put elsewhere, another body) takes only its
// own box.
class LevelFaces {
public:
    // The faces of the world's sectors within the box, added to `set`.
    void Add(kit::World* world, const kit::BBox& box, GrSweepSet* set)
    {
        const uint64_t serial = world->GetSerial();
        const bool walking = serial == m_lastSerial && Inside(m_last, (box.inf + box.sup) * 0.5f);
        m_last = box;
        m_lastSerial = serial;
        Kept* kept = Within(serial, box);
        if (!kept) {
            kept = &m_kept[0];
            for (Kept& k : m_kept)
                if (k.used < kept->used)
                    kept = &k;
            kept->serial = serial;
            kept->box = box;
            if (walking) {
                kept->box.inf = box.inf - kit::V3d{kMargin, kMargin, kMargin};
                kept->box.sup = box.sup + kit::V3d{kMargin, kMargin, kMargin};
            }
            kept->faces.Clear();
            kit::Intersection is;
            is.type = kit::IntersectionType::Box;
            is.box = kept->box;
            world->ForAllIntersections(is, Keep, &kept->faces);
        }
        kept->used = ++m_uses;
        for (const GrSweepTriangle& t : kept->faces.Triangles())
            if (t.sup.x >= box.inf.x && t.inf.x <= box.sup.x && t.sup.y >= box.inf.y && t.inf.y <= box.sup.y &&
                t.sup.z >= box.inf.z && t.inf.z <= box.sup.z)
                set->AddTriangle(t);
    }

private:
    // Boxes kept, and the margin a box near one kept is gathered with.
    static constexpr int kKept = 8;
    static constexpr float kMargin = 64.0f;
    static constexpr size_t kFacesKept = 512;
    struct Kept {
        uint64_t serial = 0;
        kit::BBox box{};
        GrSweepSet faces;
        uint64_t used = 0;
        // (Room for the faces of a box about a body made once, so that a box
        // gathered anew in a steady frame takes no memory.)
        Kept() { faces.Reserve(kFacesKept); }
    };

    static kit::CollisionTriangle* Keep(const kit::Intersection*, kit::WorldSector*, kit::CollisionTriangle* t, float,
                                        void* data)
    {
        static_cast<GrSweepSet*>(data)->AddTriangle(t->vertices[0], t->vertices[1], t->vertices[2]);
        return t;
    }
    Kept* Within(uint64_t serial, const kit::BBox& box)
    {
        for (Kept& k : m_kept)
            if (k.serial == serial && serial != 0 && k.box.inf.x <= box.inf.x && k.box.inf.y <= box.inf.y &&
                k.box.inf.z <= box.inf.z && k.box.sup.x >= box.sup.x && k.box.sup.y >= box.sup.y &&
                k.box.sup.z >= box.sup.z)
                return &k;
        return nullptr;
    }
    static bool Inside(const kit::BBox& box, const kit::V3d& p)
    {
        return p.x >= box.inf.x && p.x <= box.sup.x && p.z >= box.inf.z && p.z <= box.sup.z;
    }

    Kept m_kept[kKept];
    uint64_t m_uses = 0;
    // The box last asked for, and its world.
    kit::BBox m_last{};
    uint64_t m_lastSerial = 0;
};

LevelFaces& KeptLevelFaces()
{
    static LevelFaces faces;
    return faces;
}

// Everything the body may meet moving by `move` from where it stands, or
// being pushed up to `room` out of what it stands in (the level alone
// without `bodies`).
void Gather(GrActor* actor, const GrCapsule& body, const kit::V3d& move, float room, const W3dNode* ignored,
            GrSweepSet* set, bool bodies = true)
{
    set->Clear();
    W3dNode* node = actor->GetNode();
    const float reach = body.radius + room;
    kit::BBox box;
    box.inf = {std::min(body.axis.x, body.axis.x + move.x) - reach, body.low - body.radius - 1.0f,
               std::min(body.axis.z, body.axis.z + move.z) - reach};
    box.sup = {std::max(body.axis.x, body.axis.x + move.x) + reach, body.high + body.radius + 1.0f,
               std::max(body.axis.z, body.axis.z + move.z) + reach};
    if (kit::World* world = W3dGetSceneKitWorld(node->GetScene())) {
        KeptLevelFaces().Add(world, box, set);
        kit::Intersection is;
        is.type = kit::IntersectionType::Box;
        is.box = box;
        Gathering g{set, node, ignored};
        world->ForAllAtomicIntersections(is, GatherAtomic, &g);
    }
    if (bodies)
        GatherBodies(actor, box, set);
}

// The least sideways move that takes the body out of what it stands in
// (zero when it stands clear, or when no move clears it all); of ways out
// about as short, the one `toward` goes. No way out takes the axis across a
// face of the level, nor goes further in all than `reach`: the set holds
// what lies within that of the body, and past it a way out would be judged
// blind (between two faces almost back to back, a wall's end and a pillar's
// corner with a gap narrower than the body between them, the move that
// clears both ran metres out along the gap, through whatever stood there,
// the courtyard's wall too).
// Out of other bodies it goes at most `budget` (0: their overlaps are left
// as they are); `inBody` tells whether it stood in one.
kit::V3d WayOut(const GrSweepSet& set, const GrCapsule& body, const kit::V3d& toward, float budget, float reach,
                bool* inBody = nullptr)
{
    kit::V3d out{0.0f, 0.0f, 0.0f};
    static std::vector<GrOverlap> overlaps;
    for (int pass = 0; pass < kWayOutPasses; ++pass) {
        overlaps.clear();
        const GrCapsule here = body.Moved(out);
        set.Overlaps(here, &overlaps, budget > 0.0f, toward);
        bool bodies = false;
        for (GrOverlap& o : overlaps) {
            o.depth += kSkin;
            if (o.body) {
                o.depth = std::min(o.depth, budget);
                bodies = true;
            }
        }
        if (overlaps.empty())
            break;
        if (bodies && inBody)
            *inBody = true;
        kit::V3d x;
        // (What the test reads is reached through one pointer: a callable
        // that small is kept without allocating.)
        const struct {
            const kit::V3d& out;
            float reach;
            const GrSweepSet& set;
            const GrCapsule& here;
        } state{out, reach, set, here};
        const auto* k = &state;
        const std::function<bool(const kit::V3d&)> allowed = [k](const kit::V3d& m) {
            return FlatLength(k->out + m) <= k->reach && !k->set.Crosses(k->here, m);
        };
        if (!GrLeastWayOut(overlaps, toward, &x, allowed))
            break;
        out = out + x;
        if (bodies)
            budget = std::max(budget - FlatLength(x), 0.0f);
    }
    return out;
}

// The nearest place where the body, wedged, stands clear: looked for
// outward, what stands within `room` of it gathered into `set` first and
// further about each time none lies within the room (see
// GrNearestClearPlace): one with room to walk on from there, reached over
// ground the body may stand on. False where none lies within
// kFarthestClearPlace.
bool NearestClearPlace(GrActor* actor, const GrCapsule& body, const kit::V3d& toward, float room,
                       const W3dNode* ignored, bool bodies, GrSweepSet* set, kit::V3d* out)
{
    kit::V3d p;
    actor->GetNode()->GetWorldPosition(&p);
    const float walk = kWalkOnWidths * 2.0f * body.radius;
    // (Reached through one pointer: kept without allocating.)
    const struct {
        GrActor* actor;
        kit::V3d p;
        float walk;
        const GrCapsule& body;
        const GrSweepSet* set;
    } state{actor, p, walk, body, set};
    const auto* c = &state;
    const std::function<bool(const kit::V3d&)> acceptable = [c](const kit::V3d& move) {
        if (!GrDofGroundAlong(c->actor, c->p, kit::V3d{move.x, 0.0f, move.z}, 0.0f, nullptr))
            return false;
        const GrCapsule there = c->body.Moved(move);
        const kit::V3d at{c->p.x + move.x, c->p.y, c->p.z + move.z};
        for (int k = 0; k < 8; ++k) {
            const float a = float(k) * 0.78539816f;
            const kit::V3d way{c->walk * std::cos(a), 0.0f, c->walk * std::sin(a)};
            float t = 1.0f;
            kit::V3d n;
            // Nothing in the way, and ground the feet take all along it (a
            // bench's seat bears the body's sweep, not its feet).
            if (!c->set->FirstContact(there, way, &t, &n) && GrDofGroundAlong(c->actor, at, way, 0.0f, nullptr))
                return true;
        }
        return false;
    };
    for (float from = 0.0f; from < kFarthestClearPlace; from = room, room *= kWedgedRoomGrowth) {
        room = std::min(room, kFarthestClearPlace);
        Gather(actor, body, kit::V3d{0.0f, 0.0f, 0.0f}, room + walk, ignored, set, bodies);
        if (GrNearestClearPlace(*set, body, toward, from, room, bodies, acceptable, out))
            return true;
    }
    return false;
}

// The move `s` swept from `from`: up to the first thing it meets, then what
// is left of it along that thing's surface, up to `planes` surfaces (at most
// kPlanes; 1: no slide); a move along a surface that then goes into one met
// before (a corner) stops there.
kit::V3d Slide(const GrSweepSet& set, const GrCapsule& body, const kit::V3d& from, const kit::V3d& s, int planes)
{
    kit::V3d at = from;
    kit::V3d remaining = Flat(s);
    kit::V3d met[kPlanes];
    int count = 0;
    for (int i = 0; i < planes; ++i) {
        const float length = FlatLength(remaining);
        if (!(length > 1.0e-4f))
            break;
        float t = 1.0f;
        kit::V3d n;
        bool metBody = false;
        if (!set.FirstContact(body.Moved(at), remaining, &t, &n, &metBody)) {
            at = at + remaining;
            break;
        }
        const kit::V3d way = remaining * (1.0f / length);
        // Short of the touch by the skin along its push.
        const float approach = std::max(-kit::V3dDot(way, n), 0.1f);
        const float travel = std::max(t * length - kSkin / approach, 0.0f);
        at = at + way * travel;
        if (metBody && approach >= kHeadOnBodyCosine)
            break;
        kit::V3d left = way * (length - travel);
        left = left - n * kit::V3dDot(left, n);
        met[count++] = n;
        bool corner = kit::V3dDot(left, s) < 0.0f;
        for (int k = 0; k + 1 < count && !corner; ++k)
            corner = kit::V3dDot(left, met[k]) < -1.0e-4f * FlatLength(left);
        if (corner)
            break;
        remaining = left;
    }
    return at;
}

// The sideways move the body takes for `step`: out of what it stands in,
// then swept and slid. Zero without a body. Out of another body it is in, a
// step goes no further in all than its own length (a body put down, a zero
// step, comes out of it whole): it is walked out of it, not thrown; without
// `bodies` the others are not looked at.
kit::V3d Carry(GrActor* actor, const kit::V3d& step, const W3dNode* ignored, int planes = kPlanes,
               bool bodies = true, bool grounded = true)
{
    W3dNode* node = actor->GetNode();
    GrCapsule body;
    const kit::V3d s = Flat(step);
    if (!BodyOf(node, &body))
        return s;
    // What the step may meet, slid along what it meets any way up to its
    // length; where the body stands in something, also what a way out of it
    // may reach.
    static GrSweepSet set;
    static std::vector<GrOverlap> standing;
    const float length = FlatLength(s);
    const float room = 2.0f * body.radius;
    Gather(actor, body, s, std::min(length + kSkin + kGrTouchTolerance, room), ignored, &set, bodies);
    standing.clear();
    set.Overlaps(body, &standing, bodies, s);
    if (!standing.empty())
        Gather(actor, body, s, room, ignored, &set, bodies);
    bool inBody = false;
    const float budget = !bodies ? 0.0f : length > 0.0f ? length : kFarthest;
    kit::V3d out = WayOut(set, body, s, budget, room, &inBody);
    if (!standing.empty() && !(FlatLength(out) > 0.0f)) {
        // No way out within the body's width (wedged in a gap narrower than
        // it, between a drum and a wall): looked for along the gap with
        // what stands further about it gathered to judge it by.
        Gather(actor, body, s, kWideRoom * room, ignored, &set, bodies);
        inBody = false;
        out = WayOut(set, body, s, budget, kWideRoom * room, &inBody);
    }
    // Wedged on the ground where no least move clears the level about it
    // (two faces almost back to back, a pocket between props and a wall):
    // out to the nearest place where it stands clear, however far it has to
    // look. (Off the ground, in a jump's flight or on a climb, it comes out
    // where it lands.)
    bool searched = false;
    if (grounded && !standing.empty() && !set.StandsClear(body.Moved(out), false)) {
        kit::V3d place;
        if (NearestClearPlace(actor, body, s, kWideRoom * room, ignored, bodies, &set, &place)) {
            out = place;
            inBody = false;
            searched = true;
        }
    }
    // As far as the step itself goes that way out, it is the way out: the
    // two are not taken one after the other. (Not a clear place searched
    // for: short of it the body is still wedged, and the step goes on from
    // there.)
    float outLength = FlatLength(out);
    if (outLength > 0.0f && !searched) {
        const kit::V3d way = out * (1.0f / outLength);
        const float along = std::min(std::max(kit::V3dDot(s, way), 0.0f), outLength);
        out = out - way * along;
        outLength = FlatLength(out);
    }
    // Out of another body, the way out is part of the step's length.
    kit::V3d rest = s;
    if (inBody && length > 0.0f)
        rest = s * std::max(1.0f - outLength / length, 0.0f);
    // A way out longer than what was gathered for: gathered again about it.
    if (outLength > body.radius)
        Gather(actor, body.Moved(out), s, room, ignored, &set, bodies);
    const kit::V3d at = Slide(set, body, out, rest, planes);
    // What the sweep passed as ground can rise into a wall along the way
    // (the side of a ramp beside the feet): where it ends in it, the body
    // comes out of it the least way.
    return at + WayOut(set, body.Moved(at), s, 0.0f, room);
}

// The edge of the floor triangle `corners` by which the sideways move `s`
// from `from` leaves it, crossing its line at a fraction of the move between
// `first` and `last` (about): true with the edge's inward unit normal
// (sideways, towards the triangle) and a point of it; of edges crossed
// there, the one crossed first.
bool EdgeLeft(const kit::V3d corners[3], const kit::V3d& from, const kit::V3d& s, float first, float last,
              kit::V3d* inward, kit::V3d* on)
{
    const float length = FlatLength(s);
    const float slack = kSkin / length;
    float best = 0.0f;
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        const kit::V3d a = Flat(corners[i]), b = Flat(corners[(i + 1) % 3]), c = Flat(corners[(i + 2) % 3]);
        const kit::V3d e = b - a;
        const float ee = kit::V3dDot(e, e);
        if (!(ee > 1.0e-6f))
            continue;
        kit::V3d n{-e.z, 0.0f, e.x};
        if (kit::V3dDot(n, c - a) < 0.0f)
            n = n * -1.0f;
        n = n * (1.0f / std::sqrt(ee));
        // Leaving: the move goes out across the edge's line.
        const float out = kit::V3dDot(s, n);
        if (!(out < 0.0f))
            continue;
        const float t = kit::V3dDot(Flat(from) - a, n) / -out;
        if (t < first - slack || t > last + slack)
            continue;
        const float u = kit::V3dDot(Flat(from) + s * t - a, e) / ee;
        if (u < -slack || u > 1.0f + slack)
            continue;
        if (!found || t < best) {
            found = true;
            best = t;
            *inward = n;
            *on = a;
        }
    }
    return found;
}

// Where the ground refuses the end of the swept move `move` (no ground within
// the feet's reach past a ledge, ground too steep or forbidden), the body
// goes up to the edge of the ground that bears it, a skin short of it, and
// what is left of the move on along that edge, swept again, as along a wall
// (up to `planes` edges in turn; 1: up to the edge only). A walk that leans
// over the ramp's side goes on up the ramp; one straight at the edge stops
// at it, whatever the length of its steps. True with the node on the ground
// where the body ends and `move` the sideways move there from `p0`; false,
// the node back at `p0`, where it gets nowhere. `factor`: the ground probe's
// reach factor for the whole move; the level alone without `bodies`.
bool AlongGroundEdge(GrActor* actor, const kit::V3d& p0, kit::V3d* move, float factor, const W3dNode* ignored,
                     int planes, bool bodies)
{
    W3dNode* node = actor->GetNode();
    float height = 0.0f;
    if (!GrDofGroundAt(actor, p0, factor, &height))
        return false;
    const kit::V3d wanted = Flat(*move);
    kit::V3d here = p0;
    kit::V3d s = wanted;  // refused where it ends
    for (int i = 0; i < planes; ++i) {
        // The last of the move the ground bears, and the triangle there.
        float lo = 0.0f, hi = 1.0f;
        for (int k = 0; k < kEdgeHalvings; ++k) {
            const float mid = 0.5f * (lo + hi);
            (GrDofGroundAlong(actor, here, s * mid, factor, nullptr) ? lo : hi) = mid;
        }
        kit::V3d corners[3];
        if (!GrDofGroundAlong(actor, here, s * lo, factor, nullptr, corners))
            break;
        // The edge it leaves that triangle by, where the ground ends; none
        // there (the ground ends at no edge of it: a higher surface over it):
        // the body goes as far as the ground bears it.
        kit::V3d inward, on;
        float stop = lo;
        const bool edge = EdgeLeft(corners, here, s, lo, hi, &inward, &on);
        if (edge) {
            const float inside = kit::V3dDot(Flat(here) - on, inward);
            stop = std::clamp((inside - kSkin) / -kit::V3dDot(s, inward), 0.0f, 1.0f);
        }
        kit::V3d to = Carry(actor, s * stop, ignored, planes, bodies);
        if (!GrDofGroundAlong(actor, here, to, factor, &height)) {
            to = Carry(actor, s * lo, ignored, planes, bodies);
            if (!GrDofGroundAlong(actor, here, to, factor, &height))
                break;
        }
        here = here + to;
        here.y = height;
        node->SetWorldPosition(here);
        if (!edge || i + 1 >= planes)
            break;
        // The rest along the edge, a skin inside it; a corner (the rest
        // against the step) stops it.
        const kit::V3d rest = s * (1.0f - stop);
        const kit::V3d along{inward.z, 0.0f, -inward.x};
        const kit::V3d slid = along * kit::V3dDot(rest, along) +
                              inward * std::max(kSkin - kit::V3dDot(Flat(here) - on, inward), 0.0f);
        if (!(kit::V3dDot(slid, wanted) > 0.0f))
            break;
        s = Carry(actor, slid, ignored, planes, bodies);
        if (!(FlatLength(s) > 0.1f * kSkin))
            break;
        if (GrDofGroundAlong(actor, here, s, factor, &height)) {
            here = here + s;
            here.y = height;
            break;
        }
    }
    *move = Flat(here - p0);
    if (!(FlatLength(*move) > 0.1f * kSkin)) {
        node->SetWorldPosition(p0);
        return false;
    }
    node->SetWorldPosition(here);
    return true;
}

// How deep the body the node carries now stands in what is about it (0
// clear; the level alone without `bodies`).
float DepthHere(GrActor* actor, const W3dNode* ignored, bool bodies)
{
    GrCapsule body;
    if (!BodyOf(actor->GetNode(), &body))
        return 0.0f;
    static GrSweepSet set;
    Gather(actor, body, kit::V3d{0.0f, 0.0f, 0.0f}, body.radius, ignored, &set, bodies);
    static std::vector<GrOverlap> overlaps;
    overlaps.clear();
    set.Overlaps(body, &overlaps);
    float deepest = 0.0f;
    for (const GrOverlap& o : overlaps)
        deepest = std::max(deepest, o.depth);
    return deepest;
}

}  // namespace

BkInt32 GrGetBody(W3dNode* node, GrCapsule* body) { return node && body && BodyOf(node, body) ? 1 : 0; }

void GrGatherAbout(GrActor* actor, const GrCapsule& body, float reach, GrSweepSet* set)
{
    if (actor && actor->GetNode() && set)
        Gather(actor, body, kit::V3d{0.0f, 0.0f, 0.0f}, reach, nullptr, set);
}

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
        if (other == actor || !BkIsKindOf<GrAnimActor>(other))
            continue;
        W3dNode* otherNode = other->GetNode();
        if (otherNode && W3dCollideSets(&node->GetCollisionSet(), &otherNode->GetCollisionSet(), 0, -1))
            return 1;
    }
    return 0;
}

// The contact move with at most `planes` surfaces slid along; the level
// alone without `bodies`. With `settled`, when the ground snap of the step it
// answers is the one it made last (the same offset from the same place, the
// level as it was), the node is put where that snap put it, and `*settled`
// says so: the snap need not be asked again.
static BkInt32 ContactMove(GrActor* actor, kit::V3d* step, float speed, const W3dNode* ignored, int planes,
                           bool bodies = true, bool* settled = nullptr)
{
    if (settled)
        *settled = false;
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || !step || !Sweepable(*step)) {
        if (step)
            *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 0;
    }
    kit::V3d p0;
    node->GetWorldPosition(&p0);
    kit::V3d move = Carry(actor, *step, ignored, planes, bodies);
    move.y = step->y;
    // Onto the ground where it ends; where the ground refuses it, up to the
    // ground's edge and along it.
    kit::V3d snapped;
    BkInt32 grounded = Finite(move) ? GrDofSurfaceTarget(actor, &move, speed, &snapped, true) : 0;
    if (!grounded && Finite(move) && FlatLength(move) > 0.0f &&
        AlongGroundEdge(actor, p0, &move, speed > 0.0f ? kit::V3dLength(move) / speed : 0.0f, ignored, planes,
                        bodies)) {
        // What it answers is snapped as the step itself would be (from the
        // start, the reach of its own length): a step the snap then refuses
        // is refused here.
        node->SetWorldPosition(p0);
        move.y = step->y;
        grounded = GrDofSurfaceTarget(actor, &move, speed, &snapped, true);
    }
    // Whether the node would stand where that snap puts it, for `move` (the
    // node stands where the snap was asked from until then).
    bool snappedLast = grounded != 0;
    if (grounded && std::fabs(snapped.y - p0.y) > kSkin) {
        // Down a ledge or up a step the body stands at another height than
        // the one it was swept at: beside the ledge it came down, it comes
        // out of its side the least way (sideways, and onto the ground
        // there).
        snappedLast = false;
        node->SetWorldPosition(snapped);
        kit::V3d out = Carry(actor, kit::V3d{0.0f, 0.0f, 0.0f}, ignored, kPlanes, false);
        if (FlatLength(out) > 0.0f && GrDofSurfaceProbe(actor, &out, speed))
            move = move + out;
        // Where no way out clears it (come down between a trough's side
        // and a wall, narrower than the body), the body does not go
        // there: it stays, no deeper in anything than it stood.
        const float there = DepthHere(actor, ignored, bodies);
        if (there > kGrTouchTolerance) {
            node->SetWorldPosition(p0);
            if (there > DepthHere(actor, ignored, bodies) + kGrTouchTolerance)
                move = kit::V3d{0.0f, 0.0f, 0.0f};
        }
        node->SetWorldPosition(p0);
    }
    if (!grounded) {
        *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 0;
    }
    step->x = move.x;
    step->z = move.z;
    if (settled && snappedLast) {
        // The snap of the step asked again would start from where the node
        // stands now, and give what it gave.
        node->SetWorldPosition(snapped);
        *settled = true;
    }
    return 1;
}

BkInt32 GrComputeContactMove(GrActor* actor, kit::V3d* step, float speed, const W3dNode* ignored)
{
    return ContactMove(actor, step, speed, ignored, kPlanes);
}

BkInt32 GrComputeStraightMove(GrActor* actor, kit::V3d* step, float speed, const W3dNode* ignored)
{
    return ContactMove(actor, step, speed, ignored, 1);
}

BkInt32 GrComputeLevelStraightMove(GrActor* actor, kit::V3d* step, float speed)
{
    return ContactMove(actor, step, speed, nullptr, 1, false);
}

BkInt32 GrTakeContactMove(GrActor* actor, kit::V3d* step, float speed, BkInt32 straight, const W3dNode* ignored)
{
    bool settled = false;
    if (!ContactMove(actor, step, speed, ignored, straight ? 1 : kPlanes, true, &settled))
        return 0;
    return settled ? 1 : GrDofSurfaceProbe(actor, step, speed, true);
}

BkInt32 GrComputeSweptMove(GrActor* actor, kit::V3d* step, const W3dNode* ignored)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || !step || !Sweepable(*step)) {
        if (step)
            *step = kit::V3d{0.0f, 0.0f, 0.0f};
        return 0;
    }
    const kit::V3d move = Carry(actor, *step, ignored, kPlanes, true, false);
    step->x = move.x;
    step->z = move.z;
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
    GrCapsule body;
    BkInt32 blocked = 0;
    if (BodyOf(node, &body)) {
        // The level alone: other characters are no part of the test.
        static GrSweepSet level;
        Gather(actor, body, kit::V3d{0.0f, 0.0f, 0.0f}, 0.0f, nullptr, &level, false);
        std::vector<GrOverlap> overlaps;
        level.Overlaps(body, &overlaps);
        blocked = overlaps.empty() ? 0 : 1;
    }
    node->SetWorldPosition(p0);
    return blocked;
}
