// Shared by the fuzz targets that read a character's resources: the kit set
// up for skinned models and the files of a seed character.
#pragma once

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include "characterdesc.h"
#include "rdnametable.h"

#include "bkhandletable.h"
#include "resourcemanager.h"

#include "kit/engine.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

// StartKitOnce, then stdout silenced (the loaders' reports) and the skin
// plug-in attached. True only on the first call.
inline bool StartSkinKitOnce()
{
    if (!StartKitOnce())
        return false;
    if (!std::freopen("/dev/null", "w", stdout))
        Fail("stdout cannot be silenced");
    kit::AttachPlugin(kit::PluginSet::Skin);
    return true;
}

// The handle and name tables, then the files of the character `description`
// describes, into `files`; a seed that cannot be built fails the target.
inline void BuildSeedCharacter(const char* description, std::vector<character::OutputFile>* files)
{
    BkHandleTable::Instance();
    RdCreateNameTables();
    character::Description d;
    std::string error;
    if (!character::ParseDescription(description, &d, &error) || !character::BuildCharacterFiles(d, files, &error))
        Fail(("the seed character cannot be built: " + error).c_str());
}

// Writes each of `files` to a scratch file of its own, kept in `scratch`,
// and describes it to the resource manager under its ID.
inline void DescribeSeedFiles(const std::vector<character::OutputFile>& files,
                              std::vector<std::unique_ptr<ScratchFile>>* scratch)
{
    ResourceManager* manager = ResourceManager::Instance();
    for (const character::OutputFile& f : files) {
        const std::string suffix = "." + f.fileName;
        scratch->push_back(std::make_unique<ScratchFile>(suffix.c_str()));
        if (!scratch->back()->Write(f.bytes.data(), f.bytes.size()))
            Fail("a seed file cannot be written");
        manager->SetDescription(f.id.c_str(), scratch->back()->Path().c_str(), 0);
    }
}

}  // namespace fuzz
