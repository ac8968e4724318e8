/*
 * Forwards scene-node requests to function pointers held in one shared table, so nodes need no
 * direct tie to the renderer or scenes. Each forwarding call fetches the table, tests its pointer
 * and calls through it; a missing hook yields nothing, null or 0. Scene and level lookups also
 * chain, with null passing down the chain. Two helpers work without the table, packing a colour
 * and writing a vertex into pool memory.
 */
#include "w3dscenehooks.h"

#include "bklink.h"

#include "kit/clump.h"

#include <cstring>

BK_LINK_HOOK(w3dscenehooks)

W3dSceneHooks& W3dGetSceneHooks()
{
    // Built on the first call, so start-up code in another source file can install hooks before
    // this file's own statics would have been set up.
    static W3dSceneHooks hooks;
    return hooks;
}

void W3dWriteFrameVertex(void* vertices, BkUInt32 index, const kit::V3d& position, BkUInt32 argb)
{
    // Widening the index first keeps the byte offset from wrapping at 32 bits. Index 3 starts at
    // byte 132, which puts its colour at byte 156.
    unsigned char* v = static_cast<unsigned char*>(vertices) + size_t(index) * kW3dFrameVertexSize;
    const float xyz[3] = {position.x, position.y, position.z};
    std::memcpy(v, xyz, sizeof xyz);
    std::memcpy(v + 6 * 4, &argb, 4);
}

BkUInt32 W3dPackArgb(kit::Rgba c)
{
    // Each channel is widened before its shift, so alpha 128 or more cannot run into the sign bit
    // of an int. Red 0x11, green 0x22, blue 0x33, alpha 0xFF give 0xFF112233.
    return BkUInt32(c.a) << 24 | BkUInt32(c.r) << 16 | BkUInt32(c.g) << 8 | BkUInt32(c.b);
}

char* W3dNextPrintLine()
{
    auto fn = W3dGetSceneHooks().nextPrintLine;
    return fn ? fn() : nullptr;
}

void* W3dAllocFrameVertices(BkUInt32 count)
{
    auto fn = W3dGetSceneHooks().allocFrameVertices;
    return fn ? fn(count) : nullptr;
}

void W3dRegisterFrame(kit::Frame* frame)
{
    if (auto fn = W3dGetSceneHooks().registerFrame)
        fn(frame);
}

void W3dUnregisterFrame(kit::Frame* frame)
{
    if (auto fn = W3dGetSceneHooks().unregisterFrame)
        fn(frame);
}

void W3dDrawBox(const kit::V3d& a, const kit::V3d& b, kit::Rgba colour, const kit::Matrix* matrix)
{
    if (auto fn = W3dGetSceneHooks().drawBox)
        fn(a, b, colour, matrix);
}

void W3dDrawAtomicWireframe(kit::Atomic* atomic, kit::Rgba colour)
{
    if (auto fn = W3dGetSceneHooks().drawAtomicWireframe)
        fn(atomic, colour);
}

BkInt32 W3dDrawGeometryMesh(kit::Rgba colour, const kit::Matrix* matrix, kit::Geometry* geometry, BkInt32 mesh,
                            BkInt32 morphTarget)
{
    auto fn = W3dGetSceneHooks().drawGeometryMesh;
    // Without a hook the caller sees the same 0 as for a missing mesh.
    return fn ? fn(colour, matrix, geometry, mesh, morphTarget) : 0;
}

void W3dDrawFrameTriangleList(void* vertices, BkUInt32 count)
{
    if (auto fn = W3dGetSceneHooks().drawTriangleList)
        fn(vertices, count);
}

void W3dDumpClump(kit::Clump* clump)
{
    if (auto fn = W3dGetSceneHooks().dumpClump)
        fn(clump);
}

void W3dDumpAtomic(kit::Atomic* atomic)
{
    if (auto fn = W3dGetSceneHooks().dumpAtomic)
        fn(atomic);
}

void W3dDumpFrame(kit::Frame* frame)
{
    if (auto fn = W3dGetSceneHooks().dumpFrame)
        fn(frame);
}

const BkUInt32* W3dGetGeometryTriangleWords(kit::Geometry* geometry)
{
    auto fn = W3dGetSceneHooks().geometryTriangleWords;
    return fn ? fn(geometry) : nullptr;
}

void W3dAddClumpToSceneWorld(WScene* scene, kit::Clump* clump)
{
    if (auto fn = W3dGetSceneHooks().addClumpToSceneWorld)
        fn(scene, clump);
}

void W3dRemoveClumpFromSceneWorld(WScene* scene, kit::Clump* clump)
{
    if (auto fn = W3dGetSceneHooks().removeClumpFromSceneWorld)
        fn(scene, clump);
}

W3dLevel* W3dGetSceneLevel(WScene* scene)
{
    auto fn = W3dGetSceneHooks().sceneLevel;
    // A null scene is answered here, so the installed function needs no null test for calls made
    // this way.
    return fn && scene ? fn(scene) : nullptr;
}

kit::World* W3dGetLevelKitWorld(W3dLevel* level)
{
    auto fn = W3dGetSceneHooks().levelKitWorld;
    return fn && level ? fn(level) : nullptr;
}

kit::World* W3dGetSceneKitWorld(WScene* scene) { return W3dGetLevelKitWorld(W3dGetSceneLevel(scene)); }

W3dSky* W3dGetLevelSky(W3dLevel* level)
{
    auto fn = W3dGetSceneHooks().levelSky;
    return fn && level ? fn(level) : nullptr;
}

W3dCamera* W3dGetCurrentCamera()
{
    // Asked once per camera-facing quad: called in place, not copied.
    const auto& fn = W3dGetSceneHooks().currentCamera;
    return fn ? fn() : nullptr;
}


BkInt32 W3dShowRwFrames()
{
    auto fn = W3dGetSceneHooks().showRwFrames;
    return fn ? fn() : 0;
}

