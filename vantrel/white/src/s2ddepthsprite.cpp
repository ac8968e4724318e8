/*
 * Draws a sprite at its own layer depth, where ordinary items share the one their list sets. Draw
 * changes two pieces of global state, the depth test and the toolkit's layer depth, and puts both
 * back for the items that follow.
 */
#include "s2ddepthsprite.h"

#include "bklink.h"
#include "s2ditemlist.h"
#include "w3drenderstate.h"

#include "kit/camera.h"
#include "kit/texture.h"
#include "kit/toolkit2d.h"

BK_LINK_HOOK(s2ddepthsprite)

S2dDepthSprite::S2dDepthSprite(const std::string& textureName, float x, float y, float width, float height,
                               BkInt32 priority, float depth)
    : S2dSprite(textureName, x, y, width, height, priority), m_depth(depth)
{
}

S2dDepthSprite::S2dDepthSprite(const S2dDepthSprite& other)
    : S2dSprite(other.m_x, other.m_y, other.m_width, other.m_height, other.m_priority),
      m_depth(other.m_depth),
      m_camera(other.m_camera)
{
    m_texture = other.m_texture;
    // The copy's destructor gives up a reference of its own, so one is taken here.
    if (m_texture)
        m_texture->AddRef();
    for (int i = 0; i < 4; ++i)
        m_uvs[i] = other.m_uvs[i];
}

BkInt32 S2dDepthSprite::Attach(S2dItemList* list)
{
    const BkInt32 attached = S2dSprite::Attach(list);
    if (attached && list)
        m_camera = list->GetCamera();
    return attached;
}

void S2dDepthSprite::Draw()
{
    W3dSetRenderState(kit::rsZTestEnable, 1);
    kit::Toolkit2DSetLayerDepth(m_depth);
    FillRect();
    // Back to the midpoint that S2dItemList::Draw uses: clip distances 1 and 101 give 51.
    kit::Camera* camera = m_camera ? m_camera : kit::Toolkit2DGetDeviceCamera();
    if (camera)
        kit::Toolkit2DSetLayerDepth((camera->GetNearClip() + camera->GetFarClip()) * 0.5f);
    W3dSetRenderState(kit::rsZTestEnable, 0);
}
