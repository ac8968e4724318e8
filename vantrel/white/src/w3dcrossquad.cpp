/*
 * Draws a beam from values kept in the node, passing them to W3dDrawCrossQuadBeam at each Render;
 * the clump supplies the node's frame and its presence in the world. The textured kind differs in
 * the raster it passes, taken from a texture it holds. Parameters must be set before drawing,
 * since the half width starts at 0.
 */
#include "w3dcrossquad.h"

#include "bklink.h"
#include "w3dobject.h"
#include "w3drenderutils.h"
#include "w3dvisibilityclump.h"
#include "wtexturemanager.h"

#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/texture.h"

#include <new>

BK_LINK_HOOK(w3dcrossquad)

BK_IMPLEMENT_CLASS(W3dCrossQuad, W3dNode)
BK_IMPLEMENT_CLASS(W3dTexturedCrossQuad, W3dCrossQuad)

// Registered for the class family; no class of its own is built.
class W3dAnimatedCrossQuad : public W3dCrossQuad {
    BK_DECLARE_CLASS(W3dAnimatedCrossQuad)
};
BK_IMPLEMENT_CLASS(W3dAnimatedCrossQuad, W3dCrossQuad)

namespace {
// Takes over a newly made quad and returns it ready for use, or deletes it and returns null. It
// accepts the null of a failed allocation, and reads a missing visibility clump as a failed
// constructor. Being a template, it keeps the caller's own type.
template <class Quad>
Quad* Initialised(Quad* quad)
{
    if (!quad)
        return nullptr;
    if (!quad->GetVisibilityClump() || !quad->Init()) {
        delete quad;
        return nullptr;
    }
    return quad;
}
}  // namespace

// Member defaults are set before the body runs, so m_sphere is valid when passed.
W3dCrossQuad::W3dCrossQuad() { m_clump = W3dCreateVisibilityClump(this, m_sphere); }

W3dCrossQuad::~W3dCrossQuad()
{
    RemoveAllChildren();
    W3dDestroyVisibilityClump(m_clump);
    m_clump = nullptr;
}

W3dCrossQuad* W3dCrossQuad::Create() { return Initialised(new (std::nothrow) W3dCrossQuad()); }

void W3dCrossQuad::SetParameters(float halfWidth, const kit::Rgba* colour)
{
    m_halfWidth = halfWidth;
    // A null colour keeps the present one, opaque white at first.
    if (colour)
        m_colour = *colour;
}

kit::Frame* W3dCrossQuad::GetFrame() { return m_clump ? m_clump->GetFrame() : nullptr; }

void W3dCrossQuad::DrawBeam(kit::Raster* raster)
{
    kit::Frame* frame = GetFrame();
    // The beam is in local space and the frame's matrix places it: scaling z by 5 makes the
    // one-unit vector 5 units long.
    W3dDrawCrossQuadBeam(m_start, m_vector, m_halfWidth, raster, m_colour, frame ? frame->GetLTM() : nullptr, 0.0f,
                         1.0f);
}

void W3dCrossQuad::Render() { DrawBeam(nullptr); }

void W3dCrossQuad::AddToWorld() { W3dObjectAddToWorld(this, m_clump); }
void W3dCrossQuad::RemoveFromWorld() { W3dObjectRemoveFromWorld(this, m_clump); }

W3dTexturedCrossQuad* W3dTexturedCrossQuad::Create()
{
    return Initialised(new (std::nothrow) W3dTexturedCrossQuad());
}

W3dTexturedCrossQuad::~W3dTexturedCrossQuad()
{
    if (m_texture)
        m_texture->Destroy();
    m_texture = nullptr;
}

void W3dTexturedCrossQuad::SetTexturedParameters(float halfWidth, const kit::Rgba* colour, const char* textureName)
{
    SetParameters(halfWidth, colour);
    WTextureManager* manager = WTextureManager::Get();
    // Looked up before the old texture is released, so asking again for the one already held does
    // not drop it in between.
    kit::Texture* texture = manager && textureName ? manager->GetTexture(textureName) : nullptr;
    if (m_texture)
        m_texture->Destroy();
    // A null name or failed lookup stores null, and Render then draws the beam untextured.
    m_texture = texture;
}

void W3dTexturedCrossQuad::Render() { DrawBeam(m_texture ? m_texture->GetRaster() : nullptr); }
