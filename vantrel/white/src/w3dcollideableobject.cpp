/*
 * Separates collision-only atomics from the drawn ones and builds the node's collision set from
 * them. Loading gathers them, moves each into a new clump under the object's frame, and builds the
 * set around the first atomic of the clump that is kept. Cloning copies that clump and builds the
 * target's set in the same way. The set refers to the collision clump, and that clump hangs under
 * the drawn one, so teardown goes in this order: set, collision clump, drawn clump.
 */
#include "w3dcollideableobject.h"

#include "bklink.h"
#include "resourcemanager.h"
#include "w3dplugins.h"
#include "wcollisionset.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/matrix.h"

#include <vector>

BK_LINK_HOOK(w3dcollideableobject)

BK_IMPLEMENT_CLASS(W3dCollideableObject, W3dObject)
BK_IMPLEMENT_CLASS(W3dCameraSolidObject, W3dCollideableObject)

namespace {
// The factories return BkRoot*, so each class has a wrapper with that return type.
BkRoot* CreateCollideable() { return W3dCollideableObject::Create(); }
BkRoot* CreateCameraSolid() { return W3dCameraSolidObject::Create(); }
}  // namespace

BK_REGISTER_RESOURCE_FACTORY(W3dCollideableObject, "W3DCOLLIDEABLEOBJECT", &CreateCollideable)
BK_REGISTER_RESOURCE_FACTORY(W3dCameraSolidObject, "W3DCAMERASOLIDOBJECT", &CreateCameraSolid)

kit::Clump* W3dMoveToCollisionClump(kit::Clump* clump, kit::Atomic* atomic)
{
    if (!clump || !atomic)
        return nullptr;
    kit::Frame* clumpFrame = clump->GetFrame();
    kit::Frame* atomicFrame = atomic->GetFrame();
    // All that can fail is created before the atomic or its clump is touched, so a failure only
    // has to destroy the new objects.
    kit::Clump* collision = kit::Clump::Create();
    kit::Frame* frame = kit::Frame::Create();
    // An atomic on the clump's own frame gets a frame of its own.
    kit::Frame* own = atomicFrame && atomicFrame != clumpFrame ? atomicFrame : kit::Frame::Create();
    if (!collision || !frame || !own) {
        if (collision)
            collision->Destroy();
        if (frame)
            frame->Destroy();
        // The atomic's existing frame may be in `own`; only a frame made here is destroyed.
        if (own && own != atomicFrame)
            own->Destroy();
        return nullptr;
    }
    // The new frame takes the atomic's placement relative to the clump's
    // frame; the atomic's frame, back at the identity, hangs under it.
    if (own == atomicFrame) {
        *frame->GetMatrix() = *atomicFrame->GetMatrix();
        // The matrix has been copied by now; resetting the frame earlier would lose the placement.
        // If the atomic's frame sat 2 units above the clump's frame, the new frame now holds the 2
        // and this one 0, so the total is still 2.
        own->RemoveChild();
        own->SetIdentity();
    }
    // From here on the missing render flag no longer marks the atomic as collision-only; its place
    // in the collision clump does.
    atomic->SetFlags(kit::AtomicRender | kit::AtomicCollisionTest);
    clump->RemoveAtomic(atomic);
    collision->SetFrame(frame);
    collision->AddAtomic(atomic);
    if (clumpFrame)
        clumpFrame->AddChild(frame);
    frame->AddChild(own);
    atomic->SetFrame(own);
    // Runs after the last link is made, so the update covers the finished hierarchy.
    frame->UpdateObjects();
    return collision;
}

void W3dSetAtomicCollisionSet(W3dNode* node, kit::Atomic* atomic, kit::Clump* collisionClump)
{
    if (!node || !atomic)
        return;
    WCollisionSet& set = node->GetCollisionSet();
    set.Clear();
    set.SetRootVolume(new WCollisionVolume(atomic));
    // A node without a frame still gets the root volume, but both frame slots are null and no
    // visibility frame is added.
    kit::Frame* frame = node->GetFrame();
    set.m_frames[0] = frame;
    set.m_frames[1] = frame;
    if (frame)
        set.AddVisibilityFrame(frame);
    // W3dDestroyCollisionClump compares against this record to know whether the set depends on the
    // clump being destroyed.
    set.SetLowResolutionClump(collisionClump);
}

void W3dDestroyCollisionClump(W3dNode* node, kit::Clump*& collisionClump)
{
    if (!collisionClump)
        return;
    // A set built on some other clump is left alone.
    if (node && node->GetCollisionSet().GetLowResolutionClump() == collisionClump)
        node->GetCollisionSet().Clear();
    W3dDestroyClump(collisionClump);
}

kit::Clump* W3dCloneCollisionClump(kit::Clump* collisionClump, kit::Frame* parent)
{
    kit::Clump* clone = W3dCloneClumpOutOfWorld(collisionClump);
    if (!clone)
        return nullptr;
    // Without a parent the clone is still returned, with its frame attached to nothing.
    if (parent && clone->GetFrame())
        parent->AddChild(clone->GetFrame());
    return clone;
}

W3dCollideableObject* W3dCollideableObject::Create() { return W3dCreateNode<W3dCollideableObject>(); }
W3dCameraSolidObject* W3dCameraSolidObject::Create() { return W3dCreateNode<W3dCameraSolidObject>(); }

W3dCollideableObject::~W3dCollideableObject()
{
    RemoveAllChildren();
    // Clears the set whatever it was built on, whereas the call below would clear it only for this
    // collision clump.
    GetCollisionSet().Clear();
    W3dDestroyCollisionClump(this, m_collisionClump);
}

BkInt32 W3dCollideableObject::LoadResource(BkStream* stream, const char* resourceId)
{
    // The collision clump hangs under the clump's frame: it goes before a
    // new load replaces the clump.
    W3dDestroyCollisionClump(this, m_collisionClump);
    // The old collision clump is already gone, so a failed load leaves the object without one.
    if (!W3dObject::LoadResource(stream, resourceId) || !m_clump)
        return 0;
    // The collision-only atomics, gathered first: moving changes the clump.
    std::vector<kit::Atomic*> collisionOnly;
    for (int i = 0; i < m_clump->AtomicCount(); ++i) {
        kit::Atomic* atomic = m_clump->GetAtomic(i);
        // The clump object's load set the collision-test flag on every atomic;
        // the stored flags tell collision-only atomics by a missing render flag.
        if (!(atomic->GetFlags() & kit::AtomicRender))
            collisionOnly.push_back(atomic);
    }
    // With two collision-only atomics A and B, A's clump is kept at first; B's move then makes a
    // second clump, A's is destroyed together with A, and B's remains.
    for (kit::Atomic* atomic : collisionOnly) {
        kit::Clump* collision = W3dMoveToCollisionClump(m_clump, atomic);
        // A failed move leaves the atomic in the drawn clump and keeps the collision clump from an
        // earlier pass.
        if (!collision)
            continue;
        // This is where W3dCameraSolidObject differs: its constructor chose other bits.
        W3dSetAtomicCollision(atomic, m_collisionBits);
        // Each move makes a clump; the last one stays the object's.
        W3dDestroyCollisionClump(this, m_collisionClump);
        m_collisionClump = collision;
    }
    // The set is built once, after the loop, because clumps made in earlier passes have been
    // destroyed.
    if (m_collisionClump && m_collisionClump->AtomicCount() > 0)
        W3dSetAtomicCollisionSet(this, m_collisionClump->GetAtomic(0), m_collisionClump);
    W3dSetClumpOwner(m_collisionClump, this);
    return 1;
}

BkInt32 W3dCollideableObject::CloneInto(BkRoot* target)
{
    W3dCollideableObject* other = BkCast<W3dCollideableObject>(target);
    if (!other)
        return 0;
    // As in LoadResource, this goes before the base class works on the clump it hangs under. A
    // target of another class has already been refused, unchanged.
    W3dDestroyCollisionClump(other, other->m_collisionClump);
    if (!W3dObject::CloneInto(target))
        return 0;
    if (m_collisionClump) {
        // Needs the target's frame, so it follows the base clone. If this copy fails the call
        // still returns 1 and the target has no collision clump.
        other->m_collisionClump = W3dCloneCollisionClump(m_collisionClump, other->GetFrame());
        if (other->m_collisionClump && other->m_collisionClump->AtomicCount() > 0)
            W3dSetAtomicCollisionSet(other, other->m_collisionClump->GetAtomic(0), other->m_collisionClump);
        W3dSetClumpOwner(other->m_collisionClump, other);
    }
    return 1;
}
