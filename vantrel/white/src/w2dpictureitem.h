// A picture widget: shows an S2dSprite of a texture named by resource ID.
// Opened without a rectangle it covers the whole screen; setting only its
// width or its height keeps the texture's pixel aspect on the screen.
#pragma once

#include "w2dsurfacegraphicitem.h"

class W2dPictureItem : public W2dSurfaceGraphicItem {
public:
    explicit W2dPictureItem(const BkString& textureName);

    // 0 when open; else the sprite over the whole screen at the widget's
    // priority; 1.
    BkInt32 Open() override;
    // The other side from the texture's aspect and the window's; 0 while the
    // texture size is unknown (not open, no texture, or a zero side).
    BkInt32 SetWidth(float width) override;
    BkInt32 SetHeight(float height) override;

    // The pixel size of the sprite texture's raster; 0 when not open or
    // without a texture.
    virtual BkInt32 GetTextureSize(float& width, float& height) const;

    const BkString& GetTextureName() const { return m_textureName; }

private:
    BkString m_textureName;
};
