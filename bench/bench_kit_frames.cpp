// World matrices of a 10,000-frame hierarchy brought up to date after its root
// moves, against a plain loop doing the same 4x4 multiplies over an array
// (each frame's modelling matrix times its parent's world matrix). The ratio
// of the two is the figure to read: the cost of the hierarchy's bookkeeping.
#include "kit/frame.h"
#include "kit/matrix.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int kFrames = 10000;
constexpr int kBranching = 4;

int Parent(int i) { return (i - 1) / kBranching; }

kit::Matrix Modelling(int i)
{
    kit::Matrix m = kit::MatrixRotationValue({0, 1, 0}, float(i % 360));
    m.pos = {1.0f, 0.5f, float(i % 7)};
    return m;
}

void BM_FrameHierarchySync(benchmark::State& state)
{
    std::vector<kit::Frame*> frames;
    for (int i = 0; i < kFrames; ++i) {
        kit::Frame* f = kit::Frame::Create();
        *f->GetMatrix() = Modelling(i);
        if (i)
            frames[size_t(Parent(i))]->AddChild(f);
        frames.push_back(f);
    }
    kit::Frame* root = frames[0];
    root->SyncHierarchy();
    for (auto _ : state) {
        root->Rotate({0, 1, 0}, 1.0f, kit::Combine::Precombine);  // every world matrix is now out of date
        root->SyncHierarchy();
        benchmark::DoNotOptimize(frames.back()->GetLTM());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    root->DestroyHierarchy();
}
BENCHMARK(BM_FrameHierarchySync);

void BM_FrameHierarchyOnDemand(benchmark::State& state)
{
    std::vector<kit::Frame*> frames;
    for (int i = 0; i < kFrames; ++i) {
        kit::Frame* f = kit::Frame::Create();
        *f->GetMatrix() = Modelling(i);
        if (i)
            frames[size_t(Parent(i))]->AddChild(f);
        frames.push_back(f);
    }
    kit::Frame* root = frames[0];
    for (auto _ : state) {
        root->Rotate({0, 1, 0}, 1.0f, kit::Combine::Precombine);
        for (kit::Frame* f : frames)  // each read brings its chain up to date
            benchmark::DoNotOptimize(f->GetLTM());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    root->DestroyHierarchy();
}
BENCHMARK(BM_FrameHierarchyOnDemand);

void BM_PlainMatrixLoop(benchmark::State& state)
{
    std::vector<kit::Matrix> modelling(kFrames), world(kFrames);
    std::vector<int> parent(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        modelling[size_t(i)] = Modelling(i);
        parent[size_t(i)] = i ? Parent(i) : -1;
    }
    for (auto _ : state) {
        kit::MatrixRotate(&modelling[0], {0, 1, 0}, 1.0f, kit::Combine::Precombine);
        world[0] = modelling[0];
        for (int i = 1; i < kFrames; ++i)
            kit::MatrixMultiply(&world[size_t(i)], modelling[size_t(i)], world[size_t(parent[size_t(i)])]);
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainMatrixLoop);
}  // namespace

BENCHMARK_MAIN();
