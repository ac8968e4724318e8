// World::Create from a triangle soup: the sector tree (docs/kit.md, "Worlds").
//
// A cell (at first the world's box) is split in two by a plane across its
// longest side while it holds more triangles than the limit, or while it
// holds any and that side is longer than the size limit. The plane goes through the cell's middle;
// when that leaves every triangle on one side and the count asked for the
// split, it goes between the two middle triangle centres instead (along the
// longest side that has distinct ones). A triangle goes to the side of its
// centre, whole: triangles are never cut, so a sector's box is its cell grown
// to hold its triangles, and neighbouring boxes may overlap a little.
#include "kit/engine.h"
#include "kit/material.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// Bounds the recursion in Build. A cell at this depth becomes a leaf whatever it holds, so a leaf
// can still exceed the triangle or size limit.
constexpr int kMaxDepth = 48;

using IndexList = std::vector<int, Allocator<int>>;

// A cell that is split no further. The triangles are indices into the description's array, and the
// leaf's place in Builder's list is the number its sector gets.
struct Leaf {
    BBox cell;
    IndexList triangles;
};

// State shared by the whole recursion. It keeps a reference to the description, which must outlive
// it, and centres and minSide must be filled in before Build is called.
struct Builder {
    const WorldDescription& d;
    std::vector<V3d, Allocator<V3d>> centres;
    std::vector<WorldNode, Allocator<WorldNode>> nodes;
    std::vector<Leaf, Allocator<Leaf>> leaves;
    // Sides no longer than this are not split. Create sets it to a millionth of the world's
    // longest side, so a world 1000 units long stops at 0.001.
    float minSide = 0.0f;

    explicit Builder(const WorldDescription& desc) : d(desc) {}

    bool Finite(const V3d& v) const { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    // Where to split the cell along `axis` between two middle centres; false
    // when every centre has the same coordinate there.
    bool MedianSplit(const IndexList& tris, int axis, float* value)
    {
        // Equal coordinates are kept, so the middle is counted in triangles and not in distinct
        // positions.
        std::vector<float, Allocator<float>> c;
        c.reserve(tris.size());
        for (int t : tris)
            c.push_back(Axis(centres[size_t(t)], axis));
        std::sort(c.begin(), c.end());
        size_t m = c.size() / 2;
        // The distinct neighbours nearest the middle.
        for (size_t k = 0; k < c.size(); ++k) {
            // Walks outwards from the middle, upper side first. For centres 1, 1, 1, 5 the middle
            // index 2 has equal neighbours, then index 3 gives the plane 3, with three triangles
            // left and one right. When k exceeds m the unsigned m - k wraps to a huge number,
            // which the range test below rejects.
            for (size_t i : {m + k, m - k}) {
                if (i >= 1 && i < c.size() && c[i - 1] < c[i]) {
                    *value = c[i - 1] + (c[i] - c[i - 1]) * 0.5f;
                    // Between adjacent floats the midpoint can round down to the lower one.
                    // Partition sends only smaller centres left, so the lower centre would then go
                    // right as well; taking the upper value keeps both sides filled.
                    if (*value <= c[i - 1])
                        *value = c[i];  // no float between them
                    return true;
                }
                // With k at zero both candidates are the same index, so the second is skipped.
                if (k == 0)
                    break;
            }
        }
        return false;
    }

    // A centre exactly on the plane goes right. The triangles are appended in their old order, so
    // both lists must be empty on entry.
    void Partition(const IndexList& tris, int axis, float value, IndexList* left, IndexList* right)
    {
        for (int t : tris)
            (Axis(centres[size_t(t)], axis) < value ? left : right)->push_back(t);
    }

    // A leaf is referred to by minus its number minus one: leaf 0 is -1, leaf 2 is -3. Node
    // indices start at 0, so the sign alone tells the two apart.
    int32_t MakeLeaf(const BBox& cell, IndexList&& tris)
    {
        leaves.push_back(Leaf{cell, std::move(tris)});
        return -int32_t(leaves.size());
    }

    // Returns a node index or a leaf reference and uses up the list. Left is built before right,
    // so leaves are numbered from left to right. With a limit of 2 and centres at x 1, 2, 3, 9 in
    // a cell 0 to 10 long in x and thin otherwise, node 0 splits at 5 and node 1 at 2.5. Node 1
    // then has children -1 and -2, and node 0 has children 1 and -3.
    int32_t Build(const BBox& cell, IndexList&& tris, int depth)
    {
        V3d size = cell.sup - cell.inf;
        int order[3] = {0, 1, 2};
        // A stable sort keeps x before y before z among equal sides, so a cube has a fixed choice
        // of axis.
        std::stable_sort(order, order + 3, [&](int a, int b) { return Axis(size, a) > Axis(size, b); });
        float longest = Axis(size, order[0]);
        bool tooMany = int(tris.size()) > d.maxSectorTriangles;
        // A size limit of zero or less turns this reason for splitting off.
        bool tooBig = d.maxSectorSize > 0.0f && longest > d.maxSectorSize;
        // A cell without triangles stays whole whatever its size: splitting
        // empty space only makes empty sectors.
        if (tris.empty() || (!tooMany && !tooBig) || depth >= kMaxDepth || !(longest > minSide))
            return MakeLeaf(cell, std::move(tris));
        int axis = order[0];
        float value = Axis(cell.inf, axis) + longest * 0.5f;
        IndexList left, right;
        Partition(tris, axis, value, &left, &right);
        // A split asked for by size may leave one side empty, because halving the cell is already
        // progress; the empty half becomes an empty sector. A split asked for by the count alone
        // has to separate triangles.
        if (!tooBig && (left.empty() || right.empty())) {
            bool found = false;
            // Tries the longest side first. If the centres coincide along every side long enough
            // to split, no plane can part them and the leaf stays over the limit.
            for (int a : order) {
                if (Axis(size, a) > minSide && MedianSplit(tris, a, &value)) {
                    axis = a;
                    found = true;
                    break;
                }
            }
            if (!found)
                return MakeLeaf(cell, std::move(tris));
            // Partition appends, so the result of the first attempt must go or triangles would
            // appear twice.
            left.clear();
            right.clear();
            Partition(tris, axis, value, &left, &right);
        }
        // This is the caller's own list, passed by rvalue reference. Freeing it before the
        // recursion avoids holding a copy of the same indices at every level.
        tris.clear();
        tris.shrink_to_fit();
        // The slot is taken before the children are built, so a parent comes before its
        // descendants and the root, if it is split, is node 0.
        int32_t index = int32_t(nodes.size());
        nodes.push_back(WorldNode{});
        nodes[size_t(index)].axis = axis;
        nodes[size_t(index)].value = value;
        BBox lc = cell, rc = cell;
        Axis(lc.sup, axis) = value;
        Axis(rc.inf, axis) = value;
        int32_t l = Build(lc, std::move(left), depth + 1);
        int32_t r = Build(rc, std::move(right), depth + 1);
        // The node is reached by index again because building the children can grow the vector and
        // move its elements.
        nodes[size_t(index)].left = l;
        nodes[size_t(index)].right = r;
        return index;
    }
};

// Create indexes the arrays without further tests, so everything it relies on is checked here,
// counts and pointers before the contents they describe.
bool CheckDescription(const WorldDescription& d)
{
    if (d.vertexCount < 0 || d.triangleCount < 0 || d.materialCount < 0) {
        ReportError("world description with %d vertices, %d triangles and %d materials", d.vertexCount,
                    d.triangleCount, d.materialCount);
        return false;
    }
    // The second texture set implies the first, so asking for it alone still requires both arrays.
    bool need2 = (d.flags & WorldTextured2) != 0;
    bool need1 = need2 || (d.flags & WorldTextured);
    if (d.vertexCount > 0 &&
        (!d.positions || ((d.flags & WorldNormals) && !d.normals) || ((d.flags & WorldPrelit) && !d.prelit) ||
         (need1 && !d.texCoords[0]) || (need2 && !d.texCoords[1]))) {
        ReportError("world description without the vertex arrays its flags 0x%x ask for", d.flags);
        return false;
    }
    if ((d.triangleCount > 0 && !d.triangles) || (d.materialCount > 0 && !d.materials)) {
        ReportError("world description without its triangles or materials");
        return false;
    }
    for (int i = 0; i < d.materialCount; ++i)
        if (!d.materials[i]) {
            ReportError("world description material %d is missing", i);
            return false;
        }
    for (int i = 0; i < d.vertexCount; ++i) {
        const V3d& p = d.positions[i];
        // A NaN would break the ordering that the sort in MedianSplit depends on, and would spoil
        // the boxes.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            ReportError("world description vertex %d is not a finite point", i);
            return false;
        }
    }
    for (int i = 0; i < d.triangleCount; ++i) {
        const Triangle& t = d.triangles[i];
        if (t.v[0] >= uint32_t(d.vertexCount) || t.v[1] >= uint32_t(d.vertexCount) ||
            t.v[2] >= uint32_t(d.vertexCount)) {
            ReportError("world description triangle %d uses a vertex beyond its %d vertices", i, d.vertexCount);
            return false;
        }
        // Without a material list any material number is accepted and is copied to the sector as
        // it is.
        if (d.materialCount > 0 && t.material >= uint32_t(d.materialCount)) {
            ReportError("world description triangle %d uses material %u of %d", i, t.material, d.materialCount);
            return false;
        }
    }
    // Written as a negated test so that a NaN corner, for which each comparison is false, is
    // refused too.
    if (d.box && !(d.box->inf.x <= d.box->sup.x && d.box->inf.y <= d.box->sup.y && d.box->inf.z <= d.box->sup.z)) {
        ReportError("world description box with its lower corner above its upper one");
        return false;
    }
    return true;
}

void Grow(BBox* b, const V3d& p)
{
    for (int a = 0; a < 3; ++a) {
        Axis(b->inf, a) = std::min(Axis(b->inf, a), Axis(p, a));
        Axis(b->sup, a) = std::max(Axis(b->sup, a), Axis(p, a));
    }
}
}  // namespace

World* World::Create(const WorldDescription& d)
{
    if (!CheckDescription(d))
        return nullptr;
    BBox box;
    // A given box is only a starting point: the loop below grows it to hold each vertex, including
    // those no triangle uses.
    if (d.box)
        box = *d.box;
    else if (d.vertexCount > 0)
        box.inf = box.sup = d.positions[0];
    for (int i = 0; i < d.vertexCount; ++i)
        Grow(&box, d.positions[i]);

    Builder b(d);
    b.centres.resize(size_t(d.triangleCount));
    for (int i = 0; i < d.triangleCount; ++i) {
        const Triangle& t = d.triangles[i];
        b.centres[size_t(i)] = (d.positions[t.v[0]] + d.positions[t.v[1]] + d.positions[t.v[2]]) * (1.0f / 3.0f);
    }
    V3d extent = box.sup - box.inf;
    b.minSide = std::max(extent.x, std::max(extent.y, extent.z)) * 1e-6f;
    IndexList all(size_t(d.triangleCount));
    for (int i = 0; i < d.triangleCount; ++i)
        all[size_t(i)] = i;
    int32_t root = b.Build(box, std::move(all), 0);
    (void)root;  // node 0, or sector 0 for a world of one sector

    World* w = WorldAccess::NewWorld();
    if (!w)
        return nullptr;
    w->m_flags = d.flags | WorldPositions;
    w->m_origin = d.origin;
    w->m_box = box;
    for (int i = 0; i < d.materialCount; ++i) {
        // Each list entry holds a reference of its own, so a material listed twice is counted
        // twice.
        d.materials[i]->AddRef();
        w->m_materials.push_back(d.materials[i]);
    }
    w->m_nodes.assign(b.nodes.begin(), b.nodes.end());

    // Each leaf's triangles and the vertices they use, numbered in the order
    // of first use.
    std::vector<int, Allocator<int>> local(size_t(d.vertexCount), -1);
    // Kept for every leaf because the callbacks at the end need the original vertex numbers.
    std::vector<IndexList, Allocator<IndexList>> sourceVertices(b.leaves.size());
    for (size_t l = 0; l < b.leaves.size(); ++l) {
        const Leaf& leaf = b.leaves[l];
        IndexList& used = sourceVertices[l];
        // The map gives each vertex its number in this sector, with -1 for not yet used. Triangles
        // (7, 3, 9) and (9, 3, 4) give the list 7, 3, 9, 4, and the second triangle is stored as
        // (2, 1, 3). A vertex used by several sectors is copied into each.
        for (int t : leaf.triangles)
            for (uint32_t v : d.triangles[t].v)
                if (local[v] < 0) {
                    local[v] = int(used.size());
                    used.push_back(int(v));
                }
        WorldSector* s = WorldAccess::NewSector(w, int(used.size()), int(leaf.triangles.size()));
        if (!s) {
            WorldAccess::DiscardWorld(w);
            ReportError("out of memory for a world");
            return nullptr;
        }
        // Starting from the cell gives a sector without triangles a box as well.
        BBox sb = leaf.cell;
        for (size_t i = 0; i < used.size(); ++i) {
            int v = used[i];
            WorldAccess::Positions(s)[i] = d.positions[v];
            Grow(&sb, d.positions[v]);
            if (V3d* n = WorldAccess::Normals(s))
                n[i] = d.normals[v];
            if (Rgba* c = WorldAccess::Prelit(s))
                c[i] = d.prelit[v];
            for (int set = 1; set <= 2; ++set)
                if (TexCoords* uv = WorldAccess::TexCoordSet(s, set))
                    uv[i] = d.texCoords[set - 1][v];
        }
        WorldAccess::SetSectorBox(s, sb);
        Triangle* tris = WorldAccess::Triangles(s);
        for (size_t i = 0; i < leaf.triangles.size(); ++i) {
            const Triangle& t = d.triangles[leaf.triangles[i]];
            for (int k = 0; k < 3; ++k)
                tris[i].v[k] = uint32_t(local[t.v[k]]);
            tris[i].material = t.material;
        }
        // Only the entries this leaf touched are reset, which avoids clearing the whole map for
        // each leaf.
        for (int v : used)
            local[size_t(v)] = -1;
    }
    WorldAccess::FinishTree(w);
    for (WorldSector* s : w->m_sectors)
        if (!WorldAccess::ConstructSector(s)) {
            WorldAccess::DiscardWorld(w);
            return nullptr;
        }
    // The callbacks wait until every sector is constructed, so a failed creation reports no
    // assignments. They rely on sector l having been made from leaf l.
    for (size_t l = 0; l < b.leaves.size(); ++l) {
        WorldSector* s = w->m_sectors[l];
        if (d.triangleAssigned)
            for (size_t i = 0; i < b.leaves[l].triangles.size(); ++i)
                d.triangleAssigned(s, int(i), b.leaves[l].triangles[i], d.data);
        if (d.vertexAssigned)
            for (size_t i = 0; i < sourceVertices[l].size(); ++i)
                d.vertexAssigned(s, int(i), sourceVertices[l][i], d.data);
    }
    return w;
}

}  // namespace kit
