// Cameras: the viewing parameters placed by a frame (the camera looks along
// the frame's at vector) and the rasters it renders into. Updates, clears
// and drawing are in kit/camerarender.h.
#pragma once

#include "kit/frame.h"
#include "kit/types.h"

#include <cstdint>

namespace kit {

class Clump;
class World;
class Raster;

enum class Projection : uint32_t { Perspective = 1, Parallel = 2 };

class Camera : public FrameObject {
public:
    static Camera* Create();
    // Leaves its clump and its world; the frame is not destroyed.
    void Destroy();
    // Same viewing parameters and plug-in data; no frame.
    Camera* Clone() const;

    Camera* SetFrame(Frame* frame);
    const V2d& GetViewWindow() const { return m_window; }
    Camera* SetViewWindow(const V2d& w)
    {
        m_window = w;
        return this;
    }
    const V2d& GetViewOffset() const { return m_offset; }
    Camera* SetViewOffset(const V2d& o)
    {
        m_offset = o;
        return this;
    }
    float GetNearClip() const { return m_near; }
    Camera* SetNearClip(float d)
    {
        m_near = d;
        return this;
    }
    float GetFarClip() const { return m_far; }
    Camera* SetFarClip(float d)
    {
        m_far = d;
        return this;
    }
    // Where linear fog starts; the far clip ends it.
    float GetFogDistance() const { return m_fog; }
    Camera* SetFogDistance(float d)
    {
        m_fog = d;
        return this;
    }
    Projection GetProjection() const { return m_projection; }
    Camera* SetProjection(Projection p)
    {
        m_projection = p;
        return this;
    }
    Clump* GetClump() const { return m_clump; }
    World* GetWorld() const { return m_world; }

    // The rasters the camera renders into (kit/camerarender.h draws with them).
    Raster* GetRaster() const { return m_raster; }
    Camera* SetRaster(Raster* raster)
    {
        m_raster = raster;
        return this;
    }
    Raster* GetZRaster() const { return m_zRaster; }
    Camera* SetZRaster(Raster* raster)
    {
        m_zRaster = raster;
        return this;
    }

private:
    friend class Clump;
    friend class World;
    Camera();
    ~Camera() = default;

    V2d m_window{1.0f, 1.0f};
    V2d m_offset{0.0f, 0.0f};
    float m_near = 0.05f;
    float m_far = 10.0f;
    float m_fog = 5.0f;
    Projection m_projection = Projection::Perspective;
    Clump* m_clump = nullptr;
    World* m_world = nullptr;
    Raster* m_raster = nullptr;
    Raster* m_zRaster = nullptr;
};

}  // namespace kit
