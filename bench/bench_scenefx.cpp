// A stage frame (the scene's update, the level world's render walk, the
// pre-render and render walks) with the scene effects: a sand storm running
// under the camera actor's node, an alarm light pulsing, 4 detection beams
// across the scene, a drinking and an eating ring of 25 jets and a voice wave
// growing (started again whenever it hides). Without a renderer the rings and
// beams find no frame vertices to draw with, the storm's camera is a bare
// camera node, and without a game folder the storm has no sand systems or
// overlay and the wave no clump. Counters (bench_againstbare.h): "ratio" =
// frame time with the effects / frame time with as many plain quads standing
// in the level world as the effects keep there, "allocs" = heap allocations
// per frame with the effects, "walk_us" = the world's render walk per frame
// with the effects, "effects_us" = what the effects add to the bare world's
// frame, in microseconds ("frame_us" - "bare_us").
#include "bench_againstbare.h"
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

#include <memory>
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
        world = std::make_unique<benchstage::LevelWorld>(scene);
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
        // The actor holds its node without a reference.
        BkRefCounted::Release(cameraActor);
        root->RemoveAllChildren();
        world.reset();
        benchstage::CloseScene(scene, root);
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
        benchstage::WalkWorld();
        root->PreRenderTree();
        root->RenderTree(0);
        root->RenderTree(1);
    }

    WScene* scene = nullptr;
    W3dNode* root = nullptr;
    GrActor* cameraActor = nullptr;
    std::unique_ptr<benchstage::LevelWorld> world;
    W3dVoiceDeformation* voice = nullptr;  // the root's
};

void BM_StageFrameWithStormAlarmBeamsDrinkEatAndVoice(benchmark::State& state)
{
    Stage stage;
    const auto frame = [&] { stage.Frame(); };
    benchratio::AgainstPlainQuads(
        state, stage.root, *stage.world, frame, [&] { stage.AddEffects(); }, [&] { benchratio::Seconds(frame, 120); },
        [&] {
            KeStopSandStorm();
            stage.voice = nullptr;
        });
}
BENCHMARK(BM_StageFrameWithStormAlarmBeamsDrinkEatAndVoice)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
