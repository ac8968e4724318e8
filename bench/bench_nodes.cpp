// The scene-node walks of one camera render over a tree of 2,000 nodes (40
// children of the root with 49 children each, every node visible): reset,
// update, pre-render and the two render passes, against the same five passes
// of a plain recursive walk over the same tree calling an empty visitor
// through a function pointer. The ratio is the figure to read: what the walks'
// rules (callbacks, flags, counted child snapshots that make tree edits during
// a walk safe, virtual calls) cost over visiting the nodes.
#include "bench_nodetree.h"

#include <benchmark/benchmark.h>

namespace {

using benchtree::BenchNode;
using benchtree::BuildTree;
using benchtree::kNodes;
using benchtree::Visit;

void BM_NodeWalksOfOneRender(benchmark::State& state)
{
    BenchNode* root = BuildTree();
    for (auto _ : state) {
        root->ResetVisibility();
        root->UpdateTree();
        root->PreRenderTree();
        root->RenderTree(0);
        root->RenderTree(1);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    BkRefCounted::Release(root);
}
BENCHMARK(BM_NodeWalksOfOneRender);

void BM_NodeUpdateWalk(benchmark::State& state)
{
    BenchNode* root = BuildTree();
    for (auto _ : state)
        root->UpdateTree();
    state.SetItemsProcessed(state.iterations() * kNodes);
    BkRefCounted::Release(root);
}
BENCHMARK(BM_NodeUpdateWalk);

void BM_EmptyVisitorFivePasses(benchmark::State& state)
{
    BenchNode* root = BuildTree();
    for (auto _ : state)
        for (int pass = 0; pass < 5; ++pass)
            Visit(root);
    state.SetItemsProcessed(state.iterations() * kNodes);
    BkRefCounted::Release(root);
}
BENCHMARK(BM_EmptyVisitorFivePasses);

void BM_EmptyVisitorOnePass(benchmark::State& state)
{
    BenchNode* root = BuildTree();
    for (auto _ : state)
        Visit(root);
    state.SetItemsProcessed(state.iterations() * kNodes);
    BkRefCounted::Release(root);
}
BENCHMARK(BM_EmptyVisitorOnePass);

}  // namespace

BENCHMARK_MAIN();
