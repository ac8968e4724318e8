#include "sfx/watobject.h"

#include "sfx/kefxclump.h"
#include "sfx/kefxresources.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "resourcemanager.h"
#include "w3dobject.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"
#include "w3dtimedquad.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "wanimatedmaterial.h"
#include "wanimatedtexture.h"

#include "kit/clump.h"
#include "kit/frame.h"

#include <new>

BK_LINK_HOOK(watobject)

BK_IMPLEMENT_CLASS(WATObject, W3dNode)

BK_REGISTER_CLASS_ID(WATObject, BkClassId::WATObject)

namespace {
BkRoot* CreateWatObject() { return WATObject::Create(); }
}  // namespace

BK_REGISTER_RESOURCE_FACTORY(WATObject, "WATOBJECT", &CreateWatObject)

WATObject* WATObject::Create() { return W3dCreateNode<WATObject>(); }

WATObject::~WATObject()
{
    RemoveAllChildren();
    W3dDestroyClump(m_clump);
    SetAnimation(nullptr);
}

namespace {

// The object's drawn atomics are solid as drawn: characters' contact moves,
// shots, the ground queries and the camera's line of sight meet the panel (a
// monitor hung on a wall), so a body walked into it stops against it.
void SolidAsDrawn(kit::Clump* clump)
{
    if (!clump)
        return;
    clump->ForAllAtomics(
        [](kit::Atomic* atomic, void*) {
            if (atomic->GetFlags() & kit::AtomicRender) {
                atomic->SetFlags(atomic->GetFlags() | kit::AtomicCollisionTest);
                W3dSetAtomicCollision(atomic, kW3dCollisionSolid);
            }
            return atomic;
        },
        nullptr);
}

}  // namespace

void WATObject::SetAnimation(WAnimatedTexture* animation)
{
    if (animation == m_animation)
        return;
    KeFxHeld(animation);
    KeFxDrop(m_animation);
    m_animation = animation;
}

BkString WATObject::AnimationIdOf(const char* resourceId)
{
    const BkString base = ResourceManager::GetBaseName(resourceId ? resourceId : "");
    if (base.empty() || base == BkString(resourceId))
        return BkString();
    return base + "_WAT";
}

BkInt32 WATObject::CloneInto(BkRoot* target)
{
    WATObject* object = BkCast<WATObject>(target);
    if (!object || !m_clump)
        return 0;
    // Geometries and materials of its own: each copy shows the frame of its
    // own age in its material 0.
    kit::Clump* clone = W3dCloneClumpOutOfWorld(m_clump);
    if (clone && !KeFxOwnGeometries(clone)) {
        clone->Destroy();
        clone = nullptr;
    }
    if (!clone)
        return 0;
    if (kit::Frame* frame = clone->GetFrame())
        frame->SetIdentity();
    W3dDestroyClump(object->m_clump);
    object->m_clump = clone;
    object->m_sphere = m_sphere;
    object->Initialise();
    W3dSetClumpOwner(clone, object);
    SolidAsDrawn(clone);
    object->SetAnimation(m_animation);
    return 1;
}

BkInt32 WATObject::LoadResource(BkStream* stream, const char* resourceId)
{
    kit::Clump* clump = nullptr;
    if (!stream || !W3dReadResourceClump(stream, resourceId, 1, &clump))
        return 0;
    W3dDestroyClump(m_clump);
    m_clump = clump;
    kit::Frame::NotePlacementChange();  // the node is placed by another frame
    W3dComputeClumpBoundingSphere(m_clump, &m_sphere);
    Initialise();
    W3dSetClumpOwner(m_clump, this);
    SolidAsDrawn(m_clump);
    SetAnimation(nullptr);
    // The animation of the same name, when the game has one (its textures
    // read outside the clump's texture bracket, under its own name).
    const BkString animationId = AnimationIdOf(resourceId);
    if (!animationId.empty()) {
        WAnimatedTexture* animation = KeFxHeld(WAnimatedTextureFromResource(KeFxLoadedObject(animationId.c_str())));
        SetAnimation(animation);
        KeFxDrop(animation);  // SetAnimation took its own reference
    }
    return 1;
}

kit::Frame* WATObject::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

BkInt32 WATObject::ForAllClumps(W3dNodeClumpCallback callback, void* data)
{
    return W3dObjectForAllClumps(this, m_clump, callback, data);
}

BkInt32 WATObject::ForAllAtomics(W3dNodeAtomicCallback callback, void* data)
{
    if (!m_clump || !callback)
        return 1;
    W3dNodeKitIteration<kit::Atomic> it{this, callback, data};
    m_clump->ForAllAtomics(&W3dNodeKitCallbackAdapter<kit::Atomic>, &it);
    return it.stopped ? 0 : 1;
}

BkInt32 WATObject::ForAllFrames(W3dNodeFrameCallback callback, void* data)
{
    if (!m_clump)
        return 1;
    return W3dObjectForAllFrames(this, m_clump, callback, data) ? 1 : 0;
}

void WATObject::PreRender()
{
    // Without an animation, or a frame to show, the clump keeps its textures.
    if (!m_animation || !m_clump)
        return;
    kit::Texture* texture = m_animation->GetTextureAtTime(W3dGameNow() - m_startTime);
    if (!texture)
        return;
    for (int i = 0; i < m_clump->AtomicCount(); ++i)
        W3dSetAtomicTexture(texture, m_clump->GetAtomic(i));
}

void WATObject::Render()
{
    if (m_clump)
        m_clump->Render();
}

void WATObject::AddToWorld()
{
    if (m_clump)
        W3dObjectAddToWorld(this, m_clump);
    m_startTime = W3dGameNow();
}

void WATObject::RemoveFromWorld()
{
    if (m_clump)
        W3dObjectRemoveFromWorld(this, m_clump);
}
