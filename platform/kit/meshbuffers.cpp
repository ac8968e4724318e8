/*
 * Turns geometries and world sectors into flat vertex and index arrays, and draws one mesh of them
 * on the CPU for a device that does not do so itself. GeometryMeshBuffers and SectorMeshBuffers
 * attach a MeshBuffers to its object on first use and fill it through BuildFrom, which raises
 * `version` so that a device can tell its copy is old. On the drawing side ArraysOf gives a view
 * of the arrays, ExpandMesh blends, skins and renumbers one part, and DrawMeshOnCpu lights the
 * result and hands it to Draw3D. Live buffers are linked in one global list, through which device
 * copies are dropped together.
 */
#include "kit/meshbuffers.h"

#include "kit/geometry.h"
#include "kit/immediate.h"
#include "kit/skin.h"
#include "kit/world.h"

#include <new>

namespace kit {

namespace {

// Head of the list of live buffers. The constructor pushes at this end and the destructor unlinks,
// so the objects must stay at one address for life.
MeshBuffers* g_live = nullptr;

PrimType MeshPrim(MeshType t)
{
    switch (t) {
    case MeshType::TriangleStrip: return PrimType::TriStrip;
    case MeshType::TriangleFan: return PrimType::TriFan;
    case MeshType::LineList: return PrimType::LineList;
    case MeshType::PolyLine: return PrimType::PolyLine;
    default: return PrimType::TriList;
    }
}

// Alpha goes in the top byte and blue in the lowest: r 1, g 2, b 3, a 255 gives 0xFF010203.
uint32_t PackArgb(const Rgba& c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Joins the indices of the meshes into one array, with a part for each mesh. Meshes of 6, 0 and 3
// indices give parts starting at 0, 6 and 6. Without a header there are no parts, so ExpandMesh
// refuses every part number.
void CopyMeshes(MeshBuffers& b, const MeshHeader* header)
{
    b.indices.clear();
    b.parts.clear();
    if (!header)
        return;
    b.prim = MeshPrim(header->type);
    for (uint32_t i = 0; i < header->meshCount; ++i) {
        const Mesh& m = header->meshes[i];
        MeshPart p;
        p.material = m.material;
        p.firstIndex = uint32_t(b.indices.size());
        p.indexCount = m.indexCount;
        if (m.indices)
            b.indices.insert(b.indices.end(), m.indices, m.indices + m.indexCount);
        else
            p.indexCount = 0;
        // A mesh without indices still gets its empty part, because MeshDraw::part counts meshes
        // by their place in the header.
        b.parts.push_back(p);
    }
}

MeshBuffers* NewBuffers()
{
    // Kit memory and placement new, so the object has to end in MeshBuffersDestroy, not in a plain
    // delete.
    void* m = Malloc(sizeof(MeshBuffers));
    return m ? new (m) MeshBuffers() : nullptr;
}

}  // namespace

MeshBuffers::MeshBuffers()
{
    nextLive = g_live;
    if (g_live)
        g_live->prevLive = this;
    g_live = this;
}

MeshBuffers::~MeshBuffers()
{
    if (prevLive)
        prevLive->nextLive = nextLive;
    else
        g_live = nextLive;
    if (nextLive)
        nextLive->prevLive = prevLive;
}

// The tests come before any change, so a refused geometry leaves the old arrays and version as
// they were. After them each array is either refilled or emptied, and the flag of an absent one is
// cleared, so `flags` never promises data that is not held.
bool MeshBuffers::BuildFrom(Geometry* g)
{
    const int n = g ? g->VertexCount() : 0;
    const MorphTarget* first = g ? g->GetMorphTarget(0) : nullptr;
    if (n <= 0 || !first || !first->positions)
        return false;
    const uint32_t gf = g->GetFlags();
    vertexCount = n;
    targetCount = g->MorphTargetCount();
    const bool hasNormals = (gf & GeometryNormals) && first->normals;
    // Targets lie one after another: with 100 vertices, vertex 5 of target 2 is at 205. ExpandMesh
    // relies on this layout.
    positions.resize(size_t(targetCount) * size_t(n));
    normals.resize(hasNormals ? size_t(targetCount) * size_t(n) : 0);
    for (int t = 0; t < targetCount; ++t) {
        const MorphTarget* mt = g->GetMorphTarget(t);
        // A target lacking positions or normals borrows those of target 0, which keeps the blocks
        // equally long.
        const V3d* p = mt->positions ? mt->positions : first->positions;
        std::copy(p, p + n, positions.begin() + long(t) * n);
        if (hasNormals) {
            const V3d* q = mt->normals ? mt->normals : first->normals;
            std::copy(q, q + n, normals.begin() + long(t) * n);
        }
    }
    flags = gf;
    if (!hasNormals)
        flags &= ~uint32_t(GeometryNormals);
    const Rgba* prelit = (gf & GeometryPrelit) ? g->GetPrelitColors() : nullptr;
    colours.resize(prelit ? size_t(n) : 0);
    for (int i = 0; prelit && i < n; ++i)
        colours[size_t(i)] = PackArgb(prelit[i]);
    if (!prelit)
        flags &= ~uint32_t(GeometryPrelit);
    const TexCoords* t1 = g->GetTexCoords(1);
    uv.assign(t1 ? t1 : nullptr, t1 ? t1 + n : nullptr);
    // Only the first texture set is copied, so a geometry with two sets is marked as having one.
    if (t1)
        flags = (flags & ~uint32_t(GeometryTextured2)) | GeometryTextured;
    else
        flags &= ~uint32_t(GeometryTextured | GeometryTextured2);
    const SkinWeights* w = GeometrySkinWeights(g);
    weights.assign(w ? w : nullptr, w ? w + n : nullptr);
    CopyMeshes(*this, g->GetMeshHeader());
    // GeometryMeshBuffers compares these two marks with the geometry later to see whether the
    // arrays are still current.
    sourceChanges = g->ChangeCount();
    sourceSkin = GeometrySkinIdentity(g);
    ++version;
    return true;
}

// Sector vertices count as a single morph target and carry no skin. No source marks are recorded,
// as SectorMeshBuffers builds only while the version is 0.
bool MeshBuffers::BuildFrom(WorldSector* s)
{
    World* w = s ? s->GetWorld() : nullptr;
    const int n = s ? s->VertexCount() : 0;
    if (!w || n <= 0 || s->TriangleCount() <= 0)
        return false;
    // The world's bits are stored untranslated as mesh-state flags; others are masked off.
    constexpr uint32_t kDrawFlags =
        WorldTextured | WorldPrelit | WorldNormals | WorldLight | WorldModulateMaterialColor;
    vertexCount = n;
    targetCount = 1;
    flags = w->GetFlags() & kDrawFlags;
    positions.assign(s->GetVertices(), s->GetVertices() + n);
    const V3d* nor = s->GetNormals();
    normals.assign(nor ? nor : nullptr, nor ? nor + n : nullptr);
    if (!nor)
        flags &= ~uint32_t(WorldNormals);
    const Rgba* prelit = s->GetPrelitColors();
    colours.resize(prelit ? size_t(n) : 0);
    for (int i = 0; prelit && i < n; ++i)
        colours[size_t(i)] = PackArgb(prelit[i]);
    if (!prelit)
        flags &= ~uint32_t(WorldPrelit);
    const TexCoords* t1 = s->GetTexCoords(1);
    uv.assign(t1 ? t1 : nullptr, t1 ? t1 + n : nullptr);
    // The flag follows the presence of coordinates, even where the world's own flags lack it.
    if (t1)
        flags |= WorldTextured;
    else
        flags &= ~uint32_t(WorldTextured);
    weights.clear();
    CopyMeshes(*this, s->GetMeshHeader());
    ++version;
    return true;
}

MeshBuffers* GeometryMeshBuffers(Geometry* g)
{
    if (!g)
        return nullptr;
    MeshBuffers* b = g->DrawData();
    if (!b) {
        b = NewBuffers();
        if (!b)
            return nullptr;
        g->SetDrawData(b);
    }
    // Version 0 means never built. Otherwise a cleared GeometryInstanced, a new change count or
    // another skin each force a rebuild.
    const bool current = b->version != 0 && (g->GetObjectFlags() & GeometryInstanced) &&
                         b->sourceChanges == g->ChangeCount() && b->sourceSkin == GeometrySkinIdentity(g);
    if (!current) {
        // On failure the buffers stay attached to the geometry, and the next call tries again.
        if (!b->BuildFrom(g))
            return nullptr;
        g->SetObjectFlags(g->GetObjectFlags() | GeometryInstanced);
    }
    return b;
}

MeshBuffers* SectorMeshBuffers(WorldSector* s)
{
    if (!s)
        return nullptr;
    MeshBuffers* b = s->DrawData();
    if (!b) {
        b = NewBuffers();
        if (!b)
            return nullptr;
        s->SetDrawData(b);
    }
    if (b->version == 0 && !b->BuildFrom(s))
        return nullptr;
    return b->version ? b : nullptr;
}

// The buffers themselves live on, so ReleaseMesh must not destroy them: the loop still reads
// `nextLive` afterwards. Device version 0 marks the copy as out of date, since built buffers start
// at version 1.
void MeshBuffersReleaseDeviceCopies()
{
    RenderDevice* d = Device();
    for (MeshBuffers* b = g_live; b; b = b->nextLive) {
        if (b->deviceData && d)
            d->ReleaseMesh(*b);
        b->deviceData = nullptr;
        b->deviceVersion = 0;
    }
}

void MeshBuffersDestroy(MeshBuffers* b)
{
    if (!b)
        return;
    // The device's copy goes first, while the object it is reached through still exists.
    if (b->deviceData)
        if (RenderDevice* d = Device())
            d->ReleaseMesh(*b);
    b->~MeshBuffers();
    Free(b);
}

// Empty arrays become null, which is how ExpandMesh recognises absent normals, colours and the
// rest. The pointers hold only until the buffers are rebuilt or destroyed.
MeshArrays ArraysOf(const MeshBuffers& b)
{
    MeshArrays a;
    a.vertexCount = b.vertexCount;
    a.targetCount = b.targetCount;
    a.positions = b.positions.empty() ? nullptr : b.positions.data();
    a.normals = b.normals.empty() ? nullptr : b.normals.data();
    a.colours = b.colours.empty() ? nullptr : b.colours.data();
    a.uv = b.uv.empty() ? nullptr : b.uv.data();
    a.weights = b.weights.empty() ? nullptr : b.weights.data();
    a.indices = b.indices.empty() ? nullptr : b.indices.data();
    a.indexCount = uint32_t(b.indices.size());
    return a;
}

bool ExpandMesh(const MeshDraw& draw, const MeshArrays& a, std::vector<Im3DVertex>& vertices,
                std::vector<uint32_t>& indices, std::vector<int32_t>& remap)
{
    vertices.clear();
    indices.clear();
    const MeshBuffers* b = draw.buffers;
    if (!b || draw.part < 0 || draw.part >= int32_t(b->parts.size()) || !a.positions || a.vertexCount <= 0)
        return false;
    const MeshPart& part = b->parts[size_t(draw.part)];
    // Summed in 64 bits, since a large first index plus the count could wrap in 32 and pass the
    // test.
    if (uint64_t(part.firstIndex) + part.indexCount > a.indexCount)
        return false;
    const uint32_t* idx = a.indices + part.firstIndex;
    // Indices are checked before any output, so a refused mesh leaves both output arrays empty.
    for (uint32_t i = 0; i < part.indexCount; ++i)
        if (idx[i] >= uint32_t(a.vertexCount))
            return false;
    const int32_t n = a.vertexCount;
    // Equal targets, position 0 or a target out of range switch blending off, and the start target
    // is shown alone. A bad start target falls back to target 0.
    const bool blend = draw.morphStart != draw.morphEnd && draw.morphPosition != 0.0f && draw.morphStart >= 0 &&
                       draw.morphEnd >= 0 && draw.morphStart < a.targetCount && draw.morphEnd < a.targetCount;
    const int32_t start = draw.morphStart >= 0 && draw.morphStart < a.targetCount ? draw.morphStart : 0;
    const V3d* p0 = a.positions + size_t(start) * size_t(n);
    const V3d* p1 = blend ? a.positions + size_t(draw.morphEnd) * size_t(n) : p0;
    const V3d* n0 = a.normals ? a.normals + size_t(start) * size_t(n) : nullptr;
    const V3d* n1 = a.normals && blend ? a.normals + size_t(draw.morphEnd) * size_t(n) : n0;
    const bool skinned = draw.skinning && a.weights && draw.boneCount > 0;
    const float t = draw.morphPosition;
    // Maps source vertices to output ones, -1 meaning not yet used. Indices 7, 9, 7 yield two
    // vertices and the indices 0, 1, 0, so a shared vertex is blended and skinned once.
    remap.assign(size_t(n), -1);
    indices.reserve(part.indexCount);
    for (uint32_t i = 0; i < part.indexCount; ++i) {
        const uint32_t v = idx[i];
        if (remap[v] < 0) {
            remap[v] = int32_t(vertices.size());
            V3d p = blend ? V3dLerp(p0[v], p1[v], t) : p0[v];
            V3d nn = n0 ? (blend ? V3dLerp(n0[v], n1[v], t) : n0[v]) : V3d{};
            // Skinning works on the already blended vertex, in place; the order matters, as the
            // bone matrices apply to the blended pose.
            if (skinned)
                SkinVertices(&a.weights[v], draw.skinning, draw.boneCount, &p, n0 ? &nn : nullptr, &p,
                             n0 ? &nn : nullptr, 1);
            Im3DVertex out;
            out.x = p.x, out.y = p.y, out.z = p.z;
            out.nx = nn.x, out.ny = nn.y, out.nz = nn.z;
            out.argb = a.colours ? a.colours[v] : 0xFFFFFFFFu;
            if (a.uv)
                out.u = a.uv[v].u, out.v = a.uv[v].v;
            vertices.push_back(out);
        }
        indices.push_back(uint32_t(remap[v]));
    }
    return true;
}

void DrawMeshOnCpu(RenderDevice& device, const MeshDraw& draw, const MeshArrays& arrays, MeshScratch& s)
{
    if (!draw.buffers || !ExpandMesh(draw, arrays, s.vertices, s.indices, s.remap))
        return;
    if (draw.lighting) {
        // LightVertices writes its colours into the vertices it reads, so the unlit colours are
        // kept apart in `base`.
        s.base.resize(s.vertices.size());
        for (size_t i = 0; i < s.vertices.size(); ++i)
            s.base[i] = s.vertices[i].argb;
        LightVertices(*draw.lighting, draw.world, s.vertices.data(), s.base.data(), int32_t(s.vertices.size()),
                      s.vertices.data());
    }
    // The call borrows the scratch arrays, which the next draw with the same scratch overwrites.
    DrawCall call;
    call.prim = draw.buffers->prim;
    call.vertices = s.vertices.data();
    call.numVertices = int32_t(s.vertices.size());
    call.indices = s.indices.data();
    call.numIndices = int32_t(s.indices.size());
    call.indexSize = 4;
    call.world = draw.world;
    call.textured = draw.textured;
    device.Draw3D(call);
}

void RenderDevice::DrawMesh(const MeshDraw& draw)
{
    // Kept between calls to reuse its storage, and shared by every device that draws through this
    // default.
    static MeshScratch scratch;
    if (draw.buffers)
        DrawMeshOnCpu(*this, draw, ArraysOf(*draw.buffers), scratch);
}

// Frees nothing and only forgets the pointer; a device that stores data of its own there has to
// free it.
void RenderDevice::ReleaseMesh(MeshBuffers& buffers) { buffers.deviceData = nullptr; }

}  // namespace kit
