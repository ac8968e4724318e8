// Worlds through the render device's pipelines. InstallWorldRendering (done
// by InstallDevice) makes the default sector render draw a sector through the
// default world-sector pipeline with the kit's sector instance reader (the
// sector's world-space vertices, normals, prelit colours and first texture
// set as the world's flags say, and its meshes with their materials), gives
// the lighting nodes the world's lights that reach a sector or an atomic, and
// gives "PVSWorldSector.csl" the PVS's sector test.
#pragma once

#include "kit/packet.h"

namespace kit {

class WorldSector;

bool ReadWorldSectorInstance(void* sector, InstanceSource& out);
// The lights of the sector's world that light the world (flag 2): ambient and
// directional ones, and positioned ones whose radius reaches the sector.
void EnumerateWorldSectorLights(void* sector, std::vector<LightSample>& out);
// The lights of the atomic's world that light atomics (flag 1): ambient and
// directional ones, and positioned ones whose radius reaches the atomic's
// bounding sphere. None for an atomic in no world.
void EnumerateAtomicLights(void* atomic, std::vector<LightSample>& out);
WorldSector* RenderSectorThroughPipeline(WorldSector* sector);
void InstallWorldRendering();

}  // namespace kit
