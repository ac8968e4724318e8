/*
 * Turns boxes, frames, geometries and world sectors into coloured lines. A drawing takes its
 * vertices from the frame pool, fills them through SetVertex and hands them with 16-bit indices to
 * DrawIndexed, which transforms, draws and closes the batch. Wireframes and meshes share one index
 * buffer, so each must be submitted before the next one fills it. The lookups at the end of the
 * file test for null and range, and the install function puts three of the drawings into the scene
 * hook table.
 */
#include "w3ddebugdraw.h"

#include "bklink.h"
#include "w3drenderstate.h"
#include "w3dscenehooks.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/immediate.h"
#include "kit/matrix.h"
#include "kit/world.h"

#include <cmath>
#include <cstdint>
#include <vector>

BK_LINK_HOOK(w3ddebugdraw)

namespace {

constexpr kit::Rgba kWhite{255, 255, 255, 255};
constexpr kit::Rgba kRed{255, 0, 0, 255};
constexpr kit::Rgba kGreen{0, 255, 0, 255};
constexpr kit::Rgba kBlue{0, 0, 255, 255};
constexpr kit::Rgba kDarkGrey{32, 32, 32, 255};

// Index lists of the wireframes and meshes. Debug drawing runs on the main
// thread only; the buffer grows to the largest drawing and is then reused, so
// steady drawing allocates nothing.
std::vector<uint16_t>& IndexBuffer()
{
    static std::vector<uint16_t> indices;
    return indices;
}

// Null when the pool is short, so the result must be tested before it is filled.
kit::Im3DVertex* TakeVertices(BkUInt32 count) { return static_cast<kit::Im3DVertex*>(W3dAllocFrameVertices(count)); }

void SetVertex(kit::Im3DVertex* v, BkUInt32 index, const kit::V3d& p, BkUInt32 argb)
{
    kit::Im3DVertex& out = v[index];
    // Resets the fields not set below, since pool memory may still hold values of an earlier
    // drawing.
    out = kit::Im3DVertex{};
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    out.argb = argb;
}

// Transforms the vertices, draws the indexed primitive and ends the batch.
void DrawIndexed(kit::Im3DVertex* v, BkUInt32 count, const kit::Matrix* matrix, kit::PrimType prim,
                 const uint16_t* indices, int32_t indexCount)
{
    // Im3DEnd belongs to a successful transform: it runs even when there are no indices to draw,
    // and not at all when the transform fails.
    if (kit::Im3DTransform(v, int32_t(count), matrix, 0)) {
        if (indexCount > 0)
            kit::Im3DRenderIndexedPrimitive(prim, indices, indexCount);
        kit::Im3DEnd();
    }
}

// Draws one mesh over vertices already taken and filled.
void DrawMesh(kit::Im3DVertex* v, BkUInt32 count, const kit::Matrix* matrix, kit::MeshType type,
              const kit::Mesh& mesh)
{
    // None stands for a type that is not drawn. The index list then stays empty, and DrawIndexed
    // opens and closes the batch without a draw call.
    kit::PrimType prim = kit::PrimType::None;
    switch (type) {
    case kit::MeshType::TriangleStrip: prim = kit::PrimType::PolyLine; break;
    case kit::MeshType::LineList: prim = kit::PrimType::LineList; break;
    case kit::MeshType::PolyLine: prim = kit::PrimType::PolyLine; break;
    default: break;  // triangle lists and fans are not drawn
    }
    std::vector<uint16_t>& indices = IndexBuffer();
    indices.clear();
    if (prim != kit::PrimType::None && mesh.indices) {
        for (uint32_t i = 0; i < mesh.indexCount; ++i) {
            if (mesh.indices[i] >= count)
                return;  // an index past the vertices: the mesh is not drawn
            indices.push_back(uint16_t(mesh.indices[i]));
        }
    }
    // With an empty list data() may be null, which does no harm because DrawIndexed reads the
    // indices only when the count is above 0.
    DrawIndexed(v, count, matrix, prim, indices.data(), int32_t(indices.size()));
}

// Draws for the frames below the given one, not for that frame itself. When the pool is short a
// child loses its axes, but the walk still goes on into its children.
void DrawAxes(kit::Frame* frame)
{
    const BkUInt32 white = W3dPackArgb(kWhite);
    for (kit::Frame* child = frame->FirstChild(); child; child = child->NextSibling()) {
        if (kit::Im3DVertex* v = TakeVertices(4)) {
            SetVertex(v, 0, {0, 0, 0}, white);
            SetVertex(v, 1, {15, 0, 0}, W3dPackArgb(kRed));
            SetVertex(v, 2, {0, 15, 0}, W3dPackArgb(kGreen));
            SetVertex(v, 3, {0, 0, 15}, W3dPackArgb(kBlue));
            // Three lines from the shared white vertex 0 to the red, green and blue ends.
            static const uint16_t lines[] = {0, 1, 0, 2, 0, 3};
            DrawIndexed(v, 4, child->GetLTM(), kit::PrimType::LineList, lines, 6);
        }
        DrawAxes(child);
    }
}

void DrawLinks(kit::Frame* frame)
{
    for (kit::Frame* child = frame->FirstChild(); child; child = child->NextSibling()) {
        // The parent's origin in the child's space: the inverse of the
        // child's modelling matrix applied to the origin.
        kit::Matrix inverse;
        if (kit::MatrixInvert(&inverse, *child->GetMatrix())) {
            if (kit::Im3DVertex* v = TakeVertices(2)) {
                SetVertex(v, 0, {0, 0, 0}, W3dPackArgb(kDarkGrey));
                // For a child moved by (5, 0, 0) without rotation, the inverse takes the origin to
                // (-5, 0, 0). The child's world matrix then carries that point back to the
                // parent's origin. A matrix that cannot be inverted gives no line, but the frames
                // below are still visited.
                SetVertex(v, 1, kit::V3dTransformPoint({0, 0, 0}, inverse), W3dPackArgb(kWhite));
                static const uint16_t line[] = {0, 1};
                DrawIndexed(v, 2, child->GetLTM(), kit::PrimType::LineList, line, 2);
            }
        }
        DrawLinks(child);
    }
}

}  // namespace

void W3dDebugDrawBox(const kit::V3d& a, const kit::V3d& b, kit::Rgba colour, const kit::Matrix* matrix)
{
    // Eight corners and four marker vertices. They are taken before the render state is touched,
    // so a short pool changes nothing.
    kit::Im3DVertex* v = TakeVertices(12);
    if (!v)
        return;
    // The raster state stays at 0 after the call. The other drawings here do not set it
    // themselves.
    W3dSetRenderState(kit::rsTextureRaster, 0);

    const BkUInt32 argb = W3dPackArgb(colour);
    // The bits of a corner's index choose its coordinates: bit 0 takes a.y instead of b.y, bit 1
    // a.x instead of b.x, bit 2 a.z instead of b.z. The line list below depends on this numbering.
    // The corners a and b may come in either order.
    SetVertex(v, 0, {b.x, b.y, b.z}, argb);
    SetVertex(v, 1, {b.x, a.y, b.z}, argb);
    SetVertex(v, 2, {a.x, b.y, b.z}, argb);
    SetVertex(v, 3, {a.x, a.y, b.z}, argb);
    SetVertex(v, 4, {b.x, b.y, a.z}, argb);
    SetVertex(v, 5, {b.x, a.y, a.z}, argb);
    SetVertex(v, 6, {a.x, b.y, a.z}, argb);
    SetVertex(v, 7, {a.x, a.y, a.z}, argb);

    // The marker is 50 units long in world space: the matrix's scale, read
    // from its right vector, is divided out (a degenerate matrix keeps 50).
    float s = 50.0f;
    if (matrix) {
        const kit::V3d& r = matrix->right;
        const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        // A right vector of length 2 gives 25, which the matrix scales back to 50. Only this one
        // vector is measured, so under uneven scaling the green and blue lines come out at other
        // lengths. Zero, infinite and NaN lengths fail the test.
        if (length > 0.0f && std::isfinite(length))
            s = 50.0f / length;
    }
    SetVertex(v, 8, {0, 0, 0}, W3dPackArgb(kWhite));
    SetVertex(v, 9, {s, 0, 0}, W3dPackArgb(kRed));
    SetVertex(v, 10, {0, s, 0}, W3dPackArgb(kGreen));
    SetVertex(v, 11, {0, 0, s}, W3dPackArgb(kBlue));

    // Fifteen lines: four edges at b.z, four at a.z, four joining the two faces, then the three
    // marker lines from vertex 8. The ends of each box edge differ in exactly one index bit.
    static const uint16_t lines[] = {0, 1, 0, 2, 1, 3, 2, 3, 4, 5, 4, 6, 5, 7, 6, 7,
                                     0, 4, 1, 5, 2, 6, 3, 7, 8, 9, 8, 10, 8, 11};
    DrawIndexed(v, 12, matrix, kit::PrimType::LineList, lines, int32_t(sizeof lines / sizeof lines[0]));
}

void W3dDebugDrawAtomicWireframe(kit::Atomic* atomic, kit::Rgba colour)
{
    if (!atomic)
        return;
    kit::Geometry* geometry = atomic->GetGeometry();
    kit::Frame* frame = atomic->GetFrame();
    if (!geometry || !frame)
        return;
    const kit::MorphTarget* target = geometry->GetMorphTarget(0);
    const kit::Triangle* triangles = geometry->GetTriangles();
    const int vertexCount = geometry->VertexCount();
    const int triangleCount = geometry->TriangleCount();
    if (!target || !target->positions || !triangles || vertexCount <= 0 || triangleCount <= 0)
        return;

    // Taken only after all the tests above, so an atomic that cannot be drawn uses up nothing of
    // the pool.
    kit::Im3DVertex* v = TakeVertices(BkUInt32(vertexCount));
    if (!v)
        return;
    const BkUInt32 argb = W3dPackArgb(colour);
    for (int i = 0; i < vertexCount; ++i)
        SetVertex(v, BkUInt32(i), target->positions[i], argb);

    std::vector<uint16_t>& indices = IndexBuffer();
    indices.clear();
    for (int t = 0; t < triangleCount; ++t) {
        const uint32_t* k = triangles[t].v;
        if (k[0] >= uint32_t(vertexCount) || k[1] >= uint32_t(vertexCount) || k[2] >= uint32_t(vertexCount))
            continue;  // a damaged triangle is left out
        // Triangle (4, 7, 9) becomes 4-7, 4-9 and 7-9. An edge shared by two triangles is drawn
        // twice.
        indices.insert(indices.end(), {uint16_t(k[0]), uint16_t(k[1]), uint16_t(k[0]), uint16_t(k[2]),
                                       uint16_t(k[1]), uint16_t(k[2])});
    }
    DrawIndexed(v, BkUInt32(vertexCount), frame->GetLTM(), kit::PrimType::LineList, indices.data(),
                int32_t(indices.size()));
}

BkInt32 W3dDebugDrawGeometryMesh(kit::Rgba colour, const kit::Matrix* matrix, kit::Geometry* geometry,
                                 BkInt32 mesh, BkInt32 morphTarget)
{
    // A null geometry gives a null header and leaves at the next test, so the geometry calls
    // further down have an object to work on.
    const kit::MeshHeader* header = W3dGetGeometryMeshHeader(geometry);
    // The negative test must come before the cast, which would turn -1 into a very large index.
    if (!header || mesh < 0 || BkUInt32(mesh) >= header->meshCount || !header->meshes)
        return 0;
    const kit::MorphTarget* target = geometry->GetMorphTarget(morphTarget);
    const int vertexCount = geometry->VertexCount();
    if (!target || !target->positions || vertexCount <= 0)
        return 0;

    kit::Im3DVertex* v = TakeVertices(BkUInt32(vertexCount));
    if (!v)
        return 1;  // the pool is short this frame
    const BkUInt32 argb = W3dPackArgb(colour);
    for (int i = 0; i < vertexCount; ++i)
        SetVertex(v, BkUInt32(i), target->positions[i], argb);
    DrawMesh(v, BkUInt32(vertexCount), matrix, header->type, header->meshes[mesh]);
    return 1;
}

BkInt32 W3dDrawSectorMesh(kit::Rgba colour, kit::WorldSector* sector, BkInt32 mesh)
{
    const kit::MeshHeader* header = W3dGetSectorMeshHeader(sector);
    if (!header || mesh < 0 || BkUInt32(mesh) >= header->meshCount || !header->meshes)
        return 0;
    const kit::V3d* positions = sector->GetVertices();
    const int vertexCount = sector->VertexCount();
    if (!positions || vertexCount <= 0)
        return 0;

    kit::Im3DVertex* v = TakeVertices(BkUInt32(vertexCount));
    // As for a geometry mesh, 0 is kept for something missing. A caller that steps through the
    // meshes until it gets 0 is not stopped early by a short pool.
    if (!v)
        return 1;
    const BkUInt32 argb = W3dPackArgb(colour);
    for (int i = 0; i < vertexCount; ++i)
        SetVertex(v, BkUInt32(i), positions[i], argb);
    DrawMesh(v, BkUInt32(vertexCount), nullptr, header->type, header->meshes[mesh]);
    return 1;
}

void W3dDrawFrameAxes(kit::Clump* clump)
{
    if (clump && clump->GetFrame())
        DrawAxes(clump->GetFrame());
}

void W3dDrawFrameLinks(kit::Clump* clump)
{
    if (clump && clump->GetFrame())
        DrawLinks(clump->GetFrame());
}

void W3dBrightenColour(kit::Rgba& colour)
{
    // The cast keeps the low eight bits: 250 becomes 260 and is stored as 4, so repeated calls
    // cycle through the shades.
    colour.r = BkUInt8(colour.r + 10);
    colour.g = BkUInt8(colour.g + 10);
    colour.b = BkUInt8(colour.b + 10);
}

const kit::MeshHeader* W3dGetGeometryMeshHeader(kit::Geometry* geometry)
{
    return geometry ? geometry->GetMeshHeader() : nullptr;
}

BkInt32 W3dCountGeometryMeshes(kit::Geometry* geometry)
{
    const kit::MeshHeader* header = W3dGetGeometryMeshHeader(geometry);
    return header ? BkInt32(header->meshCount) : 0;
}

const kit::Mesh* W3dGetGeometryMesh(kit::Geometry* geometry, BkInt32 index)
{
    const kit::MeshHeader* header = W3dGetGeometryMeshHeader(geometry);
    if (!header || !header->meshes || index < 0 || BkUInt32(index) >= header->meshCount)
        return nullptr;
    // Points into the header's own array, so it must not be used after the header is gone.
    return &header->meshes[index];
}

const kit::MeshHeader* W3dGetSectorMeshHeader(kit::WorldSector* sector)
{
    return sector ? sector->GetMeshHeader() : nullptr;
}

BkInt32 W3dCountSectorMeshes(kit::WorldSector* sector)
{
    const kit::MeshHeader* header = W3dGetSectorMeshHeader(sector);
    return header ? BkInt32(header->meshCount) : 0;
}

const kit::Mesh* W3dGetSectorMesh(kit::WorldSector* sector, BkInt32 index)
{
    const kit::MeshHeader* header = W3dGetSectorMeshHeader(sector);
    if (!header || !header->meshes || index < 0 || BkUInt32(index) >= header->meshCount)
        return nullptr;
    return &header->meshes[index];
}

BkInt32 W3dCountWorldSectors(kit::World* world) { return world ? BkInt32(world->SectorCount()) : 0; }

BkInt32 W3dCountWorldLights(kit::World* world)
{
    if (!world)
        return 0;
    BkInt32 count = 0;
    auto countOne = [](kit::Light* light, void* data) -> kit::Light* {
        ++*static_cast<BkInt32*>(data);
        return light;
    };
    // Both walks add to the same counter through the data pointer: two global and three local
    // lights give 5.
    world->ForAllGlobalLights(countOne, &count);
    world->ForAllLocalLights(countOne, &count);
    return count;
}

void W3dInstallDebugDrawHooks()
{
    W3dSceneHooks& hooks = W3dGetSceneHooks();
    // Replaces whatever the three entries held; the earlier values are not kept for the remove
    // function.
    hooks.drawBox = W3dDebugDrawBox;
    hooks.drawAtomicWireframe = W3dDebugDrawAtomicWireframe;
    hooks.drawGeometryMesh = W3dDebugDrawGeometryMesh;
}

void W3dRemoveDebugDrawHooks()
{
    W3dSceneHooks& hooks = W3dGetSceneHooks();
    // Each entry is compared first, so a hook that something else has set since the install stays
    // in place.
    if (hooks.drawBox == W3dDebugDrawBox)
        hooks.drawBox = nullptr;
    if (hooks.drawAtomicWireframe == W3dDebugDrawAtomicWireframe)
        hooks.drawAtomicWireframe = nullptr;
    if (hooks.drawGeometryMesh == W3dDebugDrawGeometryMesh)
        hooks.drawGeometryMesh = nullptr;
}
