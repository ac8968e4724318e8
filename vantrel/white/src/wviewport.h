// A viewport: the pair of kit rasters (colour and depth buffer) that a camera
// renders into, and its place on the screen as fractions of the screen size.
// The renderer owns the main one; camera nodes hold references on theirs.
#pragma once

#include "bkroot.h"
#include "wvideomodesettings.h"

namespace kit {
class Raster;
}

class WViewport : public BkRoot {
    BK_DECLARE_CLASS(WViewport)
public:
    // Made from the application's display settings after the renderer chose
    // its mode: the window's size, the colour and depth-buffer depths. Null
    // (the object deleted) when either raster cannot be created.
    static WViewport* Create();
    static WViewport* Create(const WVideoModeSettings& settings);

    WViewport();
    ~WViewport() override;

    // Position (0, 0), size (1, 1), both rasters made; 1 when both exist.
    BkInt32 Init(const WVideoModeSettings& settings);

    kit::Raster* GetRaster() const { return m_raster; }
    kit::Raster* GetDepthRaster() const { return m_depthRaster; }
    const float* GetPosition() const { return m_position; }
    const float* GetSize() const { return m_size; }
    // The place on the screen, as fractions of the screen size.
    void SetPosition(float x, float y)
    {
        m_position[0] = x;
        m_position[1] = y;
    }
    void SetSize(float width, float height)
    {
        m_size[0] = width;
        m_size[1] = height;
    }

private:
    kit::Raster* m_raster = nullptr;
    kit::Raster* m_depthRaster = nullptr;
    float m_position[2] = {0.0f, 0.0f};
    float m_size[2] = {1.0f, 1.0f};
};
