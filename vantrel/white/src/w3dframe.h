// Frame nodes: the simplest scene node, one bare kit frame of its own and
// nothing else. A pivot for other nodes, the root of every scene, and the base
// of the projected shadow (w3dshadow.h). Also the frame repair the renderer
// runs on the frames of the nodes in scenes.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Frame;
}

class W3dFrame : public W3dNode {
    BK_DECLARE_CLASS(W3dFrame)
public:
    // Constructed and initialised; null (the object deleted) when the kit
    // frame cannot be made.
    static W3dFrame* Create();

    W3dFrame();
    // Removes the children, then destroys the kit frame.
    ~W3dFrame() override;

    // Centre (0, 0, 0), radius 100 at creation.
    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override { return m_frame; }
    // Calls the callback once, with the frame.
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;

    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};

protected:
    kit::Frame* m_frame = nullptr;
};

// Rebuilds the frame's matrix as an orthogonal basis around its at vector:
// right = up x at, normalised; up = at x right; right and up scaled to the at
// vector's length; the position kept. Answers the frame, or null (nothing
// changed) when the at vector is shorter than 0.01 on every axis, the new
// right vector has no length, or the matrix holds no number.
kit::Frame* W3dOrthonormaliseFrame(kit::Frame* frame);
