// Debug line drawing: boxes, frame axes and links, atomic wireframes and
// single meshes of a geometry or a world sector, drawn as coloured 3D lines in
// the kit's immediate mode inside the camera update that is running.
//
// Every drawing takes its vertices from the renderer's frame vertex pool
// (W3dAllocFrameVertices) and is skipped, whole, when the pool cannot supply
// them; nothing is allocated per drawing. Colours are RGBA bytes, stored in
// the vertices as ARGB words.
//
// The scene nodes reach the box, wireframe and mesh drawings through
// W3dDrawBox, W3dDrawAtomicWireframe and W3dDrawGeometryMesh of
// w3dscenehooks.h; the renderer joins those entry points to the functions
// below (W3dInstallDebugDrawHooks) when it starts.
#pragma once

#include "bktypes.h"
#include "kit/types.h"

namespace kit {
class Atomic;
class Clump;
class Geometry;
class World;
class WorldSector;
struct Matrix;
struct Mesh;
struct MeshHeader;
}  // namespace kit

// The 12 edges of the box between corners a and b, plus an axis marker at the
// origin (white to red, green and blue ends, 50 units long in world space),
// placed by the matrix (or none). 12 vertices.
void W3dDebugDrawBox(const kit::V3d& a, const kit::V3d& b, kit::Rgba colour, const kit::Matrix* matrix);
// The three edges of every triangle of the atomic's geometry (morph target 0),
// placed by the atomic frame's world matrix. Nothing without geometry,
// positions, triangles or frame. One vertex per geometry vertex.
void W3dDebugDrawAtomicWireframe(kit::Atomic* atomic, kit::Rgba colour);
// One mesh of a geometry, with the positions of the morph target, placed by
// the matrix: triangle strips as a polyline, line lists and polylines as they
// are, other types (triangle lists, fans) not at all. 1 when drawn (or drawn
// nothing by its type) or the pool was short, 0 when the geometry, mesh or
// morph target is missing.
BkInt32 W3dDebugDrawGeometryMesh(kit::Rgba colour, const kit::Matrix* matrix, kit::Geometry* geometry, BkInt32 mesh,
                                 BkInt32 morphTarget);

// One mesh of a world sector, in world coordinates; as W3dDebugDrawGeometryMesh.
BkInt32 W3dDrawSectorMesh(kit::Rgba colour, kit::WorldSector* sector, BkInt32 mesh);
// The axes (15 units: red x, green y, blue z from a white origin) of every
// frame below the clump's frame, depth first.
void W3dDrawFrameAxes(kit::Clump* clump);
// A line from every frame below the clump's frame (dark grey end) to its
// parent's origin (white end), depth first.
void W3dDrawFrameLinks(kit::Clump* clump);
// Adds 10 to red, green and blue, each wrapping at 256; alpha unchanged.
void W3dBrightenColour(kit::Rgba& colour);

// Counting and lookup over the kit's meshes, sectors and lights (0 or null for
// a null object or an index out of range).
BkInt32 W3dCountGeometryMeshes(kit::Geometry* geometry);
const kit::Mesh* W3dGetGeometryMesh(kit::Geometry* geometry, BkInt32 index);
const kit::MeshHeader* W3dGetGeometryMeshHeader(kit::Geometry* geometry);
BkInt32 W3dCountSectorMeshes(kit::WorldSector* sector);
const kit::Mesh* W3dGetSectorMesh(kit::WorldSector* sector, BkInt32 index);
const kit::MeshHeader* W3dGetSectorMeshHeader(kit::WorldSector* sector);
BkInt32 W3dCountWorldSectors(kit::World* world);
// Both of the world's light lists: the global (ambient, directional) and the
// local (point, spot) lights.
BkInt32 W3dCountWorldLights(kit::World* world);

// Joins the scene-node entry points (box, wireframe, mesh) to the drawings
// above; the remove form takes out only what this installed.
void W3dInstallDebugDrawHooks();
void W3dRemoveDebugDrawHooks();
