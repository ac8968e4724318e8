// One step of the hero's wall strafe over the first sample level
// ("MISSION01_IN_W3DLEVEL", loaded through the level viewer's code on the
// headless device): MS_WALL_STRAFE_WEAPON's Update (its three probes: the
// line behind, the obstacle line and the side line, the turn and the ground
// probe of the step) from 200 seeded places along the south face of the
// courtyard's free-standing wall, against three bare line queries of the
// same lengths (100, 50 and 160) at the same places. The strafing body is
// the hero's own (the sample character's collision spheres: a capsule of
// radius 22, which the strafe holds 30 off the wall; a sphere of radius 40
// stood 10 into the wall at every step, and every step began with a way out
// of it). Each step is taken on
// a new game-clock tick, so the side test's cache never answers. Counters:
// "step_us" = one strafe step, "probes_us" = the three bare queries,
// "ratio" = step / probes (thread CPU time, both, each loop over the 200
// places timed whole; the placing of the hero and the clock's tick before
// each step timed alone and taken off).
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program.
//
//     build/bin/bench_wallstrafe [game folder]
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_quiet.h"
#include "bench_threadtime.h"

#include "levelview.h"
#include "skillstandin.h"

#include "kewallstrafeweapon.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "granimactor.h"
#include "grskillset.h"
#include "w3dcamera.h"
#include "wcollision.h"
#include "wscene.h"

#include "host/host.h"
#include "kit/device.h"
#include "kit/frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPlaces = 200;
constexpr float kFrameSeconds = 1.0f / 30.0f;
// The wall's south face lies along z = 255 from x = 60 to x = 180; the hero
// stands 30 in front of it, facing south, where all three probes of a step
// west meet what they look for.
constexpr float kStandZ = 225.0f;

using benchtime::ThreadSeconds;

void Place(GrActor* actor, float x)
{
    kit::Frame* frame = actor->GetNode()->GetFrame();
    frame->Rotate({0.0f, 1.0f, 0.0f}, 180.0f, kit::Combine::Replace);
    frame->Translate({x, 0.0f, kStandZ}, kit::Combine::Postcombine);
}

void BM_WallStrafeStep(benchmark::State& state)
{
    levelview::Viewer viewer;
    std::string error;
    if (!benchlevel::OpenHeadlessLevel(viewer, &error)) {
        state.SkipWithError(("the level did not load: " + error).c_str());
        return;
    }
    WScene* scene = viewer.GetCamera()->GetScene();
    std::mt19937 random(140);
    std::uniform_real_distribution<float> along(90.0f, 125.0f);
    std::vector<float> places;
    for (int i = 0; i < kPlaces; ++i)
        places.push_back(along(random));

    auto* actor = new GrAnimActor();
    BkRefCounted::AddRef(actor);
    // The hero's own body (the sample character's collision spheres: the
    // capsule of radius 22), which the strafe holds 30 off the wall.
    skilltest::FrameNode* node = skilltest::SampleCharacterNode();
    actor->SetNode(node);
    scene->GetRootNode()->AddChild(actor->GetNode());
    auto* strafe = new WallStrafeSkill(actor);
    strafe->SetName(WallStrafeSkill::kName);
    strafe->PostCreate();
    actor->GetSkillSet()->InsertSkill(strafe);
    SetSkillFloat0(actor, 155.0f);
    SetSkillFloat1(actor, 20000.0f);
    SetSkillValue0(actor, intptr_t(1));  // toward the west
    strafe->Start();
    BkGameTimer* clock = BkGameTimer::Instance();
    clock->m_frameTime = kFrameSeconds;
    clock->m_lastDelay = BkInt64(double(kFrameSeconds) * double(BkCounterFrequency));

    // Each loop over the places is timed whole (reading the thread's clock
    // costs about as much as a line query: read round each call it would
    // weigh in both sides of the ratio); the placing of the hero and the
    // clock's tick before each step are timed alone and taken off the steps.
    WLineQuery back, obstacle, side;
    double stepSeconds = 0, probeSeconds = 0, placeSeconds = 0;
    BkInt64 failed = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        for (float x : places) {
            Place(actor, x);
            clock->m_total += clock->m_lastDelay;
            failed += strafe->Update() ? 0 : 1;
        }
        stepSeconds += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        for (float x : places) {
            Place(actor, x);
            clock->m_total += clock->m_lastDelay;
            benchmark::ClobberMemory();
        }
        placeSeconds += ThreadSeconds() - t0;
        // The same three lines, bare.
        t0 = ThreadSeconds();
        for (float x : places) {
            const kit::V3d probe{x, 95.0f, kStandZ};
            const kit::V3d forward{0.0f, 0.0f, -1.0f}, west{1.0f, 0.0f, 0.0f};
            const kit::V3d centre = probe + 50.0f * west;
            back.Clear();
            benchmark::DoNotOptimize(back.SetLine({probe, probe - 100.0f * forward}, scene)->Run().size());
            obstacle.Clear();
            benchmark::DoNotOptimize(obstacle.SetLine({probe, probe + 50.0f * west}, scene)->Run().size());
            side.Clear();
            benchmark::DoNotOptimize(
                side.SetLine({centre + 80.0f * forward, centre - 80.0f * forward}, scene)->Run().size());
        }
        probeSeconds += ThreadSeconds() - t0;
        state.SetIterationTime((stepSeconds - placeSeconds) / double(state.iterations() ? state.iterations() : 1));
    }
    stepSeconds = std::max(stepSeconds - placeSeconds, 0.0);
    const double steps = double(state.iterations()) * kPlaces;
    state.counters["step_us"] = stepSeconds / steps * 1e6;
    state.counters["probes_us"] = probeSeconds / steps * 1e6;
    state.counters["ratio"] = stepSeconds / probeSeconds;
    // Every step must have strafed: a failed one would skip its probes.
    state.counters["failed"] = double(failed);

    scene->GetRootNode()->RemoveChild(actor->GetNode());
    BkRefCounted::Release(actor);
    {
        benchquiet::QuietStdout quiet;
        viewer.Close();
    }
    clock->Reset();
    kit::RemoveDevice();
}
BENCHMARK(BM_WallStrafeStep)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_wallstrafe", {"resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchwallstrafe");
    if (!scratch.Ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
