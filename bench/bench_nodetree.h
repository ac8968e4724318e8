// The node tree the scene benchmarks share: 2,000 nodes (40 children of a
// root with 49 children each), each with a kit frame, a bounding sphere and
// every walk hook counting its calls, all always visible; and the baseline
// they are compared with, a plain recursive walk over the same tree calling
// an empty visitor through a function pointer.
#pragma once

#include "w3dnode.h"

#include "kit/frame.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace benchtree {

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

inline BenchNode* MakeNode()
{
    auto* n = new BenchNode;
    n->Init();
    n->m_alwaysVisible = 1;
    return n;
}

// Adds the 2,000 nodes under `parent` (which holds them).
inline void AddTree(W3dNode* parent)
{
    for (int i = 0; i < kTop; ++i) {
        BenchNode* top = MakeNode();
        parent->AddChild(top);
        for (int j = 0; j < kPerTop; ++j)
            top->AddChild(MakeNode());
    }
}

// A root holding the 2,000 nodes, with one reference of the caller's.
inline BenchNode* BuildTree()
{
    BenchNode* root = MakeNode();
    BkRefCounted::AddRef(root);
    AddTree(root);
    return root;
}

// The baseline visitor, through a pointer the compiler cannot see through.
inline void (*volatile g_visitor)(W3dNode*) = [](W3dNode* n) { benchmark::DoNotOptimize(n); };

// Every node under `node` (not `node` itself), parents before children.
inline void Visit(W3dNode* node)
{
    for (W3dNode* child : node->GetChildren()) {
        g_visitor(child);
        Visit(child);
    }
}

// Walks the tree under `root` back to back for at least 0.2 s (so the walk
// runs with the tree in the caches, as the baseline of bench_nodes does);
// answers the number of walks and adds their time to `*seconds`.
inline double TimeWalks(W3dNode* root, double* seconds)
{
    using Clock = std::chrono::steady_clock;
    double walks = 0;
    const auto t0 = Clock::now();
    auto t1 = t0;
    do {
        for (int i = 0; i < 100; ++i)
            Visit(root);
        walks += 100;
        t1 = Clock::now();
    } while (t1 - t0 < std::chrono::milliseconds(200));
    *seconds += std::chrono::duration<double>(t1 - t0).count();
    return walks;
}

}  // namespace benchtree
