// Fuzz target: the animation module's resource readers. The first input byte
// picks the reader (0 mod 3: a skeleton, 1: an animation, 2: a model); the
// rest is the file, loaded through the resource manager. Animations take
// their skeleton, by whatever name they give, from a seed skeleton described
// as FUZZ_SKL. A skeleton that loads must end its profiles with an ALL
// profile when it has any and list only bones it has (at most 64); an
// animation that loads must have frames, a duration, its skeleton and at most
// 255 events, each once per frame; a model that loads must have a clump, and
// a copy of it another one. Everything loaded is released, and no kit object
// may be left.
#include "fuzz_common.h"
#include "fuzz_character.h"

#include "characterdesc.h"
#include "rdanim.h"
#include "rdclump.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdvocabulary.h"

#include "bkhandletable.h"
#include "resourcemanager.h"

#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/skinanim.h"

namespace {

// The seed character: two bones, a profile, a model and an animation with
// events.
const char* const kSeedDescription = R"(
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

const fuzz::ScratchFile& SeedSkeleton()
{
    static const fuzz::ScratchFile file(".skl");
    return file;
}

const fuzz::ScratchFile& InputFile()
{
    static const fuzz::ScratchFile file(".in");
    return file;
}

std::vector<character::OutputFile>& SeedFiles()
{
    static std::vector<character::OutputFile> files;
    return files;
}

void EnsureInit()
{
    if (!fuzz::StartSkinKitOnce())
        return;
    fuzz::BuildSeedCharacter(kSeedDescription, &SeedFiles());
    if (!SeedSkeleton().Write(SeedFiles()[0].bytes.data(), SeedFiles()[0].bytes.size()))
        fuzz::Fail("the seed skeleton cannot be written");
    ResourceManager* manager = ResourceManager::Instance();
    manager->SetDescription("FUZZ_SKL", SeedSkeleton().Path().c_str(), 0);
    for (const char* id : {"INPUT_SKL", "INPUT_ANM", "INPUT_MDL"})
        manager->SetDescription(id, InputFile().Path().c_str(), 0);
}

void CheckNoKitObjects()
{
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            fuzz::Fail("a kit object of an animation resource was not released");
}

void CheckSkeleton(RdSkeleton* s)
{
    const std::vector<RdBoneProfile*>& profiles = s->GetProfiles();
    if (!profiles.empty() && profiles.back()->GetBodyPart() != RD_BODY_PART_ALL)
        fuzz::Fail("a skeleton's profiles do not end with ALL");
    for (RdBoneProfile* p : profiles) {
        if (p->GetBoneCount() > 64 || p->GetBoneCount() > s->GetBoneCount())
            fuzz::Fail("a profile covers more bones than the skeleton has");
        for (uint8_t bone : p->GetBoneList())
            if (bone >= s->GetBoneCount())
                fuzz::Fail("a profile lists a bone the skeleton lacks");
    }
}

void CheckAnimation(RdAnim* a)
{
    const kit::SkinAnimation* keys = a->GetAnimation();
    if (!keys || keys->FrameCount() < 1 || !(keys->Duration() > 0.0f) || !a->GetSkeleton())
        fuzz::Fail("an animation loaded without keys or skeleton");
    const std::vector<RdAnimEvent*>& events = a->GetEvents();
    if (events.size() > 255)
        fuzz::Fail("more events than the file can list");
    for (size_t i = 0; i < events.size(); ++i)
        for (size_t j = i + 1; j < events.size(); ++j)
            if (events[i]->m_eventId == events[j]->m_eventId && events[i]->m_frame == events[j]->m_frame)
                fuzz::Fail("an event held twice at one frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    if (size < 1)
        return 0;
    if (!InputFile().Write(data + 1, size - 1))
        fuzz::Fail("the input file cannot be written");
    ResourceManager* manager = ResourceManager::Instance();
    const int kind = data[0] % 3;
    const char* id = kind == 0 ? "INPUT_SKL" : kind == 1 ? "INPUT_ANM" : "INPUT_MDL";
    BkRoot* loaded = manager->GetLoadedResource(id);
    if (loaded) {
        BkRefCounted::AddRef(loaded);
        if (auto* s = dynamic_cast<RdSkeleton*>(loaded))
            CheckSkeleton(s);
        else if (auto* a = dynamic_cast<RdAnim*>(loaded))
            CheckAnimation(a);
        else if (auto* m = dynamic_cast<RdClump*>(loaded)) {
            if (!m->GetClump())
                fuzz::Fail("a model loaded without its clump");
            // A second request copies the live model: an independent clump.
            auto* copy = dynamic_cast<RdClump*>(manager->GetLoadedResource(id));
            if (!copy || copy->GetClump() == m->GetClump())
                fuzz::Fail("a model's copy shares its clump");
            BkRefCounted::AddRef(copy);
            BkRefCounted::Release(copy);
        } else
            fuzz::Fail("a resource of another class");
        BkRefCounted::Release(loaded);
    }
    RdSkeletonLibrary::Instance()->Clear();
    CheckNoKitObjects();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    std::vector<std::string> seeds;
    for (const character::OutputFile& f : SeedFiles()) {
        const std::string tag = f.id.substr(f.id.rfind('_') + 1);
        const char kind = tag == "SKL" ? 0 : tag == "ANM" ? 1 : 2;
        seeds.push_back(std::string(1, kind) + f.bytes);
    }
    return seeds;
}
