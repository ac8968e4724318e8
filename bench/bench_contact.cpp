// Contact moves of a character over the first sample level
// ("MISSION01_IN_W3DLEVEL"), loaded through the level viewer's code on the
// headless device:
//
// - BM_ContactMove: 10,000 steps (GrComputeContactMove) of a character, its
//   body a sphere of radius 40 centred 60 above its feet, from seeded points
//   on the ground (many along the courtyard's walls and around the props),
//   each a step of 20 units in a seeded horizontal direction; against the
//   same number of plain ground-height queries of the actor at those points
//   (GrActor::GetGroundHeight, the query a step's ground snap makes).
//   Counter "ratio" = contact-move time / ground-query time (thread CPU time,
//   both, each loop of 10,000 timed whole; the placing of the bodies before
//   each move timed alone and taken off); "blocked", "bent" and "free" count
//   the outcomes.
//
// - BM_CharacterContactMove: the same with the sample character's own body
//   (its collision spheres: the capsule of radius 22 from 36 to 164 above
//   its feet) and a second character of that body standing 60 from each
//   point in a seeded direction, met by the moves towards it (goal: within
//   twice the ground query).
//
// - BM_FindVolumeOfAtomic: the search a scene contact makes for every atomic
//   it meets (WCollisionSet::FindVolumeOfAtomic), over a tree of 1 + 8 + 64
//   atomic volumes, each atomic looked for once per round; against a plain
//   recursive walk of the same tree. Counter "ratio" = search time / walk
//   time; "allocs" = heap allocations per search after the first round,
//   which must be 0 (the benchmark reports an error otherwise).
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program (build/game, made by scripts/setup.sh). The
// benchmark runs in a scratch folder holding copies of resource.dat and levels/.
//
//     build/bin/bench_contact [game folder]
#include "bench_allocs.h"
#include "bench_gamefolder.h"
#include "bench_levelviews.h"
#include "bench_quiet.h"
#include "bench_threadtime.h"

#include "levelview.h"
#include "skillstandin.h"

#include "gractor.h"
#include "granimactor.h"
#include "grcontactmove.h"
#include "grspy.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "w3dworld.h"
#include "wcollision.h"
#include "wcollisionset.h"
#include "wscene.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/atomic.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMoves = 10000;
constexpr float kStep = 20.0f;

using benchtime::ThreadSeconds;

// A character's node: a frame and a collision sphere above its feet.
skilltest::FrameNode* MakeBody() { return skilltest::FrameNode::Create({0.0f, 60.0f, 0.0f}, 40.0f); }

// How far from the mover the second character stands.
constexpr float kBeside = 60.0f;

// The moves of a body of one sphere alone, or (`character`) of the sample
// character's body with a second character beside it.
void ContactMoves(benchmark::State& state, bool character)
{
    levelview::Viewer viewer;
    std::string error;
    if (!benchlevel::OpenHeadlessLevel(viewer, &error)) {
        state.SkipWithError(("the level did not load: " + error).c_str());
        return;
    }
    WScene* scene = viewer.GetCamera()->GetScene();
    // The mover holds its node, in the scene while it lives.
    skilltest::FrameNode* node = character ? skilltest::SampleCharacterNode() : MakeBody();
    auto* mover = new skilltest::NodeActor(node, scene);
    BkRefCounted::AddRef(mover);
    // The second character, an animated actor the moves meet.
    GrAnimActor* other = nullptr;
    if (character) {
        other = new GrAnimActor();
        BkRefCounted::AddRef(other);
        other->SetNode(skilltest::SampleCharacterNode());
        scene->GetRootNode()->AddChild(other->GetNode());
        GrSpy::GetInstance()->AddActor(other);
    }

    // Seeded points on the ground and step directions.
    const kit::BBox box = viewer.GetLevel()->GetWorld()->GetKitWorld()->GetBoundingBox();
    std::mt19937 random(31);
    std::uniform_real_distribution<float> x(box.inf.x, box.sup.x), z(box.inf.z, box.sup.z), turn(0.0f, 6.2831853f);
    std::vector<kit::V3d> points, steps, beside;
    while (points.size() < size_t(kMoves)) {
        kit::V3d p{x(random), box.sup.y + 100.0f, z(random)};
        float ground;
        if (!W3dGetGroundHeight(scene, p, 0.0f, node, &ground, nullptr, nullptr))
            continue;
        p.y = ground;
        points.push_back(p);
        const float a = turn(random);
        steps.push_back({kStep * std::sin(a), 0.0f, kStep * std::cos(a)});
        const float b = turn(random);
        beside.push_back(p + kit::V3d{kBeside * std::sin(b), 0.0f, kBeside * std::cos(b)});
    }

    // Each loop is timed whole (reading the thread's clock costs about as
    // much as a ground query: read round each call it would weigh in both
    // sides of the ratio); the placing of the two bodies before each move is
    // timed alone and taken off the moves' time.
    auto place = [&](int i) {
        node->SetWorldPosition(points[size_t(i)]);
        if (other)
            other->GetNode()->SetWorldPosition(beside[size_t(i)]);
    };
    double moveSeconds = 0, groundSeconds = 0, placeSeconds = 0;
    int blocked = 0, bent = 0, free = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        blocked = bent = free = 0;
        double t0 = ThreadSeconds();
        for (int i = 0; i < kMoves; ++i) {
            place(i);
            kit::V3d s = steps[size_t(i)];
            const BkInt32 ok = GrComputeContactMove(mover, &s, kStep);
            if (!ok || (s.x == 0.0f && s.z == 0.0f))
                ++blocked;
            else if (s.x != steps[size_t(i)].x || s.z != steps[size_t(i)].z)
                ++bent;
            else
                ++free;
        }
        moveSeconds += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        for (int i = 0; i < kMoves; ++i) {
            place(i);
            benchmark::ClobberMemory();
        }
        placeSeconds += ThreadSeconds() - t0;
        node->SetWorldPosition(points[0]);
        t0 = ThreadSeconds();
        for (int i = 0; i < kMoves; ++i) {
            float h = 0.0f;
            mover->GetGroundHeight(points[size_t(i)] + steps[size_t(i)], &h, 0.0f);
            sink += h;
        }
        groundSeconds += ThreadSeconds() - t0;
        state.SetIterationTime((moveSeconds - placeSeconds) / double(state.iterations() ? state.iterations() : 1));
    }
    moveSeconds = std::max(moveSeconds - placeSeconds, 0.0);
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations()) * kMoves;
    state.counters["move_us"] = moveSeconds / n * 1e6;
    state.counters["ground_us"] = groundSeconds / n * 1e6;
    state.counters["ratio"] = moveSeconds / groundSeconds;
    state.counters["blocked"] = blocked;
    state.counters["bent"] = bent;
    state.counters["free"] = free;

    BkRefCounted::Release(mover);
    if (other) {
        GrSpy::GetInstance()->RemoveActor(other);
        scene->GetRootNode()->RemoveChild(other->GetNode());
        BkRefCounted::Release(other);
    }
    {
        benchquiet::QuietStdout quiet;
        viewer.Close();
    }
    kit::RemoveDevice();
}
void BM_ContactMove(benchmark::State& state) { ContactMoves(state, false); }
BENCHMARK(BM_ContactMove)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CharacterContactMove(benchmark::State& state) { ContactMoves(state, true); }
BENCHMARK(BM_CharacterContactMove)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The baseline: the same depth-first search by recursion.
const WCollisionVolume* PlainFind(const WCollisionVolume* v, const kit::Atomic* atomic)
{
    if (v->m_atomic == atomic)
        return v;
    for (const WCollisionVolume* c : v->m_children)
        if (const WCollisionVolume* found = PlainFind(c, atomic))
            return found;
    return nullptr;
}

void BM_FindVolumeOfAtomic(benchmark::State& state)
{
    std::vector<kit::Atomic*> atomics;
    auto volume = [&atomics]() {
        atomics.push_back(kit::Atomic::Create());
        return new WCollisionVolume(atomics.back());
    };
    WCollisionSet set(nullptr);
    WCollisionVolume* root = volume();
    for (int i = 0; i < 8; ++i) {
        WCollisionVolume* child = volume();
        for (int j = 0; j < 8; ++j)
            child->AddChild(volume());
        root->AddChild(child);
    }
    set.SetRootVolume(root);
    // One round first: the scratch lists grow once.
    size_t found = 0;
    for (kit::Atomic* a : atomics)
        found += set.FindVolumeOfAtomic(a) != nullptr;
    if (found != atomics.size()) {
        state.SkipWithError("a volume was not found");
        return;
    }
    constexpr int kRounds = 200;
    double searchSeconds = 0, walkSeconds = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        const uint64_t before = benchallocs::Count();
        for (int r = 0; r < kRounds; ++r)
            for (kit::Atomic* a : atomics)
                found += set.FindVolumeOfAtomic(a) != nullptr;
        allocations += benchallocs::Count() - before;
        searchSeconds += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        for (int r = 0; r < kRounds; ++r)
            for (kit::Atomic* a : atomics)
                found += PlainFind(root, a) != nullptr;
        walkSeconds += ThreadSeconds() - t0;
        state.SetIterationTime(searchSeconds / double(state.iterations() ? state.iterations() : 1));
    }
    benchmark::DoNotOptimize(found);
    const double n = double(state.iterations()) * kRounds * double(atomics.size());
    state.counters["search_ns"] = searchSeconds / n * 1e9;
    state.counters["walk_ns"] = walkSeconds / n * 1e9;
    state.counters["ratio"] = searchSeconds / walkSeconds;
    state.counters["allocs"] = double(allocations) / n;
    set.Clear();
    for (kit::Atomic* a : atomics)
        a->Destroy();
    if (allocations != 0)
        state.SkipWithError("steady searches allocated");
}
BENCHMARK(BM_FindVolumeOfAtomic)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_contact", {"resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchcontact");
    if (!scratch.Ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
