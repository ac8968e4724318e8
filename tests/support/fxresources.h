// Effect resources of a test's own: animated textures ("..._WAT") that stand
// in for the real type and show textures the test holds, each frame the same
// number of ticks, looping; and kit clumps written to files of a scratch
// folder and described under an ID (objects, particles, WATOBJECT files).
// When the set goes the WAT type is given back, the files, textures and
// descriptions go: the IDs are no resources any more.
#pragma once

#include "resourcetestdouble.h"

#include "resourcemanager.h"
#include "wanimatedtexture.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fxtest {

// The frames of one stand-in animation.
struct Frames {
    std::vector<kit::Texture*> textures;  // held by the set
    uint64_t ticks = 0;                   // of each frame
};

inline std::map<std::string, Frames>& Animations()
{
    static std::map<std::string, Frames> animations;
    return animations;
}

// Loads the frames the set gave its ID; nothing read from the file.
class AnimatedTextureStandIn : public WAnimatedTexture {
public:
    BkInt32 LoadResource(BkStream*, const char* id) override
    {
        auto found = Animations().find(id ? id : "");
        if (found == Animations().end())
            return 0;
        m_animName = id;
        m_looping = 1;
        for (kit::Texture* texture : found->second.textures)
            AppendFrame(texture, found->second.ticks);
        return 1;
    }
};

// A clump of `atomics` atomics, each a triangle (the i-th reaching x = i + 1)
// with one material, on a frame of its own under the clump's frame.
inline kit::Clump* MaterialClump(int atomics)
{
    kit::Clump* clump = kit::Clump::Create();
    clump->SetFrame(kit::Frame::Create());
    for (int i = 0; i < atomics; ++i) {
        kit::Geometry* g = kit::Geometry::Create(3, 1, kit::GeometryPositions | kit::GeometryTextured);
        g->Lock(kit::LockAll);
        kit::V3d* p = g->GetMorphTarget(0)->positions;
        p[0] = {0.0f, 0.0f, 0.0f};
        p[1] = {1.0f + float(i), 0.0f, 0.0f};
        p[2] = {0.0f, 1.0f, 0.0f};
        g->SetTriangleVertexIndices(0, 0, 1, 2);
        kit::Material* m = kit::Material::Create();
        g->SetTriangleMaterial(0, m);
        m->Destroy();
        g->Unlock();
        kit::Atomic* atomic = kit::Atomic::Create();
        atomic->SetGeometry(g);
        atomic->SetFlags(kit::AtomicRender);
        g->Destroy();
        kit::Frame* frame = kit::Frame::Create();
        clump->GetFrame()->AddChild(frame);
        atomic->SetFrame(frame);
        clump->AddAtomic(atomic);
    }
    return clump;
}

// One counted reference on an object, dropped when the holder goes.
class Held {
public:
    explicit Held(BkRoot* object = nullptr) { Reset(object); }
    ~Held() { Reset(nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void Reset(BkRoot* object)
    {
        if (object)
            BkRefCounted::AddRef(object);
        if (m_object)
            BkRefCounted::Release(m_object);
        m_object = object;
    }

private:
    BkRoot* m_object = nullptr;
};

class FxResources {
public:
    FxResources()
        : m_type(std::make_unique<bktest::ScopedResourceType>(
              "WAT", []() -> BkRoot* { return new AnimatedTextureStandIn(); }))
    {
        static int made = 0;
        m_folder = std::filesystem::temp_directory_path() /
                   ("keth_fx_" + std::to_string(getpid()) + "_" + std::to_string(made++));
        std::filesystem::create_directories(m_folder);
    }
    ~FxResources()
    {
        m_type.reset();
        for (auto& [id, frames] : Animations())
            for (kit::Texture* texture : frames.textures)
                texture->Destroy();
        Animations().clear();
        for (const std::string& id : m_ids)
            ResourceManager::Instance()->RemoveDescription(id.c_str());
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    FxResources(const FxResources&) = delete;
    FxResources& operator=(const FxResources&) = delete;

    // Describes the ID as an animation of `count` new textures of `ticks` each.
    void SetAnimation(const char* id, int count, uint64_t ticks)
    {
        Frames& frames = Animations()[id];
        for (int i = 0; i < count; ++i)
            frames.textures.push_back(kit::Texture::Create(nullptr));
        frames.ticks = ticks;
        Describe(id, "");
    }
    kit::Texture* Frame(const char* id, size_t index) { return Animations()[id].textures.at(index); }

    // Writes the clump (destroyed after) and describes the ID with it; false
    // when it could not be written.
    bool SetClump(const char* id, kit::Clump* clump)
    {
        kit::MemoryStreamIO io;
        bool written;
        {
            kit::Stream stream(&io, kit::StreamAccess::Write);
            written = clump->StreamWrite(&stream);
        }
        clump->Destroy();
        if (written)
            Describe(id, std::string(reinterpret_cast<const char*>(io.Data()), io.Size()));
        return written;
    }
    // Describes the ID with a file of these bytes.
    void Describe(const char* id, const std::string& bytes)
    {
        const std::filesystem::path file = m_folder / (std::string(id) + "_" + std::to_string(m_files++) + ".bin");
        std::ofstream(file, std::ios::binary) << bytes;
        ResourceManager::Instance()->SetDescription(id, file.string().c_str(), 0);
        m_ids.push_back(id);
    }

private:
    std::unique_ptr<bktest::ScopedResourceType> m_type;
    std::filesystem::path m_folder;
    std::vector<std::string> m_ids;
    int m_files = 0;
};

}  // namespace fxtest
