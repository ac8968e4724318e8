// Images and rasters: the raster format an image needs, and pixels copied
// between the two.
#pragma once

#include <cstdint>

namespace kit {

class Image;
class Raster;

// The raster that holds `image` as a raster of `type` (texture: 4): its
// width, height, depth and format flags. 8-bit images give 8-bit palettised
// rasters (palette entries R, G, B, A), 32-bit images 32-bit 8888 rasters.
// False for a type other than texture or normal, or an image of another depth.
bool ImageFindRasterFormat(const Image* image, int32_t type, int32_t* width, int32_t* height, int32_t* depth,
                           int32_t* format);
// Copies the image's pixels (and palette) into level 0 of a raster of the
// same size; a palettised raster needs an 8-bit image. Answers the raster, or
// null when they do not match.
Raster* RasterSetFromImage(Raster* raster, const Image* image);
// Copies a raster's pixels into a 32-bit image of the same size (camera
// rasters are read back from the device). Answers the image, or null.
Image* ImageSetFromRaster(Image* image, const Raster* raster);
// A texture raster made from an image, or null.
Raster* RasterFromImage(const Image* image);

}  // namespace kit
