// A prop of the actor tests: a scene node whose atomics (framed by its own
// frame) show geometry made by code.
#pragma once

#include "w3dnode.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"

#include <vector>

namespace propnode {

// Atomics added here all share the node's single frame, so moving that frame moves them together;
// the node owns both and destroys them with itself.
class PropNode : public W3dNode {
public:
    static PropNode* Create()
    {
        auto* node = new PropNode();
        node->Init();
        return node;
    }
    ~PropNode() override
    {
        // The atomics still refer to the frame, so they are destroyed before it.
        RemoveAllChildren();
        for (kit::Atomic* a : m_atomics)
            a->Destroy();
        m_frame->Destroy();
    }
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    // Stops at the first atomic whose callback returns 0 and returns 0 itself; a node without
    // atomics returns 1.
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override
    {
        for (kit::Atomic* a : m_atomics)
            if (!callback(this, a, data))
                return 0;
        return 1;
    }
    void Update() override {}
    void PreRender() override {}
    void Render() override {}
    // The returned atomic stays the node's, so callers must not destroy it.
    kit::Atomic* AddAtomic(kit::Geometry* geometry)
    {
        kit::Atomic* a = kit::Atomic::Create();
        a->SetFrame(m_frame);
        a->SetGeometry(geometry);
        m_atomics.push_back(a);
        return a;
    }

private:
    PropNode() : m_frame(kit::Frame::Create()) {}
    // Fixed at radius 50 about the origin: adding geometry does not enlarge it.
    kit::Sphere m_sphere{{0, 0, 0}, 50};
    kit::Frame* m_frame;
    std::vector<kit::Atomic*> m_atomics;
};

}  // namespace propnode
