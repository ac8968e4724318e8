/*
 * Builds, edits, copies and streams a reference-counted mesh whose arrays exist just where its
 * format flags ask for them. Creation, flag changes and added morph targets go through the same
 * allocation helpers, which fill in what is missing. Edits to triangles or materials only mark the
 * meshes stale; the next request for the mesh header regroups the triangles by material. Code that
 * writes through the raw array pointers brackets its work with Lock and Unlock, which refresh the
 * spheres and count the change. Reading a stream checks counts, indices and reals before the
 * geometry is handed out, and destroys a half-read one.
 */
#include "kit/geometry.h"

#include "kit/chunkscope.h"
#include "kit/engine.h"
#include "kit/material.h"
#include "kit/meshbuffers.h"
#include "kit/stream.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace kit {

namespace {
template <class T>
T* AllocZeroed(int count)
{
    // A count of zero gives null just as a failed allocation does, so callers test the count first
    // and treat null as failure only when it is above zero.
    if (count <= 0)
        return nullptr;
    return static_cast<T*>(Calloc(size_t(count), sizeof(T)));
}

int SetsForFlags(uint32_t flags)
{
    // The two-set flag wins when both texture flags are set, so the result is 0, 1 or 2 and can
    // bound loops over m_uv directly.
    if (flags & GeometryTextured2)
        return 2;
    return (flags & GeometryTextured) ? 1 : 0;
}
}  // namespace

Geometry* Geometry::Create(int vertexCount, int triangleCount, uint32_t format)
{
    if (vertexCount < 0 || triangleCount < 0)
        return nullptr;
    Geometry* g = new (std::nothrow) Geometry;
    if (!g)
        return nullptr;
    g->m_vertexCount = vertexCount;
    g->m_triangleCount = triangleCount;
    // Positions are forced on whatever the caller passes, because each morph target gets a
    // position array without a look at this flag.
    g->m_flags = format | GeometryPositions;
    // AllocateArrays runs while there are no targets yet, so AddMorphTargets allocates the first
    // target's arrays; it answers the index of the first one added, hence 0 for success. A failure
    // uses delete rather than Destroy, so no plug-in Destruct runs for a geometry whose
    // construction did not succeed.
    if (!g->AllocateArrays() || g->AddMorphTargets(1) != 0 || !PluginAccess::Construct(ObjectKind::Geometry, g)) {
        delete g;
        return nullptr;
    }
    return g;
}

// Also runs for a geometry that Create gave up halfway: the array pointers start null and are set
// as each allocation is made, so what was never allocated is still null here.
Geometry::~Geometry()
{
    MeshBuffersDestroy(m_drawData);
    Free(m_triangles);
    Free(m_prelit);
    Free(m_uv[0]);
    Free(m_uv[1]);
    for (MorphTarget& t : m_targets) {
        Free(t.positions);
        Free(t.normals);
    }
    // Each list entry holds a reference of its own, so a material listed twice is released twice.
    for (Material* m : m_materials)
        m->Destroy();
}

Geometry* Geometry::Clone() const
{
    // Create already makes the first morph target, so only the others are added below. The test
    // for more than one is needed because AddMorphTargets refuses a count of zero.
    Geometry* g = Create(m_vertexCount, m_triangleCount, m_flags);
    if (!g)
        return nullptr;
    // The copy has the arrays its flags ask for, as this geometry has.
    size_t v = size_t(m_vertexCount);
    if (m_triangleCount)
        std::memcpy(g->m_triangles, m_triangles, size_t(m_triangleCount) * sizeof(Triangle));
    if ((m_flags & GeometryPrelit) && v)
        std::memcpy(g->m_prelit, m_prelit, v * sizeof(Rgba));
    for (int s = 0; s < TexCoordSetCount(); ++s)
        if (v)
            std::memcpy(g->m_uv[s], m_uv[s], v * sizeof(TexCoords));
    if (MorphTargetCount() > 1 && g->AddMorphTargets(MorphTargetCount() - 1) < 0) {
        g->Destroy();
        return nullptr;
    }
    for (size_t t = 0; t < m_targets.size(); ++t) {
        // The stored sphere is copied, not computed again, so one that came from a stream or was
        // set by hand survives the copy.
        g->m_targets[t].sphere = m_targets[t].sphere;
        if (v)
            std::memcpy(g->m_targets[t].positions, m_targets[t].positions, v * sizeof(V3d));
        if (v && (m_flags & GeometryNormals))
            std::memcpy(g->m_targets[t].normals, m_targets[t].normals, v * sizeof(V3d));
    }
    for (size_t i = 0; i < m_materials.size(); ++i) {
        // Repeated entries stay repeated, so the copied triangles' material indices remain valid
        // and sharing is kept. For a list A, B, A the third entry finds first = 0 and reuses the
        // copy's entry 0 instead of cloning A a second time.
        int first = FindMaterial(m_materials[i]);
        Material* m = first < int(i) ? g->m_materials[size_t(first)] : m_materials[i]->Clone();
        if (!m || g->AddMaterial(m) < 0) {
            // Only a material cloned in this round is released here; a reused one belongs to the
            // copy's list, which g->Destroy releases.
            if (m && first == int(i))
                m->Destroy();
            g->Destroy();
            return nullptr;
        }
        if (first == int(i))
            m->Destroy();  // the list holds its own reference
    }
    // The copy starts without draw data, so it must not claim that the device holds an up-to-date
    // instance of it.
    g->m_objectFlags = m_objectFlags & ~GeometryInstanced;
    if (!PluginAccess::Copy(ObjectKind::Geometry, g, this)) {
        g->Destroy();
        return nullptr;
    }
    return g;
}

void Geometry::Destroy()
{
    if (--m_refs > 0)
        return;
    // Plug-in data is destructed first, while the arrays and materials are still in place; the
    // destructor frees those afterwards.
    PluginAccess::Destruct(ObjectKind::Geometry, this);
    delete this;
}

// Allocates only what the flags ask for and is not there yet, so calling it again keeps existing
// arrays and their contents. On failure the arrays gained so far stay; the caller disposes of
// them, Create by deleting the geometry and SetFlags through FreeUnflaggedArrays.
bool Geometry::AllocateArrays()
{
    if (m_triangleCount && !m_triangles && !(m_triangles = AllocZeroed<Triangle>(m_triangleCount)))
        return false;
    if ((m_flags & GeometryPrelit) && m_vertexCount && !m_prelit && !(m_prelit = AllocZeroed<Rgba>(m_vertexCount)))
        return false;
    for (int s = 0; s < SetsForFlags(m_flags); ++s)
        if (m_vertexCount && !m_uv[s] && !(m_uv[s] = AllocZeroed<TexCoords>(m_vertexCount)))
            return false;
    for (MorphTarget& t : m_targets)
        if (!AllocateTarget(&t))
            return false;
    return true;
}

bool Geometry::AllocateTarget(MorphTarget* t)
{
    // Without vertices both pointers stay null and that counts as success, which is why other code
    // tests the vertex count before it touches a target's arrays.
    if (m_vertexCount == 0)
        return true;
    if (!t->positions && !(t->positions = AllocZeroed<V3d>(m_vertexCount)))
        return false;
    if ((m_flags & GeometryNormals) && !t->normals && !(t->normals = AllocZeroed<V3d>(m_vertexCount)))
        return false;
    return true;
}

bool Geometry::SetFlags(uint32_t flags)
{
    uint32_t old = m_flags;
    m_flags = flags | GeometryPositions;
    // The new flags must be in place first, since AllocateArrays reads them. If it fails, the old
    // flags come back and FreeUnflaggedArrays drops whatever was added for the new ones, leaving
    // the earlier arrays untouched.
    if (!AllocateArrays()) {
        m_flags = old;
        FreeUnflaggedArrays();
        return false;
    }
    // Arrays of the flags turned off go, so that arrays and flags always
    // agree and a flag turned on again starts from zeroed values.
    FreeUnflaggedArrays();
    // The cached indices are laid out as a list or as a strip, so only a change of this flag makes
    // them stale.
    if ((old ^ m_flags) & GeometryTriStrip)
        m_meshesValid = false;
    if (old != m_flags) {
        // Other arrays: a change of the geometry, which the device instances again.
        m_objectFlags &= ~GeometryInstanced;
        NoteChange();
    }
    return true;
}

void Geometry::FreeUnflaggedArrays()
{
    if (!(m_flags & GeometryPrelit)) {
        Free(m_prelit);
        m_prelit = nullptr;
    }
    // Starts at the first set the flags do not cover: with one set only m_uv[1] is freed, with
    // none both are. The pointers are nulled so that AllocateArrays sees them as missing and the
    // destructor does not free them twice.
    for (int s = SetsForFlags(m_flags); s < 2; ++s) {
        Free(m_uv[s]);
        m_uv[s] = nullptr;
    }
    if (!(m_flags & GeometryNormals))
        for (MorphTarget& t : m_targets) {
            Free(t.normals);
            t.normals = nullptr;
        }
}

bool Geometry::SetTriangleVertexIndices(int triangle, uint32_t v0, uint32_t v1, uint32_t v2)
{
    if (triangle < 0 || triangle >= m_triangleCount)
        return false;
    // A vertex the geometry lacks would be read out of bounds by a device
    // drawing the mesh: refused, the triangle keeps its vertices.
    const uint32_t highest = std::max(v0, std::max(v1, v2));
    if (highest >= uint32_t(m_vertexCount)) {
        ReportError("geometry: triangle %d names vertex %u of a geometry of %d vertices", triangle, highest,
                    m_vertexCount);
        return false;
    }
    Triangle& t = m_triangles[triangle];
    t.v[0] = v0;
    t.v[1] = v1;
    t.v[2] = v2;
    // The meshes hold copies of the vertex indices, so they must be rebuilt. A caller that writes
    // through GetTriangles gets the same effect from Lock with LockPolygons followed by Unlock.
    m_meshesValid = false;
    return true;
}

bool Geometry::SetTriangleMaterial(int triangle, Material* material)
{
    if (triangle < 0 || triangle >= m_triangleCount || !material)
        return false;
    int index = FindMaterial(material);
    // An unknown material is appended first, so the triangle is written only once it has a valid
    // index; when the list cannot grow, the triangle keeps its old material.
    if (index < 0 && (index = AddMaterial(material)) < 0)
        return false;
    m_triangles[triangle].material = uint32_t(index);
    m_meshesValid = false;
    return true;
}

Material* Geometry::GetTriangleMaterial(int triangle) const
{
    if (triangle < 0 || triangle >= m_triangleCount)
        return nullptr;
    // The stored index may lie beyond the list, as in a geometry without materials; GetMaterial
    // then answers null.
    return GetMaterial(int(m_triangles[triangle].material));
}

TexCoords* Geometry::GetTexCoords(int set)
{
    // Sets are numbered from 1 for callers but stored from 0, so set 1 is m_uv[0].
    return set >= 1 && set <= TexCoordSetCount() ? m_uv[set - 1] : nullptr;
}

const TexCoords* Geometry::GetTexCoords(int set) const
{
    return set >= 1 && set <= TexCoordSetCount() ? m_uv[set - 1] : nullptr;
}

int Geometry::TexCoordSetCount() const { return SetsForFlags(m_flags); }

MorphTarget* Geometry::GetMorphTarget(int index)
{
    return index >= 0 && index < MorphTargetCount() ? &m_targets[size_t(index)] : nullptr;
}

const MorphTarget* Geometry::GetMorphTarget(int index) const
{
    return index >= 0 && index < MorphTargetCount() ? &m_targets[size_t(index)] : nullptr;
}

int Geometry::AddMorphTargets(int count)
{
    // The room left is compared with the count, rather than the sum with the limit, so a huge
    // count cannot overflow the addition.
    if (count <= 0 || count > kMaxMorphTargets - MorphTargetCount())
        return -1;
    size_t first = m_targets.size();
    try {
        // Growing may move the targets, so MorphTarget pointers obtained earlier are not valid
        // afterwards. The position and normal arrays themselves stay where they are.
        m_targets.resize(first + size_t(count));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (size_t i = first; i < m_targets.size(); ++i)
        if (!AllocateTarget(&m_targets[i])) {
            // Undoes the whole call, not just the target that failed. New targets not reached yet
            // have null pointers, so the loop can run over every one from first on.
            for (size_t j = first; j < m_targets.size(); ++j) {
                Free(m_targets[j].positions);
                Free(m_targets[j].normals);
            }
            m_targets.resize(first);
            return -1;
        }
    return int(first);
}

// Stores the sphere but does not count a change by itself; Unlock does that after calling this for
// each target. With no vertices a default sphere is stored, and an index out of range stores
// nothing.
Sphere Geometry::ComputeMorphTargetSphere(int index)
{
    MorphTarget* t = GetMorphTarget(index);
    if (!t)
        return Sphere{};
    Sphere s;
    if (m_vertexCount > 0) {
        // The limits start reversed so that the first vertex replaces both.
        V3d lo{FLT_MAX, FLT_MAX, FLT_MAX};
        V3d hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (int i = 0; i < m_vertexCount; ++i) {
            const V3d& p = t->positions[i];
            lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
            hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
        }
        // Vertices (0,0,0), (4,0,0) and (0,2,0) give a box from (0,0,0) to (4,2,0) and a centre of
        // (2,1,0). Each lies at squared distance 5, so the radius is about 2.236. Comparing
        // squares leaves a single square root for the end.
        s.center = (lo + hi) * 0.5f;
        float r2 = 0.0f;
        for (int i = 0; i < m_vertexCount; ++i) {
            V3d d = t->positions[i] - s.center;
            float l2 = V3dDot(d, d);
            if (l2 > r2)
                r2 = l2;
        }
        s.radius = std::sqrt(r2);
    }
    t->sphere = s;
    return s;
}

Material* Geometry::GetMaterial(int index) const
{
    return index >= 0 && index < MaterialCount() ? m_materials[size_t(index)] : nullptr;
}

int Geometry::AddMaterial(Material* material)
{
    if (!material)
        return -1;
    try {
        // The entry goes in before the reference is taken, so a failed push leaves the material's
        // count as it was. Duplicates are not looked for here: Clone and StreamRead need them
        // kept, and SetTriangleMaterial searches first.
        m_materials.push_back(material);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    material->AddRef();
    m_meshesValid = false;
    return int(m_materials.size()) - 1;
}

// Answers the earliest entry, so comparing the result with an entry's own index tells whether that
// entry is the first use of its material; Clone and StreamWrite rely on this.
int Geometry::FindMaterial(const Material* material) const
{
    for (size_t i = 0; i < m_materials.size(); ++i)
        if (m_materials[i] == material)
            return int(i);
    return -1;
}

Geometry* Geometry::Lock(uint32_t what)
{
    // Locks add up until Unlock, so several calls may each name a part; bits outside LockAll are
    // dropped.
    m_locked |= what & LockAll;
    return this;
}

Geometry* Geometry::Unlock()
{
    if (m_locked & LockPolygons)
        m_meshesValid = false;
    // The spheres are brought up to date before NoteChange moves the counts on, so a reader that
    // sees a new count finds the new spheres.
    if (m_locked & LockVertices)
        for (int i = 0; i < MorphTargetCount(); ++i)
            ComputeMorphTargetSphere(i);
    m_locked = 0;
    // Done whatever was locked, even nothing, so each Unlock makes the device instance the
    // geometry again.
    m_objectFlags &= ~GeometryInstanced;
    NoteChange();
    return this;
}

bool Geometry::IsSortedByMaterial() const
{
    // One lowest and highest vertex index per list entry. The lowest starts at UINT32_MAX, which
    // also marks an entry that no triangle uses.
    std::vector<std::pair<uint32_t, uint32_t>, Allocator<std::pair<uint32_t, uint32_t>>> spans(
        m_materials.size(), {UINT32_MAX, 0});
    for (int i = 0; i < m_triangleCount; ++i) {
        const Triangle& t = m_triangles[i];
        // A triangle whose index has no entry, as in a geometry without materials, belongs to no
        // span.
        if (t.material >= spans.size())
            continue;
        auto& s = spans[t.material];
        for (uint32_t v : t.v) {
            s.first = v < s.first ? v : s.first;
            s.second = v > s.second ? v : s.second;
        }
    }
    // With 6 vertices, materials spanning 0 to 2 and 3 to 5 give 3 + 3 = 6, which passes; spans 0
    // to 3 and 2 to 5 overlap and give 4 + 4 = 8, which does not.
    uint64_t sum = 0;
    for (const auto& s : spans)
        if (s.first != UINT32_MAX)
            sum += uint64_t(s.second) - s.first + 1;
    return sum <= uint64_t(m_vertexCount);
}

const MeshHeader* Geometry::GetMeshHeader()
{
    // The answer is never null: without meshes the header has a count of zero. It points into this
    // geometry's own vectors, so the mesh and index pointers a caller took from it do not outlast
    // the next rebuild.
    if (!m_meshesValid) {
        try {
            BuildMeshes();
        } catch (const std::bad_alloc&) {
            // No memory for the meshes: none, and another try next time.
            m_meshes.clear();
            m_meshIndices.clear();
            m_meshHeader = MeshHeader{};
        }
    }
    return &m_meshHeader;
}

void Geometry::BuildMeshes()
{
    bool strip = (m_flags & GeometryTriStrip) != 0;
    m_meshes.clear();
    m_meshIndices.clear();
    // Index ranges first (the index array may move while it grows).
    std::vector<std::pair<size_t, size_t>, Allocator<std::pair<size_t, size_t>>> ranges;
    // Groups by list index, not by material pointer, so a material listed twice can give two
    // meshes. Triangles whose index is beyond the list are left out.
    for (size_t m = 0; m < m_materials.size(); ++m) {
        size_t start = m_meshIndices.size();
        for (int i = 0; i < m_triangleCount; ++i) {
            const Triangle& t = m_triangles[i];
            if (t.material != m)
                continue;
            // As a strip, triangles (0,1,2) and (3,4,5) become 0 1 2 2 3 3 3 4 5: three indices
            // are already there, an odd number, so the first new vertex is pushed twice and the
            // second triangle starts at position 6.
            AppendMeshTriangle(m_meshIndices, start, strip, t.v[0], t.v[1], t.v[2]);
        }
        if (m_meshIndices.size() > start)
            ranges.push_back({m, start});
    }
    for (size_t r = 0; r < ranges.size(); ++r) {
        size_t start = ranges[r].second;
        // A range ends where the next begins. Two triangles of material 0, none of material 1 and
        // one of material 2 in a list mesh give starts 0 and 6, hence meshes of 6 and 3 indices.
        size_t end = r + 1 < ranges.size() ? ranges[r + 1].second : m_meshIndices.size();
        Mesh mesh;
        mesh.material = m_materials[ranges[r].first];
        mesh.indices = m_meshIndices.data() + start;
        mesh.indexCount = uint32_t(end - start);
        m_meshes.push_back(mesh);
    }
    m_meshHeader.type = strip ? MeshType::TriangleStrip : MeshType::TriangleList;
    m_meshHeader.meshCount = uint32_t(m_meshes.size());
    m_meshHeader.totalIndices = uint32_t(m_meshIndices.size());
    m_meshHeader.meshes = m_meshes.data();
    // Set last, so an exception on the way leaves the meshes marked stale and GetMeshHeader tries
    // again on the next call.
    m_meshesValid = true;
}

// Stream format: see docs/kit.md. Data chunk, material list chunk, extension.
bool Geometry::StreamWrite(Stream* stream) const
{
    // The chunk is put together in builders and reaches the caller's stream only in the final
    // Emit, so a failure before that writes nothing to it.
    ChunkBuilder chunk;
    Stream& s = chunk.Payload();
    {
        ChunkBuilder data;
        Stream& d = data.Payload();
        // The triangle count goes before the vertex count. StreamRead takes the fields and arrays
        // in this same order and works out the chunk's exact size from them, so a change here
        // needs the matching change there.
        bool ok = d.WriteUInt32(m_flags) && d.WriteInt32(m_triangleCount) && d.WriteInt32(m_vertexCount) &&
                  d.WriteInt32(MorphTargetCount());
        size_t v = size_t(m_vertexCount);
        if (ok && (m_flags & GeometryPrelit) && v)
            ok = d.Write(m_prelit, v * 4) == v * 4;
        for (int set = 0; ok && set < TexCoordSetCount(); ++set)
            if (v)
                ok = d.WriteReals(&m_uv[set]->u, v * 2);
        for (int i = 0; ok && i < m_triangleCount; ++i) {
            const Triangle& t = m_triangles[i];
            ok = d.WriteUInt32(t.v[0]) && d.WriteUInt32(t.v[1]) && d.WriteUInt32(t.v[2]) && d.WriteUInt32(t.material);
        }
        for (const MorphTarget& t : m_targets) {
            if (!ok)
                break;
            ok = d.WriteReal(t.sphere.center.x) && d.WriteReal(t.sphere.center.y) && d.WriteReal(t.sphere.center.z) &&
                 d.WriteReal(t.sphere.radius);
            if (ok && v)
                ok = d.WriteReals(&t.positions->x, v * 3);
            if (ok && v && (m_flags & GeometryNormals))
                ok = d.WriteReals(&t.normals->x, v * 3);
        }
        if (!ok || !data.Emit(&s, ChunkData))
            return false;
    }
    {
        ChunkBuilder list;
        Stream& l = list.Payload();
        ChunkBuilder data;
        Stream& d = data.Payload();
        bool ok = d.WriteInt32(MaterialCount());
        // An entry that repeats an earlier material refers to it by index.
        for (size_t i = 0; ok && i < m_materials.size(); ++i) {
            // A reference of -1 means that the material has a chunk of its own after this table.
            // The list A, B, A is written as -1, -1, 0, followed by the chunks of A and B.
            int32_t ref = -1;
            for (size_t j = 0; j < i; ++j)
                if (m_materials[j] == m_materials[i]) {
                    ref = int32_t(j);
                    break;
                }
            ok = d.WriteInt32(ref);
        }
        if (!ok || !data.Emit(&l, ChunkData))
            return false;
        for (size_t i = 0; i < m_materials.size(); ++i) {
            if (FindMaterial(m_materials[i]) != int(i))
                continue;
            if (!m_materials[i]->StreamWrite(&l))
                return false;
        }
        if (!list.Emit(&s, ChunkMaterialList))
            return false;
    }
    if (!PluginAccess::WriteExtension(ObjectKind::Geometry, &s, this))
        return false;
    return chunk.Emit(stream, ChunkGeometry);
}

namespace {
// Releases a half-read geometry.
struct GeometryGuard {
    // Owns the geometry while it is being read, so each early return destroys it, along with the
    // materials it has taken so far.
    Geometry* g = nullptr;
    ~GeometryGuard()
    {
        if (g)
            g->Destroy();
    }
    Geometry* Release()
    {
        Geometry* r = g;
        g = nullptr;
        return r;
    }
};
}  // namespace

Geometry* Geometry::StreamRead(Stream* stream)
{
    FoundChunkScope scope(stream, ChunkGeometry);
    if (!scope.Ok())
        return nullptr;
    GeometryGuard guard;
    {
        ChunkScope data(stream, ChunkData);
        uint32_t flags;
        int32_t triangles, vertices, targets;
        if (!data.Ok() || !stream->ReadUInt32(&flags) || !stream->ReadInt32(&triangles) ||
            !stream->ReadInt32(&vertices) || !stream->ReadInt32(&targets)) {
            ReportError("kit stream: damaged geometry");
            return nullptr;
        }
        if (triangles < 0 || vertices < 0 || targets < 1 || triangles > kMaxGeometryTriangles ||
            vertices > kMaxGeometryVertices || targets > kMaxMorphTargets) {
            ReportError("kit stream: geometry with %d triangles, %d vertices and %d morph targets", triangles,
                        vertices, targets);
            return nullptr;
        }
        // Every count must agree with the bytes the chunk holds, and those
        // bytes must be there, before anything is allocated. The capped counts
        // keep the sum well inside 64 bits.
        uint64_t v = uint64_t(vertices);
        // Three vertices, one triangle and one target with prelit colours and one texture set but
        // no normals need 12 + 24 + 16 + (16 + 36) = 104 bytes.
        uint64_t need = (flags & GeometryPrelit ? 4 * v : 0) + uint64_t(SetsForFlags(flags)) * 8 * v +
                        16 * uint64_t(triangles) +
                        uint64_t(targets) * (16 + 12 * v + (flags & GeometryNormals ? 12 * v : 0));
        if (need != stream->Remaining() || !stream->Holds(need)) {
            ReportError("kit stream: geometry of %d vertices, %d triangles and %d morph targets needs %llu bytes, "
                        "its chunk holds %llu",
                        vertices, triangles, targets, (unsigned long long)need,
                        (unsigned long long)stream->Remaining());
            return nullptr;
        }
        guard.g = Create(vertices, triangles, flags);
        Geometry* g = guard.g;
        if (!g || (targets > 1 && g->AddMorphTargets(targets - 1) < 0)) {
            ReportError("kit stream: out of memory for a geometry");
            return nullptr;
        }
        size_t nv = size_t(vertices);
        bool ok = true;
        if ((flags & GeometryPrelit) && nv)
            ok = stream->ReadExact(g->m_prelit, nv * 4);
        for (int set = 0; ok && set < g->TexCoordSetCount(); ++set)
            if (nv)
                ok = stream->ReadReals(&g->m_uv[set]->u, nv * 2);
        // All the triangles' words at once, then each triangle checked.
        if (ok && triangles)
            ok = stream->ReadUInt32s(g->m_triangles[0].v, size_t(triangles) * kTriangleWords);
        for (int i = 0; ok && i < triangles; ++i) {
            const Triangle& t = g->m_triangles[i];
            if (t.v[0] >= uint32_t(vertices) || t.v[1] >= uint32_t(vertices) || t.v[2] >= uint32_t(vertices)) {
                ReportError("kit stream: geometry triangle %d uses a vertex beyond its %d vertices", i, vertices);
                return nullptr;
            }
        }
        for (MorphTarget& t : g->m_targets) {
            if (!ok)
                break;
            ok = stream->ReadReal(&t.sphere.center.x) && stream->ReadReal(&t.sphere.center.y) &&
                 stream->ReadReal(&t.sphere.center.z) && stream->ReadReal(&t.sphere.radius);
            if (ok && nv)
                ok = stream->ReadReals(&t.positions->x, nv * 3);
            if (ok && nv && (flags & GeometryNormals))
                ok = stream->ReadReals(&t.normals->x, nv * 3);
        }
        if (!ok) {
            ReportError("kit stream: damaged geometry");
            return nullptr;
        }
        // Only what was read as reals is checked. The test on nv comes first because a geometry
        // without vertices has null arrays.
        bool finite = true;
        for (int set = 0; finite && set < g->TexCoordSetCount(); ++set)
            finite = !nv || RealsFinite(&g->m_uv[set]->u, nv * 2);
        for (const MorphTarget& t : g->m_targets) {
            const float sphere[4] = {t.sphere.center.x, t.sphere.center.y, t.sphere.center.z, t.sphere.radius};
            finite = finite && RealsFinite(sphere, 4) && (!nv || RealsFinite(&t.positions->x, nv * 3)) &&
                     (!nv || !(flags & GeometryNormals) || RealsFinite(&t.normals->x, nv * 3));
        }
        if (!finite) {
            ReportError("kit stream: geometry with a position, normal, texture coordinate or sphere that is no "
                        "number");
            return nullptr;
        }
    }
    Geometry* g = guard.g;
    {
        ChunkScope list(stream, ChunkMaterialList);
        if (!list.Ok()) {
            ReportError("kit stream: damaged material list");
            return nullptr;
        }
        std::vector<int32_t, Allocator<int32_t>> refs;
        {
            ChunkScope data(stream, ChunkData);
            int32_t count;
            // The count is tested for being negative before it is widened to 64 bits, and must
            // then account for every byte left in the chunk.
            if (!data.Ok() || !stream->ReadInt32(&count) || count < 0 ||
                uint64_t(count) * 4 != stream->Remaining()) {
                ReportError("kit stream: damaged material list");
                return nullptr;
            }
            if (!stream->Holds(uint64_t(count) * 4)) {
                ReportError("kit stream: damaged material list");
                return nullptr;
            }
            try {
                refs.resize(size_t(count));
            } catch (const std::bad_alloc&) {
                ReportError("kit stream: out of memory for a geometry");
                return nullptr;
            }
            for (int32_t i = 0; i < count; ++i)
                if (!stream->ReadInt32(&refs[size_t(i)]) || refs[size_t(i)] < -1 || refs[size_t(i)] >= i) {
                    ReportError("kit stream: material list entry %d refers to no earlier entry", i);
                    return nullptr;
                }
        }
        for (size_t i = 0; i < refs.size(); ++i) {
            if (refs[i] >= 0) {
                // Each round adds exactly one entry, so the geometry's list has i entries here and
                // the earlier index, checked above, is valid.
                if (g->AddMaterial(g->m_materials[size_t(refs[i])]) < 0) {
                    ReportError("kit stream: out of memory for a geometry");
                    return nullptr;
                }
                continue;
            }
            uint32_t size;
            Material* m = stream->ExpectChunk(ChunkMaterial, &size) ? Material::StreamRead(stream) : nullptr;
            if (!m) {
                ReportError("kit stream: material %zu of a geometry cannot be read", i);
                return nullptr;
            }
            int index = g->AddMaterial(m);
            // Releases the reader's reference whether or not the material was added; when
            // AddMaterial failed, this was the reference that kept it for the reader.
            m->Destroy();  // the geometry holds its own reference
            if (index < 0)
                return nullptr;
        }
    }
    // Triangles of a geometry without materials keep whatever index they were
    // written with (they belong to no mesh); otherwise the index must exist.
    for (int i = 0; g->MaterialCount() > 0 && i < g->m_triangleCount; ++i)
        if (g->m_triangles[i].material >= uint32_t(g->MaterialCount())) {
            ReportError("kit stream: geometry triangle %d uses material %u of %d", i, g->m_triangles[i].material,
                        g->MaterialCount());
            return nullptr;
        }
    // Plug-ins read last, so they are handed a geometry whose arrays, triangles and materials are
    // already filled in and checked.
    if (!PluginAccess::ReadExtension(ObjectKind::Geometry, stream, g))
        return nullptr;
    g->m_meshesValid = false;
    // The guard lets go, and the caller receives the single reference that Create made.
    return guard.Release();
}

}  // namespace kit
