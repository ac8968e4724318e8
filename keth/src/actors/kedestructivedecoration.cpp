/*
 * Registers the three breakable-scenery actor classes and swaps the model of one of them.
 * ReplaceModel notes the old node's placement and parent, detaches and drops that node, then loads
 * the named model and puts it in the same spot.
 */
#include "actors/kedestructivedecoration.h"

#include "bklink.h"
#include "grscripttables.h"
#include "w3dnode.h"

#include "kit/frame.h"
#include "kit/matrix.h"

BK_LINK_HOOK(kedestructivedecoration)
BK_IMPLEMENT_CLASS(KeDestructiveDecoration, GrDof)
BK_IMPLEMENT_CLASS(KeDestructivePillar, KeDestructiveDecoration)
BK_IMPLEMENT_CLASS(KeDestructiveWall, KeDestructiveDecoration)
GR_REGISTER_ACTOR_CLASS(KeDestructiveDecoration)
GR_REGISTER_ACTOR_CLASS(KeDestructivePillar)
GR_REGISTER_ACTOR_CLASS(KeDestructiveWall)

BkInt32 KeDestructiveDecoration::ReplaceModel(const char* resourceId)
{
    // Where the current model stands, so that the broken one stands there
    // too: the intact model would otherwise stay in the scene, ownerless.
    W3dNode* parent = nullptr;
    kit::Frame* parentFrame = nullptr;
    kit::Matrix placement;
    bool placed = false;
    if (W3dNode* old = GetNode()) {
        if (kit::Frame* frame = old->GetFrame()) {
            // Copied by value, since the frame it comes from belongs to the node that ClearNode
            // lets go.
            placement = *frame->GetMatrix();
            parentFrame = frame->Parent();
            placed = true;
        }
        parent = old->GetParent();
        if (parent) {
            // This reference keeps the parent usable through the swap; the Release at the end
            // pairs with it, whether or not the new model loaded.
            BkRefCounted::AddRef(parent);
            parent->RemoveChild(old);
        }
    }
    ClearNode();
    SetNodeByName(resourceId);
    W3dNode* node = GetNode();
    if (node) {
        GrSetNodeOwner(node, this);
        if (placed && node->GetFrame())
            node->GetFrame()->Transform(placement, kit::Combine::Replace);
        if (parent)
            parent->AddChild(node, parentFrame);
    }
    if (parent)
        BkRefCounted::Release(parent);
    return 1;
}
