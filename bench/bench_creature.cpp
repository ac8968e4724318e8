// A stage frame (the scene's update, the level world's render walk, the
// pre-render and render walks and the particle pools' three steps) with the
// burrowing creature's whole effect set live — the thunders striking, the
// particle set gliding between its modes and dropping its dust, the torus
// rolling and the under-sand bulge rising, bobbing and looping its keys. The
// particle set's sprays and the torus's ring are resources of the game folder
// and are left out here; the bulge is a mound of ten morph targets written
// for the run. Counters (bench_againstbare.h): "ratio" = frame time with the
// effects / frame time with as many plain quads standing in the level world
// as the effects keep there, "allocs" = heap allocations per frame with the
// effects, "walk_us" = the world's render walk per frame with the effects,
// "effects_us" = what the effects add to the bare world's frame, in
// microseconds ("frame_us" - "bare_us").
#include "bench_againstbare.h"
#include "bench_stageframe.h"

#include "sfx/kefxpools.h"
#include "sfx/w3dburrowerdeformation.h"
#include "sfx/w3dburrowerparticles.h"
#include "sfx/w3dburrowertorus.h"
#include "sfx/w3dthunders.h"

#include "bkfile.h"
#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "bkstream.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3dobject.h"
#include "w3dparticlepools.h"
#include "w3dplugins.h"
#include "wscene.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A mound of 13 x 13 vertices with ten morph targets, written where the
// bulge's resource ID is described.
bool WriteMound(const std::string& path)
{
    constexpr int kSide = 13, kTargets = 10;
    kit::Geometry* g = kit::Geometry::Create(kSide * kSide, (kSide - 1) * (kSide - 1) * 2, kit::GeometryPositions);
    kit::Material* m = kit::Material::Create();
    if (!g || !m)
        return false;
    g->Lock(kit::LockAll);
    g->AddMorphTargets(kTargets - 1);
    for (int k = 0; k < kTargets; ++k)
        for (int i = 0; i < kSide * kSide; ++i)
            g->GetMorphTarget(k)->positions[i] = {float(i % kSide) * 100.0f, float(k * 10), float(i / kSide) * 100.0f};
    int t = 0;
    for (int z = 0; z + 1 < kSide; ++z)
        for (int x = 0; x + 1 < kSide; ++x) {
            const uint32_t i0 = uint32_t(z * kSide + x);
            g->SetTriangleVertexIndices(t, i0, i0 + kSide + 1, i0 + 1);
            g->SetTriangleMaterial(t++, m);
            g->SetTriangleVertexIndices(t, i0, i0 + kSide, i0 + kSide + 1);
            g->SetTriangleMaterial(t++, m);
        }
    g->Unlock();
    m->Destroy();
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* frame = kit::Frame::Create();
    kit::Atomic* atomic = kit::Atomic::Create();
    clump->SetFrame(frame);
    atomic->SetFrame(frame);
    atomic->SetGeometry(g);
    g->Destroy();
    clump->AddAtomic(atomic);
    BkFileStream out;
    bool ok = out.Open(path.c_str(), "wb") == 1 && W3dWriteClump(&out, clump) == 1;
    out.Close();
    clump->Destroy();
    return ok;
}

struct Stage {
    Stage()
    {
        benchstage::OpenScene(&scene, &root, {kit::PluginSet::Morph});
        world = std::make_unique<benchstage::LevelWorld>(scene);
    }
    ~Stage()
    {
        GrSpy::GetInstance()->SetScene(nullptr);
        root->RemoveAllChildren();
        world.reset();
        std::remove(mound.c_str());
        benchstage::CloseScene(scene, root);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void AddEffects()
    {
        thunders = W3dThunders::Create();
        root->AddChild(thunders, root->GetFrame());
        thunders->m_active = 1;
        set = W3dBurrowerParticlesSet::Create();
        root->AddChild(set, root->GetFrame());
        set->Start();
        torus = W3dBurrowerTorus::Create();
        root->AddChild(torus, root->GetFrame());
        torus->Start();
        if (WriteMound(mound)) {
            ResourceManager::Instance()->SetDescription("BENCH_MOUND_W3DBURROWERMORPH", mound.c_str(), 0);
            bulge = BkCast<W3dBurrowerDeformation>(
                ResourceManager::Instance()->GetLoadedResource("BENCH_MOUND_W3DBURROWERMORPH"));
        }
        if (bulge) {
            root->AddChild(bulge, root->GetFrame());
            bulge->StartRange(1, 8, 0.6f);
            bulge->m_bob = 1;
        }
    }

    // Every second of game time the set changes mode (the dust of modes 1
    // and 5 falls), the torus and the bulge start again.
    void Frame()
    {
        BkGameTimer* clock = BkGameTimer::Instance();
        clock->m_total += 16667;
        if (set && ++frame % 60 == 0) {
            set->SetMode(BkUInt8((frame / 60) % 6));
            if (!torus->IsRunning())
                torus->Start();
            if (bulge && !bulge->GetParent()) {
                root->AddChild(bulge, root->GetFrame());
                bulge->StartRange(1, 8, 0.6f);
            }
            if (bulge) {
                bulge->StartRise(400.0f, 1.0f);
                bulge->StartSink(500.0f, 1.6f, 3.6f);
            }
        }
        root->UpdateTree();
        benchstage::WalkWorld();
        root->PreRenderTree();
        root->RenderTree(0);
        root->RenderTree(1);
        WRenderClient* pools[] = {W3dGetSmokeParticlePool(), KeGetFootPrintPool(), KeGetGravitySmokePool()};
        for (WRenderClient* pool : pools)
            pool->Update();
        for (WRenderClient* pool : pools)
            pool->PreRender();
        for (WRenderClient* pool : pools)
            pool->RenderParticles();
    }

    WScene* scene = nullptr;
    W3dNode* root = nullptr;
    std::unique_ptr<benchstage::LevelWorld> world;
    W3dThunders* thunders = nullptr;         // the root's
    W3dBurrowerParticlesSet* set = nullptr;  // the root's
    W3dBurrowerTorus* torus = nullptr;       // the root's
    W3dBurrowerDeformation* bulge = nullptr;  // the root's while it stands
    int frame = 0;
    std::string mound = (std::filesystem::temp_directory_path() /
                         ("bench_creature_mound_" + std::to_string(getpid()) + ".clp"))
                            .string();
};

void BM_StageFrameWithTheCreaturesEffects(benchmark::State& state)
{
    Stage stage;
    const auto frame = [&] { stage.Frame(); };
    // Warm: every mode met, the dust pool full.
    benchratio::AgainstPlainQuads(
        state, stage.root, *stage.world, frame, [&] { stage.AddEffects(); }, [&] { benchratio::Seconds(frame, 600); },
        [&] { stage.thunders = nullptr, stage.set = nullptr, stage.torus = nullptr, stage.bulge = nullptr; });
}
BENCHMARK(BM_StageFrameWithTheCreaturesEffects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
