// Line intersections against a world of about 50,000 triangles (a bumpy
// terrain of 158 x 158 squares, 250 units each), through the world's sector
// tree, against a brute-force loop that tests the same lines against every
// triangle with the same line-triangle test. Each iteration casts 1,024 lines:
// half are ground probes 400 units long, half cross a quarter of the terrain.
// The ratio of the two times is the figure to read. Also: the same lines
// against 2,000 placed atomics through the world's atomic index and by the
// plain walk over every atomic (a ratio of one run), building that world
// from its triangles, and the PVS sampling of the example level at the
// engine's settings (320 x 200, depth 2).
#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/collision.h"
#include "kit/engine.h"
#include "kit/pvs.h"
#include "kit/world.h"
#include "kit/worldaccess.h"

#include "bench_threadtime.h"
#include "levelbuild.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
constexpr int kSide = 158;  // squares along x and z: 49,928 triangles
constexpr float kStep = 250.0f;
constexpr int kLines = 1024;

float Height(float x, float z) { return 120.0f * std::sin(x * 0.0011f) * std::cos(z * 0.0013f) + 40.0f * std::sin(x * 0.01f + z * 0.007f); }

struct Terrain {
    std::vector<kit::V3d> positions;
    std::vector<kit::Triangle> triangles;
};

Terrain MakeTerrain()
{
    Terrain t;
    for (int i = 0; i <= kSide; ++i)
        for (int j = 0; j <= kSide; ++j) {
            float x = i * kStep, z = j * kStep;
            t.positions.push_back({x, Height(x, z), z});
        }
    auto at = [](int i, int j) { return uint32_t(i * (kSide + 1) + j); };
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            t.triangles.push_back(kit::Triangle{{at(i, j), at(i, j + 1), at(i + 1, j + 1)}, 0});
            t.triangles.push_back(kit::Triangle{{at(i, j), at(i + 1, j + 1), at(i + 1, j)}, 0});
        }
    return t;
}

kit::World* MakeWorld(const Terrain& t)
{
    kit::WorldDescription d;
    d.vertexCount = int(t.positions.size());
    d.positions = t.positions.data();
    d.triangleCount = int(t.triangles.size());
    d.triangles = t.triangles.data();
    return kit::World::Create(d);
}

std::vector<kit::Line> MakeLines()
{
    std::vector<kit::Line> lines;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    float size = kSide * kStep;
    for (int i = 0; i < kLines; ++i) {
        float x = next() * size, z = next() * size;
        if (i % 2 == 0) {
            lines.push_back({{x, 200, z}, {x, -200, z}});
        } else {
            float a = next() * 6.2831853f;
            float len = size * 0.25f;
            lines.push_back({{x, 150, z}, {x + std::cos(a) * len, -150, z + std::sin(a) * len}});
        }
    }
    return lines;
}

struct Env {
    Terrain terrain = MakeTerrain();
    kit::World* world = nullptr;
    std::vector<kit::Line> lines = MakeLines();
    Env()
    {
        kit::Init(nullptr, 0);
        world = MakeWorld(terrain);
    }
};

Env& Get()
{
    static Env env;
    return env;
}

float KitNearest(kit::World* w, const kit::Line& line)
{
    kit::Intersection is;
    is.type = kit::IntersectionType::Line;
    is.line = line;
    float nearest = 2.0f;
    w->ForAllIntersections(
        is,
        [](const kit::Intersection*, kit::WorldSector*, kit::CollisionTriangle* t, float d, void* data) {
            float* n = static_cast<float*>(data);
            if (d < *n)
                *n = d;
            return t;
        },
        &nearest);
    return nearest;
}

float BruteNearest(kit::World* w, const kit::Line& line)
{
    float nearest = 2.0f;
    for (int s = 0; s < w->SectorCount(); ++s) {
        kit::WorldSector* sector = w->GetSector(s);
        const kit::V3d* p = sector->GetVertices();
        const kit::Triangle* t = sector->GetTriangles();
        for (int i = 0; i < sector->TriangleCount(); ++i) {
            float d;
            if (kit::LineTriangleIntersection(line, p[t[i].v[0]], p[t[i].v[1]], p[t[i].v[2]], &d) && d < nearest)
                nearest = d;
        }
    }
    return nearest;
}

void BM_WorldLineIntersections(benchmark::State& state)
{
    Env& e = Get();
    int hits = 0;
    for (auto _ : state)
        for (const kit::Line& l : e.lines)
            hits += KitNearest(e.world, l) <= 1.0f;
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["triangles"] = e.world->TriangleCount();
    state.counters["sectors"] = e.world->SectorCount();
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_WorldLineIntersections);

void BM_BruteForceLineIntersections(benchmark::State& state)
{
    Env& e = Get();
    // The same answers as the world's walk.
    for (const kit::Line& l : e.lines)
        if (KitNearest(e.world, l) != BruteNearest(e.world, l)) {
            state.SkipWithError("the world's walk and the brute-force loop disagree");
            return;
        }
    int hits = 0;
    for (auto _ : state)
        for (const kit::Line& l : e.lines)
            hits += BruteNearest(e.world, l) <= 1.0f;
    state.SetItemsProcessed(state.iterations() * kLines);
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_BruteForceLineIntersections)->Unit(benchmark::kMillisecond);

void BM_WorldBuild(benchmark::State& state)
{
    Env& e = Get();
    for (auto _ : state) {
        kit::World* w = MakeWorld(e.terrain);
        benchmark::DoNotOptimize(w);
        w->Destroy();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(e.terrain.triangles.size()));
}
BENCHMARK(BM_WorldBuild)->Unit(benchmark::kMillisecond);

// A cube of half size `h` on a frame of its own at `at`, in a clump.
kit::Clump* Cube(kit::Geometry* g, const kit::V3d& at)
{
    kit::Clump* c = kit::Clump::Create();
    kit::Frame* f = kit::Frame::Create();
    f->Translate(at, kit::Combine::Replace);
    c->SetFrame(f);
    kit::Atomic* a = kit::Atomic::Create();
    a->SetFrame(f)->SetGeometry(g);
    c->AddAtomic(a);
    return c;
}

struct AtomicHits {
    int count = 0;
    double distances = 0.0;
};

AtomicHits AtomicLine(kit::World* w, const kit::Line& line, bool indexed)
{
    kit::Intersection is;
    is.type = kit::IntersectionType::Line;
    is.line = line;
    AtomicHits hits;
    kit::WorldAccess::AtomicIntersections(
        w, is,
        [](const kit::Intersection*, kit::WorldSector*, kit::Atomic* a, float d, void* data) {
            auto* h = static_cast<AtomicHits*>(data);
            ++h->count;
            h->distances += d;
            return a;
        },
        &hits, indexed);
    return hits;
}

// The same 1,024 lines against 2,000 cubes (half size 60) standing on the
// terrain, through the world's atomic index and by the plain walk that
// places every atomic, in one run; before each round 64 cubes move (the
// index's upkeep is in its time). "ratio" = indexed / plain.
void BM_WorldAtomicLines(benchmark::State& state)
{
    Env& e = Get();
    kit::Geometry* g = kit::Geometry::Create(8, 12, kit::GeometryPositions);
    g->Lock(kit::LockAll);
    kit::V3d* p = g->GetMorphTarget(0)->positions;
    for (int i = 0; i < 8; ++i)
        p[i] = {i & 1 ? 60.0f : -60.0f, i & 2 ? 60.0f : -60.0f, i & 4 ? 60.0f : -60.0f};
    for (int t = 0; t < 12; ++t)
        g->SetTriangleVertexIndices(t, uint32_t(t % 8), uint32_t((t + 1) % 8), uint32_t((t + 3) % 8));
    g->Unlock();
    constexpr int kCubes = 2000;
    std::vector<kit::Clump*> cubes;
    uint32_t seed = 777;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    const float size = kSide * kStep;
    for (int i = 0; i < kCubes; ++i) {
        const float x = next() * size, z = next() * size;
        cubes.push_back(Cube(g, {x, Height(x, z), z}));
        e.world->AddClump(cubes.back());
    }
    double indexedSeconds = 0.0, plainSeconds = 0.0;
    bool same = true;
    int met = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i)
            cubes[size_t(next() * kCubes) % kCubes]->GetFrame()->Translate({next() * 100 - 50, 0, next() * 100 - 50},
                                                                          kit::Combine::Postcombine);
        std::vector<AtomicHits> indexed;
        indexed.reserve(e.lines.size());
        double t0 = benchtime::ThreadSeconds();
        for (const kit::Line& l : e.lines)
            indexed.push_back(AtomicLine(e.world, l, true));
        indexedSeconds += benchtime::ThreadSeconds() - t0;
        t0 = benchtime::ThreadSeconds();
        for (size_t i = 0; i < e.lines.size(); ++i) {
            const AtomicHits plain = AtomicLine(e.world, e.lines[i], false);
            same = same && plain.count == indexed[i].count && plain.distances == indexed[i].distances;
            met += plain.count;
        }
        plainSeconds += benchtime::ThreadSeconds() - t0;
    }
    for (kit::Clump* c : cubes)
        c->Destroy();
    g->Destroy();
    if (!same) {
        state.SkipWithError("the index and the plain walk disagree");
        return;
    }
    const double queries = double(state.iterations()) * double(e.lines.size());
    state.counters["indexed_us"] = indexedSeconds / queries * 1e6;
    state.counters["plain_us"] = plainSeconds / queries * 1e6;
    state.counters["ratio"] = indexedSeconds / plainSeconds;
    state.counters["met"] = double(met) / queries;
}
BENCHMARK(BM_WorldAtomicLines)->Unit(benchmark::kMillisecond);

// The example level's PVS at the engine's sampling values (near 10, far
// 10000, 320 x 200, depth 2).
void BM_PvsCreateExampleLevel(benchmark::State& state)
{
    Get();
    std::ifstream in(VANTREL_EXAMPLE_LEVEL);
    std::stringstream text;
    text << in.rdbuf();
    levelbuild::Level level;
    std::string error;
    if (!levelbuild::ParseLevel(text.str(), &level, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    kit::World* w = levelbuild::LevelToWorld(level, &error);
    if (!w) {
        state.SkipWithError(error.c_str());
        return;
    }
    kit::PvsSampling sampling;
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::PvsCreate(w, sampling, nullptr, nullptr));
    state.counters["sectors"] = w->SectorCount();
    state.counters["triangles"] = w->TriangleCount();
    w->Destroy();
}
BENCHMARK(BM_PvsCreateExampleLevel)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
