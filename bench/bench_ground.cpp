// Ground-height queries over the first sample level ("MISSION01_IN_W3DLEVEL"),
// loaded through the level viewer's code on the headless device:
//
// - BM_GroundHeight/P: 10,000 downward queries (W3dGetGroundHeight) against
//   a brute-force loop that tests the same downward segment, from the cast's
//   start to below the level, against every triangle of the level (world
//   sectors and the props' atomics, placed in world space once, before
//   timing) with the kit's line-triangle test and keeps the nearest. The
//   points (seeded) are spread over the level's box: P = 0 "on the ground",
//   0 to 15 above the highest surface under them, range 0, as actors,
//   effects and creatures ask (one pass, mostly); P = 1 "anywhere", at any
//   height up to a metre above the roofs, range 10 (up to six passes).
//   Counter "ratio" = query time / loop time (thread CPU time, both); "mismatches" counts the points
//   where the two disagree by more than a hundredth of a unit.
// - BM_GroundHeightCached/P: the same points through the cached query
//   (W3dGetGroundHeightCached, from the same start down to below the level)
//   against the plain query. Counter "ratio" = cached / plain.
//
// The game folder is the first argument, else $VANTREL_GAME_FOLDER, else
// ../game beside this program (build/game, made by scripts/setup.sh). The
// benchmarks run in a scratch folder holding copies of resource.dat, levels/
// and fonts/, since loading writes texture dictionaries.
//
//     build/bin/bench_ground [game folder]
#include "bench_gamefolder.h"
#include "bench_quiet.h"

#include "levelview.h"

#include "w3dcamera.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "w3dplugins.h"
#include "w3dworld.h"
#include "wcollision.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/atomic.h"
#include "kit/collision.h"
#include "kit/device.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/world.h"

#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLevel = "MISSION01_IN_W3DLEVEL";
constexpr int kQueries = 10000;

// The two point sets: range of the queries.
constexpr float kRanges[2] = {0.0f, 10.0f};

// The thread's CPU time: the machine is shared, and both sides of each ratio
// should count only their own work.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};

double Seconds(double a, double b) { return b - a; }

using Triangle = std::array<kit::V3d, 3>;

// The level open in the viewer, its triangles in world space and the points.
class Ground {
public:
    Ground()
    {
        auto device = std::make_unique<gl::HeadlessDevice>();
        device->SetRasterise(false);
        kit::InstallDevice(std::move(device));
        benchquiet::QuietStdout quiet;
        m_ready = m_viewer.Open(320, 240, &m_error) && m_viewer.LoadLevel(kLevel, &m_error);
        if (m_ready)
            Prepare();
    }
    ~Ground()
    {
        {
            benchquiet::QuietStdout quiet;
            m_viewer.Close();
        }
        kit::RemoveDevice();
    }
    Ground(const Ground&) = delete;
    Ground& operator=(const Ground&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }
    WScene* Scene() const { return m_viewer.GetCamera()->GetScene(); }
    const std::vector<kit::V3d>& Points(int set) const { return m_points[set]; }
    size_t TriangleCount() const { return m_triangles.size(); }
    float Bottom() const { return m_box.inf.y - 1.0f; }

    // The nearest triangle under the point's segment, as a height; false
    // when there is none.
    bool BruteForce(const kit::V3d& p, float range, float* height) const
    {
        const kit::Line line{{p.x, p.y + range, p.z}, {p.x, Bottom(), p.z}};
        float best = 2.0f;
        for (const Triangle& t : m_triangles) {
            float f;
            if (kit::LineTriangleIntersection(line, t[0], t[1], t[2], &f) && f < best)
                best = f;
        }
        if (best > 1.0f)
            return false;
        *height = line.start.y + best * (line.end.y - line.start.y);
        return true;
    }

private:
    void Prepare()
    {
        kit::World* world = m_viewer.GetLevel()->GetWorld()->GetKitWorld();
        m_box = world->GetBoundingBox();
        for (int s = 0; s < world->SectorCount(); ++s) {
            kit::WorldSector* sector = world->GetSector(s);
            for (int i = 0; i < sector->TriangleCount(); ++i) {
                Triangle t;
                sector->GetTriangle(i, t.data());
                m_triangles.push_back(t);
            }
        }
        // The atomics a ray cast considers: collision flag, owned by a node.
        world->ForAllAtomics(
            [](kit::Atomic* atomic, void* data) {
                auto* triangles = static_cast<std::vector<Triangle>*>(data);
                kit::Geometry* g = atomic->GetGeometry();
                if (!(atomic->GetFlags() & kit::AtomicCollisionTest) || !g || !g->GetMorphTarget(0) ||
                    !BkIsKindOf<W3dNode>(W3dGetAtomicOwner(atomic)))
                    return atomic;
                const kit::Matrix* m = atomic->GetFrame() ? atomic->GetFrame()->GetLTM() : nullptr;
                const kit::V3d* p = g->GetMorphTarget(0)->positions;
                for (int i = 0; i < g->TriangleCount(); ++i) {
                    Triangle t;
                    for (int k = 0; k < 3; ++k) {
                        const kit::V3d& v = p[g->GetTriangles()[i].v[k]];
                        t[size_t(k)] = m ? kit::V3dTransformPoint(v, *m) : v;
                    }
                    triangles->push_back(t);
                }
                return atomic;
            },
            &m_triangles);
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> x(m_box.inf.x, m_box.sup.x), z(m_box.inf.z, m_box.sup.z),
            y(m_box.inf.y + 1.0f, m_box.sup.y + 100.0f), lift(0.0f, 15.0f);
        while (m_points[0].size() < size_t(kQueries)) {
            kit::V3d p{x(random), m_box.sup.y + 100.0f, z(random)};
            float ground;
            if (BruteForce(p, 0.0f, &ground)) {
                p.y = ground + lift(random);
                m_points[0].push_back(p);
            }
        }
        for (int i = 0; i < kQueries; ++i)
            m_points[1].push_back({x(random), y(random), z(random)});
    }

    levelview::Viewer m_viewer;
    std::string m_error;
    bool m_ready = false;
    kit::BBox m_box;
    std::vector<Triangle> m_triangles;
    std::vector<kit::V3d> m_points[2];
};

void BM_GroundHeight(benchmark::State& state)
{
    Ground ground;
    if (!ground.Ready()) {
        state.SkipWithError(("the level did not load: " + ground.Error()).c_str());
        return;
    }
    const int set = int(state.range(0));
    const float range = kRanges[set];
    const std::vector<kit::V3d>& points = ground.Points(set);
    state.SetLabel(set == 0 ? "on the ground" : "anywhere");
    WScene* scene = ground.Scene();
    double querySeconds = 0, bruteSeconds = 0;
    int mismatches = 0, hits = 0;
    std::vector<float> heights(kQueries), brute(kQueries);
    std::vector<char> found(kQueries), bruteFound(kQueries);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kQueries; ++i)
            found[size_t(i)] = char(W3dGetGroundHeight(scene, points[size_t(i)], range, nullptr, &heights[size_t(i)],
                                                        nullptr, nullptr));
        const auto t1 = Clock::now();
        for (int i = 0; i < kQueries; ++i)
            bruteFound[size_t(i)] = char(ground.BruteForce(points[size_t(i)], range, &brute[size_t(i)]));
        const auto t2 = Clock::now();
        querySeconds += Seconds(t0, t1);
        bruteSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
        benchmark::DoNotOptimize(heights.data());
        benchmark::DoNotOptimize(brute.data());
    }
    for (int i = 0; i < kQueries; ++i) {
        hits += found[size_t(i)] ? 1 : 0;
        if (found[size_t(i)] != bruteFound[size_t(i)] ||
            (found[size_t(i)] && std::fabs(heights[size_t(i)] - brute[size_t(i)]) > 0.01f))
            ++mismatches;
    }
    const double n = double(state.iterations()) * kQueries;
    state.counters["triangles"] = double(ground.TriangleCount());
    state.counters["hits"] = hits;
    state.counters["query_us"] = querySeconds / n * 1e6;
    state.counters["brute_us"] = bruteSeconds / n * 1e6;
    state.counters["ratio"] = querySeconds / bruteSeconds;
    state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_GroundHeight)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GroundHeightCached(benchmark::State& state)
{
    Ground ground;
    if (!ground.Ready()) {
        state.SkipWithError(("the level did not load: " + ground.Error()).c_str());
        return;
    }
    const int set = int(state.range(0));
    const float range = kRanges[set];
    state.SetLabel(set == 0 ? "on the ground" : "anywhere");
    WScene* scene = ground.Scene();
    double cachedSeconds = 0, plainSeconds = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const kit::V3d& p : ground.Points(set)) {
            float h = 0.0f;
            W3dGetGroundHeightCached(scene, p, range, ground.Bottom() - p.y, &h, nullptr, nullptr);
            sink += h;
        }
        const auto t1 = Clock::now();
        for (const kit::V3d& p : ground.Points(set)) {
            float h = 0.0f;
            W3dGetGroundHeight(scene, p, range, nullptr, &h, nullptr, nullptr);
            sink += h;
        }
        const auto t2 = Clock::now();
        cachedSeconds += Seconds(t0, t1);
        plainSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations()) * kQueries;
    state.counters["cached_us"] = cachedSeconds / n * 1e6;
    state.counters["plain_us"] = plainSeconds / n * 1e6;
    state.counters["ratio"] = cachedSeconds / plainSeconds;
}
BENCHMARK(BM_GroundHeightCached)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    fs::path game;
    int exitCode = 0;
    if (!benchgame::Start(argc, argv, "bench_ground", {"resource.dat", "levels"}, &game, &exitCode))
        return exitCode;
    host::ForceHeadless();
    benchgame::Scratch scratch(game, "benchground");
    if (!scratch.Ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
