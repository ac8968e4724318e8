// Inside the kit: the small software rasteriser of the PVS sampler. It draws
// world triangles into a depth buffer and an identity buffer (the sector each
// pixel shows) as seen from a viewpoint, and tests whether any pixel of a
// triangle would lie in front of what is drawn. Triangles are seen from both
// sides; a pixel belongs to a triangle when its centre lies inside or on an
// edge (a pixel too many is harmless: visibility errs towards visible).
#pragma once

#include "kit/memory.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

class SectorRaster {
public:
    SectorRaster(int width, int height);

    // Starts a view from `eye` along the unit axes right, up and at (a
    // 90-degree square view window: the screen mapping of viewmath.h with a
    // view window of (1, 1)), clipped at the two distances; clears both
    // buffers.
    void Begin(const V3d& eye, const V3d& right, const V3d& up, const V3d& at, float nearClip, float farClip);
    // Draws a triangle where it is nearer than what is drawn, with its id and
    // whether its back ((b - a) x (c - a) pointing away from the eye) faces
    // the eye.
    void Draw(const V3d& a, const V3d& b, const V3d& c, int32_t id);
    // Whether a pixel of the triangle lies clearly in front of what is drawn
    // (by more than a thousandth of its distance); draws nothing.
    bool Test(const V3d& a, const V3d& b, const V3d& c);
    // The ids drawn, row by row from the top; -1 where nothing is.
    const int32_t* Ids() const { return m_ids.data(); }
    // Per pixel, 1 where a back face was drawn.
    const uint8_t* Backs() const { return m_back.data(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    struct Projected {
        double x, y, w;  // pixels, 1 / distance
    };
    // Clips the triangle against the near plane and calls `f` with each
    // projected triangle of what is left; f answers true to stop.
    template <class F>
    bool ForEachClipped(const V3d& a, const V3d& b, const V3d& c, F&& f);
    // Visits the pixels of a projected triangle with their 1 / distance;
    // `f(index, w)` answers true to stop.
    template <class F>
    bool Scan(const Projected& p0, const Projected& p1, const Projected& p2, F&& f);

    int m_width;
    int m_height;
    V3d m_eye, m_right, m_up, m_at;
    float m_near = 1.0f;
    double m_minW = 0.0;  // 1 / far
    std::vector<float, Allocator<float>> m_depth;  // 1 / distance; 0 where nothing is
    std::vector<int32_t, Allocator<int32_t>> m_ids;
    std::vector<uint8_t, Allocator<uint8_t>> m_back;
};

}  // namespace kit
