// Collision queries: where a ray or segment first meets the level or an
// object, how high the ground is under a point, whether a node can be seen
// from a point, and which collision volumes of a node touch another node or
// the level. Every query runs against the kit world of a scene (scene, level,
// world, kit world) and against the kit atomics in it, through the kit's
// intersection walks (kit/collision.h), and turns their per-triangle answers
// into hit records.
//
// Atomics lead back to scene nodes through the atomic owner plug-in
// (w3dplugins.h): ray casts and scene contacts consider only atomics whose
// owner is a W3dNode; line queries meet the atomics whose collision word has
// a bit they see (the solid bit by default), scene contacts those with the
// solid bit; ray casts pass through the camera-only ones; the kit itself
// skips atomics without the collision-test flag.
//
// "Nothing" is never a message: an empty hit list, a null nearest hit, a
// result of 0 or the hit kind WRayHitInfo::kNothing.
//
// Re-entrancy: every query keeps its working state to itself (the scratch
// lists of a query in progress are never handed to another), so a query may
// be started from anything a query calls (a node's class-record lookup, a
// frame's update) without disturbing the one that is running. Main thread
// only, like the kit.
#pragma once

#include "bktypes.h"
#include "w3dplugins.h"

#include "kit/collision.h"
#include "kit/types.h"

#include <vector>

namespace kit {
class Atomic;
class Frame;
class WorldSector;
}  // namespace kit

class W3dNode;
class WCollisionSet;
class WCollisionVolume;
class WScene;

// One triangle met by a query.
struct WCollisionHit {
    WScene* m_scene = nullptr;
    // The triangle's index in the atomic's geometry or in the world sector.
    BkInt32 m_triangleIndex = 0;
    // As the kit reports it: for lines the fraction 0..1 along the tested
    // line from its start; for spheres the kit's sphere distance (0 at the
    // centre, 1 at the surface).
    float m_distance = 0.0f;
    // The kit's unit triangle normal: in the atomic's model space for atomic
    // triangles, in world space for sector triangles.
    kit::V3d m_normal;
    BkInt32 m_onAtomic = 0;
    kit::Atomic* m_atomic = nullptr;
    // The sector of a sector triangle; for the atomic hits of line queries
    // and ray casts, the sector in which the kit met the atomic; null for the
    // atomic hits of scene contacts.
    kit::WorldSector* m_sector = nullptr;

    // Scene, index, distance, on-atomic, atomic and sector to zero; the
    // normal is kept.
    void Clear();
    void Copy(const WCollisionHit& from) { *this = from; }
    float GetDistance() const { return m_distance; }
    // World space: an atomic hit's normal carried by the atomic frame's world
    // matrix as a vector (rotation and scale, not renormalised); a sector
    // hit's normal as it is.
    void GetNormal(kit::V3d* out) const;
    // The triangle's three vertices in world space (an atomic's from its
    // geometry's first morph target, placed by the atomic frame's world
    // matrix). 0, with `out` untouched, when the triangle no longer exists.
    BkInt32 GetTriangle(kit::V3d out[3]) const;
    // The triangle's data word (logical material in bits 0-7): the
    // geometry's word for atomic hits, the sector's for sector hits; null for
    // a null hit or when the object has no words.
    static BkUInt32* GetTriangleData(const WCollisionHit* hit);
};

// The result of a ray cast or of the cached ground query.
struct WRayHitInfo {
    enum : BkInt32 { kWorldHit = 0, kNodeHit = 1, kNothing = 2 };

    BkInt32 m_kind = kNothing;
    W3dNode* m_node = nullptr;  // the node owning the hit atomic (kNodeHit)
    WCollisionHit m_nodeHit;    // valid for kNodeHit
    WCollisionHit m_worldHit;   // valid for kWorldHit

    W3dNode* GetNode() const { return m_kind == kNodeHit ? m_node : nullptr; }
};

// The nearest hit of a range: the first, replaced by a later one only when
// that one is nearer by more than 0.01, so among hits closer together than
// 0.01 the earliest wins. Null for an empty range.
const WCollisionHit* W3dFindNearestHit(const WCollisionHit* first, const WCollisionHit* last);
const WCollisionHit* W3dFindNearestHit(const std::vector<WCollisionHit>& hits);

// The base of the query objects.
class WCollisionResults {
public:
    virtual ~WCollisionResults() = default;
    virtual void Clear() = 0;
};

// A line against the world's sector triangles. Set the line, Run, read the
// hits, Clear before the next line.
class WBspLineQuery : public WCollisionResults {
public:
    // Empties the hits; the next Run tests again.
    void Clear() override;
    // Stores a copy of the line (start, end) and the scene; answers the query.
    WBspLineQuery* SetLine(const kit::Line& line, WScene* scene);
    // Once computed, the same hits without testing again. A line no longer
    // than 0.01 on every axis finds nothing (and is not marked computed).
    // Otherwise the sector triangles met, in the kit's walk order.
    virtual const std::vector<WCollisionHit>& Run();

    const std::vector<WCollisionHit>& GetHits() const { return m_hits; }
    BkInt32 IsComputed() const { return m_computed; }
    const kit::Line& GetLine() const { return m_line; }
    WScene* GetScene() const { return m_scene; }

protected:
    // Appends the sector hits; false when the line is too short to test.
    bool RunSectors();

    std::vector<WCollisionHit> m_hits;
    WScene* m_scene = nullptr;
    kit::Line m_line;
    BkInt32 m_computed = 0;
};

// A line against the sector triangles, then against the triangles of the
// atomics whose sphere it meets and whose collision word has one of the bits
// the query sees (w3dplugins.h: the solid ones unless asked for more; the
// camera's line of sight sees the camera-only sets too): sector hits first,
// then atomic hits. The two halves are timed by "COLL_WITH_BSP" and
// "COLL_WITH_ATOMICS".
class WLineQuery : public WBspLineQuery {
public:
    explicit WLineQuery(BkUInt32 seen = kW3dCollisionSolid) : m_seen(seen) {}
    WLineQuery* SetLine(const kit::Line& line, WScene* scene)
    {
        WBspLineQuery::SetLine(line, scene);
        return this;
    }
    const std::vector<WCollisionHit>& Run() override;
    BkUInt32 GetSeen() const { return m_seen; }

private:
    BkUInt32 m_seen;
};

// Casts a ray from `start` along the unit `direction`. The first pass tests
// max(length, 20) units; while nothing at all is met each further pass tests
// twice as far, up to `passLimit` passes. Atomics of nodes (other than
// `excluded`) give one candidate each, their nearest triangle; the sector
// hits are kept sorted. Reverse 0 takes the nearest candidate and sector hit
// and the nearer of the two; reverse 1 tests each line from its far end back
// to `start` and takes the farthest (from that far end) of each and the
// farther of the two; another value takes the first candidate and the sector
// hit. Writes the hit point, the hit's triangle data word (null when nothing
// was met) and the hit info when asked (null outputs are skipped). 1 when
// anything was met.
BkInt32 W3dRayCast(WScene* scene, const kit::V3d& start, const kit::V3d& direction, float length, kit::V3d* hitPoint,
                   W3dNode* excluded, BkUInt32** triangleData, WRayHitInfo* info, BkInt32 reverse, BkInt32 passLimit);
// W3dRayCast from `from` towards `to` over |to - from| (so a segment shorter
// than 20 is tested over 20 units), one pass, no triangle data.
BkInt32 W3dRayCastSegment(WScene* scene, const kit::V3d& from, const kit::V3d& to, kit::V3d* hitPoint,
                          W3dNode* excluded, WRayHitInfo* info, BkInt32 reverse);
// The ground under a point: a cast from `range` above it straight down over
// `range`, up to 14 passes; the height is the hit point's y. 1 on a hit.
BkInt32 W3dGetGroundHeight(WScene* scene, const kit::V3d& point, float range, W3dNode* excluded, float* height,
                           BkUInt32** triangleData, WRayHitInfo* info);
// The ground between y + top and y + bottom under a point: one line query
// (sectors and atomics), its nearest hit by the 0.01 rule. 1 with the height
// on a hit; 0 (height untouched, triangle data null, kind kNothing) otherwise.
// `standable`: triangles whose world normal points down do not count (a
// character stands on none of them: the underside of a slab lying level
// with the floor is no ground).
BkInt32 W3dGetGroundHeightCached(WScene* scene, const kit::V3d& point, float top, float bottom, float* height,
                                 BkUInt32** triangleData, WRayHitInfo* info, bool standable = false);
// W3dGetGroundHeight without the hit outputs: the height found, or the
// point's own y when no ground lies under it.
float W3dGetGroundHeightAt(WScene* scene, const kit::V3d& point, float range, W3dNode* excluded);

// Whether the node can be seen from the point: its visibility frames are
// tried in order; a frame at the point (within 0.01 on every axis) is seen,
// otherwise one pass is cast from the point towards the frame and the frame
// is seen when nothing is met before it, or what is met belongs to the node.
// A node without visibility frames is not seen.
BkInt32 W3dIsNodeVisibleFromPoint(WScene* scene, W3dNode* node, const kit::V3d& point, W3dNode* excluded);
// The same from a kit frame's world position.
BkInt32 W3dIsNodeVisibleFromFrame(WScene* scene, W3dNode* node, kit::Frame* frame, W3dNode* excluded);

// Contact reports of the volume tests. An entry is a volume and the volumes
// found touching it. The volumes belong to their sets: read a report in the
// frame it was filled, before any node of it can go.
class WSetContacts : public WCollisionResults {
public:
    struct Contact {
        WCollisionVolume* volume = nullptr;
        std::vector<WCollisionVolume*> volumes;
    };
    enum : BkInt32 { kContacts = 0, kTriangleContacts = 2, kListCount = 4 };

    // The contacts: volume-against-set and set-against-scene results.
    const std::vector<Contact>& GetContacts() const { return m_lists[kContacts]; }
    // The entries whose listed atomics really had triangles in the volume
    // (filled by WSceneContacts::GetHits).
    const std::vector<Contact>& GetTriangleContacts() const { return m_lists[kTriangleContacts]; }
    // Empties the four lists and zeroes the four counters.
    void Clear() override;

    // Lists 2 and 4 and counters 2 to 4 are for the callers' own use.
    std::vector<Contact> m_lists[kListCount];
    BkInt32 m_counters[4] = {0, 0, 0, 0};
};

class WSceneContacts : public WSetContacts {
public:
    // The base clear, the hits and the pending list emptied, not computed.
    void Clear() override;
    // Once: the sector triangles inside each pending volume's sphere, then,
    // for each contact, the triangles of each listed volume's atomic inside
    // the contact volume's sphere; the contacts with such triangles go to the
    // triangle contacts. Later calls answer the same hits.
    const std::vector<WCollisionHit>& GetHits();

    const std::vector<WCollisionVolume*>& GetPending() const { return m_pending; }
    WScene* GetScene() const { return m_scene; }
    BkInt32 IsComputed() const { return m_computed; }

private:
    friend void W3dCollideSetWithScene(WSceneContacts* report, WCollisionSet* set, WScene* scene, BkInt32 level);

    std::vector<WCollisionHit> m_hits;
    BkInt32 m_computed = 0;
    // Volumes whose sphere touches world triangles.
    std::vector<WCollisionVolume*> m_pending;
    WScene* m_scene = nullptr;
};

// Whether two volumes' world spheres overlap: the largest coordinate
// difference of their centres below r1 + r2 - 0.01.
BkInt32 W3dVolumeSpheresOverlap(const kit::Sphere& a, const kit::Sphere& b);
// 1 when a volume of A's level touches a volume of B's level (`levelB` -1:
// A's level): spheres overlapping and, for an atomic volume of B, a triangle
// of its atomic inside A's sphere. 0 at once when either set is disabled.
BkInt32 W3dCollideSets(WCollisionSet* a, WCollisionSet* b, BkInt32 levelA, BkInt32 levelB);
// 1 when the finest volumes of the two sets (those without children: a
// body's parts and the boxes about its shapes) meet: spheres when their
// centres are nearer than their radii together (less 0.01), an atomic volume
// only where a triangle of its atomic lies in the other volume's sphere. How
// near two bodies come as they are drawn, where the level tests above take
// two spheres as meeting wherever the boxes about them do. 0 at once when
// either set is disabled.
BkInt32 W3dCollideSetLeaves(WCollisionSet* a, WCollisionSet* b);
// Walks the set's tree down to `level`, pruning every volume whose sphere
// misses the given volume's (or whose atomic has no triangle in it), and
// appends one contact {volume, the volumes of depth `level` reached} to the
// report, empty or not.
void W3dCollideVolumeWithSet(WSetContacts* report, WCollisionVolume* volume, WCollisionSet* set, BkInt32 level);
// For each volume of the set's level: the volumes of other nodes whose atomics
// (collision word nonzero) the volume's sphere meets, as one contact; the
// volume goes to the pending list when its sphere touches world triangles.
// Sets counter 1 to 1.
void W3dCollideSetWithScene(WSceneContacts* report, WCollisionSet* set, WScene* scene, BkInt32 level);
