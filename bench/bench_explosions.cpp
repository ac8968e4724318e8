// A stage frame (the scene's update, the level world's render walk, the
// pre-render and render walks and the particle pools' three steps) with 4
// ground explosions 0.45 s after they went off (flames burning, plates
// spreading, rock flying, smoke starting, marks laid on the bench world's
// floor), the 9 rock fragments the pool holds, 3 missiles in flight (without
// the game folder: their trails, no fireball, nose or smoke) and 2 lens
// flares before a camera; and one ground explosion alone at 0.45 s (live)
// and at 5 s (flames, plate, sphere, smoke and rock over; its marks fading).
// The game clock stands still during the timed frames, so every frame draws
// the same moment. Without a renderer the explosions build no flare of their
// own (they have no current camera); the two flares name the scene's camera.
// Counters (bench_againstbare.h): "ratio" = frame time with the effects /
// frame time with as many plain quads standing in the level world as the
// effects keep there (goal for one explosion: at most 3), "allocs" = heap
// allocations per frame with the effects (meant to be 0), "atomics" = the
// atomics they keep in the world, "walk_us" = the world's render walk per
// frame with them, "effects_us" = what the effects add to the bare world's
// frame, in microseconds ("frame_us" - "bare_us").
#include "bench_againstbare.h"
#include "bench_stageframe.h"

#include "sfx/kefxpools.h"
#include "sfx/kesfxcreate.h"
#include "sfx/w3dexplosion.h"
#include "sfx/w3dlensflare.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dparticlepools.h"
#include "w3dplugins.h"
#include "wscene.h"
#include "wviewport.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/frame.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct Stage {
    Stage()
    {
        kit::Init(nullptr, 0);
        W3dAtomicOwnerRegister();
        auto device = std::make_unique<gl::HeadlessDevice>();
        gl::HeadlessDevice* opened = device.get();
        // No draw log: nothing shows a frame here, so the log would keep
        // every frame's entries, each doubling of its storage an allocation.
        // No pixels either: the frame's work, not the rasteriser's.
        opened->SetLogging(false);
        opened->SetRasterise(false);
        kit::InstallDevice(std::move(device));
        opened->Open(nullptr);
        opened->SetVideoMode(0);
        opened->Start();
        WVideoModeSettings mode;
        mode.m_windowWidth = 64;
        mode.m_windowHeight = 48;
        mode.m_colorDepth = 32;
        mode.m_zDepth = 24;
        viewport = WViewport::Create(mode);
        if (viewport)
            BkRefCounted::AddRef(viewport);
        BkCounterFrequency = 1000000;
        BkGameTimer::Instance()->m_total = 0;
        scene = new WScene();
        BkRefCounted::AddRef(scene);
        root = scene->GetRootNode();
        root->SetScene(scene);
        GrSpy::GetInstance()->SetScene(scene);
        world = std::make_unique<benchstage::LevelWorld>(scene);
        W3dInitParticlePools();
        KeInitEffectPools();
        camera = viewport ? W3dCamera::Create(viewport, {0, 0, 0, 255}) : nullptr;
        if (camera) {
            root->AddChild(camera, root->GetFrame());
            camera->SetWorldPosition({0.0f, 200.0f, -800.0f});
        }
    }
    ~Stage()
    {
        GrSpy::GetInstance()->SetScene(nullptr);
        root->RemoveAllChildren();
        world.reset();
        KeShutdownEffectPools();
        W3dShutdownParticlePools();
        BkRefCounted::Release(scene);
        if (viewport)
            BkRefCounted::Release(viewport);
        kit::Terminate();
        kit::RemoveDevice();
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void AddExplosion(float x)
    {
        KeSfxRequest request;
        request.kind = KeSfxKind::Explosion;
        request.explosion = KeExplosionParams::ForKind(0);
        W3dNode* node = KeCreateSfx(request);
        root->AddChild(node, root->GetFrame());
        node->SetWorldPosition({x, 0.0f, 600.0f});
    }

    void AddEffects()
    {
        for (int i = 0; i < 4; ++i)
            AddExplosion(float(i) * 400.0f - 600.0f);
        for (int i = 0; i < 3; ++i) {
            KeSfxRequest request;
            request.kind = KeSfxKind::Missile;
            request.missileStart = {float(i) * 300.0f - 300.0f, 500.0f, 0.0f};
            request.missileEnd = request.missileStart + kit::V3d{0.0f, 0.0f, 1.0e7f};
            request.missileSpeed = 100.0f;
            if (W3dNode* missile = KeCreateSfx(request))
                root->AddChild(missile, root->GetFrame());
        }
        for (int i = 0; i < 2; ++i) {
            FlareSpriteDesc desc;
            desc.SetSevenLensSprites();
            desc.flashIntensity = 0.3f;
            desc.camera = camera;
            desc.occlusionTest = 1;
            W3dLensFlare* flare = W3dLensFlare::Create();
            flare->SetParameters(desc);
            root->AddChild(flare, root->GetFrame());
            flare->SetWorldPosition({float(i) * 600.0f - 300.0f, 900.0f, 3000.0f});
        }
    }

    void Frame(BkInt64 step)
    {
        BkGameTimer::Instance()->m_total += step;
        benchstage::WalkFrame(root);
    }

    WViewport* viewport = nullptr;
    WScene* scene = nullptr;
    W3dNode* root = nullptr;
    std::unique_ptr<benchstage::LevelWorld> world;
    W3dCamera* camera = nullptr;  // the root's
};

void BM_StageFrameWithExplosionsFragmentsMissilesAndFlares(benchmark::State& state)
{
    Stage stage;
    const auto frame = [&] { stage.Frame(0); };
    double fragments = 0.0;
    benchratio::AgainstPlainQuads(
        state, stage.root, *stage.world, frame, [&] { stage.AddEffects(); },
        [&] {
            // 0.45 s of frames: the rock pool is full.
            for (int i = 0; i < 27; ++i)
                stage.Frame(16667);
            benchratio::Seconds(frame, 10);
            fragments = double(KeGetFragmentPool()->GetLiveCount());
        },
        [] {});
    state.counters["fragments"] = fragments;
}
BENCHMARK(BM_StageFrameWithExplosionsFragmentsMissilesAndFlares)->Unit(benchmark::kMicrosecond);

// One ground explosion, its moment held at the argument's hundredths of a
// second after it went off.
void BM_StageFrameWithOneExplosion(benchmark::State& state)
{
    Stage stage;
    const auto frame = [&] { stage.Frame(0); };
    const int frames = int(state.range(0) * 60 / 100);
    benchratio::AgainstPlainQuads(
        state, stage.root, *stage.world, frame, [&] { stage.AddExplosion(0.0f); },
        [&] {
            for (int i = 0; i < frames; ++i)
                stage.Frame(16667);
            benchratio::Seconds(frame, 10);
        },
        [] {});
}
BENCHMARK(BM_StageFrameWithOneExplosion)->Arg(45)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
