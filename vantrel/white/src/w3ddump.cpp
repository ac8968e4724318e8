/*
 * Prints kit objects to standard output as indented text. A dump goes down into what the object
 * holds: world to clumps, clump to atomics, then geometry, materials, texture and raster. Dumps of
 * kit objects print a heading with the address first and stop there when the object is null. The
 * indent grows at each step down and passes through the kit's iterations as the data pointer.
 * Numeric values become text through range-checked name tables. All line prefixes come from one
 * static buffer, so two threads must not dump at the same time.
 */
#include "w3ddump.h"

#include "bklink.h"
#include "w3dscenehooks.h"
#include "w3dmaterialdata.h"
#include "wtexturemanager.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/raster.h"
#include "kit/texdict.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <climits>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(w3ddump)

namespace {

// The 64-bit value holds signed and unsigned 32-bit input alike without wrapping. A negative
// value, or one at or past the count, gives the error text: 12 is already too large for the twelve
// blend names.
const char* Name(const char* const* table, size_t count, int64_t value, const char* error)
{
    return value >= 0 && uint64_t(value) < count ? table[value] : error;
}

// The indent travels through the kit's iterations as the data pointer.
BkInt32 IndentOf(void* data) { return BkInt32(reinterpret_cast<intptr_t>(data)); }
// Stores the number itself in the pointer, so nothing has to outlive the walk. It must be read
// back with IndentOf and never dereferenced.
void* AsData(BkInt32 indent) { return reinterpret_cast<void*>(intptr_t(indent)); }

// Each flag on its own line: the name, or NOT and the name.
struct FlagName {
    BkUInt32 bit;
    const char* name;
};

void DumpFlags(BkUInt32 flags, const FlagName* names, size_t count, BkInt32 indent)
{
    // Names are printed in table order whether set or not. A flag bit without a table entry does
    // not show up here.
    for (size_t i = 0; i < count; ++i)
        std::printf("%s    %s%s\n", W3dDumpIndent(indent), flags & names[i].bit ? "" : "NOT ", names[i].name);
}

const FlagName kGeometryFlags[] = {
    {kit::GeometryTextured, "rpGEOMETRYTEXTURED"},
    {kit::GeometryPrelit, "rpGEOMETRYPRELIT"},
    {kit::GeometryNormals, "rpGEOMETRYNORMALS"},
    {kit::GeometryLight, "rpGEOMETRYLIGHT"},
    {kit::GeometryTriStrip, "rpGEOMETRYTRISTRIP"},
    {kit::GeometryModulateMaterialColor, "rpGEOMETRYMODULATEMATERIALCOLOR"},
};

// Kept apart from the geometry table because the kit has separate constants for worlds, although
// the six properties match.
const FlagName kWorldFlags[] = {
    {kit::WorldTextured, "rpWORLDTEXTURED"},
    {kit::WorldPrelit, "rpWORLDPRELIT"},
    {kit::WorldNormals, "rpWORLDNORMALS"},
    {kit::WorldLight, "rpWORLDLIGHT"},
    {kit::WorldTriStrip, "rpWORLDTRISTRIP"},
    {kit::WorldModulateMaterialColor, "rpWORLDMODULATEMATERIALCOLOR"},
};

void DumpFrameSection(kit::Frame* frame, BkInt32 indent)
{
    // A missing frame gets a sentence of its own at the owner's level, while a real one is dumped
    // two columns deeper.
    if (frame)
        W3dDumpRwFrame(frame, indent + 2);
    else
        std::printf("%s  has no RwFrame\n", W3dDumpIndent(indent));
}

void DumpBox(const kit::BBox& box, BkInt32 indent)
{
    const char* p = W3dDumpIndent(indent);
    std::printf("%s  bounding box\n", p);
    std::printf("%s  xinf = %f yinf= %f zinf %f\n", W3dDumpIndent(indent), double(box.inf.x), double(box.inf.y),
                double(box.inf.z));
    std::printf("%s  xsup = %f ysup= %f zsup %f\n", W3dDumpIndent(indent), double(box.sup.x), double(box.sup.y),
                double(box.sup.z));
}

}  // namespace

// Gives n spaces, with n held to 0 to 255: -3 gives an empty string and 300 gives 255 spaces. Each
// call rewrites the same static buffer, so use the result before the next call and do not ask for
// two different indents in one printf.
const char* W3dDumpIndent(BkInt32 n)
{
    // 255 spaces at most, plus the terminating zero.
    static char prefix[256];
    if (n < 0)
        n = 0;
    if (n > 255)
        n = 255;
    std::memset(prefix, ' ', size_t(n));
    prefix[n] = '\0';
    return prefix;
}

const char* W3dBlendFunctionName(BkInt32 value)
{
    // The position in the table is the numeric value, here and in the other name tables. A name
    // added in the middle would shift the meaning of all the names after it.
    static const char* const names[] = {
        "rwBLENDNABLEND",     "rwBLENDZERO",         "rwBLENDONE",         "rwBLENDSRCCOLOR",
        "rwBLENDINVSRCCOLOR", "rwBLENDSRCALPHA",     "rwBLENDINVSRCALPHA", "rwBLENDDESTALPHA",
        "rwBLENDINVDESTALPHA", "rwBLENDDESTCOLOR",   "rwBLENDINVDESTCOLOR", "rwBLENDSRCALPHASAT",
    };
    return Name(names, std::size(names), value, "error - unknown blend function");
}

const char* W3dClusterValidityName(BkInt32 value)
{
    static const char* const names[] = {"rxCLVALID_NOCHANGE", "rxCLVALID_VALID", "rxCLVALID_INVALID"};
    // Serves both the validity of single clusters and the one value an output gives for all its
    // other clusters.
    return Name(names, std::size(names), value, "error - unknown rxclustervalid");
}

const char* W3dClusterRequirementName(BkInt32 value)
{
    static const char* const names[] = {"rxCLREQ_DONTWANT", "rxCLREQ_REQUIRED", "rxCLREQ_OPTIONAL"};
    return Name(names, std::size(names), value, "error - unknown rxclustervalidityreq");
}

const char* W3dFilterModeName(BkUInt32 value)
{
    static const char* const names[] = {
        "rwFILTERNAFILTERMODE", "rwFILTERNEAREST",          "rwFILTERLINEAR",          "rwFILTERMIPNEAREST",
        "rwFILTERMIPLINEAR",    "rwFILTERLINEARMIPNEAREST", "rwFILTERLINEARMIPLINEAR",
    };
    // The unsigned value is widened, not reinterpreted, so 4294967295 fails the upper bound
    // instead of turning into -1.
    return Name(names, std::size(names), value, "error - unknown filtering");
}

const char* W3dAddressingModeName(BkUInt32 value)
{
    static const char* const names[] = {
        "rwTEXTUREADDRESSNATEXTUREADDRESS", "rwTEXTUREADDRESSWRAP",   "rwTEXTUREADDRESSMIRROR",
        "rwTEXTUREADDRESSCLAMP",            "rwTEXTUREADDRESSBORDER",
    };
    return Name(names, std::size(names), value, "error - unknown addressing");
}

const char* W3dPixelFormatName(BkInt32 format)
{
    static const char* const names[] = {
        "rwRASTERFORMATDEFAULT", "rwRASTERFORMAT1555", "rwRASTERFORMAT565", "rwRASTERFORMAT4444",
        "rwRASTERFORMATLUM8",    "rwRASTERFORMAT8888", "rwRASTERFORMAT888", "rwRASTERFORMAT16",
        "rwRASTERFORMAT24",      "rwRASTERFORMAT32",   "rwRASTERFORMAT555",
    };
    // The mask keeps the pixel format bits and the shift turns them into a table index: 0x0500
    // becomes 5, rwRASTERFORMAT8888. The raster dump tests the palette and mipmap bits on its own.
    return Name(names, std::size(names), (format & kit::kFormatPixelMask) >> 8, "error - unknown pixel format");
}

const char* W3dLightTypeName(BkInt32 value)
{
    static const char* const low[] = {"rpNALIGHTTYPE", "rpLIGHTDIRECTIONAL", "rpLIGHTAMBIENT"};
    static const char* const positioned[] = {"rpLIGHTPOINT", "rpLIGHTSPOT", "rpLIGHTSPOTSOFT"};
    const char* error = "error - unknown light type";
    // Positioned lights are numbered from LightPoint up, so they have a second table with that
    // base taken off: LightPoint + 1 gives index 1, the spot light. Negative values, and those
    // between the two ranges, go to the low table and come out as the error text.
    if (value >= kit::LightPoint)
        return Name(positioned, std::size(positioned), int64_t(value) - kit::LightPoint, error);
    return Name(low, std::size(low), value, error);
}

const char* W3dRenderOrderName(BkInt32 value)
{
    static const char* const names[] = {"rpWORLDRENDERFRONT2BACK\n", "rpWORLDRENDERBACK2FRONT\n"};
    // Orders count from 1, so 1 reads entry 0, while 0 becomes -1 and gives the error text.
    // Widening comes before the subtraction, so even the smallest 32-bit value cannot overflow.
    // All the texts carry their own newline.
    return Name(names, std::size(names), int64_t(value) - 1, "error - unknown render order\n");
}

int64_t W3dGetRasterByteSize(const kit::Raster* raster)
{
    if (!raster)
        return 0;
    // Whole bytes per pixel times the area: 256 by 256 at depth 32 is 256 * 4 * 256 = 262144.
    // Widening the first factor makes the whole product 64-bit.
    const int64_t base = int64_t(raster->Width()) * (raster->Depth() / 8) * raster->Height();
    if (base <= 0)
        return 0;
    int64_t size = base;
    const int32_t levels = raster->NumLevels();
    if ((raster->Format() & kit::kFormatMipmap) && levels > 1) {
        // Level i adds base / 2^i; past 62 halvings nothing is left to add.
        for (int32_t i = 1; i < levels && i < 63; ++i)
            size += base >> i;
    }
    return size;
}

void W3dDumpMatrix(const kit::Matrix* m, BkInt32 indent)
{
    if (!m)
        return;
    // The rows refer to the matrix's own vectors and copy nothing. The labels are padded to five
    // characters so that the number columns line up.
    const struct {
        const char* label;
        const kit::V3d& v;
    } rows[] = {{"right", m->right}, {"up   ", m->up}, {"at   ", m->at}, {"pos  ", m->pos}};
    for (const auto& row : rows)
        std::printf("%s%s %8.2f %8.2f %8.2f\n", W3dDumpIndent(indent), row.label, double(row.v.x), double(row.v.y),
                    double(row.v.z));
}

void W3dDumpRwFrame(kit::Frame* frame, BkInt32 indent)
{
    // The line is left open here, because " - modeling matrix" finishes it.
    std::printf("%sRwFrame 0x%lx", W3dDumpIndent(indent), W3dDumpAddress(frame));
    if (!frame)
        return;
    std::printf(" - modeling matrix\n");
    // The cast makes this a call on a const frame, so the matrix is only read.
    W3dDumpMatrix(static_cast<const kit::Frame*>(frame)->GetMatrix(), indent + 5);
    std::printf("%sltm\n", W3dDumpIndent(indent));
    W3dDumpMatrix(frame->GetLTM(), indent + 5);
}

void W3dDumpRpAtomic(kit::Atomic* atomic, BkInt32 indent)
{
    std::printf("%sRpAtomic 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(atomic));
    if (!atomic)
        return;
    // The frame comes first and the geometry last, since the geometry brings all its materials and
    // textures with it and would push the atomic's own lines far down.
    DumpFrameSection(atomic->GetFrame(), indent);
    kit::Sphere sphere;
    if (const kit::Sphere* s = atomic->GetBoundingSphere())
        sphere = *s;
    std::printf("%s  bounding sphere center x=%f y=%f y=%f radius=%f\n", W3dDumpIndent(indent),
                double(sphere.center.x), double(sphere.center.y), double(sphere.center.z), double(sphere.radius));
    const BkUInt32 flags = atomic->GetFlags();
    std::printf("%s  atomic flags:\n", W3dDumpIndent(indent));
    std::printf("%s    %srpATOMICCOLLISIONTEST\n", W3dDumpIndent(indent),
                flags & kit::AtomicCollisionTest ? "" : "NOT ");
    std::printf("%s    %srpATOMICRENDER\n", W3dDumpIndent(indent), flags & kit::AtomicRender ? "" : "NOT ");
    if (kit::Geometry* geometry = atomic->GetGeometry())
        W3dDumpRpGeometry(geometry, indent + 2);
    else
        std::printf("%s  has no RpGeometry\n", W3dDumpIndent(indent));
}

void W3dDumpRpClump(kit::Clump* clump, BkInt32 indent)
{
    std::printf("%sRpClump 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(clump));
    if (!clump)
        return;
    DumpFrameSection(clump->GetFrame(), indent);
    std::printf("%s  contains the following atomics:\n", W3dDumpIndent(indent));
    // The callback takes the indent back out of the data pointer and runs the full atomic dump,
    // four columns deeper than the clump.
    clump->ForAllAtomics(W3dDumpRpAtomicCallback, AsData(indent + 4));
    // The total is the clump's own count, not a tally of the walk above, so the two can be
    // compared.
    std::printf("%s  total %i atomics\n", W3dDumpIndent(indent), clump->AtomicCount());
}

void W3dDumpRpLight(kit::Light* light, BkInt32 indent)
{
    std::printf("%sRpLight 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(light));
    if (!light)
        return;
    DumpFrameSection(light->GetFrame(), indent);
    std::printf("%s  type: %s\n", W3dDumpIndent(indent), W3dLightTypeName(light->GetType()));
    const BkUInt32 flags = light->GetFlags();
    std::printf("%s  flags:\n", W3dDumpIndent(indent));
    std::printf("%s    %srpLIGHTLIGHTATOMICS\n", W3dDumpIndent(indent), flags & kit::LightLightsAtomics ? "" : "NOT ");
    std::printf("%s    %srpLIGHTLIGHTWORLD\n", W3dDumpIndent(indent), flags & kit::LightLightsWorld ? "" : "NOT ");
    const kit::RgbaReal& c = light->GetColor();
    std::printf("%s  color: red %f - green %f - blue %f - alpha %f\n", W3dDumpIndent(indent), double(c.r),
                double(c.g), double(c.b), double(c.a));
    // Printed for all light types, including those that have no use for a cone or a radius, such
    // as ambient lights.
    std::printf("%s  cone angle = %f - radius = %f\n", W3dDumpIndent(indent), double(light->GetConeAngle()),
                double(light->GetRadius()));
}

void W3dDumpRpGeometry(kit::Geometry* geometry, BkInt32 indent)
{
    std::printf("%sRpGeometry 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(geometry));
    if (!geometry)
        return;
    // Printed before the other details so that it stands out ahead of a long material list.
    if (!geometry->IsSortedByMaterial())
        std::printf("%s  IMPORTANT WARNING: this geometry is not correctly sorted\n", W3dDumpIndent(indent));
    std::printf("%s  geometry flags:\n", W3dDumpIndent(indent));
    DumpFlags(geometry->GetFlags(), kGeometryFlags, std::size(kGeometryFlags), indent);
    std::printf("%s  has %i triangles\n", W3dDumpIndent(indent), geometry->TriangleCount());
    std::printf("%s  has %i vertices\n", W3dDumpIndent(indent), geometry->VertexCount());
    std::printf("%s  contains the following materials:\n", W3dDumpIndent(indent));
    // An empty material slot still shows, as a heading line alone, because W3dDumpMaterial accepts
    // null.
    for (int i = 0; i < geometry->MaterialCount(); ++i)
        W3dDumpMaterial(geometry->GetMaterial(i), indent + 4);
}

void W3dDumpMaterial(kit::Material* material, BkInt32 indent)
{
    std::printf("%smaterial 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(material));
    if (!material)
        return;
    const kit::Rgba& c = material->GetColor();
    std::printf("%s  color r %i g %i b %i a %i\n", W3dDumpIndent(indent), c.r, c.g, c.b, c.a);
    const kit::SurfaceProperties& s = material->GetSurfaceProperties();
    std::printf("%s  surf props: amb=%f spec=%f diff=%f\n", W3dDumpIndent(indent), double(s.ambient),
                double(s.specular), double(s.diffuse));
    // A material without a texture is a normal case, so it gets a line and the dump goes on with
    // the pipeline and the flags.
    if (kit::Texture* texture = material->GetTexture())
        W3dDumpRwTexture(texture, indent + 2);
    else
        std::printf("%s  has no texture or texture not loaded\n", W3dDumpIndent(indent));
    std::printf("%s  material render pipeline = 0x%lx\n", W3dDumpIndent(indent),
                W3dDumpAddress(material->GetPipeline()));
    // A kit without the material plug-in reads as a material without data.
    const W3dMaterialData* data = W3dGetMaterialData(material);
    const BkUInt32 flags = data ? data->flags : 0;
    std::printf("%s  %sdouble sided\n", W3dDumpIndent(indent), flags & kW3dMaterialDoubleSided ? "" : "not ");
    // A material without data has flags 0 and always leaves here, so data is not null in the lines
    // below. Keep any new use of data after this return, or test it.
    if (!(flags & kW3dMaterialEnvMap)) {
        std::printf("%s  not environment mapped\n", W3dDumpIndent(indent));
        return;
    }
    std::printf("%s  environment mapped\n", W3dDumpIndent(indent));
    const WTextureManager* textures = WTextureManager::Get();
    const kit::Texture* env = W3dMaterialGetEnvironmentMap(data);
    // Without a texture manager the name is left blank, and the blend modes are still printed.
    std::printf("%s  envmap texture %s\n", W3dDumpIndent(indent), textures ? textures->GetTextureName(env) : "");
    std::printf("%s  envmap texture source blending mode %s\n", W3dDumpIndent(indent),
                W3dBlendFunctionName(W3dMaterialGetEnvMapSrcBlend(data)));
    std::printf("%s  envmap texture dest blending mode %s\n", W3dDumpIndent(indent),
                W3dBlendFunctionName(W3dMaterialGetEnvMapDestBlend(data)));
}

void W3dDumpRwTexture(kit::Texture* texture, BkInt32 indent)
{
    std::printf("%sRwTexture 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(texture));
    if (!texture)
        return;
    std::printf("%s  name = %s", W3dDumpIndent(indent), texture->Name());
    std::printf(" - mask name = %s\n", texture->MaskName());
    std::printf("%s  refCount = %i\n", W3dDumpIndent(indent), texture->RefCount());
    const BkUInt32 u = texture->AddressingU();
    const BkUInt32 v = texture->AddressingV();
    // One line is enough when both directions agree. When they differ there is no common mode, so
    // this line shows the name for AddressNone and the two lines below give the real values.
    std::printf("%s  addressing:  %s\n", W3dDumpIndent(indent), W3dAddressingModeName(u == v ? u : kit::AddressNone));
    if (u != v) {
        std::printf("%s  addressingU: %s\n", W3dDumpIndent(indent), W3dAddressingModeName(u));
        std::printf("%s  addressingV: %s\n", W3dDumpIndent(indent), W3dAddressingModeName(v));
    }
    std::printf("%s  filtering: %s\n", W3dDumpIndent(indent), W3dFilterModeName(texture->FilterMode()));
    // Only the raster has size and format; a texture without one ends here with a line that says
    // so.
    if (kit::Raster* raster = texture->GetRaster())
        W3dDumpRwRaster(raster, indent + 2);
    else
        std::printf("%s  has no raster\n", W3dDumpIndent(indent));
}

void W3dDumpRwRaster(kit::Raster* raster, BkInt32 indent)
{
    std::printf("%sRwRaster 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(raster));
    if (!raster)
        return;
    std::printf("%s  size %d*%d*%d  stride=%d\n", W3dDumpIndent(indent), raster->Width(), raster->Height(),
                raster->Depth(), raster->Stride());
    const BkInt32 format = raster->Format();
    // The palette tests are separate from the pixel format name, so a paletted raster shows both
    // its palette size and its format.
    if (format & kit::kFormatPal8)
        std::printf("%s  paletized 8 bits\n", W3dDumpIndent(indent));
    if (format & kit::kFormatPal4)
        std::printf("%s  paletized 4 bits\n", W3dDumpIndent(indent));
    std::printf("%s  pixel format: %s\n", W3dDumpIndent(indent), W3dPixelFormatName(format));
    std::printf("%s  mipmap %s\n", W3dDumpIndent(indent), format & kit::kFormatMipmap ? "on" : "off");
    std::printf("%s  num levels = %i\n", W3dDumpIndent(indent), raster->NumLevels());
    // A raster that is its own parent is a top-level one. The line appears only for a raster that
    // belongs to another.
    if (raster->Parent() && raster->Parent() != raster)
        std::printf("%s  parent 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(raster->Parent()));
}

int64_t W3dDumpRwTexDictionary(kit::TexDictionary* dictionary, BkInt32 indent)
{
    std::printf("%sRwTexDictionary 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(dictionary));
    if (!dictionary)
        return 0;
    std::printf("%s  this is %sthe current texture dictionary\n", W3dDumpIndent(indent),
                kit::TexDictionary::Current() == dictionary ? "" : "not ");
    std::printf("%s  contains the following textures:\n", W3dDumpIndent(indent));
    // This walk needs an indent and a running total, so the data pointer carries the address of a
    // struct here instead of the packed indent. The texture callback further down cannot be used
    // for it.
    struct Walk {
        BkInt32 indent;
        int64_t total;
    } walk{indent + 4, 0};
    dictionary->ForAllTextures(
        [](kit::Texture* texture, void* data) -> kit::Texture* {
            auto* w = static_cast<Walk*>(data);
            W3dDumpRwTexture(texture, w->indent);
            const kit::Raster* raster = texture->GetRaster();
            // Only a raster that is its own parent adds its size, so a part of a larger raster is
            // not counted on top of the whole. A texture without a raster adds nothing.
            if (raster && raster->Parent() == raster)
                w->total += W3dGetRasterByteSize(raster);
            return texture;
        },
        &walk);
    // The printed figure is rounded down while the result stays in bytes: 2047 bytes print as 1 Ko
    // and return 2047. A null dictionary returns 0.
    std::printf("%s  total size = %lld Ko\n", W3dDumpIndent(indent), static_cast<long long>(walk.total / 1024));
    return walk.total;
}

void W3dDumpRpWorldSector(kit::WorldSector* sector, BkInt32 indent)
{
    std::printf("%sRpWorldSector 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(sector));
    if (!sector)
        return;
    // The sector is summed up by its box and counts; its polygons and vertices are not listed.
    DumpBox(sector->GetBoundingBox(), indent);
    std::printf("%s  has %i polygons\n", W3dDumpIndent(indent), sector->TriangleCount());
    std::printf("%s  has %i vertices\n", W3dDumpIndent(indent), sector->VertexCount());
}

void W3dDumpRpWorld(kit::World* world, BkInt32 indent)
{
    std::printf("%sRpWorld 0x%lx\n", W3dDumpIndent(indent), W3dDumpAddress(world));
    if (!world)
        return;
    DumpBox(world->GetBoundingBox(), indent);
    const kit::V3d& o = world->GetOrigin();
    std::printf("%s  world origin x=%f - y=%f - z=%f\n", W3dDumpIndent(indent), double(o.x), double(o.y),
                double(o.z));
    // One packed indent serves all four walks, ten columns in from the world's own lines. Each
    // callback unpacks it with IndentOf.
    void* inner = AsData(indent + 10);
    std::printf("%s  contains the following clumps\n", W3dDumpIndent(indent));
    // Clumps print everything down to their rasters, so this part can be very long. The materials
    // listed further down are those the world itself iterates, not the ones found inside clumps.
    world->ForAllClumps(W3dDumpRpClumpCallback, inner);
    std::printf("%s  contains the following lights\n", W3dDumpIndent(indent));
    world->ForAllLights(W3dDumpRpLightCallback, inner);
    std::printf("%s  contains the following materials\n", W3dDumpIndent(indent));
    world->ForAllMaterials(W3dDumpMaterialCallback, inner);
    std::printf("%s  contains the following worldsectors\n", W3dDumpIndent(indent));
    world->ForAllWorldSectors(W3dDumpRpWorldSectorCallback, inner);
    // The totals are asked of the world and not counted by the walks. Standing after the lists,
    // they can still be read at the end of a long dump.
    std::printf("%s  total %i clumps\n", W3dDumpIndent(indent), world->ClumpCount());
    std::printf("%s  total %i lights\n", W3dDumpIndent(indent), world->LightCount());
    std::printf("%s  total %i materials\n", W3dDumpIndent(indent), world->MaterialCount());
    std::printf("%s  total %i worldsectors\n", W3dDumpIndent(indent), world->SectorCount());
    // No newline in this format, because the render order names end with one.
    std::printf("%s  render order: %s", W3dDumpIndent(indent), W3dRenderOrderName(world->GetRenderOrder()));
    // The raw word is printed as well, so bits that have no name in the table can still be seen.
    std::printf("%s  world flags: 0x%x\n", W3dDumpIndent(indent), world->GetFlags());
    DumpFlags(world->GetFlags(), kWorldFlags, std::size(kWorldFlags), indent);
}

void W3dDumpRxNodeDefinition(const kit::NodeDefinition* d, BkInt32 indent)
{
    std::printf("%sRxNodeDefinition 0x%lx analysis\n", W3dDumpIndent(indent), W3dDumpAddress(d));
    if (!d)
        return;
    // Prints the indent and the text in two steps, so a format needs no place for the prefix. The
    // format arrives as a variable, so the compiler may not check it against the values: each
    // argument must match its specifier, hence the int casts on sizes.
    auto line = [indent](const char* format, auto... values) {
        std::printf("%s", W3dDumpIndent(indent));
        std::printf(format, values...);
    };
    // Goes from function pointer to void pointer to integer, because printf has no specifier for
    // function pointers. The result type matches %lx, and a method that is not set shows as 0x0.
    auto fn = [](auto method) {
        return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(method)));
    };
    line("  name = %s\n", d->name ? d->name : "");
    line("  input pipeline count = %i\n", d->inputPipelinesCount);
    line("  editable = %i\n", d->editable);
    line("  private data size = %i\n", int(d->privateDataSize));
    line("  node methods:\n");
    line("    nodeBody fn = 0x%lx\n", fn(d->methods.body));
    line("    nodeInit fn = 0x%lx\n", fn(d->methods.nodeInit));
    line("    nodeTerm fn = 0x%lx\n", fn(d->methods.nodeTerm));
    line("    pipelineNodeInit fn = 0x%lx\n", fn(d->methods.pipelineNodeInit));
    line("    pipelineNodeTerm fn = 0x%lx\n", fn(d->methods.pipelineNodeTerm));
    line("    pipelineNodeConfig fn = 0x%lx\n", fn(d->methods.pipelineNodeConfig));
    line("    configMsgHandler fn = 0x%lx\n", fn(d->methods.configMsgHandler));
    // The order of this list ties the sections below together: requirement i and validity i both
    // belong to cluster i.
    const std::vector<kit::ClusterRef>& clusters = d->io.clustersOfInterest;
    line("  io specs:\n");
    line("    numClustersOfInterest = %i\n", int(clusters.size()));
    for (const kit::ClusterRef& ref : clusters) {
        const kit::ClusterDefinition* c = ref.definition;
        // A reference may lack its definition, and a definition may lack its name. Both print an
        // empty name, so the number of blocks still equals the cluster count above.
        line("     cluster def name = %s\n", c && c->name ? c->name : "");
        line("       cluster def defaultStride = %i\n", c ? int(c->defaultStride) : 0);
        line("       cluster def defaultAttributes = 0x%x\n", c ? c->defaultAttributes : 0u);
        line("       cluster def attributeSet = %s\n", c && c->attributeSet ? c->attributeSet : "");
        line("       cluster ref forcePresent = %i\n", ref.forcePresent);
        line("       cluster ref reserved = %i\n", int(ref.reserved));
    }
    line("   input requirements:\n");
    // Runs over the clusters, not over the requirements. With three clusters and two requirements,
    // three lines are printed and the third uses the fallback; requirements past the last cluster
    // are not shown.
    for (size_t i = 0; i < clusters.size(); ++i) {
        const std::vector<int32_t>& req = d->io.inputRequirements;
        // A requirement the definition does not give reads as not wanted.
        line("     %s\n", W3dClusterRequirementName(i < req.size() ? req[i] : kit::ClusterDontWant));
    }
    line("   numOutputs = %i\n", int(d->io.outputs.size()));
    for (const kit::OutputSpec& out : d->io.outputs) {
        line("     output spec name = %s\n", out.name ? out.name : "");
        line("     output spec cluster validities:\n");
        // Again one line for each cluster. An output with a shorter validity list is filled up
        // with ClusterNoChange, so the lines keep matching the clusters listed above.
        for (size_t i = 0; i < clusters.size(); ++i)
            line("       %s\n", W3dClusterValidityName(i < out.clusterValidity.size() ? out.clusterValidity[i]
                                                                                          : kit::ClusterNoChange));
        line("     output spec other clusters validity = %s\n", W3dClusterValidityName(out.otherClustersValidity));
    }
    line("end of RxNodeDefinition analysis\n");
}

void W3dDumpRxPipeline(kit::Pipeline* pipeline, BkInt32 indent)
{
    std::printf("%sRxPipeline 0x%lx analysis\n", W3dDumpIndent(indent), W3dDumpAddress(pipeline));
    if (!pipeline)
        return;
    std::printf("%s  locked = %i\n", W3dDumpIndent(indent), pipeline->Locked() ? 1 : 0);
    std::printf("%s  numNodes = %i\n", W3dDumpIndent(indent), pipeline->NumNodes());
    std::printf("%s  count of slots allocated for clusters = %i\n", W3dDumpIndent(indent),
                pipeline->ClusterSlotCount());
    std::printf("%s  input requirements count = %i\n", W3dDumpIndent(indent), pipeline->InputRequirementCount());
    std::printf("%s  entrypoint = %i\n", W3dDumpIndent(indent), pipeline->EntryPoint());
    // The index is checked against NumNodes, and the first null node ends the list early. The
    // closing line is printed either way.
    for (int32_t i = 0; i < pipeline->NumNodes(); ++i) {
        kit::PipelineNode* node = pipeline->Node(i);
        if (!node)
            break;
        std::printf("%s  Found node at index %i\n", W3dDumpIndent(indent), i);
        std::printf("%sRxPipelineNode 0x%lx analysis\n", W3dDumpIndent(indent + 4), W3dDumpAddress(node));
        std::printf("%s has %i outputs\n", W3dDumpIndent(indent + 4), node->NumOutputs());
        // Two columns deeper than the node's own lines. A node without a definition prints just
        // the heading, since the dump accepts null.
        W3dDumpRxNodeDefinition(node->Definition(), indent + 6);
        std::printf("%send of RxPipelineNode analysis\n", W3dDumpIndent(indent + 4));
    }
    std::printf("%send of RxPipeline analysis\n", W3dDumpIndent(indent));
}

// This and the next five functions adapt a dump to the kit's iterations: they unpack the indent,
// print the object and hand the same object back. The data argument must come from AsData; the
// address of a variable would be read as a huge indent and cut to 255.
kit::Atomic* W3dDumpRpAtomicCallback(kit::Atomic* atomic, void* indent)
{
    W3dDumpRpAtomic(atomic, IndentOf(indent));
    return atomic;
}

kit::Clump* W3dDumpRpClumpCallback(kit::Clump* clump, void* indent)
{
    W3dDumpRpClump(clump, IndentOf(indent));
    return clump;
}

kit::Light* W3dDumpRpLightCallback(kit::Light* light, void* indent)
{
    W3dDumpRpLight(light, IndentOf(indent));
    return light;
}

kit::Material* W3dDumpMaterialCallback(kit::Material* material, void* indent)
{
    W3dDumpMaterial(material, IndentOf(indent));
    return material;
}

kit::Texture* W3dDumpRwTextureCallback(kit::Texture* texture, void* indent)
{
    // Prints the texture without adding up sizes; the dictionary dump has its own callback for
    // that.
    W3dDumpRwTexture(texture, IndentOf(indent));
    return texture;
}

kit::WorldSector* W3dDumpRpWorldSectorCallback(kit::WorldSector* sector, void* indent)
{
    W3dDumpRpWorldSector(sector, IndentOf(indent));
    return sector;
}

// These three are for callers that have just the object and no indent to pass. They start at
// column 2, and null is accepted as in the dumps they call.
void W3dDumpNodeClump(kit::Clump* clump) { W3dDumpRpClump(clump, 2); }
void W3dDumpNodeAtomic(kit::Atomic* atomic) { W3dDumpRpAtomic(atomic, 2); }
void W3dDumpNodeFrame(kit::Frame* frame) { W3dDumpRwFrame(frame, 2); }
