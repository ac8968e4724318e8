// A small scene drawn through the kit on whatever device is installed: a
// cleared frame, a lit, textured and fogged mesh, lines and 2D quads. The GL
// tests draw it on the OpenGL device and on the headless device and compare
// the pixels; the demo program shows it in a window.
#pragma once

#include "kit/raster.h"

namespace kit {
class Camera;
class Clump;
class Frame;
class Light;
class Texture;
}  // namespace kit

#include <cstdint>
#include <vector>

namespace testscene {

struct Targets {
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
    kit::Raster* texture = nullptr;
    int32_t width = 0, height = 0;
    kit::Camera* camera = nullptr;
    kit::Frame* cameraFrame = nullptr;
    kit::Clump* clump = nullptr;  // the mesh: one atomic
    kit::Light* lights[4] = {};   // ambient, directional, point, soft spot
    kit::Frame* lightFrames[4] = {};
};

// Creates the rasters on the installed (open) device, the camera, the mesh
// and the lights.
bool Create(Targets& t, int32_t width, int32_t height);
void Destroy(Targets& t);

// Draws the scene; `time` turns the mesh. False when a step is refused.
bool Draw(const Targets& t, float time);

// The colour raster as RGBA bytes.
std::vector<uint8_t> Read(const Targets& t);

// Compares two RGBA images: the share of pixels whose channels all lie
// within `tolerance`, and the largest channel difference.
struct Comparison {
    double matching = 0.0;
    int32_t worst = 0;
    int32_t mismatched = 0;
};
Comparison Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t tolerance);

// Writes an RGBA image as a binary PPM (for looking at failures).
bool WritePpm(const char* path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

}  // namespace testscene
