/*
 * Exercises geometries, the meshes built from their triangles and materials, and the atomics that
 * place and draw them. Flags decide which vertex arrays exist, and changing flags or unlocking
 * after an edit makes derived data, such as the device's copy, count as stale. An atomic takes its
 * bounding sphere from its geometry's morph targets, and its frame then places that sphere in the
 * world. Triangles are compared in a canonical rotation, so a list and a strip match whatever
 * corner they begin with.
 */
#include "kit/atomic.h"
#include "kit/geometry.h"
#include "kit/material.h"

#include "kit_testutil.h"

#include <set>
#include <tuple>
#include <vector>

using namespace kit;
using kittest::Near;

namespace {
class KitGeometry : public kittest::KitTest {};

using Tri = std::tuple<uint32_t, uint32_t, uint32_t>;

// A triangle in a canonical rotation that keeps its winding.
Tri Canon(uint32_t a, uint32_t b, uint32_t c)
{
    // Rotation alone brings the smallest index to the front: 3 1 2 becomes 1 2 3, while the
    // mirrored 1 3 2 stays as it is and so remains distinct. The indices are expected to differ;
    // FromStrip drops triangles with a repeated one first.
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// The real triangles of a strip, with the winding each position gives.
std::multiset<Tri> FromStrip(const Mesh& m)
{
    std::multiset<Tri> out;
    // Adding 2 to k, instead of taking 2 from the unsigned count, keeps a strip of fewer than
    // three indices from wrapping round.
    for (uint32_t k = 0; k + 2 < m.indexCount; ++k) {
        uint32_t a = m.indices[k], b = m.indices[k + 1], c = m.indices[k + 2];
        if (a == b || b == c || a == c)
            continue;
        // Odd positions run the other way round: in 0 1 2 3 the second triangle is 2 1 3, stored
        // as 1 3 2. Skipped triangles still advance k, so the parity holds for those that follow.
        out.insert(k % 2 ? Canon(b, a, c) : Canon(a, b, c));
    }
    return out;
}
}  // namespace

TEST_F(KitGeometry, CreationAllocatesWhatTheFlagsAsk)
{
    // The billboard quad's flags.
    uint32_t quad = GeometryTextured | GeometryPrelit | GeometryNormals | GeometryModulateMaterialColor;
    EXPECT_EQ(quad, 92u);
    Geometry* g = Geometry::Create(4, 2, quad);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->GetPrelitColors(), nullptr);
    EXPECT_NE(g->GetTexCoords(1), nullptr);
    EXPECT_EQ(g->GetTexCoords(2), nullptr);
    EXPECT_EQ(g->TexCoordSetCount(), 1);
    EXPECT_NE(g->GetMorphTarget(0)->normals, nullptr);
    EXPECT_EQ(g->MorphTargetCount(), 1);
    EXPECT_EQ(uint32_t(LockAll), 63u);
    EXPECT_EQ(uint32_t(GeometryLight), 0x20u);
    // Flags added later bring their arrays, zeroed.
    ASSERT_TRUE(g->SetFlags(quad | GeometryTextured2));
    ASSERT_NE(g->GetTexCoords(2), nullptr);
    EXPECT_EQ(g->GetTexCoords(2)[3].v, 0.0f);
    EXPECT_EQ(Geometry::Create(-1, 0, 0), nullptr);
    g->Destroy();
}

TEST_F(KitGeometry, MeshesGroupTrianglesByMaterialInListOrder)
{
    Geometry* g = Geometry::Create(6, 4, 0);
    Material* red = Material::Create();
    Material* blue = Material::Create();
    Material* unused = Material::Create();
    // No triangle uses this material, yet it takes a place in the list. SetTriangleMaterial adds
    // the others itself, blue first because triangle 0 brings it, then red.
    g->AddMaterial(unused);
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    g->SetTriangleVertexIndices(1, 1, 3, 2);
    g->SetTriangleVertexIndices(2, 2, 3, 4);
    g->SetTriangleVertexIndices(3, 3, 5, 4);
    g->SetTriangleMaterial(0, blue);
    g->SetTriangleMaterial(1, red);
    g->SetTriangleMaterial(2, blue);
    g->SetTriangleMaterial(3, blue);
    EXPECT_EQ(g->MaterialCount(), 3);
    EXPECT_EQ(g->GetTriangleMaterial(1), red);
    EXPECT_EQ(red->RefCount(), 2);
    const MeshHeader* h = g->GetMeshHeader();
    ASSERT_EQ(h->meshCount, 2u);  // the unused material has no mesh
    EXPECT_EQ(h->type, MeshType::TriangleList);
    EXPECT_EQ(h->meshes[0].material, blue);
    EXPECT_EQ(h->meshes[0].indexCount, 9u);
    EXPECT_EQ(h->meshes[1].material, red);
    EXPECT_EQ(std::vector<uint32_t>(h->meshes[1].indices, h->meshes[1].indices + 3), (std::vector<uint32_t>{1, 3, 2}));
    EXPECT_EQ(h->totalIndices, 12u);

    // As strips, the same triangles with the same winding.
    g->SetFlags(GeometryTriStrip);
    // The header is asked for again after the flags change, as the one read earlier described a
    // triangle list.
    h = g->GetMeshHeader();
    EXPECT_EQ(h->type, MeshType::TriangleStrip);
    ASSERT_EQ(h->meshCount, 2u);
    std::multiset<Tri> blueTris{Canon(0, 1, 2), Canon(2, 3, 4), Canon(3, 5, 4)};
    // Compared as multisets: a strip may give the triangles in another order, but a missing,
    // doubled or flipped one shows.
    EXPECT_EQ(FromStrip(h->meshes[0]), blueTris);
    EXPECT_EQ(FromStrip(h->meshes[1]), (std::multiset<Tri>{Canon(1, 3, 2)}));
    red->Destroy();
    blue->Destroy();
    unused->Destroy();
    g->Destroy();
}

TEST_F(KitGeometry, AVertexIndexTheGeometryLacksIsRefusedWithOneLine)
{
    Geometry* g = Geometry::Create(4, 2, 0);
    ASSERT_TRUE(g->SetTriangleVertexIndices(0, 0, 1, 2));
    ASSERT_TRUE(g->SetTriangleVertexIndices(1, 0, 3, 2));  // the last vertex is there
    struct Case {
        const char* name;
        uint32_t v0, v1, v2;
    };
    const Case cases[] = {
        {"first corner one past the end", 4, 1, 2},
        {"second corner far past the end", 0, 1000000, 2},
        {"third corner at the top of 32 bits", 0, 1, 0xFFFFFFFFu},
        {"every corner past the end", 7, 8, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kittest::Errors().clear();
        // Triangle 1 already holds 0 3 2, so a refusal that had written some corners before
        // failing would show below.
        EXPECT_FALSE(g->SetTriangleVertexIndices(1, c.v0, c.v1, c.v2));
        EXPECT_EQ(kittest::Errors().size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty list has to be handled before its first
        // element is read.
        const std::string line = kittest::Errors().empty() ? "" : kittest::Errors()[0];
        EXPECT_NE(line.find("of a geometry of 4 vertices"), std::string::npos) << line;
        const Triangle& t = g->GetTriangles()[1];
        EXPECT_EQ(Tri(t.v[0], t.v[1], t.v[2]), Tri(0, 3, 2));
    }
    // A triangle out of range is refused as before (without a line).
    kittest::Errors().clear();
    EXPECT_FALSE(g->SetTriangleVertexIndices(2, 0, 1, 2));
    EXPECT_TRUE(kittest::Errors().empty());
    g->Destroy();
}

TEST_F(KitGeometry, AtomicSphereFollowsGeometryChangesOnceMarked)
{
    Geometry* g = Geometry::Create(2, 0, 0);
    g->Lock(LockVertices);
    g->GetMorphTarget(0)->positions[0] = {-1, 0, 0};
    g->GetMorphTarget(0)->positions[1] = {3, 0, 0};
    g->Unlock();
    // Unlock works out the sphere from the positions: x from -1 to 3 gives centre 1 and radius 2.
    EXPECT_TRUE(Near(g->GetMorphTarget(0)->sphere.center, {1, 0, 0}));
    EXPECT_FLOAT_EQ(g->GetMorphTarget(0)->sphere.radius, 2.0f);
    Atomic* a = Atomic::Create();
    a->SetGeometry(g);
    EXPECT_TRUE(a->IsBoundingSphereDirty());
    EXPECT_FLOAT_EQ(a->GetBoundingSphere()->radius, 2.0f);
    EXPECT_FALSE(a->IsBoundingSphereDirty());
    // A sphere set by the caller stays until the geometry changes.
    a->SetBoundingSphere({{0, 0, 0}, 5000});
    EXPECT_FLOAT_EQ(a->GetBoundingSphere()->radius, 5000.0f);
    g->Lock(LockVertices);
    g->GetMorphTarget(0)->positions[1] = {7, 0, 0};
    g->Unlock();
    EXPECT_TRUE(a->IsBoundingSphereDirty());
    EXPECT_FLOAT_EQ(a->GetBoundingSphere()->radius, 4.0f);
    // Blended between two targets by the interpolator.
    int t = g->AddMorphTargets(1);
    g->GetMorphTarget(t)->sphere = {{0, 10, 0}, 8};
    MorphInterpolator* in = a->GetInterpolator();
    in->startTarget = 0;
    in->endTarget = t;
    in->position = 0.5f;
    // The interpolator's fields are written directly, so the mark is set by hand. Half way between
    // centre 3, 0, 0 with radius 4 and centre 0, 10, 0 with radius 8 lies 1.5, 5, 0 with radius 6.
    in->flags |= InterpolatorDirtySphere;
    EXPECT_TRUE(Near(a->GetBoundingSphere()->center, {1.5f, 5, 0}));
    EXPECT_FLOAT_EQ(a->GetBoundingSphere()->radius, 6.0f);
    // World sphere: placed by the frame, scaled by its longest axis.
    Frame* f = Frame::Create();
    f->Scale({1, 3, 1}, Combine::Replace)->Translate({0, 0, 100}, Combine::Postcombine);
    a->SetFrame(f);
    // The scale of 3 on y takes the centre's y from 5 to 15; the same 3, as the longest axis,
    // takes the radius from 6 to 18.
    Sphere w = a->GetWorldBoundingSphere();
    EXPECT_TRUE(Near(w.center, {1.5f, 15, 100}));
    EXPECT_FLOAT_EQ(w.radius, 18.0f);
    a->Destroy();
    f->Destroy();
    g->Destroy();
}

TEST_F(KitGeometry, UnlockMarksTheDeviceCopyStale)
{
    Geometry* g = Geometry::Create(3, 1, 0);
    g->SetObjectFlags(GeometryInstanced | 0x1);
    // A lock on prelight alone is enough to clear the instanced flag, while the unrelated bit has
    // to survive.
    g->Lock(LockPrelight)->Unlock();
    EXPECT_EQ(g->GetObjectFlags(), 0x1u);
    EXPECT_EQ(g->LockedFlags(), 0u);
    g->Destroy();
}

TEST_F(KitGeometry, AtomicRenderGoesThroughItsCallback)
{
    // Static so that the lambda below can reach it without a capture; cleared because it outlives
    // one run of the test.
    static std::vector<Atomic*> drawn;
    drawn.clear();
    SetAtomicRenderer([](Atomic* a) {
        drawn.push_back(a);
        return a;
    });
    Atomic* a = Atomic::Create();
    Atomic* b = Atomic::Create();
    b->SetRenderCallback([](Atomic* x) { return x; });  // draws nothing
    a->Render();
    b->Render();
    b->SetRenderCallback(nullptr);  // back to the default
    b->Render();
    EXPECT_EQ(drawn, (std::vector<Atomic*>{a, b}));
    // The renderer was set for atomics in general, not for one, so it is taken off before other
    // tests run.
    SetAtomicRenderer(nullptr);
    a->Destroy();
    b->Destroy();
}

TEST_F(KitGeometry, SortingTestChecksThatEachMaterialsVerticesLieTogether)
{
    Geometry* g = Geometry::Create(6, 2, 0);
    Material* a = Material::Create();
    Material* b = Material::Create();
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    g->SetTriangleVertexIndices(1, 3, 4, 5);
    g->SetTriangleMaterial(0, a);
    g->SetTriangleMaterial(1, b);
    EXPECT_TRUE(g->IsSortedByMaterial());  // spans 3 + 3 = 6
    g->SetTriangleVertexIndices(1, 0, 4, 5);
    // A span runs from the lowest to the highest index: 0 to 5 counts six although the triangle
    // uses three vertices. The sum of 9 is more than the geometry's 6, so the materials' ranges
    // overlap.
    EXPECT_FALSE(g->IsSortedByMaterial());  // spans 3 + 6 = 9
    a->Destroy();
    b->Destroy();
    g->Destroy();
}

TEST_F(KitGeometry, ArraysFollowTheFlagsSoClonesCopyWhatIsThere)
{
    struct Case {
        uint32_t created, reduced;
        const char* dropped;
    } cases[] = {
        {GeometryPrelit, 0, "prelit colours"},
        {GeometryTextured2, GeometryTextured, "the second texture set"},
        {GeometryTextured, 0, "the first texture set"},
        {GeometryNormals, 0, "normals"},
    };
    for (const Case& k : cases) {
        Geometry* g = Geometry::Create(3, 1, k.created);
        ASSERT_NE(g, nullptr);
        g->AddMorphTargets(1);
        // Non-zero marks go into whichever arrays exist, so that old contents brought back later
        // can be told from a zeroed array. Normals are marked on the second morph target, to look
        // beyond the first.
        if (g->GetPrelitColors())
            g->GetPrelitColors()[2] = {9, 9, 9, 9};
        if (g->GetTexCoords(1))
            g->GetTexCoords(1)[2] = {7, 7};
        if (g->GetTexCoords(2))
            g->GetTexCoords(2)[2] = {5, 5};
        if (g->GetMorphTarget(1)->normals)
            g->GetMorphTarget(1)->normals[0] = {1, 0, 0};
        g->SetObjectFlags(GeometryInstanced);
        const uint32_t changes = g->ChangeCount();
        ASSERT_TRUE(g->SetFlags(k.reduced)) << k.dropped;
        EXPECT_EQ(g->GetObjectFlags() & GeometryInstanced, 0u) << "the device's copy is out of date";
        EXPECT_EQ(g->ChangeCount(), changes + 1);
        EXPECT_EQ(g->GetPrelitColors() != nullptr, (k.reduced & GeometryPrelit) != 0) << k.dropped;
        EXPECT_EQ(g->GetMorphTarget(1)->normals != nullptr, (k.reduced & GeometryNormals) != 0) << k.dropped;
        Geometry* copy = g->Clone();
        ASSERT_NE(copy, nullptr) << k.dropped;
        EXPECT_EQ(copy->GetFlags(), g->GetFlags());
        EXPECT_EQ(copy->TexCoordSetCount(), g->TexCoordSetCount());
        copy->Destroy();
        // Turned on again, the flag's array starts from zero.
        ASSERT_TRUE(g->SetFlags(k.created)) << k.dropped;
        if (k.created & GeometryPrelit) {
            EXPECT_EQ(g->GetPrelitColors()[2].r, 0) << k.dropped;
        }
        // For GeometryTextured2 the reduced flags still ask for the first set, so the second is
        // the one dropped and the one checked for zero.
        if (k.created & GeometryTextured2) {
            EXPECT_EQ(g->GetTexCoords(2)[2].u, 0.0f) << k.dropped;
        } else if (k.created & GeometryTextured) {
            EXPECT_EQ(g->GetTexCoords(1)[2].u, 0.0f) << k.dropped;
        }
        if (k.created & GeometryNormals) {
            EXPECT_EQ(g->GetMorphTarget(1)->normals[0].x, 0.0f) << k.dropped;
        }
        g->Destroy();
    }
}

TEST_F(KitGeometry, MorphTargetsStopAtTheirLimit)
{
    Geometry* g = Geometry::Create(0, 0, 0);
    // A geometry starts with one target, so the full limit is one too many. The refusal adds
    // nothing: the next call answers 1, the index of its first new target, and fills the limit
    // exactly.
    EXPECT_EQ(g->AddMorphTargets(kMaxMorphTargets), -1);
    EXPECT_EQ(g->AddMorphTargets(kMaxMorphTargets - 1), 1);
    EXPECT_EQ(g->AddMorphTargets(1), -1);
    EXPECT_EQ(g->MorphTargetCount(), kMaxMorphTargets);
    g->Destroy();
}
