#include "granimactor.h"

#include "bklink.h"
#include "bkvector.h"
#include "grscripttables.h"
#include "grskillset.h"
#include "grspy.h"
#include "resourcemanager.h"
#include "w3danimobject.h"

#include "kit/atomic.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/material.h"

BK_LINK_HOOK(granimactor)
BK_IMPLEMENT_CLASS(GrAnimActor, GrActor)
BK_IMPLEMENT_CLASS(GrGroupAnimActor, GrActor)
GR_REGISTER_ACTOR_CLASS(GrAnimActor)
GR_REGISTER_ACTOR_CLASS(GrGroupAnimActor)

namespace {

// White lets a textured material show its texture as painted. A material
// without a texture has no colour but its own: whitening it would draw the
// surface plain white, so it keeps its colour.
BkInt32 WhitenAtomicMaterials(W3dNode*, kit::Atomic* atomic, void*)
{
    if (kit::Geometry* geometry = atomic ? atomic->GetGeometry() : nullptr)
        for (int i = 0; i < geometry->MaterialCount(); ++i)
            if (kit::Material* material = geometry->GetMaterial(i); material && material->GetTexture())
                material->SetColor({255, 255, 255, 255});
    return 1;
}

}  // namespace

GrAnimActor::GrAnimActor()
{
    m_lockable = 1;
    m_skillSet = new GrSkillSet(this);
    BkRefCounted::AddRef(m_skillSet);
}

GrAnimActor::~GrAnimActor()
{
    // Done already when the last release disposed of the actor.
    GrActor::Dispose();
    SetObjectInHand(nullptr);
    if (m_skillSet) {
        m_skillSet->DetachOwner();  // the current skill leaves on MS_DO_NOTHING
        SetSkillSet(nullptr);
    }
    GrDropActorNode(m_node, this);
}

void GrAnimActor::Dispose()
{
    GrActor::Dispose();
    SetObjectInHand(nullptr);
}

void GrAnimActor::SetNode(BkRoot* node)
{
    GrKeepActorNode(m_node, node ? BkCast<W3dNode>(node) : nullptr, this);
}

BkInt32 GrAnimActor::SetNodeByName(const char* resourceId)
{
    // A resource that is missing or not loaded leaves the actor without a
    // node: the old one goes as well.
    if (!GrSetNodeFromResource(this, resourceId))
        SetNode(nullptr);
    if (!m_node)
        return 0;
    m_node->ForAllAtomics(WhitenAtomicMaterials, nullptr);
    return 1;
}

void GrAnimActor::SetPosition(const kit::V3d& point)
{
    kit::V3d p = point;
    SetPosition(&p);
}

void GrAnimActor::SetPosition(kit::V3d* point)
{
    // A point that is not a number is no place (and would stay the node's
    // place for good: nodes move by differences).
    if (!point || !BkIsFinite(*point))
        return;
    float height = 0.0f;
    if (GetGroundHeight(*point, &height, 0.0f))
        point->y = height;
    if (m_node)
        m_node->SetWorldPosition(*point);
}

RdAnimController* GrAnimActor::GetAnimController()
{
    auto* animated = BkCast<W3dAnimObject>(m_node);
    return animated ? animated->GetAnimController() : nullptr;
}

BkInt32 GrAnimActor::IsLockable() { return GetHitPoints() > 0 && GrActor::IsLockable() ? 1 : 0; }

GrSkillSet* GrAnimActor::SetSkillSet(GrSkillSet* skillSet) { return GrHoldCounted(m_skillSet, skillSet); }

BkInt32 GrAnimActor::SetObjectInHand(GrActor* object)
{
    // The argument may be the object in hand, held by nothing else: it must
    // outlive the release of the old one.
    GrActorHold hold(object);
    auto* animated = BkCast<W3dAnimObject>(m_node);
    if (GrActor* held = m_objectInHand) {
        if (W3dNode* heldNode = held->GetNode(); heldNode && animated)
            animated->DetachObject(heldNode);
        m_objectInHand = nullptr;
        BkRefCounted::Release(held);
    }
    if (!object)
        return 1;
    BkRefCounted::AddRef(object);
    m_objectInHand = object;
    if (W3dNode* node = object->GetNode()) {
        node->m_enabled = 1;
        if (animated)
            animated->AttachNodeToBone(node, kRightHandBone);
    }
    return 1;
}

BkInt32 GrAnimActor::AttachToBone(GrActor* actor, BkInt32 boneId)
{
    auto* animated = BkCast<W3dAnimObject>(m_node);
    if (!animated)
        return 1;
    if (!actor) {
        if (W3dNode* attached = animated->GetObjectAtBone(boneId)) {
            BkRefCounted::AddRef(attached);
            animated->DetachObject(attached);
            BkRefCounted::Release(attached);
        }
        return 1;
    }
    if (W3dNode* node = actor->GetNode()) {
        if (kit::Frame* frame = node->GetFrame())
            frame->SetIdentity();
        animated->AttachNodeToBone(node, boneId);
    }
    return 1;
}

GrGroupAnimActor::GrGroupAnimActor()
{
    m_skillSet = new GrSkillSet(this);
    BkRefCounted::AddRef(m_skillSet);
}

GrGroupAnimActor::~GrGroupAnimActor()
{
    if (m_skillSet) {
        m_skillSet->DetachOwner();
        SetSkillSet(nullptr);
    }
    // Normally cleared by the group's skill; whatever remains is let go here
    // rather than leaked (a leader left out of the active list goes back).
    ClearLeader();
    ClearMembers();
}

GrSkillSet* GrGroupAnimActor::SetSkillSet(GrSkillSet* skillSet) { return GrHoldCounted(m_skillSet, skillSet); }

BkInt32 GrGroupAnimActor::AddMember(GrActor* actor)
{
    if (!actor)
        return 0;
    BkRefCounted::AddRef(actor);
    m_members.push_back(actor);
    return 1;
}

BkInt32 GrGroupAnimActor::SetLeader(GrActor* actor)
{
    if (!actor)
        return 0;
    if (actor == m_leader)
        return 1;
    // A leader in place goes back to the active list first: otherwise it
    // would stay out of it for good.
    ClearLeader();
    BkRefCounted::AddRef(actor);
    m_leader = actor;
    // No spy at exit (a group destroyed after it): no active list to leave.
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->RemoveActor(actor);
    return 1;
}

void GrGroupAnimActor::ClearMembers()
{
    std::vector<GrActor*> members;
    members.swap(m_members);
    for (GrActor* member : members)
        BkRefCounted::Release(member);
}

void GrGroupAnimActor::ClearLeader()
{
    GrActor* leader = m_leader;
    if (!leader)
        return;
    m_leader = nullptr;
    if (GrSpy* spy = GrSpy::GetInstance())
        spy->AddActor(leader);
    BkRefCounted::Release(leader);
}
