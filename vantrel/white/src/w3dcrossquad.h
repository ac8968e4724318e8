// Crossed quads: a scene node that draws a beam as two quads crossed along
// their common axis, from the node's origin along its local z axis, one unit
// long; its creators place, turn and scale the node's frame. The textured
// kind draws its texture along the beam.
#pragma once

#include "w3dnode.h"

namespace kit {
class Raster;
class Texture;
}  // namespace kit

class W3dCrossQuad : public W3dNode {
    BK_DECLARE_CLASS(W3dCrossQuad)
public:
    static W3dCrossQuad* Create();
    // Removes the children; destroys the visibility clump.
    ~W3dCrossQuad() override;

    // The beam's half width and colour, set before the node is drawn.
    virtual void SetParameters(float halfWidth, const kit::Rgba* colour);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    void Update() override {}
    void PreRender() override {}
    void Render() override;
    void AddToWorld() override;
    void RemoveFromWorld() override;

    kit::Clump* GetVisibilityClump() const { return m_clump; }

    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 1.0f};
    kit::V3d m_start{0.0f, 0.0f, 0.0f};
    kit::V3d m_vector{0.0f, 0.0f, 1.0f};
    float m_halfWidth = 0.0f;
    kit::Rgba m_colour{255, 255, 255, 255};

protected:
    W3dCrossQuad();
    // Draws the beam with the raster (null: untextured).
    void DrawBeam(kit::Raster* raster);

    kit::Clump* m_clump = nullptr;
};

class W3dTexturedCrossQuad : public W3dCrossQuad {
    BK_DECLARE_CLASS(W3dTexturedCrossQuad)
public:
    static W3dTexturedCrossQuad* Create();
    // Releases the texture.
    ~W3dTexturedCrossQuad() override;

    // As SetParameters, and the texture looked up by resource ID; an earlier
    // texture is released.
    virtual void SetTexturedParameters(float halfWidth, const kit::Rgba* colour, const char* textureName);
    void Render() override;

    kit::Texture* GetTexture() const { return m_texture; }

protected:
    W3dTexturedCrossQuad() = default;

    kit::Texture* m_texture = nullptr;
};
