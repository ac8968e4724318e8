// Collideable objects: a clump object whose collision-only atomics (the
// collision-test flag without the render flag) are moved out of the drawn
// clump into a collision clump of their own, hung under the object's frame,
// and serve as the object's collision set. A resource of type
// "W3DCOLLIDEABLEOBJECT".
#pragma once

#include "w3dobject.h"
#include "w3dplugins.h"

class W3dCollideableObject : public W3dObject {
    BK_DECLARE_CLASS(W3dCollideableObject)
public:
    static W3dCollideableObject* Create();
    W3dCollideableObject() = default;
    // Clears the collision set, detaches and destroys the collision clump,
    // then the clump object's part.
    ~W3dCollideableObject() override;

    // The object's clone, then a clone of the collision clump hung under the
    // target clump's frame and the target's collision set rebuilt.
    BkInt32 CloneInto(BkRoot* target) override;
    // The clump object's load; every collision-only atomic moves into a
    // collision clump (the last one made stays the object's), which then
    // gives the collision set. 0 without a clump.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "W3DCOLLIDEABLEOBJECT"; }

    // Owned; null when the clump had no collision-only atomic.
    kit::Clump* m_collisionClump = nullptr;

protected:
    // The collision word the collision-only atomics take.
    BkUInt32 m_collisionBits = kW3dCollisionSolid;
};

// A collideable object whose collision set only the camera meets: its
// collision-only atomics take the camera bit of the collision word, so the
// camera's line of sight stops at them while characters' contact moves,
// shots and the ground queries pass through. A prop the hero may walk
// through (or past, closer than its shape) thus never stands between the
// camera and him. A resource of type "W3DCAMERASOLIDOBJECT".
class W3dCameraSolidObject : public W3dCollideableObject {
    BK_DECLARE_CLASS(W3dCameraSolidObject)
public:
    static W3dCameraSolidObject* Create();
    W3dCameraSolidObject() { m_collisionBits = kW3dCollisionCamera; }
    BkString GetTypeTag() const override { return "W3DCAMERASOLIDOBJECT"; }
};

// Shared by the nodes that keep collision atomics in a clump of their own.
//
// Gives the atomic flags render + collision test, takes it out of `clump`
// into a new collision clump whose new frame carries the atomic's placement
// relative to the clump's frame and hangs under it; the atomic's frame (reset
// to the identity) hangs under the new frame, so the atomic stays where it
// was drawn. The new clump, or null when memory fails (the atomic is then
// left where it was).
kit::Clump* W3dMoveToCollisionClump(kit::Clump* clump, kit::Atomic* atomic);
// The node's collision set around one atomic: cleared, the atomic's volume as
// its root, bound to the node's frame (visibility frame and both frame
// words), the collision clump recorded as its low-resolution clump.
void W3dSetAtomicCollisionSet(W3dNode* node, kit::Atomic* atomic, kit::Clump* collisionClump);
// Detaches the collision clump's frame from its parent and destroys it;
// the node's collision set forgets it first.
void W3dDestroyCollisionClump(W3dNode* node, kit::Clump*& collisionClump);
// A kit clone of the collision clump, out of any world, hung under `parent`
// (null when the clone fails).
kit::Clump* W3dCloneCollisionClump(kit::Clump* collisionClump, kit::Frame* parent);
