// The potentially visible set of a world: for every sector, the sectors that
// can be seen from somewhere inside it. It is made by sampling (PvsCreate),
// grown by single viewpoints (PvsAddViewpoint), saved inside the world's
// stream, and used while the world renders: hooked, it keeps the sectors that
// cannot be seen from the view position away from the sector render callback.
//
// Sampling: from points spread over each sector's box, the world is drawn in
// the six directions of a cube by the kit's own software rasteriser (a
// 90-degree view of width x height pixels each, between the near and far
// distances). A sector is visible from the point when one of its triangles
// shows in a pixel, or when a pixel of its box lies in front of what was
// drawn there (so sectors of open space count too). A sector always sees
// itself. docs/kit.md gives the details.
#pragma once

#include "kit/types.h"

namespace kit {

class Atomic;
class Raster;
class World;
class WorldSector;
struct Matrix;

struct PvsSampling {
    int width = 320;  // pixels of each view
    int height = 200;
    float nearClip = 10.0f;
    float farClip = 10000.0f;
    // Points per sector: (depth + 1) along each axis of its box, at the
    // centres of that grid's cells (0 is the box's centre; at most 8).
    int depth = 2;
};

using PvsSectorCallback = WorldSector* (*)(WorldSector* sector, void* data);

bool PvsHasData(const World* world);
// Samples every sector of the world (replacing any PVS data it has). The
// callback is called for each sector once its samples are taken, in sector
// order; answering null ends the creation, which then leaves the world
// without PVS data. Null on bad sampling values (a size below 1, a near
// distance not above 0, a far one not above the near one).
World* PvsCreate(World* world, const PvsSampling& sampling, PvsSectorCallback callback, void* data);
// The same with the sampling size of a camera raster (the PVS draws with the
// kit's own rasteriser, so only the raster's width and height are used; the
// depth raster may be null). Null without a camera raster.
World* PvsCreate(World* world, Raster* camera, Raster* depth, float nearClip, float farClip, int samplingDepth,
                 PvsSectorCallback callback, void* data);
// Adds what can be seen from the viewpoint's position to the sectors that
// hold the position (the visible sets only grow). Null without PVS data,
// without a viewpoint, with bad sampling values, or for a position outside
// every sector.
World* PvsAddViewpoint(World* world, const PvsSampling& sampling, const Matrix* viewpoint);
World* PvsAddViewpoint(World* world, Raster* camera, Raster* depth, float nearClip, float farClip,
                       const Matrix* viewpoint);
// Drops the PVS data (unhooking first). Null when there is none.
World* PvsDestroy(World* world);

// Hooking puts the PVS test in front of the world's sector render callback
// (the callback in place is kept and called for visible sectors); unhooking
// puts it back. Null without PVS data.
World* PvsHook(World* world);
World* PvsUnhook(World* world);
bool PvsIsHooked(const World* world);

// The point the visibility tests see from: the first sector (tree order) that
// holds it is the view sector. A point outside every sector sees everything.
World* PvsSetViewPosition(World* world, const V3d& position);
// -1 without a view sector.
int PvsViewSector(const World* world);
// Whether the sector can be seen from the view position; true for worlds
// without PVS data.
bool PvsSectorVisible(const WorldSector* sector);
// Whether one of the sectors the atomic's bounding sphere touches (the nearest
// sector when it touches none) can be seen; true outside a world with PVS
// data.
bool PvsAtomicVisible(Atomic* atomic);

}  // namespace kit
