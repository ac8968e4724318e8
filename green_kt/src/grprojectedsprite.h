// The projected sprite: a small textured square drawn on the screen where a
// world point is seen through a camera, brightening what lies under it
// (additive), and fading out when the point leaves the view or something in
// the scene hides it. The weapon shot effects use it for glows that follow a
// moving point. Its owner creates it when the effect starts, calls SetSize,
// SetColour, SetVisible and SetPosition every frame, and deletes it when the
// effect ends. The drawing is a wipe item in the camera's own screen list.
#pragma once

#include "bktypes.h"
#include "s2dwipe.h"

#include "kit/types.h"

class W3dCamera;

// The wipe of a projected sprite: drawn with both blends at one (additive),
// then the blends set back to source alpha and inverse source alpha.
class GrProjectedSpriteItem : public S2dWipe {
public:
    GrProjectedSpriteItem(const std::string& textureName, BkInt64 duration);
    void Draw() override;
};

class GrProjectedSprite {
public:
    // Holds the camera; the item (a corner-colour wipe of the texture, 0.01
    // square at the screen's centre, priority -10000, 0.05 s either way) goes
    // into the camera's screen list. Not visible, faded out.
    GrProjectedSprite(BkUInt32 colour, const char* textureName, float size, W3dCamera* camera);
    // The item leaves the camera's list; item and camera are released.
    ~GrProjectedSprite();
    GrProjectedSprite(const GrProjectedSprite&) = delete;
    GrProjectedSprite& operator=(const GrProjectedSprite&) = delete;

    // Used at the next SetPosition.
    void SetSize(float size) { m_size = size; }
    void SetColour(BkUInt32 colour) { m_colour = colour; }
    // Shows or hides the item when the flag changes.
    void SetVisible(BkInt32 visible);
    // Projects the point: in the view window and seen from the camera, the
    // square follows it and fades in; otherwise it fades out. Nothing while
    // not visible or while the camera is in no scene.
    void SetPosition(const kit::V3d& point);

    GrProjectedSpriteItem* GetItem() const { return m_item; }
    BkInt32 IsFadedOut() const { return m_fadedOut; }
    float GetScreenX() const { return m_screenX; }
    float GetScreenY() const { return m_screenY; }
    float GetDepth() const { return m_depth; }

private:
    W3dCamera* m_camera = nullptr;            // counted reference
    GrProjectedSpriteItem* m_item = nullptr;  // counted reference
    BkUInt32 m_colour = 0;
    float m_size = 0.0f;
    BkInt32 m_visible = 0;
    BkInt32 m_fadedOut = 1;
    float m_screenX = 0.0f, m_screenY = 0.0f, m_depth = 0.0f;
};
