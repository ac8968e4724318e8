// A long winding corridor of path-finder zones, for the path finder's tests
// and bench: rows of 100 x 100 zones joined end to end, each row running the
// other way from the one before and joined to it by one zone at its end, the
// rows 100 units apart (walls between them), so that a path from one end to
// the other turns at every row and its straightening tries many points.
#pragma once

#include "grastarpathfinder.h"

#include <vector>

namespace windingcorridor {

constexpr int kZonesPerRow = 10;
constexpr int kSize = 100;

// About `count` zones (whole rows: a multiple of kZonesPerRow + 1, less the
// last row's joining zone), the first at the origin's corner; zone 0 starts
// the corridor and the last zone ends it.
inline std::vector<GrAStarPathfinder::Zone> Make(int count)
{
    using Zone = GrAStarPathfinder::Zone;
    using Portal = GrAStarPathfinder::Portal;
    std::vector<Zone> zones;
    auto add = [&](int xMin, int zMin) {
        Zone zone;
        zone.xMin = xMin;
        zone.zMin = zMin;
        zone.xMax = xMin + kSize;
        zone.zMax = zMin + kSize;
        zones.push_back(zone);
        return int(zones.size()) - 1;
    };
    auto join = [&](int a, int b, int x0, int z0, int x1, int z1) {
        zones[size_t(a)].portals.push_back(Portal{x0, z0, x1, z1, b});
        zones[size_t(b)].portals.push_back(Portal{x0, z0, x1, z1, a});
    };
    const int rows = count / (kZonesPerRow + 1) + 1;
    int previous = -1;
    for (int row = 0; row < rows; ++row) {
        const int z = row * 2 * kSize;
        for (int i = 0; i < kZonesPerRow; ++i) {
            const int column = row % 2 == 0 ? i : kZonesPerRow - 1 - i;
            const int zone = add(column * kSize, z);
            if (previous >= 0) {
                if (i == 0)  // from the joining zone below
                    join(previous, zone, column * kSize, z, (column + 1) * kSize, z);
                else {
                    const int edge = row % 2 == 0 ? column * kSize : (column + 1) * kSize;
                    join(previous, zone, edge, z, edge, z + kSize);
                }
            }
            previous = zone;
        }
        if (row + 1 < rows) {
            const int column = row % 2 == 0 ? kZonesPerRow - 1 : 0;
            const int zone = add(column * kSize, z + kSize);
            join(previous, zone, column * kSize, z + kSize, (column + 1) * kSize, z + kSize);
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
