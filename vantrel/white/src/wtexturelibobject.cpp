/*
 * Wraps one counted kit texture as a resource: loading and cloning both ask the texture manager
 * for it by ID, and the destructor gives the reference back.
 */
#include "wtexturelibobject.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "resourcemanager.h"
#include "wtexturemanager.h"

#include "kit/texture.h"

#include <new>

BK_LINK_HOOK(wtexturelibobject)

BK_REGISTER_CLASS_ID(WTextureLibObject, BkClassId::WTextureLibObject)

BK_REGISTER_RESOURCE_TYPE(WTextureLibObject, "TEX")

WTextureLibObject::~WTextureLibObject()
{
    if (m_texture)
        m_texture->Destroy();
}

BkInt32 WTextureLibObject::LoadResource(BkStream*, const char* resourceId)
{
    WTextureManager* textures = WTextureManager::Instance();
    kit::Texture* texture = textures && resourceId ? textures->GetTexture(resourceId) : nullptr;
    if (!texture)
        return 0;
    // The new texture came with its own reference, so the old one is dropped only now. Loading the
    // same ID again takes the count from 1 to 2 and back to 1, and a failed lookup keeps the old
    // texture.
    if (m_texture)
        m_texture->Destroy();
    m_texture = texture;
    return 1;
}

BkInt32 WTextureLibObject::CloneInto(BkRoot* target)
{
    if (!target || target->GetTypeTag() != "TEX")
        return 0;
    auto* other = static_cast<WTextureLibObject*>(target);
    other->m_name = m_name;
    WTextureManager* textures = WTextureManager::Instance();
    kit::Texture* texture = textures ? textures->GetTexture(m_name.c_str()) : nullptr;
    if (!texture)
        return 0;
    if (other->m_texture)
        other->m_texture->Destroy();
    other->m_texture = texture;
    return 1;
}
