// Inside the kit: a grid of cells over a world's box in x and z, its cells
// about square; the cells at its edges hold what lies beyond it. The world's
// indexes (atomics, sectors) file what they keep under its cells.
#pragma once

#include "kit/types.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kit {

struct CellGrid {
    V3d origin{0.0f, 0.0f, 0.0f};
    float scale = 0.0f;  // cells per unit
    int cellsX = 1, cellsZ = 1;

    // Over the box, at most `along` cells along its longer side (one cell
    // for a box that is no finite one).
    void Fit(const BBox& box, int along)
    {
        const float sx = box.sup.x - box.inf.x, sz = box.sup.z - box.inf.z;
        const float side = std::fmax(sx, sz) / float(along);
        origin = box.inf;
        cellsX = cellsZ = 1;
        scale = 0.0f;
        if (std::isfinite(box.inf.x) && std::isfinite(box.inf.z) && std::isfinite(side) && side > 0.0f) {
            cellsX = std::clamp(int(std::ceil(sx / side)), 1, along);
            cellsZ = std::clamp(int(std::ceil(sz / side)), 1, along);
            scale = 1.0f / side;
        }
    }
    int CellX(float x) const { return Clamped((x - origin.x) * scale, cellsX); }
    int CellZ(float z) const { return Clamped((z - origin.z) * scale, cellsZ); }
    size_t Count() const { return size_t(cellsX) * size_t(cellsZ); }
    size_t Cell(int x, int z) const { return size_t(x) * size_t(cellsZ) + size_t(z); }

private:
    static int Clamped(float f, int cells)
    {
        if (!(f > 0.0f))
            return 0;
        return f >= float(cells) ? cells - 1 : int(f);
    }
};

}  // namespace kit
