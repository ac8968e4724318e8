// A frame of 100 walking characters over the first sample level
// ("MISSION01_IN_W3DLEVEL", loaded through the level viewer's code on the
// headless device), in pairs side by side (60 apart at 50 seeded places,
// each pair walking one way), each with the sample character's own body (its
// collision spheres: the capsule of radius 22 from 36 to 164 above its feet)
// and in the spy's actors, so their moves meet each other: each steps its
// MS_COLLISION_NORMAL_MOVE_WEAPON skill
// through its skill set (parameters sent again every frame, as the hero's
// walking state does: Start, the contact correction, the ground snap, the
// gait choice), against the same 100 contact moves alone
// (GrComputeContactMove with each character's step of the frame).
// Counters: "frame_ms" = one frame of the 100 skill steps, "ratio" = skill
// frame / contact moves alone (thread CPU time, both; goal at most 1.5),
// "share" = the skill frame's part of a 60 Hz frame (16.7 ms).
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program.
//
//     build/bin/bench_walkers [game folder]
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_quiet.h"
#include "bench_threadtime.h"

#include "levelview.h"
#include "skillstandin.h"

#include "kecollisionnormalmoveweapon.h"

#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "granimactor.h"
#include "grcontactmove.h"
#include "grskillset.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dworld.h"
#include "wcollision.h"
#include "wscene.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWalkers = 100;
constexpr int kFrames = 300;
constexpr float kFrameSeconds = 1.0f / 30.0f;

using benchtime::ThreadSeconds;

void BM_WalkersFrame(benchmark::State& state)
{
    levelview::Viewer viewer;
    std::string error;
    if (!benchlevel::OpenHeadlessLevel(viewer, &error)) {
        state.SkipWithError(("the level did not load: " + error).c_str());
        return;
    }
    WScene* scene = viewer.GetCamera()->GetScene();
    const kit::BBox box = viewer.GetLevel()->GetWorld()->GetKitWorld()->GetBoundingBox();
    std::mt19937 random(57);
    std::uniform_real_distribution<float> x(box.inf.x, box.sup.x), z(box.inf.z, box.sup.z), turn(0.0f, 6.2831853f);

    // The walkers on the ground at seeded points, in pairs, each with its
    // walk skill.
    std::vector<GrAnimActor*> walkers;
    std::vector<kit::V3d> starts, directions;
    while (walkers.size() < size_t(kWalkers)) {
        kit::V3d p{x(random), box.sup.y + 100.0f, z(random)};
        float ground;
        if (!W3dGetGroundHeight(scene, p, 0.0f, nullptr, &ground, nullptr, nullptr))
            continue;
        p.y = ground;
        const float a = turn(random);
        const kit::V3d way{std::sin(a), 0.0f, std::cos(a)};
        for (float side : {-30.0f, 30.0f}) {
            auto* walker = new GrAnimActor();
            BkRefCounted::AddRef(walker);
            walker->SetNode(skilltest::SampleCharacterNode());
            if (!walker->GetNode()->GetParent())
                scene->GetRootNode()->AddChild(walker->GetNode());
            const kit::V3d at = p + kit::V3d{way.z, 0.0f, -way.x} * side;
            walker->GetNode()->SetWorldPosition(at);
            auto* skill = new CollisionNormalMoveWeaponSkill(walker);
            skill->SetName(CollisionNormalMoveWeaponSkill::kName);
            skill->PostCreate();
            walker->GetSkillSet()->InsertSkill(skill);
            GrSpy::GetInstance()->AddActor(walker);
            walkers.push_back(walker);
            starts.push_back(at);
            directions.push_back(way);
        }
    }
    BkGameTimer* clock = BkGameTimer::Instance();
    const BkInt64 frameTicks = BkInt64(double(kFrameSeconds) * double(BkCounterFrequency));
    auto nextFrame = [&] {
        clock->m_frameTime = kFrameSeconds;
        clock->m_lastDelay = frameTicks;
        clock->m_total += frameTicks;
    };
    auto restart = [&] {
        for (size_t i = 0; i < walkers.size(); ++i) {
            walkers[i]->GetSkillSet()->ChangeSkill(MS_DO_NOTHING);
            walkers[i]->GetNode()->SetWorldPosition(starts[i]);
        }
    };

    double skillSeconds = 0, contactSeconds = 0;
    for (auto _ : state) {
        restart();
        double spent = 0;
        for (int f = 0; f < kFrames; ++f) {
            nextFrame();
            const double t0 = ThreadSeconds();
            for (size_t i = 0; i < walkers.size(); ++i) {
                SetSkillVector0(walkers[i], &directions[i].x);
                SetSkillFloat0(walkers[i], 200.0f);
                SetSkillFloat1(walkers[i], 100000.0f);
                walkers[i]->GetSkillSet()->ChangeSkill(CollisionNormalMoveWeaponSkill::kName);
            }
            spent += ThreadSeconds() - t0;
        }
        skillSeconds += spent;
        // The contact moves alone, from the same places.
        restart();
        spent = 0;
        for (int f = 0; f < kFrames; ++f) {
            for (size_t i = 0; i < walkers.size(); ++i) {
                kit::V3d step = directions[i] * (200.0f * kFrameSeconds);
                const double t0 = ThreadSeconds();
                GrComputeContactMove(walkers[i], &step, kFrameSeconds);
                spent += ThreadSeconds() - t0;
                walkers[i]->GetNode()->SetWorldPosition(KeWorldPosition(walkers[i]) + step);
            }
        }
        contactSeconds += spent;
        state.SetIterationTime(skillSeconds / double(state.iterations() ? state.iterations() : 1));
    }
    const double frames = double(state.iterations()) * kFrames;
    state.counters["frame_ms"] = skillSeconds / frames * 1e3;
    state.counters["contacts_ms"] = contactSeconds / frames * 1e3;
    state.counters["ratio"] = skillSeconds / contactSeconds;
    state.counters["share"] = skillSeconds / frames / (1.0 / 60.0);

    restart();
    for (GrAnimActor* walker : walkers) {
        GrSpy::GetInstance()->RemoveActor(walker);
        BkRefCounted::Release(walker);
    }
    {
        benchquiet::QuietStdout quiet;
        viewer.Close();
    }
    clock->Reset();
    kit::RemoveDevice();
}
BENCHMARK(BM_WalkersFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_walkers", {"resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchwalkers");
    if (!scratch.Ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
