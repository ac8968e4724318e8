/*
 * Turns a stored direction into a world-space aim point; the setters only record node, offset and
 * anchor, so a new direction moves nothing until UpdatePlacement next runs while active.
 */
#include "hero/kevirtualtargetactor.h"

#include "bklink.h"
#include "w3dnode.h"

#include "kit/frame.h"

BK_LINK_HOOK(kevirtualtargetactor)

BK_IMPLEMENT_CLASS(KeVirtualTargetActor, GrActor)

KeVirtualTargetActor::~KeVirtualTargetActor()
{
    GrHoldCounted(m_node, static_cast<W3dNode*>(nullptr));
    m_anchor.Release();
}

void KeVirtualTargetActor::SetNode(BkRoot* node) { GrHoldCounted(m_node, BkCast<W3dNode>(node)); }

void KeVirtualTargetActor::SetDirection(const kit::V3d& direction)
{
    // Not normalised here: a zero direction leaves the aim point straight above the anchor.
    m_offset = {direction.x * kDistance, direction.y * kDistance, direction.z * kDistance};
}

void KeVirtualTargetActor::SetAnchor(GrActor* anchor)
{
    if (anchor)
        m_anchor.Assign(anchor);
    else
        m_anchor.Release();
}

void KeVirtualTargetActor::UpdatePlacement()
{
    if (!m_active)
        return;
    if (!m_anchor.IsValid())
        return;
    auto* anchor = static_cast<GrActor*>(m_anchor.Object());
    W3dNode* anchorNode = anchor->GetNode();
    kit::Frame* anchorFrame = anchorNode ? anchorNode->GetFrame() : nullptr;
    kit::Frame* frame = m_node ? m_node->GetFrame() : nullptr;
    // With either frame lacking, the node keeps its last place.
    if (!anchorFrame || !frame)
        return;
    const kit::V3d at = anchorFrame->GetLTM()->pos;
    frame->SetIdentity();
    // Anchor at (10, 0, 20), offset (0, 0, 1000): the node goes to (10, 145, 1020).
    frame->Translate({at.x + m_offset.x, at.y + m_offset.y + kHeight, at.z + m_offset.z}, kit::Combine::Replace);
}
