// The kit's render device: the one interface through which every raster,
// camera update, render state and primitive of the kit reaches the display.
// The kit owns the objects (rasters, cameras, the render-state cache,
// immediate mode); a device only stores and draws. platform/gl provides the
// OpenGL device and the headless device (draw log, rasters in memory, a
// software rasteriser). See docs/render-device.md.
#pragma once

#include "kit/engine.h"
#include "kit/texture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kit {

class MeshBuffers;
class Raster;
struct MeshDraw;

// Primitive types of immediate mode and meshes.
enum class PrimType : int32_t {
    None = 0,
    LineList = 1,
    PolyLine = 2,
    TriList = 3,
    TriStrip = 4,
    TriFan = 5,
    PointList = 6,
};

// Immediate-mode 3D vertex, 44 bytes: words 0-2 position, 3-5 normal, word 6
// the packed colour (alpha << 24 | red << 16 | green << 8 | blue), words 7-8
// the texture coordinates, two reserved words.
struct Im3DVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    uint32_t argb = 0xFFFFFFFFu;
    float u = 0, v = 0;
    float reserved[2] = {0, 0};
};
static_assert(sizeof(Im3DVertex) == 44, "the immediate-mode 3D vertex is 44 bytes");

// Screen-space vertex of 2D drawing. x and y are raster pixels from the top
// left of the camera's viewport (pixel centres at +0.5); z is the screen depth
// (0 at the near clip plane, 1 at the far one, the value the 3D depth buffer
// holds there); rhw is 1 / camera-space z for perspective-correct texturing
// (0 means none).
struct Im2DVertex {
    float x = 0, y = 0, z = 0;
    float rhw = 0;
    uint32_t argb = 0xFFFFFFFFu;
    float u = 0, v = 0;
};

// Render states. The numbers of the states and of their values are the ones
// callers store and print; see docs/render-device.md.
enum RenderState : int32_t {
    rsNone = 0,
    rsTextureRaster = 1,     // Raster* (0 = untextured)
    rsTextureAddress = 2,    // both axes
    rsTextureAddressU = 3,
    rsTextureAddressV = 4,
    rsTexturePerspective = 5,  // accepted, always on
    rsZTestEnable = 6,
    rsShadeMode = 7,         // accepted, always Gouraud
    rsZWriteEnable = 8,
    rsTextureFilter = 9,
    rsSrcBlend = 10,
    rsDestBlend = 11,
    rsVertexAlphaEnable = 12,
    rsBorderColour = 13,     // packed ARGB
    rsFogEnable = 14,
    rsFogColour = 15,        // packed ARGB
    rsFogType = 16,
    rsFogDensity = 17,       // real
    rsCullMode = 20,
    rsCount = 21,
};

enum BlendFunction : int32_t {
    BlendNone = 0,
    BlendZero = 1,
    BlendOne = 2,
    BlendSrcColour = 3,
    BlendInvSrcColour = 4,
    BlendSrcAlpha = 5,
    BlendInvSrcAlpha = 6,
    BlendDestAlpha = 7,
    BlendInvDestAlpha = 8,
    BlendDestColour = 9,
    BlendInvDestColour = 10,
    BlendSrcAlphaSat = 11,
};

enum FogType : int32_t {
    FogNone = 0,
    FogLinear = 1,
    FogExponential = 2,
    FogExponential2 = 3,
};

// Cull modes, shared by the kit render state and device state 22. Triangles
// are front-facing when (b - a) x (c - a) points towards the camera; seen on
// the screen those run counter-clockwise, so "clockwise" culls back faces.
enum CullMode : int32_t {
    CullNone = 1,
    CullClockwise = 2,
    CullCounterClockwise = 3,
};

// The device state number of the cull mode.
constexpr int32_t kDeviceStateCullMode = 22;

// Camera clear flags.
constexpr int32_t kClearImage = 1;
constexpr int32_t kClearZ = 2;

// What a device tells about itself; stands in for the display driver's
// identification in the machine id.
struct DeviceIdentity {
    std::string name;         // driver name (the GL vendor)
    std::string description;  // driver description (the GL renderer)
    int32_t versionHigh = 0;
    int32_t versionLow = 0;
    int32_t vendorId = 0;
    int32_t deviceId = 0;
    int32_t subSysId = 0;
    int32_t revision = 0;
};

// The render target of one camera update: a colour raster, an optional
// depth raster, and the viewport in pixels of the top-level colour raster
// (a sub-raster's rectangle).
struct RenderTarget {
    Raster* colour = nullptr;
    Raster* depth = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Column-major 4x4 matrix (element [c * 4 + r]), applied to column vectors.
struct DeviceMatrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Camera set-up of an update. view maps world space to camera space (x along
// the camera's right vector, y along up, z along at: the distance in front);
// projection maps camera space to clip space, whose x and y of -1 are the
// left and top edges of the viewport and whose z runs from -1 at the near
// plane to 1 at the far plane. Fog runs from fogStart to fogEnd in camera z.
struct ViewSetup {
    DeviceMatrix view;
    DeviceMatrix projection;
    float nearClip = 0.05f;
    float farClip = 10.0f;
    float fogStart = 5.0f;
    float fogEnd = 10.0f;
};

// One draw: vertices (Im3DVertex for 3D, Im2DVertex for 2D), optional 16- or
// 32-bit indices already checked against the vertex count, the object-to-world
// matrix of 3D vertices and the vertex-data flags.
struct DrawCall {
    PrimType prim = PrimType::None;
    const void* vertices = nullptr;
    int32_t numVertices = 0;
    const void* indices = nullptr;
    int32_t numIndices = 0;
    int32_t indexSize = 2;
    const DeviceMatrix* world = nullptr;  // null: vertices are in world space
    bool textured = true;                 // the vertices' u, v are used
    bool coloured = true;                 // the vertices' colours are used (else opaque white)
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    virtual const char* Name() const = 0;

    // Life cycle, in this order: Open (on the application window; null for
    // devices that need none), SetVideoMode, Start; then Stop, Close.
    virtual bool Open(void* nativeWindow) = 0;
    virtual void Close() = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsOpen() const = 0;

    // Video modes in a stable index order.
    virtual int32_t VideoModeCount() const = 0;
    virtual bool GetVideoMode(int32_t index, VideoMode& out) const = 0;
    virtual bool SetVideoMode(int32_t index) = 0;
    virtual int32_t CurrentVideoMode() const = 0;

    virtual DeviceIdentity Identity() const = 0;
    // Texture memory in bytes; 0 when unknown.
    virtual int64_t TextureMemory() const = 0;

    // Rasters. Create gives the device storage for a raster the kit has
    // described (type, size, depth, format); it may refuse (an unsupported
    // depth-buffer depth). Upload copies a texture raster's pixels (as RGBA
    // bytes, one level) to the device. Read gives a colour raster's pixels as
    // RGBA bytes, top row first.
    virtual bool RasterCreate(Raster& raster) = 0;
    virtual void RasterDestroy(Raster& raster) = 0;
    virtual bool RasterUpload(Raster& raster, int32_t level, const uint8_t* rgba, int32_t width, int32_t height) = 0;
    virtual bool RasterRead(const Raster& raster, uint8_t* rgba, int32_t stride) = 0;

    // Camera updates. Begin may refuse; draws happen between Begin and End.
    virtual bool BeginUpdate(const RenderTarget& target, const ViewSetup& view) = 0;
    virtual void EndUpdate() = 0;
    // Clears outside or inside an update; flags kClearImage | kClearZ.
    virtual bool Clear(const RenderTarget& target, uint32_t argb, int32_t flags) = 0;
    // Presents a camera raster in the window.
    virtual bool Show(const Raster& raster, uint32_t flags) = 0;

    // State changes: the kit's cache forwards only values that changed. The
    // texture raster state carries a Raster*; fog density is passed as real.
    virtual void SetState(RenderState state, intptr_t value) = 0;
    virtual void SetStateReal(RenderState state, float value) = 0;

    virtual void Draw3D(const DrawCall& call) = 0;
    virtual void Draw2D(const DrawCall& call) = 0;

    // One mesh of resident buffers (kit/meshbuffers.h): the device keeps its
    // own copy of the buffers, made or refreshed when their version differs
    // from the one it holds (deviceData, deviceVersion), blends the morph
    // targets, skins and lights the vertices as the draw says, and draws
    // with the current states. The default expands the mesh on the CPU
    // (ExpandMesh, LightVertices) and draws it with Draw3D.
    virtual void DrawMesh(const MeshDraw& draw);
    // Frees the device's copy of the buffers (deviceData), which the kit
    // then clears.
    virtual void ReleaseMesh(MeshBuffers& buffers);
};

// The installed device. The kit draws nothing while none is installed.
RenderDevice* Device();
// Installs a device (the previous one is closed and destroyed): the kit
// engine's open, close, start, stop, video-mode and texture-memory steps go to
// it (opening fills the engine's video-mode list from the device's), atomics
// render through their pipelines, and every live raster that has storage of
// its own gets storage on it. When the engine is open, the device is opened on
// the engine's window, set to its video mode and started when the engine is;
// false, with a reported line, when it cannot (it stays installed, and the
// rasters have no storage until the engine opens again).
bool InstallDevice(std::unique_ptr<RenderDevice> device);
// Closes and destroys the installed device.
void RemoveDevice();

}  // namespace kit
