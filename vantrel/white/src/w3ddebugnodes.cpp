/*
 * Two scene nodes that draw themselves as lines, each placed by a frame it creates and owns.
 * Create builds them through one helper, which deletes a node again when its frame could not be
 * made. The arrow fills its vertices once in the constructor and draws them itself, while the box
 * passes its corners to W3dDrawBox at each render.
 */
#include "w3ddebugnodes.h"

#include "bklink.h"
#include "w3dscenehooks.h"

#include "kit/frame.h"
#include "kit/immediate.h"


BK_LINK_HOOK(w3ddebugnodes)

BK_IMPLEMENT_CLASS(W3dArrowNode, W3dNode)
BK_IMPLEMENT_CLASS(W3dBoxNode, W3dNode)

// Class records of two more debug shapes, registered with the others; no
// class uses them.
static BkClassRecord s_triangleNodeRecord("W3dTriangleNode", &W3dNode::s_classRecord);
static BkClassRecord s_discNodeRecord("W3dDiscNode", &W3dNode::s_classRecord);

namespace {
// Null when the node's own frame could not be made.
template <class Node>
Node* CreateInitialised()
{
    Node* node = W3dCreateNode<Node>();
    if (node && !node->GetFrame()) {
        delete node;
        return nullptr;
    }
    return node;
}

void DestroyOwnFrame(kit::Frame*& frame)
{
    if (!frame)
        return;
    // Detached first, so that no parent keeps a link to a frame about to be destroyed.
    if (frame->Parent())
        frame->RemoveChild();
    frame->DestroyHierarchy();
    frame = nullptr;
}
}  // namespace

W3dArrowNode* W3dArrowNode::Create() { return CreateInitialised<W3dArrowNode>(); }

W3dArrowNode::W3dArrowNode() : m_frame(kit::Frame::Create())
{
    const kit::V3d points[4] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.4f, 0.0f, 0.6f}, {-0.4f, 0.0f, 0.6f}};
    // The colour is packed into the vertices here only; a later change of m_colour does not reach
    // them.
    const BkUInt32 argb = W3dPackArgb(m_colour);
    for (int i = 0; i < 4; ++i) {
        m_vertices[i] = kit::Im3DVertex{};
        m_vertices[i].x = points[i].x;
        m_vertices[i].y = points[i].y;
        m_vertices[i].z = points[i].z;
        m_vertices[i].argb = argb;
    }
}

W3dArrowNode::~W3dArrowNode()
{
    // Children go while this node's frame still exists, because the next call destroys the frame
    // with all frames below it.
    RemoveAllChildren();
    DestroyOwnFrame(m_frame);
}

BkInt32 W3dArrowNode::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    // Without a callback or a frame the walk counts as complete and gives 1; 0 means the callback
    // returned 0.
    return callback && m_frame ? (callback(this, m_frame, data) ? 1 : 0) : 1;
}

void W3dArrowNode::Render()
{
    if (!m_frame || !kit::Im3DTransform(m_vertices, m_vertexCount, m_frame->GetLTM(), 0))
        return;
    static const uint16_t lines[] = {0, 1, 1, 2, 1, 3};
    kit::Im3DRenderIndexedPrimitive(kit::PrimType::LineList, lines, 6);
    kit::Im3DEnd();
}

W3dBoxNode* W3dBoxNode::Create() { return CreateInitialised<W3dBoxNode>(); }

W3dBoxNode::W3dBoxNode() : m_frame(kit::Frame::Create()) {}

W3dBoxNode::~W3dBoxNode()
{
    RemoveAllChildren();
    DestroyOwnFrame(m_frame);
}

void W3dBoxNode::SetBox(const kit::V3d& a, const kit::V3d& b, kit::Rgba colour)
{
    m_corners[0] = a;
    m_corners[1] = b;
    m_colour = colour;
}

BkInt32 W3dBoxNode::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    return callback && m_frame ? (callback(this, m_frame, data) ? 1 : 0) : 1;
}

void W3dBoxNode::Render()
{
    if (m_frame)
        W3dDrawBox(m_corners[0], m_corners[1], m_colour, m_frame->GetLTM());
}
