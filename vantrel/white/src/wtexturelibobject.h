// The texture resource (type tag "TEX", as in ID_SMOKE_TEXTURE and the
// game's IDs ending in _TEX): one kit texture of the texture manager's
// default dictionary, looked up by the resource ID.
#pragma once

#include "bkroot.h"

namespace kit {
class Texture;
}

class WTextureLibObject : public BkRoot {
public:
    WTextureLibObject() = default;
    // Releases the texture.
    ~WTextureLibObject() override;

    // The target takes this object's name and the texture looked up again by
    // it; 0 (the target unchanged) when the lookup fails.
    BkInt32 CloneInto(BkRoot* target) override;
    // The texture manager's texture of the ID; 0 when there is none.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "TEX"; }

    kit::Texture* GetTexture() const { return m_texture; }

    kit::Texture* m_texture = nullptr;  // one reference held; may be null
};
