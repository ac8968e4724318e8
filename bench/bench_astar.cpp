// Path requests over the first sample level's path-finder zones
// (data/levels/mission01.scn, built by the scenario builder's own code):
//
// - BM_AStarPaths: 10,000 path requests (GrAStarPathfinder::FindPath, spread
//   0) between seeded points of random zones, the search with its path
//   building and straightening;
// - BM_BreadthFirstZones: the same 10,000 requests as a plain breadth-first
//   search of the same zone graph (queue, visited marks, parent links, the
//   zone path read back), with no points, no random draws and no straightening.
// Counter "ratio" (on BM_AStarPaths) = A* time / breadth-first time, both in
// thread CPU time, measured in the same run.
//
//     build/bin/bench_astar

#include "bench_threadtime.h"
#include "scenariobuild.h"

#include "grastarpathfinder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr int kRequests = 10000;

struct Request {
    kit::V3d start, goal;
    int startZone = 0, goalZone = 0;
};

struct Setup {
    std::vector<GrAStarPathfinder::Zone> zones;
    std::vector<Request> requests;
    double bfsSeconds = 0.0;
};

Setup& Data()
{
    static Setup setup = [] {
        Setup s;
        scenariobuild::Description d;
        std::string error;
        if (!scenariobuild::Parse(VANTREL_SCENARIO, &d, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        s.zones = scenariobuild::MakeZones(d.zones);
        std::mt19937 random(77);
        for (int i = 0; i < kRequests; ++i) {
            Request r;
            r.startZone = int(random() % s.zones.size());
            r.goalZone = int(random() % s.zones.size());
            auto point = [&](int zone) {
                const auto& z = s.zones[size_t(zone)];
                const float u = float(random() % 1000) / 1000.0f, v = float(random() % 1000) / 1000.0f;
                return kit::V3d{float(z.xMin) + u * float(z.xMax - z.xMin), 0.0f,
                                float(z.zMin) + v * float(z.zMax - z.zMin)};
            };
            r.start = point(r.startZone);
            r.goal = point(r.goalZone);
            s.requests.push_back(r);
        }
        return s;
    }();
    return setup;
}

using benchtime::ThreadSeconds;

// The zone path of a breadth-first search, read back from the goal.
int BreadthFirst(const std::vector<GrAStarPathfinder::Zone>& zones, int from, int to, std::vector<int>& parent,
                 std::vector<int>& queue, std::vector<int>& path)
{
    parent.assign(zones.size(), -2);
    queue.clear();
    queue.push_back(from);
    parent[size_t(from)] = -1;
    for (size_t head = 0; head < queue.size() && parent[size_t(to)] == -2; ++head) {
        const int z = queue[head];
        for (const auto& p : zones[size_t(z)].portals)
            if (parent[size_t(p.neighbour)] == -2) {
                parent[size_t(p.neighbour)] = z;
                queue.push_back(p.neighbour);
            }
    }
    path.clear();
    if (parent[size_t(to)] == -2)
        return 0;
    for (int z = to; z != -1; z = parent[size_t(z)])
        path.push_back(z);
    return 1;
}

void BM_BreadthFirstZones(benchmark::State& state)
{
    Setup& s = Data();
    std::vector<int> parent, queue, path;
    double seconds = 0.0;
    long runs = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        int found = 0;
        for (const Request& r : s.requests)
            found += BreadthFirst(s.zones, r.startZone, r.goalZone, parent, queue, path);
        seconds += ThreadSeconds() - t0;
        ++runs;
        benchmark::DoNotOptimize(found);
    }
    s.bfsSeconds = seconds / double(runs);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_AStarPaths(benchmark::State& state)
{
    Setup& s = Data();
    GrAStarPathfinder finder;
    finder.SetZones(s.zones);
    double seconds = 0.0;
    long runs = 0;
    int found = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        found = 0;
        for (const Request& r : s.requests)
            found += finder.FindPath(r.start, r.goal, 0.0f);
        seconds += ThreadSeconds() - t0;
        ++runs;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    state.counters["found"] = found;
    if (s.bfsSeconds > 0.0)
        state.counters["ratio"] = seconds / double(runs) / s.bfsSeconds;
}

}  // namespace

BENCHMARK(BM_BreadthFirstZones)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AStarPaths)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
