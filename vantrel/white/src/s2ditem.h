// 2D screen items: flat items drawn over the rendered frame through the kit's
// 2D toolkit, kept in display lists (S2dItemList) ordered by priority.
//
// Screen space is in fractions of the screen (the unit square covers it).
// Callers give rectangles as (x, y, width, height) with y measured down from
// the top edge; items store y measured up from the bottom edge (stored y =
// 1 - y - height), the toolkit's orientation.
//
// Colours are packed RGBA words (bytes red, green, blue, alpha in memory
// order), kept in the order top-left, top-right, bottom-left, bottom-right.
// Texture coordinates are kept in the brush's corner order: bottom-left,
// bottom-right, top-right, top-left; the full texture is (0,1), (1,1), (1,0),
// (0,0) (v grows downwards in the image).
#pragma once

#include "bkroot.h"

#include "kit/types.h"

namespace kit {
class Brush;
class Path;
class Texture;
}  // namespace kit

class S2dItemList;

// Items time against the real clock: its current reading in counter ticks,
// and the counter's ticks per second.
BkInt64 S2dNow();
BkInt64 S2dFrequency();

// Opaque white, the colour of every corner at construction.
constexpr BkUInt32 kS2dWhite = 0xFFFFFFFFu;

// A packed RGBA word as a kit colour, and back.
kit::Rgba S2dUnpackColour(BkUInt32 packed);
BkUInt32 S2dPackColour(const kit::Rgba& colour);

// The full texture's coordinates in brush corner order.
void S2dFullTextureUVs(kit::TexCoords uvs[4]);

// Clips a rectangle (y bottom-up) to the unit square and crops its texture
// coordinates (brush corner order) by the same fractions. A zero width or
// height leaves the coordinates of that axis as they were.
void S2dClipRectAndUV(float& x, float& y, float& width, float& height, kit::TexCoords uvs[4]);

class S2dItem : public BkRoot {
public:
    // Runs Setup: the rectangle through S2dItem::SetRect, visible, the
    // priority, not attached, white corners.
    S2dItem(float x, float y, float width, float height, BkInt32 priority);
    ~S2dItem() override;

    // Stores the rectangle (y from the top) clipped to the screen.
    virtual void SetRect(float x, float y, float width, float height);
    // The item's texture, or null for items without one.
    virtual kit::Texture* GetTexture();
    // 0 when already attached; else attached and 1.
    virtual BkInt32 Attach(S2dItemList* list);
    // 0 when not attached; else detached and 1.
    virtual BkInt32 Detach(S2dItemList* list);
    virtual void Draw() = 0;

    void Setup(float x, float y, float width, float height, BkInt32 priority);
    // The stored rectangle with y from the top again.
    void GetRect(float& x, float& y, float& width, float& height) const;
    void SetColours(BkUInt32 topLeft, BkUInt32 topRight, BkUInt32 bottomLeft, BkUInt32 bottomRight);
    // The item's colours in brush corner order.
    void BrushColours(kit::Rgba out[4]) const;

    BkInt32 GetPriority() const { return m_priority; }
    BkInt32 IsAttached() const { return m_attached; }

protected:
    // Fills the stored rectangle with the brush as it stands, through a path
    // the item keeps from one draw to the next.
    void FillStoredRect(kit::Brush* brush);

public:

    float m_x = 0.0f;  // stored rectangle, y bottom-up
    float m_y = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    BkUInt32 m_colours[4] = {kS2dWhite, kS2dWhite, kS2dWhite, kS2dWhite};  // TL, TR, BL, BR
    BkInt32 m_priority = 0;
    BkInt32 m_visible = 1;
    BkInt32 m_attached = 0;

private:
    kit::Path* m_rectPath = nullptr;  // FillStoredRect's
};
