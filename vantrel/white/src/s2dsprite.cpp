/*
 * Draws a textured rectangle through a brush that is made by Attach and destroyed by Detach.
 * SetRect clips the rectangle and crops m_uvs together, and FillRect hands colours and coordinates
 * to the brush at each fill, so changes show without attaching again.
 */
#include "s2dsprite.h"

#include "bklink.h"
#include "wtexturemanager.h"

#include "kit/texture.h"
#include "kit/toolkit2d.h"

BK_LINK_HOOK(s2dsprite)

S2dSprite::S2dSprite(const std::string& textureName, float x, float y, float width, float height,
                     BkInt32 priority)
    : S2dItem(x, y, width, height, priority)
{
    if (WTextureManager* textures = WTextureManager::Instance())
        m_texture = textures->GetTexture(textureName.c_str());
    S2dFullTextureUVs(m_uvs);
    // Starts again from the unclipped arguments, because the base constructor has clipped the
    // rectangle without cropping the coordinates; m_uvs must be filled in by now.
    S2dSprite::SetRect(x, y, width, height);
}

S2dSprite::S2dSprite(float x, float y, float width, float height, BkInt32 priority)
    : S2dItem(x, y, width, height, priority)
{
    S2dFullTextureUVs(m_uvs);
}

S2dSprite::~S2dSprite()
{
    if (m_brush)
        m_brush->Destroy();
    if (m_texture)
        m_texture->Destroy();
}

void S2dSprite::SetRect(float x, float y, float width, float height)
{
    m_x = x;
    m_y = 1.0f - y - height;
    m_width = width;
    m_height = height;
    // Crops what earlier calls left: x -0.25 with width 0.5 takes the left u from 0 to 0.5, and
    // the same call again takes it to 0.75.
    S2dClipRectAndUV(m_x, m_y, m_width, m_height, m_uvs);
}

BkInt32 S2dSprite::Attach(S2dItemList*)
{
    if (m_attached)
        return 0;
    m_attached = 1;
    if (!m_texture)
        return 0;
    if (m_brush)
        m_brush->Destroy();
    m_brush = kit::Brush::Create();
    if (m_brush)
        m_brush->SetTexture(m_texture);
    // Clamping keeps linear filtering from blending in the opposite edge of the image at the
    // border.
    m_texture->SetAddressing(kit::AddressClamp);
    return 1;
}

BkInt32 S2dSprite::Detach(S2dItemList*)
{
    if (!m_attached)
        return 0;
    m_attached = 0;
    if (!m_texture)
        return 0;
    if (m_brush)
        m_brush->Destroy();
    m_brush = nullptr;
    return 1;
}

void S2dSprite::FillRect()
{
    // A zero-size rectangle shows nothing.
    if (!m_brush || m_width <= 0.0f || m_height <= 0.0f)
        return;
    kit::Rgba colours[4];
    BrushColours(colours);
    m_brush->SetColours(colours);
    m_brush->SetUVs(m_uvs);
    FillStoredRect(m_brush);
}

void S2dSprite::Draw()
{
    if (m_x >= 0.0f && m_y >= 0.0f && m_x <= 1.0f && m_y <= 1.0f && m_x + m_width <= 1.0f &&
        m_y + m_height <= 1.0f)
        FillRect();
}
