// Inside the kit: what the world's builder, stream, queries and PVS share.
// Not for the kit's users.
#pragma once

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/geometry.h"
#include "kit/world.h"

#include <cmath>
#include <vector>

namespace kit {

// Lower and upper corners as arrays, for per-axis loops.
inline float Axis(const V3d& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline float& Axis(V3d& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

inline bool BoxesOverlap(const BBox& a, const V3d& lo, const V3d& hi)
{
    return a.inf.x <= hi.x && a.sup.x >= lo.x && a.inf.y <= hi.y && a.sup.y >= lo.y && a.inf.z <= hi.z &&
           a.sup.z >= lo.z;
}

inline bool BoxContains(const BBox& b, const V3d& p)
{
    return p.x >= b.inf.x && p.x <= b.sup.x && p.y >= b.inf.y && p.y <= b.sup.y && p.z >= b.inf.z &&
           p.z <= b.sup.z;
}

// Squared distance from a point to a box (0 inside).
inline float BoxDistanceSquared(const BBox& b, const V3d& p)
{
    float d = 0.0f;
    for (int a = 0; a < 3; ++a) {
        float v = Axis(p, a);
        float lo = Axis(b.inf, a), hi = Axis(b.sup, a);
        float e = v < lo ? lo - v : v > hi ? v - hi : 0.0f;
        d += e * e;
    }
    return d;
}

inline bool SphereTouchesBox(const Sphere& s, const BBox& b)
{
    return BoxDistanceSquared(b, s.center) <= s.radius * s.radius;
}

// An atomic of the world with its world bounding sphere.
struct PlacedAtomic {
    Atomic* atomic;
    Sphere sphere;
};
using PlacedAtomics = std::vector<PlacedAtomic, Allocator<PlacedAtomic>>;
using SectorList = std::vector<WorldSector*, Allocator<WorldSector*>>;

struct WorldAccess {
    static std::vector<WorldSector*, Allocator<WorldSector*>>& Sectors(World* w) { return w->m_sectors; }
    static std::vector<WorldNode, Allocator<WorldNode>>& Nodes(World* w) { return w->m_nodes; }
    // Per node, the box of the sector boxes below it; empty when a sector's
    // box is not an ordered box.
    static const BBox* NodeBox(const World* w, int32_t node)
    {
        return w->m_nodeBounds.empty() ? nullptr : &w->m_nodeBounds[size_t(node)].box;
    }
    static std::vector<Material*, Allocator<Material*>>& Materials(World* w) { return w->m_materials; }
    static PvsState*& Pvs(World* w) { return w->m_pvs; }
    static AtomicIndex* Index(World* w) { return w->m_atomicIndex; }
    // The world's atomic index, made when it has none; null when memory fails.
    static AtomicIndex* MakeIndex(World* w);
    // The world's sector index, made when it has none; null when memory
    // fails.
    static SectorIndex* MakeSectorIndex(World* w);
    static PvsState* Pvs(const World* w) { return w->m_pvs; }
    static void SetBox(World* w, const BBox& box) { w->m_box = box; }
    static void SetOrigin(World* w, const V3d& origin) { w->m_origin = origin; }

    // A world object with its plug-in blocks constructed, no sectors; null
    // when memory or a plug-in constructor fails.
    static World* NewWorld();
    // Frees a world that Destroy cannot be used on yet (partly built):
    // sectors, materials, plug-in blocks.
    static void DiscardWorld(World* w);
    // A sector of the world with its arrays (for the world's flags) allocated
    // and zeroed, appended to the world's list; its plug-in blocks are not
    // yet constructed. Null when memory fails.
    static WorldSector* NewSector(World* w, int vertices, int triangles);
    static bool ConstructSector(WorldSector* s);
    static V3d* Positions(WorldSector* s) { return s->m_positions; }
    static V3d* Normals(WorldSector* s) { return s->m_normals; }
    static Rgba* Prelit(WorldSector* s) { return s->m_prelit; }
    static TexCoords* TexCoordSet(WorldSector* s, int set) { return set == 1 || set == 2 ? s->m_uv[set - 1] : nullptr; }
    static Triangle* Triangles(WorldSector* s) { return s->m_triangles; }
    static void SetSectorBox(WorldSector* s, const BBox& box) { s->m_box = box; }
    // Computes every node's leftMax and rightMin from the sector boxes.
    static void FinishTree(World* w);
    // Checks the tree: every node and every sector reached exactly once from
    // the root, children after their parent. Reports a line and answers false
    // otherwise.
    static bool CheckTree(World* w);

    // Every atomic of the world with its world bounding sphere, in the world's
    // atomic order. `collidable` keeps only those with the collision-test flag
    // and a geometry with triangles.
    static void PlaceAtomics(World* w, bool collidable, PlacedAtomics* out);
    // The same, handed to `visit(atomic, sphere)` one by one; `visit` must not
    // change the world's lists.
    template <class F>
    static void ForEachPlacedAtomic(World* w, bool collidable, F&& visit);
    // The sectors an atomic's sphere touches, in tree order; the nearest
    // sector when it touches none.
    // `near` is the index of a sector likely near the centre, where the
    // search for the nearest starts (the answer does not depend on it).
    static void SectorsOfSphere(World* w, const Sphere& sphere, SectorList* out, int near = 0);
    // The sector whose box is nearest the point (squared box distance): the
    // first in sector order among those at the least distance, as a scan of
    // the sector list finds it; sector 0 for a point that is not finite.
    // Null for a world without sectors. `near` as above.
    static WorldSector* NearestSector(World* w, const V3d& point, int near = 0);
    // The indices of the sectors a world render files the placed atomic under
    // (their count; *sectors points at them until the atomic's next render):
    // those of its sphere, found again only when the sphere (or the world)
    // differs from the last time; `scratch` is the search's storage.
    static int RenderSectors(World* w, const PlacedAtomic& placed, SectorList* scratch, const int32_t** sectors);
    // World::ForAllAtomicIntersections; `indexed` false places every atomic
    // of the world instead of asking the world's index (atomicindex.h), for
    // the tests that hold the two side by side.
    static World* AtomicIntersections(World* w, const Intersection& is, World::WorldAtomicCallback callback,
                                      void* data, bool indexed);
    // How many sphere searches SectorsOfSphere has made in the process.
    static uint64_t SphereSectorings() { return s_sphereSectorings; }

private:
    static inline uint64_t s_sphereSectorings = 0;
};

// The PVS data of a world (pvs.cpp): released with the world, and written
// and read as the world stream's PVS chunk.
void PvsReleaseState(World* w);
bool PvsWriteChunk(const World* w, Stream* stream);
bool PvsReadChunk(World* w, Stream* stream);

// A stack of tree children (or of entries naming them): a fixed array, then
// the heap for deep trees.
template <class T>
class BasicNodeStack {
public:
    void Push(const T& c)
    {
        if (m_top < kFixed && m_more.empty())
            m_fixed[m_top++] = c;
        else
            PushMore(c);
    }
    T Pop()
    {
        if (!m_more.empty()) {
            T c = m_more.back();
            m_more.pop_back();
            return c;
        }
        return m_fixed[--m_top];
    }
    bool Empty() const { return m_top == 0 && m_more.empty(); }

private:
    // Deep trees only: kept out of the walks' loops.
    [[gnu::noinline]] void PushMore(const T& c) { m_more.push_back(c); }

    static constexpr int kFixed = 64;
    T m_fixed[kFixed];
    int m_top = 0;
    std::vector<T, Allocator<T>> m_more;
};
using NodeStack = BasicNodeStack<int32_t>;

// Seen by the intersection queries: the collision-test flag and a geometry
// with triangles.
inline bool IsCollidable(const Atomic* a)
{
    const Geometry* g = a->GetGeometry();
    return (a->GetFlags() & AtomicCollisionTest) && g && g->TriangleCount() > 0;
}

template <class F>
void WorldAccess::ForEachPlacedAtomic(World* w, bool collidable, F&& visit)
{
    auto place = [&](Atomic* a) {
        if (collidable && !IsCollidable(a))
            return;
        visit(a, a->GetWorldBoundingSphere());
    };
    for (Clump* c : w->m_clumps)
        for (int i = 0; i < c->AtomicCount(); ++i)
            place(c->GetAtomic(i));
    for (Atomic* a : w->m_atomics)
        place(a);
}

// Visits the sectors whose boxes may overlap the box [lo, hi], in tree order;
// `visit(sector)` answers false to stop. Answers false when stopped.
template <class F>
bool VisitSectors(World* w, const V3d& lo, const V3d& hi, F&& visit)
{
    auto& nodes = WorldAccess::Nodes(w);
    auto& sectors = WorldAccess::Sectors(w);
    if (sectors.empty())
        return true;
    if (nodes.empty()) {
        WorldSector* s = sectors[0];
        return !BoxesOverlap(s->GetBoundingBox(), lo, hi) || visit(s);
    }
    NodeStack stack;
    stack.Push(0);
    while (!stack.Empty()) {
        int32_t c = stack.Pop();
        if (c < 0) {
            WorldSector* s = sectors[size_t(-c - 1)];
            if (BoxesOverlap(s->GetBoundingBox(), lo, hi) && !visit(s))
                return false;
            continue;
        }
        const WorldNode& n = nodes[size_t(c)];
        // Right first on the stack, so that the left side is visited first;
        // a side of nodes whose sector boxes all lie off the box is skipped
        // whole.
        auto reaches = [&](int32_t child) {
            const BBox* box = child >= 0 ? WorldAccess::NodeBox(w, child) : nullptr;
            return !box || BoxesOverlap(*box, lo, hi);
        };
        if (Axis(hi, n.axis) >= n.rightMin && reaches(n.right))
            stack.Push(n.right);
        if (Axis(lo, n.axis) <= n.leftMax && reaches(n.left))
            stack.Push(n.left);
    }
    return true;
}

}  // namespace kit
