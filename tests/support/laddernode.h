// A ladder model for the tests: a node whose frame has one child frame up to
// the platform, `height` above it. Never linked into the program.
#pragma once

#include "w3dnode.h"

#include "kit/frame.h"

namespace laddertest {

class LadderNode : public W3dNode {
public:
    static LadderNode* Create(float height)
    {
        auto* node = new LadderNode(height);
        node->Init();
        return node;
    }
    ~LadderNode() override { m_frame->DestroyHierarchy(); }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    void Update() override {}
    void PreRender() override {}
    void Render() override {}
    kit::Frame* m_top;

private:
    explicit LadderNode(float height) : m_top(kit::Frame::Create()), m_frame(kit::Frame::Create())
    {
        m_top->Translate({0.0f, height, 0.0f}, kit::Combine::Replace);
        m_frame->AddChild(m_top);
    }
    kit::Sphere m_sphere{{0, 0, 0}, 10};
    kit::Frame* m_frame;
};

}  // namespace laddertest
