// One step of the camera's rotate interpolation over the first sample level
// ("MISSION01_IN_W3DLEVEL", loaded through the level viewer's code on the
// headless device): MS_CAMERA_ROTATE_INTERPOLATE's Update (the damped step of
// the angles and distance, the ray-cast placement with its collision pass,
// the view's slide) from 200 seeded places around points above the ground,
// against the bare ray-cast placement (MS_CAMERA_INIT_RAYCAST's Enter) at
// the same places. Counters: "step_us" = one interpolation step, "ratio" =
// step / placement (thread CPU time, both).
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program.
//
//     build/bin/bench_cameraskills [game folder]
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_quiet.h"
#include "bench_threadtime.h"

#include "levelview.h"

#include "kecamerainitraycast.h"
#include "kecamerarotateinterpolate.h"

#include "bkgametimer.h"
#include "grcamera.h"
#include "grskillregistry.h"
#include "grskillset.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dworld.h"
#include "wcollision.h"
#include "wscene.h"

#include "host/host.h"
#include "kit/device.h"
#include "kit/world.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPlaces = 200;
constexpr float kFrameSeconds = 1.0f / 30.0f;

using benchtime::ThreadSeconds;

// Where the camera starts and where it is sent: a point, the angles and
// distance it stands at, the final ones.
struct Place {
    kit::V3d point;
    float theta1, theta2, distance;
    float finalTheta1, finalTheta2, finalDistance;
};

void Give(GrActor* camera, const Place& p, bool final)
{
    const kit::V3d north{0.0f, 0.0f, 1.0f};
    SetSkillVector0(camera, &p.point.x);
    SetSkillVector1(camera, &north.x);
    SetSkillFloat0(camera, final ? p.finalTheta1 : p.theta1);
    SetSkillFloat1(camera, final ? p.finalTheta2 : p.theta2);
    SetSkillFloat2(camera, final ? p.finalDistance : p.distance);
    SetSkillFloat6(camera, 90.0f);
    SetSkillFloat3(camera, 200.0f);
}

void BM_RotateInterpolateStep(benchmark::State& state)
{
    levelview::Viewer viewer;
    std::string error;
    if (!benchlevel::OpenHeadlessLevel(viewer, &error)) {
        state.SkipWithError(("the level did not load: " + error).c_str());
        return;
    }
    W3dCamera* node = viewer.GetCamera();
    WScene* scene = node->GetScene();
    const kit::BBox box = viewer.GetLevel()->GetWorld()->GetKitWorld()->GetBoundingBox();
    std::mt19937 random(64);
    std::uniform_real_distribution<float> x(box.inf.x, box.sup.x), z(box.inf.z, box.sup.z);
    std::uniform_real_distribution<float> turn(-180.0f, 180.0f), polar(60.0f, 100.0f), far(150.0f, 500.0f);
    std::vector<Place> places;
    while (places.size() < size_t(kPlaces)) {
        kit::V3d p{x(random), box.sup.y + 100.0f, z(random)};
        float ground;
        if (!W3dGetGroundHeight(scene, p, 0.0f, nullptr, &ground, nullptr, nullptr))
            continue;
        p.y = ground + 150.0f;
        places.push_back({p, turn(random), polar(random), far(random), turn(random), polar(random), far(random)});
    }

    auto* camera = new GrCamera();
    BkRefCounted::AddRef(camera);
    camera->SetNode(node);
    auto* placement = static_cast<CameraInitRayCastSkill*>(
        GrCreateSkill<CameraInitRayCastSkill>(camera, nullptr, CameraInitRayCastSkill::kName));
    auto* interpolation = static_cast<RotateInterpolateSkill*>(
        GrCreateSkill<RotateInterpolateSkill>(camera, nullptr, RotateInterpolateSkill::kName));
    camera->GetSkillSet()->InsertSkill(placement);
    camera->GetSkillSet()->InsertSkill(interpolation);
    BkGameTimer* clock = BkGameTimer::Instance();
    clock->m_frameTime = kFrameSeconds;
    clock->m_lastDelay = BkInt64(double(kFrameSeconds) * double(BkCounterFrequency));

    double stepSeconds = 0, placeSeconds = 0;
    for (auto _ : state) {
        for (const Place& p : places) {
            // The camera at its start, the interpolation entered there.
            Give(camera, p, false);
            placement->Start();
            placement->Enter();
            Give(camera, p, true);
            interpolation->Start();
            interpolation->Enter();
            double t0 = ThreadSeconds();
            benchmark::DoNotOptimize(interpolation->Update());
            stepSeconds += ThreadSeconds() - t0;
            // The bare placement at the same start.
            Give(camera, p, false);
            placement->Start();
            t0 = ThreadSeconds();
            placement->Enter();
            placeSeconds += ThreadSeconds() - t0;
        }
        state.SetIterationTime(stepSeconds / double(state.iterations() ? state.iterations() : 1));
    }
    const double steps = double(state.iterations()) * kPlaces;
    state.counters["step_us"] = stepSeconds / steps * 1e6;
    state.counters["place_us"] = placeSeconds / steps * 1e6;
    state.counters["ratio"] = stepSeconds / placeSeconds;

    BkRefCounted::Release(camera);
    {
        benchquiet::QuietStdout quiet;
        viewer.Close();
    }
    clock->Reset();
    kit::RemoveDevice();
}
BENCHMARK(BM_RotateInterpolateStep)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_cameraskills", {"resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchcameraskills");
    if (!scratch.Ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
