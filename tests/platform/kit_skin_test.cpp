// Skins: descriptions refused with one line, parents from the hierarchy
// flags, binding to key blocks (and what happens when either side goes
// away), the skin update of bone frames and key-block matrices, skinned
// vertices, clones and skinned clumps in kit streams.
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/memio.h"
#include "kit/skin.h"
#include "kit/stream.h"

#include "kit_testutil.h"
#include "skincylinder.h"

#include <cstring>
#include <vector>

using kit::Atomic;
using kit::KeyBlock;
using kit::Skin;
using kit::SkinBone;
using kit::SkinWeights;
using kittest::Near;

namespace {

// Starts the kit with the skin plug-in attached for each test. What a test creates it must also
// destroy, because the base fixture counts the live objects at the end.
class KitSkin : public kittest::KitTest {
protected:
    void SetUp() override
    {
        // The base class starts the kit, and the plug-in is attached before the test makes its
        // first object.
        KitTest::SetUp();
        ASSERT_TRUE(kit::AttachPlugin(kit::PluginSet::Skin));
    }
    // An atomic of the skinned cylinder on a frame of its own.
    Atomic* Cylinder()
    {
        kit::Geometry* g = skintest::MakeSkinnedCylinder();
        EXPECT_NE(g, nullptr) << kit::LastError();
        Atomic* a = Atomic::Create();
        a->SetGeometry(g);
        // The atomic keeps the geometry alive from here on, so dropping this reference leaves the
        // atomic as its holder.
        g->Destroy();
        a->SetFrame(kit::Frame::Create());
        return a;
    }
    void DestroyAtomic(Atomic* a)
    {
        // Destroying an atomic leaves its frame alive. The frame is fetched first because the
        // atomic cannot be asked afterwards.
        kit::Frame* f = a->GetFrame();
        a->Destroy();
        if (f)
            f->Destroy();
    }
};

// Describes a bone with no rotation, placed at the given point; a test changes just the part it is
// about.
SkinBone Bone(int index, uint32_t flags = 0, kit::V3d at = {})
{
    SkinBone b;
    b.boneToSkin = kit::MatrixIdentityValue();
    b.boneToSkin.pos = at;
    b.index = index;
    b.flags = flags;
    return b;
}

}  // namespace

TEST_F(KitSkin, BadDescriptionsAreRefusedWithOneLine)
{
    // Two vertices and no triangles are enough, since a skin needs weights per vertex only.
    kit::Geometry* g = kit::Geometry::Create(2, 0, kit::GeometryPositions);
    std::vector<SkinWeights> w(2);
    struct Case {
        const char* name;
        std::vector<SkinBone> bones;
        SkinWeights vertex;
    };
    SkinWeights outside;
    // The skin in this case has bones 0 and 1, so 2 is the first index out of range.
    outside.bones[0] = 2;
    SkinWeights negative;
    negative.weights[1] = -0.5f;
    SkinWeights notFinite;
    notFinite.weights[0] = NAN;
    SkinBone singular = Bone(1);
    // A zero row makes the determinant zero, so the matrix has no inverse.
    singular.boneToSkin.up = {0, 0, 0};
    const Case cases[] = {
        {"an index twice", {Bone(0), Bone(0)}, {}},
        {"an index out of range", {Bone(0), Bone(2)}, {}},
        {"unknown flags", {Bone(0), Bone(1, 4)}, {}},
        {"a singular bone-to-skin matrix", {Bone(0), singular}, {}},
        {"a vertex naming a bone the skin lacks", {Bone(0), Bone(1)}, outside},
        {"a negative weight", {Bone(0), Bone(1)}, negative},
        {"a weight not finite", {Bone(0), Bone(1)}, notFinite},
        {"no bones", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad weights go to the second vertex, so a check that looked at the first one alone
        // would miss them.
        w[1] = c.vertex;
        // Cleared for each case, so that the count below is the number of lines this one refusal
        // produced.
        kittest::Errors().clear();
        EXPECT_FALSE(kit::GeometrySetSkin(g, int(c.bones.size()), c.bones.data(), w.data()));
        EXPECT_EQ(kittest::Errors().size(), 1u);
        // A refused description must not leave a partly built skin on the geometry.
        EXPECT_FALSE(kit::GeometryHasSkin(g));
    }
    // A missing array is named as such, not taken for a bad bone count.
    const SkinBone two[] = {Bone(0), Bone(1)};
    struct Missing {
        const char* name;
        const SkinBone* bones;
        const SkinWeights* weights;
        const char* line;
    };
    const Missing missing[] = {
        {"no weights", two, nullptr, "skin: no weights for the geometry's 2 vertices"},
        {"no bone descriptions", nullptr, w.data(), "skin: no descriptions of its 2 bones"},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.name);
        kittest::Errors().clear();
        EXPECT_FALSE(kit::GeometrySetSkin(g, 2, m.bones, m.weights));
        EXPECT_EQ(kittest::Errors(), std::vector<std::string>{m.line});
        EXPECT_FALSE(kit::GeometryHasSkin(g));
    }
    g->Destroy();
}

TEST_F(KitSkin, ParentsFollowTheHierarchyFlagsInDepthFirstOrder)
{
    // 0 root; 1 and 4 its children; 2 and 3 children of 1; 5 child of 4.
    const uint32_t push = kit::SkinBonePushParent, pop = kit::SkinBonePopParent;
    // Push keeps a bone's parent for a later sibling, and pop goes back to the one kept last. Bone
    // 1 keeps 0; bone 2 keeps 1 and takes it back at once, so bone 3 also hangs on 1; bone 3 then
    // pops to 0, the parent of bone 4. A bone without pop is the parent of the next one.
    const SkinBone bones[] = {Bone(0), Bone(1, push), Bone(2, push | pop), Bone(3, pop), Bone(4), Bone(5, pop)};
    kit::Geometry* g = kit::Geometry::Create(1, 0, kit::GeometryPositions);
    SkinWeights w;
    ASSERT_TRUE(kit::GeometrySetSkin(g, 6, bones, &w));
    Atomic* a = Atomic::Create();
    a->SetGeometry(g);
    Skin* skin = kit::AtomicGetSkin(a);
    ASSERT_NE(skin, nullptr);
    const int expect[] = {-1, 0, 1, 1, 0, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(skin->ParentBone(i), expect[i]) << i;
    // An index past the last bone gets the same answer as a root, -1.
    EXPECT_EQ(skin->ParentBone(6), -1);
    // Weights are made to add up to 1.
    EXPECT_EQ(skin->VertexCount(), 1);
    EXPECT_FLOAT_EQ(skin->Weights()[0].weights[0], 1.0f);
    a->Destroy();
    // The geometry was not released after SetGeometry, so the test still holds its own reference
    // and drops it here.
    g->Destroy();
}

TEST_F(KitSkin, BindingChecksTheBoneCountAndEndsWithEitherSide)
{
    Atomic* a = Cylinder();
    Atomic* b = Cylinder();
    Skin* skin = kit::AtomicGetSkin(a);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->BoneCount(), 3);
    EXPECT_EQ(skin->Bone(2).tag, 102u);
    EXPECT_EQ(kit::AtomicGetSkin(a), skin);  // made once

    // The cylinder has three bones, so a block of four must be turned down and the skin must stay
    // unbound.
    KeyBlock* wrong = KeyBlock::Create(4);
    kittest::Errors().clear();
    EXPECT_FALSE(kit::SkinBind(a, wrong));
    EXPECT_EQ(kittest::Errors().size(), 1u);
    EXPECT_EQ(skin->GetKeyBlock(), nullptr);
    wrong->Destroy();

    KeyBlock* block = KeyBlock::Create(3);
    ASSERT_TRUE(kit::SkinBind(a, block));
    // Several skins can follow one block, and the block counts them.
    ASSERT_TRUE(kit::SkinBind(b, block));
    EXPECT_EQ(block->BindingCount(), 2);
    // An atomic destroyed while bound leaves the block.
    DestroyAtomic(b);
    EXPECT_EQ(block->BindingCount(), 1);
    // A block destroyed while bound leaves the skin unbound.
    block->Destroy();
    EXPECT_EQ(skin->GetKeyBlock(), nullptr);
    // An atomic without skin cannot be bound.
    Atomic* plain = Atomic::Create();
    EXPECT_EQ(kit::AtomicGetSkin(plain), nullptr);
    // The missing skin alone makes the call fail, although a null block is passed too.
    EXPECT_FALSE(kit::SkinBind(plain, nullptr));
    plain->Destroy();
    DestroyAtomic(a);
}

TEST_F(KitSkin, TheUpdatePlacesBoneFramesAndKeyBlockMatrices)
{
    // Moves the atomic's frame to x = 10, so that matrices relative to the atomic can be told from
    // those in the world.
    Atomic* a = Cylinder();
    Skin* skin = kit::AtomicGetSkin(a);
    KeyBlock* block = KeyBlock::Create(3);
    ASSERT_TRUE(kit::SkinBind(a, block));
    skintest::Pose(block, 90);
    // A frame hung on the last bone, under the atomic's frame.
    kit::Frame* hand = kit::Frame::Create();
    a->GetFrame()->AddChild(hand);
    a->GetFrame()->Translate({10, 0, 0}, kit::Combine::Replace);
    ASSERT_TRUE(skin->SetBoneFrame(2, hand));
    // The bones are numbered 0 to 2, so 3 is refused, and the frame stays with bone 2.
    EXPECT_FALSE(skin->SetBoneFrame(3, hand));
    ASSERT_TRUE(kit::SkinUpdateMatrices(a));
    // Bone 1 turned 90 degrees about z at (0, 2, 0): bone 2 sits at (-2, 2, 0).
    EXPECT_TRUE(Near(block->Matrices()[1].pos, {0, 2, 0}));
    EXPECT_TRUE(Near(block->Matrices()[2].pos, {-2, 2, 0}));
    // A quarter turn about z takes the up axis (0, 1, 0) to (-1, 0, 0).
    EXPECT_TRUE(Near(block->Matrices()[2].up, {-1, 0, 0}));
    // The key block's matrices leave out the atomic's frame, while the bone frame's world matrix
    // includes it: (-2, 2, 0) moved by (10, 0, 0) is (8, 2, 0).
    EXPECT_TRUE(Near(hand->GetLTM()->pos, {8, 2, 0}));
    EXPECT_TRUE(Near(hand->GetLTM()->up, {-1, 0, 0}));
    DestroyAtomic(a);  // its frame's child becomes a root
    hand->Destroy();
    // Goes last, after the atomic's destruction has already ended the binding.
    block->Destroy();
}

TEST_F(KitSkin, VerticesFollowTheirBones)
{
    Atomic* a = Cylinder();
    Skin* skin = kit::AtomicGetSkin(a);
    const kit::MorphTarget* t = a->GetGeometry()->GetMorphTarget(0);
    const int n = a->GetGeometry()->VertexCount();
    // Takes one skinning matrix per bone, which is why the same 3 is passed to SkinVertices.
    std::vector<kit::Matrix> skinning(3);
    std::vector<kit::V3d> pos(static_cast<size_t>(n)), nor(static_cast<size_t>(n));
    // Unbound: the bind pose, every vertex where the geometry has it.
    skin->ComputePose(nullptr, skinning.data());
    // Positions and normals go to separate arrays, so the geometry's own data stays as the
    // reference to compare with.
    kit::SkinVertices(skin->Weights(), skinning.data(), 3, t->positions, t->normals, pos.data(), nor.data(), n);
    for (int v = 0; v < n; ++v)
        ASSERT_TRUE(Near(pos[size_t(v)], t->positions[v], 1e-5f)) << v;

    KeyBlock* block = KeyBlock::Create(3);
    ASSERT_TRUE(kit::SkinBind(a, block));
    skintest::Pose(block, 90);
    // The matrices have to be computed again after the pose changes; SkinVertices uses only the
    // array it is given.
    skin->ComputePose(nullptr, skinning.data());
    kit::SkinVertices(skin->Weights(), skinning.data(), 3, t->positions, t->normals, pos.data(), nor.data(), n);
    // Ring 10 (y = 5) follows bone 2 alone: (0.5, 5, 0) goes to (-3, 2.5, 0),
    // its normal (1, 0, 0) to (0, 1, 0). Ring 2 (y = 1) stays on bone 0.
    const int ring10 = 10 * skintest::kSegments, ring2 = 2 * skintest::kSegments;
    // A ring's first vertex is at the ring number times kSegments. Bone 2 rests at (0, 4, 0), so
    // the vertex is (0.5, 1, 0) from it. The quarter turn makes that (-1, 0.5, 0), and the bone's
    // new place (-2, 2, 0) is added.
    EXPECT_TRUE(Near(pos[size_t(ring10)], {-3.0f, 2.5f, 0.0f}));
    EXPECT_TRUE(Near(nor[size_t(ring10)], {0, 1, 0}));
    EXPECT_TRUE(Near(pos[size_t(ring2)], t->positions[ring2]));
    // Ring 4 (y = 2, the joint) is half on bone 0 and half on bone 1.
    const int ring4 = 4 * skintest::kSegments;
    // Bone 0 leaves the vertex at (0.5, 2, 0), and bone 1 turns it about (0, 2, 0) to (0, 2.5, 0).
    // Half of each gives (0.25, 2.25, 0).
    EXPECT_TRUE(Near(pos[size_t(ring4)], {0.25f, 2.25f, 0.0f}));
    block->Destroy();
    DestroyAtomic(a);
}

TEST_F(KitSkin, ClonesShareTheSkinAndStartUnbound)
{
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* f = kit::Frame::Create();
    c->SetFrame(f);
    Atomic* a = Cylinder();
    kit::Frame* af = a->GetFrame();
    // The atomic moves to the clump's frame, and the frame Cylinder made for it is then destroyed,
    // as nothing else would do so.
    a->SetFrame(f);
    af->Destroy();
    c->AddAtomic(a);
    KeyBlock* block = KeyBlock::Create(3);
    ASSERT_TRUE(kit::SkinBind(a, block));
    // Sets a bone frame as well as a key block, so that the clone has both kinds of link to leave
    // behind.
    kit::AtomicGetSkin(a)->SetBoneFrame(0, f);
    kit::Clump* copy = c->Clone();
    ASSERT_NE(copy, nullptr);
    Skin* s = kit::AtomicGetSkin(copy->GetAtomic(0));
    ASSERT_NE(s, nullptr);
    // Each atomic has a Skin object of its own for its binding and bone frames, while the bones
    // and weights behind Data() are shared.
    EXPECT_NE(s, kit::AtomicGetSkin(a));
    EXPECT_EQ(s->Data(), kit::AtomicGetSkin(a)->Data());
    EXPECT_EQ(s->GetKeyBlock(), nullptr);
    EXPECT_EQ(s->GetBoneFrame(0), nullptr);
    // A deep copy of the geometry keeps the skin.
    kit::Geometry* deep = a->GetGeometry()->Clone();
    EXPECT_TRUE(kit::GeometryHasSkin(deep));
    deep->Destroy();
    copy->Destroy();
    c->Destroy();
    // The clone was never bound, so the count falls from 1 to 0 with the original, which its clump
    // destroys.
    EXPECT_EQ(block->BindingCount(), 0);
    block->Destroy();
}

namespace {

std::vector<uint8_t> WriteClump(kit::Clump* c)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    EXPECT_TRUE(c->StreamWrite(&s));
    // The bytes are copied out because the memory stream ends with this function.
    return std::vector<uint8_t>(io.Data(), io.Data() + io.Size());
}

// Gives null both when there is no clump chunk and when the clump is refused. The caller destroys
// the result.
kit::Clump* ReadClump(const std::vector<uint8_t>& bytes)
{
    kit::MemoryStreamIO io(bytes.data(), bytes.size());
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t size, version;
    // Leaves the stream just past the clump's header, where StreamRead takes over.
    if (!s.FindChunk(kit::ChunkClump, &size, &version))
        return nullptr;
    return kit::Clump::StreamRead(&s);
}

}  // namespace

TEST_F(KitSkin, SkinnedClumpsReadBackAsWrittenAndRefuseDamagedSkins)
{
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* f = kit::Frame::Create();
    c->SetFrame(f);
    Atomic* a = Cylinder();
    kit::Frame* af = a->GetFrame();
    a->SetFrame(f);
    af->Destroy();
    c->AddAtomic(a);
    const std::vector<uint8_t> bytes = WriteClump(c);
    kit::Clump* back = ReadClump(bytes);
    ASSERT_NE(back, nullptr) << kit::LastError();
    Skin* s = kit::AtomicGetSkin(back->GetAtomic(0));
    Skin* o = kit::AtomicGetSkin(a);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->BoneCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->Bone(i).tag, o->Bone(i).tag);
        EXPECT_EQ(s->Bone(i).flags, o->Bone(i).flags);
        // The tolerance is 0, since storing the floats must not change them.
        EXPECT_TRUE(kittest::NearMatrix(s->Bone(i).boneToSkin, o->Bone(i).boneToSkin, 0));
    }
    ASSERT_EQ(s->VertexCount(), o->VertexCount());
    EXPECT_EQ(std::memcmp(s->Weights(), o->Weights(), sizeof(SkinWeights) * size_t(s->VertexCount())), 0);
    // Writing the clump that was read must give the same bytes again, which also covers what the
    // checks above do not compare.
    EXPECT_EQ(WriteClump(back), bytes);
    back->Destroy();
    c->Destroy();

    // The skin's sub-chunk: its bone count, then the bones' records.
    size_t at = 0;
    // Looks at every byte offset instead of walking the chunks. The bound leaves room for the two
    // words read, type and size.
    for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
        uint32_t type, size;
        std::memcpy(&type, &bytes[i], 4);
        std::memcpy(&size, &bytes[i + 4], 4);
        // The payload is a count of 4 bytes, 60 for each bone and 20 for each vertex. Matching the
        // size as well as the id makes a chance hit unlikely.
        if (type == kit::kPluginIdSkin && size == 4 + 60 * 3 + 20 * uint32_t(skintest::kRings * skintest::kSegments)) {
            // A chunk header takes 12 bytes, so this is the first byte of the payload, the bone
            // count.
            at = i + 12;
            break;
        }
    }
    ASSERT_NE(at, 0u);
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    float nan = NAN;
    uint32_t nanBits;
    // Copies the bit pattern, because the cases patch whole 32-bit words.
    std::memcpy(&nanBits, &nan, 4);
    // The weights follow the count and three bone records, 184 bytes into the payload.
    const size_t weights = at + 4 + 60 * 3;
    // Within a bone's record the index is at byte 52 and the flags at 56. The third case therefore
    // gives the second bone the index 0, which the first already has.
    const Case cases[] = {
        {"bone count of the skeleton", at, 4},
        {"no bones", at, 0},
        {"index twice", at + 4 + 60 + 52, 0},
        {"unknown flags", at + 4 + 56, 8},
        {"matrix not finite", at + 4 + 60 + 4, nanBits},
        {"vertex naming bone 9", weights, 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from the intact bytes, so there is one damaged word at a time.
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(&damaged[k.offset], &k.value, 4);
        kittest::Errors().clear();
        // The chunk headers are untouched, so the refusal has to come from the skin's contents.
        // Objects made before it must be gone too, or the fixture reports them as leaked.
        EXPECT_EQ(ReadClump(damaged), nullptr);
        EXPECT_FALSE(kittest::Errors().empty());
    }
}
