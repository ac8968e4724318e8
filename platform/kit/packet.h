// What flows through a pipeline: packets of one mesh each, with their
// clusters (mesh state, render state, object-space vertices, indices, the
// lights), and the neutral description of an object that the instance nodes
// turn into packets.
#pragma once

#include "kit/device.h"
#include "kit/meshbuffers.h"

#include <cstdint>
#include <vector>

namespace kit {

class Material;
class Pipeline;
class Raster;

// Cluster bits of Packet::clusters.
enum : uint32_t {
    PacketMeshState = 0x1,
    PacketRenderState = 0x2,
    PacketObjVertices = 0x4,
    PacketIndices = 0x8,
    PacketLights = 0x10,
};

// Mesh-state flags (the geometry's format flags that matter for drawing).
enum : uint32_t {
    MeshStateTextured = 0x04,
    MeshStatePrelit = 0x08,
    MeshStateNormals = 0x10,
    MeshStateLight = 0x20,
    MeshStateModulateMaterialColor = 0x40,
};

struct MeshStateCluster {
    Material* material = nullptr;
    uint32_t flags = 0;
    bool hasMatrix = false;
    DeviceMatrix objectToWorld;  // identity for world sectors
    uint8_t colour[4] = {255, 255, 255, 255};  // the material colour, R, G, B, A
    float ambient = 1.0f, diffuse = 1.0f, specular = 1.0f;  // surface properties
    PrimType prim = PrimType::TriList;
};

// Render-state flags.
enum : uint32_t {
    RenderStateVertexAlpha = 0x8,
};

struct RenderStateCluster {
    Raster* raster = nullptr;  // texture, none when null
    uint32_t flags = 0;
    int32_t srcBlend = 0, destBlend = 0;  // 0: leave the current blend states alone
    int32_t addressU = 1, addressV = 1;
    int32_t filter = 2;
};

// A light as the lighting nodes see it, in world space.
struct LightSample {
    int32_t type = 0;  // 1 directional, 2 ambient, 0x80 point, 0x81 spot, 0x82 soft spot
    float colour[3] = {1, 1, 1};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};  // where directional and spot lights shine
    float radius = 0.0f;
    float coneAngle = 0.0f;  // half-angle in degrees
};

// False for a light with a value that is no number (colour, place,
// direction, radius or cone): such a light lights nothing.
bool LightSampleIsNumbers(const LightSample& light);

struct Packet {
    uint32_t clusters = 0;
    MeshStateCluster mesh;
    RenderStateCluster render;
    // The mesh as the device keeps it (MeshBuffers, one part, the morph blend
    // and skinning of the object): a packet of resident buffers is drawn from
    // them. Its vertices and indices below are made on the CPU only when a node
    // asks for them (PacketExpand); from then on they are what is drawn.
    MeshDraw resident;
    bool expanded = false;
    // Object-space positions, normals, texture coordinates and colours (the
    // prelit colours, replaced by the lit ones).
    std::vector<Im3DVertex> vertices;
    std::vector<uint32_t> indices;
    const std::vector<LightSample>* lights = nullptr;
    // Red, green and blue per vertex between "PreLight.csl" and "PostLight.csl".
    std::vector<float> lighting;
    // The colours as instanced: a packet drawn twice (an environment-map pass
    // after the plain one) is lit from them each time.
    std::vector<uint32_t> baseColours;
    void* object = nullptr;  // the atomic or world sector being drawn
};

// One mesh of an object: the indices of its primitives (or the part of the
// source's MeshBuffers) and its material.
struct InstanceMesh {
    Material* material = nullptr;
    const uint32_t* indices = nullptr;
    uint32_t indexCount = 0;
    int32_t part = -1;  // the mesh of the source's buffers
    uint8_t colour[4] = {255, 255, 255, 255};
    float ambient = 1.0f, diffuse = 1.0f, specular = 1.0f;
    Raster* raster = nullptr;  // the material texture's raster
    int32_t filter = 2, addressU = 1, addressV = 1;
};

// An object as the instance nodes read it: its resident buffers (with the
// morph blend and skinning to draw them with), or vertex arrays to copy.
struct InstanceSource {
    MeshBuffers* buffers = nullptr;
    int32_t morphStart = 0, morphEnd = 0;
    float morphPosition = 0.0f;
    const Matrix* skinning = nullptr;
    int32_t boneCount = 0;
    int32_t vertexCount = 0;
    const float* positions = nullptr;  // x, y, z per vertex
    const float* normals = nullptr;    // x, y, z per vertex, or null
    const uint8_t* prelit = nullptr;   // R, G, B, A per vertex, or null
    const float* uv = nullptr;         // u, v per vertex, or null
    uint32_t flags = 0;                // mesh-state flags
    PrimType prim = PrimType::TriList;
    bool hasMatrix = false;
    DeviceMatrix objectToWorld;
    std::vector<InstanceMesh> meshes;
};

// Fills `packet` with mesh `mesh` of the source: a resident packet for a
// source of buffers, else a copy of the vertices the mesh uses. False (the
// mesh left out) when an index names a vertex the source does not have.
bool InstancePacket(const InstanceSource& source, size_t mesh, void* object, Packet& packet,
                    std::vector<int32_t>& scratch);
// Makes the vertices and indices of a resident packet on the CPU (once); true
// when the packet has vertices.
bool PacketExpand(Packet& packet);
// Empties a packet for reuse (its arrays keep their storage).
void PacketReset(Packet& packet);

// Hooks the objects' owners install: how an atomic or a world sector reads
// as an instance source, and which lights light it. Answer false to draw
// nothing.
using InstanceReader = bool (*)(void* object, InstanceSource& out);
void SetAtomicInstanceReader(InstanceReader reader);
void SetWorldSectorInstanceReader(InstanceReader reader);
using LightEnumerator = void (*)(void* object, std::vector<LightSample>& out);
void SetAtomicLightEnumerator(LightEnumerator enumerator);
void SetWorldSectorLightEnumerator(LightEnumerator enumerator);
// The PVS's sector test of "PVSWorldSector.csl" (none: every sector passes).
using SectorVisibilityTest = bool (*)(void* sector);
void SetSectorVisibilityTest(SectorVisibilityTest test);

// Per-vertex lighting as fixed-function hardware does it: each vertex colour
// becomes clamp(prelit + sum of the lights' contributions) (the prelit colour
// is black when the packet has none), then, with MeshStateModulateMaterialColor,
// times the material colour. Ambient lights add colour x ambient; directional
// lights colour x max(0, n . -direction) x diffuse; point lights likewise
// towards the light, times (1 - distance / radius) within the radius; spot
// lights also only inside their cone; soft spots fade from the axis to the
// cone's edge. Without MeshStateLight only the prelit colour (or white) and
// the material colour apply; without normals only ambient lights.
void LightPacket(Packet& packet);
// The three steps of LightPacket, as the nodes "PreLight.csl", "Light.csl"
// and "PostLight.csl" run them.
void PreLightPacket(Packet& packet);
void AddLightsToPacket(Packet& packet);
void PostLightPacket(Packet& packet);

// Draws a packet in the current camera update with its render states
// (texture, filter, addressing; vertex alpha and blends when the render
// state asks for them, restored afterwards): a resident packet from its
// buffers, with its vertex colours as they are, else its vertices.
bool SubmitPacket(const Packet& packet);
// Lights and draws a packet: a resident packet lit by the device (up to
// kMaxDeviceLights lights), any other lit on the CPU (LightPacket) first.
bool SubmitPacketWithLight(Packet& packet);

// The pipeline of a material, null for the default material pipeline
// (installed by the kit's material objects).
using MaterialPipelineGetter = Pipeline* (*)(Material* material);
void SetMaterialPipelineGetter(MaterialPipelineGetter getter);

}  // namespace kit
