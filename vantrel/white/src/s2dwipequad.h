// A textured quad whose visible part follows one value between 0 and 1,
// shown in one of thirteen wipe modes (ApplyWipe). Gauges and timed wipes
// derive from it.
#pragma once

#include "s2ditem.h"

#include <string>

namespace kit {
class Path;
}

class S2dWipeQuad : public S2dItem {
public:
    // Wipe modes: 0 fades the alpha; 1-3 keep the top part (squeezed, sliding
    // out through the top edge, cut from below); 4-6 the bottom part
    // (squeezed, sliding out through the bottom, cut from above); 7-9 the
    // right part (squeezed, sliding out through the right, cut from the
    // left); 10-12 the left part (squeezed, sliding out through the left, cut
    // from the right).
    static constexpr BkInt32 kModeCount = 13;

    S2dWipeQuad(const std::string& textureName, BkInt32 mode, float x, float y, float width, float height,
                BkInt32 priority);
    ~S2dWipeQuad() override;

    kit::Texture* GetTexture() override { return m_texture; }
    void Draw() override = 0;

    // Releases the old texture and takes the named one (given to the brush
    // when one exists).
    void SetTexture(const std::string& textureName);
    // Builds the path, drawn rectangle, UVs and colours for the value; for 0
    // no path exists and the quad draws nothing.
    void ApplyWipe(float value);

    BkInt32 GetMode() const { return m_mode; }
    void SetMode(BkInt32 mode) { m_mode = mode; }
    kit::Path* GetPath() const { return m_path; }
    kit::Brush* GetBrush() const { return m_brush; }

    // The drawn rectangle (y bottom-up), UVs (brush corner order) and
    // colours (packed, top-left, top-right, bottom-left, bottom-right) of
    // the last ApplyWipe.
    float m_drawnX = 0.0f;
    float m_drawnY = 0.0f;
    float m_drawnWidth = 0.0f;
    float m_drawnHeight = 0.0f;
    kit::TexCoords m_drawnUVs[4];
    BkUInt32 m_drawnColours[4] = {kS2dWhite, kS2dWhite, kS2dWhite, kS2dWhite};

protected:
    // Creates a fresh brush with the texture (which may be null).
    void CreateBrush();
    void DestroyBrush();
    // Fills the path with the brush in the drawn colours, when a path exists.
    void FillPath();
    // The path destroyed (none kept for the next value).
    void DropPath();

    kit::Texture* m_texture = nullptr;  // one reference held
    kit::Brush* m_brush = nullptr;
    kit::Path* m_path = nullptr;  // m_keptPath while the quad shows, else null
    kit::Path* m_keptPath = nullptr;
    BkInt32 m_mode = 0;
};
