// Debug printers of the kit's objects: indented text on standard output (the
// developer console). The node dump, `levelinfo` and the statistics, texture
// and pipeline commands print through them. They read through the kit's
// accessors and change nothing, except that an atomic's out-of-date bounding
// sphere is recomputed before it is printed.
//
// Each printer takes an indent n: its lines start with n spaces (n is capped
// at 255; n below 1 gives none). Objects are named by their address in
// hexadecimal; a null object prints its header with 0x0 and nothing more.
#pragma once

#include "bktypes.h"

#include <cstdint>

namespace kit {
class Atomic;
class Clump;
class Frame;
class Geometry;
class Light;
class Material;
class Pipeline;
class Raster;
class TexDictionary;
class Texture;
class World;
class WorldSector;
struct Matrix;
struct NodeDefinition;
}  // namespace kit

// The prefix of n spaces, in one shared buffer rebuilt by every call.
const char* W3dDumpIndent(BkInt32 n);

// Names of the kit's constants; an unknown value gives the table's error text.
const char* W3dBlendFunctionName(BkInt32 value);
const char* W3dClusterValidityName(BkInt32 value);
const char* W3dClusterRequirementName(BkInt32 value);
const char* W3dFilterModeName(BkUInt32 value);
const char* W3dAddressingModeName(BkUInt32 value);
// The pixel-format field of a raster format (steps of 0x100); the other
// format bits are ignored.
const char* W3dPixelFormatName(BkInt32 format);
const char* W3dLightTypeName(BkInt32 value);
// These names end with a line feed.
const char* W3dRenderOrderName(BkInt32 value);

// Bytes of a raster: width x (depth / 8) x height, plus the halves of the
// levels below the first when it has mipmaps (base / 2, base / 4, ...).
int64_t W3dGetRasterByteSize(const kit::Raster* raster);

void W3dDumpMatrix(const kit::Matrix* matrix, BkInt32 indent);
void W3dDumpRwFrame(kit::Frame* frame, BkInt32 indent);
void W3dDumpRpAtomic(kit::Atomic* atomic, BkInt32 indent);
void W3dDumpRpClump(kit::Clump* clump, BkInt32 indent);
void W3dDumpRpLight(kit::Light* light, BkInt32 indent);
void W3dDumpRpGeometry(kit::Geometry* geometry, BkInt32 indent);
void W3dDumpMaterial(kit::Material* material, BkInt32 indent);
void W3dDumpRwTexture(kit::Texture* texture, BkInt32 indent);
void W3dDumpRwRaster(kit::Raster* raster, BkInt32 indent);
// Answers the dictionary's byte total: the rasters of its textures that are
// their own parents.
int64_t W3dDumpRwTexDictionary(kit::TexDictionary* dictionary, BkInt32 indent);
void W3dDumpRpWorldSector(kit::WorldSector* sector, BkInt32 indent);
void W3dDumpRpWorld(kit::World* world, BkInt32 indent);
void W3dDumpRxNodeDefinition(const kit::NodeDefinition* definition, BkInt32 indent);
void W3dDumpRxPipeline(kit::Pipeline* pipeline, BkInt32 indent);

// Callback forms for the kit's for-all iterations: the indent travels as the
// iteration's data (cast from an integer); each prints and answers its object.
kit::Atomic* W3dDumpRpAtomicCallback(kit::Atomic* atomic, void* indent);
kit::Clump* W3dDumpRpClumpCallback(kit::Clump* clump, void* indent);
kit::Light* W3dDumpRpLightCallback(kit::Light* light, void* indent);
kit::Material* W3dDumpMaterialCallback(kit::Material* material, void* indent);
kit::Texture* W3dDumpRwTextureCallback(kit::Texture* texture, void* indent);
kit::WorldSector* W3dDumpRpWorldSectorCallback(kit::WorldSector* sector, void* indent);

// The address an object is printed with.
inline unsigned long W3dDumpAddress(const void* object)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object));
}
