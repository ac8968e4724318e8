// Shared by the fuzz targets of the scene module's resource readers: the kit
// started with the engine's atomic and geometry plug-ins and a texture
// manager that keeps no dictionary files; each input loaded from a scratch
// file through the resource's own LoadResource, as the resource manager
// does; seed clumps built by code; and the check that nothing of the kit is
// left alive.
#pragma once

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include "bkroot.h"
#include "bkstream.h"
#include "w3dplugins.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"

#include <cstdio>
#include <string>
#include <vector>

// The target's one-time set-up (StartWhiteOnce, then its own), defined by
// each target and run before the first input and at each entry point.
void EnsureInit();

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureInit();
    return 0;
}

namespace fuzz {

inline void Check(bool condition, const char* what)
{
    if (!condition)
        Fail(what);
}

// True only on the first call, like StartKitOnce.
inline bool StartWhiteOnce()
{
    if (!StartKitOnce())
        return false;
    Check(W3dAtomicOwnerRegister() && W3dGeometryDataRegister(), "the engine's plug-ins were refused");
    // Textures read by name are made without image files; nothing is written.
    if (WTextureManager* textures = WTextureManager::Instance())
        textures->SetDictionaryFilesUsed(0);
    return true;
}

// Loads `object` from the bytes as a resource of `id`; the result of its
// LoadResource (0 when the scratch file cannot be written).
inline BkInt32 LoadFromBytes(BkRoot* object, const uint8_t* data, size_t size, const char* id)
{
    static const ScratchFile file("-resource.bin");
    if (!file.Write(data, size))
        return 0;
    BkFileStream in;
    BkInt32 loaded = 0;
    if (in.Open(file.Path().c_str(), "rb")) {
        loaded = object->LoadResource(&in, id);
        in.Close();
    }
    // Removed, not truncated by the next run: rewriting a file in place makes
    // some file systems flush it on close.
    std::remove(file.Path().c_str());
    return loaded;
}

// What `object` saves, as bytes ("" when the save fails).
inline std::string SavedBytes(BkRoot* object)
{
    static const ScratchFile file("-saved.bin");
    BkFileStream out;
    if (!out.Open(file.Path().c_str(), "wb"))
        return std::string();
    const BkInt32 saved = object->SaveResource(&out);
    const BkInt32 closed = out.Close();
    std::string bytes = saved && closed ? file.Read() : std::string();
    std::remove(file.Path().c_str());
    return bytes;
}

inline bool NothingOfTheKitAlive()
{
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            return false;
    return true;
}

// Deletes the input's node; nothing of the kit may outlive it.
template <class T>
void DeleteLast(T* node)
{
    delete node;
    Check(NothingOfTheKitAlive(), "kit object left alive");
}

// A geometry of `triangles` triangles in a fan over a square of side `size`,
// with `targets` morph targets (target t raised by t along y), one material.
inline kit::Geometry* FanGeometry(int triangles, float size, int targets = 1)
{
    const int vertices = triangles + 2;
    kit::Geometry* g = kit::Geometry::Create(vertices, triangles, kit::GeometryPositions);
    g->Lock(kit::LockAll);
    if (targets > 1)
        g->AddMorphTargets(targets - 1);
    for (int t = 0; t < g->MorphTargetCount(); ++t) {
        kit::V3d* p = g->GetMorphTarget(t)->positions;
        for (int v = 0; v < vertices; ++v)
            p[v] = {size * float(v % 3), float(t), size * float(v / 3)};
    }
    kit::Material* m = kit::Material::Create();
    for (int i = 0; i < triangles; ++i) {
        g->SetTriangleVertexIndices(i, 0, i + 1, i + 2);
        g->SetTriangleMaterial(i, m);
    }
    m->Destroy();
    g->Unlock();
    return g;
}

// The flags of an atomic that is drawn and collides.
constexpr uint32_t kDrawn = kit::AtomicRender | kit::AtomicCollisionTest;

// A clump holding one atomic per geometry on the clump's frame, with the
// given atomic flags, as a kit stream.
inline std::string ClumpBytes(const std::vector<std::pair<kit::Geometry*, uint32_t>>& atomics)
{
    kit::Clump* clump = kit::Clump::Create();
    clump->SetFrame(kit::Frame::Create());
    for (const auto& [g, flags] : atomics) {
        kit::Atomic* a = kit::Atomic::Create();
        a->SetFrame(clump->GetFrame());
        a->SetGeometry(g);
        a->SetFlags(flags);
        g->Destroy();
        clump->AddAtomic(a);
    }
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    std::string bytes;
    if (clump->StreamWrite(&s))
        bytes.assign(reinterpret_cast<const char*>(io.Data()), io.Size());
    clump->Destroy();
    return bytes;
}

}  // namespace fuzz
