// Worlds: a level's static geometry split into world sectors (the leaves of an
// axis-aligned BSP tree), the clumps, atomics, lights and cameras placed in
// it, the sector render walk, the intersection queries (collision.h) and the
// potentially visible set (pvs.h).
//
// A sector owns its triangles, with world-space vertices and indices of its
// own, and carries plug-in blocks (ObjectKind::WorldSector): the engine keeps
// one data word per triangle there. Sectors are numbered in the left-to-right
// order of the tree's leaves for worlds this kit builds; every query visits
// sectors in tree order, so results come in a fixed order. docs/kit.md
// describes the tree and the stream format.
#pragma once

#include "kit/geometry.h"
#include "kit/memory.h"
#include "kit/plugin.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

class Atomic;
class AtomicIndex;
class SectorIndex;
class Camera;
class Clump;
class Light;
class Material;
class Stream;
class World;
struct CollisionTriangle;
struct Intersection;
struct PvsState;
struct WorldRenderPass;

// World flags: the geometry format bits, for the sectors of the world.
enum : uint32_t {
    WorldTriStrip = 0x01,  // sector meshes are triangle strips
    WorldPositions = 0x02,
    WorldTextured = 0x04,  // one texture-coordinate set
    WorldPrelit = 0x08,    // per-vertex prelit colours
    WorldNormals = 0x10,
    WorldLight = 0x20,     // lit by the world's lights
    WorldModulateMaterialColor = 0x40,
    WorldTextured2 = 0x80,  // two texture-coordinate sets
};

// Render orders: the sectors nearest the camera first, or last.
enum : int32_t {
    WorldRenderFrontToBack = 1,
    WorldRenderBackToFront = 2,
};

class WorldSector : public PluginHost, public Allocated {
public:
    World* GetWorld() const { return m_world; }
    int Index() const { return m_index; }
    // Holds every triangle of the sector; the boxes of a world cover its box.
    const BBox& GetBoundingBox() const { return m_box; }
    int VertexCount() const { return m_vertexCount; }
    int TriangleCount() const { return m_triangleCount; }
    // World-space positions.
    const V3d* GetVertices() const { return m_positions; }
    // Null when the world has no normals (prelit colours, texture sets alike).
    const V3d* GetNormals() const { return m_normals; }
    const Rgba* GetPrelitColors() const { return m_prelit; }
    // Set 1 or 2.
    const TexCoords* GetTexCoords(int set) const;
    // Vertex indices are the sector's; material indices the world's.
    const Triangle* GetTriangles() const { return m_triangles; }
    // The three world-space vertices of a triangle; false for a bad index.
    bool GetTriangle(int index, V3d out[3]) const;
    Material* GetTriangleMaterial(int index) const;
    // One mesh per material of the world that the sector's triangles use, in
    // the world's material order; strips when the world has WorldTriStrip.
    const MeshHeader* GetMeshHeader();

    // The world's atomics whose bounding sphere touches the sector, in the
    // world's atomic order (ForAllAtomics of the world). An atomic that
    // touches no sector at all counts as in the sector nearest to it.
    WorldSector* ForAllAtomics(Atomic* (*callback)(Atomic* atomic, void* data), void* data);
    // The world's point, spot and soft spot lights whose radius reaches the
    // sector, in the world's light order. Ambient and directional lights
    // light every sector (World::ForAllGlobalLights).
    WorldSector* ForAllLocalLights(Light* (*callback)(Light* light, void* data), void* data);

    // The default sector render callback: draws the sector through the
    // sector renderer of the render device (SetWorldSectorRenderer), then
    // renders, through their render callbacks, the atomics with the render
    // flag that are met in the sector and not yet rendered by this world
    // render.
    static WorldSector* DefaultRender(WorldSector* sector);

    // The draw data kept on the render device (kit/meshbuffers.h); null
    // until first drawn. Kit-internal.
    MeshBuffers* DrawData() const { return m_drawData; }
    void SetDrawData(MeshBuffers* data) { m_drawData = data; }

private:
    friend class World;
    friend struct WorldAccess;
    WorldSector() = default;
    ~WorldSector();

    World* m_world = nullptr;
    int m_index = 0;
    bool m_constructed = false;  // plug-in blocks constructed
    BBox m_box;
    int m_vertexCount = 0;
    int m_triangleCount = 0;
    V3d* m_positions = nullptr;
    V3d* m_normals = nullptr;
    Rgba* m_prelit = nullptr;
    TexCoords* m_uv[2] = {nullptr, nullptr};
    Triangle* m_triangles = nullptr;
    bool m_meshesValid = false;
    MeshHeader m_meshHeader;
    std::vector<Mesh, Allocator<Mesh>> m_meshes;
    std::vector<uint32_t, Allocator<uint32_t>> m_meshIndices;
    MeshBuffers* m_drawData = nullptr;
};

// What World::Create makes a world of: a triangle soup. Arrays the flags ask
// for must be given, with vertexCount entries each.
struct WorldDescription {
    // Which vertex arrays are given (WorldPrelit, WorldNormals, WorldTextured,
    // WorldTextured2) and how the world is drawn (WorldLight, WorldTriStrip,
    // WorldModulateMaterialColor); WorldPositions is always set.
    uint32_t flags = WorldPositions;
    V3d origin;
    int vertexCount = 0;
    const V3d* positions = nullptr;
    const V3d* normals = nullptr;
    const Rgba* prelit = nullptr;
    const TexCoords* texCoords[2] = {nullptr, nullptr};
    int triangleCount = 0;
    const Triangle* triangles = nullptr;  // vertex indices, material index
    // The world takes a reference on each; a world without materials has
    // triangles that belong to no mesh.
    int materialCount = 0;
    Material* const* materials = nullptr;
    // The world's box; null gives the box of the vertices. It is grown to
    // hold every vertex.
    const BBox* box = nullptr;
    // A sector is split while it holds more triangles than this, or while its
    // longest side is above maxSectorSize (0: no size limit).
    int maxSectorTriangles = 256;
    float maxSectorSize = 0.0f;
    // Called for every triangle and every vertex once all sectors exist
    // (their plug-in blocks constructed), with the sector, the index in the
    // sector and the index in the description, so that the caller can fill
    // per-triangle and per-vertex plug-in data.
    void (*triangleAssigned)(WorldSector* sector, int sectorTriangle, int sourceTriangle, void* data) = nullptr;
    void (*vertexAssigned)(WorldSector* sector, int sectorVertex, int sourceVertex, void* data) = nullptr;
    void* data = nullptr;
};

// A node of the sector tree: space below `value` along `axis` (0 x, 1 y, 2
// z) goes left, the rest right. A child >= 0 is a node index; a child < 0 is
// sector -child - 1. leftMax and rightMin are the reach of each side's sector
// boxes along the axis (sector boxes may cross the plane).
struct WorldNode {
    int32_t axis = 0;
    float value = 0.0f;
    int32_t left = -1;
    int32_t right = -1;
    float leftMax = 0.0f;
    float rightMin = 0.0f;
};

class World : public PluginHost, public Allocated {
public:
    using SectorRenderCallback = WorldSector* (*)(WorldSector* sector);
    using WorldTriangleCallback = CollisionTriangle* (*)(const Intersection* intersection, WorldSector* sector,
                                                         CollisionTriangle* triangle, float distance, void* data);
    using WorldAtomicCallback = Atomic* (*)(const Intersection* intersection, WorldSector* sector, Atomic* atomic,
                                            float distance, void* data);
    using WorldSectorCallback = WorldSector* (*)(const Intersection* intersection, WorldSector* sector, void* data);

    // An empty world bounded by the box: one sector of that box, no
    // triangles. Null for a box whose lower corner is above its upper one.
    static World* Create(const BBox& box);
    // A world of the description's triangles, split into sectors; null, and
    // a reported error, on bad indices or counts.
    static World* Create(const WorldDescription& description);
    // Takes every clump, atomic, light and camera out of the world (they are
    // not destroyed), destroys the sectors and the PVS data and releases the
    // materials.
    void Destroy();

    const BBox& GetBoundingBox() const { return m_box; }
    // A number unique to this world in the process (another world made at
    // the same address has another).
    uint64_t GetSerial() const { return m_serial; }
    const V3d& GetOrigin() const { return m_origin; }
    uint32_t GetFlags() const { return m_flags; }
    World* SetFlags(uint32_t flags)
    {
        m_flags = flags;
        return this;
    }
    int32_t GetRenderOrder() const { return m_renderOrder; }
    // Any value other than WorldRenderBackToFront renders front to back.
    World* SetRenderOrder(int32_t order)
    {
        m_renderOrder = order;
        return this;
    }

    int SectorCount() const { return int(m_sectors.size()); }
    WorldSector* GetSector(int index) const;
    // Sectors in index order; a callback answering null stops the walk.
    World* ForAllWorldSectors(WorldSector* (*callback)(WorldSector* sector, void* data), void* data);
    // Totals over the sectors.
    int TriangleCount() const;
    int VertexCount() const;
    // The sector tree; empty for a world of one sector.
    int NodeCount() const { return int(m_nodes.size()); }
    const WorldNode* GetNode(int index) const;

    int MaterialCount() const { return int(m_materials.size()); }
    Material* GetMaterial(int index) const;
    World* ForAllMaterials(Material* (*callback)(Material* material, void* data), void* data);

    // Adding takes the object out of any other world first; adding twice, or
    // removing what is not in the world, is harmless. A clump brings its
    // atomics (present and future) into the world; its lights and cameras
    // join only when added themselves.
    World* AddClump(Clump* clump);
    World* RemoveClump(Clump* clump);
    int ClumpCount() const { return int(m_clumps.size()); }
    Clump* GetClump(int index) const;
    World* ForAllClumps(Clump* (*callback)(Clump* clump, void* data), void* data);

    // An atomic that belongs to no clump joins the world by itself (refused,
    // null, for an atomic of a clump: it follows its clump).
    World* AddAtomic(Atomic* atomic);
    World* RemoveAtomic(Atomic* atomic);
    // Every atomic in the world: those of the clumps in clump order, then the
    // atomics added by themselves in the order they joined.
    int AtomicCount() const;
    World* ForAllAtomics(Atomic* (*callback)(Atomic* atomic, void* data), void* data);

    World* AddLight(Light* light);
    World* RemoveLight(Light* light);
    int LightCount() const { return int(m_lights.size()); }
    Light* GetLight(int index) const;
    // Every light, in the order they joined.
    World* ForAllLights(Light* (*callback)(Light* light, void* data), void* data);
    // The two lists the renderer lights with: ambient and directional lights,
    // which light the whole world, and point, spot and soft spot lights,
    // which light the sectors their radius reaches.
    World* ForAllGlobalLights(Light* (*callback)(Light* light, void* data), void* data);
    World* ForAllLocalLights(Light* (*callback)(Light* light, void* data), void* data);

    World* AddCamera(Camera* camera);
    World* RemoveCamera(Camera* camera);
    int CameraCount() const { return int(m_cameras.size()); }
    Camera* GetCamera(int index) const;
    World* ForAllCameras(Camera* (*callback)(Camera* camera, void* data), void* data);

    // Rendering: Render walks the sector tree from the camera in the world's
    // render order and hands every sector inside the camera's frustum to the
    // sector render callback; a callback answering null ends the walk. The
    // camera's update (rasters, clears) is the caller's. Null when the camera
    // has no frame or a degenerate lens.
    World* Render(Camera* camera);
    SectorRenderCallback GetSectorRenderCallback() const { return m_sectorRender; }
    // Null restores WorldSector::DefaultRender.
    World* SetSectorRenderCallback(SectorRenderCallback callback);

    // Intersections (collision.h). Every walk visits sectors in tree order and
    // answers null for an intersection of no known type.
    //
    // Triangles of the sectors met by the primitive, in tree order and, in a
    // sector, in triangle order, with the world-space normal and the distance
    // (collision.h says what it measures for each primitive). A callback
    // answering null stops the walk.
    World* ForAllIntersections(const Intersection& intersection, WorldTriangleCallback callback, void* data);
    // Atomics with the collision-test flag and a geometry with triangles whose
    // world bounding sphere meets the primitive, in the world's atomic order,
    // each with the first sector (tree order) met by both the primitive and
    // its sphere (null when it lies outside every sector).
    World* ForAllAtomicIntersections(const Intersection& intersection, WorldAtomicCallback callback, void* data);
    // Sectors whose box meets the primitive, in tree order; a point on the
    // face shared by two sectors meets both.
    World* ForAllSectorIntersections(const Intersection& intersection, WorldSectorCallback callback, void* data);

    // Writes a world chunk (type 11, header included): sectors, tree,
    // materials, PVS data and plug-in data.
    bool StreamWrite(Stream* stream) const;
    // Reads a world whose chunk header has just been read (FindChunk); null,
    // and a reported error, on damaged data (nothing is left allocated).
    static World* StreamRead(Stream* stream);

private:
    friend struct WorldAccess;
    friend class WorldSector;
    World() = default;
    ~World() = default;

    BBox m_box;
    V3d m_origin;
    uint32_t m_flags = WorldPositions;
    int32_t m_renderOrder = WorldRenderFrontToBack;
    std::vector<WorldSector*, Allocator<WorldSector*>> m_sectors;
    std::vector<WorldNode, Allocator<WorldNode>> m_nodes;
    // Per node, the box of the sector boxes below it and the lowest sector
    // index below it (empty when a sector's box is not an ordered box): the
    // bounds of the nearest-sector search, and what the walks of a box skip.
    struct NodeBounds {
        BBox box;
        size_t firstSector;
    };
    std::vector<NodeBounds, Allocator<NodeBounds>> m_nodeBounds;
    std::vector<Material*, Allocator<Material*>> m_materials;
    std::vector<Clump*, Allocator<Clump*>> m_clumps;
    std::vector<Atomic*, Allocator<Atomic*>> m_atomics;
    std::vector<Light*, Allocator<Light*>> m_lights;
    std::vector<Camera*, Allocator<Camera*>> m_cameras;
    SectorRenderCallback m_sectorRender = &WorldSector::DefaultRender;
    PvsState* m_pvs = nullptr;
    WorldRenderPass* m_renderPass = nullptr;  // the atomics met by sectors, while Render runs
    AtomicIndex* m_atomicIndex = nullptr;     // made by the first atomic query (atomicindex.h)
    SectorIndex* m_sectorIndex = nullptr;     // made by the first box query (sectorindex.h)
    uint64_t m_serial = 0;                    // unique to this world in the process
};

// The render device's drawing of one sector's triangles (through the world
// sector pipeline); the kit draws none without one.
void SetWorldSectorRenderer(WorldSector* (*renderer)(WorldSector* sector));

}  // namespace kit
