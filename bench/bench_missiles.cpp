// A stage frame (the scene's update, the level world's render walk, the
// pre-render and render walks) with 3 missiles in flight, each with the
// sample game's fireball, nose and smoke trail. The missiles fly far enough
// to outlast the run. Counters (bench_againstbare.h): "ratio" = frame time
// with the effects / frame time with as many plain quads standing in the
// level world as the effects keep there, "allocs" = heap allocations per
// frame with the effects, "walk_us" = the world's render walk per frame with
// the effects, "effects_us" = what the effects add to the bare world's
// frame, in microseconds ("frame_us" - "bare_us").
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program; the run works in a scratch copy of it.
//     build/bin/bench_missiles [game folder]
#include "bench_againstbare.h"
#include "bench_stageframe.h"
#include "bench_gamefolder.h"

#include "sfx/kefxpools.h"
#include "sfx/w3dsfxmissile.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3dparticlepools.h"
#include "w3dplugins.h"
#include "wscene.h"
#include "wtexturemanager.h"

#include "kit/engine.h"
#include "kit/particles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

struct Stage {
    Stage()
    {
        benchstage::OpenScene(&scene, &root, {kit::PluginSet::Particles}, true);
        world = std::make_unique<benchstage::LevelWorld>(scene);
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

    // Three missiles side by side, each a flight of days.
    void AddMissiles()
    {
        for (int i = 0; i < 3; ++i) {
            W3dSfxMissile* missile = W3dSfxMissile::Create();
            const kit::V3d start{float(i) * 400.0f, 300.0f, 0.0f};
            missile->Setup(start, start + kit::V3d{0.0f, 0.0f, 1.0e7f}, 50.0f);
            root->AddChild(missile, root->GetFrame());
        }
    }

    void Frame()
    {
        BkGameTimer::Instance()->m_total += 16667;
        root->UpdateTree();
        benchstage::WalkWorld();
        root->PreRenderTree();
        root->RenderTree(0);
        root->RenderTree(1);
    }

    WScene* scene = nullptr;
    W3dNode* root = nullptr;
    std::unique_ptr<benchstage::LevelWorld> world;
};

void BM_StageFrameWithThreeMissiles(benchmark::State& state)
{
    Stage stage;
    const auto frame = [&] { stage.Frame(); };
    // Warm: the smoke trails are full.
    benchratio::AgainstPlainQuads(
        state, stage.root, *stage.world, frame, [&] { stage.AddMissiles(); }, [&] { benchratio::Seconds(frame, 120); },
        [] {});
}
BENCHMARK(BM_StageFrameWithThreeMissiles)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_missiles", {"resource.dat", "effects"}, &game, &exitCode))
        return exitCode;
    benchgame::Scratch scratch(game, "benchmissiles");
    if (!scratch.Ok())
        return 1;
    std::error_code ec;
    std::filesystem::copy(game / "effects", "effects", std::filesystem::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "bench_missiles: cannot copy the effects: %s\n", ec.message().c_str());
        return 1;
    }
    ResourceManager::Instance()->LoadDescriptions("resource.dat");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
