#include "grdof.h"

#include "bklink.h"
#include "grscripttables.h"
#include "grskillset.h"
#include "resourcemanager.h"
#include "w3dnode.h"

BK_LINK_HOOK(grdof)
BK_IMPLEMENT_CLASS(GrDof, GrActor)
GR_REGISTER_ACTOR_CLASS(GrDof)

GrDof::GrDof()
{
    m_skillSet = new GrSkillSet(this);
    BkRefCounted::AddRef(m_skillSet);
}

GrDof::~GrDof()
{
    if (m_skillSet)
        m_skillSet->DetachOwner();
    SetSkillSet(nullptr);
    if (W3dNode* node = m_node) {
        m_node = nullptr;
        BkRefCounted::Release(node);
    }
}

void GrDof::SetNode(BkRoot* node)
{
    if (!node)
        return;
    W3dNode* kept = BkCast<W3dNode>(node);
    if (kept)
        BkRefCounted::AddRef(kept);  // before the old one goes: it may be the same
    W3dNode* old = m_node;
    m_node = kept;
    if (old)
        BkRefCounted::Release(old);
}

BkInt32 GrDof::SetNodeByName(const char* resourceId)
{
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* resource = resources && resourceId ? resources->GetLoadedResource(resourceId) : nullptr;
    if (resource) {
        SetNode(resource);
        if (resource->m_refCount <= 0)
            delete resource;  // not a node: nobody holds it
    }
    return m_node ? 1 : 0;
}

GrSkillSet* GrDof::SetSkillSet(GrSkillSet* skillSet)
{
    if (skillSet)
        BkRefCounted::AddRef(skillSet);
    GrSkillSet* old = m_skillSet;
    m_skillSet = skillSet;
    if (old)
        BkRefCounted::Release(old);
    return skillSet;
}
