/*
 * Draws a rectangle whose texture is picked from an animation by elapsed counter ticks. While
 * playing, m_startTime is the moment at which offset 0 would have fallen; m_playOffset is what
 * Stop saves and Play subtracts. Attaching makes the brush and rewinds, and Play must follow
 * before anything shows.
 */
#include "s2danimatedsprite.h"

#include "bklink.h"
#include "resourcemanager.h"
#include "wanimatedtexture.h"

#include "kit/toolkit2d.h"

BK_LINK_HOOK(s2danimatedsprite)

S2dAnimatedSprite::S2dAnimatedSprite(const std::string& resourceName, float x, float y, float width, float height,
                                     BkInt32 priority)
    : S2dItem(x, y, width, height, priority)
{
    ResourceManager* resources = ResourceManager::Instance();
    BkRoot* object = resources ? resources->GetLoadedResource(resourceName.c_str()) : nullptr;
    // The tag test makes the static_cast valid. The look-up's result belongs to the sprite, so an
    // object of another type is deleted here.
    if (object && object->GetTypeTag() == "WAT")
        m_resource = static_cast<WAnimatedTexture*>(object);
    else
        delete object;
}

S2dAnimatedSprite::~S2dAnimatedSprite()
{
    if (m_brush)
        m_brush->Destroy();
    delete m_resource;
}

BkInt32 S2dAnimatedSprite::Attach(S2dItemList*)
{
    if (m_attached)
        return 0;
    m_attached = 1;
    if (m_brush)
        m_brush->Destroy();
    m_brush = kit::Brush::Create();
    if (m_brush) {
        kit::TexCoords uvs[4];
        S2dFullTextureUVs(uvs);
        m_brush->SetUVs(uvs);
    }
    m_playing = 0;
    m_startTime = S2dNow();
    m_playOffset = 0;
    return 1;
}

BkInt32 S2dAnimatedSprite::Detach(S2dItemList* list)
{
    if (!S2dItem::Detach(list))
        return 0;
    if (m_brush)
        m_brush->Destroy();
    m_brush = nullptr;
    return 1;
}

void S2dAnimatedSprite::Play()
{
    m_playing = 1;
    // Back-dates the start: with offset 300 at tick 1000 the start becomes 700, so a draw at tick
    // 1050 shows offset 350.
    m_startTime = S2dNow() - m_playOffset;
}

void S2dAnimatedSprite::Stop()
{
    if (!m_playing)
        return;
    m_playOffset = S2dNow() - m_startTime;
    m_playing = 0;
}

void S2dAnimatedSprite::Draw()
{
    if (!m_playing || !m_resource || !m_brush || m_width <= 0.0f || m_height <= 0.0f)
        return;
    m_playOffset = S2dNow() - m_startTime;
    m_brush->SetTexture(m_resource->GetTextureAtTime(m_playOffset));
    kit::Rgba colours[4];
    BrushColours(colours);
    m_brush->SetColours(colours);
    FillStoredRect(m_brush);
}
