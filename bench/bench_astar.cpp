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
// And over a generated winding corridor (tests/support/windingcorridor.h) of
// 500, 1,000 and 2,000 zones, one search from its first zone to its last:
//
// - BM_CorridorBreadthFirst/N: the plain breadth-first search of the zones;
// - BM_CorridorSearch/N: the search step by step (FindPathInit, then
//   FindPathLoop until it ends), with its straightening. Counters: "steps",
//   "most_points" (the most points a step tested; bounded by the
//   straightening's budget), "most_step_us" (the longest step), "ratio"
//   (search time / breadth-first time of the same corridor) and "per_nlogn"
//   (search time in nanoseconds / (N log2 N)): from one size to the next,
//   a per_nlogn that does not grow means the search grows no worse than
//   N log N.
//
//     build/bin/bench_astar

#include "bench_threadtime.h"
#include "scenariobuild.h"
#include "windingcorridor.h"

#include "grastarpathfinder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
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

// The corridors by size, and the breadth-first time of each.
struct Corridor {
    std::vector<GrAStarPathfinder::Zone> zones;
    double bfsSeconds = 0.0;
};

Corridor& CorridorOf(int count)
{
    static std::map<int, Corridor> corridors;
    Corridor& c = corridors[count];
    if (c.zones.empty())
        c.zones = windingcorridor::Make(count);
    return c;
}

void BM_CorridorBreadthFirst(benchmark::State& state)
{
    Corridor& c = CorridorOf(int(state.range(0)));
    std::vector<int> parent, queue, path;
    double seconds = 0.0;
    long runs = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        const int found = BreadthFirst(c.zones, 0, int(c.zones.size()) - 1, parent, queue, path);
        seconds += ThreadSeconds() - t0;
        ++runs;
        benchmark::DoNotOptimize(found);
    }
    c.bfsSeconds = seconds / double(runs);
    state.counters["zones"] = double(c.zones.size());
}

void BM_CorridorSearch(benchmark::State& state)
{
    Corridor& c = CorridorOf(int(state.range(0)));
    GrAStarPathfinder finder;
    finder.SetZones(c.zones);
    const kit::V3d start = windingcorridor::Middle(c.zones.front());
    const kit::V3d goal = windingcorridor::Middle(c.zones.back());
    double seconds = 0.0, longest = 0.0;
    long runs = 0, steps = 0;
    int64_t most = 0;
    for (auto _ : state) {
        steps = 0;
        const double t0 = ThreadSeconds();
        double stepStart = t0;
        int64_t points = finder.GetPointsTested();
        BkInt32 result = finder.FindPathInit(start, goal, 0.0f);
        for (;;) {
            const double now = ThreadSeconds();
            longest = std::max(longest, now - stepStart);
            most = std::max(most, finder.GetPointsTested() - points);
            ++steps;
            if (result != GrAStarPathfinder::kWorking)
                break;
            stepStart = now;
            points = finder.GetPointsTested();
            result = finder.FindPathLoop();
        }
        seconds += ThreadSeconds() - t0;
        ++runs;
        if (result != GrAStarPathfinder::kFound)
            state.SkipWithError("no path along the corridor");
    }
    const double n = double(c.zones.size());
    const double perSearch = seconds / double(runs);
    state.counters["zones"] = n;
    state.counters["steps"] = double(steps);
    state.counters["path_points"] = double(finder.GetPath().size());
    state.counters["most_points"] = double(most);
    state.counters["most_step_us"] = longest * 1e6;
    state.counters["per_nlogn"] = perSearch * 1e9 / (n * std::log2(n));
    if (c.bfsSeconds > 0.0)
        state.counters["ratio"] = perSearch / c.bfsSeconds;
}

}  // namespace

BENCHMARK(BM_CorridorBreadthFirst)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorridorSearch)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BreadthFirstZones)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AStarPaths)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
