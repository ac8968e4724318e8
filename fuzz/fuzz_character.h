// Shared by the fuzz targets that read a character's resources: the kit set
// up for skinned models and the files of a seed character.
#pragma once

#include "fuzz_common.h"
#include "fuzz_kit.h"

#include "characterdesc.h"
#include "rdnametable.h"

#include "bkhandletable.h"

#include "kit/engine.h"

#include <cstdio>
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

}  // namespace fuzz
