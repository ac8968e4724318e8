// Looking a resource up by ID among 10,000 descriptions, against a plain
// std::unordered_map look-up of the same keys in the same run. The IDs are
// looked up in a shuffled order, as C strings (the way data and code name
// them). Counters:
//   find_ratio: FindDescription / unordered_map::find (the look-up alone)
//   path_ratio: GetFilePath / find plus copying the path (what callers get)
#include "host/host.h"
#include "resourcemanager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kDescriptions = 10000;

struct Data {
    Data()
    {
        host::ForceHeadless();
        const char* tags[] = {"TEX", "W3DOBJECT", "S2DSB", "TXT", "GRASTAR", "ANM", "SKL", "W3DWORLD"};
        for (int i = 0; i < kDescriptions; ++i) {
            std::string id = "ID_LEVEL" + std::to_string(i % 12) + "_ITEM" + std::to_string(i) + "_" + tags[i % 8];
            std::string path = "levels\\level" + std::to_string(i % 12) + "\\item" + std::to_string(i) + ".dat";
            manager.SetDescription(id.c_str(), path.c_str(), 0);
            plain.emplace(id, path);
            ids.push_back(id);
        }
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    }
    ResourceManager manager;
    std::unordered_map<std::string, std::string> plain;
    std::vector<std::string> ids;
};

Data& TheData()
{
    static Data data;
    return data;
}

template <class F>
double Seconds(F&& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ResourceLookupById(benchmark::State& state)
{
    Data& d = TheData();
    double find = 0, findPlain = 0, path = 0, pathPlain = 0;
    for (auto _ : state) {
        const double engine = Seconds([&] {
            for (const std::string& id : d.ids)
                benchmark::DoNotOptimize(d.manager.FindDescription(id.c_str()));
        });
        find += engine;
        findPlain += Seconds([&] {
            for (const std::string& id : d.ids)
                benchmark::DoNotOptimize(d.plain.find(id));
        });
        path += Seconds([&] {
            for (const std::string& id : d.ids) {
                BkString p = d.manager.GetFilePath(id.c_str());
                benchmark::DoNotOptimize(p.data());
            }
        });
        pathPlain += Seconds([&] {
            for (const std::string& id : d.ids) {
                auto it = d.plain.find(id);
                std::string p = it == d.plain.end() ? std::string() : it->second;
                benchmark::DoNotOptimize(p.data());
            }
        });
        state.SetIterationTime(engine);  // an iteration: the engine's 10,000 look-ups
    }
    const double lookups = double(state.iterations()) * kDescriptions;
    state.counters["find_ns"] = find / lookups * 1e9;
    state.counters["plain_find_ns"] = findPlain / lookups * 1e9;
    state.counters["find_ratio"] = find / findPlain;
    state.counters["path_ns"] = path / lookups * 1e9;
    state.counters["plain_path_ns"] = pathPlain / lookups * 1e9;
    state.counters["path_ratio"] = path / pathPlain;
}
BENCHMARK(BM_ResourceLookupById)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
