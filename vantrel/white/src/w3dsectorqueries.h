// World-sector queries over a level's kit world: the sector at a point, and
// the sectors a sphere meets.
#pragma once

#include "kit/types.h"

#include <vector>

namespace kit {
class World;
class WorldSector;
}  // namespace kit
class W3dLevel;

// The first sector (tree order) whose box holds the point; null for a point
// outside every sector, or a level without a world.
kit::WorldSector* W3dFindSectorAtPoint(W3dLevel* level, const kit::V3d& point);
// Appends every sector whose box meets the sphere to `list`, in tree order;
// the kit's answer (the world, or null without one).
kit::World* W3dCollectSectorsInSphere(std::vector<kit::WorldSector*>* list, W3dLevel* level,
                                      const kit::Sphere& sphere);
