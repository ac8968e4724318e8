// A long winding corridor of path-finder zones, for the path finder's tests
// and bench: rows of 100 x 100 zones joined end to end, each row running the
// other way from the one before and joined to it by one zone at its end, the
// rows 100 units apart (walls between them), so that a path from one end to
// the other turns at every row and its straightening tries many points. The
// row length, zone size and wall thickness may be chosen.
#pragma once

#include "grastarpathfinder.h"

#include <vector>

namespace windingcorridor {

constexpr int kZonesPerRow = 10;
constexpr int kSize = 100;

// About `count` zones (whole rows: a multiple of perRow + 1, less the last
// row's joining zone), the first at the origin's corner; zone 0 starts the
// corridor and the last zone ends it. Zones are `size` square, the rows
// `gap` apart (the walls between them `gap` thick).
inline std::vector<GrAStarPathfinder::Zone> Make(int count, int perRow = kZonesPerRow, int size = kSize,
                                                 int gap = kSize)
{
    using Zone = GrAStarPathfinder::Zone;
    using Portal = GrAStarPathfinder::Portal;
    std::vector<Zone> zones;
    auto add = [&](int xMin, int zMin) {
        Zone zone;
        zone.xMin = xMin;
        zone.zMin = zMin;
        zone.xMax = xMin + size;
        zone.zMax = zMin + size;
        zones.push_back(zone);
        return int(zones.size()) - 1;
    };
    auto join = [&](int a, int b, int x0, int z0, int x1, int z1) {
        zones[size_t(a)].portals.push_back(Portal{x0, z0, x1, z1, b});
        zones[size_t(b)].portals.push_back(Portal{x0, z0, x1, z1, a});
    };
    const int rows = count / (perRow + 1) + 1;
    int previous = -1;
    for (int row = 0; row < rows; ++row) {
        const int z = row * (size + gap);
        for (int i = 0; i < perRow; ++i) {
            const int column = row % 2 == 0 ? i : perRow - 1 - i;
            const int zone = add(column * size, z);
            if (previous >= 0) {
                if (i == 0)  // from the joining zone below
                    join(previous, zone, column * size, z, (column + 1) * size, z);
                else {
                    const int edge = row % 2 == 0 ? column * size : (column + 1) * size;
                    join(previous, zone, edge, z, edge, z + size);
                }
            }
            previous = zone;
        }
        if (row + 1 < rows) {
            // The joining zone fills the wall's thickness at the row's end.
            const int column = row % 2 == 0 ? perRow - 1 : 0;
            const int zone = int(zones.size());
            Zone joining;
            joining.xMin = column * size;
            joining.xMax = (column + 1) * size;
            joining.zMin = z + size;
            joining.zMax = z + size + gap;
            zones.push_back(joining);
            join(previous, zone, column * size, z + size, (column + 1) * size, z + size);
            previous = zone;
        }
    }
    return zones;
}

// A point in the middle of a zone.
inline kit::V3d Middle(const GrAStarPathfinder::Zone& zone)
{
    return kit::V3d{float(zone.xMin + zone.xMax) / 2.0f, 0.0f, float(zone.zMin + zone.zMax) / 2.0f};
}

}  // namespace windingcorridor
