// The scene-node walks of one camera render over a tree of 2,000 nodes (40
// children of the root with 49 children each, every node visible): reset,
// update, pre-render and the two render passes, against the same five passes
// of a plain recursive walk over the same tree calling an empty visitor
// through a function pointer. The ratio is the figure to read: what the walks'
// rules (callbacks, flags, counted child snapshots that make tree edits during
// a walk safe, virtual calls) cost over visiting the nodes.
#include "w3dnode.h"

#include "kit/frame.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kTop = 40;
constexpr int kPerTop = 49;
constexpr int kNodes = kTop + kTop * kPerTop;

class BenchNode : public W3dNode {
public:
    BenchNode() : m_frame(kit::Frame::Create()) {}
    ~BenchNode() override
    {
        RemoveAllChildren();
        m_frame->Destroy();
    }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    void Update() override { ++m_updates; }
    void PreRender() override { ++m_updates; }
    void Render() override { ++m_updates; }

    kit::Sphere m_sphere{{0, 0, 0}, 1};
    kit::Frame* m_frame;
    int m_updates = 0;
};

BenchNode* Make()
{
    auto* n = new BenchNode;
    n->Init();
    n->m_alwaysVisible = 1;
    return n;
}

BenchNode* BuildTree()
{
    BenchNode* root = Make();
    BkRefCounted::AddRef(root);
    for (int i = 0; i < kTop; ++i) {
        BenchNode* top = Make();
        root->AddChild(top);
        for (int j = 0; j < kPerTop; ++j)
            top->AddChild(Make());
    }
    return root;
}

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

// The baseline: a recursive walk calling an empty visitor on every node.
void (*volatile g_visitor)(W3dNode*) = [](W3dNode* n) { benchmark::DoNotOptimize(n); };

void Visit(W3dNode* node)
{
    for (W3dNode* child : node->GetChildren()) {
        g_visitor(child);
        Visit(child);
    }
}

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
