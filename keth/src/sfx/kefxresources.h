// The effects' textures: fetched by resource ID with one reference (null when
// missing), released once.
#pragma once

#include "bkroot.h"
#include "resourcemanager.h"
#include "w3dnode.h"
#include "wtexturemanager.h"

#include "kit/texture.h"

inline kit::Texture* KeFxTexture(const char* id)
{
    WTextureManager* textures = WTextureManager::Get();
    return textures && id ? textures->GetTexture(id) : nullptr;
}

inline void KeFxRelease(kit::Texture*& texture)
{
    if (texture)
        texture->Destroy();
    texture = nullptr;
}

inline kit::Raster* KeFxRaster(const kit::Texture* texture) { return texture ? texture->GetRaster() : nullptr; }

// A counted object taken with one reference (null passes through).
template <class T>
T* KeFxHeld(T* object)
{
    if (object)
        BkRefCounted::AddRef(object);
    return object;
}

// Drops the reference KeFxHeld took and clears the pointer; nothing for null.
template <class T>
void KeFxDrop(T*& object)
{
    if (object)
        BkRefCounted::Release(object);
    object = nullptr;
}

// A scene object of the resources (3D object, particle system) with one
// reference; null, quietly, when the game describes no such resource or it
// is no scene object.
inline W3dNode* KeFxLoadNode(const char* id)
{
    ResourceManager* resources = ResourceManager::Instance();
    if (!resources || !id || !resources->HasResource(id))
        return nullptr;
    BkRoot* loaded = resources->GetLoadedResource(id);
    auto* node = BkCast<W3dNode>(loaded);
    if (!node) {
        delete loaded;
        return nullptr;
    }
    BkRefCounted::AddRef(node);
    return node;
}
