/*
 * Finds what lines, rays and spheres meet in a scene, and builds ground height, line of sight and
 * collision set contacts on top. A query describes its shape in a kit::Intersection and hands it
 * to the world or to one atomic; callbacks collect hits or volumes through a small struct passed
 * as void*, and the choice among them is made afterwards. Line hits carry a fraction of the tested
 * line, which callers scale to units. Line queries and scene contacts keep their results behind
 * m_computed, so they need a Clear before reuse. Working lists are leased, which lets one query
 * run inside another.
 */
#include "wcollision.h"

#include "bklink.h"
#include "bkprofiler.h"
#include "bkvector.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wcollisionscratch.h"
#include "wcollisionset.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <algorithm>
#include <cmath>
#include <memory>

BK_LINK_HOOK(wcollision)

namespace {

BkProfiler g_profileBsp("COLL_WITH_BSP");
BkProfiler g_profileAtomics("COLL_WITH_ATOMICS");

// Serves both as a length in world units and as a margin between hit fractions, so changing it
// affects nearest-hit choices as well as the overlap tests.
constexpr float kTolerance = 0.01f;
// How far along its line a line of sight starts from its viewer's point.
constexpr float kViewerStandOff = 4.0f;
constexpr BkInt32 kMaxPasses = 255;

using wcollision::Lease;
using wcollision::ScratchStack;

// The nearest hit of one atomic on the current ray. The owner is set by RayCastAtomic, which drops
// atomics without a node, and distance repeats the hit's line fraction.
struct Candidate {
    WCollisionHit hit;
    kit::Atomic* atomic = nullptr;
    W3dNode* owner = nullptr;
    float distance = 0.0f;
};

// atomicHits is emptied for each atomic tested, while candidates and sectorHits gather over the
// whole cast. W3dRayCast keeps pointers into the latter two once its passes are done, so neither
// may grow after that.
struct RayScratch {
    std::vector<Candidate> candidates;
    std::vector<WCollisionHit> sectorHits;
    std::vector<WCollisionHit> atomicHits;
};

ScratchStack<RayScratch>& RayScratches()
{
    static ScratchStack<RayScratch> stack;
    return stack;
}

// The shared query of the cached ground query, one per nesting depth.
ScratchStack<WLineQuery>& GroundQueries()
{
    static ScratchStack<WLineQuery> stack;
    return stack;
}

// One axis has to differ by more than the tolerance. A line of 0.009 on each axis is refused
// although its length is about 0.016.
bool LongerThanTolerance(const kit::Line& line)
{
    return std::fabs(line.end.x - line.start.x) > kTolerance || std::fabs(line.end.y - line.start.y) > kTolerance ||
           std::fabs(line.end.z - line.start.z) > kTolerance;
}

// Copies the index, normal and distance out of the reported triangle, but keeps plain pointers to
// the atomic, sector and scene: a stored hit is usable only while those exist. m_onAtomic decides
// whether the index is later read against the atomic's geometry or the sector.
WCollisionHit MakeHit(WScene* scene, const kit::CollisionTriangle* t, float distance, kit::Atomic* atomic,
                      kit::WorldSector* sector)
{
    WCollisionHit hit;
    hit.m_scene = scene;
    hit.m_triangleIndex = t->index;
    hit.m_distance = distance;
    hit.m_normal = t->normal;
    hit.m_onAtomic = atomic ? 1 : 0;
    hit.m_atomic = atomic;
    hit.m_sector = sector;
    return hit;
}

W3dNode* OwnerNode(kit::Atomic* atomic) { return BkCast<W3dNode>(W3dGetAtomicOwner(atomic)); }

// --- hit collection ------------------------------------------------------

struct HitSink {
    // Travels through the callbacks' void* argument, so the callback and the struct given with it
    // must agree on this type.
    std::vector<WCollisionHit>* hits;
    WScene* scene;
    kit::WorldSector* sector;  // recorded with atomic hits
};

kit::CollisionTriangle* AppendSectorHit(const kit::Intersection*, kit::WorldSector* sector, kit::CollisionTriangle* t,
                                        float distance, void* data)
{
    auto* sink = static_cast<HitSink*>(data);
    sink->hits->push_back(MakeHit(sink->scene, t, distance, nullptr, sector));
    return t;
}

// Ascending distances; a new hit goes before the equal ones.
kit::CollisionTriangle* InsertSectorHitSorted(const kit::Intersection*, kit::WorldSector* sector,
                                              kit::CollisionTriangle* t, float distance, void* data)
{
    auto* sink = static_cast<HitSink*>(data);
    // Keeping the list sorted puts the nearest sector hit at the front, which W3dRayCast relies on
    // in modes other than 0 and 1, where the first entry is kept.
    auto at = std::lower_bound(sink->hits->begin(), sink->hits->end(), distance,
                               [](const WCollisionHit& h, float d) { return h.m_distance < d; });
    sink->hits->insert(at, MakeHit(sink->scene, t, distance, nullptr, sector));
    return t;
}

kit::CollisionTriangle* AppendAtomicHit(const kit::Intersection*, kit::Atomic* atomic, kit::CollisionTriangle* t,
                                        float distance, void* data)
{
    auto* sink = static_cast<HitSink*>(data);
    sink->hits->push_back(MakeHit(sink->scene, t, distance, atomic, sink->sector));
    return t;
}

kit::CollisionTriangle* FlagSectorTriangle(const kit::Intersection*, kit::WorldSector*, kit::CollisionTriangle*, float,
                                           void* data)
{
    *static_cast<BkInt32*>(data) = 1;
    // One triangle settles a yes or no question, so null is answered here, where the collecting
    // callbacks answer the triangle.
    return nullptr;
}

kit::CollisionTriangle* FlagAtomicTriangle(const kit::Intersection*, kit::Atomic*, kit::CollisionTriangle*, float,
                                           void* data)
{
    *static_cast<BkInt32*>(data) = 1;
    return nullptr;
}

// Whether a triangle of the atomic lies in the sphere.
BkInt32 AtomicMeetsSphere(kit::Atomic* atomic, const kit::Sphere& sphere)
{
    kit::Intersection is;
    is.type = kit::IntersectionType::Sphere;
    is.sphere = sphere;
    BkInt32 met = 0;
    // The callback writes through a BkInt32 pointer, so the flag must keep that type.
    kit::AtomicForAllIntersections(atomic, is, FlagAtomicTriangle, &met);
    return met;
}

// --- line queries: the atomic half ----------------------------------------

struct LineAtomicWalk {
    WLineQuery* query;
    std::vector<WCollisionHit>* hits;
    WScene* scene;
};

kit::Atomic* LineQueryAtomic(const kit::Intersection* is, kit::WorldSector* sector, kit::Atomic* atomic, float,
                             void* data)
{
    auto* walk = static_cast<LineAtomicWalk*>(data);
    // An atomic takes part only when its collision bits share at least one with the query's mask.
    // Answering the atomic either way lets the walk carry on to the next one.
    if ((W3dGetAtomicCollision(atomic) & walk->query->GetSeen()) == 0)
        return atomic;
    HitSink sink{walk->hits, walk->scene, sector};
    kit::AtomicForAllIntersections(atomic, *is, AppendAtomicHit, &sink);
    return atomic;
}

// --- ray casts ------------------------------------------------------------

struct RayWalk {
    RayScratch* scratch;
    WScene* scene;
    W3dNode* excluded;
};

kit::Atomic* RayCastAtomic(const kit::Intersection* is, kit::WorldSector* sector, kit::Atomic* atomic, float,
                           void* data)
{
    auto* walk = static_cast<RayWalk*>(data);
    W3dNode* owner = OwnerNode(atomic);
    // Needs a scene node as owner: a WBillboardBase quad names itself as its atomic's owner and is
    // no node, so rays pass through it.
    if (!owner || owner == walk->excluded || W3dIsCameraOnlyAtomic(atomic))
        return atomic;
    std::vector<WCollisionHit>& hits = walk->scratch->atomicHits;
    hits.clear();
    HitSink sink{&hits, walk->scene, sector};
    kit::AtomicForAllIntersections(atomic, *is, AppendAtomicHit, &sink);
    // Each atomic contributes at most one candidate, so the choice in W3dRayCast is between
    // atomics and not between triangles.
    if (const WCollisionHit* nearest = W3dFindNearestHit(hits)) {
        Candidate c;
        c.hit = *nearest;
        c.atomic = atomic;
        c.owner = owner;
        c.distance = nearest->m_distance;
        walk->scratch->candidates.push_back(c);
    }
    return atomic;
}

// Whether `value` replaces `current` in the reverse mode's rule.
bool Replaces(BkInt32 reverse, float value, float current)
{
    // Strict comparisons keep the earlier of two equal values. For modes other than 0 and 1 the
    // answer is false, so the first entry found stays chosen.
    if (reverse == 0)
        return std::fabs(value) < std::fabs(current);
    if (reverse == 1)
        return std::fabs(value) > std::fabs(current);
    return false;
}

}  // namespace

// --- hits ------------------------------------------------------------------

void WCollisionHit::Clear()
{
    // The normal is left as it was; it has meaning only once a hit has been filled in.
    m_scene = nullptr;
    m_triangleIndex = 0;
    m_distance = 0.0f;
    m_onAtomic = 0;
    m_atomic = nullptr;
    m_sector = nullptr;
}

void WCollisionHit::GetNormal(kit::V3d* out) const
{
    if (!out)
        return;
    // An atomic's normal is stored in the atomic's own space and is turned by its frame's matrix
    // as it stands now, so the answer follows an atomic that moved after the hit. A sector's
    // normal is returned as stored.
    kit::Frame* frame = m_onAtomic && m_atomic ? m_atomic->GetFrame() : nullptr;
    *out = frame ? kit::V3dTransformVector(m_normal, *frame->GetLTM()) : m_normal;
}

BkInt32 WCollisionHit::GetTriangle(kit::V3d out[3]) const
{
    // Corners are worked out from the current geometry and frame, not from the moment of the hit.
    // The index is checked against the geometry first, and on that failure the output is left
    // untouched.
    if (m_onAtomic) {
        kit::Geometry* g = m_atomic ? m_atomic->GetGeometry() : nullptr;
        const kit::MorphTarget* target = g ? g->GetMorphTarget(0) : nullptr;
        if (!target || !target->positions || m_triangleIndex < 0 || m_triangleIndex >= g->TriangleCount())
            return 0;
        const kit::Triangle& t = g->GetTriangles()[m_triangleIndex];
        kit::Frame* frame = m_atomic->GetFrame();
        for (int i = 0; i < 3; ++i) {
            const kit::V3d& p = target->positions[t.v[i]];
            out[i] = frame ? kit::V3dTransformPoint(p, *frame->GetLTM()) : p;
        }
        return 1;
    }
    return m_sector && m_sector->GetTriangle(m_triangleIndex, out) ? 1 : 0;
}

BkUInt32* WCollisionHit::GetTriangleData(const WCollisionHit* hit)
{
    // Takes the hit as an argument instead of being called on it, because W3dRayCast passes null
    // here when nothing was met.
    if (!hit)
        return nullptr;
    if (hit->m_onAtomic)
        return hit->m_atomic ? W3dGetTriangleWord(hit->m_atomic->GetGeometry(), hit->m_triangleIndex) : nullptr;
    return hit->m_sector ? W3dGetTriangleWord(hit->m_sector, hit->m_triangleIndex) : nullptr;
}

const WCollisionHit* W3dFindNearestHit(const WCollisionHit* first, const WCollisionHit* last)
{
    if (!first || first == last)
        return nullptr;
    const WCollisionHit* nearest = first;
    // A later hit has to be smaller by more than 0.01 to take over, so near ties go to the earlier
    // one: after 0.500, a hit at 0.495 is ignored and one at 0.480 replaces it.
    for (const WCollisionHit* h = first + 1; h != last; ++h)
        if (h->m_distance < nearest->m_distance - kTolerance)
            nearest = h;
    return nearest;
}

const WCollisionHit* W3dFindNearestHit(const std::vector<WCollisionHit>& hits)
{
    return hits.empty() ? nullptr : W3dFindNearestHit(hits.data(), hits.data() + hits.size());
}

// --- line queries ------------------------------------------------------------

void WBspLineQuery::Clear()
{
    m_hits.clear();
    m_computed = 0;
}

WBspLineQuery* WBspLineQuery::SetLine(const kit::Line& line, WScene* scene)
{
    // Does not drop earlier results: on a query that has already run, Run would go on answering
    // the old line's hits until Clear is called.
    m_line = line;
    m_scene = scene;
    return this;
}

bool WBspLineQuery::RunSectors()
{
    // A line too short to test leaves m_computed at 0, so Run tries again next time. A scene
    // without a kit world does count as computed, with no hits.
    if (!LongerThanTolerance(m_line))
        return false;
    if (kit::World* world = W3dGetSceneKitWorld(m_scene)) {
        kit::Intersection is;
        is.type = kit::IntersectionType::Line;
        is.line = m_line;
        HitSink sink{&m_hits, m_scene, nullptr};
        world->ForAllIntersections(is, AppendSectorHit, &sink);
    }
    m_computed = 1;
    return true;
}

const std::vector<WCollisionHit>& WBspLineQuery::Run()
{
    if (!m_computed)
        RunSectors();
    return m_hits;
}

const std::vector<WCollisionHit>& WLineQuery::Run()
{
    if (m_computed)
        return m_hits;
    g_profileBsp.Start();
    // RunSectors already marks the query as computed, so the atomic half below has to follow in
    // this same call; a later Run returns at once. Atomic hits are appended after the sector hits,
    // and the list as a whole is not sorted by distance.
    const bool tested = RunSectors();
    g_profileBsp.Stop();
    if (!tested)
        return m_hits;
    g_profileAtomics.Start();
    if (kit::World* world = W3dGetSceneKitWorld(m_scene)) {
        kit::Intersection is;
        is.type = kit::IntersectionType::Line;
        is.line = m_line;
        LineAtomicWalk walk{this, &m_hits, m_scene};
        world->ForAllAtomicIntersections(is, LineQueryAtomic, &walk);
    }
    g_profileAtomics.Stop();
    return m_hits;
}

// --- ray casts ---------------------------------------------------------------

BkInt32 W3dRayCast(WScene* scene, const kit::V3d& start, const kit::V3d& direction, float length, kit::V3d* hitPoint,
                   W3dNode* excluded, BkUInt32** triangleData, WRayHitInfo* info, BkInt32 reverse, BkInt32 passLimit)
{
    Lease<RayScratch> scratch(RayScratches());
    scratch->candidates.clear();
    scratch->sectorHits.clear();
    kit::World* world = W3dGetSceneKitWorld(scene);
    // A limit of 0 or less still gives one pass.
    const BkInt32 passes = std::clamp(passLimit, BkInt32(1), kMaxPasses);

    // Each pass tests twice as far as the one before; the first covers
    // max(length, 20).
    float step = (length < 20.0f ? 20.0f : length) * 0.5f;
    kit::V3d delta;
    for (BkInt32 pass = 1; world; ++pass) {
        // The step was halved beforehand so that the first doubling restores it: a length of 50
        // tests 50, 100, 200 and so on, and a length of 5 tests 20, 40, 80. Each pass starts again
        // from the ray's start.
        step *= 2.0f;
        delta = direction * step;
        kit::Intersection is;
        is.type = kit::IntersectionType::Line;
        // Mode 1 runs the line backwards, from the far end to the start, so fractions there count
        // from the far end.
        is.line = reverse == 1 ? kit::Line{start + delta, start} : kit::Line{start, start + delta};
        if (LongerThanTolerance(is.line)) {
            RayWalk walk{&*scratch, scene, excluded};
            world->ForAllAtomicIntersections(is, RayCastAtomic, &walk);
            HitSink sink{&scratch->sectorHits, scene, nullptr};
            world->ForAllIntersections(is, InsertSectorHitSorted, &sink);
        }
        // Stops at the first pass that meets anything, so hits of different passes are never mixed
        // and one step value scales them all. Without a kit world the loop does not run and the
        // cast reports no hit.
        if (!scratch->candidates.empty() || !scratch->sectorHits.empty() || pass >= passes)
            break;
    }

    // Every hit comes from the last pass: the values are distances along it
    // (from its far end in the reverse mode).
    const Candidate* atomicChoice = nullptr;
    float atomicValue = 0.0f;
    for (const Candidate& c : scratch->candidates) {
        // Turns the line fraction into units: with a step of 40, a fraction of 0.25 is 10 units
        // along the line.
        const float value = step * c.distance;
        if (!atomicChoice || (c.owner && Replaces(reverse, value, atomicValue))) {
            atomicChoice = &c;
            atomicValue = value;
        }
    }
    const WCollisionHit* sectorChoice = nullptr;
    float sectorValue = 0.0f;
    for (const WCollisionHit& h : scratch->sectorHits) {
        const float value = step * h.m_distance;
        if (!sectorChoice || Replaces(reverse, value, sectorValue)) {
            sectorChoice = &h;
            sectorValue = value;
        }
    }

    // In modes 0 and 1 a tie goes to the sector, as the comparisons are strict. In other modes a
    // sector hit wins whenever there is one. When just one kind of hit exists, that one is taken.
    bool atomicWins = atomicChoice != nullptr;
    if (atomicChoice && sectorChoice) {
        if (reverse == 0)
            atomicWins = atomicValue < sectorValue;
        else if (reverse == 1)
            atomicWins = atomicValue > sectorValue;
        else
            atomicWins = false;
    }
    const bool hit = atomicChoice || sectorChoice;
    if (hit && hitPoint) {
        // In mode 1 the offset is measured back from the far end. With a step of 20, a hit 5 units
        // from the start has fraction 0.75 and value 15, and start + 20 - 15 lands on 5 again.
        const kit::V3d offset = direction * (atomicWins ? atomicValue : sectorValue);
        *hitPoint = reverse == 1 ? start + delta - offset : start + offset;
    }
    if (info) {
        // Only the hit record that matches m_kind is written; the other keeps whatever the caller
        // had in it, so m_kind has to be read first.
        info->m_node = nullptr;
        if (!hit) {
            info->m_kind = WRayHitInfo::kNothing;
        } else if (atomicWins) {
            info->m_kind = WRayHitInfo::kNodeHit;
            info->m_node = atomicChoice->owner;
            info->m_nodeHit = atomicChoice->hit;
        } else {
            info->m_kind = WRayHitInfo::kWorldHit;
            info->m_worldHit = *sectorChoice;
        }
    }
    if (triangleData) {
        const WCollisionHit* chosen = !hit ? nullptr : atomicWins ? &atomicChoice->hit : sectorChoice;
        *triangleData = WCollisionHit::GetTriangleData(chosen);
    }
    return hit ? 1 : 0;
}

BkInt32 W3dRayCastSegment(WScene* scene, const kit::V3d& from, const kit::V3d& to, kit::V3d* hitPoint,
                          W3dNode* excluded, WRayHitInfo* info, BkInt32 reverse)
{
    kit::V3d direction;
    // Makes a single pass, but that pass covers at least 20 units: for points 5 apart, a hit 12
    // units from the start is still reported although it lies beyond `to`.
    const float length = kit::V3dNormalize(&direction, to - from);
    return W3dRayCast(scene, from, direction, length, hitPoint, excluded, nullptr, info, reverse, 1);
}

BkInt32 W3dGetGroundHeight(WScene* scene, const kit::V3d& point, float range, W3dNode* excluded, float* height,
                           BkUInt32** triangleData, WRayHitInfo* info)
{
    kit::V3d hit;
    // Starts `range` above the point, so the first pass reaches down to the point itself when
    // range is 20 or more, and later passes go below it. With range 100 the fourteenth pass covers
    // 100 * 2^13 = 819200 units.
    const kit::V3d top{point.x, point.y + range, point.z};
    if (!W3dRayCast(scene, top, kit::V3d{0.0f, -1.0f, 0.0f}, range, &hit, excluded, triangleData, info, 0, 14))
        return 0;
    // Written only on success; W3dGetGroundHeightAt counts on a miss leaving its starting value
    // alone.
    if (height)
        *height = hit.y;
    return 1;
}

BkInt32 W3dGetGroundHeightCached(WScene* scene, const kit::V3d& point, float top, float bottom, float* height,
                                 BkUInt32** triangleData, WRayHitInfo* info, bool standable)
{
    Lease<WLineQuery> query(GroundQueries());
    // The leased query may still hold an earlier caller's hits, and SetLine does not discard them.
    query->Clear();
    query->SetLine(kit::Line{{point.x, point.y + top, point.z}, {point.x, point.y + bottom, point.z}}, scene);
    const WCollisionHit* nearest = nullptr;
    for (const WCollisionHit& hit : query->Run()) {
        kit::V3d normal;
        // Drops triangles that face downwards, such as the underside of a ceiling. A vertical one,
        // with a normal y of 0, still counts.
        if (standable && (hit.GetNormal(&normal), normal.y < 0.0f))
            continue;
        if (!nearest || hit.m_distance < nearest->m_distance - kTolerance)
            nearest = &hit;
    }
    if (!nearest) {
        if (info) {
            info->m_kind = WRayHitInfo::kNothing;
            info->m_node = nullptr;
        }
        if (triangleData)
            *triangleData = nullptr;
        return 0;
    }
    // The fraction runs from top to bottom, and bottom is an offset that is negative below the
    // point. With y = 10, top 1000 and bottom -1000, a fraction of 0.5 gives 10 + 1000 - 1000 =
    // 10.
    if (height)
        *height = point.y + top + nearest->m_distance * (bottom - top);
    if (info) {
        if (nearest->m_atomic) {
            info->m_kind = WRayHitInfo::kNodeHit;
            info->m_node = OwnerNode(nearest->m_atomic);
            info->m_nodeHit = *nearest;
        } else {
            info->m_kind = WRayHitInfo::kWorldHit;
            info->m_node = nullptr;
            info->m_worldHit = *nearest;
        }
    }
    if (triangleData)
        *triangleData = WCollisionHit::GetTriangleData(nearest);
    return 1;
}

float W3dGetGroundHeightAt(WScene* scene, const kit::V3d& point, float range, W3dNode* excluded)
{
    // Preset so that a point with no ground under it answers its own height.
    float height = point.y;
    W3dGetGroundHeight(scene, point, range, excluded, &height, nullptr, nullptr);
    return height;
}

// --- line of sight -----------------------------------------------------------

BkInt32 W3dIsNodeVisibleFromPoint(WScene* scene, W3dNode* node, const kit::V3d& point, W3dNode* excluded)
{
    // A viewer at no place (a coordinate that is no finite number) sees
    // nothing: a cast from it would meet nothing and see everything.
    if (!node || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return 0;
    WRayHitInfo info;
    info.m_nodeHit.Clear();
    info.m_worldHit.Clear();
    // By index: a cast may run code that changes the node's set.
    const std::vector<kit::Frame*>& frames = node->GetCollisionSet().GetVisibilityFrames();
    // One visible frame is enough, so the loop returns at the first success. A node with no
    // visibility frames falls through to not visible.
    for (size_t i = 0; i < frames.size(); ++i) {
        kit::Frame* frame = frames[i];
        const kit::V3d target = frame->GetLTM()->pos;
        if (BkMaxAxisDistance(target, point) <= kTolerance)
            return 1;
        // The cast starts a little above the point and a little along the
        // line: a viewer's frame stands on the floor (or a hair into a thin
        // slab lying on it, such as a grass bed), which the ray would
        // otherwise meet where it starts; a line that rises slowly (to a far
        // target) would still be inside the slab a few units along it.
        const kit::V3d base = point + kit::V3d{0.0f, kViewerStandOff, 0.0f};
        kit::V3d direction;
        const float length = kit::V3dNormalize(&direction, target - base);
        // A target this near counts as seen without a cast. It also ensures that the length passed
        // to the cast below is above zero once the stand-off has been taken away.
        if (length <= kViewerStandOff)
            return 1;
        const kit::V3d start = base + direction * kViewerStandOff;
        kit::V3d hit;
        if (!W3dRayCast(scene, start, direction, length - kViewerStandOff, &hit, excluded, nullptr, &info, 0, 1))
            return 1;
        // Meeting the node's own surface before its frame counts as seeing it.
        if (info.GetNode() == node)
            return 1;
        // The first pass reaches at least 20 units: what lies beyond the
        // frame does not hide it.
        if (BkDistance(hit, base) >= length - kTolerance)
            return 1;
    }
    return 0;
}

BkInt32 W3dIsNodeVisibleFromFrame(WScene* scene, W3dNode* node, kit::Frame* frame, W3dNode* excluded)
{
    // No frame means no viewer, which is answered as not visible.
    if (!frame)
        return 0;
    return W3dIsNodeVisibleFromPoint(scene, node, frame->GetLTM()->pos, excluded);
}

// --- volume tests ------------------------------------------------------------

BkInt32 W3dVolumeSpheresOverlap(const kit::Sphere& a, const kit::Sphere& b)
{
    // Compares the largest axis distance instead of the true one, which makes this a wide first
    // test: radii of 4 and 4 with centres 6 apart on every axis pass (6 < 7.99) although the true
    // distance is about 10.4. Callers follow it with a triangle test where the volume has an
    // atomic.
    return BkMaxAxisDistance(a.center, b.center) < a.radius + b.radius - kTolerance ? 1 : 0;
}

void WSetContacts::Clear()
{
    for (std::vector<Contact>& list : m_lists)
        list.clear();
    for (BkInt32& counter : m_counters)
        counter = 0;
}

void WSceneContacts::Clear()
{
    // The pending list holds plain volume pointers, so it is emptied together with the hits
    // computed from it. m_scene stays until the next W3dCollideSetWithScene.
    WSetContacts::Clear();
    m_hits.clear();
    m_computed = 0;
    m_pending.clear();
}

BkInt32 W3dCollideSets(WCollisionSet* a, WCollisionSet* b, BkInt32 levelA, BkInt32 levelB)
{
    if (!a || !b || !a->IsEnabled() || !b->IsEnabled())
        return 0;
    const std::vector<WCollisionVolume*>* listA = a->GetLevel(levelA);
    // Passing -1 for levelB means the same level as for the first set.
    const std::vector<WCollisionVolume*>* listB = b->GetLevel(levelB == -1 ? levelA : levelB);
    if (!listA || !listB)
        return 0;
    for (WCollisionVolume* va : *listA) {
        const kit::Sphere sphereA = va->GetWorldSphere();
        for (WCollisionVolume* vb : *listB) {
            if (!W3dVolumeSpheresOverlap(sphereA, vb->GetWorldSphere()))
                continue;
            // The triangle test looks at the second set's atomics against the first set's spheres,
            // not the reverse, so swapping the two sets can change the answer.
            if (!vb->m_atomic || AtomicMeetsSphere(vb->m_atomic, sphereA))
                return 1;
        }
    }
    return 0;
}

namespace {

// Walks the tree from `root` depth first, children in order; `visit` (a
// volume) answers whether to go on below it.
template <class Visit>
void WalkTree(WCollisionVolume* root, Visit visit)
{
    if (!root)
        return;
    // The pending list is leased, so a visitor may start a walk of its own without disturbing this
    // one.
    Lease<std::vector<WCollisionVolume*>> pending(wcollision::VolumeLists());
    pending->clear();
    pending->push_back(root);
    while (!pending->empty()) {
        WCollisionVolume* v = pending->back();
        pending->pop_back();
        if (!visit(v))
            continue;
        // Pushed last to first because the list is popped from its back: children A, B, C go in as
        // C, B, A and are visited as A, B, C.
        for (auto it = v->m_children.rbegin(); it != v->m_children.rend(); ++it)
            pending->push_back(*it);
    }
}

// The volumes of the tree without children, depth first.
void GatherLeaves(WCollisionVolume* root, std::vector<WCollisionVolume*>* leaves)
{
    // A root without children is itself a leaf; a null root leaves the list empty.
    leaves->clear();
    WalkTree(root, [&](WCollisionVolume* v) {
        if (v->m_children.empty())
            leaves->push_back(v);
        return true;
    });
}

// Two volumes meet: their spheres as spheres (centres nearer than the radii
// together), and an atomic volume only where a triangle of its atomic lies
// in the other's sphere.
bool VolumesMeet(WCollisionVolume* a, WCollisionVolume* b)
{
    const kit::Sphere sa = a->GetWorldSphere();
    const kit::Sphere sb = b->GetWorldSphere();
    // Radii of 1 and 2 need centres less than 2.99 apart. The negated comparisons also refuse a
    // reach or distance that is NaN.
    const float reach = sa.radius + sb.radius - kTolerance;
    if (!(reach > 0.0f) || !(kit::V3dLength(sa.center - sb.center) < reach))
        return false;
    // Sphere against sphere comes first because it is cheap; the triangle tests then run for each
    // side that has an atomic, and both must succeed.
    if (b->m_atomic && !AtomicMeetsSphere(b->m_atomic, sa))
        return false;
    if (a->m_atomic && !AtomicMeetsSphere(a->m_atomic, sb))
        return false;
    return true;
}

}  // namespace

BkInt32 W3dCollideSetLeaves(WCollisionSet* a, WCollisionSet* b)
{
    if (!a || !b || !a->IsEnabled() || !b->IsEnabled())
        return 0;
    // Both lists are needed at once, so each has its own lease, and the walks that fill them take
    // a further one.
    Lease<std::vector<WCollisionVolume*>> leavesA(wcollision::VolumeLists());
    Lease<std::vector<WCollisionVolume*>> leavesB(wcollision::VolumeLists());
    GatherLeaves(a->GetRootVolume(), &*leavesA);
    GatherLeaves(b->GetRootVolume(), &*leavesB);
    for (WCollisionVolume* va : *leavesA)
        for (WCollisionVolume* vb : *leavesB)
            if (VolumesMeet(va, vb))
                return 1;
    return 0;
}

void W3dCollideVolumeWithSet(WSetContacts* report, WCollisionVolume* volume, WCollisionSet* set, BkInt32 level)
{
    if (!report || !volume)
        return;
    WSetContacts::Contact contact;
    contact.volume = volume;
    const kit::Sphere sphere = volume->GetWorldSphere();
    // Goes down only through volumes that overlap the sphere and stops at the requested depth. A
    // parent that misses cuts off its whole branch, so a parent's sphere has to cover its
    // children's. A branch that ends above the level adds nothing.
    WalkTree(set ? set->GetRootVolume() : nullptr, [&](WCollisionVolume* v) {
        if (v->m_depth > level || !W3dVolumeSpheresOverlap(v->GetWorldSphere(), sphere))
            return false;
        if (v->m_atomic && !AtomicMeetsSphere(v->m_atomic, sphere))
            return false;
        if (v->m_depth == level) {
            contact.volumes.push_back(v);
            return false;
        }
        return true;
    });
    // Appended even when no volume was met, so each completed call adds exactly one entry and
    // callers must look at its volume list.
    report->m_lists[WSetContacts::kContacts].push_back(std::move(contact));
}

namespace {

struct SceneContactWalk {
    WCollisionSet* set;
    std::vector<WCollisionVolume*>* found;
};

kit::Atomic* SceneContactAtomic(const kit::Intersection*, kit::WorldSector*, kit::Atomic* atomic, float, void* data)
{
    auto* walk = static_cast<SceneContactWalk*>(data);
    // Only atomics marked solid count as contacts, and the set's own node is left out below so
    // that it does not collide with itself.
    if ((W3dGetAtomicCollision(atomic) & kW3dCollisionSolid) == 0)
        return atomic;
    W3dNode* owner = OwnerNode(atomic);
    if (!owner || owner == walk->set->GetOwner())
        return atomic;
    if (WCollisionVolume* v = owner->GetCollisionSet().FindVolumeOfAtomic(atomic))
        walk->found->push_back(v);
    return atomic;
}

}  // namespace

void W3dCollideSetWithScene(WSceneContacts* report, WCollisionSet* set, WScene* scene, BkInt32 level)
{
    if (!report)
        return;
    // Kept for GetHits, which runs its triangle tests later against this scene.
    report->m_scene = scene;
    kit::World* world = W3dGetSceneKitWorld(scene);
    const std::vector<WCollisionVolume*>* volumes = set ? set->GetLevel(level) : nullptr;
    if (volumes) {
        for (WCollisionVolume* v : *volumes) {
            WSetContacts::Contact contact;
            contact.volume = v;
            const kit::Sphere sphere = v->GetWorldSphere();
            kit::Intersection is;
            is.type = kit::IntersectionType::Sphere;
            is.sphere = sphere;
            if (world) {
                SceneContactWalk walk{set, &contact.volumes};
                world->ForAllAtomicIntersections(is, SceneContactAtomic, &walk);
            }
            report->m_lists[WSetContacts::kContacts].push_back(std::move(contact));
            // Sector triangles are only asked for a yes or no here. A volume that meets some goes
            // on the pending list, and the actual hits wait until GetHits is called. A sphere with
            // next to no radius skips the test.
            if (world && std::fabs(sphere.radius) > kTolerance) {
                BkInt32 met = 0;
                world->ForAllIntersections(is, FlagSectorTriangle, &met);
                if (met)
                    report->m_pending.push_back(v);
            }
        }
    }
    // Set even when the set is null or has no such level, so a report without contacts can be told
    // from one that was not run since its last Clear.
    report->m_counters[0] = 1;
}

const std::vector<WCollisionHit>& WSceneContacts::GetHits()
{
    // Hits are worked out on the first request and then kept. W3dCollideSetWithScene does not
    // reset this flag, so a report used again needs a Clear before it.
    if (m_computed)
        return m_hits;
    kit::World* world = W3dGetSceneKitWorld(m_scene);
    kit::Intersection is;
    is.type = kit::IntersectionType::Sphere;
    if (world) {
        for (WCollisionVolume* v : m_pending) {
            // Reads the sphere stored in the volume, so the volumes named in the report must still
            // exist when the hits are first requested.
            is.sphere = v->m_worldSphere;
            HitSink sink{&m_hits, m_scene, nullptr};
            world->ForAllIntersections(is, AppendSectorHit, &sink);
        }
    }
    // Walks the broad contacts and writes the narrower ones to a different list, so the walk is
    // not disturbed by the additions.
    for (const Contact& contact : m_lists[kContacts]) {
        Contact touched;
        touched.volume = contact.volume;
        is.sphere = contact.volume->m_worldSphere;
        for (WCollisionVolume* o : contact.volumes) {
            if (!o->m_atomic)
                continue;
            // All hits share one list, so growth is what shows that this atomic was touched: 5
            // hits before and 5 after means its volume met the sphere in the broad test but no
            // triangle did.
            const size_t before = m_hits.size();
            HitSink sink{&m_hits, m_scene, nullptr};
            kit::AtomicForAllIntersections(o->m_atomic, is, AppendAtomicHit, &sink);
            if (m_hits.size() > before)
                touched.volumes.push_back(o);
        }
        // Contacts without a touched triangle are left out, so entries of this list do not line up
        // by index with those of kContacts.
        if (!touched.volumes.empty())
            m_lists[kTriangleContacts].push_back(std::move(touched));
    }
    m_computed = 1;
    return m_hits;
}
