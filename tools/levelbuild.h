// Level descriptions: a small text format of our own that lays out a level's
// static geometry as boxes, rooms, walls, ramps and steps, with a material
// and a logical material (the low byte of the triangle word the engine keeps
// per world-sector triangle) for each face. LevelToWorld turns one into a kit
// world, which keth_worldgen writes as a world stream. docs/worldgen.md
// describes the format.
#pragma once

#include "kit/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kit {
class PluginHost;
class World;
}

namespace levelbuild {

// The engine's world-sector data plug-in (ID 0x123402): one word per
// triangle and one per vertex, streamed as a format word 0, the triangle
// words, then the vertex words.
constexpr uint32_t kSectorDataId = 0x123402;
struct SectorWords {
    uint32_t* triangleWords;
    uint32_t* vertexWords;
};
// Registers the plug-in with the kit (before any world exists); answers its
// offset, -1 when the kit refuses.
int32_t RegisterSectorWords();
// The block of a sector, null before registration.
SectorWords* Words(kit::PluginHost* sector);

// The engine's geometry data plug-in (ID 0x123406): the same words and stream
// format per geometry of a model (the low byte of a triangle's word is its
// logical material).
constexpr uint32_t kGeometryDataId = 0x123406;
int32_t RegisterGeometryWords();
SectorWords* GeometryWords(kit::PluginHost* geometry);

// The engine's material plug-in (ID 0x123403) as the builders write it: the
// flags word (bit 0 double-sided, bit 2 animated material), the environment
// pass's source and destination blends; no environment map. With bit 2 the
// animated-material record follows: its name, the animated texture's
// resource ID (NUL-terminated strings) and the auto-play word.
constexpr uint32_t kMaterialDataId = 0x123403;
constexpr uint32_t kMaterialAnimated = 0x4;
struct MaterialData {
    uint32_t flags;
    int32_t sourceBlend;
    int32_t destinationBlend;
    char recordName[256];
    char textureId[128];
    int32_t autoPlay;
};
// Gives the material an animated-material record (the names are cut to fit).
void SetAnimatedMaterial(kit::PluginHost* material, const char* name, const char* textureId, int32_t autoPlay);
int32_t RegisterMaterialData();
MaterialData* GetMaterialData(kit::PluginHost* material);

struct LevelMaterial {
    std::string name;
    kit::Rgba color{255, 255, 255, 255};
    std::string texture;  // empty: untextured
};

// One face of the level: a triangle or a quadrilateral (corners in order,
// front side towards the viewer when they run counter-clockwise), with its
// material (index into the materials) and logical material.
struct LevelFace {
    kit::V3d corners[4];
    int cornerCount = 4;
    int material = 0;
    int logical = 0;
    uint32_t billboards = 0;  // billboard kind, seed and variant: bits 8-23 of the triangle word
};

// The smallest sector size a description may ask for, in world units: a
// typo's tiny size would otherwise cut the level into countless sectors.
constexpr float kMinSectorSize = 10.0f;

struct Level {
    std::vector<LevelMaterial> materials;
    std::vector<LevelFace> faces;
    kit::V3d origin;
    kit::Rgba prelit{255, 255, 255, 255};  // every vertex's prelit colour
    // Sunlight baked into the prelit colours: a vertex gets its colour times
    // the cosine between its face's normal and the way to the sun, added to
    // the prelit colour. No sun while the colour is black.
    kit::Rgba sunColour{0, 0, 0, 0};
    kit::V3d sunDirection{0.0f, -1.0f, 0.0f};  // the way the light travels
    int sectorTriangles = 256;
    float sectorSize = 0.0f;  // 0: no limit; else at least kMinSectorSize
    float uvScale = 100.0f;  // world units per texture repeat
};

// Parses a description; false with "line N: <what>" in `error` on the first
// bad line.
bool ParseLevel(const std::string& text, Level* out, std::string* error);

// The world of a level: positions, normals, the prelit colour, one set of texture
// coordinates projected on each face's plane, lit; each triangle's word holds
// its logical material. The sector data plug-in must be registered. Null,
// with a line in `error`, when the kit refuses.
kit::World* LevelToWorld(const Level& level, std::string* error);

}  // namespace levelbuild
