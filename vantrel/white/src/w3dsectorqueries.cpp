/*
 * Finds the kit world sectors that a point or a sphere touches in a level. Both queries resolve
 * the level to its kit world, fill in an intersection and let the world call back per sector.
 * Results travel through the untyped data pointer, because a lambda passed as a plain function
 * pointer cannot capture.
 */
#include "w3dsectorqueries.h"

#include "bklink.h"
#include "w3dlevel.h"
#include "w3dworld.h"

#include "kit/collision.h"
#include "kit/world.h"

BK_LINK_HOOK(w3dsectorqueries)

namespace {

kit::World* LevelKitWorld(W3dLevel* level)
{
    W3dWorld* world = level ? level->GetWorld() : nullptr;
    return world ? world->GetKitWorld() : nullptr;
}

}  // namespace

kit::WorldSector* W3dFindSectorAtPoint(W3dLevel* level, const kit::V3d& point)
{
    kit::World* world = LevelKitWorld(level);
    if (!world)
        return nullptr;
    kit::Intersection intersection;
    intersection.type = kit::IntersectionType::Point;
    intersection.point = point;
    // Stays null, and is returned so, when no sector contains the point.
    kit::WorldSector* found = nullptr;
    world->ForAllSectorIntersections(
        intersection,
        [](const kit::Intersection*, kit::WorldSector* sector, void* data) -> kit::WorldSector* {
            *static_cast<kit::WorldSector**>(data) = sector;
            return nullptr;  // the first one is the answer
        },
        &found);
    return found;
}

// Sectors are appended and the list is not cleared, so a caller reusing it must empty it first.
kit::World* W3dCollectSectorsInSphere(std::vector<kit::WorldSector*>* list, W3dLevel* level,
                                      const kit::Sphere& sphere)
{
    kit::World* world = LevelKitWorld(level);
    if (!world || !list)
        return nullptr;
    kit::Intersection intersection;
    intersection.type = kit::IntersectionType::Sphere;
    intersection.sphere = sphere;
    return world->ForAllSectorIntersections(
        intersection,
        [](const kit::Intersection*, kit::WorldSector* sector, void* data) -> kit::WorldSector* {
            static_cast<std::vector<kit::WorldSector*>*>(data)->push_back(sector);
            // A non-null answer keeps the walk going, where the point query ends it with null.
            return sector;
        },
        list);
}
