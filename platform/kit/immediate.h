// Immediate mode: vertices handed to the kit and drawn at once, within a
// camera update. 3D vertices (Im3DVertex, 44 bytes) are transformed by an
// object-to-world matrix (or none: already in world space) and the camera;
// 2D vertices (Im2DVertex) are already in the camera raster's pixels.
//
// 3D: Im3DTransform(vertices, count, matrix, flags), then any number of
// Im3DRenderPrimitive / Im3DRenderIndexedPrimitive / Im3DRenderLine /
// Im3DRenderTriangle calls, then Im3DEnd. The vertex array must stay valid
// until Im3DEnd. Every call answers false, drawing nothing, outside a camera
// update or when an index names no transformed vertex.
#pragma once

#include "kit/device.h"
#include "kit/matrix.h"

#include <cstdint>

namespace kit {

// Im3DTransform flags. Vertex colours are always used; texture coordinates
// only with Im3DVertexUV. The other flags are accepted for callers' sake.
enum : uint32_t {
    Im3DVertexUV = 0x1,
    Im3DAllOpaque = 0x2,
    Im3DNoClip = 0x4,
    Im3DVertexXYZ = 0x8,
    Im3DVertexRGBA = 0x10,
};

// objectToWorld: a kit matrix (rows right, up, at, position), or null when
// the vertices are in world space.
bool Im3DTransform(Im3DVertex* vertices, int32_t count, const Matrix* objectToWorld, uint32_t flags);
// The same with a device matrix.
bool Im3DTransformDevice(Im3DVertex* vertices, int32_t count, const DeviceMatrix* objectToWorld, uint32_t flags);
// A kit matrix as the device's column-major matrix.
DeviceMatrix ToDeviceMatrix(const Matrix& m);
bool Im3DRenderPrimitive(PrimType prim);
bool Im3DRenderIndexedPrimitive(PrimType prim, const uint16_t* indices, int32_t count);
bool Im3DRenderLine(int32_t a, int32_t b);
bool Im3DRenderTriangle(int32_t a, int32_t b, int32_t c);
bool Im3DEnd();

bool Im2DRenderPrimitive(PrimType prim, const Im2DVertex* vertices, int32_t count);
bool Im2DRenderIndexedPrimitive(PrimType prim, const Im2DVertex* vertices, int32_t count, const uint16_t* indices,
                                int32_t indexCount);
bool Im2DRenderLine(const Im2DVertex* vertices, int32_t count, int32_t a, int32_t b);
bool Im2DRenderTriangle(const Im2DVertex* vertices, int32_t count, int32_t a, int32_t b, int32_t c);

// Screen depths of the current update: the near and far clip planes, and the
// depth of a point `cameraZ` in front of the camera (what the 3D depth buffer
// holds there, so that 2D drawing at a layer depth is tested against 3D).
float Im2DGetNearScreenZ();
float Im2DGetFarScreenZ();
float Im2DScreenZ(float cameraZ);
// 1 / cameraZ for Im2DVertex::rhw (0 under a parallel projection).
float Im2DRecipZ(float cameraZ);

// The render update in progress. Cameras begin and end it; the device is
// told through RenderDevice::BeginUpdate and EndUpdate.
bool BeginRenderUpdate(const RenderTarget& target, const ViewSetup& view, bool parallel);
void EndRenderUpdate();
bool InRenderUpdate();
const RenderTarget* CurrentRenderTarget();
const ViewSetup* CurrentViewSetup();

// Draws a prepared call inside the current update (pipelines use this).
bool SubmitDraw3D(const DrawCall& call);

}  // namespace kit
