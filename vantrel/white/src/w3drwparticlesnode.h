// The node of a clump of particle atomics: each frame it advances their
// particle systems by the game clock's frame time and draws them through
// the particle pipeline (the world render does not draw them). A resource of
// type "W3DPARTICLES".
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

#include <vector>

namespace kit {
class Pipeline;
}

class W3dRwParticlesNode : public W3dNode {
    BK_DECLARE_CLASS(W3dRwParticlesNode)
public:
    W3dRwParticlesNode() = default;
    // Removes the children, detaches the clump's frame and destroys the clump.
    ~W3dRwParticlesNode() override;

    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the placement into the clump's frame (dropped without a clump).
    BkInt32 Load(BkStream* stream) override;
    // Reads the clump; its atomics with particle data become the node's
    // particle atomics, drawn by the first one's own pipeline. 0 without a
    // clump.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "W3DPARTICLES"; }

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override;
    // Visible; the particle atomics advance by the frame time and keep a
    // bounding radius of 5000 so that culling keeps them.
    void Update() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    kit::Clump* m_clump = nullptr;  // owned
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    std::vector<kit::Atomic*> m_particles;
    kit::Pipeline* m_pipeline = nullptr;

private:
    // The particle atomics of the clump, their pipelines back to the default.
    void GatherParticles();
};

// The bounding radius the particle atomics keep.
constexpr float kW3dParticlesRadius = 5000.0f;
