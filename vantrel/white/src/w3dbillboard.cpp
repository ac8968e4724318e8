/*
 * Puts one quad in a private clump with its own frame, so the world render can meet it as it meets
 * other clumps. The methods depend on their order within a frame: Update clears the quad's mark,
 * the world render sets it again if it meets the quad, then PreRender turns the quad and Render
 * draws it, both only when marked. The node holds a reference on the quad and destroys the clump
 * itself.
 */
#include "w3dbillboard.h"

#include "bklink.h"
#include "w3dcamera.h"
#include "w3dobject.h"
#include "w3dscenehooks.h"
#include "wbillboardbase.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/world.h"

#include <new>

BK_LINK_HOOK(w3dbillboard)

BK_IMPLEMENT_CLASS(W3dBillboard, W3dNode)

W3dBillboard* W3dBillboard::Create()
{
    W3dBillboard* node = new (std::nothrow) W3dBillboard();
    if (!node)
        return nullptr;
    // The constructor cannot return an error, so a failed allocation shows as a null member here;
    // the destructor copes with the half-built node.
    if (!node->m_billboard || !node->m_clump || !node->Init()) {
        delete node;
        return nullptr;
    }
    return node;
}

W3dBillboard::W3dBillboard()
{
    m_alwaysVisible = 1;
    m_billboard = new (std::nothrow) WBillboardBase();
    if (m_billboard)
        BkRefCounted::AddRef(m_billboard);
    m_clump = kit::Clump::Create();
    if (!m_clump)
        return;
    if (kit::Frame* frame = kit::Frame::Create())
        m_clump->SetFrame(frame);
    if (m_billboard)
        m_billboard->AddToClump(m_clump);
}

W3dBillboard::~W3dBillboard()
{
    RemoveAllChildren();
    // The quad leaves the clump first: the clump destroys what it holds.
    if (m_billboard) {
        m_billboard->RemoveFromClump(m_clump);
        BkRefCounted::Release(m_billboard);
    }
    m_billboard = nullptr;
    if (m_clump) {
        // The frame leaves its parent and the clump leaves its world before Destroy, so neither is
        // left pointing at a destroyed object.
        kit::Frame* frame = m_clump->GetFrame();
        if (frame && frame->Parent())
            frame->RemoveChild();
        if (kit::World* world = m_clump->GetWorld())
            world->RemoveClump(m_clump);
        m_clump->Destroy();
        m_clump = nullptr;
    }
}

void W3dBillboard::SetTexture(kit::Texture* texture)
{
    if (m_billboard)
        m_billboard->SetTexture(texture);
}

void W3dBillboard::SetColor(const kit::Rgba& colour)
{
    if (m_billboard)
        m_billboard->SetColor(colour);
}

void W3dBillboard::SetScale(float x, float y, float z)
{
    if (m_billboard)
        m_billboard->m_scale = {x, y, z};
}

void W3dBillboard::FaceCameraAt()
{
    W3dCamera* camera = W3dGetCurrentCamera();
    if (!camera || !m_billboard)
        return;
    kit::V3d at;
    camera->GetWorldAt(&at);
    // This is the camera's direction, not the line from camera to quad, so billboards turned under
    // the same camera direction end up parallel.
    m_billboard->OrientAlong(at);
}

kit::Frame* W3dBillboard::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

BkInt32 W3dBillboard::ForAllClumps(W3dNodeClumpCallback callback, void* data)
{
    return W3dObjectForAllClumps(this, m_clump, callback, data);
}

BkInt32 W3dBillboard::ForAllAtomics(W3dNodeAtomicCallback callback, void* data)
{
    // A missing clump counts as a finished walk, hence 1. Otherwise the adapter notes in `it`
    // whether the callback asked to stop, and a stop gives 0.
    if (!m_clump)
        return 1;
    W3dNodeKitIteration<kit::Atomic> it{this, callback, data};
    m_clump->ForAllAtomics(&W3dNodeKitCallbackAdapter<kit::Atomic>, &it);
    return it.stopped ? 0 : 1;
}

BkInt32 W3dBillboard::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    return W3dObjectForAllFrames(this, m_clump, callback, data) ? 1 : 0;
}

bool W3dBillboard::QuadSeen() const { return m_billboard && m_billboard->m_visible; }

void W3dBillboard::Update()
{
    // Outside a world nothing would set the mark again, so clearing it there would hide the quad
    // for good.
    if (m_billboard && m_clump && m_clump->GetWorld())
        m_billboard->m_visible = 0;
}

void W3dBillboard::PreRender()
{
    if (QuadSeen())
        FaceCameraAt();
}

void W3dBillboard::Render()
{
    if (QuadSeen())
        m_billboard->Render();
}

void W3dBillboard::AddToWorld() { W3dObjectAddToWorld(this, m_clump); }
void W3dBillboard::RemoveFromWorld() { W3dObjectRemoveFromWorld(this, m_clump); }
