// The level's sky: one kit clump (a dome or a box) drawn around the camera
// before the world, never collided with and never lit.
#pragma once

#include "bkroot.h"

namespace kit {
class Clump;
}

class W3dCamera;
class W3dLevel;

class W3dSky : public BkRoot {
    BK_DECLARE_CLASS(W3dSky)
public:
    W3dSky() = default;
    ~W3dSky() override;

    BkInt32 CloneInto(BkRoot* target) override;
    BkInt32 Load(BkStream* stream) override;
    BkInt32 Save(BkStream* stream) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkInt32 SaveResource(BkStream* stream) override;
    BkString GetTypeTag() const override;

    // Adds the clump to the level's kit world; Detach removes it.
    void AttachToLevel(W3dLevel* level);
    void DetachFromLevel();
    // Draws the sky around the camera, then clears the depth buffer.
    void Render(W3dCamera* camera);

    BkInt32 m_visible = 1;
    W3dLevel* m_level = nullptr;
    kit::Clump* m_clump = nullptr;
    float m_rotation = 0.0f;
};
