// Plain value types of the kit: vectors, colours, spheres, boxes, and the small
// vector operations every part of the kit and the engine uses.
//
// Conventions: three floats x, y, z with y up; vectors are rows, so a point is
// transformed as p * M (see matrix.h); angles are in degrees.
#pragma once

#include <cstdint>

namespace kit {

struct V2d {
    float x = 0.0f;
    float y = 0.0f;
};

struct V3d {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Colour of four bytes, red first in memory.
struct Rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
};

// Colour of four reals in 0..1.
struct RgbaReal {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct TexCoords {
    float u = 0.0f;
    float v = 0.0f;
};

struct Sphere {
    V3d center;
    float radius = 0.0f;
};

struct BBox {
    V3d sup;  // upper corner
    V3d inf;  // lower corner
};

// Normalising a vector shorter than this gives the zero vector and length 0.
constexpr float kNormaliseEpsilon = 1e-6f;

inline V3d operator+(const V3d& a, const V3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3d operator-(const V3d& a, const V3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3d operator-(const V3d& a) { return {-a.x, -a.y, -a.z}; }
inline V3d operator*(const V3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3d operator*(float s, const V3d& a) { return {a.x * s, a.y * s, a.z * s}; }
inline bool operator==(const V3d& a, const V3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float V3dDot(const V3d& a, const V3d& b);
V3d V3dCross(const V3d& a, const V3d& b);
float V3dLength(const V3d& v);
// Writes v / |v| into out and answers |v|. A vector shorter than
// kNormaliseEpsilon, or whose length is not finite (NaN, an infinite
// component, a length beyond the largest 32-bit real), is no direction: the zero vector and 0 (never
// NaN). out may be &v.
float V3dNormalize(V3d* out, const V3d& v);
V3d V3dLerp(const V3d& a, const V3d& b, float t);

}  // namespace kit
