// Two debug drawing nodes, in no kit world: an arrow (length 1 along its
// frame's z axis, head at 0.6) and a box between two corners, each drawn in
// lines with its frame's world matrix. Their update marks them visible every
// frame so that the scene's render walk draws them.
#pragma once

#include "w3dnode.h"

#include "kit/device.h"
#include "kit/types.h"

class W3dArrowNode : public W3dNode {
    BK_DECLARE_CLASS(W3dArrowNode)
public:
    // Constructed and initialised; null when that fails.
    static W3dArrowNode* Create();
    // Opaque white, with a frame of its own.
    W3dArrowNode();
    ~W3dArrowNode() override;

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    void Update() override { m_visible = 1; }
    void PreRender() override {}
    // Lines 0-1, 1-2 and 1-3 of the four vertices.
    void Render() override;
    void AddToWorld() override {}
    void RemoveFromWorld() override {}

    kit::Rgba m_colour{255, 255, 255, 255};
    kit::Frame* m_frame = nullptr;  // owned
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};
    BkInt32 m_vertexCount = 4;
    kit::Im3DVertex m_vertices[4];
};

class W3dBoxNode : public W3dNode {
    BK_DECLARE_CLASS(W3dBoxNode)
public:
    static W3dBoxNode* Create();
    W3dBoxNode();
    ~W3dBoxNode() override;

    // The two corners and the line colour.
    void SetBox(const kit::V3d& a, const kit::V3d& b, kit::Rgba colour);

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    void Update() override { m_visible = 1; }
    void PreRender() override {}
    // The box's lines, placed by the frame's world matrix.
    void Render() override;
    void AddToWorld() override {}
    void RemoveFromWorld() override {}

    kit::Rgba m_colour{255, 255, 255, 255};
    kit::V3d m_corners[2] = {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    kit::Frame* m_frame = nullptr;  // owned
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};
};
