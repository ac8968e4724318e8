/*
 * Shows a texture through a sprite created at opening, and derives one side of its rectangle from
 * the other. SetWidth and SetHeight read the pixel size through that sprite, so the widget must be
 * open before either is called.
 */
#include "w2dpictureitem.h"

#include "bklink.h"
#include "s2dsprite.h"

#include "kit/raster.h"
#include "kit/texture.h"

#include <new>

BK_LINK_HOOK(w2dpictureitem)

W2dPictureItem::W2dPictureItem(const BkString& textureName) : m_textureName(textureName) {}

BkInt32 W2dPictureItem::Open()
{
    if (m_item)
        return 0;
    auto* sprite = new (std::nothrow) S2dSprite(m_textureName, 0.0f, 0.0f, 1.0f, 1.0f, m_priority);
    if (!sprite)
        return 0;
    AttachItem(sprite);
    return 1;
}

BkInt32 W2dPictureItem::GetTextureSize(float& width, float& height) const
{
    if (!m_item)
        return 0;
    kit::Texture* texture = m_item->GetTexture();
    kit::Raster* raster = texture ? texture->GetRaster() : nullptr;
    if (!raster)
        return 0;
    width = float(raster->Width());
    height = float(raster->Height());
    return 1;
}

BkInt32 W2dPictureItem::SetWidth(float width)
{
    float tw = 0.0f, th = 0.0f;
    if (!GetTextureSize(tw, th) || tw <= 0.0f || th <= 0.0f)
        return 0;
    // Example: a 200 by 100 texture, width 0.5 and a window aspect of 1.5 give a height of 0.5 *
    // 100 / 200 * 1.5 = 0.375. SetHeight inverts this: 0.375 gives 0.5 back.
    const kit::V3d size{width, width * th / tw * W2dWindowAspect(), 0.0f};
    SetSize(&size);
    return 1;
}

BkInt32 W2dPictureItem::SetHeight(float height)
{
    float tw = 0.0f, th = 0.0f;
    if (!GetTextureSize(tw, th) || tw <= 0.0f || th <= 0.0f)
        return 0;
    const kit::V3d size{tw / th * height / W2dWindowAspect(), height, 0.0f};
    SetSize(&size);
    return 1;
}
