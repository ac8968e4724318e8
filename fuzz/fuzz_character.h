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

// A small seed character (FUZZ_SKL, FUZZ_MDL, FUZZ_ANM): two bones, a
// profile, a model and an animation with events.
inline const char* const kSmallCharacter = R"(
skeleton FUZZ_SKL
bone Root - 0 0 0
bone Pelvis Root 0 90 0
bone Left_Upleg Pelvis 10 -5 0
profile ALL
profile LOW_PART Root Pelvis Left_Upleg
profile HEAD Pelvis
ball Pelvis 10 #808080
limb Left_Upleg Pelvis 4 #808080
model FUZZ_MDL FUZZ_SKL sides 3
animation FUZZ_ANM FUZZ_SKL 0.5
keys 4
velocity 0 0 100
turn 45
swing Left_Upleg x 20
eventframes 3
event 1 RD_EV_LEFT_FOOT_ON_GROUND
event 3 RD_EV_END
)";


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
