/*
 * Makes a viewport holding a colour raster and a depth raster, both sized to the window in the
 * video settings. Create hands out only fully initialised objects: if Init fails, the object is
 * deleted and null returned.
 */
#include "wviewport.h"

#include "bkapplication.h"
#include "bklink.h"

#include "kit/raster.h"

BK_LINK_HOOK(wviewport)

BK_IMPLEMENT_CLASS(WViewport, BkRoot)

WViewport* WViewport::Create()
{
    const BkApplication* application = BkGetApplication();
    return Create(application ? application->m_displaySettings : WVideoModeSettings());
}

WViewport* WViewport::Create(const WVideoModeSettings& settings)
{
    WViewport* viewport = new WViewport();
    if (!viewport->Init(settings)) {
        delete viewport;
        return nullptr;
    }
    return viewport;
}

WViewport::WViewport() = default;

WViewport::~WViewport()
{
    // Either raster may be null here, as when Init made just one of them.
    if (m_raster)
        kit::RasterDestroy(m_raster);
    if (m_depthRaster)
        kit::RasterDestroy(m_depthRaster);
}

// Meant to run once per object, since a second call would overwrite the raster pointers without
// releasing them.
BkInt32 WViewport::Init(const WVideoModeSettings& settings)
{
    m_position[0] = m_position[1] = 0.0f;
    m_size[0] = m_size[1] = 1.0f;
    m_raster = kit::RasterCreate(settings.m_windowWidth, settings.m_windowHeight, settings.m_colorDepth,
                                 kit::kRasterCamera);
    m_depthRaster = kit::RasterCreate(settings.m_windowWidth, settings.m_windowHeight, settings.m_zDepth,
                                      kit::kRasterZBuffer);
    return m_raster && m_depthRaster ? 1 : 0;
}
