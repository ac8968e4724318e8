// Fuzz target: the animated-object (PRS) reader. The input is the file,
// loaded through the resource manager as INPUT_PRS; the skeleton, models,
// animations and the head object it may name come from a seed character
// described as resources. An object that loads must have its model instance
// under its frame, a volume for every name, spheres placed by a frame, and a
// tree that names only its own volumes; it is then run for a frame, switched
// to its high-resolution model and back, and copied. Everything loaded is
// released with the libraries, and no kit object may be left.
#include "fuzz_common.h"
#include "fuzz_character.h"
#include "trianglesoup.h"

#include "animfiles.h"
#include "characterdesc.h"
#include "rdanimcontroller.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "rdskeletoninstance.h"
#include "w3danimobject.h"

#include "bkhandletable.h"
#include "resourcemanager.h"
#include "w3dplugins.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"

#include <memory>

namespace {

// The seed character: a body with a head object hung on it.
const char* const kSeedDescription = R"(
skeleton FUZZ_SKL
bone Root - 0 0 0
bone Pelvis Root 0 90 0
bone Neck Pelvis 0 40 0
bone Head Neck 0 10 0
profile ALL
profile HEAD Neck Head
profile SEE Head
profile LOOK_AT Neck Head
profile TARGET Pelvis
ball Pelvis 10 #808080
limb Neck Head 4 #808080
model FUZZ_MDL FUZZ_SKL sides 3
model FUZZ_LOW_MDL FUZZ_SKL sides 3 without Head
animation FUZZ_ANM FUZZ_SKL 0.5
keys 4
swing Neck x 20
skeleton FUZZ_HEAD_SKL
bone Head - 0 0 0
bone Jaw Head 0 -3 2
profile HEAD Head Jaw
ball Head 8 #808080
model FUZZ_HEAD_MDL FUZZ_HEAD_SKL sides 3
animation FUZZ_HEAD_ANM FUZZ_HEAD_SKL 0.5
keys 3
swing Jaw x 10
object FUZZ_HEAD_PRS FUZZ_HEAD_SKL
lod FUZZ_HEAD_MDL
hires FUZZ_HEAD_MDL
sphere Head 9 0 2 0
default FUZZ_HEAD_ANM
object FUZZ_PRS FUZZ_SKL
lod FUZZ_MDL
lod FUZZ_LOW_MDL
sphere Root 100
sphere Head 12
hires FUZZ_MDL
subpart SUBPART_HEAD FUZZ_HEAD_PRS Head HEAD
default FUZZ_ANM
)";

std::vector<character::OutputFile>& SeedFiles()
{
    static std::vector<character::OutputFile> files;
    return files;
}

std::vector<std::unique_ptr<fuzz::ScratchFile>>& SeedScratch()
{
    static std::vector<std::unique_ptr<fuzz::ScratchFile>> files;
    return files;
}

const fuzz::ScratchFile& InputFile()
{
    static const fuzz::ScratchFile file(".in");
    return file;
}

// A file with every minor: two collision atomics on their bones, spheres of
// both versions, a tree and the sub-part table.
std::string FullSeed()
{
    kit::Clump* clump = soup::TwoAtomicClump();
    animfiles::AnimObject o;
    o.skeleton = "FUZZ_SKL";
    o.models = {"FUZZ_MDL", "FUZZ_LOW_MDL"};
    o.collision = clump;
    o.withBoneNames = true;
    o.atomicBones = {"Pelvis", "Head"};
    o.withSpheresV0 = true;
    o.spheresV0 = {{5.0f, {}, "Neck"}};
    o.withSpheresV1 = true;
    o.spheresV1 = {{9.0f, {1.0f, 2.0f, 3.0f}, "Head"}};
    o.withTree = true;
    o.tree = {{2, 2}, {0, 0}, {1, 0}};
    o.withSubParts = true;
    o.highResolutionModel = "FUZZ_MDL";
    o.subParts = {{"FUZZ_HEAD_PRS", "Head", "HEAD", "SUBPART_HEAD"}};
    o.withDefaultAnimation = true;
    o.defaultAnimation = "FUZZ_ANM";
    std::string bytes, error;
    if (!animfiles::AnimObjectBytes(o, &bytes, &error))
        fuzz::Fail(("the full seed cannot be written: " + error).c_str());
    clump->Destroy();
    return bytes;
}

void EnsureInit()
{
    if (!fuzz::StartSkinKitOnce())
        return;
    if (!W3dAtomicOwnerRegister())
        fuzz::Fail("the atomic owner plug-in was refused");
    fuzz::BuildSeedCharacter(kSeedDescription, &SeedFiles());
    ResourceManager* manager = ResourceManager::Instance();
    fuzz::DescribeSeedFiles(SeedFiles(), &SeedScratch());
    manager->SetDescription("INPUT_PRS", InputFile().Path().c_str(), 0);
}

void ClearLibraries()
{
    RdAnimLibrary::Instance()->Clear();
    RdModelLibrary::Instance()->Clear();
    RdSkeletonLibrary::Instance()->Clear();
}

void CheckNoKitObjects()
{
    for (int k = 0; k < int(kit::ObjectKind::Count); ++k)
        if (kit::LiveObjectCount(kit::ObjectKind(k)) != 0)
            fuzz::Fail("a kit object of an animated object was not released");
}

void Check(W3dAnimObject* o)
{
    RdSkeletonInstance* instance = o->GetSkeletonInstance();
    if (!instance || instance->GetLevels().empty() || instance->GetAnchorFrame()->Parent() != o->GetFrame())
        fuzz::Fail("an object loaded without its model under its frame");
    if (o->GetVolumeNames().size() != o->GetCollisionAtomics().size() + o->GetCollisionSpheres().size())
        fuzz::Fail("the volume names do not match the volumes");
    for (const W3dAnimObject::CollisionSphere& s : o->GetCollisionSpheres())
        if (!s.frame)
            fuzz::Fail("a sphere without a frame");
    const size_t volumes = o->GetCollisionAtomics().size() + o->GetCollisionSpheres().size();
    if (!o->GetTreeElements().empty() && o->GetTreeElements().size() != volumes)
        fuzz::Fail("a tree of another size than the volumes");
    for (BkUInt8 element : o->GetTreeElements())
        if (element >= volumes)
            fuzz::Fail("a tree naming a volume the object lacks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    if (!InputFile().Write(data, size))
        fuzz::Fail("the input file cannot be written");
    ResourceManager* manager = ResourceManager::Instance();
    if (BkRoot* loaded = manager->GetLoadedResource("INPUT_PRS")) {
        BkRefCounted::AddRef(loaded);
        auto* o = BkCast<W3dAnimObject>(loaded);
        if (!o)
            fuzz::Fail("a resource of another class");
        Check(o);
        o->Update();
        o->PreRender();
        o->SetHiRes(1);
        o->Update();
        o->PreRender();
        o->SetHiRes(0);
        if (BkRoot* copy = manager->GetLoadedResource("INPUT_PRS")) {
            BkRefCounted::AddRef(copy);
            Check(BkCast<W3dAnimObject>(copy));
            BkRefCounted::Release(copy);
        }
        BkRefCounted::Release(loaded);
    }
    ClearLibraries();
    CheckNoKitObjects();
    return 0;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    std::vector<std::string> seeds;
    for (const character::OutputFile& f : SeedFiles())
        if (f.id == "FUZZ_PRS" || f.id == "FUZZ_HEAD_PRS")
            seeds.push_back(f.bytes);
    seeds.push_back(FullSeed());
    ClearLibraries();
    return seeds;
}
