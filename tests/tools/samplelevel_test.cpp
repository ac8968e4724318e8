// The sample level that keth_levelgen writes, read back the way the engine
// reads it: the level file's sections with the engine's chunk reader, the
// points of view, the props and the sky with the kit's clump reader, the world
// with its sectors and plug-in words, and the resource descriptions with the
// resource manager.
#include "levelbuild.h"
#include "samplelevel.h"

#include "bkclassidregistry.h"
#include "bkstream.h"
#include "resourcemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/matrix.h"
#include "kit/memio.h"
#include "kit/pvs.h"
#include "kit/stream.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDescription = std::string(KETH_SOURCE_DIR) + "/data/levels/mission01.lvl";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class SampleLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit::Init(nullptr, 0));
        ASSERT_TRUE(kit::AttachPlugin(kit::PluginSet::Pvs));
        ASSERT_GE(levelbuild::RegisterSectorWords(), 0);
        ASSERT_GE(levelbuild::RegisterGeometryWords(), 0);
        ASSERT_GE(levelbuild::RegisterMaterialData(), 0);
        static int run = 0;
        m_folder = ::testing::TempDir() + "samplelevel_" + std::to_string(::getpid()) + "_" + std::to_string(run++);
        std::string error;
        ASSERT_TRUE(samplelevel::Build(kDescription, m_folder, &error)) << error;
    }
    void TearDown() override { kit::Terminate(); }

    std::string File(const char* id)
    {
        for (size_t i = 0; i < samplelevel::kResourceCount; ++i)
            if (std::string(samplelevel::kResources[i].id) == id)
                return samplelevel::OnDisk(m_folder, samplelevel::kResources[i].path);
        ADD_FAILURE() << "no file for " << id;
        return "";
    }

    // A memory stream holding a file's bytes, at its start.
    struct Bytes {
        explicit Bytes(const std::string& bytes) : stream(64)
        {
            stream.Open(nullptr, nullptr);
            stream.GetDevice()->Write(bytes.data(), bytes.size());
            stream.GetDevice()->Seek(0, 0);
        }
        BkMemoryStream stream;
    };

    template <class T>
    T* ReadKitObject(const std::string& path, uint32_t chunk, T* (*read)(kit::Stream*))
    {
        auto stream = kit::Stream::OpenFile(path.c_str(), kit::StreamAccess::Read);
        if (!stream)
            return nullptr;
        uint32_t size, version;
        if (!stream->FindChunk(chunk, &size, &version))
            return nullptr;
        return read(stream.get());
    }

    // Every texture a material names has its image in the textures folder.
    void ExpectImageOf(kit::Material* m)
    {
        ASSERT_NE(m->GetTexture(), nullptr);
        std::string name = m->GetTexture()->Name();
        EXPECT_TRUE(Exists(m_folder + "/levels/mission01/textures/" + name + ".bmp")) << name;
    }

    std::string m_folder;
};

struct Entry {
    std::string id;
    std::vector<float> payload;
};

// The sections of the level chunk, asked for in writer order, each entry's ID
// and the reals that follow it (12 for objects, 16 for lights, none for the
// world and the sky).
// Every section is present; with `full` each also holds entries. An empty
// section is entered all the same (its count of 0 does not tell it from a
// missing one, the chunk stack does).
std::map<uint32_t, std::vector<Entry>> ReadLevel(BkStream& s, bool full = true)
{
    std::map<uint32_t, std::vector<Entry>> sections;
    EXPECT_EQ(s.FindAndEnterChunk(BkInt32(BkClassId::W3dLevel), 0, 0), 7u);
    for (uint32_t minor : samplelevel::kSectionOrder) {
        BkChunk* level = s.TopChunk();
        BkUInt32 n = s.FindAndEnterChunk(BkInt32(BkClassId::W3dLevel), minor, 0);
        const bool entered = s.TopChunk() != level;
        EXPECT_TRUE(entered) << "section " << minor;
        if (full) {
            EXPECT_GT(n, 0u) << "section " << minor;
        }
        size_t reals = minor == 1 || minor == 5 || minor == 6 ? 12 : minor == 2 ? 16 : 0;
        for (BkUInt32 i = 0; i < n; ++i) {
            Entry e;
            BkString id;
            EXPECT_TRUE(BkStreamReadString(&s, id));
            e.id = id.c_str();
            e.payload.resize(reals);
            for (float& r : e.payload)
                EXPECT_TRUE(s.ReadReal(r));
            sections[minor].push_back(e);
        }
        // The entries fill the section exactly.
        EXPECT_EQ(s.GetDevice()->Tell(), s.ChunkLimit()) << "section " << minor;
        if (entered)
            s.LeaveChunk();
    }
    s.LeaveChunk();
    return sections;
}

// The header of a plug-in's sub-chunk in a kit stream: its ID, its size and
// the kit's version.
std::string SubChunk(uint32_t id, uint32_t size)
{
    std::string h(12, '\0');
    const uint32_t words[3] = {id, size, kit::kStreamVersion};
    for (int i = 0; i < 12; ++i)
        h[size_t(i)] = char((words[i / 4] >> (8 * (i % 4))) & 0xFF);
    return h;
}

size_t Count(const std::string& bytes, const std::string& what)
{
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1))
        ++n;
    return n;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Rows right, up, at of a stored matrix are unit length and perpendicular.
void ExpectOrthonormal(const float* m, const std::string& what)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Dot(m + 3 * i, m + 3 * i), 1.0f, 1e-4f) << what;
        EXPECT_NEAR(Dot(m + 3 * i, m + 3 * ((i + 1) % 3)), 0.0f, 1e-4f) << what;
    }
}

}  // namespace

TEST_F(SampleLevel, LevelSectionsReadInWriterOrderWithTheirEntries)
{
    Bytes b(ReadFile(File("MISSION01_IN_W3DLEVEL")));
    auto sections = ReadLevel(b.stream);
    EXPECT_EQ(b.stream.TopChunk(), nullptr);

    ASSERT_EQ(sections[3].size(), 1u);
    EXPECT_EQ(sections[3][0].id, "MISSION01_IN_W3DWORLD");
    ASSERT_EQ(sections[4].size(), 1u);
    EXPECT_EQ(sections[4][0].id, "MISSION01_IN_W3DSKY");
    ASSERT_EQ(sections[7].size(), 1u);
    EXPECT_EQ(sections[7][0].id, "MISSION01_IN_POV");

    // Lights: a directional light shining down, an ambient one, a lamp in
    // each room, all with opaque colours and orthonormal placements.
    std::multiset<std::string> lights;
    for (const Entry& e : sections[2]) {
        lights.insert(e.id);
        EXPECT_EQ(e.payload[3], 1.0f) << e.id;
        ExpectOrthonormal(e.payload.data() + 4, e.id);
        if (e.id == "_W3DDIRECTIONALLIGHT") {
            EXPECT_LT(e.payload[4 + 7], -0.5f);  // at.y
        }
        if (e.id == "_W3DPOINTLIGHT") {  // under a roof: inside the building
            EXPECT_GT(e.payload[4 + 9], 1000.0f);
            EXPECT_LT(e.payload[4 + 9], 1900.0f);
            EXPECT_LT(e.payload[4 + 10], 300.0f);
        }
    }
    EXPECT_EQ(lights, (std::multiset<std::string>{"_W3DDIRECTIONALLIGHT", "_W3DAMBIENTLIGHT", "_W3DPOINTLIGHT",
                                                   "_W3DPOINTLIGHT"}));

    // Objects of sections 1, 5 and 6 are props with a description, placed
    // upright inside the courtyard.
    std::set<std::string> described;
    for (size_t i = 0; i < samplelevel::kResourceCount; ++i)
        described.insert(samplelevel::kResources[i].id);
    std::set<std::string> props;
    for (uint32_t minor : {1u, 5u, 6u})
        for (const Entry& e : sections[minor]) {
            props.insert(e.id);
            EXPECT_TRUE(described.count(e.id)) << e.id;
            ExpectOrthonormal(e.payload.data(), e.id);
            EXPECT_EQ(e.payload[4], 1.0f) << e.id;  // up.y
            EXPECT_GT(e.payload[9], 0.0f);
            EXPECT_LT(e.payload[9], 2000.0f);
            EXPECT_LT(e.payload[11], 1600.0f);
        }
    // Every prop a character can walk into is solid by its own shape.
    EXPECT_EQ(props, (std::set<std::string>{"MISSION01_CRATE_W3DCOLLIDEABLEOBJECT", "MISSION01_BARREL_W3DCOLLIDEABLEOBJECT",
                                            "MISSION01_PILLAR_W3DCOLLIDEABLEOBJECT", "MISSION01_BENCH_W3DCOLLIDEABLEOBJECT",
                                            "MISSION01_SIGN_W3DCOLLIDEABLEOBJECT", "MISSION01_BEACON_W3DMORPH",
                                            "MISSION01_BEACON_PLINTH_W3DCOLLIDEABLEOBJECT",
                                            "MISSION01_LAMP_W3DALPHALOD", "MISSION01_TROUGH_W3DCOLLIDEABLEOBJECT"}));
    // The beacon stands on its plinth, whose collision set makes it solid.
    const Entry* beacon = nullptr;
    const Entry* plinth = nullptr;
    for (const Entry& e : sections[1]) {
        if (e.id == "MISSION01_BEACON_W3DMORPH")
            beacon = &e;
        if (e.id == "MISSION01_BEACON_PLINTH_W3DCOLLIDEABLEOBJECT")
            plinth = &e;
    }
    ASSERT_NE(beacon, nullptr);
    ASSERT_NE(plinth, nullptr);
    EXPECT_EQ(beacon->payload[9], plinth->payload[9]);
    EXPECT_GT(beacon->payload[10], plinth->payload[10]);
    EXPECT_EQ(beacon->payload[11], plinth->payload[11]);
    for (uint32_t minor : {3u, 4u, 7u})
        EXPECT_TRUE(described.count(sections[minor][0].id)) << sections[minor][0].id;
}

TEST_F(SampleLevel, WorldHasSectorsLogicalMaterialsAndTexturedMaterials)
{
    kit::World* w = ReadKitObject<kit::World>(File("MISSION01_IN_W3DWORLD"), kit::ChunkWorld, kit::World::StreamRead);
    ASSERT_NE(w, nullptr) << kit::LastError();
    EXPECT_GT(w->SectorCount(), 4);
    EXPECT_GT(w->TriangleCount(), 200);
    std::map<uint32_t, int> logical;
    std::map<uint32_t, int> billboards;  // by kind
    for (int i = 0; i < w->SectorCount(); ++i) {
        kit::WorldSector* sector = w->GetSector(i);
        levelbuild::SectorWords* words = levelbuild::Words(sector);
        ASSERT_NE(words, nullptr);
        for (int t = 0; t < sector->TriangleCount(); ++t) {
            const uint32_t word = words->triangleWords[t];
            ++logical[word & 0xFF];
            if (word >> 8) {
                // Billboards only on grass, placed by variant 7.
                EXPECT_EQ(word & 0xFF, 5u);
                EXPECT_EQ(word >> 21, 7u);
                ++billboards[(word >> 8) & 0xFF];
            }
        }
        // The light is baked in: at least the ambient colour, more where the
        // sun falls (the level's lights light the props only).
        for (int v = 0; v < sector->VertexCount(); ++v) {
            EXPECT_GE(sector->GetPrelitColors()[v].r, 80);
            if (sector->GetNormals()[v].y > 0.9f) {
                EXPECT_GT(sector->GetPrelitColors()[v].r, 200);
            }
        }
    }
    // Sand (the courtyard), metal, rock, the faces of the free-standing wall
    // (8: the whole word, no billboard bits), the dust's three depths and its
    // edge, and nothing else.
    EXPECT_EQ(logical.size(), 8u);
    for (uint32_t dust : {1u, 2u, 3u, 4u})
        EXPECT_GT(logical[dust], 0) << dust;
    EXPECT_GT(logical[5], 0);
    EXPECT_GT(logical[6], 0);
    EXPECT_GT(logical[7], 0);
    EXPECT_GT(logical[8], 0);
    // The two beds: grass tufts (kind 1) and markers (kind 2).
    EXPECT_EQ(billboards.size(), 2u);
    EXPECT_GT(billboards[1], billboards[2]);
    for (int i = 0; i < w->MaterialCount(); ++i) {
        ExpectImageOf(w->GetMaterial(i));
        ASSERT_NE(levelbuild::GetMaterialData(w->GetMaterial(i)), nullptr);
        EXPECT_EQ(levelbuild::GetMaterialData(w->GetMaterial(i))->flags, 0u);
    }

    // The world's materials and the props' geometries carry the engine's
    // plug-in data in their extension chunks: the material sub-chunk is the
    // three words (12 bytes).
    std::string bytes = ReadFile(File("MISSION01_IN_W3DWORLD"));
    EXPECT_EQ(Count(bytes, SubChunk(levelbuild::kMaterialDataId, 12)), size_t(w->MaterialCount()));

    // Every point of view is one the PVS takes: inside a sector (sampled
    // small here; the engine samples 320 x 200).
    kit::PvsSampling small;
    small.width = 16;
    small.height = 10;
    small.depth = 0;
    ASSERT_NE(kit::PvsCreate(w, small, [](kit::WorldSector* sector, void*) { return sector; }, nullptr), nullptr);
    Bytes b(ReadFile(File("MISSION01_IN_POV")));
    BkStream& s = b.stream;
    BkUInt32 n = s.FindAndEnterChunk(BkInt32(BkClassId::WPovSet), 0, 0);
    EXPECT_EQ(n, 12u);
    for (BkUInt32 i = 0; i < n; ++i) {
        float m[12];
        ASSERT_TRUE(BkStreamReadMatrix(&s, m));
        std::string what = "point of view " + std::to_string(i);
        ExpectOrthonormal(m, what);
        EXPECT_NEAR(m[1], 0.0f, 1e-6f) << what;  // right vector horizontal
        kit::Matrix view;
        view.right = {m[0], m[1], m[2]};
        view.up = {m[3], m[4], m[5]};
        view.at = {m[6], m[7], m[8]};
        view.pos = {m[9], m[10], m[11]};
        kit::MatrixUpdate(&view);
        EXPECT_NE(kit::PvsAddViewpoint(w, small, &view), nullptr) << what;
    }
    EXPECT_EQ(s.GetDevice()->Tell(), s.GetDevice()->Length());
    w->Destroy();
}

TEST_F(SampleLevel, PropsAndSkyReadBackAsClumps)
{
    struct Case {
        const char* id;
        uint32_t logical;
        bool lit;
        bool solid;  // with a second, collision-only atomic: a collideable object's collision set
    } cases[] = {
        {"MISSION01_CRATE_W3DOBJECT", 0, true, true},
        {"MISSION01_BARREL_W3DOBJECT", 6, true, true},
        {"MISSION01_EXPLOSIVE_BARREL_W3DOBJECT", 6, true, true},
        {"MISSION01_PILLAR_W3DOBJECT", 7, true, true},
        {"MISSION01_BENCH_W3DOBJECT", 0, true, true},
        {"MISSION01_TARGET_W3DOBJECT", 0, true, true},
        {"MISSION01_KEYPAD_W3DOBJECT", 6, true, true},
        {"MISSION01_SENTRY_BASE_W3DCOLLIDEABLEOBJECT", 6, true, true},
        {"MISSION01_BEACON_PLINTH_W3DCOLLIDEABLEOBJECT", 7, true, true},
        {"MISSION01_IN_W3DSKY", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        kit::Clump* clump = ReadKitObject<kit::Clump>(File(c.id), kit::ChunkClump, kit::Clump::StreamRead);
        ASSERT_NE(clump, nullptr) << kit::LastError();
        ASSERT_EQ(clump->AtomicCount(), c.solid ? 2 : 1);
        kit::Atomic* a = clump->GetAtomic(0);
        kit::Geometry* g = a->GetGeometry();
        ASSERT_NE(g, nullptr);
        EXPECT_GT(g->TriangleCount(), 0);
        if (c.solid) {
            // The crate's, the barrels', the sentry's base's, the target's,
            // the keypad's, the pillar's and the bench's of their own mesh, the plinth's a cylinder of as many
            // sides round the beacon.
            kit::Atomic* box = clump->GetAtomic(1);
            EXPECT_EQ(box->GetFlags(), kit::AtomicCollisionTest);
            EXPECT_EQ(box->GetFrame(), clump->GetFrame());
            EXPECT_EQ(box->GetGeometry()->TriangleCount(), g->TriangleCount());
        }
        EXPECT_EQ((g->GetFlags() & kit::GeometryLight) != 0, c.lit);
        // The sky is never collided with; props are.
        EXPECT_EQ((a->GetFlags() & kit::AtomicCollisionTest) != 0, c.lit);
        EXPECT_NE(a->GetFlags() & kit::AtomicRender, 0u);
        for (int i = 0; i < g->MaterialCount(); ++i)
            ExpectImageOf(g->GetMaterial(i));
        std::string bytes = ReadFile(File(c.id));
        const size_t geometries = size_t(clump->AtomicCount());  // a collision atomic has as many triangles
        EXPECT_EQ(Count(bytes, SubChunk(levelbuild::kGeometryDataId,
                                        uint32_t(4 + 4 * (g->TriangleCount() + g->VertexCount())))),
                  geometries);
        EXPECT_EQ(Count(bytes, SubChunk(levelbuild::kMaterialDataId, 12)), geometries * size_t(g->MaterialCount()));
        levelbuild::SectorWords* words = levelbuild::GeometryWords(g);
        ASSERT_NE(words, nullptr);
        for (int t = 0; t < g->TriangleCount(); ++t)
            EXPECT_EQ(words->triangleWords[t], c.logical);
        // Props stand on their origin; the sky is a dome around it.
        const kit::Sphere* sphere = a->GetBoundingSphere();
        if (c.lit) {
            float lowest = 1e9f;
            for (int v = 0; v < g->VertexCount(); ++v)
                lowest = std::fmin(lowest, g->GetMorphTarget(0)->positions[v].y);
            EXPECT_EQ(lowest, 0.0f);
        } else {
            EXPECT_NEAR(sphere->radius, 50.0f, 10.0f);
        }
        clump->Destroy();
    }
}

TEST_F(SampleLevel, TheSignAnimatesTheBeaconMorphsAndTheLampHasTwoLevels)
{
    // The sign's panel material names its animated texture, timed.
    kit::Clump* sign = ReadKitObject<kit::Clump>(File("MISSION01_SIGN_W3DOBJECT"), kit::ChunkClump,
                                                 kit::Clump::StreamRead);
    ASSERT_NE(sign, nullptr) << kit::LastError();
    kit::Geometry* g = sign->GetAtomic(0)->GetGeometry();
    ASSERT_EQ(g->MaterialCount(), 2);
    const levelbuild::MaterialData* panel = levelbuild::GetMaterialData(g->GetMaterial(1));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->flags, levelbuild::kMaterialAnimated);
    EXPECT_STREQ(panel->recordName, "mission01_sign");
    EXPECT_STREQ(panel->textureId, "MISSION01_SIGN_WAT");
    EXPECT_EQ(panel->autoPlay, 1);
    EXPECT_EQ(levelbuild::GetMaterialData(g->GetMaterial(0))->flags, 0u);
    sign->Destroy();

    // Its animated texture: version 1, looping, three frames of its textures.
    BkMemoryStream wat(256);
    const std::string bytes = ReadFile(File("MISSION01_SIGN_WAT"));
    wat.Open(nullptr, nullptr);
    for (char c : bytes)
        wat.WriteByte(c);
    wat.GetDevice()->Seek(0, 0);
    BkInt32 version = 0, looping = 0;
    BkUInt32 frames = 0;
    ASSERT_TRUE(wat.ReadInt32(version) && wat.ReadInt32(looping) && wat.ReadUInt32(frames));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(looping, 1);
    EXPECT_EQ(frames, 3u);
    for (const char* name : {"sign0", "sign1", "sign2"}) {
        EXPECT_NE(bytes.find(std::string(name) + '\0'), std::string::npos) << name;
        EXPECT_TRUE(Exists(m_folder + "/levels/mission01/textures/" + name + ".bmp")) << name;
    }

    // The beacon: four morph targets of the same vertices.
    kit::Clump* beacon = ReadKitObject<kit::Clump>(File("MISSION01_BEACON_W3DMORPH"), kit::ChunkClump,
                                                   kit::Clump::StreamRead);
    ASSERT_NE(beacon, nullptr) << kit::LastError();
    kit::Geometry* b = beacon->GetAtomic(0)->GetGeometry();
    ASSERT_EQ(b->MorphTargetCount(), 4);
    auto top = [&](int target) {
        float y = 0.0f;
        for (int v = 0; v < b->VertexCount(); ++v)
            y = std::fmax(y, b->GetMorphTarget(target)->positions[v].y);
        return y;
    };
    EXPECT_FLOAT_EQ(top(0), 120.0f);
    EXPECT_FLOAT_EQ(top(1), 192.0f);  // stretched up
    float widest = 0.0f;
    for (int t = 0; t < b->MorphTargetCount(); ++t)
        for (int v = 0; v < b->VertexCount(); ++v)
            widest = std::fmax(widest, std::hypot(b->GetMorphTarget(t)->positions[v].x,
                                                  b->GetMorphTarget(t)->positions[v].z));
    EXPECT_FLOAT_EQ(widest, 37.5f);  // widened

    // The plinth's collision cylinder holds the beacon standing on the plinth
    // in every shape: each side face is farther from the axis than its
    // widest, and the top is above the plinth's top by its tallest.
    kit::Clump* plinth = ReadKitObject<kit::Clump>(File("MISSION01_BEACON_PLINTH_W3DCOLLIDEABLEOBJECT"),
                                                   kit::ChunkClump, kit::Clump::StreamRead);
    ASSERT_NE(plinth, nullptr) << kit::LastError();
    ASSERT_EQ(plinth->AtomicCount(), 2);
    auto highest = [](kit::Geometry* geometry) {
        float y = 0.0f;
        for (int v = 0; v < geometry->VertexCount(); ++v)
            y = std::fmax(y, geometry->GetMorphTarget(0)->positions[v].y);
        return y;
    };
    kit::Geometry* base = plinth->GetAtomic(0)->GetGeometry();
    kit::Geometry* solid = plinth->GetAtomic(1)->GetGeometry();
    EXPECT_GE(highest(solid), highest(base) + top(1));
    int sides = 0;
    for (int t = 0; t < solid->TriangleCount(); ++t) {
        const uint32_t* i = solid->GetTriangles()[t].v;
        const kit::V3d* p = solid->GetMorphTarget(0)->positions;
        const kit::V3d e1 = p[i[1]] - p[i[0]], e2 = p[i[2]] - p[i[0]];
        kit::V3d n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length <= 0.0f || std::fabs(n.y) > 1e-3f * length)
            continue;  // a cap
        ++sides;
        EXPECT_GE(std::fabs(n.x * p[i[0]].x + n.z * p[i[0]].z) / length, widest) << "side " << t;
    }
    EXPECT_GT(sides, 0);
    plinth->Destroy();
    beacon->Destroy();

    // The lamp: engine chunk 0x1000 minor 0 around a clump of two levels,
    // then minor 1 with two borders.
    BkMemoryStream lod(4096);
    const std::string lamp = ReadFile(File("MISSION01_LAMP_W3DALPHALOD"));
    lod.Open(nullptr, nullptr);
    for (char c : lamp)
        lod.WriteByte(c);
    lod.GetDevice()->Seek(0, 0);
    ASSERT_EQ(lod.FindAndEnterChunk(0x1000, 0, 0), 1u);
    std::string clumpBytes;
    char c;
    while (lod.ChunkBytesLeft() > 0 && lod.ReadByte(c))
        clumpBytes.push_back(c);
    lod.LeaveChunk();
    kit::MemoryStreamIO io(clumpBytes.data(), clumpBytes.size());
    kit::Stream ks(&io, kit::StreamAccess::Read);
    kit::ChunkHeader header;
    ASSERT_TRUE(ks.ReadChunkHeader(&header));
    kit::Clump* levels = kit::Clump::StreamRead(&ks);
    ASSERT_NE(levels, nullptr) << kit::LastError();
    ASSERT_EQ(levels->AtomicCount(), 2);
    EXPECT_GT(levels->GetAtomic(0)->GetGeometry()->TriangleCount(),
              levels->GetAtomic(1)->GetGeometry()->TriangleCount());
    levels->Destroy();
    ASSERT_EQ(lod.FindAndEnterChunk(0x1000, 1, 0), 1u);
    BkUInt8 count = 0;
    ASSERT_TRUE(lod.ReadUInt8(count));
    EXPECT_EQ(count, 2);
    lod.LeaveChunk();
}

TEST_F(SampleLevel, DescriptionsResolveEveryFileAndTheOutputIsTheSameEachRun)
{
    std::string dat = m_folder + "/levels/levels.dat";
    ResourceManager* rm = ResourceManager::Instance();
    rm->LoadDescriptions(dat.c_str());
    for (size_t i = 0; i < samplelevel::kResourceCount; ++i) {
        const samplelevel::Resource& r = samplelevel::kResources[i];
        EXPECT_TRUE(rm->HasResource(r.id)) << r.id;
        EXPECT_EQ(std::string(rm->GetFilePath(r.id).c_str()), r.path);
        EXPECT_TRUE(Exists(samplelevel::OnDisk(m_folder, r.path))) << r.path;
    }

    std::string again = m_folder + "_again";
    std::string error;
    ASSERT_TRUE(samplelevel::Build(kDescription, again, &error)) << error;
    std::vector<std::string> files = {"levels\\levels.dat", "levels\\mission01\\textures\\stone.bmp",
                                      "levels\\mission01\\textures\\sky.bmp"};
    for (size_t i = 0; i < samplelevel::kResourceCount; ++i)
        files.push_back(samplelevel::kResources[i].path);
    for (const std::string& f : files)
        EXPECT_EQ(ReadFile(samplelevel::OnDisk(m_folder, f.c_str())), ReadFile(samplelevel::OnDisk(again, f.c_str())))
            << f;
}

// The tutorial yard beside the first level: its level names its own world and
// points of view with the first level's sky, has daylight and no props; its
// world holds the deep dust (4) and the wall material (8) besides rock and
// metal; its lines resolve every file.
TEST_F(SampleLevel, TheTutorialYardIsWrittenBesideTheFirstLevel)
{
    std::string error;
    ASSERT_TRUE(samplelevel::BuildYard(std::string(KETH_SOURCE_DIR) + "/data/levels/tutorial.lvl", m_folder, &error))
        << error;
    auto yardFile = [&](size_t i) { return samplelevel::OnDisk(m_folder, samplelevel::kYardResources[i].path); };
    Bytes b(ReadFile(yardFile(0)));
    auto sections = ReadLevel(b.stream, false);
    ASSERT_EQ(sections[3].size(), 1u);
    EXPECT_EQ(sections[3][0].id, "TUTORIAL_W3DWORLD");
    ASSERT_EQ(sections[4].size(), 1u);
    EXPECT_EQ(sections[4][0].id, "MISSION01_IN_W3DSKY");
    ASSERT_EQ(sections[7].size(), 1u);
    EXPECT_EQ(sections[7][0].id, "TUTORIAL_POV");
    EXPECT_EQ(sections[2].size(), 2u) << "the sun and the ambient light";
    for (uint32_t minor : {1u, 5u, 6u})
        EXPECT_TRUE(sections[minor].empty()) << minor;

    kit::World* w = ReadKitObject<kit::World>(yardFile(1), kit::ChunkWorld, kit::World::StreamRead);
    ASSERT_NE(w, nullptr) << kit::LastError();
    std::set<uint32_t> logical;
    for (int i = 0; i < w->SectorCount(); ++i) {
        kit::WorldSector* sector = w->GetSector(i);
        levelbuild::SectorWords* words = levelbuild::Words(sector);
        ASSERT_NE(words, nullptr);
        for (int t = 0; t < sector->TriangleCount(); ++t)
            logical.insert(words->triangleWords[t] & 0xFF);
    }
    w->Destroy();
    EXPECT_EQ(logical, (std::set<uint32_t>{1, 6, 7, 8}));

    ResourceManager* rm = ResourceManager::Instance();
    rm->LoadDescriptions((m_folder + "/levels/tutorial.dat").c_str());
    for (size_t i = 0; i < samplelevel::kYardResourceCount; ++i) {
        EXPECT_TRUE(rm->HasResource(samplelevel::kYardResources[i].id)) << samplelevel::kYardResources[i].id;
        EXPECT_TRUE(Exists(yardFile(i))) << yardFile(i);
    }
}

TEST_F(SampleLevel, BadDescriptionIsReportedAndWritesNothing)
{
    std::string bad = m_folder + "_bad.lvl";
    {
        std::ofstream out(bad);
        out << "material stone 1 2 3 4\nbox 0 0 0 1 1 1 material marble\n";
    }
    struct Case {
        std::string description;
        std::string error;
    } cases[] = {
        {bad, bad + ": line 2: no material \"marble\""},
        {m_folder + "_missing.lvl", "cannot read " + m_folder + "_missing.lvl"},
    };
    for (const Case& c : cases) {
        std::string target = m_folder + "_refused";
        std::string error;
        EXPECT_FALSE(samplelevel::Build(c.description, target, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(Exists(target));
    }
}
