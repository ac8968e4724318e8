/*
 * Checks how plug-ins attach blocks of their own data to kit objects, from registration through
 * object lifetime to streams. Registration has to come first: it hands out the offset of a block
 * inside objects of one kind, and is refused once such objects exist or the engine is open.
 * Creating, cloning and destroying an object then runs the block's callbacks, which the tests
 * count. The stream tests write an object to memory, inspect or alter the bytes, and read it back.
 */
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"

#include "kit_sampleplugins.h"
#include "kit_testutil.h"

#include <cstring>

using namespace kit;

namespace {
class KitPlugin : public kittest::KitTest {};

// As a block's constructor, answering false makes the creation of the whole object fail.
bool Fail(PluginHost*, int32_t, int32_t) { return false; }
// Shared by every block registered with CountDestroyed, so it must be zeroed before the objects
// under test are created.
int g_destroyed;
void CountDestroyed(PluginHost*, int32_t, int32_t) { ++g_destroyed; }
}  // namespace

TEST_F(KitPlugin, RegistrationAnswersOffsetsOrMinusOne)
{
    // Blocks follow each other, pointer-aligned.
    EXPECT_EQ(RegisterPlugin(ObjectKind::Atomic, 12, 0x1, nullptr, nullptr, nullptr), 0);
    // The first block ends at 12, which rounds up to 16 where pointers take 8 bytes.
    EXPECT_EQ(RegisterPlugin(ObjectKind::Atomic, 8, 0x2, nullptr, nullptr, nullptr), 16);
    EXPECT_EQ(GetPluginOffset(ObjectKind::Atomic, 0x2), 16);
    EXPECT_EQ(GetPluginOffset(ObjectKind::Atomic, 0x3), -1);
    EXPECT_EQ(GetPluginOffset(ObjectKind::Material, 0x1), -1);  // per kind
    // Refusals: a duplicate ID, a bad size, streams for an unknown plug-in.
    EXPECT_EQ(RegisterPlugin(ObjectKind::Atomic, 4, 0x1, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(RegisterPlugin(ObjectKind::Atomic, -4, 0x9, nullptr, nullptr, nullptr), -1);
    // ID 0x9 is still unknown here because the registration above was refused.
    EXPECT_EQ(RegisterPluginStream(ObjectKind::Atomic, 0x9, nullptr, nullptr, nullptr), -1);
    // Objects of the kind exist.
    Atomic* a = Atomic::Create();
    // ID and size are both acceptable, so the live atomic is what causes the refusal; geometries
    // have no live object and still accept the same ID.
    EXPECT_EQ(RegisterPlugin(ObjectKind::Atomic, 4, 0x4, nullptr, nullptr, nullptr), -1);
    EXPECT_GE(RegisterPlugin(ObjectKind::Geometry, 4, 0x4, nullptr, nullptr, nullptr), 0);
    a->Destroy();
    // The engine is open.
    ASSERT_TRUE(kit::Open(nullptr));
    // No material exists, which leaves the open engine as the reason.
    EXPECT_EQ(RegisterPlugin(ObjectKind::Material, 4, 0x5, nullptr, nullptr, nullptr), -1);
    EXPECT_FALSE(kittest::Errors().empty());
    // Terminate drops every registration, so a restarted kit registers again.
    kit::Terminate();
    EXPECT_EQ(PluginRegistrationCount(ObjectKind::Atomic), 0);
    ASSERT_TRUE(kit::Init(nullptr, 0));
    // Offset 0 again: the layout starts afresh, and ID 0x1 no longer counts as a duplicate.
    EXPECT_EQ(RegisterPlugin(ObjectKind::Atomic, 12, 0x1, nullptr, nullptr, nullptr), 0);
}

TEST_F(KitPlugin, BlocksAreConstructedCopiedAndDestroyedWithTheirObjects)
{
    kittest::SampleOffsets o = kittest::RegisterSamplePlugins();
    ASSERT_GE(o.owner, 0);
    ASSERT_GE(o.geometryData, 0);
    kittest::Calls() = {};
    // The geometry block is built with the counts known at creation.
    Geometry* g = Geometry::Create(5, 3, 0);
    ASSERT_NE(kittest::Words(g)->triangleWords, nullptr);
    // Index 2 is the last of the 3 triangles, so the array must have been sized from the creation
    // counts.
    kittest::Words(g)->triangleWords[2] = 0xABCD;
    Atomic* a = Atomic::Create();
    a->SetGeometry(g);
    // The atomic keeps its own hold on the geometry, so this gives up just the creator's.
    g->Destroy();
    EXPECT_EQ(kittest::Calls().constructed, 2);
    int owner = 0;
    kittest::Owner(a)->owner = &owner;
    kittest::Owner(a)->collision = 1;
    Atomic* b = a->Clone();
    // One copy, for the atomic's block: the clone shares the geometry instead of duplicating it.
    EXPECT_EQ(kittest::Calls().copied, 1);
    EXPECT_EQ(kittest::Owner(b)->owner, nullptr);
    EXPECT_EQ(kittest::Owner(b)->collision, 1u);
    EXPECT_EQ(kittest::Owner(a)->owner, &owner);
    a->Destroy();
    EXPECT_EQ(kittest::Calls().destroyed, 1);  // the geometry is still held by b
    b->Destroy();
    // The atomic's block of b, then the geometry's as its last holder goes: 1 + 2 = 3.
    EXPECT_EQ(kittest::Calls().destroyed, 3);
}

TEST_F(KitPlugin, AFailingConstructorFailsTheCreationAndUndoesTheOthers)
{
    g_destroyed = 0;
    // Order matters: this block is constructed before the failing one, so there is something to
    // undo.
    ASSERT_GE(RegisterPlugin(ObjectKind::Material, 4, 0x10, nullptr, CountDestroyed, nullptr), 0);
    ASSERT_GE(RegisterPlugin(ObjectKind::Material, 4, 0x11, Fail, CountDestroyed, nullptr), 0);
    EXPECT_EQ(Material::Create(), nullptr);
    EXPECT_EQ(g_destroyed, 1);  // the first block's destructor ran, not the failed one's
    EXPECT_EQ(LiveObjectCount(ObjectKind::Material), 0);
}

TEST_F(KitPlugin, ExtensionDataIsStreamedAsSubChunksOfTheOwnerExtension)
{
    kittest::SampleOffsets o = kittest::RegisterSamplePlugins();
    Material* m = Material::Create();
    *kittest::MaterialFlags(m) = 0x3;
    MemoryStreamIO io;
    {
        Stream s(&io, StreamAccess::Write);
        ASSERT_TRUE(m->StreamWrite(&s));
    }
    m->Destroy();
    // material chunk { data chunk (28 bytes), extension { sub-chunk 0x123403 { 3 } } }
    const uint8_t* p = io.Data();
    auto u32 = [p](size_t at) {
        uint32_t v;
        std::memcpy(&v, p + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), uint32_t(ChunkMaterial));
    // A chunk's size leaves out its own 12-byte header.
    EXPECT_EQ(u32(4), io.Size() - 12);
    EXPECT_EQ(u32(12), uint32_t(ChunkData));
    EXPECT_EQ(u32(16), 20u);
    // Material header, data header and 20 bytes of data put the extension at 44. Its size of 16 is
    // a 12-byte sub-chunk header plus one 4-byte word, which lies at 44 + 24 = 68.
    size_t ext = 12 + 12 + 20;
    EXPECT_EQ(u32(ext), uint32_t(ChunkExtension));
    EXPECT_EQ(u32(ext + 4), 16u);
    EXPECT_EQ(u32(ext + 12), kittest::kMaterialFlagsId);
    EXPECT_EQ(u32(ext + 16), 4u);
    EXPECT_EQ(u32(ext + 24), 3u);

    // Read back after finding the material chunk.
    io.Seek(0, SEEK_SET);
    Stream s(&io, StreamAccess::Read);
    uint32_t size, version;
    ASSERT_TRUE(s.FindChunk(ChunkMaterial, &size, &version));
    Material* r = Material::StreamRead(&s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*kittest::MaterialFlags(r), 3u);
    EXPECT_EQ(r->GetTexture(), nullptr);
    r->Destroy();
    (void)o;
}

TEST_F(KitPlugin, ANegativeFormatWordKeepsTheConstructedWords)
{
    kittest::RegisterSamplePlugins();
    Geometry* g = Geometry::Create(3, 1, 0);
    // A nonzero word, so that reading back 0 proves the streamed value was not taken.
    kittest::Words(g)->triangleWords[0] = 9;
    MemoryStreamIO io;
    {
        Stream s(&io, StreamAccess::Write);
        ASSERT_TRUE(g->StreamWrite(&s));
    }
    g->Destroy();
    // Overwrite the words' format word with -1.
    const uint8_t id[4] = {0x06, 0x34, 0x12, 0x00};
    std::vector<uint8_t> bytes(io.Data(), io.Data() + io.Size());
    auto it = std::search(bytes.begin(), bytes.end(), id, id + 4);
    ASSERT_NE(it, bytes.end());
    const uint8_t minusOne[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The match is the sub-chunk's ID, the start of its 12-byte header, so its first payload word
    // is 12 bytes on.
    std::copy(minusOne, minusOne + 4, it + 12);
    MemoryStreamIO in(bytes.data(), bytes.size());
    Stream s(&in, StreamAccess::Read);
    uint32_t size, version;
    ASSERT_TRUE(s.FindChunk(ChunkGeometry, &size, &version));
    Geometry* r = Geometry::StreamRead(&s);
    ASSERT_NE(r, nullptr) << kit::LastError();
    EXPECT_EQ(kittest::Words(r)->triangleWords[0], 0u);
    r->Destroy();
}
