/*
 * Builds and tears down a clump whose single atomic has a bounding sphere but no geometry, so that
 * a node which draws itself still has something the world can find in view. Creation either
 * completes or undoes its partial work and returns null.
 */
#include "w3dvisibilityclump.h"

#include "bklink.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"

BK_LINK_HOOK(w3dvisibilityclump)

kit::Clump* W3dCreateVisibilityClump(W3dBase* owner, const kit::Sphere& sphere)
{
    kit::Clump* clump = kit::Clump::Create();
    if (!clump)
        return nullptr;
    kit::Frame* frame = kit::Frame::Create();
    kit::Atomic* atomic = kit::Atomic::Create();
    // Nothing is attached to the clump yet, so each piece that was made has to be destroyed on its
    // own.
    if (!frame || !atomic) {
        if (atomic)
            atomic->Destroy();
        if (frame)
            frame->Destroy();
        clump->Destroy();
        return nullptr;
    }
    clump->SetFrame(frame);
    // Clump and atomic share one frame, so moving the clump's frame moves the sphere too.
    atomic->SetFrame(frame);
    atomic->SetBoundingSphere(sphere);
    clump->AddAtomic(atomic);
    W3dAtomicClearCollisionTest(atomic);
    W3dSetClumpOwner(clump, owner);
    return clump;
}

void W3dDestroyVisibilityClump(kit::Clump* clump)
{
    if (!clump)
        return;
    if (kit::Frame* frame = clump->GetFrame()) {
        if (frame->Parent())
            frame->RemoveChild();
        // Frames of other objects hung below stay theirs.
        while (kit::Frame* child = frame->FirstChild())
            child->RemoveChild();
    }
    clump->Destroy();
}
