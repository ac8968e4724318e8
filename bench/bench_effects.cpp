// A stage frame (the scene's update, the level world's render walk, the
// pre-render and render walks and the particle pools' three steps) with 50
// live shots, 50 wall impacts bursting smoke, sparks and fragments, 99
// footprints and 20 blade trails swung round in circles; and one with three
// collapses of pillars; each against the same frame with as many plain quads
// standing in the world as the effects keep there (bench_againstbare.h).
// Without a renderer the trails sample and build nothing to draw (the
// frame's vertex pool gives none). Counters (bench_againstbare.h): "ratio"
// = frame time with the effects / frame time with the plain quads, "allocs"
// = heap allocations per frame with the effects (meant to be 0 once warm),
// "walk_us" = the world's render walk per frame with the effects,
// "effects_us" = what the effects add to the bare world's frame, in
// microseconds ("frame_us" - "bare_us").
#include "bench_againstbare.h"
#include "bench_stageframe.h"

#include "sfx/kebladesfxnode.h"
#include "sfx/kefxpools.h"
#include "sfx/w3dfootprintemitter.h"
#include "sfx/w3dimpact.h"
#include "sfx/w3dsfxdestructiveobject.h"
#include "sfx/w3dshoot.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "grspy.h"
#include "w3dparticlepools.h"
#include "w3dplugins.h"
#include "wscene.h"

#include "kit/engine.h"
#include "kit/frame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The effects live far longer than the run.
constexpr float kFar = 1.0e7f;

struct Stage {
    Stage()
    {
        benchstage::OpenScene(&scene, &root, {});
        world = std::make_unique<benchstage::LevelWorld>(scene);
        prints = W3dFootPrintParticlesEmitter::Create();
        root->AddChild(prints, root->GetFrame());
    }
    ~Stage()
    {
        GrSpy::GetInstance()->SetScene(nullptr);
        root->RemoveAllChildren();
        world.reset();
        benchstage::CloseScene(scene, root);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void AddEffects()
    {
        for (int i = 0; i < 50; ++i) {
            const kit::V3d start{float(i) * 20.0f, 100.0f, 0.0f};
            // Projectile and Vexel shots that hit nothing live their travel time.
            CreateShot(i % 2 ? kShotProjectileGun : kShotVexel, scene, start, kShotHitNothing,
                       start + kit::V3d{0.0f, 0.0f, kFar}, {0, 0, -1});
            ImpactOnWallParams params;
            params.position = {float(i) * 20.0f, 50.0f, 500.0f};
            params.direction = {0, 0, -1};
            params.delay = 0.0f;
            params.life = 1000.0f;
            params.scale = 2.0f;
            auto* impact = new W3dImpactOnWall();
            impact->Setup(&params);
            root->AddChild(impact, root->GetFrame());
        }
        for (int i = 0; i < 99; ++i)
            prints->AddFootPrint({float(i) * 30.0f, 0.0f, 0.0f}, {0, 1, 0}, {0, 0, 1}, 1000 * BkCounterFrequency);
        for (int i = 0; i < 20; ++i) {
            KeBladeSfxNode* trail = KeBladeSfxNode::Create();
            trail->SetParameters({0.0f, 0.0f, -20.0f}, 0.4f, nullptr, 200);
            root->AddChild(trail, root->GetFrame());
            trails.push_back(trail);
        }
    }

    // Each trail's blade a quarter turn further round its circle of radius 50
    // every 8 frames.
    void SwingTrails()
    {
        ++swing;
        for (size_t i = 0; i < trails.size(); ++i) {
            const float angle = float(swing) * 0.2f + float(i);
            const kit::V3d centre{float(i) * 150.0f, 120.0f, 300.0f};
            trails[i]->GetFrame()->Translate(centre + kit::V3d{50.0f * std::cos(angle), 0.0f, 50.0f * std::sin(angle)},
                                             kit::Combine::Replace);
        }
    }

    void Frame()
    {
        BkGameTimer::Instance()->m_total += 16667;
        SwingTrails();
        benchstage::WalkFrame(root);
    }

    WScene* scene = nullptr;
    W3dNode* root = nullptr;
    std::unique_ptr<benchstage::LevelWorld> world;
    W3dFootPrintParticlesEmitter* prints = nullptr;
    std::vector<KeBladeSfxNode*> trails;  // the root's
    int swing = 0;
};

// What `add` puts in the stage, warmed (every emitter has burst and the
// pools are full), timed and its allocations counted, against the plain quads.
void AgainstPlainQuads(benchmark::State& state, void (*add)(Stage&))
{
    Stage stage;
    const auto frame = [&] { stage.Frame(); };
    benchratio::AgainstPlainQuads(
        state, stage.root, *stage.world, frame, [&] { add(stage); }, [&] { benchratio::Seconds(frame, 120); },
        [&] { stage.trails.clear(); });
}

void BM_StageFrameWithShotsImpactsFootPrintsAndTrails(benchmark::State& state)
{
    AgainstPlainQuads(state, [](Stage& stage) { stage.AddEffects(); });
}
BENCHMARK(BM_StageFrameWithShotsImpactsFootPrintsAndTrails)->Unit(benchmark::kMicrosecond);

// Three collapses of pillars live (every emitter but the late smoke
// emitting, the side clouds drifting, the upper debris sinking). Counters as
// above.
void AddCollapses(Stage& stage)
{
    DestructiveObjectParams params;
    params.duration = BkInt64(double(kFar) * double(BkCounterFrequency));
    for (int i = 0; i < 3; ++i) {
        W3dSfxDestructiveObject* collapse = W3dSfxDestructiveObject::Create();
        collapse->Setup(params);
        stage.root->AddChild(collapse, stage.root->GetFrame());
        collapse->SetWorldPosition({float(i) * 600.0f, 0.0f, 800.0f});
    }
}

void BM_StageFrameWithThreeCollapses(benchmark::State& state) { AgainstPlainQuads(state, AddCollapses); }
BENCHMARK(BM_StageFrameWithThreeCollapses)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
