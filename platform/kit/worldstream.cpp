// The world chunk (type 11): docs/kit.md, "World chunk".
#include "kit/chunkscope.h"
#include "kit/engine.h"
#include "kit/material.h"
#include "kit/stream.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include <cmath>

namespace kit {

namespace {
// Flags, render order, origin, box, sector count and node count: 52 bytes before the tree nodes.
constexpr uint64_t kWorldDataBytes = 4 + 4 + 12 + 24 + 4 + 4;
// Axis, value, left and right at four bytes each.
constexpr uint64_t kNodeBytes = 16;
// A sector chunk's least size: its header, its data chunk (header, box and
// two counts) and its extension chunk's header.
constexpr uint64_t kMinSectorBytes = 12 + 12 + 24 + 8 + 12;

// The second set implies the first, so that flag alone already gives two sets.
int SetsForFlags(uint32_t flags) { return (flags & WorldTextured2) ? 2 : (flags & WorldTextured) ? 1 : 0; }

// Also refuses a box whose corners are the wrong way round. A flat box, with equal corners,
// passes.
bool FiniteBox(const BBox& b)
{
    const float v[6] = {b.inf.x, b.inf.y, b.inf.z, b.sup.x, b.sup.y, b.sup.z};
    for (float f : v)
        if (!std::isfinite(f))
            return false;
    return b.inf.x <= b.sup.x && b.inf.y <= b.sup.y && b.inf.z <= b.sup.z;
}

bool WriteBox(Stream* s, const BBox& b)
{
    const float v[6] = {b.inf.x, b.inf.y, b.inf.z, b.sup.x, b.sup.y, b.sup.z};
    return s->WriteReals(v, 6);
}

bool ReadBox(Stream* s, BBox* b)
{
    float v[6];
    if (!s->ReadReals(v, 6))
        return false;
    b->inf = {v[0], v[1], v[2]};
    b->sup = {v[3], v[4], v[5]};
    return true;
}

// The material list: the format of a geometry's (docs/kit.md).
bool WriteMaterialList(Stream* s, const World* w)
{
    // The list and its data chunk are built separately and emitted whole, so a failure on the way
    // leaves the target stream without a partial list.
    ChunkBuilder list;
    Stream& l = list.Payload();
    ChunkBuilder data;
    Stream& d = data.Payload();
    bool ok = d.WriteInt32(w->MaterialCount());
    for (int i = 0; ok && i < w->MaterialCount(); ++i) {
        // A material's first appearance is written as -1 and a repeat as the index of that first
        // one. The list A, B, A, A becomes -1, -1, 0, 0, followed by two material chunks.
        int32_t ref = -1;
        for (int j = 0; j < i; ++j)
            if (w->GetMaterial(j) == w->GetMaterial(i)) {
                ref = j;
                break;
            }
        ok = d.WriteInt32(ref);
    }
    if (!ok || !data.Emit(&l, ChunkData))
        return false;
    // Only first appearances are written, in list order, so the reader can pair one chunk with
    // each -1 without needing a separate count.
    for (int i = 0; i < w->MaterialCount(); ++i) {
        bool first = true;
        for (int j = 0; j < i; ++j)
            first = first && w->GetMaterial(j) != w->GetMaterial(i);
        if (first && !w->GetMaterial(i)->StreamWrite(&l))
            return false;
    }
    return list.Emit(s, ChunkMaterialList);
}

// Materials go straight into the world's list. After a failure halfway the list stays partly
// filled, and StreamRead discards the world together with it.
bool ReadMaterialList(Stream* s, World* w)
{
    auto& materials = WorldAccess::Materials(w);
    ChunkScope list(s, ChunkMaterialList);
    if (!list.Ok()) {
        ReportError("kit stream: damaged world material list");
        return false;
    }
    std::vector<int32_t, Allocator<int32_t>> refs;
    {
        ChunkScope data(s, ChunkData);
        int32_t count;
        // The entries must fill the rest of the chunk exactly, which bounds the resize below. The
        // product is taken in 64 bits so that a large count cannot wrap round to a matching size.
        if (!data.Ok() || !s->ReadInt32(&count) || count < 0 || uint64_t(count) * 4 != s->Remaining()) {
            ReportError("kit stream: damaged world material list");
            return false;
        }
        refs.resize(size_t(count));
        // An entry may only point backwards, so the first must be -1 and the lookup below finds a
        // material that has already been read.
        for (int32_t i = 0; i < count; ++i)
            if (!s->ReadInt32(&refs[size_t(i)]) || refs[size_t(i)] < -1 || refs[size_t(i)] >= i) {
                ReportError("kit stream: world material list entry %d refers to no earlier entry", i);
                return false;
            }
    }
    for (size_t i = 0; i < refs.size(); ++i) {
        if (refs[i] >= 0) {
            Material* m = materials[size_t(refs[i])];
            // The world holds one reference for each list entry, repeats included.
            m->AddRef();
            materials.push_back(m);
            continue;
        }
        uint32_t size;
        Material* m = s->ExpectChunk(ChunkMaterial, &size) ? Material::StreamRead(s) : nullptr;
        if (!m) {
            ReportError("kit stream: world material %zu cannot be read", i);
            return false;
        }
        materials.push_back(m);  // the creation reference becomes the world's
    }
    return true;
}

// Writes box, counts, prelit colours, texture sets, triangles, positions and normals. ReadSector
// takes them in the same order, and only the flags tell which optional arrays are present, so both
// must change together.
bool WriteSector(Stream* s, WorldSector* sector, uint32_t flags)
{
    ChunkBuilder chunk;
    ChunkBuilder data;
    Stream& d = data.Payload();
    size_t v = size_t(sector->VertexCount());
    bool ok = WriteBox(&d, sector->GetBoundingBox()) && d.WriteInt32(sector->VertexCount()) &&
              d.WriteInt32(sector->TriangleCount());
    // A sector without vertices has no arrays to write; only its box and counts, and any
    // triangles, go out.
    if (ok && (flags & WorldPrelit) && v)
        ok = d.Write(sector->GetPrelitColors(), v * 4) == v * 4;
    for (int set = 1; ok && set <= SetsForFlags(flags); ++set)
        if (v)
            ok = d.WriteReals(&const_cast<TexCoords*>(sector->GetTexCoords(set))->u, v * 2);
    const Triangle* tris = sector->GetTriangles();
    for (int i = 0; ok && i < sector->TriangleCount(); ++i)
        ok = d.WriteUInt32(tris[i].v[0]) && d.WriteUInt32(tris[i].v[1]) && d.WriteUInt32(tris[i].v[2]) &&
             d.WriteUInt32(tris[i].material);
    if (ok && v)
        ok = d.WriteReals(&const_cast<V3d*>(sector->GetVertices())->x, v * 3);
    if (ok && v && (flags & WorldNormals))
        ok = d.WriteReals(&const_cast<V3d*>(sector->GetNormals())->x, v * 3);
    // The sector chunk reaches the target stream last, after its data and its plug-in data have
    // both succeeded.
    return ok && data.Emit(&chunk.Payload(), ChunkData) &&
           PluginAccess::WriteExtension(ObjectKind::WorldSector, &chunk.Payload(), sector) &&
           chunk.Emit(s, ChunkWorldSector);
}

// On failure the sector is not freed here: StreamRead discards the whole world, including the
// sectors read so far.
bool ReadSector(Stream* s, World* w, int index)
{
    ChunkScope chunk(s, ChunkWorldSector);
    if (!chunk.Ok()) {
        ReportError("kit stream: world sector %d is missing or damaged", index);
        return false;
    }
    uint32_t flags = w->GetFlags();
    WorldSector* sector = nullptr;
    {
        ChunkScope data(s, ChunkData);
        BBox box;
        int32_t vertices, triangles;
        if (!data.Ok() || !ReadBox(s, &box) || !s->ReadInt32(&vertices) || !s->ReadInt32(&triangles)) {
            ReportError("kit stream: damaged world sector %d", index);
            return false;
        }
        // Negative counts have to go before the conversions to unsigned below, where they would
        // turn into huge sizes.
        if (vertices < 0 || triangles < 0 || !FiniteBox(box)) {
            ReportError("kit stream: world sector %d with %d vertices, %d triangles or a bad box", index, vertices,
                        triangles);
            return false;
        }
        uint64_t v = uint64_t(vertices);
        // Four vertices and two triangles with prelit colours, one texture set and normals need 16
        // + 32 + 32 + 48 + 48 = 176 bytes. Working in 64 bits keeps the largest counts from
        // overflowing.
        uint64_t need = (flags & WorldPrelit ? 4 * v : 0) + uint64_t(SetsForFlags(flags)) * 8 * v +
                        16 * uint64_t(triangles) + 12 * v + (flags & WorldNormals ? 12 * v : 0);
        // Checked before NewSector, so that counts which disagree with the chunk's size never
        // decide an allocation.
        if (need != s->Remaining() || !s->Holds(need)) {
            ReportError("kit stream: world sector %d of %d vertices and %d triangles needs %llu bytes, its chunk "
                        "holds %llu",
                        index, vertices, triangles, (unsigned long long)need, (unsigned long long)s->Remaining());
            return false;
        }
        sector = WorldAccess::NewSector(w, vertices, triangles);
        if (!sector) {
            ReportError("kit stream: out of memory for world sector %d", index);
            return false;
        }
        WorldAccess::SetSectorBox(sector, box);
        size_t nv = size_t(vertices);
        bool ok = true;
        if ((flags & WorldPrelit) && nv)
            ok = s->ReadExact(WorldAccess::Prelit(sector), nv * 4);
        for (int set = 1; ok && set <= SetsForFlags(flags); ++set)
            if (nv)
                ok = s->ReadReals(&WorldAccess::TexCoordSet(sector, set)->u, nv * 2);
        Triangle* tris = WorldAccess::Triangles(sector);
        // Reads all triangles as one run of words. This relies on Triangle being its three vertex
        // numbers followed by the material, with nothing between, as WriteSector writes them.
        if (ok && triangles)
            ok = s->ReadUInt32s(tris[0].v, size_t(triangles) * kTriangleWords);
        for (int i = 0; ok && i < triangles; ++i) {
            const Triangle& t = tris[i];
            // Vertex numbers count within the sector, not the world. Comparing unsigned values
            // means one test is enough for each.
            if (t.v[0] >= uint32_t(vertices) || t.v[1] >= uint32_t(vertices) || t.v[2] >= uint32_t(vertices)) {
                ReportError("kit stream: world sector %d triangle %d uses a vertex beyond its %d vertices", index, i,
                            vertices);
                return false;
            }
            // The material list is read before any sector, so its count is final here. A world
            // without materials accepts any number.
            if (w->MaterialCount() > 0 && t.material >= uint32_t(w->MaterialCount())) {
                ReportError("kit stream: world sector %d triangle %d uses material %u of %d", index, i, t.material,
                            w->MaterialCount());
                return false;
            }
        }
        if (ok && nv)
            ok = s->ReadReals(&WorldAccess::Positions(sector)->x, nv * 3);
        if (ok && nv && (flags & WorldNormals))
            ok = s->ReadReals(&WorldAccess::Normals(sector)->x, nv * 3);
        if (!ok) {
            ReportError("kit stream: damaged world sector %d", index);
            return false;
        }
        // Positions can only be tested once they are read; a point that is not finite is refused
        // here as it is in World::Create.
        const V3d* p = sector->GetVertices();
        for (size_t i = 0; i < nv; ++i)
            if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y) || !std::isfinite(p[i].z)) {
                ReportError("kit stream: world sector %d vertex %zu is not a finite point", index, i);
                return false;
            }
    }
    // The data chunk's scope has closed by now, leaving the stream at the plug-in data. The sector
    // is constructed first, so that data is read into a constructed object.
    if (!WorldAccess::ConstructSector(sector))
        return false;
    if (!PluginAccess::ReadExtension(ObjectKind::WorldSector, s, sector)) {
        ReportError("kit stream: damaged plug-in data of world sector %d", index);
        return false;
    }
    return true;
}
}  // namespace

// Builds the whole chunk in memory and emits it at the end, so an earlier failure writes nothing
// to the caller's stream. The order is data with the tree, materials, sectors, PVS, then plug-in
// data, and StreamRead depends on it.
bool World::StreamWrite(Stream* stream) const
{
    ChunkBuilder chunk;
    Stream& s = chunk.Payload();
    {
        ChunkBuilder data;
        Stream& d = data.Payload();
        const float origin[3] = {m_origin.x, m_origin.y, m_origin.z};
        bool ok = d.WriteUInt32(m_flags) && d.WriteInt32(m_renderOrder) && d.WriteReals(origin, 3) &&
                  WriteBox(&d, m_box) && d.WriteInt32(SectorCount()) && d.WriteInt32(NodeCount());
        // Children are written as stored, referring to nodes and sectors by number, so the sectors
        // below must go out in their list order.
        for (const WorldNode& n : m_nodes)
            ok = ok && d.WriteInt32(n.axis) && d.WriteReal(n.value) && d.WriteInt32(n.left) && d.WriteInt32(n.right);
        if (!ok || !data.Emit(&s, ChunkData))
            return false;
    }
    if (!WriteMaterialList(&s, this))
        return false;
    for (WorldSector* sector : m_sectors)
        if (!WriteSector(&s, sector, m_flags))
            return false;
    if (!PvsWriteChunk(this, &s))
        return false;
    if (!PluginAccess::WriteExtension(ObjectKind::World, &s, this))
        return false;
    return chunk.Emit(stream, ChunkWorld);
}

// Expects the caller to have found the chunk's header already. Returns a new world, or null after
// discarding whatever had been read.
World* World::StreamRead(Stream* stream)
{
    FoundChunkScope scope(stream, ChunkWorld);
    if (!scope.Ok()) {
        ReportError("kit stream: world chunk of another version");
        return nullptr;
    }
    uint32_t flags;
    int32_t order, sectors, nodes;
    float origin[3];
    BBox box;
    World* w = nullptr;
    // Captures the pointer by reference, so it sees the world created further down. The returns
    // before that point have nothing to release.
    auto fail = [&w]() -> World* {
        if (w)
            WorldAccess::DiscardWorld(w);
        return nullptr;
    };
    {
        ChunkScope data(stream, ChunkData);
        if (!data.Ok() || stream->Remaining() < kWorldDataBytes || !stream->ReadUInt32(&flags) ||
            !stream->ReadInt32(&order) || !stream->ReadReals(origin, 3) || !ReadBox(stream, &box) ||
            !stream->ReadInt32(&sectors) || !stream->ReadInt32(&nodes)) {
            ReportError("kit stream: damaged world");
            return nullptr;
        }
        // Even an empty world has one sector, while a world of one sector has no nodes. The node
        // count must fill the rest of the chunk exactly, which bounds the resize below.
        if (sectors < 1 || nodes < 0 || uint64_t(nodes) * kNodeBytes != stream->Remaining() ||
            !stream->Holds(uint64_t(nodes) * kNodeBytes)) {
            ReportError("kit stream: world of %d sectors and %d tree nodes in a chunk of %llu more bytes", sectors,
                        nodes, (unsigned long long)stream->Remaining());
            return nullptr;
        }
        if (!FiniteBox(box) || !std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2])) {
            ReportError("kit stream: world with a bad box or origin");
            return nullptr;
        }
        w = WorldAccess::NewWorld();
        if (!w)
            return nullptr;
        // Must be set before the sectors are read, because ReadSector takes the layout of its
        // arrays from the world's flags.
        w->m_flags = flags;
        w->m_renderOrder = order;
        w->m_origin = {origin[0], origin[1], origin[2]};
        w->m_box = box;
        w->m_nodes.resize(size_t(nodes));
        // The nodes are taken as they come. Their children may refer to sectors, which do not
        // exist yet, so the tree is checked after the sectors.
        for (WorldNode& n : w->m_nodes)
            if (!stream->ReadInt32(&n.axis) || !stream->ReadReal(&n.value) || !stream->ReadInt32(&n.left) ||
                !stream->ReadInt32(&n.right)) {
                ReportError("kit stream: damaged world tree");
                return fail();
            }
    }
    // Refuses an impossible count early. A sector takes at least 68 bytes, so a claim of 1000
    // sectors needs 68000 bytes to follow.
    if (uint64_t(sectors) * kMinSectorBytes > stream->Remaining()) {
        ReportError("kit stream: %d world sectors cannot fit in %llu bytes", sectors,
                    (unsigned long long)stream->Remaining());
        return fail();
    }
    if (!ReadMaterialList(stream, w))
        return fail();
    for (int32_t i = 0; i < sectors; ++i)
        if (!ReadSector(stream, w, i))
            return fail();
    // The links come from the stream, so they are checked before FinishTree works on the tree.
    if (!WorldAccess::CheckTree(w))
        return fail();
    WorldAccess::FinishTree(w);
    if (!PvsReadChunk(w, stream))
        return fail();
    if (!PluginAccess::ReadExtension(ObjectKind::World, stream, w)) {
        ReportError("kit stream: damaged plug-in data of a world");
        return fail();
    }
    return w;
}

}  // namespace kit
