/*
 * Supplies what the 2D items share: the clock, colour packing, clipping to the unit square, the
 * stored rectangle and the attached flag. A caller's rectangle is turned over to bottom-up y and
 * clipped when it is set, and FillStoredRect draws from that stored form. The base SetRect clips
 * the rectangle alone, while S2dClipRectAndUV also crops texture coordinates to match. Corner
 * colours and brush corners are in different orders, and BrushColours converts between them.
 */
#include "s2ditem.h"

#include "bklink.h"
#include "bkrealtimer.h"
#include "bkstopwatch.h"

#include "kit/toolkit2d.h"

#include <cstring>

BK_LINK_HOOK(s2ditem)

BkInt64 S2dNow()
{
    // Takes the clock's stored reading without advancing it, so items drawn between two clock
    // updates share one time; 0 without a clock.
    BkRealTimer* clock = BkRealTimer::Instance();
    return clock ? clock->m_lastReading : 0;
}

BkInt64 S2dFrequency()
{
    if (BkCounterFrequency == 0)
        BkCounterFrequency = host::CounterFrequency();
    return BkCounterFrequency;
}

kit::Rgba S2dUnpackColour(BkUInt32 packed)
{
    kit::Rgba colour;
    unsigned char bytes[4];
    // Copying bytes keeps red first in memory on any byte order; on a little-endian machine
    // 0x80FF0001 gives r 1, g 0, b 255, a 128.
    std::memcpy(bytes, &packed, 4);
    colour.r = bytes[0];
    colour.g = bytes[1];
    colour.b = bytes[2];
    colour.a = bytes[3];
    return colour;
}

BkUInt32 S2dPackColour(const kit::Rgba& colour)
{
    const unsigned char bytes[4] = {colour.r, colour.g, colour.b, colour.a};
    BkUInt32 packed;
    std::memcpy(&packed, bytes, 4);
    return packed;
}

void S2dFullTextureUVs(kit::TexCoords uvs[4])
{
    uvs[0] = {0.0f, 1.0f};  // bottom-left
    uvs[1] = {1.0f, 1.0f};  // bottom-right
    uvs[2] = {1.0f, 0.0f};  // top-right
    uvs[3] = {0.0f, 0.0f};  // top-left
}

namespace {
constexpr int kBL = 0, kBR = 1, kTR = 2, kTL = 3;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

void S2dClipRectAndUV(float& x, float& y, float& w, float& h, kit::TexCoords uv[4])
{
    // Left edge: the left corners' u move towards the right corners' u.
    if (x < 0.0f) {
        if (w != 0.0f) {
            // Needs the width before it shrinks below: x -0.25 and w 0.5 give f 0.5, so a left u
            // of 0 becomes 0.5 and w becomes 0.25.
            const float f = -x / w;
            uv[kBL].u += f * (uv[kBR].u - uv[kBL].u);
            uv[kTL].u += f * (uv[kTR].u - uv[kTL].u);
        }
        w += x;
        x = 0.0f;
    } else if (x >= 1.0f) {
        x = 1.0f;
        w = 0.0f;
    }
    // Right edge: the right corners' u keep the visible fraction.
    if (x + w > 1.0f) {
        if (w != 0.0f) {
            // Works on what the left edge has left over: x -0.5 and w 2 arrive as x 0 and w 1.5
            // with u from 0.25 to 1, so k is 2/3 and the right u becomes 0.75.
            const float k = (1.0f - x) / w;
            uv[kBR].u = uv[kBL].u + k * (uv[kBR].u - uv[kBL].u);
            uv[kTR].u = uv[kTL].u + k * (uv[kTR].u - uv[kTL].u);
        }
        w = 1.0f - x;
    }
    // Bottom edge: the bottom corners' v move towards the top corners' v.
    if (y < 0.0f) {
        if (h != 0.0f) {
            const float m = -y / h;
            uv[kBL].v += m * (uv[kTL].v - uv[kBL].v);
            uv[kBR].v += m * (uv[kTR].v - uv[kBR].v);
        }
        h += y;
        y = 0.0f;
    } else if (y >= 1.0f) {
        y = 1.0f;
        h = 0.0f;
    }
    // Top edge: the top corners' v keep the visible fraction.
    if (y + h > 1.0f) {
        if (h != 0.0f) {
            const float k = (1.0f - y) / h;
            uv[kTL].v = uv[kBL].v + k * (uv[kTL].v - uv[kBL].v);
            uv[kTR].v = uv[kBR].v + k * (uv[kTR].v - uv[kBR].v);
        }
        h = 1.0f - y;
    }
    // A rectangle wholly off the left or bottom has a negative size by now: x -1 with w 0.5 gives
    // w -0.5, clamped to 0.
    w = Clamp01(w);
    h = Clamp01(h);
}

S2dItem::S2dItem(float x, float y, float width, float height, BkInt32 priority)
{
    Setup(x, y, width, height, priority);
}

S2dItem::~S2dItem()
{
    if (m_rectPath)
        m_rectPath->Destroy();
}

void S2dItem::FillStoredRect(kit::Brush* brush)
{
    // Created at the first fill; if that fails nothing is drawn and the next fill tries again.
    if (!m_rectPath)
        m_rectPath = kit::Path::Create();
    if (!m_rectPath)
        return;
    m_rectPath->Empty()->Rect(m_x, m_y, m_width, m_height);
    m_rectPath->Fill(brush);
    m_rectPath->Empty();
}

void S2dItem::Setup(float x, float y, float width, float height, BkInt32 priority)
{
    // Constructors run this before the derived part exists: the base
    // rectangle rule applies here, derived classes set theirs afterwards.
    S2dItem::SetRect(x, y, width, height);
    m_visible = 1;
    m_priority = priority;
    m_attached = 0;
    for (BkUInt32& c : m_colours)
        c = kS2dWhite;
}

void S2dItem::SetRect(float x, float y, float w, float h)
{
    // From top-down y to bottom-up: y 0.9 with height 0.3 gives bottom -0.2, clipped below to
    // bottom 0 and height 0.1.
    float bottom = 1.0f - y - h;
    if (x < 0.0f) {
        w += x;
        x = 0.0f;
    } else if (x >= 1.0f) {
        x = 1.0f;
        w = 0.0f;
    }
    if (x + w > 1.0f)
        w = 1.0f - x;
    if (bottom < 0.0f) {
        h += bottom;
        bottom = 0.0f;
    } else if (bottom >= 1.0f) {
        bottom = 1.0f;
        h = 0.0f;
    }
    if (bottom + h > 1.0f)
        h = 1.0f - bottom;
    m_x = x;
    m_y = bottom;
    m_width = Clamp01(w);
    m_height = Clamp01(h);
}

void S2dItem::GetRect(float& x, float& y, float& width, float& height) const
{
    x = m_x;
    y = 1.0f - m_y - m_height;
    width = m_width;
    height = m_height;
}

void S2dItem::SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft, BkUInt32 bottomRight)
{
    m_colours[0] = topLeft;
    m_colours[1] = topRight;
    m_colours[2] = bottomLeft;
    m_colours[3] = bottomRight;
}

void S2dItem::BrushColours(kit::Rgba out[4]) const
{
    out[kBL] = S2dUnpackColour(m_colours[2]);
    out[kBR] = S2dUnpackColour(m_colours[3]);
    out[kTR] = S2dUnpackColour(m_colours[1]);
    out[kTL] = S2dUnpackColour(m_colours[0]);
}

kit::Texture* S2dItem::GetTexture() { return nullptr; }

BkInt32 S2dItem::Attach(S2dItemList*)
{
    if (m_attached)
        return 0;
    m_attached = 1;
    return 1;
}

BkInt32 S2dItem::Detach(S2dItemList*)
{
    if (!m_attached)
        return 0;
    m_attached = 0;
    return 1;
}
