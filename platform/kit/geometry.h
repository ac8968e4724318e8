// Geometry: vertices (in one or more morph targets), prelit colours, up to two
// texture-coordinate sets, triangles with a material index, the material list
// and the meshes built from the triangles by material. Shared by reference
// between atomics.
#pragma once

#include "kit/memory.h"
#include "kit/plugin.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

// Appends one triangle to the indices of a mesh that begins at `start`: as it is
// to a triangle list, or joined to a strip by degenerate triangles at an even
// position so that its winding is kept. Shared by geometry and world sectors.
template <class Indices>
void AppendMeshTriangle(Indices& indices, size_t start, bool strip, uint32_t a, uint32_t b, uint32_t c)
{
    if (strip && indices.size() != start) {
        size_t n = indices.size() - start;
        uint32_t last = indices.back();
        indices.push_back(last);
        indices.push_back(a);
        if (n % 2)
            indices.push_back(a);
    }
    indices.insert(indices.end(), {a, b, c});
}

class Material;
class MeshBuffers;
class Stream;

// Format flags (the word stored with the geometry).
enum : uint32_t {
    GeometryTriStrip = 0x01,      // meshes are triangle strips
    GeometryPositions = 0x02,
    GeometryTextured = 0x04,      // one texture-coordinate set
    GeometryPrelit = 0x08,        // per-vertex prelit colours
    GeometryNormals = 0x10,
    GeometryLight = 0x20,         // lit by the lights
    GeometryModulateMaterialColor = 0x40,
    GeometryTextured2 = 0x80,     // two texture-coordinate sets
};

// Object flags (a separate run-time word).
enum : uint32_t {
    // The render device holds an instanced copy that is up to date; Unlock,
    // or a caller clearing it, makes the device instance the geometry again.
    GeometryInstanced = 0x20,
};

// What a lock says is about to change.
enum : uint32_t {
    LockPolygons = 0x01,
    LockVertices = 0x02,
    LockNormals = 0x04,
    LockPrelight = 0x08,
    LockTexCoords1 = 0x10,
    LockTexCoords2 = 0x20,
    LockAll = 0x3F,
};

struct Triangle {
    uint32_t v[3] = {0, 0, 0};
    uint32_t material = 0;  // index into the geometry's material list
};
// A triangle as stored: its four words in this order, so that an array of
// triangles is read as one run of words.
constexpr size_t kTriangleWords = 4;
static_assert(sizeof(Triangle) == kTriangleWords * sizeof(uint32_t), "triangles are four packed words");

struct MorphTarget {
    Sphere sphere;               // in model space
    V3d* positions = nullptr;    // VertexCount entries
    V3d* normals = nullptr;      // VertexCount entries when the geometry has normals
};

enum class MeshType : uint32_t { TriangleList = 0, TriangleStrip = 1, TriangleFan = 2, LineList = 3, PolyLine = 4 };

struct Mesh {
    Material* material = nullptr;
    const uint32_t* indices = nullptr;
    uint32_t indexCount = 0;
};

struct MeshHeader {
    MeshType type = MeshType::TriangleList;
    uint32_t meshCount = 0;
    uint32_t totalIndices = 0;
    const Mesh* meshes = nullptr;
};

// Counts the stream reader accepts (2^24 vertices and triangles, 2^16 morph
// targets); AddMorphTargets keeps to the same number of targets.
constexpr int kMaxGeometryVertices = 1 << 24;
constexpr int kMaxGeometryTriangles = 1 << 24;
constexpr int kMaxMorphTargets = 1 << 16;

class Geometry : public PluginHost, public Allocated {
public:
    // One morph target; arrays for what the format flags ask (zeroed); one
    // reference. Null on negative counts or when memory fails.
    static Geometry* Create(int vertexCount, int triangleCount, uint32_t format);
    // A deep copy: every array, morph target and sphere, the material list
    // with materials of its own (Material::Clone), plug-in data through the
    // copy callbacks. One reference.
    Geometry* Clone() const;
    void AddRef() { ++m_refs; }
    // Releases one reference; the last one destroys the geometry and
    // releases its materials.
    void Destroy();
    int RefCount() const { return m_refs; }

    uint32_t GetFlags() const { return m_flags; }
    // Changes the format flags; arrays that the new flags need are added,
    // zeroed, and those of the flags turned off are freed (a flag turned on
    // again starts from zeroed values); a change counts as a change of the
    // geometry (ChangeCount, GeometryInstanced cleared). False when memory
    // fails (the flags are then unchanged).
    bool SetFlags(uint32_t flags);
    uint32_t GetObjectFlags() const { return m_objectFlags; }
    void SetObjectFlags(uint32_t flags) { m_objectFlags = flags; }

    int VertexCount() const { return m_vertexCount; }
    int TriangleCount() const { return m_triangleCount; }
    Triangle* GetTriangles() { return m_triangles; }
    const Triangle* GetTriangles() const { return m_triangles; }
    // False for a triangle out of range; refused with one line, the triangle
    // unchanged, for a vertex index the geometry lacks.
    bool SetTriangleVertexIndices(int triangle, uint32_t v0, uint32_t v1, uint32_t v2);
    // Gives the triangle `material`, adding it to the material list when it is
    // not there yet.
    bool SetTriangleMaterial(int triangle, Material* material);
    Material* GetTriangleMaterial(int triangle) const;
    Rgba* GetPrelitColors() { return m_prelit; }
    const Rgba* GetPrelitColors() const { return m_prelit; }
    // Texture-coordinate set 1 or 2; null when the geometry has fewer sets.
    TexCoords* GetTexCoords(int set);
    const TexCoords* GetTexCoords(int set) const;
    int TexCoordSetCount() const;

    int MorphTargetCount() const { return int(m_targets.size()); }
    MorphTarget* GetMorphTarget(int index);
    const MorphTarget* GetMorphTarget(int index) const;
    // Adds `count` targets (zeroed); answers the index of the first, -1 when
    // memory fails or the geometry would pass kMaxMorphTargets.
    int AddMorphTargets(int count);
    // Computes a target's bounding sphere from its positions (centre of their
    // box, radius to the farthest) and stores it.
    Sphere ComputeMorphTargetSphere(int index);

    int MaterialCount() const { return int(m_materials.size()); }
    Material* GetMaterial(int index) const;
    // Appends a material (taking a reference); answers its index, -1 on failure.
    int AddMaterial(Material* material);
    int FindMaterial(const Material* material) const;

    // Locking says what is about to change; Unlock rebuilds what depends on
    // it: the meshes after polygon changes, the morph-target spheres after
    // vertex changes. Every unlock counts as a change of the geometry.
    Geometry* Lock(uint32_t what);
    Geometry* Unlock();
    uint32_t LockedFlags() const { return m_locked; }
    // Counts the changes (unlocks) of the geometry, so that atomics know when
    // their bounding sphere is out of date.
    uint32_t ChangeCount() const { return m_changes; }
    // Moves on with every change of any geometry in the process, so that a
    // copy of atomic spheres knows when it may be out of date.
    static uint64_t ChangeGeneration() { return s_changeGeneration; }

    // True when the vertices of each material's triangles lie together: the
    // sum over the used materials of (highest - lowest vertex index + 1) is
    // not above the vertex count.
    bool IsSortedByMaterial() const;

    // The meshes by material: one per material of the list that triangles use,
    // in list order; strips when the geometry has GeometryTriStrip.
    const MeshHeader* GetMeshHeader();

    // The draw data kept on the render device (kit/meshbuffers.h); null
    // until first drawn. Kit-internal.
    MeshBuffers* DrawData() const { return m_drawData; }
    void SetDrawData(MeshBuffers* data) { m_drawData = data; }

    // Writes a geometry chunk (header included).
    bool StreamWrite(Stream* stream) const;
    // Reads a geometry whose chunk header has just been read; null, and a
    // reported error, on damaged data.
    static Geometry* StreamRead(Stream* stream);

private:
    Geometry() = default;
    ~Geometry();
    bool AllocateArrays();
    void FreeUnflaggedArrays();
    void NoteChange()
    {
        ++m_changes;
        ++s_changeGeneration;
    }
    bool AllocateTarget(MorphTarget* t);
    void BuildMeshes();

    uint32_t m_flags = 0;
    uint32_t m_objectFlags = 0;
    int m_vertexCount = 0;
    int m_triangleCount = 0;
    int m_refs = 1;
    uint32_t m_locked = 0;
    uint32_t m_changes = 0;
    static inline uint64_t s_changeGeneration = 0;
    Triangle* m_triangles = nullptr;
    Rgba* m_prelit = nullptr;
    TexCoords* m_uv[2] = {nullptr, nullptr};
    std::vector<MorphTarget, Allocator<MorphTarget>> m_targets;
    std::vector<Material*, Allocator<Material*>> m_materials;
    bool m_meshesValid = false;
    MeshHeader m_meshHeader;
    std::vector<Mesh, Allocator<Mesh>> m_meshes;
    std::vector<uint32_t, Allocator<uint32_t>> m_meshIndices;
    MeshBuffers* m_drawData = nullptr;
};

}  // namespace kit
