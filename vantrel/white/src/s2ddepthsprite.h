// A sprite drawn at a camera distance of its own with the depth test on, so
// that nearer 3D geometry hides it.
#pragma once

#include "s2dsprite.h"

namespace kit {
class Camera;
}

class S2dDepthSprite : public S2dSprite {
public:
    S2dDepthSprite(const std::string& textureName, float x, float y, float width, float height, BkInt32 priority,
                   float depth);
    // Copies priority, texture, UVs, depth and camera. The other's stored
    // rectangle goes through the base rectangle rule as if its y were from
    // the top, so the copy sits mirrored about the screen's horizontal centre
    // line until its owner sets its rectangle.
    S2dDepthSprite(const S2dDepthSprite& other);

    // The sprite's attach; remembers the list's camera.
    BkInt32 Attach(S2dItemList* list) override;
    void Draw() override;

    float m_depth = 0.0f;
    kit::Camera* m_camera = nullptr;
};
