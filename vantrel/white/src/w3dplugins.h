// The engine's data inside kit objects (kit plug-ins):
// - the atomic owner (0x123401): the scene object an atomic belongs to (a
//   scene node or a billboard) and its collision word; never streamed;
// - the world-sector data (0x123402) and geometry data (0x123406): one
//   triangle data word per triangle and one word per vertex, streamed with
//   the sector or geometry (docs/formats.md gives the chunk).
// The material data (0x123403) is in w3dmaterialdata.h.
//
// Registration happens once per kit start, through the renderer's plug-in
// list (rendererplugininitlist.h); until then the accessors answer null or 0.
#pragma once

#include "bktypes.h"

namespace kit {
class Atomic;
class Clump;
class Geometry;
class WorldSector;
}  // namespace kit

class W3dBase;

constexpr BkUInt32 kW3dAtomicOwnerPluginId = 0x123401;
constexpr BkUInt32 kW3dSectorDataPluginId = 0x123402;
constexpr BkUInt32 kW3dGeometryDataPluginId = 0x123406;

// The triangle data word.
constexpr BkUInt32 kW3dTriangleLogicalMaterialMask = 0xFFu;      // bits 0-7
constexpr BkUInt32 kW3dTriangleBillboardKindShift = 8;           // bits 8-15
constexpr BkUInt32 kW3dTriangleBillboardSeedShift = 16;          // bits 16-20
constexpr BkUInt32 kW3dTriangleBillboardPlacementShift = 21;     // bits 21-23

// The collision word's bits: which queries against atomics meet the atomic.
// An atomic whose word is 0 takes part in none of them.
// - solid: every query (line queries, ray casts, scene contacts);
// - camera: only the line queries that ask for it (the camera's line of
//   sight): a camera-only collision set, which characters, shots and the
//   ground queries pass through.
constexpr BkUInt32 kW3dCollisionSolid = 0x1;
constexpr BkUInt32 kW3dCollisionCamera = 0x2;

struct W3dAtomicOwnerData {
    W3dBase* owner;       // null when none
    BkUInt32 collision;   // the collision bits above
};

struct W3dTriangleData {
    BkUInt32* triangleWords;  // one per triangle, null without triangles
    BkUInt32* vertexWords;    // one per vertex, null without vertices
};

// Each answers 1 on success, 0 when the kit refuses (or gives the stream
// callbacks another offset than the block's).
BkInt32 W3dAtomicOwnerRegister();
BkInt32 W3dSectorDataRegister();
BkInt32 W3dGeometryDataRegister();

// The blocks (null before registration).
W3dAtomicOwnerData* W3dGetAtomicOwnerData(kit::Atomic* atomic);
W3dTriangleData* W3dGetSectorData(kit::WorldSector* sector);
W3dTriangleData* W3dGetGeometryData(kit::Geometry* geometry);

W3dBase* W3dGetAtomicOwner(kit::Atomic* atomic);
void W3dSetAtomicOwner(kit::Atomic* atomic, W3dBase* owner);
BkUInt32 W3dGetAtomicCollision(kit::Atomic* atomic);
void W3dSetAtomicCollision(kit::Atomic* atomic, BkUInt32 collision);
// Whether only the queries that ask for camera-only sets meet the atomic
// (its word has the camera bit and not the solid one).
bool W3dIsCameraOnlyAtomic(kit::Atomic* atomic);
// Stores the owner in every atomic of the clump; answers the clump.
kit::Clump* W3dSetClumpOwner(kit::Clump* clump, W3dBase* owner);

// Bits 0-7 of a triangle's word (0 without data or for an index outside
// the object).
BkUInt32 W3dGetTriangleLogicalMaterial(kit::Geometry* geometry, BkInt32 triangle);
BkUInt32 W3dGetTriangleLogicalMaterial(kit::WorldSector* sector, BkInt32 triangle);
// The address of a triangle's word (null without data or outside the object).
BkUInt32* W3dGetTriangleWord(kit::Geometry* geometry, BkInt32 triangle);
BkUInt32* W3dGetTriangleWord(kit::WorldSector* sector, BkInt32 triangle);

// Marks the atomic's owner drawn for this frame: its visible flag 1 and, for
// a scene node, its drawn counter 1. Nothing without an owner.
void W3dMarkAtomicOwnerVisible(kit::Atomic* atomic);
