// Cameras: scene nodes that own a kit camera on a kit frame of their own and
// render their scene onto a viewport. A camera also carries the frame's fog
// settings, which the renderer applies before each render of it, and an
// optional 2D screen item list of its own, drawn at the end of its render.
#pragma once

#include "w3dnode.h"

#include "kit/types.h"

namespace kit {
class Camera;
}
class S2dItemList;
class WViewport;

class W3dCamera : public W3dNode {
    BK_DECLARE_CLASS(W3dCamera)
public:
    // The kit camera's view window is the stored one with its width scaled
    // by this, so stored windows are in units of the 4:3 screen's height.
    static constexpr float kAspect = 1.333333f;

    // Constructed and initialised; null when that fails.
    static W3dCamera* Create(WViewport* viewport, kit::Rgba clearColour);
    // Renders onto the viewport's rasters; takes a reference on the viewport.
    W3dCamera(WViewport* viewport, kit::Rgba clearColour);
    // Deletes the screen item list, removes the children, clears the raster
    // (colour and depth) once with the clear colour, releases the viewport,
    // destroys the kit camera's frame and then the kit camera.
    ~W3dCamera() override;

    const kit::Sphere* GetBoundingSphere() override { return &m_sphere; }
    kit::Frame* GetFrame() override;
    BkInt32 ForAllFrames(W3dNodeFrameCallback callback, void* data) override;
    // The kit camera into, and out of, the kit world of the node's scene.
    void AddToWorld() override;
    void RemoveFromWorld() override;
    void Initialise() override { InitCollision(); }

    // As the node's collision set-up, with a root sphere of radius 15 around
    // the bounding sphere's centre.
    void InitCollision();

    void SetViewWindow(float width, float height);
    void GetViewWindow(float* width, float* height) const;
    // Clears the raster and the depth buffer with the clear colour.
    void Clear();
    void SetClearColour(kit::Rgba colour) { m_clearColour = colour; }
    kit::Rgba GetClearColour() const { return m_clearColour; }

    // The camera's own list, created on first request (null without the 2D
    // screen layer); DrawScreenItems draws it when it exists.
    S2dItemList* GetScreenItems();
    void DrawScreenItems();

    void SetFogEnabled(BkInt32 enabled) { m_fogEnabled = enabled; }
    // Stored packed as alpha, red, green, blue (alpha in the high byte).
    void SetFogColour(kit::Rgba colour);
    void SetFogDensity(float density) { m_fogDensity = density; }
    // Also the kit camera's fog distance (where linear fog starts).
    void SetFogDistance(float distance);
    // 1 linear, 2 exponential, 3 exponential squared.
    void SetFogType(BkInt32 type) { m_fogType = type; }
    // Sets the fog render states: on, type, density (types 2 and 3 only) and
    // colour while fog is enabled; otherwise fog off.
    void ApplyFog();

    BkInt32 GetFogEnabled() const { return m_fogEnabled; }
    BkUInt32 GetFogColour() const { return m_fogColour; }
    float GetFogDensity() const { return m_fogDensity; }
    float GetFogDistance() const { return m_fogDistance; }
    BkInt32 GetFogType() const { return m_fogType; }
    kit::Camera* GetKitCamera() const { return m_camera; }
    WViewport* GetViewport() const { return m_viewport; }

private:
    kit::Camera* m_camera = nullptr;
    float m_viewWindow[2] = {1.0f, 1.0f};
    WViewport* m_viewport = nullptr;
    kit::Rgba m_clearColour;
    kit::Sphere m_sphere{{0.0f, 0.0f, 0.0f}, 100.0f};
    S2dItemList* m_screenItems = nullptr;
    BkInt32 m_fogEnabled = 0;
    BkUInt32 m_fogColour = 0;
    float m_fogDistance = 1000.0f;
    float m_fogDensity = 0.001f;
    BkInt32 m_fogType = 1;
};
