/*
 * Exercises streaming, cloning and ownership of kit clumps, mostly on one sample clump that has
 * frames, atomics, a light, a camera and plug-in data. BuildSample makes it, Write turns a clump
 * into bytes, Read turns bytes back into a clump or null, and ExpectClumpsEqual compares two
 * clumps down to their geometries and materials. The failure tests change those bytes, or build a
 * small stream by hand, and then look at both the null result and the logged error lines. The
 * fixture registers the sample plug-ins and resets their call counters before a test body runs, so
 * objects must be created after SetUp. Since the fixture also checks for leftover allocations, a
 * test has to destroy the clumps, loose atomics and outside frames it ends up owning.
 */
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include "kit_sampleplugins.h"
#include "kit_testutil.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

using namespace kit;
using kittest::Near;
using kittest::NearMatrix;

namespace {

int g_ownerTag;  // an address to store as an atomic's owner

// Root frame with two children (the second has a child of its own); a
// geometry with every array, two morph targets and two materials, shared by
// two atomics; an atomic of empty geometry; a soft spot light and a camera.
Clump* BuildSample()
{
    // The caller owns the returned clump. Several tests rely on exact values set below, so a
    // change here has to be followed through their expected numbers.
    Clump* clump = Clump::Create();
    Frame* root = Frame::Create();
    Frame* c1 = Frame::Create();
    Frame* c2 = Frame::Create();
    Frame* c3 = Frame::Create();
    clump->SetFrame(root);
    // AddChild hands back the parent, so both calls add to root. Depth first, the order is root,
    // c1, c2, c3, which is why the clone test finds the light's frame at index 2.
    root->AddChild(c1)->AddChild(c2);
    c2->AddChild(c3);
    root->Translate({1, 2, 3}, Combine::Replace);
    // Replace discards what the matrix held, so the rotation is set first and the translation is
    // combined with it. Using Replace for both would lose the rotation.
    c1->Rotate({0, 1, 0}, 30, Combine::Replace)->Translate({0, 0, 5}, Combine::Postcombine);
    c2->Scale({1, 2, 1}, Combine::Replace);
    // With root at (1, 2, 3) and a scale on c2 that leaves x alone, c3 ends up at world x = 1 - 4
    // = -3. The clone test builds its expected position on this.
    c3->Translate({-4, 0, 0}, Combine::Replace);
    *kittest::FrameTag(c2) = 0xC2;

    uint32_t flags = GeometryTextured | GeometryTextured2 | GeometryPrelit | GeometryNormals | GeometryLight |
                     GeometryModulateMaterialColor;
    Geometry* g = Geometry::Create(4, 2, flags);
    // The arrays, triangles and materials are filled between Lock and Unlock, and AddMorphTargets
    // also falls inside that pair.
    g->Lock(LockAll);
    // A new geometry already has one morph target, so adding one gives the two that the loop
    // fills.
    g->AddMorphTargets(1);
    for (int t = 0; t < 2; ++t) {
        MorphTarget* mt = g->GetMorphTarget(t);
        for (int i = 0; i < 4; ++i) {
            // The values differ by vertex and by target, so mixed-up entries show in a comparison.
            // Target 1, vertex 2 gets x = 2 + 10 = 12, a number the deep copy test checks.
            mt->positions[i] = {float(i) + t * 10, float(i * i), float(-i)};
            mt->normals[i] = {0, 1, float(t)};
        }
    }
    for (int i = 0; i < 4; ++i) {
        g->GetPrelitColors()[i] = {uint8_t(10 * i), 20, 30, 255};
        // Texture coordinate sets are numbered from 1, not 0.
        g->GetTexCoords(1)[i] = {float(i) / 4, 1.0f - float(i) / 4};
        g->GetTexCoords(2)[i] = {0.5f, float(i)};
    }
    Material* m1 = Material::Create();
    Material* m2 = Material::Create();
    m1->SetColor({200, 100, 50, 128});
    m1->SetSurfaceProperties({0.5f, 0.25f, 0.75f});
    Texture* tex = Texture::Read("stone", "stonem");
    tex->SetFilterMode(FilterLinear);
    tex->SetAddressingU(AddressClamp);
    m1->SetTexture(tex);
    // Drops the local reference; the material holds its own from SetTexture. The deep copy test
    // counts on this when it expects exactly two references, one from each material.
    tex->Destroy();
    *kittest::MaterialFlags(m1) = 5;
    g->SetTriangleVertexIndices(0, 0, 1, 2);
    g->SetTriangleVertexIndices(1, 0, 2, 3);
    // Materials are numbered in the order triangles first use them, so m2 becomes material 0 and
    // m1 material 1. Material 0 therefore has the untouched colour and zero flags word, and
    // material 1 the texture, the colour and the flags word 5.
    g->SetTriangleMaterial(0, m2);
    g->SetTriangleMaterial(1, m1);
    m1->Destroy();
    m2->Destroy();
    // Plug-in data: one 32-bit word for each triangle and each vertex, compared in full by
    // ExpectGeometriesEqual.
    kittest::Words(g)->triangleWords[0] = 0x0108;
    kittest::Words(g)->triangleWords[1] = 8;
    kittest::Words(g)->vertexWords[3] = 77;
    g->Unlock();

    Atomic* a1 = Atomic::Create();
    // The two atomics that share g get different frames and different flags, so a mix-up between
    // them shows up in the comparison.
    a1->SetFrame(c1)->SetGeometry(g)->SetFlags(AtomicCollisionTest | AtomicRender);
    kittest::Owner(a1)->owner = &g_ownerTag;
    kittest::Owner(a1)->collision = 1;
    Atomic* a2 = Atomic::Create();
    a2->SetFrame(c3)->SetGeometry(g)->SetFlags(AtomicRender);
    // Releases the creating reference, which leaves one for each of the two atomics. Tests that
    // expect a RefCount of 2 depend on it.
    g->Destroy();
    Geometry* empty = Geometry::Create(0, 0, 0);
    Atomic* a3 = Atomic::Create();
    // The empty geometry takes the comparison and the streaming code through their zero-vertex and
    // zero-triangle paths.
    a3->SetFrame(root)->SetGeometry(empty)->SetFlags(AtomicRender);
    empty->Destroy();
    clump->AddAtomic(a1)->AddAtomic(a2)->AddAtomic(a3);

    Light* light = Light::Create(LightSoftSpot);
    light->SetFrame(c2)->SetConeAngle(10)->SetRadius(400)->SetColor({0.2f, 0.4f, 0.6f, 1.0f})->SetFlags(
        LightLightsAtomics);
    clump->AddLight(light);
    Camera* cam = Camera::Create();
    cam->SetFrame(c1)->SetProjection(Projection::Parallel)->SetViewWindow({1.333333f, 1})->SetNearClip(10);
    cam->SetFarClip(50000)->SetFogDistance(900);
    clump->AddCamera(cam);
    return clump;
}

// Lists the hierarchy depth first, parents before children and siblings in their linked order, so
// equal indices in two lists mean the same place. An explicit stack replaces recursion. A clump
// without a frame gives an empty list, because the null root is popped and skipped.
std::vector<Frame*> Frames(Clump* c)
{
    std::vector<Frame*> out;
    std::vector<Frame*> stack{c->GetFrame()};
    while (!stack.empty()) {
        Frame* f = stack.back();
        stack.pop_back();
        if (!f)
            continue;
        out.push_back(f);
        std::vector<Frame*> kids;
        for (Frame* k = f->FirstChild(); k; k = k->NextSibling())
            kids.push_back(k);
        // Pushed in reverse so that the first child is on top of the stack and is visited next.
        // Pushing forwards would list siblings backwards.
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

// Linear search for a frame's position. A null pointer or a frame outside the list gives -1, so a
// root's missing parent compares equal on both sides.
int IndexOf(const std::vector<Frame*>& v, Frame* f)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == f)
            return int(i);
    return -1;
}

// Compares by value, since the two materials may be separate objects. Textures are compared by
// name, mask name and sampling settings instead of by pointer.
void ExpectMaterialsEqual(Material* a, Material* b)
{
    EXPECT_EQ(std::memcmp(&a->GetColor(), &b->GetColor(), 4), 0);
    EXPECT_EQ(a->GetSurfaceProperties().ambient, b->GetSurfaceProperties().ambient);
    EXPECT_EQ(a->GetSurfaceProperties().specular, b->GetSurfaceProperties().specular);
    EXPECT_EQ(a->GetSurfaceProperties().diffuse, b->GetSurfaceProperties().diffuse);
    EXPECT_EQ(*kittest::MaterialFlags(a), *kittest::MaterialFlags(b));
    // Both must have a texture or both lack one. The assertion leaves this function on a mismatch,
    // so the block below never dereferences a null texture of b.
    ASSERT_EQ(a->GetTexture() != nullptr, b->GetTexture() != nullptr);
    if (a->GetTexture()) {
        EXPECT_STREQ(a->GetTexture()->Name(), b->GetTexture()->Name());
        EXPECT_STREQ(a->GetTexture()->MaskName(), b->GetTexture()->MaskName());
        EXPECT_EQ(a->GetTexture()->FilterMode(), b->GetTexture()->FilterMode());
        EXPECT_EQ(a->GetTexture()->AddressingU(), b->GetTexture()->AddressingU());
        EXPECT_EQ(a->GetTexture()->AddressingV(), b->GetTexture()->AddressingV());
    }
}

// Compares two geometries array by array, mostly as raw bytes, so floats must match bit for bit.
// The geometries may be the same object, as they are after Clump::Clone, and then the comparison
// passes trivially.
void ExpectGeometriesEqual(Geometry* a, Geometry* b)
{
    // Flags and counts are asserted before anything else, because the loops below take their
    // bounds from a and use them to index b as well.
    ASSERT_EQ(a->GetFlags(), b->GetFlags());
    ASSERT_EQ(a->VertexCount(), b->VertexCount());
    ASSERT_EQ(a->TriangleCount(), b->TriangleCount());
    ASSERT_EQ(a->MorphTargetCount(), b->MorphTargetCount());
    ASSERT_EQ(a->MaterialCount(), b->MaterialCount());
    int v = a->VertexCount();
    if (a->GetPrelitColors()) {
        EXPECT_EQ(std::memcmp(a->GetPrelitColors(), b->GetPrelitColors(), size_t(v) * 4), 0);
    }
    for (int set = 1; set <= a->TexCoordSetCount(); ++set)
        EXPECT_EQ(std::memcmp(a->GetTexCoords(set), b->GetTexCoords(set), size_t(v) * 8), 0) << "set " << set;
    for (int i = 0; i < a->TriangleCount(); ++i) {
        // 12 bytes are the three 4-byte vertex indices of a triangle. The material on the next
        // line is an index into the geometry's own list, so it is comparable across copies.
        EXPECT_EQ(std::memcmp(a->GetTriangles()[i].v, b->GetTriangles()[i].v, 12), 0);
        EXPECT_EQ(a->GetTriangles()[i].material, b->GetTriangles()[i].material);
    }
    for (int t = 0; t < a->MorphTargetCount(); ++t) {
        const MorphTarget* x = a->GetMorphTarget(t);
        const MorphTarget* y = b->GetMorphTarget(t);
        EXPECT_TRUE(Near(x->sphere.center, y->sphere.center, 0));
        EXPECT_EQ(x->sphere.radius, y->sphere.radius);
        // With no vertices there is nothing to compare, and memcmp must not be given null pointers
        // even for a length of zero.
        if (v) {
            EXPECT_EQ(std::memcmp(x->positions, y->positions, size_t(v) * 12), 0);
            if (x->normals) {
                EXPECT_EQ(std::memcmp(x->normals, y->normals, size_t(v) * 12), 0);
            }
        }
    }
    for (int m = 0; m < a->MaterialCount(); ++m)
        ExpectMaterialsEqual(a->GetMaterial(m), b->GetMaterial(m));
    if (a->TriangleCount()) {
        EXPECT_EQ(std::memcmp(kittest::Words(a)->triangleWords, kittest::Words(b)->triangleWords,
                              size_t(a->TriangleCount()) * 4),
                  0);
    }
    if (v) {
        EXPECT_EQ(std::memcmp(kittest::Words(a)->vertexWords, kittest::Words(b)->vertexWords, size_t(v) * 4), 0);
    }
}

// Same structure and contents, frames compared by their place in the
// hierarchy.
void ExpectClumpsEqual(Clump* a, Clump* b)
{
    // Pointers differ between the two clumps, so owners and parents are translated to indices in
    // these lists before they are compared.
    std::vector<Frame*> fa = Frames(a), fb = Frames(b);
    ASSERT_EQ(fa.size(), fb.size());
    for (size_t i = 0; i < fa.size(); ++i) {
        EXPECT_TRUE(NearMatrix(*fa[i]->GetMatrix(), *fb[i]->GetMatrix(), 0)) << "frame " << i;
        EXPECT_EQ(IndexOf(fa, fa[i]->Parent()), IndexOf(fb, fb[i]->Parent())) << "frame " << i;
        EXPECT_EQ(*kittest::FrameTag(fa[i]), *kittest::FrameTag(fb[i]));
    }
    // Objects are paired by index, so the comparison also demands that the order of atomics,
    // lights and cameras is kept.
    ASSERT_EQ(a->AtomicCount(), b->AtomicCount());
    for (int i = 0; i < a->AtomicCount(); ++i) {
        Atomic* x = a->GetAtomic(i);
        Atomic* y = b->GetAtomic(i);
        EXPECT_EQ(IndexOf(fa, x->GetFrame()), IndexOf(fb, y->GetFrame())) << "atomic " << i;
        EXPECT_EQ(x->GetFlags(), y->GetFlags());
        // An assertion that fails in there returns only from the helper, so the remaining atomics,
        // lights and cameras are still compared.
        ExpectGeometriesEqual(x->GetGeometry(), y->GetGeometry());
    }
    ASSERT_EQ(a->LightCount(), b->LightCount());
    for (int i = 0; i < a->LightCount(); ++i) {
        Light* x = a->GetLight(i);
        Light* y = b->GetLight(i);
        EXPECT_EQ(IndexOf(fa, x->GetFrame()), IndexOf(fb, y->GetFrame()));
        EXPECT_EQ(x->GetType(), y->GetType());
        EXPECT_EQ(x->GetFlags(), y->GetFlags());
        EXPECT_EQ(x->GetRadius(), y->GetRadius());
        EXPECT_EQ(x->GetConeAngle(), y->GetConeAngle());
        EXPECT_EQ(std::memcmp(&x->GetColor(), &y->GetColor(), sizeof(RgbaReal)), 0);
    }
    ASSERT_EQ(a->CameraCount(), b->CameraCount());
    for (int i = 0; i < a->CameraCount(); ++i) {
        Camera* x = a->GetCamera(i);
        Camera* y = b->GetCamera(i);
        EXPECT_EQ(IndexOf(fa, x->GetFrame()), IndexOf(fb, y->GetFrame()));
        EXPECT_EQ(x->GetProjection(), y->GetProjection());
        EXPECT_EQ(x->GetViewWindow().x, y->GetViewWindow().x);
        EXPECT_EQ(x->GetNearClip(), y->GetNearClip());
        EXPECT_EQ(x->GetFarClip(), y->GetFarClip());
        EXPECT_EQ(x->GetFogDistance(), y->GetFogDistance());
    }
}

// Returns the bytes as a vector of its own, which outlives the local stream. The check is EXPECT
// because gtest's ASSERT macros need a function that returns void.
std::vector<uint8_t> Write(Clump* c)
{
    MemoryStreamIO io;
    Stream s(&io, StreamAccess::Write);
    EXPECT_TRUE(c->StreamWrite(&s));
    return std::vector<uint8_t>(io.Data(), io.Data() + io.Size());
}

// Returns null both when no clump chunk is found and when reading it fails; otherwise the caller
// owns the clump. FindChunk has to come first, as it takes the stream past the chunk header to
// where StreamRead starts.
Clump* Read(const std::vector<uint8_t>& bytes)
{
    MemoryStreamIO io(bytes.data(), bytes.size());
    Stream s(&io, StreamAccess::Read);
    uint32_t size, version;
    if (!s.FindChunk(ChunkClump, &size, &version))
        return nullptr;
    return Clump::StreamRead(&s);
}

class KitClump : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        offsets = kittest::RegisterSamplePlugins();
        // A negative offset means that the registration failed, and going on would make the
        // plug-in accessors useless.
        ASSERT_GE(offsets.frameTag, 0);
        // Cleared for each test, so the copy count that the clone test reads holds only that
        // test's callbacks.
        kittest::Calls() = {};
    }
    kittest::SampleOffsets offsets;
};

}  // namespace

TEST_F(KitClump, WrittenAndReadBackEqualPluginDataIncluded)
{
    Clump* original = BuildSample();
    std::vector<uint8_t> bytes = Write(original);
    Clump* copy = Read(bytes);
    ASSERT_NE(copy, nullptr) << kit::LastError();
    ExpectClumpsEqual(original, copy);
    // The two atomics that shared a geometry still share one.
    EXPECT_EQ(copy->GetAtomic(0)->GetGeometry(), copy->GetAtomic(1)->GetGeometry());
    // The copy has to hold one reference for each of the two atomics and none left over from the
    // reading itself.
    EXPECT_EQ(copy->GetAtomic(0)->GetGeometry()->RefCount(), 2);
    // The owner block is not streamed: a read atomic has no owner.
    EXPECT_EQ(kittest::Owner(copy->GetAtomic(0))->owner, nullptr);
    // The material written without its (zero) flags word reads back zero.
    EXPECT_EQ(*kittest::MaterialFlags(copy->GetAtomic(0)->GetGeometry()->GetMaterial(0)), 0u);
    // World matrices follow.
    EXPECT_TRUE(NearMatrix(*copy->GetAtomic(1)->GetFrame()->GetLTM(), *original->GetAtomic(1)->GetFrame()->GetLTM()));
    // Writing the copy gives the same bytes.
    EXPECT_EQ(Write(copy), bytes);
    copy->Destroy();
    original->Destroy();
}

TEST_F(KitClump, AClumpSitsBetweenOtherDataAtTheStreamPosition)
{
    Clump* c = BuildSample();
    MemoryStreamIO io;
    {
        // The inner scope ends the writing Stream before the buffer is rewound and read through a
        // second one.
        Stream s(&io, StreamAccess::Write);
        io.Write("HEAD", 4);  // bytes of another writer on the same position
        ASSERT_TRUE(c->StreamWrite(&s));
        io.Write("TAIL", 4);
    }
    io.Seek(0, SEEK_SET);
    char head[4], tail[4];
    ASSERT_EQ(io.Read(head, 4), 4u);
    Stream s(&io, StreamAccess::Read);
    uint32_t size, version;
    ASSERT_TRUE(s.FindChunk(ChunkClump, &size, &version));
    EXPECT_EQ(version, kStreamVersion);
    Clump* copy = Clump::StreamRead(&s);
    ASSERT_NE(copy, nullptr);
    // Read straight from the io object: it yields TAIL only if StreamRead stopped exactly at the
    // end of the clump, neither short nor beyond.
    ASSERT_EQ(io.Read(tail, 4), 4u);
    EXPECT_EQ(std::memcmp(tail, "TAIL", 4), 0);
    copy->Destroy();
    c->Destroy();
}

TEST_F(KitClump, CloneIsIndependentAndRunsTheCopyCallbacks)
{
    Clump* source = BuildSample();
    Clump* clone = source->Clone();
    ASSERT_NE(clone, nullptr);
    ExpectClumpsEqual(source, clone);
    EXPECT_GE(kittest::Calls().copied, 3 + 4);  // three atomics, four frames (only the tagged one matters)
    // The owner is cleared on copy, the collision word kept.
    EXPECT_EQ(kittest::Owner(source->GetAtomic(0))->owner, &g_ownerTag);
    EXPECT_EQ(kittest::Owner(clone->GetAtomic(0))->owner, nullptr);
    EXPECT_EQ(kittest::Owner(clone->GetAtomic(0))->collision, 1u);
    // Own frames, atomics, lights and cameras; geometries shared by reference.
    EXPECT_NE(clone->GetFrame(), source->GetFrame());
    // The frame of atomic 0 is c1, a child, so this shows that the whole hierarchy was copied and
    // not just its root.
    EXPECT_NE(clone->GetAtomic(0)->GetFrame(), source->GetAtomic(0)->GetFrame());
    EXPECT_EQ(clone->GetAtomic(0)->GetClump(), clone);
    EXPECT_EQ(clone->GetAtomic(0)->GetGeometry(), source->GetAtomic(0)->GetGeometry());
    EXPECT_EQ(clone->GetLight(0)->GetFrame(), Frames(clone)[2]);
    // Moves only the clone's root, from x = 1 to x = 101. The source's root must still be at (1,
    // 2, 3).
    clone->GetFrame()->Translate({100, 0, 0}, Combine::Postcombine);
    EXPECT_TRUE(Near(source->GetFrame()->GetLTM()->pos, {1, 2, 3}));
    // The clone outlives its source.
    source->Destroy();
    // While both clumps lived the geometry had four references; destroying the source gives back
    // two of them.
    EXPECT_EQ(clone->GetAtomic(0)->GetGeometry()->RefCount(), 2);
    // Atomic 1 sits on c3, so its x is 101 - 4 = 97, while y and z stay those of the root.
    EXPECT_TRUE(Near(clone->GetAtomic(1)->GetFrame()->GetLTM()->pos, {97, 2, 3}));
    clone->Destroy();
}

TEST_F(KitClump, IterationFollowsInsertionOrder)
{
    Clump* c = Clump::Create();
    std::vector<Atomic*> atomics;
    for (int i = 0; i < 5; ++i) {
        atomics.push_back(Atomic::Create());
        c->AddAtomic(atomics.back());
    }
    c->AddAtomic(atomics[2]);  // twice is harmless
    EXPECT_EQ(c->AtomicCount(), 5);
    EXPECT_EQ(c->GetAtomic(0), atomics[0]);
    EXPECT_EQ(c->GetAtomic(4), atomics[4]);
    // An index past the end gives null and is not an error.
    EXPECT_EQ(c->GetAtomic(5), nullptr);
    // Removing the atomic being visited does not skip the next one.
    std::vector<Atomic*> seen;
    // Carries the state through the void pointer, as the callback is a plain function and its
    // lambda cannot capture anything.
    struct Visit {
        std::vector<Atomic*>* seen;
        Clump* clump;
    } visit{&seen, c};
    c->ForAllAtomics(
        [](Atomic* a, void* d) {
            auto* v = static_cast<Visit*>(d);
            v->seen->push_back(a);
            // Removes atomics[1] while it is being visited. The walk must still reach atomics 2, 3
            // and 4, so all five are seen although four remain.
            if (v->seen->size() == 2)
                v->clump->RemoveAtomic(a);
            // Returning a non-null pointer continues the walk; returning null ends it, as the next
            // callback does on its first visit.
            return a;
        },
        &visit);
    EXPECT_EQ(seen, atomics);
    EXPECT_EQ(c->AtomicCount(), 4);
    // Stopping early.
    int visits = 0;
    c->ForAllAtomics(
        [](Atomic*, void* d) -> Atomic* {
            ++*static_cast<int*>(d);
            return nullptr;
        },
        &visits);
    EXPECT_EQ(visits, 1);
    // An atomic moves between clumps; destroying it leaves its clump.
    Clump* other = Clump::Create();
    // Adding to a second clump takes the atomic out of the first. With atomics[1] removed earlier,
    // c is left with 2, 3 and 4, so atomics[2] is now its first.
    other->AddAtomic(atomics[0]);
    EXPECT_EQ(c->GetAtomic(0), atomics[2]);
    atomics[3]->Destroy();
    EXPECT_EQ(c->AtomicCount(), 2);
    // This one was removed in the callback and belongs to no clump, so neither clump's Destroy
    // would free it.
    atomics[1]->Destroy();
    other->Destroy();
    c->Destroy();
}

TEST_F(KitClump, ObjectsOnFramesOutsideTheHierarchyAreWrittenUnderTheClumpFrame)
{
    Clump* c = Clump::Create();
    Frame* root = Frame::Create();
    c->SetFrame(root);
    root->Translate({10, 0, 0}, Combine::Replace);
    Frame* outside = Frame::Create();
    outside->Translate({3, 4, 5}, Combine::Replace);
    Atomic* a = Atomic::Create();
    a->SetFrame(outside);
    c->AddAtomic(a);
    Clump* copy = Read(Write(c));
    ASSERT_NE(copy, nullptr);
    // The stream holds a single hierarchy, so the outside frame comes back as a child of the
    // clump's frame.
    EXPECT_EQ(copy->GetAtomic(0)->GetFrame()->Parent(), copy->GetFrame());
    // Its world position is kept, not its local one: under a root at x = 10, a world x of 3 needs
    // a local x of -7.
    EXPECT_TRUE(Near(copy->GetAtomic(0)->GetFrame()->GetLTM()->pos, {3, 4, 5}));
    // A clone shares such a frame.
    Clump* clone = c->Clone();
    EXPECT_EQ(clone->GetAtomic(0)->GetFrame(), outside);
    clone->Destroy();
    copy->Destroy();
    c->Destroy();
    // The frame was never part of the clump's hierarchy, so destroying the clumps leaves it alone
    // and the test has to free it itself.
    outside->Destroy();
}

TEST_F(KitClump, EmptyClumpAndEmptyGeometryRoundTrip)
{
    Clump* c = Clump::Create();
    Clump* copy = Read(Write(c));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFrame(), nullptr);
    EXPECT_EQ(copy->AtomicCount(), 0);
    copy->Destroy();
    // One atomic of empty geometry, no frame.
    Geometry* g = Geometry::Create(0, 0, GeometryPrelit);
    Atomic* a = Atomic::Create();
    a->SetGeometry(g);
    g->Destroy();
    c->AddAtomic(a);
    copy = Read(Write(c));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetAtomic(0)->GetGeometry()->VertexCount(), 0);
    // An empty geometry still has a mesh header; it just lists no meshes.
    EXPECT_EQ(copy->GetAtomic(0)->GetGeometry()->GetMeshHeader()->meshCount, 0u);
    EXPECT_EQ(copy->GetAtomic(0)->GetBoundingSphere()->radius, 0.0f);
    copy->Destroy();
    c->Destroy();
}

TEST_F(KitClump, DamagedStreamsFailCleanly)
{
    Clump* c = BuildSample();
    std::vector<uint8_t> bytes = Write(c);
    c->Destroy();
    // Every truncation fails and leaves nothing allocated (checked by the
    // fixture), whatever point it cuts.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        Clump* r = Read(cut);
        ASSERT_EQ(r, nullptr) << "cut at " << n;
    }
    // Every single-byte corruption either fails or gives a clump; neither
    // crashes nor leaks.
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Flips all bits, then only the top bit, then only the lowest. In a count or length field
        // these give large jumps as well as errors of a single unit.
        for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
            std::vector<uint8_t> bad = bytes;
            bad[i] ^= x;
            // A changed colour byte, for instance, still makes a valid clump, so success is
            // allowed here and the result only has to be destroyed.
            if (Clump* r = Read(bad))
                r->Destroy();
        }
    }
    EXPECT_FALSE(kittest::Errors().empty());
}

TEST_F(KitClump, BadCountsAndIndicesAreRefusedWithAClearLine)
{
    Clump* c = BuildSample();
    std::vector<uint8_t> bytes = Write(c);
    c->Destroy();
    // Offsets in the sample: clump header 12, data chunk header 12, counts.
    auto patch = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    struct Case {
        size_t offset;
        uint32_t value;
        const char* message;
    } cases[] = {
        {24, 0x7FFFFFFF, "cannot fit"},           // atomic count
        {24 + 8, 0xFFFFFFFF, "clump with"},      // negative camera count
        {0 + 8, 2, "version"},                   // clump chunk version
    };
    for (const Case& k : cases) {
        // Cleared for each case, since the check below takes the last line and must not find one
        // from an earlier case.
        kittest::Errors().clear();
        EXPECT_EQ(Read(patch(k.offset, k.value)), nullptr);
        ASSERT_FALSE(kittest::Errors().empty());
        EXPECT_NE(kittest::Errors().back().find(k.message), std::string::npos) << kittest::Errors().back();
    }
}

TEST_F(KitClump, UnknownPluginSubChunksAreSkippedByLength)
{
    Clump* c = BuildSample();
    std::vector<uint8_t> bytes = Write(c);
    c->Destroy();
    // A program without the geometry and frame plug-ins reads the clump.
    kit::Terminate();
    // Starts the kit again with no plug-ins registered. The sample clump is already destroyed by
    // now, and only its plain bytes are carried across the restart.
    ASSERT_TRUE(kit::Init(nullptr, 0));
    Clump* r = Read(bytes);
    ASSERT_NE(r, nullptr) << kit::LastError();
    EXPECT_EQ(r->GetAtomic(0)->GetGeometry()->TriangleCount(), 2);
    r->Destroy();
}

TEST_F(KitClump, AFailingPluginReadFailsTheClump)
{
    Clump* c = BuildSample();
    Geometry* g = c->GetAtomic(0)->GetGeometry();
    std::vector<uint8_t> bytes = Write(c);
    c->Destroy();
    (void)g;
    // Make the geometry words' sub-chunk one word short: the reader's length
    // check refuses it.
    const uint8_t id[4] = {0x06, 0x34, 0x12, 0x00};
    // The id 0x00123406 is stored lowest byte first, hence 06 34 12 00. The sub-chunk's length is
    // the word right after it, at it + 4.
    auto it = std::search(bytes.begin(), bytes.end(), id, id + 4);
    ASSERT_NE(it, bytes.end());
    uint32_t len;
    std::memcpy(&len, &*(it + 4), 4);
    // Only the length field changes; the payload and the enclosing chunks keep their sizes.
    len -= 4;
    std::memcpy(&*(it + 4), &len, 4);
    EXPECT_EQ(Read(bytes), nullptr);
    EXPECT_NE(std::string(kit::LastError()).find("0x123406"), std::string::npos) << kit::LastError();
}

TEST_F(KitClump, DeepHierarchiesAreWrittenReadClonedAndDestroyedWithoutRecursion)
{
    // Deep enough that one nested call per level would be likely to exhaust the call stack.
    constexpr int kDepth = 200000;
    Clump* c = Clump::Create();
    Frame* f = Frame::Create();
    c->SetFrame(f);
    // Starts at 1 because the root is already the first frame, so the chain has exactly kDepth
    // frames.
    for (int i = 1; i < kDepth; ++i) {
        Frame* child = Frame::Create();
        f->AddChild(child);
        child->Translate({0, 1, 0}, Combine::Replace);
        f = child;
    }
    Atomic* a = Atomic::Create();
    a->SetFrame(f);
    c->AddAtomic(a);
    Clump* copy = Read(Write(c));
    ASSERT_NE(copy, nullptr);
    // Only the frame count and the deepest position are checked. ExpectClumpsEqual would call
    // IndexOf for each frame, a linear search, and so take time quadratic in the depth.
    EXPECT_EQ(copy->GetFrame()->CountHierarchy(), kDepth);
    // Each of the 199999 children adds 1 to y. Whole numbers of that size are exact in a float, so
    // the sum gathers no rounding error.
    EXPECT_TRUE(Near(copy->GetAtomic(0)->GetFrame()->GetLTM()->pos, {0, float(kDepth - 1), 0}));
    Clump* clone = copy->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(Near(clone->GetAtomic(0)->GetFrame()->GetLTM()->pos, {0, float(kDepth - 1), 0}));
    clone->Destroy();
    copy->Destroy();
    c->Destroy();
}

TEST_F(KitClump, AtomicCloneWithGeometryOwnsADeepCopy)
{
    Clump* c = BuildSample();
    Atomic* source = c->GetAtomic(0);
    Geometry* g = source->GetGeometry();
    Atomic* copy = source->CloneWithGeometry();
    ASSERT_NE(copy, nullptr);
    Geometry* h = copy->GetGeometry();
    ASSERT_NE(h, g);
    // Only the new atomic refers to the copied geometry, so destroying that atomic frees it.
    EXPECT_EQ(h->RefCount(), 1);
    ExpectGeometriesEqual(g, h);  // UV sets, prelit colours, morph targets, materials, plug-in data
    // Materials are duplicated, so a colour change on the copy stays there, while textures are
    // shared by reference.
    EXPECT_NE(h->GetMaterial(0), g->GetMaterial(0));
    EXPECT_EQ(h->GetMaterial(1)->GetTexture(), g->GetMaterial(1)->GetTexture());  // one more reference
    EXPECT_EQ(g->GetMaterial(1)->GetTexture()->RefCount(), 2);
    EXPECT_EQ(kittest::Owner(copy)->owner, nullptr);
    // Changing the copy leaves the source alone.
    h->Lock(LockAll);
    h->GetMorphTarget(1)->positions[2] = {99, 99, 99};
    h->GetPrelitColors()[0].r = 1;
    h->GetTexCoords(2)[1].u = -1;
    kittest::Words(h)->triangleWords[0] = 0;
    h->GetMaterial(0)->SetColor({1, 2, 3, 4});
    h->Unlock();
    // The expected values come from BuildSample: x = 2 + 10 for vertex 2 of target 1, red 10 * 0
    // for colour 0, and u = 0.5 throughout set 2. Material 0 is m2, whose colour was never set.
    EXPECT_EQ(g->GetMorphTarget(1)->positions[2].x, 12.0f);
    EXPECT_EQ(g->GetPrelitColors()[0].r, 0);
    EXPECT_EQ(g->GetTexCoords(2)[1].u, 0.5f);
    EXPECT_EQ(kittest::Words(g)->triangleWords[0], 0x0108u);
    EXPECT_EQ(g->GetMaterial(0)->GetColor().r, 255);
    // The copy was not added to c, so it needs its own Destroy.
    copy->Destroy();
    c->Destroy();
}

namespace {

// A clump whose one geometry has the data chunk's 16 header bytes and what
// `extra` adds, with every enclosing chunk sized to hold just that (no
// frames, atomics, lights or cameras).
std::vector<uint8_t> ClumpWithGeometryHeader(uint32_t flags, int32_t triangles, int32_t vertices, int32_t targets,
                                             uint32_t claimed = 0)
{
    // Puts a 12-byte header of type, size and version 1 before the payload. A size of 0 means the
    // payload's real length; any other value is written as it is, even if the payload is shorter.
    auto chunk = [](uint32_t type, const std::vector<uint8_t>& payload, uint32_t size) {
        std::vector<uint8_t> out(12);
        const uint32_t h[3] = {type, size ? size : uint32_t(payload.size()), 1};
        std::memcpy(out.data(), h, 12);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    auto words = [](std::initializer_list<uint32_t> w) {
        std::vector<uint8_t> out(w.size() * 4);
        std::memcpy(out.data(), w.begin(), out.size());
        return out;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // With `claimed`, the geometry data chunk (and the chunks around it) say
    // they hold that many bytes, which the data does not have.
    const std::vector<uint8_t> data =
        chunk(ChunkData, words({flags, uint32_t(triangles), uint32_t(vertices), uint32_t(targets)}), claimed);
    // The bytes claimed beyond the 16 present. Each enclosing chunk adds the same amount, so the
    // sizes nest consistently and only the end of the data gives the claim away. A nonzero
    // `claimed` must be at least 16, or the subtraction wraps.
    const uint32_t grow = claimed ? claimed - 16 : 0;
    const std::vector<uint8_t> geometry = chunk(ChunkGeometry, data, grow ? uint32_t(data.size()) + grow : 0);
    // The geometry list opens with its count, here 1, followed by the geometry itself.
    const std::vector<uint8_t> list = join(chunk(ChunkData, words({1}), 0), geometry);
    std::vector<uint8_t> payload = chunk(ChunkData, words({0, 0, 0}), 0);
    payload = join(payload, chunk(ChunkFrameList, chunk(ChunkData, words({0}), 0), 0));
    payload = join(payload, chunk(ChunkGeometryList, list, grow ? uint32_t(list.size()) + grow : 0));
    // Without extra arrays the total is 12 + 24 + 28 + 68 = 132 bytes: the clump header, the
    // counts, the frame list and the geometry list.
    return chunk(ChunkClump, payload, grow ? uint32_t(payload.size()) + grow : 0);
}

}  // namespace

TEST_F(KitClump, GeometryCountsAreCheckedWithoutOverflowAgainstTheBytesPresent)
{
    // Normals, 715827882 vertices and 2^30 morph targets: (16 + 24 V) x M
    // is 2^64, which wraps to the 0 bytes this 132-byte stream holds.
    std::vector<uint8_t> wraps = ClumpWithGeometryHeader(0x12, 0, 715827882, 1 << 30);
    ASSERT_EQ(wraps.size(), 132u);
    EXPECT_EQ(Read(wraps), nullptr);
    ASSERT_FALSE(kittest::Errors().empty());
    EXPECT_NE(kittest::Errors().back().find("geometry with 0 triangles"), std::string::npos)
        << kittest::Errors().back();

    // Counts that agree with what the chunks claim, but the data ends first:
    // refused before anything of that size is allocated.
    kittest::LargestAllocation largest;
    ASSERT_TRUE(largest.Started());
    const int32_t vertices = 1 << 22;
    // The claim matches the counts: 16 header bytes plus 16 + 12 V for one target without normals,
    // 50331680 bytes in all. The actual stream is still only 132 bytes.
    std::vector<uint8_t> claims = ClumpWithGeometryHeader(0, 0, vertices, 1, 16 + 16 + 12 * uint32_t(vertices));
    kittest::Errors().clear();
    EXPECT_EQ(Read(claims), nullptr);
    // The positions alone would take 48 MiB, so staying under 1 MiB shows that the check came
    // before the allocation.
    EXPECT_LT(largest.Largest(), size_t(1) << 20);
    ASSERT_FALSE(kittest::Errors().empty());
    EXPECT_NE(kittest::Errors().back().find("needs"), std::string::npos) << kittest::Errors().back();
}

TEST_F(KitClump, ValuesThatAreNoNumberAreRefused)
{
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        // Puts v into one field of a fresh sample; the lambdas capture nothing and so convert to
        // this function pointer.
        void (*spoil)(Clump* c, float v);
    } cases[] = {
        {"frame matrix", [](Clump* c, float v) { c->GetFrame()->Translate({v, 0, 0}, Combine::Postcombine); }},
        {"light radius", [](Clump* c, float v) { c->GetLight(0)->SetRadius(v); }},
        {"light colour", [](Clump* c, float v) { c->GetLight(0)->SetColor({1, v, 1, 1}); }},
        {"camera clip plane", [](Clump* c, float v) { c->GetCamera(0)->SetNearClip(v); }},
        {"material surface", [](Clump* c, float v) {
             c->GetAtomic(0)->GetGeometry()->GetMaterial(0)->SetSurfaceProperties({v, 0, 1});
         }},
        {"geometry position", [](Clump* c, float v) { c->GetAtomic(0)->GetGeometry()->GetMorphTarget(1)->positions[3].y = v; }},
        {"texture coordinate", [](Clump* c, float v) { c->GetAtomic(0)->GetGeometry()->GetTexCoords(2)[1].u = v; }},
    };
    for (const Case& k : cases) {
        // Infinity must be refused just like NaN, under the same wording in the log.
        for (float v : {nan, std::numeric_limits<float>::infinity()}) {
            Clump* c = BuildSample();
            k.spoil(c, v);
            // Write expects success even with the bad value in place, so it is the reader that has
            // to refuse it.
            std::vector<uint8_t> bytes = Write(c);
            c->Destroy();
            kittest::Errors().clear();
            EXPECT_EQ(Read(bytes), nullptr) << k.what;
            // The phrase may stand in any line logged during the read, not necessarily the last
            // one.
            bool named = false;
            for (const std::string& e : kittest::Errors())
                named = named || e.find("no number") != std::string::npos;
            EXPECT_TRUE(named) << k.what;
        }
    }
}
