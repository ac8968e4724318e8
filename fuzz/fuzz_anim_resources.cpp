// Fuzz target: the animation module's resource readers. The first input byte
// picks the reader (0 mod 3: a skeleton, 1: an animation, 2: a model); the
// rest is the file, loaded through the resource manager. Animations take
// their skeleton, by whatever name they give, from a seed skeleton described
// as FUZZ_SKL. A skeleton that loads must end its profiles with an ALL
// profile when it has any and list only bones it has (at most 64); an
// animation that loads must have frames, a duration, its skeleton and at most
// 255 events, each once per frame; a model that loads must have a clump, and
// a copy of it another one. An animation that loads is then played on the
// seed model: started on the whole body, with a loop flag, a speed (from
// frozen to far too slow or too fast) and frame lengths the first byte picks,
// stepped through a few frames with timed callbacks at its event times, its
// events scanned and their times asked for, and stopped. Everything loaded is
// released, and no kit object may be left.
#include "fuzz_common.h"
#include "fuzz_character.h"

#include "animfiles.h"
#include "characterdesc.h"
#include "rdanim.h"
#include "rdchannelmanager.h"
#include "rdclump.h"
#include "rdeventhub.h"
#include "rdskeletoninstance.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdvocabulary.h"

#include "bkconvert.h"
#include "bkgametimer.h"
#include "bkhandletable.h"
#include "resourcemanager.h"

#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/skinanim.h"

#include <memory>

namespace {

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

std::vector<character::OutputFile>& SeedFiles()
{
    static std::vector<character::OutputFile> files;
    return files;
}

void EnsureInit()
{
    if (!fuzz::StartSkinKitOnce())
        return;
    fuzz::BuildSeedCharacter(fuzz::kSmallCharacter, &SeedFiles());
    ResourceManager* manager = ResourceManager::Instance();
    fuzz::DescribeSeedFiles(SeedFiles(), &SeedScratch());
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
    if (keys->BoneCount() != a->GetSkeleton()->GetBoneCount())
        fuzz::Fail("an animation loaded with keys for another number of bones than its skeleton's");
    const std::vector<RdAnimEvent*>& events = a->GetEvents();
    if (events.size() > 255)
        fuzz::Fail("more events than the file can list");
    for (size_t i = 0; i < events.size(); ++i)
        for (size_t j = i + 1; j < events.size(); ++j)
            if (events[i]->m_eventId == events[j]->m_eventId && events[i]->m_frame == events[j]->m_frame)
                fuzz::Fail("an event held twice at one frame");
}

void Ignore(RdChannelId, BkInt32) {}

// Plays the animation `id` on the seed model; `choice` picks the loop flag,
// the speed, the start time and the frame lengths.
void Play(const char* id, unsigned choice)
{
    auto* model = dynamic_cast<RdClump*>(RdModelLibrary::Instance()->Acquire("FUZZ_MDL"));
    auto* skeleton = dynamic_cast<RdSkeleton*>(RdSkeletonLibrary::Instance()->Acquire("FUZZ_SKL"));
    if (!model || !model->GetClump() || !skeleton)
        fuzz::Fail("the seed model cannot be had");
    BkGameTimer* clock = BkGameTimer::Instance();
    clock->m_total = 1000;
    auto* instance = new RdSkeletonInstance(skeleton);
    if (!instance->AddLevelOfDetail(model->GetClump(), "FUZZ_MDL"))
        fuzz::Fail("the seed model cannot be instanced");
    {
        RdEventPoster poster;
        RdChannelManager manager(&poster);
        manager.SetModel(instance);
        const float startTimes[] = {0.0f, 0.25f, -1.0f, 1e30f};
        RdAnimChannelData* data = manager.StartAnim(id, RD_BODY_PART_ALL, startTimes[(choice >> 4) % 4]);
        if (!data)
            fuzz::Fail("a loaded animation does not start");
        BkRefCounted::AddRef(data);
        const RdChannelId channel = data->GetId();
        RdAnim* anim = data->GetAnim();
        data->SetLoop(BkInt32(choice & 1));
        // Relative speeds: as made, frozen, too slow for a pass to be counted,
        // too fast for a pass to last a tick, slightly backwards, quick.
        const float speeds[] = {1.0f, 0.0f, 1e-20f, 1e20f, -0.005f, 7.5f};
        data->SetSpeed(anim->GetSpeed() * speeds[(choice >> 1) % 6]);
        for (const RdAnimEvent* event : anim->GetEvents())
            data->AddTimedCallback(Ignore, 0, event->m_time);
        const BkInt64 steps[] = {1, 16, 333, 1000000, 1000000000000LL};
        for (unsigned frame = 0; frame < 6; ++frame) {
            clock->m_total = BkSaturatingAdd(clock->m_total, steps[(choice + frame) % 5]);
            manager.Update();
            manager.Prerender();
            for (const RdAnimEvent* event : anim->GetEvents())
                manager.GetEventTime(channel, event->m_eventId);
        }
        manager.StopAll();
        BkRefCounted::Release(data);
    }
    clock->m_total = 0;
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
        else if (auto* a = dynamic_cast<RdAnim*>(loaded)) {
            CheckAnimation(a);
            Play(id, data[0] / 3u);
        } else if (auto* m = dynamic_cast<RdClump*>(loaded)) {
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
    RdAnimLibrary::Instance()->Clear();
    RdModelLibrary::Instance()->Clear();
    RdSkeletonLibrary::Instance()->Clear();
    CheckNoKitObjects();
    return 0;
}

// An animation of the seed skeleton whose events lie far beyond its frame
// count: their times saturate the clock's range.
std::string FarEventSeed()
{
    const int counts[3] = {1, 1, 1};
    kit::SkinAnimation* keys = kit::SkinAnimation::Create(3, counts, 3000.0f);
    animfiles::Animation file;
    file.keys = keys;
    file.skeleton = "FUZZ_SKL";
    file.velocity = {0.0f, 0.0f, 100.0f};
    file.withEvents = true;
    file.eventFrames = 1;
    file.events = {{4000000000u, "RD_EV_LEFT_FOOT_ON_GROUND"}, {4000000000u, "RD_EV_START_LOOP"}, {0, "RD_EV_END"}};
    std::string bytes, error;
    const bool written = animfiles::AnimationBytes(file, &bytes, &error);
    keys->Destroy();
    if (!written)
        fuzz::Fail(("the far-event seed cannot be written: " + error).c_str());
    return bytes;
}

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    std::vector<std::string> seeds;
    for (const character::OutputFile& f : SeedFiles()) {
        const std::string tag = f.id.substr(f.id.rfind('_') + 1);
        const char kind = tag == "SKL" ? 0 : tag == "ANM" ? 1 : 2;
        seeds.push_back(std::string(1, kind) + f.bytes);
        // Animations again with every speed, looping and not, and the other
        // start times (the first byte's choice, above its kind).
        if (kind == 1)
            for (unsigned choice : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 16u, 33u, 48u})
                seeds.push_back(std::string(1, char(1 + 3 * choice)) + f.bytes);
    }
    const std::string far = FarEventSeed();
    for (unsigned choice : {0u, 1u, 4u, 5u, 8u})
        seeds.push_back(std::string(1, char(1 + 3 * choice)) + far);
    return seeds;
}
