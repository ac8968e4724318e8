// The effects' textures: fetched by resource ID with one reference (null when
// missing), released once.
#pragma once

#include "bkroot.h"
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
