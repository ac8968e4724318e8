/*
 * Round-trips worlds through the binary chunk stream and checks that the reader turns down bytes
 * that do not describe a valid world. Each test builds a world from level text or raw triangles,
 * writes it to memory, and reads it back either untouched or with bytes cut or altered. Refusals
 * are judged by a null result, and in the tests that patch chosen fields also by a phrase in the
 * last recorded error. Those patches use fixed byte offsets, so a change to the stream layout
 * means recomputing them.
 */
#include "kit/collision.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/pvs.h"
#include "kit/stream.h"
#include "kit/world.h"

#include "kit_worldfixture.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kit;
using kittest::Near;

namespace {
class KitWorldStream : public kittest::WorldTest {};

// Both registrations below must use this same id, since it ties the stream callbacks to the
// plug-in's data.
constexpr uint32_t kWorldTagId = 0x7E58;

// A world tag plug-in, streamed as one word.
int32_t RegisterWorldTag()
{
    // The returned offset is what PluginData() takes to reach the word in a world; a negative
    // value means failure, which the caller checks.
    int32_t off = RegisterPlugin(ObjectKind::World, 4, kWorldTagId, nullptr, nullptr, nullptr);
    // The three callbacks have to agree on 4 bytes: the last reports the length, the second writes
    // one word, and the first refuses any other length before it reads.
    RegisterPluginStream(
        ObjectKind::World, kWorldTagId,
        [](Stream* s, int32_t length, PluginHost* o, int32_t off, int32_t) {
            return length == 4 && s->ReadUInt32(static_cast<uint32_t*>(o->PluginData(off)));
        },
        [](Stream* s, int32_t, const PluginHost* o, int32_t off, int32_t) {
            return s->WriteUInt32(*static_cast<const uint32_t*>(o->PluginData(off)));
        },
        [](const PluginHost*, int32_t, int32_t) { return int32_t(4); });
    return off;
}

// The room and the box have six faces each, so 24 triangles against a limit of 8 per sector call
// for several sectors and a tree to stream.
const char* kLevel = R"(
sector_triangles 8
material stone 10 20 30 255 stone
material wood 40 50 60 128
room 0 0 0 100 50 100 material stone logical 7 bottom wood 9
box 20 0 20 40 10 40 material wood logical 3
)";

// A world of one sector holding one triangle, positions only, no materials.
World* OneTriangle() { return kittest::WorldFromTriangles({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 4); }
}  // namespace

TEST_F(KitWorldStream, WrittenAndReadBackEqualPluginDataAndPvsIncluded)
{
    // Registered before the world is built, so that the world has the word that is filled in
    // below.
    int32_t tag = RegisterWorldTag();
    ASSERT_GE(tag, 0);
    World* w = kittest::WorldFromText(kLevel);
    ASSERT_NE(w, nullptr);
    *static_cast<uint32_t*>(w->PluginData(tag)) = 0xFEED;
    w->SetRenderOrder(WorldRenderBackToFront);
    PvsSampling sampling;
    sampling.width = 32;
    sampling.height = 20;
    sampling.nearClip = 0.5f;
    sampling.depth = 0;
    // Success is shown by getting the world itself back. This has to precede the writing, or the
    // stream would carry no visibility data to compare.
    ASSERT_EQ(PvsCreate(w, sampling, nullptr, nullptr), w);
    std::vector<uint8_t> bytes = kittest::WriteWorld(w);
    World* r = kittest::ReadWorld(bytes);
    ASSERT_NE(r, nullptr) << LastError();

    EXPECT_EQ(r->GetFlags(), w->GetFlags());
    EXPECT_EQ(r->GetRenderOrder(), WorldRenderBackToFront);
    EXPECT_TRUE(Near(r->GetBoundingBox().inf, w->GetBoundingBox().inf));
    EXPECT_TRUE(Near(r->GetBoundingBox().sup, w->GetBoundingBox().sup));
    EXPECT_EQ(*static_cast<uint32_t*>(r->PluginData(tag)), 0xFEEDu);
    ASSERT_EQ(r->MaterialCount(), 2);
    EXPECT_EQ(r->GetMaterial(1)->GetColor().a, 128);
    // These two counts are asserted because the loops below index both worlds with the counts of
    // w; a shorter r would be read out of range.
    ASSERT_EQ(r->SectorCount(), w->SectorCount());
    ASSERT_EQ(r->NodeCount(), w->NodeCount());
    for (int i = 0; i < w->NodeCount(); ++i) {
        EXPECT_EQ(r->GetNode(i)->axis, w->GetNode(i)->axis);
        EXPECT_EQ(r->GetNode(i)->value, w->GetNode(i)->value);
        EXPECT_EQ(r->GetNode(i)->left, w->GetNode(i)->left);
        EXPECT_EQ(r->GetNode(i)->leftMax, w->GetNode(i)->leftMax);
        EXPECT_EQ(r->GetNode(i)->rightMin, w->GetNode(i)->rightMin);
    }
    for (int i = 0; i < w->SectorCount(); ++i) {
        WorldSector* a = w->GetSector(i);
        WorldSector* b = r->GetSector(i);
        ASSERT_EQ(a->TriangleCount(), b->TriangleCount());
        ASSERT_EQ(a->VertexCount(), b->VertexCount());
        EXPECT_TRUE(Near(a->GetBoundingBox().inf, b->GetBoundingBox().inf));
        for (int v = 0; v < a->VertexCount(); ++v) {
            EXPECT_TRUE(Near(a->GetVertices()[v], b->GetVertices()[v]));
            EXPECT_TRUE(Near(a->GetNormals()[v], b->GetNormals()[v]));
            EXPECT_EQ(a->GetTexCoords(1)[v].u, b->GetTexCoords(1)[v].u);
            EXPECT_EQ(a->GetPrelitColors()[v].g, b->GetPrelitColors()[v].g);
        }
        for (int t = 0; t < a->TriangleCount(); ++t) {
            // Comparing raw bytes covers all fields of the triangle at once.
            EXPECT_EQ(std::memcmp(&a->GetTriangles()[t], &b->GetTriangles()[t], sizeof(Triangle)), 0);
            EXPECT_EQ(levelbuild::Words(a)->triangleWords[t], levelbuild::Words(b)->triangleWords[t]);
        }
    }
    // Logical materials went into the words: floor 9, walls 7, box 3.
    std::vector<int> logical(256, 0);
    // The low byte of a triangle's word is its logical material, and masking it keeps the index
    // within the 256 counters.
    for (int i = 0; i < r->SectorCount(); ++i)
        for (int t = 0; t < r->GetSector(i)->TriangleCount(); ++t)
            logical[levelbuild::Words(r->GetSector(i))->triangleWords[t] & 0xFF]++;
    // Each rectangular face makes two triangles: the floor gives 2, the room's other five faces,
    // ceiling included, give 10, and the six box faces give 12.
    EXPECT_EQ(logical[9], 2);
    EXPECT_EQ(logical[7], 10);
    EXPECT_EQ(logical[3], 12);
    // The PVS came along.
    ASSERT_TRUE(PvsHasData(r));
    // PvsSectorVisible() takes only a sector and answers for the view position last set on its
    // world, so both worlds are moved to the same centre before every sector is compared.
    for (int i = 0; i < w->SectorCount(); ++i) {
        V3d centre = (w->GetSector(i)->GetBoundingBox().inf + w->GetSector(i)->GetBoundingBox().sup) * 0.5f;
        PvsSetViewPosition(w, centre);
        PvsSetViewPosition(r, centre);
        for (int j = 0; j < w->SectorCount(); ++j)
            EXPECT_EQ(PvsSectorVisible(w->GetSector(j)), PvsSectorVisible(r->GetSector(j)));
    }
    // Written again, the bytes are the same.
    EXPECT_EQ(kittest::WriteWorld(r), bytes);
    r->Destroy();
    w->Destroy();
}

TEST_F(KitWorldStream, AWorldIsFoundAmongOtherChunksAndSharedMaterialsStayShared)
{
    Material* m = Material::Create();
    std::vector<V3d> pts = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    std::vector<Triangle> tris = {Triangle{{0, 1, 2}, 1}};
    Material* list[2] = {m, m};
    WorldDescription d;
    d.vertexCount = 3;
    d.positions = pts.data();
    d.triangleCount = 1;
    d.triangles = tris.data();
    d.materialCount = 2;
    d.materials = list;
    World* w = World::Create(d);
    // The world keeps its own references to the material, so the test can give up its own here
    // although the material is still to be written.
    m->Destroy();
    MemoryStreamIO io;
    Stream s(&io, StreamAccess::Write);
    // A foreign chunk with a 4-byte payload goes in front, which FindChunk() must step over, and a
    // loose word goes behind the world to show where reading ended.
    ASSERT_TRUE(s.WriteChunkHeader(0x999, 4) && s.WriteUInt32(7));
    ASSERT_TRUE(w->StreamWrite(&s));
    ASSERT_TRUE(s.WriteUInt32(0xABCD));
    w->Destroy();
    io.Seek(0, SEEK_SET);
    Stream r(&io, StreamAccess::Read);
    uint32_t size, version;
    ASSERT_TRUE(r.FindChunk(ChunkWorld, &size, &version));
    World* back = World::StreamRead(&r);
    ASSERT_NE(back, nullptr);
    uint32_t after;
    ASSERT_TRUE(r.ReadUInt32(&after));
    EXPECT_EQ(after, 0xABCDu);  // the reader stopped at the world's end
    ASSERT_EQ(back->MaterialCount(), 2);
    EXPECT_EQ(back->GetMaterial(0), back->GetMaterial(1));
    // One reference for each of the two material slots; a higher count would mean that the reader
    // had kept one of its own.
    EXPECT_EQ(back->GetMaterial(0)->RefCount(), 2);
    EXPECT_FALSE(PvsHasData(back));
    back->Destroy();
}

TEST_F(KitWorldStream, DamagedStreamsFailCleanly)
{
    World* w = kittest::WorldFromText(kLevel);
    PvsSampling sampling;
    sampling.width = 8;
    sampling.height = 8;
    sampling.nearClip = 0.5f;
    sampling.depth = 0;
    // With a PVS in the stream, the cuts and altered bytes below also run through its chunk.
    PvsCreate(w, sampling, nullptr, nullptr);
    std::vector<uint8_t> bytes = kittest::WriteWorld(w);
    w->Destroy();
    // Every truncation fails and leaves nothing allocated (the fixture checks
    // that no kit object outlives the test).
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Lengths run from 0, an empty stream, to one byte short of the whole.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        ASSERT_EQ(kittest::ReadWorld(cut), nullptr) << "cut at " << n;
    }
    // Every single-byte corruption fails or gives a world that answers
    // queries; none crashes or leaks.
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::vector<uint8_t> bad = bytes;
        // Flips the highest and lowest bit, so the byte always changes: 0x00 becomes 0x81 and 0xFF
        // becomes 0x7E.
        bad[i] ^= 0x81;
        // A changed byte may still leave a valid world, for instance one with another colour, so a
        // null result is not demanded.
        if (World* r = kittest::ReadWorld(bad)) {
            Intersection is;
            is.type = IntersectionType::Line;
            // The line crosses the undamaged room from x = -10 to 110 and meets its walls at x = 0
            // and x = 100; at z = 50 it passes the box, which ends at z = 40.
            is.line = {{-10, 5, 50}, {110, 5, 50}};
            r->ForAllIntersections(
                is, [](const Intersection*, WorldSector*, CollisionTriangle* t, float, void*) { return t; },
                nullptr);
            r->Destroy();
        }
    }
}

TEST_F(KitWorldStream, BadCountsAndIndicesAreRefusedWithAClearLine)
{
    World* w = OneTriangle();
    std::vector<uint8_t> bytes = kittest::WriteWorld(w);
    w->Destroy();
    // Offsets: world header 12, data chunk header 12, then flags 24, render
    // order 28, origin 32, box 44, sector count 68, node count 72; the
    // material list (28 bytes) from 76, the sector chunk from 104: its data
    // payload from 128 (box, then vertex count 152, triangle count 156, the
    // triangle's first vertex index 160).
    auto patch = [&](size_t at, uint32_t v) {
        // Patches a copy, so each case has exactly one wrong field.
        std::vector<uint8_t> b = bytes;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // The message is a phrase to be found in the error, not its full text. Values sit just past a
    // limit where possible: three vertices allow indices 0 to 2, so 3 is the first bad one, and
    // one sector needs no tree nodes, so a count of 1 is wrong.
    struct Case {
        size_t offset;
        uint32_t value;
        const char* message;
    } cases[] = {
        {68, 0x7FFFFFF, "cannot fit"},
        {68, 0, "world of 0 sectors"},
        {72, 1, "tree nodes"},
        {152, 0x10000000, "needs"},
        {160, 3, "beyond its 3 vertices"},
        {44, 0x7FC00000, "bad box"},  // NaN
        {8, 2, "another version"},
    };
    for (const Case& k : cases) {
        // Cleared for each case so that the last error comes from this read; the check for an
        // empty list must come before back(), which is undefined on one.
        kittest::Errors().clear();
        EXPECT_EQ(kittest::ReadWorld(patch(k.offset, k.value)), nullptr) << k.message;
        ASSERT_FALSE(kittest::Errors().empty()) << k.message;
        EXPECT_NE(kittest::Errors().back().find(k.message), std::string::npos) << kittest::Errors().back();
    }
}

TEST_F(KitWorldStream, TreesThatAreNotTreesAreRefused)
{
    // Three sectors: nodes 0 and 1.
    World* w = kittest::WorldFromTriangles({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {5, 0, 1},
                                            {9, 0, 0}, {10, 0, 0}, {9, 0, 1}},
                                           1);
    // A binary tree with three leaves has two inner nodes. The offsets below rely on this, so the
    // test stops if the split comes out differently.
    ASSERT_EQ(w->SectorCount(), 3);
    ASSERT_EQ(w->NodeCount(), 2);
    std::vector<uint8_t> bytes = kittest::WriteWorld(w);
    w->Destroy();
    // Node i's fields from 76 + 16 i: axis, value, left, right.
    auto patch = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // A child value of zero or more names a node and a negative one names a sector. With nodes 0
    // and 1 only, 5 is out of range, and INT32_MIN is the most extreme sector reference.
    struct Case {
        size_t offset;
        int32_t value;
        const char* message;
    } cases[] = {
        {76, 3, "axis 3"},
        {76 + 8, 0, "refers to node 0"},             // node 0 is its own child
        {76 + 16 + 8, -1, "refers to sector"},       // a sector used twice
        {76 + 16 + 12, INT32_MIN, "refers to sector"},
        {76 + 8, 5, "refers to node 5"},
    };
    for (const Case& k : cases) {
        kittest::Errors().clear();
        EXPECT_EQ(kittest::ReadWorld(patch(k.offset, k.value)), nullptr) << k.message;
        ASSERT_FALSE(kittest::Errors().empty()) << k.message;
        EXPECT_NE(kittest::Errors().back().find(k.message), std::string::npos) << kittest::Errors().back();
    }
}

TEST_F(KitWorldStream, UnknownPluginDataIsSkippedAndAPvsOfAnotherSizeRefused)
{
    World* w = kittest::WorldFromText(kLevel);
    std::vector<uint8_t> bytes = kittest::WriteWorld(w);
    // Kept now because the world is destroyed before the library is restarted.
    int sectors = w->SectorCount();
    w->Destroy();
    // A program without the sector data plug-in reads the world.
    kit::Terminate();
    // The restart drops the plug-in registrations, so the reader meets sector data that it has no
    // callback for and must skip it.
    ASSERT_TRUE(kit::Init(nullptr, 0));
    World* r = kittest::ReadWorld(bytes);
    ASSERT_NE(r, nullptr) << LastError();
    EXPECT_EQ(r->SectorCount(), sectors);
    r->Destroy();

    // The PVS chunk sits before the world's extension (12 bytes at the end):
    // header 12, then the count.
    size_t pvs = bytes.size() - 12 - 16;
    uint32_t type;
    std::memcpy(&type, &bytes[pvs], 4);
    // Guards the computed offset: if the layout shifted, the patch would hit some other field and
    // the refusal would prove nothing.
    ASSERT_EQ(type, uint32_t(ChunkPvs));
    std::vector<uint8_t> bad = bytes;
    // A wrong count only because the level splits into more than one sector.
    int32_t one = 1;
    std::memcpy(&bad[pvs + 12], &one, 4);
    kittest::Errors().clear();
    EXPECT_EQ(kittest::ReadWorld(bad), nullptr);
    ASSERT_FALSE(kittest::Errors().empty());
    EXPECT_NE(kittest::Errors().back().find("PVS of 1 sectors"), std::string::npos) << kittest::Errors().back();
}
