// A stage frame (the scene's update, pre-render and render walks) with the
// scene effects: a sand storm running under the camera actor's node, an alarm
// light pulsing, 4 detection beams across the scene, a drinking and an
// eating ring of 25 jets and a voice wave growing (started again whenever it
// hides), against the same frame of the same scene without them. Without
// a renderer the rings and beams find no frame vertices to draw with, the
// storm's camera is a bare camera node, and without a game folder the storm
// has no sand systems or overlay and the wave no clump. Counters: "allocs" = heap
// allocations per frame with the effects, "ratio" = frame time with the
// effects / frame time without, both timed in the same run.
#include "bench_allocs.h"
#include "bench_stageframe.h"

#include "sfx/kealarmlight.h"
#include "sfx/kedetectionbeam.h"
#include "sfx/kedrinkwater.h"
#include "sfx/kefxpools.h"
#include "sfx/sfxvoicedeformation.h"
#include "sfx/w3dsandstorm.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "gractor.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dparticlepools.h"
#include "w3dplugins.h"
#include "w3dscenehooks.h"
#include "wscene.h"

#include "kit/engine.h"
#include "kit/frame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

W3dCamera*& BenchCamera()
{
    static W3dCamera* camera = nullptr;
    return camera;
}

// A scheduler actor standing for the camera actor: its node is the camera.
class CameraActor : public GrActor {
public:
    explicit CameraActor(W3dNode* node) : m_node(node) {}
    W3dNode* GetNode() override { return m_node; }
    void SetNode(BkRoot*) override {}
    BkInt32 SetNodeByName(const char*) override { return 1; }
    RdAnimController* GetAnimController() override { return nullptr; }
    GrSkillSet* GetSkillSet() override { return nullptr; }

private:
    W3dNode* m_node;
};

struct Stage {
    Stage()
    {
        benchstage::OpenScene(&scene, &root, {});
        BenchCamera() = W3dCamera::Create(nullptr, {0, 0, 0, 255});
        root->AddChild(BenchCamera(), root->GetFrame());
        W3dGetSceneHooks().currentCamera = [] { return BenchCamera(); };
        cameraActor = new CameraActor(BenchCamera());
        BkRefCounted::AddRef(cameraActor);
        GrSpy::GetInstance()->SetCamera(cameraActor);
    }
    ~Stage()
    {
        KeStopSandStorm();
        GrSpy::GetInstance()->SetCamera(nullptr);
        GrSpy::GetInstance()->SetScene(nullptr);
        W3dGetSceneHooks().currentCamera = nullptr;
        root->RemoveAllChildren();
        BkRefCounted::Release(cameraActor);
        KeShutdownEffectPools();
        W3dShutdownParticlePools();
        BkRefCounted::Release(scene);
        kit::Terminate();
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void AddEffects()
    {
        KeStartSandStorm();
        if (KeAlarmLight* alarm = KeAlarmLight::Create()) {
            alarm->SetParameters(0.3f, 0.2f, 0.5f, {1.0f, 0.0f, 0.0f, 1.0f});
            root->AddChild(alarm, root->GetFrame());
        }
        for (int i = 0; i < 4; ++i) {
            if (SfxDetectionBeam* beam = SfxDetectionBeam::Create()) {
                root->AddChild(beam, root->GetFrame());
                beam->SetWorldPosition({float(i) * 200.0f, 90.0f, 0.0f});
            }
        }
        const kit::V3d centre{0.0f, 0.0f, 500.0f};
        if (SfxDrinkWater* drink = SfxDrinkWater::Create()) {
            drink->Setup(centre, 25, 60.0f, 1.0e6f, SfxDrinkWater::kTexture, 1, 20.0f);
            root->AddChild(drink, root->GetFrame());
            drink->Start();
        }
        if (SfxEatDust* eat = SfxEatDust::Make()) {
            eat->Setup(centre, 25, 60.0f, 1.0e6f, SfxEatDust::kTexture, 1, 20.0f);
            root->AddChild(eat, root->GetFrame());
            eat->Start();
        }
        voice = W3dVoiceDeformation::Create();
        if (voice) {
            root->AddChild(voice, root->GetFrame());
            voice->SetAmplitude(1000.0f);
        }
    }

    void Frame()
    {
        BkGameTimer::Instance()->m_total += 16667;
        // The wave hides after 18 updates: it is shouted again.
        if (voice && voice->GetAmplitude() > voice->GetThreshold())
            voice->Start();
        root->UpdateTree();
        root->PreRenderTree();
        root->RenderTree(0);
        root->RenderTree(1);
    }

    WScene* scene = nullptr;
    W3dNode* root = nullptr;
    GrActor* cameraActor = nullptr;
    W3dVoiceDeformation* voice = nullptr;  // the root's
};

double Seconds(Stage& stage, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        stage.Frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StageFrameWithStormAlarmBeamsDrinkEatAndVoice(benchmark::State& state)
{
    Stage stage;
    for (int i = 0; i < 60; ++i)
        stage.Frame();
    const double bare = Seconds(stage, 600) / 600.0;
    stage.AddEffects();
    for (int i = 0; i < 120; ++i)
        stage.Frame();
    const uint64_t allocsBefore = benchallocs::Count();
    double busy = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        stage.Frame();
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    state.counters["allocs"] = double(benchallocs::Count() - allocsBefore) / double(frames);
    state.counters["ratio"] = bare > 0.0 ? (busy / double(frames)) / bare : 0.0;
}
BENCHMARK(BM_StageFrameWithStormAlarmBeamsDrinkEatAndVoice)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
