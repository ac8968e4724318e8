// Draw data kept on the render device: the vertex streams and mesh indices of
// one geometry or world sector, built by the kit once and rebuilt only when the
// object changes (a geometry unlocked after a lock, its device copy marked out
// of date by clearing GeometryInstanced, or its skin replaced). The device
// keeps its own copy (GL buffer objects; the headless device's own arrays),
// uploaded again when the version moves on.
//
// A draw of one mesh (MeshDraw) names the buffers, the index range, the
// object's matrix, the morph blend (two targets and a position), the skinning
// matrices of a skin and the lighting (lights, material colour and surface
// properties, as docs/render-device.md tells). ExpandMesh and LightVertices
// are the CPU forms of what a device does with them: the headless device draws
// through them, and packets that nodes change on the CPU are made by them.
#pragma once

#include "kit/device.h"
#include "kit/matrix.h"
#include "kit/memory.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

class Geometry;
class Material;
class WorldSector;
struct LightSample;
struct SkinWeights;

// Lights a device applies itself; an object lit by more is lit on the CPU.
constexpr int32_t kMaxDeviceLights = 8;

struct MeshPart {
    Material* material = nullptr;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

class MeshBuffers {
public:
    MeshBuffers();
    ~MeshBuffers();
    MeshBuffers(const MeshBuffers&) = delete;
    MeshBuffers& operator=(const MeshBuffers&) = delete;

    // Rebuilds from a geometry (every morph target, its first texture set,
    // prelit colours, normals, skin weights, the meshes of its mesh header)
    // or a world sector (world-space vertices, as the world's flags say).
    // The version moves on. False when the object has nothing to draw.
    bool BuildFrom(Geometry* geometry);
    bool BuildFrom(WorldSector* sector);

    int32_t vertexCount = 0;
    int32_t targetCount = 0;
    uint32_t flags = 0;  // mesh-state flags of the arrays held (MeshStateTextured, ...)
    PrimType prim = PrimType::TriList;
    // targetCount x vertexCount each; normals empty without them.
    std::vector<V3d, Allocator<V3d>> positions;
    std::vector<V3d, Allocator<V3d>> normals;
    std::vector<uint32_t, Allocator<uint32_t>> colours;  // prelit ARGB, empty when not prelit
    std::vector<TexCoords, Allocator<TexCoords>> uv;     // empty when untextured
    std::vector<SkinWeights, Allocator<SkinWeights>> weights;  // empty without skin
    std::vector<uint32_t, Allocator<uint32_t>> indices;
    std::vector<MeshPart, Allocator<MeshPart>> parts;
    uint32_t version = 0;

    // What the object was built from, to know when to rebuild.
    uint32_t sourceChanges = 0;
    const void* sourceSkin = nullptr;

    // The device's copy: its own data, and the version it holds.
    void* deviceData = nullptr;
    uint32_t deviceVersion = 0;

    // Every live MeshBuffers, for the device to release its copies.
    MeshBuffers* nextLive = nullptr;
    MeshBuffers* prevLive = nullptr;
};

// The buffers of a geometry or sector, brought up to date (made on first
// use); null when it has nothing to draw.
MeshBuffers* GeometryMeshBuffers(Geometry* geometry);
MeshBuffers* SectorMeshBuffers(WorldSector* sector);
// Releases every device copy (the device is going away or closing).
void MeshBuffersReleaseDeviceCopies();
// Kit-internal: geometries and sectors free their buffers with this.
void MeshBuffersDestroy(MeshBuffers* buffers);

// How a mesh is lit: as docs/render-device.md tells ("Per-vertex lighting").
struct MeshLighting {
    uint32_t flags = 0;                  // mesh-state flags: prelit, normals, light, modulate
    uint8_t colour[4] = {255, 255, 255, 255};  // material colour R, G, B, A
    float ambient = 1.0f, diffuse = 1.0f;
    const LightSample* lights = nullptr;
    int32_t lightCount = 0;
};

struct MeshDraw {
    MeshBuffers* buffers = nullptr;
    int32_t part = 0;                      // the mesh
    const DeviceMatrix* world = nullptr;   // null: vertices are in world space
    int32_t morphStart = 0, morphEnd = 0;  // targets blended by morphPosition
    float morphPosition = 0.0f;
    const Matrix* skinning = nullptr;      // the skin's matrices (ComputePose), null when not skinned
    int32_t boneCount = 0;
    const MeshLighting* lighting = nullptr;  // null: the vertex colours as they are (prelit, else white)
    bool textured = false;                 // the texture raster state applies
};

// The vertex arrays a MeshDraw reads: the kit's buffers, or a device's copy
// of them laid out alike.
struct MeshArrays {
    int32_t vertexCount = 0;
    int32_t targetCount = 0;
    const V3d* positions = nullptr;
    const V3d* normals = nullptr;
    const uint32_t* colours = nullptr;
    const TexCoords* uv = nullptr;
    const SkinWeights* weights = nullptr;
    const uint32_t* indices = nullptr;
    uint32_t indexCount = 0;
};
MeshArrays ArraysOf(const MeshBuffers& buffers);

// The vertices one mesh of a draw uses, in the order they are first used,
// in object space: morph-blended, skinned, with their colours (prelit, else
// white), normals and texture coordinates; `indices` renumbered to them.
// Lighting is not applied. False when the part is out of range or an index
// names a vertex the arrays lack.
bool ExpandMesh(const MeshDraw& draw, const MeshArrays& arrays, std::vector<Im3DVertex>& vertices,
                std::vector<uint32_t>& indices, std::vector<int32_t>& scratch);

// Storage of DrawMeshOnCpu, kept by its caller from one draw to the next.
struct MeshScratch {
    std::vector<Im3DVertex> vertices;
    std::vector<uint32_t> indices, base;
    std::vector<int32_t> remap;
};
// Draws one mesh of `arrays` with device.Draw3D, expanded and lit on the CPU.
void DrawMeshOnCpu(RenderDevice& device, const MeshDraw& draw, const MeshArrays& arrays, MeshScratch& scratch);

// The matrix that carries normals to world space: the inverse transpose of
// the upper 3x3 of `m`, rows in n[0..2]. False when singular.
bool DeviceNormalMatrix(const DeviceMatrix& m, float n[3][3]);

// Per-vertex lighting of object-space vertices placed by `world` (null:
// identity): each colour becomes the lit colour (PreLight, Light, PostLight).
// `base` are the colours before lighting (prelit, or white).
void LightVertices(const MeshLighting& lighting, const DeviceMatrix* world, const Im3DVertex* in,
                   const uint32_t* base, int32_t count, Im3DVertex* out);

}  // namespace kit
