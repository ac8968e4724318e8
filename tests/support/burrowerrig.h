// The burrowing creature's resources for tests: a morph object file of one
// triangle with ten targets (nine keys) that the three creature deformation
// IDs are described by, and particle and ring resources made of plain frame
// nodes, so that every spray of the particle set and the torus's ring exist.
// Never linked into the program.
#pragma once

#include "../white/scenenode_fixture.h"
#include "resourcetestdouble.h"
#include "skillstandin.h"

#include "resourcemanager.h"
#include "w3dobject.h"

#include "kit/engine.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace burrowertest {

// A particle system or 3D object standing in as a plain frame node.
class PlainResourceNode : public skilltest::FrameNode {
public:
    static BkRoot* Create()
    {
        auto* node = new PlainResourceNode();
        node->Init();
        return node;
    }
    BkInt32 LoadResource(BkStream*, const char*) override { return 1; }
    BkInt32 CloneInto(BkRoot* target) override { return dynamic_cast<PlainResourceNode*>(target) ? 1 : 0; }
};

// The creature's resources described while it lives.
class CreatureResources {
public:
    static constexpr int kTargets = 10;

    CreatureResources()
    {
        kit::AttachPlugin(kit::PluginSet::Morph);
        std::filesystem::create_directories(m_folder);
        const std::string morph = (m_folder / "morph.bin").string();
        kit::Clump* clump = whitetest::TriangleClump({0, 0, 0}, {10, 0, 0}, {5, 8, 0});
        kit::Geometry* g = clump->GetAtomic(0)->GetGeometry();
        g->Lock(kit::LockAll);
        g->AddMorphTargets(kTargets - 1);
        for (int t = 1; t < kTargets; ++t)
            for (int v = 0; v < 3; ++v) {
                g->GetMorphTarget(t)->positions[v] = g->GetMorphTarget(0)->positions[v];
                g->GetMorphTarget(t)->positions[v].y += float(t);
            }
        g->Unlock();
        BkFileStream out;
        if (out.Open(morph.c_str(), "wb") == 1) {
            W3dWriteClump(&out, clump);
            out.Close();
        }
        clump->Destroy();
        const std::string plain = (m_folder / "plain.bin").string();
        std::ofstream(plain) << "plain";
        ResourceManager* resources = ResourceManager::Instance();
        for (const char* id : {"WO_MORPH_UNDER_W3DBURROWERMORPH", "WO_MORPH_GETOUT_W3DBURROWERMORPH",
                               "ID_MORPH_D2_W3DBURROWERMORPH"})
            resources->SetDescription(id, morph.c_str(), 0);
        for (const char* id : {"WO_PC_PART_W3DPARTICLES", "WO_PC_PART_FRONT_W3DPARTICLES",
                               "WO_PC_PART_TOP_W3DPARTICLES", "WO_PC_PART_FALL_W3DPARTICLES", "WO_TORUS_W3DOBJECT"})
            resources->SetDescription(id, plain.c_str(), 0);
    }
    ~CreatureResources()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CreatureResources(const CreatureResources&) = delete;
    CreatureResources& operator=(const CreatureResources&) = delete;

private:
    std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("burrower_resources_" + std::to_string(getpid()));
    bktest::ScopedResourceType m_particles{"W3DPARTICLES", PlainResourceNode::Create};
    bktest::ScopedResourceType m_objects{"W3DOBJECT", PlainResourceNode::Create};
};

}  // namespace burrowertest
