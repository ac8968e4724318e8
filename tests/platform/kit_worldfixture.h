// Helpers of the world tests: the engine's sector data plug-in registered for
// every test, worlds made from level descriptions or triangle lists, world
// streams in memory, and small clumps to place in worlds.
#pragma once

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/world.h"

#include "kit_testutil.h"
#include "levelbuild.h"

#include <string>
#include <vector>

namespace kittest {

class WorldTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ASSERT_GE(levelbuild::RegisterSectorWords(), 0);
    }
};

// A world from a level description; fails the test on a bad description.
inline kit::World* WorldFromText(const char* text)
{
    levelbuild::Level level;
    std::string error;
    EXPECT_TRUE(levelbuild::ParseLevel(text, &level, &error)) << error;
    kit::World* w = levelbuild::LevelToWorld(level, &error);
    EXPECT_NE(w, nullptr) << error;
    return w;
}

// A world of the given triangles (three points each), positions only, no
// materials, at most `perSector` triangles a sector. Each triangle's sector
// word is its index in the list.
inline kit::World* WorldFromTriangles(const std::vector<kit::V3d>& points, int perSector, float maxSize = 0.0f)
{
    std::vector<kit::Triangle> tris(points.size() / 3);
    for (size_t i = 0; i < tris.size(); ++i)
        tris[i] = kit::Triangle{{uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(3 * i + 2)}, 0};
    kit::WorldDescription d;
    d.vertexCount = int(points.size());
    d.positions = points.data();
    d.triangleCount = int(tris.size());
    d.triangles = tris.data();
    d.maxSectorTriangles = perSector;
    d.maxSectorSize = maxSize;
    d.triangleAssigned = [](kit::WorldSector* s, int sectorTriangle, int source, void*) {
        levelbuild::Words(s)->triangleWords[sectorTriangle] = uint32_t(source);
    };
    return kit::World::Create(d);
}

// The description index of a sector triangle (WorldFromTriangles).
inline int SourceOf(kit::WorldSector* s, int triangle) { return int(levelbuild::Words(s)->triangleWords[triangle]); }

inline std::vector<uint8_t> WriteWorld(const kit::World* w)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    EXPECT_TRUE(w->StreamWrite(&s));
    return std::vector<uint8_t>(io.Data(), io.Data() + io.Size());
}

inline kit::World* ReadWorld(const std::vector<uint8_t>& bytes)
{
    kit::MemoryStreamIO io(bytes.data(), bytes.size());
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t size, version;
    if (!s.FindChunk(kit::ChunkWorld, &size, &version))
        return nullptr;
    return kit::World::StreamRead(&s);
}

// A clump of one atomic: an axis-aligned cube of half size `h` centred on its
// frame's origin, placed at `at`; 12 triangles facing out.
inline kit::Clump* CubeClump(const kit::V3d& at, float h)
{
    kit::Geometry* g = kit::Geometry::Create(8, 12, kit::GeometryPositions);
    g->Lock(kit::LockAll);
    kit::V3d* p = g->GetMorphTarget(0)->positions;
    for (int i = 0; i < 8; ++i)
        p[i] = {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h};
    static const uint32_t kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                          {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int q = 0; q < 6; ++q) {
        g->SetTriangleVertexIndices(2 * q, kQuads[q][0], kQuads[q][1], kQuads[q][2]);
        g->SetTriangleVertexIndices(2 * q + 1, kQuads[q][0], kQuads[q][2], kQuads[q][3]);
    }
    g->Unlock();
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* f = kit::Frame::Create();
    f->Translate(at, kit::Combine::Replace);
    c->SetFrame(f);
    kit::Atomic* a = kit::Atomic::Create();
    a->SetFrame(f)->SetGeometry(g);
    g->Destroy();
    c->AddAtomic(a);
    return c;
}

}  // namespace kittest
