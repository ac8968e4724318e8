// A render-to-texture set-up: a clump shown in a private kit world of its
// own, with a camera drawing into a 256 x 256 camera-texture raster and two
// lights. A resource of type "WTEXTURERENDERER". Nothing of the engine draws
// its camera yet; the object keeps what is needed to (Render).
#pragma once

#include "bkroot.h"

namespace kit {
class Camera;
class Clump;
class Light;
class World;
}  // namespace kit

class WTextureRenderer : public BkRoot {
    BK_DECLARE_CLASS(WTextureRenderer)
public:
    WTextureRenderer() = default;
    // Destroys the world, the camera (with its rasters and frame), the
    // lights and the clump.
    ~WTextureRenderer() override;

    // A copy of the same set-up around a clone of the clump (the resource
    // manager always fills a new object).
    BkInt32 CloneInto(BkRoot* target) override;
    // Reads the clump and builds the private world, camera and lights; 0
    // without a clump.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "WTEXTURERENDERER"; }

    // Draws the private world into the camera's raster.
    void Render();

    kit::World* m_world = nullptr;
    kit::Camera* m_camera = nullptr;
    kit::Clump* m_clump = nullptr;
    kit::Light* m_lights[2] = {nullptr, nullptr};

private:
    // The world, camera and lights around m_clump; 0 when one cannot be made.
    BkInt32 BuildScene();
    void Teardown();
};

// Side of the texture renderer's rasters, in pixels.
constexpr int kWTextureRendererSize = 256;
