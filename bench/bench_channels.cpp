// One animation frame of 100 characters of 60 bones, each mixing three
// looping animation channels of weights 1, 0.5 and 0.25, against plain loops
// over the same keys.
//
// - BM_ChannelFrame: each character's channel manager runs a frame, Update
//   (time-outs, events, starts, dead channels) then Prerender (each channel's
//   animation advanced and sampled, the weighted mix, the procedural list and
//   the skin's bone matrices).
// - BM_ControllerFrame: the same frame through each character's animation
//   controller, as an animated object runs it: Update (the manager's, then
//   the speech player's), then PreRender (the manager's channels and mix,
//   the pose override, the skin's bone matrices once). Counter
//   "skin_updates_per_character" (1 a frame).
// - BM_PlainSlerp: the mix alone: for each character and bone, the first
//   channel's key copied, then blended towards the second's and the third's
//   (kit::KeyInterpolate), with the same blend fractions, from plain arrays.
// - BM_PlainPlayback: what a frame cannot avoid: each channel's key of each
//   bone sampled between two animation keys, then the same mix.
// Counter "per_bone_ns"; the ratios frame / plain are the figures to read.
#include "animfiles.h"

#include "rdanim.h"
#include "rdanimcontroller.h"
#include "rdchannelmanager.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "rdskeleton.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "rdweightramp.h"

#include "bkgametimer.h"
#include "bkhandletable.h"
#include "bkstopwatch.h"
#include "resourcemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/keyblock.h"
#include "kit/keyframe.h"
#include "kit/skin.h"
#include "kit/skinanim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kCharacters = 100;
constexpr int kBones = 60;
constexpr int kKeysPerBone = 16;
constexpr float kWeights[3] = {1.0f, 0.5f, 0.25f};
const char* const kAnims[3] = {"BENCH_A_ANM", "BENCH_B_ANM", "BENCH_C_ANM"};

// A skinned chain of 60 bones, each one unit above its parent, 20 vertices a bone.
kit::Clump* ChainClump()
{
    const int vertices = kBones * 20;
    kit::Geometry* g = kit::Geometry::Create(vertices, 0, kit::GeometryPositions | kit::GeometryNormals);
    kit::MorphTarget* t = g->GetMorphTarget(0);
    std::vector<kit::SkinWeights> weights(static_cast<size_t>(vertices));
    for (int v = 0; v < vertices; ++v) {
        const int bone = v / 20;
        const float a = float(v % 20) * 0.314f;
        t->positions[v] = {0.3f * std::cos(a), float(bone), 0.3f * std::sin(a)};
        t->normals[v] = {std::cos(a), 0.0f, std::sin(a)};
        weights[size_t(v)].bones[0] = uint8_t(bone);
    }
    std::vector<kit::SkinBone> bones(static_cast<size_t>(kBones));
    for (int b = 0; b < kBones; ++b) {
        bones[size_t(b)].boneToSkin.pos = {0.0f, float(b), 0.0f};
        bones[size_t(b)].index = b;
    }
    bones.back().flags = kit::SkinBonePopParent;
    kit::GeometrySetSkin(g, kBones, bones.data(), weights.data());
    kit::Clump* clump = animfiles::OneAtomicClump(g);
    g->Destroy();
    return clump;
}

// An animation of 16 keys a bone over one second, each bone swinging about
// its own axis.
kit::SkinAnimation* SwingAnimation(int seed)
{
    std::vector<int> counts(size_t(kBones), kKeysPerBone);
    kit::SkinAnimation* anim = kit::SkinAnimation::Create(kBones, counts.data(), 1.0f);
    for (int b = 0; b < kBones; ++b) {
        kit::Key* keys = anim->BoneKeys(b);
        const kit::V3d axis{std::sin(float(b + seed)), 1.0f, std::cos(float(b * 3 + seed))};
        for (int k = 0; k < kKeysPerBone; ++k) {
            const float angle = 30.0f * std::sin(float(k + seed) * 0.4f);
            keys[k].rotation = kit::KeyRotationFromMatrix(kit::MatrixRotationValue(axis, angle));
            keys[k].translation = {0.0f, b ? 1.0f : 0.0f, 0.0f};
            keys[k].time = float(k) / float(kKeysPerBone - 1);
        }
    }
    return anim;
}

void Describe(const std::filesystem::path& folder, const std::string& id, const std::string& bytes)
{
    const std::string path = (folder / (id + ".bin")).string();
    std::ofstream(path, std::ios::binary) << bytes;
    ResourceManager::Instance()->SetDescription(id.c_str(), path.c_str(), 0);
}

struct Crowd {
    std::filesystem::path folder;
    kit::Clump* clump = nullptr;
    std::vector<RdSkeletonInstance*> models;
    std::vector<RdAnimController*> controllers;
    std::vector<RdChannelManager*> managers;  // the controllers'

    Crowd()
    {
        BkHandleTable::Instance();
        kit::Init(nullptr, 0);
        kit::AttachPlugin(kit::PluginSet::Skin);
        RdCreateNameTables();
        BkGameTimer::Instance()->m_total = 0;
        folder = std::filesystem::temp_directory_path() / ("bench_channels_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);

        animfiles::Skeleton skeleton;
        for (BkInt32 id = 1; BkInt32(skeleton.bones.size()) < kBones; ++id) {
            const BkString name = RdGetBoneNameTable()->GetName(id);
            if (!name.empty())
                skeleton.bones.push_back(name);
        }
        std::string bytes, error;
        animfiles::SkeletonBytes(skeleton, &bytes, &error);
        Describe(folder, "BENCH_SKL", bytes);
        for (int a = 0; a < 3; ++a) {
            animfiles::Animation file;
            kit::SkinAnimation* keys = SwingAnimation(a * 5);
            file.keys = keys;
            file.skeleton = "BENCH_SKL";
            file.velocity = {0.0f, 0.0f, 100.0f};
            animfiles::AnimationBytes(file, &bytes, &error);
            keys->Destroy();
            Describe(folder, kAnims[a], bytes);
        }

        clump = ChainClump();
        auto* skel = dynamic_cast<RdSkeleton*>(RdSkeletonLibrary::Instance()->Acquire("BENCH_SKL"));
        for (int c = 0; c < kCharacters; ++c) {
            auto* model = new RdSkeletonInstance(skel);
            BkRefCounted::AddRef(model);
            model->AddLevelOfDetail(clump, "BENCH_MDL");
            auto* controller = new RdAnimController(nullptr);
            RdChannelManager* manager = controller->GetManager();
            manager->SetModel(model);
            for (int a = 0; a < 3; ++a)
                if (RdAnimChannelData* data = manager->StartAnim(kAnims[a], RD_BODY_PART_ALL, 0.0f)) {
                    data->SetLoop(1);
                    data->SetRamp(new RdConstantRamp(0.0f, kWeights[a]));
                    data->SetCurrentTime(float(c % 10) * 0.05f);
                }
            manager->Update();
            manager->Prerender();
            models.push_back(model);
            controllers.push_back(controller);
            managers.push_back(manager);
        }
    }
    ~Crowd()
    {
        for (RdAnimController* c : controllers)
            delete c;
        for (RdSkeletonInstance* m : models)
            BkRefCounted::Release(m);
        clump->Destroy();
        RdAnimLibrary::DestroyInstance();
        RdSkeletonLibrary::DestroyInstance();
        kit::Terminate();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    bool Ready() const
    {
        for (RdChannelManager* m : managers)
            if (m->GetMixedChannels().size() != 3)
                return false;
        return !managers.empty();
    }
};

Crowd& TheCrowd()
{
    static Crowd crowd;
    return crowd;
}

void PerBone(benchmark::State& state)
{
    state.counters["per_bone_ns"] = benchmark::Counter(double(kCharacters * kBones) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The blend fractions the mixer stores: t = w / (w + previous fraction).
void Fractions(float* t1, float* t2)
{
    *t1 = kWeights[1] / (kWeights[1] + kWeights[0]);
    *t2 = kWeights[2] / (kWeights[2] + *t1);
}

void BM_ChannelFrame(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    if (!crowd.Ready()) {
        state.SkipWithError("the crowd's channels did not start");
        return;
    }
    const BkInt64 frame = RdTicksPerSecond() / 60;
    for (auto _ : state) {
        BkGameTimer::Instance()->m_total += frame;
        for (RdChannelManager* m : crowd.managers) {
            m->Update();
            m->Prerender();
        }
        benchmark::DoNotOptimize(crowd.models[0]->GetKeyBlock()->PoseKey(kBones - 1));
    }
    PerBone(state);
}
BENCHMARK(BM_ChannelFrame)->Unit(benchmark::kMillisecond);

void BM_ControllerFrame(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    if (!crowd.Ready()) {
        state.SkipWithError("the crowd's channels did not start");
        return;
    }
    const BkInt64 frame = RdTicksPerSecond() / 60;
    const uint64_t skinUpdates = kit::SkinUpdateCount();
    for (auto _ : state) {
        BkGameTimer::Instance()->m_total += frame;
        for (RdAnimController* c : crowd.controllers) {
            c->Update();
            c->PreRender();
        }
        benchmark::DoNotOptimize(crowd.models[0]->GetKeyBlock()->PoseKey(kBones - 1));
    }
    PerBone(state);
    state.counters["skin_updates_per_character"] =
        double(kit::SkinUpdateCount() - skinUpdates) / double(kCharacters) / double(state.iterations());
}
BENCHMARK(BM_ControllerFrame)->Unit(benchmark::kMillisecond);

void BM_PlainSlerp(benchmark::State& state)
{
    Crowd& crowd = TheCrowd();
    // The channels' keys as the last frame left them, three runs of 60 a
    // character, and one output run.
    std::vector<kit::Key> in(size_t(kCharacters) * 3 * kBones), out(size_t(kCharacters) * kBones);
    for (int c = 0; c < kCharacters; ++c)
        for (int ch = 0; ch < 3 && ch < int(crowd.managers[size_t(c)]->GetMixedChannels().size()); ++ch) {
            kit::KeyBlock* block = crowd.managers[size_t(c)]->GetMixedChannels()[size_t(ch)]->GetData()->GetMixKeyBlock();
            for (int b = 0; b < kBones; ++b)
                in[(size_t(c) * 3 + size_t(ch)) * kBones + size_t(b)] = *block->PoseKey(b);
        }
    float t1, t2;
    Fractions(&t1, &t2);
    for (auto _ : state) {
        for (int c = 0; c < kCharacters; ++c) {
            const kit::Key* a = &in[size_t(c) * 3 * kBones];
            kit::Key* o = &out[size_t(c) * kBones];
            for (int b = 0; b < kBones; ++b) {
                o[b] = a[b];
                kit::KeyInterpolate(&o[b], o[b], a[kBones + b], t1);
                kit::KeyInterpolate(&o[b], o[b], a[2 * kBones + b], t2);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    PerBone(state);
}
BENCHMARK(BM_PlainSlerp)->Unit(benchmark::kMillisecond);

void BM_PlainPlayback(benchmark::State& state)
{
    TheCrowd();
    // The three animations' keys, and per character a time in each.
    std::vector<kit::SkinAnimation*> anims;
    for (int a = 0; a < 3; ++a)
        anims.push_back(SwingAnimation(a * 5));
    std::vector<float> times(static_cast<size_t>(kCharacters));
    for (int c = 0; c < kCharacters; ++c)
        times[size_t(c)] = float(c % 10) * 0.05f;
    std::vector<kit::Key> out(size_t(kCharacters) * kBones);
    float t1, t2;
    Fractions(&t1, &t2);
    const float step = 1.0f / 60.0f;
    const float span = 1.0f / float(kKeysPerBone - 1);
    for (auto _ : state) {
        for (int c = 0; c < kCharacters; ++c) {
            float& time = times[size_t(c)];
            time = std::fmod(time + step, 1.0f);
            const int k = std::min(int(time / span), kKeysPerBone - 2);
            const float f = (time - float(k) * span) / span;
            kit::Key* o = &out[size_t(c) * kBones];
            for (int b = 0; b < kBones; ++b) {
                kit::Key sampled[3];
                for (int a = 0; a < 3; ++a) {
                    const kit::Key* keys = anims[size_t(a)]->BoneKeys(b);
                    kit::KeyInterpolate(&sampled[a], keys[k], keys[k + 1], f);
                }
                o[b] = sampled[0];
                kit::KeyInterpolate(&o[b], o[b], sampled[1], t1);
                kit::KeyInterpolate(&o[b], o[b], sampled[2], t2);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (kit::SkinAnimation* a : anims)
        a->Destroy();
    PerBone(state);
}
BENCHMARK(BM_PlainPlayback)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
