// The headless device's software rasteriser: clip-space triangles, lines and
// points into RGBA byte rasters with a float depth buffer, following the
// rules the OpenGL device gets from the hardware (pixel centres at +0.5, the
// top-left fill rule, perspective-correct colours, texture coordinates and
// fog, depth test less-or-equal, the eleven blend factors, alpha-zero
// fragments dropped while blending).
#pragma once

#include "kit/device.h"

#include <cstdint>
#include <vector>

namespace gl {

struct SoftTexture {
    const uint8_t* rgba = nullptr;  // level 0, RGBA bytes, top row first
    int32_t width = 0;
    int32_t height = 0;
};

// The states a draw uses, resolved from the kit's render states.
struct DrawStates {
    const kit::Raster* texture = nullptr;
    int32_t addressU = kit::AddressWrap;
    int32_t addressV = kit::AddressWrap;
    int32_t filter = kit::FilterLinear;
    int32_t srcBlend = kit::BlendSrcAlpha;
    int32_t destBlend = kit::BlendInvSrcAlpha;
    bool zTest = true;
    bool zWrite = true;
    bool vertexAlpha = false;
    int32_t cull = kit::CullClockwise;
    bool fogEnable = false;
    int32_t fogType = kit::FogLinear;
    float fogDensity = 1.0f;
    uint32_t fogColour = 0;
    uint32_t borderColour = 0;
};

struct SoftTarget {
    uint8_t* colour = nullptr;  // RGBA bytes
    float* depth = nullptr;     // may be null
    int32_t width = 0;          // of the whole raster
    int32_t height = 0;
    int32_t vpX = 0, vpY = 0, vpW = 0, vpH = 0;  // viewport
};

// A vertex after transformation: clip position, colour (0..1), texture
// coordinates and fog factor (1 = no fog).
struct ClipVertex {
    float x = 0, y = 0, z = 0, w = 1;
    float r = 1, g = 1, b = 1, a = 1;
    float u = 0, v = 0;
    float fog = 1;
};

class SoftRasteriser {
public:
    void SetTarget(const SoftTarget& target) { m_target = target; }
    void SetStates(const DrawStates& states, const SoftTexture* texture, float fogStart, float fogEnd);

    // Assembles and draws a primitive list (indices already checked).
    void Draw(kit::PrimType prim, const ClipVertex* vertices, int32_t count, const uint32_t* indices,
              int32_t indexCount);

    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
    void Line(const ClipVertex& a, const ClipVertex& b);
    void Point(const ClipVertex& a);

    // The fog factor at camera distance d under the current states.
    float FogFactor(float d) const;

private:
    struct ScreenVertex {
        float x, y, z, invW;
        float attr[7];  // r, g, b, a, u, v, fog, each divided by w
    };
    bool ToScreen(const ClipVertex& c, ScreenVertex& s) const;
    void RasterTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);
    void Fragment(int32_t x, int32_t y, float z, const float* attr);
    void Sample(float u, float v, float* out) const;
    void Texel(int32_t x, int32_t y, float* out) const;

    SoftTarget m_target;
    DrawStates m_states;
    SoftTexture m_texture;
    bool m_textured = false;
    float m_fogStart = 5.0f, m_fogEnd = 10.0f;
};

// Clears a rectangle of a target.
void SoftClear(const SoftTarget& target, uint32_t argb, int32_t flags);

}  // namespace gl
