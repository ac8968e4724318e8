// The billboard scene node: one WBillboardBase in a clump of its own that
// turns to face the current camera every frame. The billboard generator
// scatters these over world triangles; summonbillboard places one.
//
// The quad's atomic names the quad, not this node, as its owner (billboards
// are not picked), so the world render marks the quad, not the node: the node
// is always walked and draws only while the world render met its quad in this
// frame (always, when its clump is in no world).
#pragma once

#include "w3dnode.h"

namespace kit {
class Texture;
}
class WBillboardBase;

class W3dBillboard : public W3dNode {
    BK_DECLARE_CLASS(W3dBillboard)
public:
    // Constructed and initialised; null when that fails.
    static W3dBillboard* Create();
    W3dBillboard();
    // Releases the billboard, detaches the clump's frame, destroys the clump.
    ~W3dBillboard() override;

    void SetTexture(kit::Texture* texture);
    void SetColor(const kit::Rgba& colour);
    // Takes effect at the next orientation.
    void SetScale(float x, float y, float z);
    // Orients the quad along the current camera node's world at vector.
    void FaceCameraAt();

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    BkInt32 ForAllClumps(W3dNodeClumpCallback callback, void* data) override;
    BkInt32 ForAllAtomics(W3dNodeAtomicCallback callback, void* data) override;
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    // Clears the quad's met-by-the-world-render mark while the clump is in a world.
    void Update() override;
    void PreRender() override;
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    WBillboardBase* GetBillboard() const { return m_billboard; }
    kit::Clump* GetClump() const { return m_clump; }

private:
    bool QuadSeen() const;

    WBillboardBase* m_billboard = nullptr;  // one reference held
    kit::Clump* m_clump = nullptr;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 1.0f};
};
