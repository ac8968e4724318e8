/*
 * Makes and destroys a scene node that owns one kit frame, and squares up a frame's matrix in
 * place, testing its inputs in local copies so that a rejected matrix stays untouched.
 */
#include "w3dframe.h"

#include "bklink.h"

#include "kit/frame.h"
#include "kit/matrix.h"

#include <cmath>
#include <new>

BK_LINK_HOOK(w3dframe)

BK_IMPLEMENT_CLASS(W3dFrame, W3dNode)

W3dFrame* W3dFrame::Create()
{
    W3dFrame* node = new (std::nothrow) W3dFrame();
    if (!node)
        return nullptr;
    if (!node->m_frame || !node->Init()) {
        delete node;
        return nullptr;
    }
    return node;
}

W3dFrame::W3dFrame() : m_frame(kit::Frame::Create()) {}

W3dFrame::~W3dFrame()
{
    RemoveAllChildren();
    if (m_frame)
        m_frame->Destroy();
    m_frame = nullptr;
}

BkInt32 W3dFrame::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    if (!callback)
        return 1;
    return callback(this, m_frame, data) ? 1 : 0;
}

kit::Frame* W3dOrthonormaliseFrame(kit::Frame* frame)
{
    if (!frame)
        return nullptr;
    kit::Matrix* m = frame->GetMatrix();
    const kit::V3d at = m->at;
    if (!(std::fabs(at.x) > 0.01f || std::fabs(at.y) > 0.01f || std::fabs(at.z) > 0.01f))
        return nullptr;
    kit::V3d right;
    if (!(kit::V3dNormalize(&right, kit::V3dCross(m->up, at)) > 0.0f))
        return nullptr;
    const float length = kit::V3dLength(at);
    if (!(length > 0.0f) || !std::isfinite(length))
        return nullptr;
    // The order matters: with right still a unit vector, up gets the length of at. For at (0, 0,
    // 2) and up (0, 1, 0), right is (1, 0, 0), up becomes (0, 2, 0), then right is scaled to (2,
    // 0, 0).
    m->up = kit::V3dCross(at, right);
    m->right = right * length;
    kit::MatrixUpdate(m);
    frame->UpdateObjects();
    return frame;
}
