// Triangle soups made by code (quads, boxes, slopes) for the tests that need
// a small world: turned into kit worlds whose sectors carry the engine's
// triangle words, or into geometries of scene nodes. Register the sector
// and geometry data plug-ins (w3dplugins.h) before building, for the words.
// Also a small clump of two triangle atomics.
#pragma once

#include "w3dplugins.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/world.h"

#include <vector>

namespace soup {

// Triangles with a data word each; faces are wound counter-clockwise seen
// from the side their normal points to.
struct Soup {
    std::vector<kit::V3d> positions;
    std::vector<kit::Triangle> triangles;
    std::vector<BkUInt32> words;

    void Triangle(const kit::V3d& a, const kit::V3d& b, const kit::V3d& c, BkUInt32 word)
    {
        const uint32_t base = uint32_t(positions.size());
        positions.insert(positions.end(), {a, b, c});
        kit::Triangle t;
        t.v[0] = base;
        t.v[1] = base + 1;
        t.v[2] = base + 2;
        triangles.push_back(t);
        words.push_back(word);
    }
    // Two triangles a, b, c and a, c, d.
    void Quad(const kit::V3d& a, const kit::V3d& b, const kit::V3d& c, const kit::V3d& d, BkUInt32 word)
    {
        Triangle(a, b, c, word);
        Triangle(a, c, d, word);
    }
    // A horizontal square at height y facing up.
    void Floor(float x0, float z0, float x1, float z1, float y, BkUInt32 word)
    {
        Quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}, word);
    }
    // A closed box, faces outwards.
    void Box(const kit::V3d& lo, const kit::V3d& hi, BkUInt32 word)
    {
        const kit::V3d p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        Quad(p[0], p[3], p[2], p[1], word);  // -z
        Quad(p[4], p[5], p[6], p[7], word);  // +z
        Quad(p[0], p[4], p[7], p[3], word);  // -x
        Quad(p[1], p[2], p[6], p[5], word);  // +x
        Quad(p[0], p[1], p[5], p[4], word);  // -y
        Quad(p[3], p[7], p[6], p[2], word);  // +y
    }
};

// A kit world of the soup; each triangle's engine word is the soup's.
inline kit::World* BuildWorld(const Soup& soup, int maxSectorTriangles = 256)
{
    kit::WorldDescription d;
    d.vertexCount = int(soup.positions.size());
    d.positions = soup.positions.data();
    d.triangleCount = int(soup.triangles.size());
    d.triangles = soup.triangles.data();
    d.maxSectorTriangles = maxSectorTriangles;
    d.data = const_cast<Soup*>(&soup);
    d.triangleAssigned = [](kit::WorldSector* sector, int sectorTriangle, int source, void* data) {
        if (W3dTriangleData* words = W3dGetSectorData(sector))
            if (words->triangleWords)
                words->triangleWords[sectorTriangle] = static_cast<Soup*>(data)->words[size_t(source)];
    };
    return kit::World::Create(d);
}

// A geometry of the soup with one white material, and its engine words.
inline kit::Geometry* BuildGeometry(const Soup& soup)
{
    kit::Geometry* g = kit::Geometry::Create(int(soup.positions.size()), int(soup.triangles.size()),
                                             kit::GeometryPositions);
    g->Lock(kit::LockAll);
    for (size_t i = 0; i < soup.positions.size(); ++i)
        g->GetMorphTarget(0)->positions[i] = soup.positions[i];
    kit::Material* m = kit::Material::Create();
    m->SetColor({255, 255, 255, 255});
    for (size_t t = 0; t < soup.triangles.size(); ++t) {
        const kit::Triangle& tri = soup.triangles[t];
        g->SetTriangleVertexIndices(int(t), tri.v[0], tri.v[1], tri.v[2]);
        g->SetTriangleMaterial(int(t), m);
    }
    m->Destroy();
    g->Unlock();
    if (W3dTriangleData* words = W3dGetGeometryData(g))
        for (size_t t = 0; t < soup.words.size() && words->triangleWords; ++t)
            words->triangleWords[t] = soup.words[t];
    return g;
}

// A clump of two atomics, each one small triangle (the second twice as wide)
// on a frame of its own under the clump's frame.
inline kit::Clump* TwoAtomicClump()
{
    kit::Clump* clump = kit::Clump::Create();
    clump->SetFrame(kit::Frame::Create());
    for (int i = 0; i < 2; ++i) {
        kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryPositions);
        g->Lock(kit::LockAll);
        kit::V3d* p = g->GetMorphTarget(0)->positions;
        p[0] = {0.0f, 0.0f, 0.0f};
        p[1] = {1.0f + float(i), 0.0f, 0.0f};
        p[2] = {0.0f, 1.0f, 0.0f};
        g->SetTriangleVertexIndices(0, 0, 1, 2);
        g->Unlock();
        kit::Atomic* atomic = kit::Atomic::Create();
        atomic->SetGeometry(g);
        g->Destroy();
        kit::Frame* frame = kit::Frame::Create();
        clump->GetFrame()->AddChild(frame);
        atomic->SetFrame(frame);
        clump->AddAtomic(atomic);
    }
    return clump;
}

}  // namespace soup
