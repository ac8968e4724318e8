// The services that scene nodes ask of the renderer, the debug line drawing,
// the kit object dumps, the program's kit plug-in data and the scenes. Nodes
// reach them only through the functions below, which forward to the hook
// table; a service whose hook is not installed does nothing (the draw and
// dump calls skip, the vertex pool and the print line answer null).
//
// The renderer, the scenes and the drawing code install their functions at
// start-up; tests install recording ones.
#pragma once

#include "bktypes.h"
#include "kit/types.h"

namespace kit {
class Atomic;
class Clump;
class Frame;
class Geometry;
struct Matrix;
}  // namespace kit

class W3dCamera;
class W3dLevel;
class W3dNode;
class W3dSky;
class WScene;

namespace kit {
class World;
}

// Immediate-mode 3D vertices of the renderer's frame vertex pool: 44 bytes
// each; the users fill the position (words 0-2) and the packed ARGB colour
// (word 6) only.
constexpr BkUInt32 kW3dFrameVertexSize = 44;
void W3dWriteFrameVertex(void* vertices, BkUInt32 index, const kit::V3d& position, BkUInt32 argb);
// alpha << 24 | red << 16 | green << 8 | blue.
BkUInt32 W3dPackArgb(kit::Rgba colour);

// The kit object printers at the node dump's indent (2); the dump hooks'
// defaults (w3ddump.cpp).
void W3dDumpNodeClump(kit::Clump* clump);
void W3dDumpNodeAtomic(kit::Atomic* atomic);
void W3dDumpNodeFrame(kit::Frame* frame);
// The RwFrames display switch of the scene debug commands (w3dscenecommands.cpp).
BkInt32 W3dDebugShowRwFrames();

struct W3dSceneHooks {
    // Renderer: a 100-byte print line of this frame (callers write at most
    // 99 characters), the frame vertex pool (null when it cannot supply
    // `count` vertices), and the set of frames of the nodes in scenes.
    char* (*nextPrintLine)() = nullptr;
    void* (*allocFrameVertices)(BkUInt32 count) = nullptr;
    void (*registerFrame)(kit::Frame* frame) = nullptr;
    void (*unregisterFrame)(kit::Frame* frame) = nullptr;

    // Debug line drawing. A box runs from corner a to corner b, placed by
    // the matrix (or none); drawGeometryMesh answers 1 when drawn or the pool
    // was short, 0 when the mesh or its data is missing.
    void (*drawBox)(const kit::V3d& a, const kit::V3d& b, kit::Rgba colour, const kit::Matrix* matrix) = nullptr;
    void (*drawAtomicWireframe)(kit::Atomic* atomic, kit::Rgba colour) = nullptr;
    BkInt32 (*drawGeometryMesh)(kit::Rgba colour, const kit::Matrix* matrix, kit::Geometry* geometry, BkInt32 mesh,
                                BkInt32 morphTarget) = nullptr;
    // Draws `count` frame-pool vertices as an immediate-mode triangle list
    // without a transformation matrix.
    void (*drawTriangleList)(void* vertices, BkUInt32 count) = nullptr;

    // Kit object dumps, printed on standard output.
    void (*dumpClump)(kit::Clump* clump) = W3dDumpNodeClump;
    void (*dumpAtomic)(kit::Atomic* atomic) = W3dDumpNodeAtomic;
    void (*dumpFrame)(kit::Frame* frame) = W3dDumpNodeFrame;

    // The geometry data plug-in: one triangle data word per triangle of the
    // geometry (bits 0-7: logical material), or null.
    const BkUInt32* (*geometryTriangleWords)(kit::Geometry* geometry) = nullptr;

    // Scenes: a clump into and out of the kit world of a scene (scene, its
    // level, the level's world, its kit world); nothing without one.
    void (*addClumpToSceneWorld)(WScene* scene, kit::Clump* clump) = nullptr;
    void (*removeClumpFromSceneWorld)(WScene* scene, kit::Clump* clump) = nullptr;

    // Scenes and levels: a scene's level, a level's kit world (its world's
    // kit world) and its sky; null when there is none.
    W3dLevel* (*sceneLevel)(WScene* scene) = nullptr;
    kit::World* (*levelKitWorld)(W3dLevel* level) = nullptr;
    W3dSky* (*levelSky)(W3dLevel* level) = nullptr;
    // The renderer's current camera while it is valid, else null.
    W3dCamera* (*currentCamera)() = nullptr;

    // The RwFrames display switch (nonzero: on), and the drawing of the axes
    // of every frame below a clump's frame.
    BkInt32 (*showRwFrames)() = W3dDebugShowRwFrames;
};

// The installed hooks (null at start-up but the dumps, which print through
// w3ddump.h, and the RwFrames switch of the scene commands); assign the
// fields to install.
W3dSceneHooks& W3dGetSceneHooks();

char* W3dNextPrintLine();
void* W3dAllocFrameVertices(BkUInt32 count);
void W3dRegisterFrame(kit::Frame* frame);
void W3dUnregisterFrame(kit::Frame* frame);
void W3dDrawBox(const kit::V3d& a, const kit::V3d& b, kit::Rgba colour, const kit::Matrix* matrix);
void W3dDrawAtomicWireframe(kit::Atomic* atomic, kit::Rgba colour);
BkInt32 W3dDrawGeometryMesh(kit::Rgba colour, const kit::Matrix* matrix, kit::Geometry* geometry, BkInt32 mesh,
                            BkInt32 morphTarget);
void W3dDrawFrameTriangleList(void* vertices, BkUInt32 count);
void W3dDumpClump(kit::Clump* clump);
void W3dDumpAtomic(kit::Atomic* atomic);
void W3dDumpFrame(kit::Frame* frame);
const BkUInt32* W3dGetGeometryTriangleWords(kit::Geometry* geometry);
void W3dAddClumpToSceneWorld(WScene* scene, kit::Clump* clump);
void W3dRemoveClumpFromSceneWorld(WScene* scene, kit::Clump* clump);

W3dLevel* W3dGetSceneLevel(WScene* scene);
kit::World* W3dGetLevelKitWorld(W3dLevel* level);
// The kit world of a scene: its level's world's kit world, or null.
kit::World* W3dGetSceneKitWorld(WScene* scene);
W3dSky* W3dGetLevelSky(W3dLevel* level);
W3dCamera* W3dGetCurrentCamera();
BkInt32 W3dShowRwFrames();
