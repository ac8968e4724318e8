/*
 * Holds a world's sectors and the tree that splits them, keeps the lists of clumps, atomics,
 * lights and cameras added to it, and renders the sectors in order from a camera. WorldAccess
 * makes the world and its sectors, and FinishTree derives from them the boxes that NearestSector
 * prunes with. World::Render notes which sectors each atomic meets, walks the tree from the eye
 * and calls the sector callback; DefaultRender reads those notes so that no atomic is drawn twice
 * in one pass. A tree link of zero or more is a node, and a negative link c is sector -c - 1.
 */
#include "kit/world.h"

#include "kit/atomic.h"
#include "kit/atomicindex.h"
#include "kit/sectorindex.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/meshbuffers.h"
#include "kit/camerarender.h"
#include "kit/projection.h"
#include "kit/worldaccess.h"

#include <algorithm>
#include <new>

namespace kit {

namespace {
// When set, runs before a sector's atomics in DefaultRender; null leaves the atomics alone to be
// drawn.
WorldSector* (*g_sectorRenderer)(WorldSector*) = nullptr;

// Removes the first match and keeps the order of the rest, so the items behind it move down one
// index. An item that is not in the list changes nothing.
template <class V, class T>
void Erase(V& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// Calls `callback` on each element in order until it answers null; the
// callback may remove the element it is given.
template <class V, class T>
void WalkList(V& list, T* (*callback)(T*, void*), void* data)
{
    for (size_t i = 0; i < list.size();) {
        T* item = list[i];
        if (!callback(item, data))
            break;
        // Advances only if the item is still in its place. If the callback removed A from A, B, C,
        // then B has slid into slot 0 and must be visited at the same index.
        if (i < list.size() && list[i] == item)
            ++i;
    }
}

// Every type other than ambient and directional counts as local, that is, as having a position and
// a radius that limit its reach.
bool IsLocalLight(const Light* l) { return l->GetType() != LightAmbient && l->GetType() != LightDirectional; }

// An object without a frame is taken to stand at the world's origin.
V3d FramePosition(const FrameObject* o)
{
    Frame* f = o->GetFrame();
    return f ? f->GetLTM()->pos : V3d{};
}
}  // namespace

// What one World::Render knows: the atomics with the render flag, the sectors
// each meets (pairs sorted by sector), and which were rendered already.
struct WorldRenderPass : public Allocated {
    PlacedAtomics atomics;
    SectorList met;                                                         // scratch of one atomic
    std::vector<std::pair<int, int>, Allocator<std::pair<int, int>>> ties;  // (sector, atomic)
    std::vector<std::pair<int, int>, Allocator<std::pair<int, int>>> byAtomic;  // before sorting
    std::vector<int, Allocator<int>> firstTie;                              // per sector, into ties
    std::vector<uint8_t, Allocator<uint8_t>> rendered;                      // per atomic
    // True only while World::Render walks the sectors. DefaultRender trusts the ties only then,
    // and a nested Render of the same world is refused.
    bool active = false;
};

void SetWorldSectorRenderer(WorldSector* (*renderer)(WorldSector*)) { g_sectorRenderer = renderer; }

// ---------------------------------------------------------------------------
// Sectors

WorldSector::~WorldSector()
{
    MeshBuffersDestroy(m_drawData);
    Free(m_positions);
    Free(m_normals);
    Free(m_prelit);
    Free(m_uv[0]);
    Free(m_uv[1]);
    Free(m_triangles);
}

// Sets are numbered from 1: set 1 is m_uv[0] and set 2 is m_uv[1]. Any other number, 0 included,
// gives null.
const TexCoords* WorldSector::GetTexCoords(int set) const { return set == 1 || set == 2 ? m_uv[set - 1] : nullptr; }

// Copies the three corner positions in the triangle's stored order. An index out of range leaves
// out untouched.
bool WorldSector::GetTriangle(int index, V3d out[3]) const
{
    if (index < 0 || index >= m_triangleCount)
        return false;
    const Triangle& t = m_triangles[index];
    for (int k = 0; k < 3; ++k)
        out[k] = m_positions[t.v[k]];
    return true;
}

// Triangles store a number into the world's material list, not a pointer, so the answer is also
// null when that number is beyond the list.
Material* WorldSector::GetTriangleMaterial(int index) const
{
    if (index < 0 || index >= m_triangleCount)
        return nullptr;
    return m_world->GetMaterial(int(m_triangles[index].material));
}

// Groups the sector's triangles by material on the first call and keeps the result until
// m_meshesValid is cleared. The header points into the sector's own vectors, so it lives no longer
// than they stay unchanged.
const MeshHeader* WorldSector::GetMeshHeader()
{
    if (m_meshesValid)
        return &m_meshHeader;
    bool strip = (m_world->GetFlags() & WorldTriStrip) != 0;
    m_meshes.clear();
    m_meshIndices.clear();
    // Pairs of material number and first index. Offsets are kept rather than pointers because
    // m_meshIndices may move while it still grows; pointers are taken in the second loop, once it
    // is complete.
    std::vector<std::pair<size_t, size_t>, Allocator<std::pair<size_t, size_t>>> ranges;
    for (int m = 0; m < m_world->MaterialCount(); ++m) {
        size_t start = m_meshIndices.size();
        for (int i = 0; i < m_triangleCount; ++i) {
            const Triangle& t = m_triangles[i];
            // One pass over the triangles per material keeps each material's indices contiguous. A
            // triangle whose material number is not in the world's list ends up in no mesh.
            if (t.material != uint32_t(m))
                continue;
            AppendMeshTriangle(m_meshIndices, start, strip, t.v[0], t.v[1], t.v[2]);
        }
        // A material without triangles in this sector gets no mesh, so mesh numbers and material
        // numbers can differ.
        if (m_meshIndices.size() > start)
            ranges.push_back({size_t(m), start});
    }
    for (size_t r = 0; r < ranges.size(); ++r) {
        size_t start = ranges[r].second;
        // A range ends where the next begins, and the last one at the end of the indices: starts 0
        // and 12 with 30 indices in all give counts of 12 and 18.
        size_t end = r + 1 < ranges.size() ? ranges[r + 1].second : m_meshIndices.size();
        Mesh mesh;
        mesh.material = m_world->GetMaterial(int(ranges[r].first));
        mesh.indices = m_meshIndices.data() + start;
        mesh.indexCount = uint32_t(end - start);
        m_meshes.push_back(mesh);
    }
    m_meshHeader.type = strip ? MeshType::TriangleStrip : MeshType::TriangleList;
    m_meshHeader.meshCount = uint32_t(m_meshes.size());
    m_meshHeader.totalIndices = uint32_t(m_meshIndices.size());
    m_meshHeader.meshes = m_meshes.data();
    m_meshesValid = true;
    return &m_meshHeader;
}

// Places all the world's atomics afresh and keeps those whose sphere touches this sector's box. An
// atomic that touches no sector belongs to the nearest one, so it is still found in exactly one
// place. The list is taken before the first callback, which a null answer ends.
WorldSector* WorldSector::ForAllAtomics(Atomic* (*callback)(Atomic*, void*), void* data)
{
    PlacedAtomics placed;
    WorldAccess::PlaceAtomics(m_world, false, &placed);
    SectorList sectors;
    for (const PlacedAtomic& p : placed) {
        bool here = SphereTouchesBox(p.sphere, m_box);
        if (!here) {
            // Only an atomic outside every sector can still count as here.
            WorldAccess::SectorsOfSphere(m_world, p.sphere, &sectors);
            // SectorsOfSphere answers a single untouched sector only as its nearest-sector
            // fallback, which is the case wanted here.
            here = sectors.size() == 1 && sectors[0] == this && !SphereTouchesBox(p.sphere, sectors[0]->m_box);
        }
        if (here && !callback(p.atomic, data))
            break;
    }
    return this;
}

namespace {

// The world's lights as a walk starts, so that its callback may change the
// world's list: one buffer per depth of walks running inside each other,
// kept from one walk to the next.
class LightSnapshot {
public:
    template <class List>
    explicit LightSnapshot(const List& lights)
    {
        static std::vector<std::vector<Light*, Allocator<Light*>>> buffers;
        static size_t depth = 0;
        // The counter is a static of the constructor template, which the destructor cannot name,
        // so its address is kept for the way out.
        m_depth = &depth;
        if (buffers.size() <= depth)
            buffers.resize(depth + 1);
        // Each nested walk takes the next buffer, so an inner walk does not overwrite the list an
        // outer one is reading. Snapshots have to end in the reverse order of their making, as
        // scoped objects do.
        m_lights = &buffers[depth++];
        m_lights->assign(lights.begin(), lights.end());
    }
    ~LightSnapshot() { --*m_depth; }
    // A copy would lower the depth a second time when it is destroyed.
    LightSnapshot(const LightSnapshot&) = delete;
    LightSnapshot& operator=(const LightSnapshot&) = delete;
    const std::vector<Light*, Allocator<Light*>>& Lights() const { return *m_lights; }

private:
    std::vector<Light*, Allocator<Light*>>* m_lights;
    size_t* m_depth;
};

}  // namespace

// Calls back for the local lights whose sphere, the frame's position with the light's radius,
// touches the sector's box, until the callback answers null.
WorldSector* WorldSector::ForAllLocalLights(Light* (*callback)(Light*, void*), void* data)
{
    LightSnapshot snapshot(m_world->m_lights);  // the callback may change the world's list
    for (Light* l : snapshot.Lights()) {
        if (!IsLocalLight(l))
            continue;
        Sphere reach{FramePosition(l), l->GetRadius()};
        if (SphereTouchesBox(reach, m_box) && !callback(l, data))
            break;
    }
    return this;
}

// The default sector callback. A null answer from the installed sector renderer is passed on,
// which skips this sector's atomics and ends the walk in World::Render.
WorldSector* WorldSector::DefaultRender(WorldSector* sector)
{
    if (g_sectorRenderer && !g_sectorRenderer(sector))
        return nullptr;
    World* w = sector->m_world;
    WorldRenderPass* pass = w->m_renderPass;
    if (pass && pass->active) {
        int i = sector->m_index;
        // The sector's ties are the half-open range from its own entry in firstTie to the next
        // sector's, which is why firstTie has one entry more than there are sectors.
        for (int t = pass->firstTie[size_t(i)]; t < pass->firstTie[size_t(i) + 1]; ++t) {
            int a = pass->ties[size_t(t)].second;
            // An atomic that spans several sectors is drawn with the first of them that the walk
            // reaches, and passed over in the others.
            if (pass->rendered[size_t(a)])
                continue;
            pass->rendered[size_t(a)] = 1;
            pass->atomics[size_t(a)].atomic->Render();
        }
        return sector;
    }
    // Outside a world render: the sector's atomics now.
    sector->ForAllAtomics(
        [](Atomic* a, void*) {
            if (a->GetFlags() & AtomicRender)
                a->Render();
            return a;
        },
        nullptr);
    return sector;
}

// ---------------------------------------------------------------------------
// Building blocks shared with the builder and the stream reader

World* WorldAccess::NewWorld()
{
    World* w = new (std::nothrow) World;
    if (!w)
        return nullptr;
    if (!PluginAccess::Construct(ObjectKind::World, w)) {
        // The plugin data was not constructed, so the world is deleted directly; DiscardWorld
        // would also run the plugins' destruction.
        delete w;
        return nullptr;
    }
    static uint64_t serials = 0;
    // Serials start at 1 and are not reused, so an atomic's cached sectors cannot be mistaken for
    // those of a later world that happens to get the same address.
    w->m_serial = ++serials;
    return w;
}

// Makes the index on first use and keeps it for the world's life. Null when the allocation fails,
// and a later call then tries again.
AtomicIndex* WorldAccess::MakeIndex(World* w)
{
    if (!w->m_atomicIndex)
        w->m_atomicIndex = new (std::nothrow) AtomicIndex;
    return w->m_atomicIndex;
}

// Made on first use like the atomic index, but FinishTree drops it, so a caller should ask again
// rather than hold the pointer across that.
SectorIndex* WorldAccess::MakeSectorIndex(World* w)
{
    if (!w->m_sectorIndex)
        w->m_sectorIndex = new (std::nothrow) SectorIndex;
    return w->m_sectorIndex;
}

// Frees the world and what it owns, and also serves to undo a half-built one. Clumps, atomics,
// lights and cameras are not owned: their links to the world must be cut first, as World::Destroy
// does.
void WorldAccess::DiscardWorld(World* w)
{
    PvsReleaseState(w);
    delete w->m_renderPass;
    w->m_renderPass = nullptr;
    delete w->m_atomicIndex;
    w->m_atomicIndex = nullptr;
    delete w->m_sectorIndex;
    w->m_sectorIndex = nullptr;
    for (size_t i = w->m_sectors.size(); i-- > 0;) {
        WorldSector* s = w->m_sectors[i];
        // A sector whose plugin construction failed or was never reached must not be destructed by
        // the plugins, only deleted.
        if (s->m_constructed)
            PluginAccess::Destruct(ObjectKind::WorldSector, s);
        delete s;
    }
    w->m_sectors.clear();
    for (Material* m : w->m_materials)
        m->Destroy();
    w->m_materials.clear();
    PluginAccess::Destruct(ObjectKind::World, w);
    delete w;
}

// Allocates a sector with zeroed arrays, choosing them by the world's flags, so the flags must be
// set before the first sector is made. The sector joins the world only when every array was
// allocated; its box and plugin data are left to the caller.
WorldSector* WorldAccess::NewSector(World* w, int vertices, int triangles)
{
    if (vertices < 0 || triangles < 0)
        return nullptr;
    WorldSector* s = new (std::nothrow) WorldSector;
    if (!s)
        return nullptr;
    s->m_world = w;
    // The index is the sector's place in the world's list, which holds because the push at the end
    // is the only step that changes the list.
    s->m_index = int(w->m_sectors.size());
    s->m_vertexCount = vertices;
    s->m_triangleCount = triangles;
    uint32_t flags = w->m_flags;
    size_t v = size_t(vertices);
    bool ok = true;
    auto alloc = [&ok](size_t count, size_t size) -> void* {
        // An empty array is a valid null, not a failure, so a sector of 0 vertices and 0 triangles
        // can be made.
        if (!count)
            return nullptr;
        void* p = Calloc(count, size);
        ok = ok && p;
        return p;
    };
    s->m_positions = static_cast<V3d*>(alloc(v, sizeof(V3d)));
    if (flags & WorldNormals)
        s->m_normals = static_cast<V3d*>(alloc(v, sizeof(V3d)));
    if (flags & WorldPrelit)
        s->m_prelit = static_cast<Rgba*>(alloc(v, sizeof(Rgba)));
    // The flag for two sets wins over the flag for one when both are set.
    int sets = (flags & WorldTextured2) ? 2 : (flags & WorldTextured) ? 1 : 0;
    for (int i = 0; i < sets; ++i)
        s->m_uv[i] = static_cast<TexCoords*>(alloc(v, sizeof(TexCoords)));
    s->m_triangles = static_cast<Triangle*>(alloc(size_t(triangles), sizeof(Triangle)));
    // One check after all the allocations is enough: ok stays false once any of them failed, and
    // the sector's destructor frees those that succeeded.
    if (!ok) {
        delete s;
        return nullptr;
    }
    w->m_sectors.push_back(s);
    return s;
}

// Records the outcome so that DiscardWorld knows whether the plugins have anything to destruct.
// Call it after NewSector, once per sector.
bool WorldAccess::ConstructSector(WorldSector* s)
{
    s->m_constructed = PluginAccess::Construct(ObjectKind::WorldSector, s);
    return s->m_constructed;
}

// Derives each node's box, its limits along the split axis and its lowest sector index from the
// sector boxes. The links are followed without range checks, so they must already be valid, and
// every sector's box must be set; run it again if either changes.
void WorldAccess::FinishTree(World* w)
{
    // The sectors the index filed are no longer the world's.
    delete w->m_sectorIndex;
    w->m_sectorIndex = nullptr;
    auto& nodes = w->m_nodes;
    auto& sectors = w->m_sectors;
    // Children come after their parent, so a walk from the last node back
    // sees both children's boxes before the parent's.
    auto& bounds = w->m_nodeBounds;
    bounds.assign(nodes.size(), {});
    auto boxOf = [&](int32_t child) -> const BBox& {
        // Link -1 is sector 0 and link -4 is sector 3. The negation is done in 64 bits because the
        // lowest 32-bit value has no positive counterpart.
        return child >= 0 ? bounds[size_t(child)].box : sectors[size_t(-int64_t(child) - 1)]->m_box;
    };
    auto firstOf = [&](int32_t child) {
        return child >= 0 ? bounds[size_t(child)].firstSector : size_t(-int64_t(child) - 1);
    };
    for (size_t i = nodes.size(); i-- > 0;) {
        WorldNode& n = nodes[i];
        const BBox& l = boxOf(n.left);
        const BBox& r = boxOf(n.right);
        // Taken from the actual boxes rather than from the split value, since boxes of the two
        // sides may reach across the plane.
        n.leftMax = Axis(l.sup, n.axis);
        n.rightMin = Axis(r.inf, n.axis);
        BBox& b = bounds[i].box;
        for (int a = 0; a < 3; ++a) {
            Axis(b.inf, a) = std::min(Axis(l.inf, a), Axis(r.inf, a));
            Axis(b.sup, a) = std::max(Axis(l.sup, a), Axis(r.sup, a));
        }
        // The lowest sector index below the node lets NearestSector settle equal distances without
        // descending.
        bounds[i].firstSector = std::min(firstOf(n.left), firstOf(n.right));
    }
    // A node's box bounds the distance to its sectors only when every sector
    // box is ordered (no NaN, lower corner not above the upper one).
    for (WorldSector* s : sectors) {
        const BBox& b = s->m_box;
        if (!(b.inf.x <= b.sup.x && b.inf.y <= b.sup.y && b.inf.z <= b.sup.z)) {
            // Without bounds NearestSector falls back to scanning every sector, which needs no
            // ordered boxes.
            bounds.clear();
            break;
        }
    }
}

// Verifies that the links form one binary tree that holds every sector once. Walks such as
// FinishTree and World::Render index by these links unchecked, so a tree from outside has to pass
// here first.
bool WorldAccess::CheckTree(World* w)
{
    auto& nodes = w->m_nodes;
    size_t sectors = w->m_sectors.size();
    // A binary tree with n leaves has n - 1 inner nodes: 5 sectors need 4 nodes. A single sector
    // needs none.
    if (sectors == 0 || (nodes.empty() ? sectors != 1 : nodes.size() != sectors - 1)) {
        ReportError("kit stream: world of %zu sectors with a tree of %zu nodes", sectors, nodes.size());
        return false;
    }
    std::vector<uint8_t, Allocator<uint8_t>> seenNode(nodes.size()), seenSector(sectors);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const WorldNode& n = nodes[i];
        if (n.axis < 0 || n.axis > 2) {
            ReportError("kit stream: world tree node %zu splits along axis %d", i, n.axis);
            return false;
        }
        for (int32_t child : {n.left, n.right}) {
            if (child >= 0) {
                // A child must lie behind its parent, which rules out cycles and gives FinishTree
                // its order, and may be claimed only once, so no two parents share it.
                if (size_t(child) <= i || size_t(child) >= nodes.size() || seenNode[size_t(child)]) {
                    ReportError("kit stream: world tree node %zu refers to node %d", i, child);
                    return false;
                }
                seenNode[size_t(child)] = 1;
            } else {
                int64_t k = -int64_t(child) - 1;
                if (k >= int64_t(sectors) || seenSector[size_t(k)]) {
                    ReportError("kit stream: world tree node %zu refers to sector %lld", i, (long long)k);
                    return false;
                }
                seenSector[size_t(k)] = 1;
            }
        }
    }
    // A world without nodes is exempt, since its only sector is reached directly and not through a
    // link.
    for (size_t k = 0; k < sectors && !nodes.empty(); ++k)
        if (!seenSector[k]) {
            ReportError("kit stream: world sector %zu is in no place of the tree", k);
            return false;
        }
    return true;
}

void WorldAccess::PlaceAtomics(World* w, bool collidable, PlacedAtomics* out)
{
    out->clear();
    ForEachPlacedAtomic(w, collidable, [&](Atomic* a, const Sphere& sphere) { out->push_back({a, sphere}); });
}

namespace {
// A starting capacity, not a limit: an atomic that meets more sectors still gets them all.
constexpr size_t kSectoredAtOnce = 8;
}  // namespace

// Answers how many sectors the atomic meets and points sectors at their indices. The result is
// cached on the atomic and recomputed when its sphere or the world differs from last time, so a
// resting atomic costs only the comparison. The pointer leads into the atomic's own list and holds
// until that list is next refilled.
int WorldAccess::RenderSectors(World* w, const PlacedAtomic& placed, SectorList* scratch, const int32_t** sectors)
{
    Atomic* a = placed.atomic;
    const Sphere& now = placed.sphere;
    const Sphere& then = a->m_sectoredSphere;
    if (a->m_sectoredWorld != w->m_serial || now.center.x != then.center.x || now.center.y != then.center.y ||
        now.center.z != then.center.z || now.radius != then.radius) {
        // The first sector found last time: where a moving atomic that
        // touches none most likely still is nearest.
        SectorsOfSphere(w, now, scratch, a->m_sectored.empty() ? 0 : a->m_sectored[0]);
        // Room for a moving atomic's usual few sectors at once: growing one
        // by one as it crosses into more would allocate in steady frames.
        if (a->m_sectored.capacity() < kSectoredAtOnce)
            a->m_sectored.reserve(kSectoredAtOnce);
        a->m_sectored.clear();
        for (WorldSector* s : *scratch)
            a->m_sectored.push_back(s->m_index);
        a->m_sectoredSphere = now;
        a->m_sectoredWorld = w->m_serial;
    }
    *sectors = a->m_sectored.data();
    return int(a->m_sectored.size());
}

// Lists the sectors the sphere touches, or the nearest one alone when it touches none, so the
// result is empty only for a world without sectors. near is merely a starting guess for that
// fallback.
void WorldAccess::SectorsOfSphere(World* w, const Sphere& sphere, SectorList* out, int near)
{
    ++s_sphereSectorings;
    out->clear();
    V3d r{sphere.radius, sphere.radius, sphere.radius};
    VisitSectors(w, sphere.center - r, sphere.center + r, [&](WorldSector* s) {
        // The visit goes by the box around the sphere, which reaches farther than the sphere at
        // its corners, so each sector is tested again with the sphere itself.
        if (SphereTouchesBox(sphere, s->m_box))
            out->push_back(s);
        return true;
    });
    if (out->empty() && !w->m_sectors.empty())
        out->push_back(NearestSector(w, sphere.center, near));
}

// Answers the sector whose box is nearest to the point, the lowest index winning a tie. A good
// near only makes the search shorter; the answer does not depend on it.
WorldSector* WorldAccess::NearestSector(World* w, const V3d& point, int near)
{
    const auto& sectors = w->m_sectors;
    const auto& nodes = w->m_nodes;
    const auto& bounds = w->m_nodeBounds;
    if (sectors.empty())
        return nullptr;
    const bool finite = std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
    // Without a tree, without matching bounds, or for a point with a NaN or infinite coordinate,
    // the pruning comparisons cannot be used, so every sector is measured.
    if (nodes.empty() || bounds.size() != nodes.size() || !finite) {
        // The first sector strictly nearer than all before it.
        size_t nearest = 0;
        float best = BoxDistanceSquared(sectors[0]->m_box, point);
        for (size_t k = 1; k < sectors.size(); ++k) {
            const float d = BoxDistanceSquared(sectors[k]->m_box, point);
            if (d < best) {
                best = d;
                nearest = k;
            }
        }
        return sectors[nearest];
    }
    // Branch and bound down the tree from the given sector's distance, the
    // nearer child first. A node whose box is farther than the best sector so
    // far holds no nearer sector; one exactly as far holds no equally near
    // sector of a lower index when its lowest index is not below the best's.
    // The bound never exceeds the distance to a sector inside the box,
    // rounding included (the same sums of terms no larger), so the answer is
    // the scan's.
    size_t nearest = near >= 0 && size_t(near) < sectors.size() ? size_t(near) : 0;
    float best = BoxDistanceSquared(sectors[nearest]->m_box, point);
    struct Pending {
        int32_t node;
        float bound;
    };
    const auto beaten = [&](const Pending& p) {
        return p.bound > best || (p.bound == best && bounds[size_t(p.node)].firstSector >= nearest);
    };
    BasicNodeStack<Pending> stack;
    stack.Push({0, BoxDistanceSquared(bounds[0].box, point)});
    while (!stack.Empty()) {
        const Pending p = stack.Pop();
        // Tested again on the way out, because best may have shrunk since the node was pushed.
        if (beaten(p))
            continue;
        const WorldNode& n = nodes[size_t(p.node)];
        Pending next[2];
        int pending = 0;
        for (int32_t c : {n.left, n.right}) {
            if (c < 0) {
                const size_t k = size_t(-int64_t(c) - 1);
                const float d = BoxDistanceSquared(sectors[k]->m_box, point);
                // The index test on equal distances is needed since the tree does not meet the
                // sectors in index order, and the starting guess may be any of them.
                if (d < best || (d == best && k < nearest)) {
                    best = d;
                    nearest = k;
                }
            } else {
                next[pending++] = {c, BoxDistanceSquared(bounds[size_t(c)].box, point)};
            }
        }
        // The stack gives back the last push first, so the nearer child goes second: bounds 4 and
        // 9 are pushed as 9, then 4.
        if (pending == 2 && next[0].bound < next[1].bound)
            std::swap(next[0], next[1]);
        for (int i = 0; i < pending; ++i)
            if (!beaten(next[i]))
                stack.Push(next[i]);
    }
    return sectors[nearest];
}

// ---------------------------------------------------------------------------
// Worlds

World* World::Create(const BBox& box)
{
    // Written as a negated test so that a box with a NaN in any coordinate is refused too.
    if (!(box.inf.x <= box.sup.x && box.inf.y <= box.sup.y && box.inf.z <= box.sup.z)) {
        ReportError("world box with its lower corner above its upper one");
        return nullptr;
    }
    World* w = WorldAccess::NewWorld();
    if (!w)
        return nullptr;
    w->m_box = box;
    // The new world has one empty sector covering its whole box and no tree nodes, the case that
    // Render and NearestSector handle apart.
    WorldSector* s = WorldAccess::NewSector(w, 0, 0);
    if (!s || !WorldAccess::ConstructSector(s)) {
        WorldAccess::DiscardWorld(w);
        return nullptr;
    }
    s->m_box = box;
    return w;
}

// The clumps, atomics, lights and cameras outlive the world, so their links to it are cleared
// before it is deleted. The world itself is gone on return.
void World::Destroy()
{
    for (Clump* c : m_clumps)
        c->m_world = nullptr;
    for (Atomic* a : m_atomics)
        a->m_world = nullptr;
    for (Light* l : m_lights)
        l->m_world = nullptr;
    for (Camera* c : m_cameras)
        c->m_world = nullptr;
    m_clumps.clear();
    m_atomics.clear();
    m_lights.clear();
    m_cameras.clear();
    WorldAccess::DiscardWorld(this);
}

WorldSector* World::GetSector(int index) const
{
    return index >= 0 && index < SectorCount() ? m_sectors[size_t(index)] : nullptr;
}

World* World::ForAllWorldSectors(WorldSector* (*callback)(WorldSector*, void*), void* data)
{
    for (WorldSector* s : m_sectors)
        if (!callback(s, data))
            break;
    return this;
}

int World::TriangleCount() const
{
    int n = 0;
    for (const WorldSector* s : m_sectors)
        n += s->TriangleCount();
    return n;
}

int World::VertexCount() const
{
    int n = 0;
    for (const WorldSector* s : m_sectors)
        n += s->VertexCount();
    return n;
}

const WorldNode* World::GetNode(int index) const
{
    return index >= 0 && index < NodeCount() ? &m_nodes[size_t(index)] : nullptr;
}

Material* World::GetMaterial(int index) const
{
    return index >= 0 && index < MaterialCount() ? m_materials[size_t(index)] : nullptr;
}

World* World::ForAllMaterials(Material* (*callback)(Material*, void*), void* data)
{
    for (Material* m : m_materials)
        if (!callback(m, data))
            break;
    return this;
}

// A clump is in one world at a time: it leaves its former world before it joins this one. Null, or
// a clump already here, changes nothing.
World* World::AddClump(Clump* clump)
{
    if (!clump || clump->m_world == this)
        return this;
    if (clump->m_world)
        clump->m_world->RemoveClump(clump);
    m_clumps.push_back(clump);
    clump->m_world = this;
    // Both adding and removing must report the change, since the set of atomics that the clump
    // brings along changes with it.
    NoteWorldAtomicsChanged(this);
    return this;
}

World* World::RemoveClump(Clump* clump)
{
    if (clump && clump->m_world == this) {
        Erase(m_clumps, clump);
        clump->m_world = nullptr;
        NoteWorldAtomicsChanged(this);
    }
    return this;
}

Clump* World::GetClump(int index) const
{
    return index >= 0 && index < ClumpCount() ? m_clumps[size_t(index)] : nullptr;
}

World* World::ForAllClumps(Clump* (*callback)(Clump*, void*), void* data)
{
    WalkList(m_clumps, callback, data);
    return this;
}

// Adds an atomic that stands alone, taking it out of its former world. One that belongs to a clump
// is refused with null, because it would otherwise be listed twice, once through the clump.
World* World::AddAtomic(Atomic* atomic)
{
    if (!atomic)
        return this;
    if (atomic->GetClump()) {
        ReportError("an atomic of a clump joins a world with its clump");
        return nullptr;
    }
    if (atomic->m_world == this)
        return this;
    if (atomic->m_world)
        atomic->m_world->RemoveAtomic(atomic);
    m_atomics.push_back(atomic);
    atomic->m_world = this;
    NoteWorldAtomicsChanged(this);
    return this;
}

// Does nothing for an atomic of another world, nor for one that is here only through its clump.
World* World::RemoveAtomic(Atomic* atomic)
{
    if (atomic && atomic->m_world == this) {
        Erase(m_atomics, atomic);
        atomic->m_world = nullptr;
        NoteWorldAtomicsChanged(this);
    }
    return this;
}

// Counts the atomics of the clumps together with those added singly.
int World::AtomicCount() const
{
    int n = int(m_atomics.size());
    for (const Clump* c : m_clumps)
        n += c->AtomicCount();
    return n;
}

// Visits the clumps' atomics first, then the single ones, from a copy made beforehand, so the
// callback may add or remove atomics. It must not destroy one whose turn is still to come.
World* World::ForAllAtomics(Atomic* (*callback)(Atomic*, void*), void* data)
{
    std::vector<Atomic*, Allocator<Atomic*>> all;
    for (Clump* c : m_clumps)
        for (int i = 0; i < c->AtomicCount(); ++i)
            all.push_back(c->GetAtomic(i));
    all.insert(all.end(), m_atomics.begin(), m_atomics.end());
    for (Atomic* a : all)
        if (!callback(a, data))
            break;
    return this;
}

World* World::AddLight(Light* light)
{
    if (!light || light->m_world == this)
        return this;
    if (light->m_world)
        light->m_world->RemoveLight(light);
    m_lights.push_back(light);
    light->m_world = this;
    return this;
}

World* World::RemoveLight(Light* light)
{
    if (light && light->m_world == this) {
        Erase(m_lights, light);
        light->m_world = nullptr;
    }
    return this;
}

Light* World::GetLight(int index) const
{
    return index >= 0 && index < LightCount() ? m_lights[size_t(index)] : nullptr;
}

World* World::ForAllLights(Light* (*callback)(Light*, void*), void* data)
{
    WalkList(m_lights, callback, data);
    return this;
}

// Visits the ambient and directional lights, from a snapshot, so the callback may change the
// world's list.
World* World::ForAllGlobalLights(Light* (*callback)(Light*, void*), void* data)
{
    LightSnapshot snapshot(m_lights);
    for (Light* l : snapshot.Lights())
        if (!IsLocalLight(l) && !callback(l, data))
            break;
    return this;
}

World* World::ForAllLocalLights(Light* (*callback)(Light*, void*), void* data)
{
    LightSnapshot snapshot(m_lights);
    for (Light* l : snapshot.Lights())
        if (IsLocalLight(l) && !callback(l, data))
            break;
    return this;
}

World* World::AddCamera(Camera* camera)
{
    if (!camera || camera->m_world == this)
        return this;
    if (camera->m_world)
        camera->m_world->RemoveCamera(camera);
    m_cameras.push_back(camera);
    camera->m_world = this;
    return this;
}

World* World::RemoveCamera(Camera* camera)
{
    if (camera && camera->m_world == this) {
        Erase(m_cameras, camera);
        camera->m_world = nullptr;
    }
    return this;
}

Camera* World::GetCamera(int index) const
{
    return index >= 0 && index < CameraCount() ? m_cameras[size_t(index)] : nullptr;
}

World* World::ForAllCameras(Camera* (*callback)(Camera*, void*), void* data)
{
    WalkList(m_cameras, callback, data);
    return this;
}

// Null restores the default, so Render can call m_sectorRender without a test.
World* World::SetSectorRenderCallback(SectorRenderCallback callback)
{
    m_sectorRender = callback ? callback : &WorldSector::DefaultRender;
    return this;
}

// Answers null when there is nothing to view through, when memory for the pass is missing or when
// this world is already being rendered. A sector callback that answers null ends the walk early,
// but the world is still returned.
World* World::Render(Camera* camera)
{
    ViewSetup setup;
    if (!camera || !camera->GetFrame() || !CameraGetViewSetup(camera, setup))
        return nullptr;
    Frustum frustum = MakeFrustum(setup);
    V3d eye = camera->GetFrame()->GetLTM()->pos;
    // The pass is made on the first render and kept until DiscardWorld, so its vectors keep their
    // capacity between frames.
    if (!m_renderPass) {
        m_renderPass = new (std::nothrow) WorldRenderPass;
        if (!m_renderPass)
            return nullptr;
    }
    WorldRenderPass& pass = *m_renderPass;
    if (pass.active)
        return nullptr;  // a sector callback rendering its own world again
    // The atomics with the render flag and the sectors each one meets.
    WorldAccess::PlaceAtomics(this, false, &pass.atomics);
    // Filtered before the ties are made, because a tie names an atomic by its position in this
    // list.
    pass.atomics.erase(std::remove_if(pass.atomics.begin(), pass.atomics.end(),
                                      [](const PlacedAtomic& p) { return !(p.atomic->GetFlags() & AtomicRender); }),
                       pass.atomics.end());
    // The (sector, atomic) ties sorted by sector, atomics in their order
    // within a sector: a counting sort, in storage kept from one render to
    // the next.
    pass.byAtomic.clear();
    // Room for every atomic's usual few sectors at once, as for each
    // atomic's own list: moving atomics crossing into more sectors must not
    // grow the storage in steady frames.
    const size_t room = pass.atomics.size() * kSectoredAtOnce;
    if (pass.byAtomic.capacity() < room) {
        pass.byAtomic.reserve(room);
        pass.ties.reserve(room);
    }
    if (pass.met.capacity() < kSectoredAtOnce)
        pass.met.reserve(kSectoredAtOnce);
    for (size_t a = 0; a < pass.atomics.size(); ++a) {
        const int32_t* sectors = nullptr;
        const int count = WorldAccess::RenderSectors(this, pass.atomics[a], &pass.met, &sectors);
        for (int i = 0; i < count; ++i)
            pass.byAtomic.push_back({sectors[i], int(a)});
    }
    pass.firstTie.assign(m_sectors.size() + 1, 0);
    for (const auto& t : pass.byAtomic)
        pass.firstTie[size_t(t.first) + 1]++;
    // Running sums turn the counts into starts: sectors with 2, 0 and 3 ties give 0, 2, 2, 5, so
    // sector 1 has the empty range from 2 to 2.
    for (size_t i = 1; i < pass.firstTie.size(); ++i)
        pass.firstTie[i] += pass.firstTie[i - 1];
    pass.ties.resize(pass.byAtomic.size());
    pass.rendered.assign(m_sectors.size(), 0);  // per sector: ties placed so far
    for (const auto& t : pass.byAtomic)
        pass.ties[size_t(pass.firstTie[size_t(t.first)] + pass.rendered[size_t(t.first)]++)] = t;
    // From here on the flags are per atomic, all cleared, and DefaultRender sets them as it draws.
    pass.rendered.assign(pass.atomics.size(), 0);
    pass.active = true;

    // The tree from the eye: at every node the eye's side first (front to
    // back) or last (back to front).
    bool frontToBack = m_renderOrder != WorldRenderBackToFront;
    auto visit = [&](WorldSector* s) {
        const float lo[3] = {s->m_box.inf.x, s->m_box.inf.y, s->m_box.inf.z};
        const float hi[3] = {s->m_box.sup.x, s->m_box.sup.y, s->m_box.sup.z};
        // A sector outside the view is skipped without ending the walk. An atomic it shares with a
        // visible sector is still drawn there.
        if (FrustumTestBox(frustum, lo, hi) == 0)
            return true;
        return m_sectorRender(s) != nullptr;
    };
    if (m_nodes.empty()) {
        if (!m_sectors.empty())
            visit(m_sectors[0]);
    } else {
        NodeStack stack;
        stack.Push(0);
        while (!stack.Empty()) {
            int32_t c = stack.Pop();
            if (c < 0) {
                if (!visit(m_sectors[size_t(-int64_t(c) - 1)]))
                    break;
                continue;
            }
            const WorldNode& n = m_nodes[size_t(c)];
            // An eye exactly on the plane counts as being on the right side.
            bool eyeLeft = Axis(eye, n.axis) < n.value;
            // Left goes first when the eye is on the left going front to back, or on the right
            // going back to front. With the eye at 3, a split at 5 and front to back, left is
            // first.
            int32_t first = eyeLeft == frontToBack ? n.left : n.right;
            int32_t second = first == n.left ? n.right : n.left;
            // Pushed in reverse, so that the first side is popped, and its whole subtree finished,
            // before the second.
            stack.Push(second);
            stack.Push(first);
        }
    }
    // Reached after an early end as well, since the walk leaves by break. Left set, it would make
    // every later render of this world answer null.
    pass.active = false;
    return this;
}

}  // namespace kit
