// A ladder model for the tests: a node whose frame has one child frame up to
// the platform, `height` above it, and a ladder actor standing on one. Never
// linked into the program.
#pragma once

#include "actors/kesmallactors.h"
#include "bkroot.h"
#include "w3dnode.h"
#include "wscene.h"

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

// A ladder actor on a ladder node 200 high standing at `base`, facing +z
// (the climber stands on its +z side), in the scene as long as it lives.
struct Ladder {
    Ladder(const kit::V3d& base, WScene* scene)
    {
        actor = new KeLadderActor();
        BkRefCounted::AddRef(actor);
        LadderNode* node = LadderNode::Create(200.0f);
        node->GetFrame()->Translate(base, kit::Combine::Replace);
        actor->SetNode(node);
        scene->GetRootNode()->AddChild(node);
    }
    ~Ladder()
    {
        if (W3dNode* node = actor->GetNode())
            node->GetParent()->RemoveChild(node);
        actor->SetNode(nullptr);
        BkRefCounted::Release(actor);
    }
    KeLadderActor* actor;
};

}  // namespace laddertest
