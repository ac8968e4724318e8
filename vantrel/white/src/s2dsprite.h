// A textured rectangle. Its texture comes from the texture manager by
// resource ID; texture coordinates are cropped with the rectangle where it
// leaves the screen (and stay cropped when it moves back inside).
#pragma once

#include "s2ditem.h"

#include <string>

class S2dSprite : public S2dItem {
public:
    S2dSprite(const std::string& textureName, float x, float y, float width, float height, BkInt32 priority);
    ~S2dSprite() override;

    // Stores the rectangle and crops the texture coordinates to the screen.
    void SetRect(float x, float y, float width, float height) override;
    kit::Texture* GetTexture() override { return m_texture; }
    // Refused (0) when already attached or without a texture (the item then
    // stays marked attached); else a new brush with the texture, clamped.
    BkInt32 Attach(S2dItemList* list) override;
    BkInt32 Detach(S2dItemList* list) override;
    // Draws only while the rectangle lies inside the screen.
    void Draw() override;

    const kit::TexCoords* GetUVs() const { return m_uvs; }
    kit::Brush* GetBrush() const { return m_brush; }

protected:
    // For the depth sprite's copy.
    S2dSprite(float x, float y, float width, float height, BkInt32 priority);
    // Fills the stored rectangle with the brush, corner colours and UVs.
    void FillRect();

    kit::Texture* m_texture = nullptr;  // one reference held
    kit::Brush* m_brush = nullptr;
    kit::TexCoords m_uvs[4];  // brush corner order
};
