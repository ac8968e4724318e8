// The engine's kit plug-ins: the atomic owner, the triangle words of
// geometries, and the material data with its environment map and
// animated-material record, through the kit's own object streams.
#include "white_testutil.h"

#include "bkcommand.h"
#include "bkmemory.h"
#include "bkmemorymanager.h"
#include "bkref.h"
#include "w3dmaterialdata.h"
#include "w3dplugins.h"

#include "kit/clump.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <map>

using namespace whitetest;

namespace {

// Streams `object` into bytes with its writer.
template <class T>
std::vector<uint8_t> Write(const T* object)
{
    // The writer streams into memory, and the bytes are copied out while the buffer still lives,
    // so the result outlasts both `io` and the object. A failed write shows up through EXPECT,
    // since gtest's ASSERT macros cannot be used in a function that returns a value.
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    EXPECT_TRUE(object->StreamWrite(&s));
    return std::vector<uint8_t>(io.Data(), io.Data() + io.Size());
}

// Reads the first chunk of `type` back with T's reader.
template <class T>
T* Read(const std::vector<uint8_t>& bytes, uint32_t type)
{
    // `io` reads from the caller's vector, which must stay alive for the call. Null means either
    // that no chunk of `type` was found or that the reader refused its contents; on success the
    // caller owns the object and must destroy it.
    kit::MemoryStreamIO io(bytes.data(), bytes.size());
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t size = 0, version = 0;
    if (!s.FindChunk(type, &size, &version))
        return nullptr;
    return T::StreamRead(&s);
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    // The copy goes through memcpy because `at` need not be aligned for a 32-bit load. There is no
    // range check: the caller must keep at + 4 within the vector.
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The counterpart of U32, with the same precondition: it overwrites four bytes in place and does
// not grow the vector.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Replaces the payload of the plug-in's sub-chunk (the only one of its
// object's extension chunk, which ends the object's chunk) and mends the
// three chunk sizes around it.
std::vector<uint8_t> WithPayload(std::vector<uint8_t> bytes, uint32_t pluginId, const std::vector<uint8_t>& payload)
{
    uint8_t id[4];
    std::memcpy(id, &pluginId, 4);
    // A chunk header takes 12 bytes with its size at offset 4, so the search starts behind the
    // object's own header. It compares raw bytes and stops at the first match, so the same four
    // bytes occurring earlier in the object's data would be taken for the sub-chunk.
    auto it = std::search(bytes.begin() + 12, bytes.end(), id, id + 4);
    EXPECT_NE(it, bytes.end());
    const size_t sub = size_t(it - bytes.begin());
    const uint32_t oldSize = U32(bytes, sub + 4);
    // Signed and 64 bits wide because the new payload may be shorter. Replacing 24 bytes by 4
    // gives -20, and both enclosing sizes then shrink by 20.
    const int64_t delta = int64_t(payload.size()) - int64_t(oldSize);
    // The 12-byte sub-chunk header stays and just the bytes behind it are exchanged. Positions are
    // computed again from begin() because erase and insert invalidate iterators such as `it`; the
    // offset `sub` stays right, since everything before the payload keeps its place.
    bytes.erase(bytes.begin() + long(sub + 12), bytes.begin() + long(sub + 12 + oldSize));
    bytes.insert(bytes.begin() + long(sub + 12), payload.begin(), payload.end());
    PutU32(bytes, sub + 4, uint32_t(payload.size()));
    // The extension chunk's header lies directly before the sub-chunk, so its size word is at sub
    // - 12 + 4. This holds while the plug-in's sub-chunk comes first in the extension.
    PutU32(bytes, sub - 12 + 4, uint32_t(int64_t(U32(bytes, sub - 12 + 4)) + delta));
    PutU32(bytes, 4, uint32_t(int64_t(U32(bytes, 4)) + delta));
    return bytes;
}

// Builds payload bytes by chained calls. Each call returns the same object, so a whole chain can
// initialise a table entry, which copies the result before the temporary ends.
struct Payload {
    std::vector<uint8_t> bytes;
    Payload& U(uint32_t v)
    {
        // Lowest byte first, whatever the host's own order: 0x0102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // With `nul` false the text ends without its terminator, which is how the tables below make
    // strings that run into the end of the payload.
    Payload& S(const std::string& text, bool nul = true)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (nul)
            bytes.push_back(0);
        return *this;
    }
};

// Installs hooks that record what the plug-ins ask for. The hooks are lambdas without captures, so
// the records they reach are statics behind functions; these outlive a single test and have to be
// emptied between tests.
class PluginTest : public WhiteTest {
protected:
    void SetUp() override
    {
        WhiteTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against objects
        // that lack their plug-in data.
        ASSERT_EQ(W3dAtomicOwnerRegister(), 1);
        ASSERT_EQ(W3dGeometryDataRegister(), 1);
        ASSERT_EQ(W3dMaterialDataRegister(), 1);
        kit::SetErrorHandler([](const char* text) { Errors().push_back(text); });
        Errors().clear();
        Added().clear();
        Removed().clear();
        RemovedFrom().clear();
        Textures().clear();
        W3dMaterialServices& s = W3dGetMaterialServices();
        s.findTexture = [](const char* name) -> kit::Texture* {
            auto it = Textures().find(name);
            if (it == Textures().end())
                return nullptr;
            // The caller receives a reference of its own, on top of the one the map holds. This is
            // why the tests expect a count of 1 for an unused texture and one more for each
            // material using it.
            it->second->AddRef();
            return it->second;
        };
        s.textureName = [](const kit::Texture* t) { return t->Name(); };
        // Reads the name through d->record, so the hook relies on the record being in place before
        // the material is announced.
        s.addAnimatedMaterial = [](kit::Material*, W3dMaterialData* d) { Added().push_back(d->record->name); };
        // Name and material are pushed together, so entry i of Removed() and entry i of
        // RemovedFrom() describe the same call.
        s.removeAnimatedMaterial = [](kit::Material* m, const char* name) {
            Removed().push_back(name);
            RemovedFrom().push_back(m);
        };
        // Hands out the list itself and not a copy, so nodes a test puts into Picked() are seen by
        // the commands it runs afterwards.
        s.pickedNodes = [] { return &Picked(); };
    }
    void TearDown() override
    {
        Picked().clear();
        // Gives up the reference each texture got in AddTexture. This has to come before the map
        // is cleared, because the map holds plain pointers and clearing it would release nothing.
        for (auto& [name, texture] : Textures())
            texture->Destroy();
        Textures().clear();
        W3dResetMaterialServices();
        kit::SetErrorHandler(nullptr);
        WhiteTest::TearDown();
    }

    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> e;
        return e;
    }
    static std::vector<std::string>& Added()
    {
        static std::vector<std::string> v;
        return v;
    }
    static std::vector<std::string>& Removed()
    {
        static std::vector<std::string> v;
        return v;
    }
    // The materials may already be destroyed when a test looks here, so the pointers serve for
    // comparison and must not be followed.
    static std::vector<kit::Material*>& RemovedFrom()
    {
        static std::vector<kit::Material*> v;
        return v;
    }
    static std::map<std::string, kit::Texture*>& Textures()
    {
        static std::map<std::string, kit::Texture*> t;
        return t;
    }
    static std::vector<BkRef>& Picked()
    {
        static std::vector<BkRef> p;
        return p;
    }
    // The map keeps the creating reference and the caller gets a borrowed pointer. Using one name
    // twice in a test would overwrite the first pointer, and TearDown could no longer destroy that
    // texture.
    static kit::Texture* AddTexture(const char* name)
    {
        kit::Texture* t = kit::Texture::Create(nullptr);
        t->SetName(name);
        Textures()[name] = t;
        return t;
    }
};

TEST_F(PluginTest, AtomicOwnerIsClearedOnCopyAndMarksItsNodeDrawn)
{
    TestNode* node = TestNode::Create("owner");
    BkRefCounted::AddRef(node);
    kit::Clump* clump = kit::Clump::Create();
    kit::Atomic* a = kit::Atomic::Create();
    clump->AddAtomic(a);
    EXPECT_EQ(W3dGetAtomicOwner(a), nullptr);
    EXPECT_EQ(W3dGetAtomicCollision(a), 0u);

    // The owner is set through the clump and read back from the atomic, which shows that the call
    // reaches the atomics inside.
    EXPECT_EQ(W3dSetClumpOwner(clump, node), clump);
    W3dSetAtomicCollision(a, 1);
    EXPECT_EQ(W3dGetAtomicOwner(a), node);

    kit::Atomic* copy = a->Clone();
    ASSERT_NE(copy, nullptr);
    // The copy loses the owner but keeps the collision word, so code that clones an atomic has to
    // set an owner again.
    EXPECT_EQ(W3dGetAtomicOwner(copy), nullptr);
    EXPECT_EQ(W3dGetAtomicCollision(copy), 1u);

    // Both marks start at zero so that the two calls below can be told apart: the ownerless copy
    // must leave them alone, the owned atomic must set both.
    node->m_visible = 0;
    node->m_drawn = 0;
    W3dMarkAtomicOwnerVisible(copy);  // no owner: nothing
    EXPECT_EQ(node->m_visible, 0);
    W3dMarkAtomicOwnerVisible(a);
    EXPECT_EQ(node->m_visible, 1);
    EXPECT_EQ(node->m_drawn, 1);

    // The copy was not added to the clump and needs its own Destroy. The node is released last,
    // after the atomic that names it as owner.
    copy->Destroy();
    clump->Destroy();
    BkRefCounted::Release(node);
}

TEST_F(PluginTest, GeometryWordsRoundTripAndACountMismatchIsRefused)
{
    // Three vertices and two triangles: valid indices are 0 to 2 for vertexWords and 0 to 1 for
    // triangleWords.
    kit::Geometry* g = kit::Geometry::Create(3, 2, 0);
    W3dTriangleData* d = W3dGetGeometryData(g);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->triangleWords[1], 0u);
    d->triangleWords[0] = 0x00A50107;  // logical material 7, billboard kind 1
    d->triangleWords[1] = 0x12;
    d->vertexWords[2] = 99;
    // The word's low 16 bits are 0x0107, or 263, yet the answer is 7: bit 8 and the bits above it
    // are not part of the logical material.
    EXPECT_EQ(W3dGetTriangleLogicalMaterial(g, 0), 7u);
    EXPECT_EQ(W3dGetTriangleWord(g, 2), nullptr);  // outside the geometry
    // The hook must return the very array, not a copy, so that its users see later changes to the
    // words.
    EXPECT_EQ(W3dGetSceneHooks().geometryTriangleWords(g), d->triangleWords);

    kit::Geometry* clone = g->Clone();
    EXPECT_EQ(W3dGetGeometryData(clone)->vertexWords[2], 99u);
    // The clone needs arrays of its own. With shared ones, destroying the clone would take away
    // words that `g` still uses when it is written below.
    EXPECT_NE(W3dGetGeometryData(clone)->vertexWords, d->vertexWords);
    clone->Destroy();

    const std::vector<uint8_t> bytes = Write(g);
    g->Destroy();
    kit::Geometry* r = Read<kit::Geometry>(bytes, kit::ChunkGeometry);
    ASSERT_NE(r, nullptr) << kit::LastError();
    EXPECT_EQ(W3dGetTriangleWord(r, 0)[0], 0x00A50107u);
    EXPECT_EQ(W3dGetTriangleLogicalMaterial(r, 1), 0x12u);
    EXPECT_EQ(W3dGetGeometryData(r)->vertexWords[2], 99u);
    r->Destroy();

    // Payloads: a negative format word keeps the zeroed words; words for
    // another triangle or vertex count are refused, whatever the format word.
    struct Case {
        // A matching payload for this geometry has one format word, three vertex words and two
        // triangle words, six in all. The refused cases carry five, seven and one.
        const char* what;
        Payload payload;
        bool loads;
    } cases[] = {
        {"negative format", Payload().U(uint32_t(-1)), true},
        {"one word short", Payload().U(0).U(1).U(2).U(3).U(4), false},
        {"one word too many", Payload().U(0).U(1).U(2).U(3).U(4).U(5).U(6), false},
        {"format word only", Payload().U(0), false},
    };
    for (const Case& c : cases) {
        Errors().clear();
        // WithPayload takes its bytes by value, so every case starts from the same intact stream.
        kit::Geometry* got = Read<kit::Geometry>(WithPayload(bytes, kW3dGeometryDataPluginId, c.payload.bytes),
                                                 kit::ChunkGeometry);
        EXPECT_EQ(got != nullptr, c.loads) << c.what;
        if (got) {
            // The written stream had 0x00A50107 here, so zero shows that the words came from the
            // fresh geometry and not from old data.
            EXPECT_EQ(W3dGetGeometryData(got)->triangleWords[0], 0u) << c.what;
            got->Destroy();
        } else {
            EXPECT_FALSE(Errors().empty()) << c.what << ": no message";
        }
    }
}

TEST_F(PluginTest, SectorWordsLiveInTheWorldPoolAndRoundTrip)
{
    // Sector data is registered here and not in SetUp; it has to be in place before the world is
    // built, because the triangleAssigned callback writes into the sector's words.
    ASSERT_EQ(W3dSectorDataRegister(), 1);
    const kit::V3d positions[] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
    kit::Triangle triangles[2];
    triangles[0].v[0] = 0, triangles[0].v[1] = 1, triangles[0].v[2] = 2;
    triangles[1].v[0] = 1, triangles[1].v[1] = 3, triangles[1].v[2] = 2;
    kit::WorldDescription description;
    description.vertexCount = 4;
    description.positions = positions;
    description.triangleCount = 2;
    description.triangles = triangles;
    // `source` is the triangle's index in the description and `at` its index in the sector, which
    // may differ. The word follows the source: triangle 0 gets 40 and triangle 1 gets 41, wherever
    // they land.
    description.triangleAssigned = [](kit::WorldSector* sector, int at, int source, void*) {
        *W3dGetTriangleWord(sector, at) = BkUInt32(40 + source);
    };
    kit::World* world = kit::World::Create(description);
    ASSERT_NE(world, nullptr) << kit::LastError();
    ASSERT_EQ(world->SectorCount(), 1);
    kit::WorldSector* sector = world->GetSector(0);
    W3dTriangleData* data = W3dGetSectorData(sector);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(BkWorldPool().Contains(data->triangleWords));
    EXPECT_TRUE(BkWorldPool().Contains(data->vertexWords));
    EXPECT_EQ(BkAllocatorDepth(), 0);  // every push was popped
    const BkUInt32 words[2] = {W3dGetTriangleLogicalMaterial(sector, 0), W3dGetTriangleLogicalMaterial(sector, 1)};
    EXPECT_EQ(words[0] + words[1], 81u);  // 40 and 41, in the sector's order

    const std::vector<uint8_t> bytes = Write(world);
    world->Destroy();
    kit::World* back = Read<kit::World>(bytes, kit::ChunkWorld);
    ASSERT_NE(back, nullptr) << kit::LastError();
    // The sector's order is settled once the world is written, so here the words must match index
    // by index and not just in their sum.
    EXPECT_EQ(W3dGetTriangleLogicalMaterial(back->GetSector(0), 0), words[0]);
    EXPECT_EQ(W3dGetTriangleLogicalMaterial(back->GetSector(0), 1), words[1]);
    EXPECT_TRUE(BkWorldPool().Contains(W3dGetSectorData(back->GetSector(0))->triangleWords));
    back->Destroy();
}

TEST_F(PluginTest, MaterialWithMapAndRecordRoundTrips)
{
    kit::Texture* chrome = AddTexture("chrome");
    kit::Material* m = kit::Material::Create();
    W3dMaterialData* d = W3dGetMaterialData(m);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->flags, 0u);
    d->flags |= kW3dMaterialDoubleSided;
    // The blends 5 and 2 differ from the 9 and 10 that a copy receives, so the checks can tell a
    // value that was read from one that was set by cloning.
    ASSERT_EQ(W3dMaterialSetEnvironmentMap(d, "chrome", 5, 2), 1);
    EXPECT_EQ(chrome->RefCount(), 2);
    // The record is attached by hand, without going through the add hook. The single "water"
    // expected in Added() after the read therefore comes from the reader. The animated bit must be
    // set along with the record.
    d->record = new W3dAnimatedMaterialRecord{"water", "ID_WATER_WAT", 1};
    d->flags |= kW3dMaterialAnimated;

    const std::vector<uint8_t> bytes = Write(m);
    kit::Material* r = Read<kit::Material>(bytes, kit::ChunkMaterial);
    ASSERT_NE(r, nullptr) << kit::LastError();
    W3dMaterialData* rd = W3dGetMaterialData(r);
    EXPECT_EQ(rd->flags, kW3dMaterialDoubleSided | kW3dMaterialEnvMap | kW3dMaterialAnimated);
    EXPECT_EQ(W3dMaterialGetEnvironmentMap(rd), chrome);
    EXPECT_EQ(W3dMaterialGetEnvMapSrcBlend(rd), 5);
    EXPECT_EQ(W3dMaterialGetEnvMapDestBlend(rd), 2);
    ASSERT_NE(rd->record, nullptr);
    EXPECT_EQ(rd->record->name, "water");
    EXPECT_EQ(rd->record->textureId, "ID_WATER_WAT");
    EXPECT_EQ(rd->record->autoPlay, 1);
    EXPECT_EQ(Added(), std::vector<std::string>{"water"});

    // A copy: blends 9 and 10 whatever the source had, its own record, not
    // registered.
    kit::Material* copy = r->Clone();
    W3dMaterialData* cd = W3dGetMaterialData(copy);
    EXPECT_EQ(W3dMaterialGetEnvironmentMap(cd), chrome);
    EXPECT_EQ(cd->srcBlend, 9);
    EXPECT_EQ(cd->destBlend, 10);
    ASSERT_NE(cd->record, nullptr);
    EXPECT_NE(cd->record, rd->record);
    EXPECT_EQ(cd->record->textureId, "ID_WATER_WAT");
    EXPECT_EQ(Added().size(), 1u);
    // Four references: the texture map, `m`, `r` and `copy`. Destroying the three materials brings
    // the count back to 1.
    EXPECT_EQ(chrome->RefCount(), 4);

    // Only the material read is registered; the manager hears of every
    // material that lets go of a record, with the material, and keeps the
    // entry of its owner (destroying a clone must not stop the source's
    // animation).
    EXPECT_EQ(W3dRegisteredAnimatedMaterials(), std::vector<kit::Material*>{r});
    copy->Destroy();
    EXPECT_EQ(RemovedFrom(), std::vector<kit::Material*>{copy});
    EXPECT_EQ(W3dRegisteredAnimatedMaterials(), std::vector<kit::Material*>{r});
    r->Destroy();
    EXPECT_TRUE(W3dRegisteredAnimatedMaterials().empty());
    m->Destroy();
    EXPECT_EQ(chrome->RefCount(), 1);
    EXPECT_EQ(Removed(), (std::vector<std::string>{"water", "water", "water"}));
    EXPECT_EQ(RemovedFrom(), (std::vector<kit::Material*>{copy, r, m}));
}

// A damaged file may carry the material data twice: the second record
// replaces the first, whose entry goes with it.
TEST_F(PluginTest, ARepeatedMaterialDataChunkLeavesNoStaleEntry)
{
    // Destroying the material here also calls the remove hook, which is why Added() and Removed()
    // are cleared before the read under test.
    auto written = [](const char* name) {
        kit::Material* m = kit::Material::Create();
        W3dMaterialData* d = W3dGetMaterialData(m);
        d->record = new W3dAnimatedMaterialRecord{name, "ID_WAT", 0};
        d->flags |= kW3dMaterialAnimated;
        std::vector<uint8_t> bytes = Write(m);
        m->Destroy();
        return bytes;
    };
    auto subChunk = [](const std::vector<uint8_t>& bytes) {
        uint8_t id[4];
        std::memcpy(id, &kW3dMaterialPluginId, 4);
        auto it = std::search(bytes.begin() + 12, bytes.end(), id, id + 4);
        EXPECT_NE(it, bytes.end());
        return size_t(it - bytes.begin());
    };
    std::vector<uint8_t> bytes = written("water");
    const std::vector<uint8_t> other = written("lava");
    const size_t at = subChunk(bytes);
    const size_t from = subChunk(other);
    // Takes the whole sub-chunk, its 12-byte header included, so it can stand beside the first one
    // as a complete chunk.
    const std::vector<uint8_t> second(other.begin() + long(from), other.begin() + long(from + 12 + U32(other, from + 4)));
    // The insertion point is just behind the first sub-chunk, still inside the extension. The two
    // size words mended next lie before it, so their offsets remain valid.
    bytes.insert(bytes.begin() + long(at + 12 + U32(bytes, at + 4)), second.begin(), second.end());
    PutU32(bytes, at - 12 + 4, U32(bytes, at - 12 + 4) + uint32_t(second.size()));
    PutU32(bytes, 4, U32(bytes, 4) + uint32_t(second.size()));

    Added().clear();
    Removed().clear();
    kit::Material* r = Read<kit::Material>(bytes, kit::ChunkMaterial);
    ASSERT_NE(r, nullptr) << kit::LastError();
    EXPECT_EQ(W3dGetMaterialData(r)->record->name, "lava");
    EXPECT_EQ(Added(), (std::vector<std::string>{"water", "lava"}));
    // The first record's removal must be reported during the read, when the second replaces it;
    // otherwise an entry for "water" would outlive its record.
    EXPECT_EQ(Removed(), std::vector<std::string>{"water"});
    r->Destroy();
    EXPECT_EQ(Removed(), (std::vector<std::string>{"water", "lava"}));
}

TEST_F(PluginTest, DamagedMaterialDataIsRefusedWithAMessage)
{
    AddTexture("chrome");
    kit::Material* m = kit::Material::Create();
    const std::vector<uint8_t> plain = Write(m);
    m->Destroy();
    // One character over the limit. substr(1) drops one and gives the longest accepted name, 255
    // characters, so the table tests both sides of the border.
    const std::string longName(256, 'n');
    struct Case {
        const char* what;
        // Each payload starts with the flags and the two blend words. Bit 2 of the flags value
        // calls for a texture name to follow, bit 4 for a record: its name, its texture ID and a
        // four-byte auto-play word, of which the last case supplies two bytes.
        Payload payload;
        bool loads;
        BkUInt32 flags;  // when it loads
    } cases[] = {
        {"all words", Payload().U(1).U(0).U(0), true, 1},
        {"unknown texture drops the map", Payload().U(2).U(9).U(10).S("nosuch"), true, 0},
        {"known texture", Payload().U(2).U(9).U(10).S("chrome"), true, 2},
        {"record name of 255", Payload().U(4).U(0).U(0).S(longName.substr(1)).S("ID").U(0), true, 4},
        {"flags only", Payload().U(1), false, 0},
        {"empty texture name", Payload().U(2).U(9).U(10).S(""), false, 0},
        {"texture name cut off", Payload().U(2).U(9).U(10).S("chro", false), false, 0},
        {"record name over 255", Payload().U(4).U(0).U(0).S(longName).S("ID").U(0), false, 0},
        {"record name cut off", Payload().U(4).U(0).U(0).S("wat", false), false, 0},
        {"empty texture ID", Payload().U(4).U(0).U(0).S("water").S("").U(0), false, 0},
        {"texture ID cut off", Payload().U(4).U(0).U(0).S("water").S("ID_W", false), false, 0},
        {"short auto-play word", Payload().U(4).U(0).U(0).S("water").S("ID").S("ab", false), false, 0},
    };
    for (const Case& c : cases) {
        Errors().clear();
        Added().clear();
        kit::Material* got =
            Read<kit::Material>(WithPayload(plain, kW3dMaterialPluginId, c.payload.bytes), kit::ChunkMaterial);
        EXPECT_EQ(got != nullptr, c.loads) << c.what;
        if (got) {
            EXPECT_EQ(W3dGetMaterialData(got)->flags, c.flags) << c.what;
            // Record and animated bit must agree: code testing the bit goes on to use the record,
            // and a record without the bit would go unnoticed.
            EXPECT_EQ(W3dGetMaterialData(got)->record != nullptr, (c.flags & kW3dMaterialAnimated) != 0) << c.what;
            got->Destroy();
        } else {
            EXPECT_FALSE(Errors().empty()) << c.what << ": no message";
            // A refused material must not have been announced, even when part of its record was
            // readable; the entry would refer to a material the caller never received.
            EXPECT_TRUE(Added().empty()) << c.what;
        }
    }
}

TEST_F(PluginTest, EnvironmentMapsAndBlendNames)
{
    kit::Texture* chrome = AddTexture("chrome");
    kit::Material* m = kit::Material::Create();
    W3dMaterialData* d = W3dGetMaterialData(m);
    // Without a map the getter answers 0, which is also what W3dBlendModeFromName returns for a
    // name it does not know.
    EXPECT_EQ(W3dMaterialGetEnvMapSrcBlend(d), 0);
    EXPECT_EQ(W3dMaterialSetEnvironmentMap(d, "nosuch", 9, 10), 0);
    EXPECT_EQ(W3dMaterialGetEnvironmentMap(d), nullptr);
    EXPECT_EQ(W3dMaterialSetEnvironmentMap(d, "chrome", 9, 10), 1);
    EXPECT_EQ(W3dMaterialSetEnvironmentMap(d, "chrome", 3, 4), 1);  // the old reference is released
    // Two and not three: the map's reference and one from the material, although the same texture
    // was set twice.
    EXPECT_EQ(chrome->RefCount(), 2);
    // An empty name counts as success and takes the map away, whereas an unknown name above
    // returns 0.
    EXPECT_EQ(W3dMaterialSetEnvironmentMap(d, "", 3, 4), 1);  // removed
    EXPECT_EQ(d->flags & kW3dMaterialEnvMap, 0u);
    EXPECT_EQ(chrome->RefCount(), 1);
    m->Destroy();

    const std::pair<const char*, BkInt32> names[] = {
        {"rwBLENDZERO", 1},         {"rwBLENDONE", 2},          {"rwBLENDSRCCOLOR", 3},
        {"rwBLENDINVSRCCOLOR", 4},  {"rwBLENDSRCALPHA", 5},     {"rwBLENDINVSRCALPHA", 6},
        {"rwBLENDDESTALPHA", 7},    {"rwBLENDINVDESTALPHA", 8}, {"rwBLENDDESTCOLOR", 9},
        {"rwBLENDINVDESTCOLOR", 10}, {"rwBLENDSRCALPHASAT", 11}, {"rwblendzero", 0},
        {"rwBLENDZERO ", 0},        {"", 0},
    };
    // Names must match exactly: other letter case, a trailing blank or an empty string gives 0,
    // and so does a null pointer.
    for (auto [name, value] : names)
        EXPECT_EQ(W3dBlendModeFromName(name), value) << name;
    EXPECT_EQ(W3dBlendModeFromName(nullptr), 0);
}

TEST_F(PluginTest, EnvMapCommandsWorkOnThePickedNodes)
{
    kit::Texture* chrome = AddTexture("chrome");
    kit::Geometry* g = kit::Geometry::Create(3, 2, 0);
    kit::Material* m1 = kit::Material::Create();
    kit::Material* m2 = kit::Material::Create();
    // Each triangle gets its own material, so a command that changed just the first one would fail
    // the loop below.
    g->SetTriangleMaterial(0, m1);
    g->SetTriangleMaterial(1, m2);
    m1->Destroy();
    // The geometry holds its own references by now; these calls give up the creating ones. The
    // same goes for `g` once the node has taken it.
    m2->Destroy();
    TestNode* node = TestNode::Create("picked");
    BkRefCounted::AddRef(node);
    node->AddAtomic(g);
    g->Destroy();
    TestNode* gone = TestNode::Create("gone");
    Picked().emplace_back(node);
    // A BkRef does not keep its node alive: the entry is made first, and the counted reference
    // taken and released below is enough to delete the node. The command then meets an empty entry
    // and must step over it.
    Picked().emplace_back(gone);
    BkRefCounted::AddRef(gone);
    BkRefCounted::Release(gone);  // deleted: its entry is cleared

    // The registry answers 0 for a command that succeeded.
    BkCommandRegistry* commands = BkCommandRegistry::Instance();
    EXPECT_EQ(commands->ExecuteLine("testenvmap chrome"), 0);
    EXPECT_EQ(Picked()[1].Object(), nullptr);
    for (int i = 0; i < 2; ++i) {
        W3dMaterialData* d = W3dGetMaterialData(node->m_atomics[0]->GetGeometry()->GetMaterial(i));
        EXPECT_EQ(W3dMaterialGetEnvironmentMap(d), chrome);
        EXPECT_EQ(d->srcBlend, 9);
        EXPECT_EQ(d->destBlend, 10);
    }
    EXPECT_EQ(commands->ExecuteLine("envmapblendsrc rwBLENDONE"), 0);
    EXPECT_EQ(commands->ExecuteLine("envmapblenddest rwBLENDZERO"), 0);
    EXPECT_EQ(commands->ExecuteLine("envmapblenddest"), 0);  // wrong count: nothing
    W3dMaterialData* d = W3dGetMaterialData(node->m_atomics[0]->GetGeometry()->GetMaterial(0));
    EXPECT_EQ(W3dMaterialGetEnvironmentMap(d), chrome);
    // The two commands each change one blend and leave the map and the other blend alone:
    // rwBLENDONE is 2 and rwBLENDZERO is 1.
    EXPECT_EQ(d->srcBlend, 2);
    EXPECT_EQ(d->destBlend, 1);

    EXPECT_EQ(commands->ExecuteLine("testenvmap"), 0);  // no texture: the maps go
    EXPECT_EQ(W3dMaterialGetEnvironmentMap(d), nullptr);
    // Back from three references to one, so both materials have let go of the texture, not just
    // the one looked at above.
    EXPECT_EQ(chrome->RefCount(), 1);
    Picked().clear();
    BkRefCounted::Release(node);
}

TEST_F(PluginTest, MaterialTestCommandsWriteAndReadTheDoubleSidedBit)
{
    // The commands use the file "testmaterial" of the current folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("vantrel_testmaterial_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The current folder belongs to the whole process. It is put back before the temporary folder
    // is deleted, and the checks wait until after that, so a failing one cannot leave later tests
    // in the wrong folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    BkCommandRegistry* commands = BkCommandRegistry::Instance();

    testing::internal::CaptureStdout();
    commands->ExecuteLine("testmaterialpluginread");  // nothing written yet
    commands->ExecuteLine("testmaterialpluginwrite");
    // Written again, the file is replaced in one step (a new file renamed
    // over it), not truncated and rewritten: a reader of the previous one
    // keeps it whole.
    struct stat first {}, second {};
    // Holding the first file open keeps its inode in use after the rename. Otherwise the file
    // system could give the same number to the new file, and the comparison of st_ino would prove
    // nothing.
    const int held = ::open("testmaterial", O_RDONLY);
    ::stat("testmaterial", &first);
    commands->ExecuteLine("testmaterialpluginwrite");
    ::stat("testmaterial", &second);
    if (held >= 0)
        ::close(held);
    commands->ExecuteLine("testmaterialpluginread");
    const std::string out = testing::internal::GetCapturedStdout();
    // The path is relative, so this has to be asked before the folder is changed back.
    const bool leftover = std::filesystem::exists("testmaterial.tmp");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    EXPECT_GE(held, 0);
    EXPECT_NE(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_size, second.st_size);
    EXPECT_FALSE(leftover);

    // The text follows the four commands in order: a failed read, two identical writes of four
    // lines each, then a read that finds the bit set.
    EXPECT_EQ(out,
              "ERROR opening the stream for reading\n"
              "Just after creation, material's double sided property = 0\n"
              "we set it to DOUBLESIDED so now the material's double sided property = 1\n"
              "the material has been serialized\n"
              "the material has been destroyed\n"
              "Just after creation, material's double sided property = 0\n"
              "we set it to DOUBLESIDED so now the material's double sided property = 1\n"
              "the material has been serialized\n"
              "the material has been destroyed\n"
              "stream opened\n"
              "found material chunk\n"
              "loaded the material\n"
              "the material's double sided property = 1\n"
              "the material has been destroyed\n");
}

}  // namespace
