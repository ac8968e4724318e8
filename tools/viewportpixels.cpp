/*
 * Follows renderer, viewport and raster in turn, then copies the raster out at four bytes a pixel.
 */
#include "viewportpixels.h"

#include "wrenderer.h"
#include "wviewport.h"

#include "kit/raster.h"

std::vector<uint8_t> ReadViewportPixels(int32_t* width, int32_t* height)
{
    WRenderer* renderer = WRenderer::Get();
    WViewport* viewport = renderer ? renderer->GetViewport() : nullptr;
    kit::Raster* raster = viewport ? viewport->GetRaster() : nullptr;
    // On this return the caller's width and height are left unwritten.
    if (!raster)
        return {};
    *width = raster->Width();
    *height = raster->Height();
    std::vector<uint8_t> pixels(size_t(*width) * size_t(*height) * 4);
    if (!kit::RasterReadRgba(raster, pixels.data(), *width * 4))
        return {};
    return pixels;
}
