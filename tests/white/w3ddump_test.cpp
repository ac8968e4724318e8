// The kit object printers: their lines for one object of each kind, the
// indent rule, the name tables and the raster byte size.
#include "w3ddump.h"

#include "white_testutil.h"

#include "kit/clump.h"
#include "kit/geometry.h"
#include "kit/light.h"
#include "kit/material.h"
#include "kit/pipeline.h"
#include "kit/raster.h"
#include "kit/texdict.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

using whitetest::WhiteTest;

// Runs the callback with stdout captured and returns the text. Calls must not be nested, because
// gtest allows only one stdout capture at a time.
std::string Printed(const std::function<void()>& print)
{
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

// Builds the address text with W3dDumpAddress, the same function the dump header offers, so
// expected lines need no fixed pointer values. The buffer has room for 0x, 16 digits and the
// terminator.
std::string Hex(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", W3dDumpAddress(p));
    return text;
}

class KitDumps : public WhiteTest {};

// The width is held between 0 and 255: 300 gives 255 spaces, 3 gives three and -7 gives none. The
// results are wrapped in std::string to compare contents and not pointers.
TEST_F(KitDumps, IndentIsCappedAndNeverNegative)
{
    EXPECT_EQ(std::string(W3dDumpIndent(300)), std::string(255, ' '));
    EXPECT_EQ(std::string(W3dDumpIndent(255)), std::string(255, ' '));
    EXPECT_EQ(std::string(W3dDumpIndent(3)), "   ");
    EXPECT_EQ(std::string(W3dDumpIndent(0)), "");
    EXPECT_EQ(std::string(W3dDumpIndent(-7)), "");
}

TEST_F(KitDumps, NameTablesGiveTheirErrorTextOutsideTheirValues)
{
    // The rows sit mostly on the edges of each table: the last valid value and the first one past
    // it, such as 11 and 12 for blend functions. Light types have a gap, with 3 unknown but 128 to
    // 130 in use again. The mipmap flag is ignored when a pixel format is named, and the render
    // order texts carry their own line end.
    struct Case {
        const char* got;
        const char* want;
    } cases[] = {
        {W3dBlendFunctionName(0), "rwBLENDNABLEND"},
        {W3dBlendFunctionName(11), "rwBLENDSRCALPHASAT"},
        {W3dBlendFunctionName(12), "error - unknown blend function"},
        {W3dBlendFunctionName(-1), "error - unknown blend function"},
        {W3dClusterValidityName(2), "rxCLVALID_INVALID"},
        {W3dClusterValidityName(3), "error - unknown rxclustervalid"},
        {W3dClusterRequirementName(1), "rxCLREQ_REQUIRED"},
        {W3dClusterRequirementName(5), "error - unknown rxclustervalidityreq"},
        {W3dFilterModeName(6), "rwFILTERLINEARMIPLINEAR"},
        {W3dFilterModeName(7), "error - unknown filtering"},
        {W3dAddressingModeName(3), "rwTEXTUREADDRESSCLAMP"},
        {W3dAddressingModeName(5), "error - unknown addressing"},
        {W3dPixelFormatName(0x500 | kit::kFormatMipmap), "rwRASTERFORMAT8888"},
        {W3dPixelFormatName(0xA00), "rwRASTERFORMAT555"},
        {W3dPixelFormatName(0xB00), "error - unknown pixel format"},
        {W3dLightTypeName(2), "rpLIGHTAMBIENT"},
        {W3dLightTypeName(3), "error - unknown light type"},
        {W3dLightTypeName(128), "rpLIGHTPOINT"},
        {W3dLightTypeName(130), "rpLIGHTSPOTSOFT"},
        {W3dLightTypeName(131), "error - unknown light type"},
        {W3dRenderOrderName(0), "error - unknown render order\n"},
        {W3dRenderOrderName(2), "rpWORLDRENDERBACK2FRONT\n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.got, c.want);
}

TEST_F(KitDumps, RasterByteSizeHalvesEachMipmapLevel)
{
    // Only the fields are needed, so the raster is built on the stack and filled by hand, without
    // any pixel memory.
    kit::Raster r;
    r.m_width = 64;
    r.m_height = 32;
    r.m_depth = 32;
    // The size is width x height x whole bytes per pixel: 64 x 32 x 4 = 8192.
    EXPECT_EQ(W3dGetRasterByteSize(&r), 64 * 32 * 4);
    r.m_depth = 4;  // paletted 4 bits: 4 / 8 is 0
    EXPECT_EQ(W3dGetRasterByteSize(&r), 0);
    // At one byte per pixel the base level is 64 x 32 = 2048, the number the remaining cases start
    // from.
    r.m_depth = 8;
    r.m_numLevels = 9;
    EXPECT_EQ(W3dGetRasterByteSize(&r), 2048) << "levels count only with the mipmap flag";
    r.m_format = kit::kFormatMipmap;
    // 2048 + 1024 + 512 + ... + 8: halves, not quarters.
    EXPECT_EQ(W3dGetRasterByteSize(&r), 2048 + 1024 + 512 + 256 + 128 + 64 + 32 + 16 + 8);
    // With the mipmap flag set and a single level, only the base is counted.
    r.m_numLevels = 1;
    EXPECT_EQ(W3dGetRasterByteSize(&r), 2048);
    r.m_numLevels = 100;  // every halving past the last bit adds nothing
    // The sum 2048 + 1024 + ... + 1 is 4095 after 12 levels; the other 88 each add 0.
    EXPECT_EQ(W3dGetRasterByteSize(&r), 4095);
    EXPECT_EQ(W3dGetRasterByteSize(nullptr), 0);
}

TEST_F(KitDumps, NullObjectsPrintTheirHeaderOnly)
{
    // The header has no line end here, because for a real frame the matrix title follows on the
    // same line.
    EXPECT_EQ(Printed([] { W3dDumpRwFrame(nullptr, 2); }), "  RwFrame 0x0");
    EXPECT_EQ(Printed([] { W3dDumpRpAtomic(nullptr, 1); }), " RpAtomic 0x0\n");
    EXPECT_EQ(Printed([] { W3dDumpRxPipeline(nullptr, 1); }), " RxPipeline 0x0 analysis\n");
    // Starting from -1 shows that the 0 below came from the function.
    int64_t total = -1;
    EXPECT_EQ(Printed([&] { total = W3dDumpRwTexDictionary(nullptr, 0); }), "RwTexDictionary 0x0\n");
    EXPECT_EQ(total, 0);
    // A matrix has no header of its own, so null prints nothing at all.
    EXPECT_EQ(Printed([] { W3dDumpMatrix(nullptr, 0); }), "");
}

TEST_F(KitDumps, FrameWithBothMatrices)
{
    kit::Frame* parent = kit::Frame::Create();
    kit::Frame* frame = kit::Frame::Create();
    parent->AddChild(frame);
    // The parent's offset appears in the frame's ltm alone: the modeling matrix keeps x = 1, while
    // the ltm has 10 + 1 = 11.
    parent->Translate({10, 0, 0}, kit::Combine::Replace);
    frame->Translate({1, 2, 3}, kit::Combine::Replace);
    // The heading is indented by the 1 that was passed in, and the matrix rows by five more.
    const std::string want = " RwFrame " + Hex(frame) +
                             " - modeling matrix\n"
                             "      right     1.00     0.00     0.00\n"
                             "      up        0.00     1.00     0.00\n"
                             "      at        0.00     0.00     1.00\n"
                             "      pos       1.00     2.00     3.00\n"
                             " ltm\n"
                             "      right     1.00     0.00     0.00\n"
                             "      up        0.00     1.00     0.00\n"
                             "      at        0.00     0.00     1.00\n"
                             "      pos      11.00     2.00     3.00\n";
    EXPECT_EQ(Printed([&] { W3dDumpRwFrame(frame, 1); }), want);
    // Destroys the child frame along with its parent.
    parent->DestroyHierarchy();
}

TEST_F(KitDumps, TextureWithMixedAddressingAndItsRaster)
{
    kit::Raster* raster = kit::RasterCreate(8, 4, 32, kit::kRasterTexture | kit::kFormat8888);
    ASSERT_NE(raster, nullptr);
    kit::Texture* texture = kit::Texture::Create(raster);
    texture->SetName("stone");
    texture->SetMaskName("stonea");
    // Different modes for u and v make the combined line say that there is no common mode, and
    // only then are the two separate lines printed.
    texture->SetAddressingU(kit::AddressClamp);
    texture->SetAddressingV(kit::AddressWrap);
    texture->SetFilterMode(kit::FilterLinear);
    char stride[16];
    // The row size is read from the raster, so the test does not depend on how the device lays out
    // its rows.
    std::snprintf(stride, sizeof stride, "%d", raster->Stride());
    const std::string want = "RwTexture " + Hex(texture) +
                             "\n"
                             "  name = stone - mask name = stonea\n"
                             "  refCount = 1\n"
                             "  addressing:  rwTEXTUREADDRESSNATEXTUREADDRESS\n"
                             "  addressingU: rwTEXTUREADDRESSCLAMP\n"
                             "  addressingV: rwTEXTUREADDRESSWRAP\n"
                             "  filtering: rwFILTERLINEAR\n"
                             "  RwRaster " +
                             Hex(raster) + "\n    size 8*4*32  stride=" + stride +
                             "\n"
                             "    pixel format: rwRASTERFORMAT8888\n"
                             "    mipmap off\n"
                             "    num levels = 1\n";
    EXPECT_EQ(Printed([&] { W3dDumpRwTexture(texture, 0); }), want);
    texture->SetAddressing(kit::AddressWrap);
    // Once both directions wrap, the filtering line must follow the combined line directly, with
    // no lines for u and v between them.
    const std::string same = Printed([&] { W3dDumpRwTexture(texture, 0); });
    EXPECT_NE(same.find("  addressing:  rwTEXTUREADDRESSWRAP\n  filtering"), std::string::npos) << same;
    texture->Destroy();
}

TEST_F(KitDumps, DictionaryTotalLeavesSubRastersOut)
{
    kit::TexDictionary* dict = kit::TexDictionary::Create();
    kit::Raster* own = kit::RasterCreate(32, 32, 32, kit::kRasterTexture | kit::kFormat8888);
    // Created with no size and no storage of its own; RasterSubRaster below turns it into a 16 x
    // 16 part of the first raster.
    kit::Raster* sub = kit::RasterCreate(0, 0, 32, kit::kRasterTexture | kit::kFormat8888 | kit::kRasterDontAllocate);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(kit::RasterSubRaster(sub, own, 0, 0, 16, 16), nullptr);
    kit::Texture* a = kit::Texture::Create(own);
    kit::Texture* b = kit::Texture::Create(sub);
    // A texture without a raster must be listed and must add nothing to the total.
    kit::Texture* none = kit::Texture::Create(nullptr);
    for (kit::Texture* t : {a, b, none}) {
        dict->AddTexture(t);
        // The dictionary keeps each texture alive, so the creator's reference is dropped at once.
        t->Destroy();
    }
    int64_t total = 0;
    const std::string out = Printed([&] { total = W3dDumpRwTexDictionary(dict, 2); });
    // Only the parent counts: 32 x 32 x 4 = 4096 bytes, printed as 4 Ko. Adding the sub-raster's
    // 16 x 16 x 4 = 1024 would count shared memory twice and give 5120.
    EXPECT_EQ(total, 32 * 32 * 4);
    EXPECT_NE(out.find("  this is not the current texture dictionary\n"), std::string::npos);
    // The sub-raster's entry names the raster it lies in, which explains why its size is left out.
    EXPECT_NE(out.find("      parent " + Hex(own) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("      has no raster\n"), std::string::npos);
    EXPECT_NE(out.find("  total size = 4 Ko\n"), std::string::npos);
    kit::TexDictionary::SetCurrent(dict);
    EXPECT_NE(Printed([&] { W3dDumpRwTexDictionary(dict, 0); }).find("  this is the current texture dictionary\n"),
              std::string::npos);
    // Clears the current dictionary before it is destroyed, so that no pointer to it stays behind.
    kit::TexDictionary::SetCurrent(nullptr);
    dict->Destroy();
}

TEST_F(KitDumps, LightWithUnknownTypeAndItsFlags)
{
    kit::Light* light = kit::Light::Create(kit::LightSoftSpot);
    // Only the world flag is set, so the atomics flag must appear with NOT in front: the dump
    // lists cleared flags too.
    light->SetFlags(kit::LightLightsWorld);
    light->SetColor({0.5f, 0.25f, 1.0f, 1.0f});
    light->SetConeAngle(30.0f);
    light->SetRadius(500.0f);
    const std::string want = "RpLight " + Hex(light) +
                             "\n"
                             "  has no RwFrame\n"
                             "  type: rpLIGHTSPOTSOFT\n"
                             "  flags:\n"
                             "    NOT rpLIGHTLIGHTATOMICS\n"
                             "    rpLIGHTLIGHTWORLD\n"
                             "  color: red 0.500000 - green 0.250000 - blue 1.000000 - alpha 1.000000\n"
                             "  cone angle = 30.000000 - radius = 500.000000\n";
    EXPECT_EQ(Printed([&] { W3dDumpRpLight(light, 0); }), want);
    light->Destroy();
}

// A clump of one atomic whose geometry has one material, in a world of one
// sector.
TEST_F(KitDumps, WorldNestsClumpsAtTenAndTheirAtomicsAtFourteen)
{
    kit::BBox box;
    box.inf = {0, 0, 0};
    box.sup = {100, 100, 100};
    kit::World* world = kit::World::Create(box);
    ASSERT_NE(world, nullptr);
    // Order 0 has no name in the table, which brings the error text into the world's dump.
    world->SetRenderOrder(0);
    kit::Clump* clump = kit::Clump::Create();
    kit::Frame* frame = kit::Frame::Create();
    clump->SetFrame(frame);
    kit::Atomic* atomic = kit::Atomic::Create();
    atomic->SetFrame(frame);
    // Prelit is set and textured is not, so both forms of a flag line can be checked below.
    kit::Geometry* geometry = kit::Geometry::Create(3, 1, kit::GeometryPositions | kit::GeometryPrelit);
    kit::Material* material = kit::Material::Create();
    material->SetColor({1, 2, 3, 4});
    geometry->SetTriangleVertexIndices(0, 0, 1, 2);
    geometry->SetTriangleMaterial(0, material);
    // The geometry now holds the material, as the atomic will hold the geometry, so both pointers
    // remain valid for the address checks.
    material->Destroy();
    atomic->SetGeometry(geometry);
    geometry->Destroy();
    clump->AddAtomic(atomic);
    world->AddClump(clump);

    // The world starts at indent 1, which puts the clump at 1 + 10 = 11 spaces and the atomic at 1
    // + 14 = 15. The geometry follows at 17 and its material at 21.
    const std::string out = Printed([&] { W3dDumpRpWorld(world, 1); });
    EXPECT_NE(out.find(std::string(11, ' ') + "RpClump " + Hex(clump) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(15, ' ') + "RpAtomic " + Hex(atomic) + "\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(17, ' ') + "RpGeometry " + Hex(geometry) + "\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(21, ' ') + "material " + Hex(material) + "\n" + std::string(21, ' ') +
                       "  color r 1 g 2 b 3 a 4\n"),
              std::string::npos);
    EXPECT_NE(out.find("                     not double sided\n"), std::string::npos);
    EXPECT_NE(out.find("                   has 1 triangles\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(21, ' ') + "rpGEOMETRYPRELIT\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(21, ' ') + "NOT rpGEOMETRYTEXTURED\n"), std::string::npos);
    EXPECT_NE(out.find("   total 1 clumps\n"), std::string::npos);
    // The line ends with the name's own line break, as the texts of W3dRenderOrderName include
    // one.
    EXPECT_NE(out.find("   render order: error - unknown render order\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   world flags: 0x"), std::string::npos);
    // The clump is taken out of the world first, since the test destroys the two separately.
    world->RemoveClump(clump);
    clump->Destroy();
    world->Destroy();
}

TEST_F(KitDumps, UnsortedGeometryIsFlagged)
{
    // Material 0 uses vertices 0 and 3, material 1 vertices 1 and 2: spans 4 + 2 > 4.
    kit::Geometry* geometry = kit::Geometry::Create(4, 2, kit::GeometryPositions);
    kit::Material* m0 = kit::Material::Create();
    kit::Material* m1 = kit::Material::Create();
    // Repeating a corner keeps each material to two vertices: 0 and 3 here, 1 and 2 below. The
    // first range, 0 to 3, encloses the second, and this overlap brings the sum to 6 with only 4
    // vertices.
    geometry->SetTriangleVertexIndices(0, 0, 3, 0);
    geometry->SetTriangleMaterial(0, m0);
    geometry->SetTriangleVertexIndices(1, 1, 2, 1);
    geometry->SetTriangleMaterial(1, m1);
    m0->Destroy();
    m1->Destroy();
    const std::string out = Printed([&] { W3dDumpRpGeometry(geometry, 0); });
    EXPECT_NE(out.find("  IMPORTANT WARNING: this geometry is not correctly sorted\n"), std::string::npos) << out;
    geometry->Destroy();
}

TEST_F(KitDumps, PipelineListsItsNodesAndDefinitions)
{
    kit::Pipeline* pipeline = kit::GenericAtomicPipeline();
    ASSERT_NE(pipeline, nullptr);
    const std::string out = Printed([&] { W3dDumpRxPipeline(pipeline, 1); });
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(out.rfind(" RxPipeline " + Hex(pipeline) + " analysis\n   locked = 0\n", 0), 0u) << out;
    // Each nested object is indented further: the node at 5, its definition at 7 and the
    // definition's fields at 9.
    EXPECT_NE(out.find("   Found node at index 0\n     RxPipelineNode 0x"), std::string::npos);
    EXPECT_NE(out.find("       RxNodeDefinition 0x"), std::string::npos);
    EXPECT_NE(out.find("         name = "), std::string::npos);
    EXPECT_NE(out.find("       end of RxNodeDefinition analysis\n     end of RxPipelineNode analysis\n"),
              std::string::npos);
    const std::string end = " end of RxPipeline analysis\n";
    // Guards the subtraction below, which is unsigned and would wrap round if the output were
    // shorter than the ending.
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    // Comes last, as the pipeline printed above must not be used after the shutdown.
    kit::PipelinesShutdown();
}

}  // namespace
