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

// A loaded object of the resources, with no reference taken (a new object
// the caller adopts); null, quietly, when the game describes no such resource.
inline BkRoot* KeFxLoadedObject(const char* id)
{
    ResourceManager* resources = ResourceManager::Instance();
    if (!resources || !id || !resources->HasResource(id))
        return nullptr;
    return resources->GetLoadedResource(id);
}

// A loaded scene object of the resources taken with one reference; null when
// the game describes none, it does not load, or it is no scene object.
template <class T>
T* KeFxLoaded(const char* id)
{
    BkRoot* object = KeFxLoadedObject(id);
    T* typed = BkCast<T>(object);
    if (!typed)
        delete object;  // another type under that ID
    return KeFxHeld(typed);
}

// A scene object of the resources (3D object, particle system) with one
// reference; null, quietly, when the game describes none or it is no scene
// object.
inline W3dNode* KeFxLoadNode(const char* id) { return KeFxLoaded<W3dNode>(id); }
