/*
 * Draws a textured rectangle of which a value from 0 to 1 decides how much is visible. ApplyWipe
 * turns the value and the mode into colours, UVs, a clipped rectangle and a path; FillPath then
 * paints that path, and does nothing while path or brush is absent. A brush made after ApplyWipe
 * has been given just its texture, so ApplyWipe must run again to hand it the UVs. The object
 * holds one texture reference, the brush and a reusable path, and lets go of all three when
 * destroyed.
 */
#include "s2dwipequad.h"

#include "bklink.h"
#include "wtexturemanager.h"

#include "kit/texture.h"
#include "kit/toolkit2d.h"

BK_LINK_HOOK(s2dwipequad)

S2dWipeQuad::S2dWipeQuad(const std::string& textureName, BkInt32 mode, float x, float y, float width,
                         float height, BkInt32 priority)
    : S2dItem(x, y, width, height, priority), m_mode(mode)
{
    if (WTextureManager* textures = WTextureManager::Instance())
        m_texture = textures->GetTexture(textureName.c_str());
    S2dFullTextureUVs(m_drawnUVs);
}

S2dWipeQuad::~S2dWipeQuad()
{
    DropPath();
    DestroyBrush();
    if (m_texture)
        m_texture->Destroy();
}

void S2dWipeQuad::SetTexture(const std::string& textureName)
{
    if (m_texture)
        m_texture->Destroy();
    // Cleared first, so that without a texture manager the brush is handed null rather than the
    // texture just let go.
    m_texture = nullptr;
    if (WTextureManager* textures = WTextureManager::Instance())
        m_texture = textures->GetTexture(textureName.c_str());
    if (m_brush)
        m_brush->SetTexture(m_texture);
}

void S2dWipeQuad::CreateBrush()
{
    // A second call replaces the brush instead of leaking the first.
    DestroyBrush();
    m_brush = kit::Brush::Create();
    if (m_brush)
        m_brush->SetTexture(m_texture);
}

void S2dWipeQuad::DestroyBrush()
{
    if (m_brush)
        m_brush->Destroy();
    m_brush = nullptr;
}

void S2dWipeQuad::ApplyWipe(float b)
{
    // Each value starts from the item's own colours, so fades do not compound. This also runs for
    // 0, while the drawn rectangle and UVs then keep their last values.
    for (int i = 0; i < 4; ++i)
        m_drawnColours[i] = m_colours[i];
    m_path = nullptr;
    if (b == 0.0f)
        return;

    const float x = m_x, y = m_y, w = m_width, h = m_height;
    kit::TexCoords* uv = m_drawnUVs;
    S2dFullTextureUVs(uv);
    // UVs in brush corner order: bottom-left, bottom-right, top-right, top-left.
    auto setUVs = [uv](float blu, float blv, float bru, float brv, float tru, float trv, float tlu, float tlv) {
        uv[0] = {blu, blv};
        uv[1] = {bru, brv};
        uv[2] = {tru, trv};
        uv[3] = {tlu, tlv};
    };
    float dx = x, dy = y, dw = w, dh = h;
    switch (m_mode) {
    case 0:
        for (BkUInt32& packed : m_drawnColours) {
            kit::Rgba c = S2dUnpackColour(packed);
            // Alpha is truncated: 200 at value 0.5 gives 100, 255 gives 127.
            c.a = static_cast<unsigned char>(int(b * float(c.a)));
            packed = S2dPackColour(c);
        }
        break;
    case 1:
    case 2:
    case 3:
        // With y 0, height 100 and value 0.25 the strip starts at 75 and is 25 high, so its top
        // edge stays fixed. Mode 3 pairs it with v from 0.25 to 0, the top quarter of the texture
        // at its normal scale.
        dy = y + (1.0f - b) * h;
        dh = b * h;
        if (m_mode == 2)
            setUVs(0, 1, 1, 1, 1, 1 - b, 0, 1 - b);
        else if (m_mode == 3)
            setUVs(0, b, 1, b, 1, 0, 0, 0);
        break;
    case 4:
    case 5:
    case 6:
        dh = b * h;
        if (m_mode == 5)
            setUVs(0, b, 1, b, 1, 0, 0, 0);
        else if (m_mode == 6)
            setUVs(0, 1, 1, 1, 1, 1 - b, 0, 1 - b);
        break;
    case 7:
    case 8:
    case 9:
        dx = x + (1.0f - b) * w;
        dw = b * w;
        if (m_mode == 8)
            setUVs(0, 1, b, 1, b, 0, 0, 0);
        else if (m_mode == 9)
            setUVs(1 - b, 1, 1, 1, 1, 0, 1 - b, 0);
        break;
    case 10:
    case 11:
    case 12:
        dw = b * w;
        if (m_mode == 11)
            setUVs(1 - b, 1, 1, 1, 1, 0, 1 - b, 0);
        else if (m_mode == 12)
            setUVs(0, 1, b, 1, b, 0, 0, 0);
        break;
    default:  // not a wipe mode: the whole quad
        break;
    }
    S2dClipRectAndUV(dx, dy, dw, dh, uv);
    m_drawnX = dx;
    m_drawnY = dy;
    m_drawnWidth = dw;
    m_drawnHeight = dh;
    // A quad of no size shows nothing: it gets no path.
    if (dw <= 0.0f || dh <= 0.0f)
        return;
    // The path is kept from one value to the next: emptied, not made again.
    if (!m_keptPath)
        m_keptPath = kit::Path::Create();
    if (!m_keptPath)
        return;
    m_path = m_keptPath->Empty();
    if (m_brush)
        m_brush->SetUVs(uv);
    m_path->Rect(dx, dy, dw, dh);
}

void S2dWipeQuad::DropPath()
{
    if (m_keptPath)
        m_keptPath->Destroy();
    m_keptPath = nullptr;
    // m_path points at the kept path, so both must become null together.
    m_path = nullptr;
}

void S2dWipeQuad::FillPath()
{
    if (!m_path || !m_brush)
        return;
    kit::Rgba colours[4];
    colours[0] = S2dUnpackColour(m_drawnColours[2]);  // bottom-left
    colours[1] = S2dUnpackColour(m_drawnColours[3]);  // bottom-right
    colours[2] = S2dUnpackColour(m_drawnColours[1]);  // top-right
    colours[3] = S2dUnpackColour(m_drawnColours[0]);  // top-left
    m_brush->SetColours(colours);
    m_path->Fill(m_brush);
}
