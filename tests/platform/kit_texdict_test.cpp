// Textures and texture dictionaries: reference counts, membership, reading by
// name (the current dictionary first, then the image path), the dictionary
// stream written and read back, and damaged streams.
#include "kit/engine.h"
#include "kit/image.h"
#include "kit/imageraster.h"
#include "kit/material.h"
#include "kit/memio.h"
#include "kit/plugin.h"
#include "kit/raster.h"
#include "kit/stream.h"
#include "kit/texdict.h"
#include "kit/texture.h"

#include "kit_testutil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kittest::Errors;

// Resets the current dictionary and the image path after every test, since both are global and
// would reach the next one. It then checks that no dictionary is left alive, so a test must
// destroy each one it creates, including one it made current.
class KitTexDictTest : public kittest::KitTest {
protected:
    void TearDown() override
    {
        kit::TexDictionary::SetCurrent(nullptr);
        kit::SetImagePath(nullptr);
        EXPECT_EQ(kit::TexDictionary::LiveCount(), 0);
        KitTest::TearDown();
    }

    // The process id in the name keeps test programs running side by side apart. The trailing
    // slash matters: tests append a file name directly and pass the same string as the image path.
    // An unset or empty TMPDIR falls back to /tmp.
    static std::string Folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/kit-texdict-" + std::to_string(getpid()) + "/";
        EXPECT_EQ(std::system(("mkdir -p " + d).c_str()), 0);
        return d;
    }
};

// A texture on a raster of the given format whose pixel bytes count up from
// `seed`.
kit::Texture* MakeTexture(const char* name, int32_t w, int32_t h, int32_t depth, int32_t format, uint8_t seed)
{
    kit::Raster* r = kit::RasterCreate(w, h, depth, kit::kRasterTexture | format);
    EXPECT_NE(r, nullptr);
    // EXPECT_NE records the failure but doesn't return, so a null raster has to be stopped here.
    if (!r)
        return nullptr;
    if (uint8_t* pal = kit::RasterLockPalette(r, kit::kLockWrite)) {
        // Four bytes an entry: 16 entries make 64 bytes, 256 make 1024. With seed 3, byte 7 is 7 *
        // 7 + 3 = 52, which the locked raster test looks for.
        for (int i = 0; i < ((format & kit::kFormatPal4) ? 64 : 1024); ++i)
            pal[i] = uint8_t(i * 7 + seed);
        kit::RasterUnlockPalette(r);
    }
    // Levels start 50 apart so that a reader mixing them up is noticed: with seed 1, level 0
    // begins 1, 4, 7, level 1 at 51 and level 2 at 101. Values wrap at 256.
    for (int32_t level = 0; level < r->NumLevels(); ++level) {
        uint8_t* px = kit::RasterLock(r, level, kit::kLockWrite);
        size_t n = size_t(kit::RasterLevelStride(*r, level)) * size_t(kit::RasterLevelHeight(*r, level));
        for (size_t i = 0; i < n; ++i)
            px[i] = uint8_t(seed + i * 3 + size_t(level) * 50);
        kit::RasterUnlock(r);
    }
    // The texture starts with one reference, the caller's, and takes the raster over: callers
    // never destroy the raster themselves.
    kit::Texture* t = kit::Texture::Create(r);
    t->SetName(name);
    return t;
}

// Adds a texture to a dictionary, which then holds its only reference.
void Give(kit::TexDictionary* d, kit::Texture* t)
{
    // Adding raises the count from 1 to 2 and Destroy brings it back to 1. The other way round,
    // the texture would be gone before it was added. The caller's pointer stays usable while the
    // dictionary keeps its reference.
    d->AddTexture(t);
    t->Destroy();
}

// Copies a level out so that it can be compared after the lock is released. The level must be
// below the raster's NumLevels().
std::vector<uint8_t> LevelBytes(kit::Raster* r, int32_t level)
{
    uint8_t* px = kit::RasterLock(r, level, kit::kLockRead);
    size_t n = size_t(kit::RasterLevelStride(*r, level)) * size_t(kit::RasterLevelHeight(*r, level));
    std::vector<uint8_t> out(px, px + n);
    kit::RasterUnlock(r);
    return out;
}

// The stream of a dictionary of three textures: a mipmapped 8888 raster, an
// 8-bit palettised one and one without a raster.
std::vector<uint8_t> SampleStream()
{
    kit::TexDictionary* d = kit::TexDictionary::Create();
    // 5 x 3 halves to 2 x 1 and then 1 x 1, giving three levels.
    kit::Texture* a = MakeTexture("rock", 5, 3, 32, kit::kFormat8888 | kit::kFormatMipmap, 1);
    // The damage test finds the width field by searching the stream for this name.
    a->SetMaskName("rockm");
    a->SetFilterMode(kit::FilterLinearMipLinear);
    // U alone is set, so the reader has to restore U and V separately: V must come back as wrap.
    a->SetAddressingU(kit::AddressClamp);
    kit::Texture* b = MakeTexture("sand", 3, 2, 8, kit::kFormat8888 | kit::kFormatPal8, 9);
    b->SetAddressing(kit::AddressMirror);
    kit::Texture* c = kit::Texture::Create(nullptr);
    c->SetName("named only");
    Give(d, a);
    Give(d, b);
    Give(d, c);
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    EXPECT_TRUE(d->StreamWrite(&s));
    d->Destroy();
    return std::vector<uint8_t>(io.Data(), io.Data() + io.Size());
}

// Answers a dictionary the caller must destroy. Null means either that no dictionary chunk was
// found or that StreamRead refused its contents.
kit::TexDictionary* ReadStream(const std::vector<uint8_t>& bytes)
{
    kit::MemoryStreamIO io(bytes.data(), bytes.size());
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t size, version;
    if (!s.FindChunk(kit::ChunkTexDictionary, &size, &version))
        return nullptr;
    return kit::TexDictionary::StreamRead(&s);
}

TEST_F(KitTexDictTest, ReferenceCountsAndMembership)
{
    kit::TexDictionary* d = kit::TexDictionary::Create();
    kit::TexDictionary* e = kit::TexDictionary::Create();
    kit::Texture* a = MakeTexture("a", 2, 2, 32, 0, 0);
    kit::Texture* b = MakeTexture("b", 2, 2, 32, 0, 0);
    kit::Texture* c = MakeTexture("c", 2, 2, 32, 0, 0);
    // The dictionary takes a reference of its own.
    d->AddTexture(a);
    EXPECT_EQ(a->RefCount(), 2);
    d->AddTexture(a);
    EXPECT_EQ(a->RefCount(), 2) << "adding again changes nothing";
    a->Destroy();
    Give(d, b);
    Give(d, c);
    EXPECT_EQ(d->Count(), 3);
    EXPECT_EQ(d->FindNamedTexture("b"), b);
    EXPECT_EQ(d->FindNamedTexture("B"), nullptr);  // names match byte for byte

    // Adding moves a texture with the dictionary's reference; removing
    // releases it.
    c->AddRef();
    e->AddTexture(c);
    EXPECT_EQ(c->GetDictionary(), e);
    // One is from the AddRef above, the other is the dictionary's, which passed from d to e.
    EXPECT_EQ(c->RefCount(), 2);
    EXPECT_EQ(d->Count(), 2);
    EXPECT_FALSE(d->RemoveTexture(c));
    EXPECT_TRUE(e->RemoveTexture(c));
    EXPECT_EQ(c->GetDictionary(), nullptr);
    EXPECT_EQ(c->RefCount(), 1);
    Give(d, c);

    // For-all in order; the callback may remove the texture it is given.
    std::vector<std::string> seen;
    d->ForAllTextures(
        [](kit::Texture* t, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(t->Name());
            // This drops the last reference, so the texture is destroyed in mid-walk. Its name was
            // copied before, and the walk must already know the next texture.
            t->GetDictionary()->RemoveTexture(t);
            return t;  // not read again
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(d->Count(), 0);
    EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Texture), 0);

    // Destroying a dictionary releases its reference of each texture; one
    // still held elsewhere lives on outside it.
    kit::Texture* f = MakeTexture("f", 2, 2, 32, 0, 0);
    kit::Texture* g = MakeTexture("g", 2, 2, 32, 0, 0);
    // f is left with e's reference alone while g keeps the test's as well, so destroying e must
    // end f and spare g.
    Give(e, f);
    e->AddTexture(g);
    // Made current so that Destroy has to clear it; a stale pointer would reach later reads by
    // name.
    kit::TexDictionary::SetCurrent(e);
    e->Destroy();
    EXPECT_EQ(kit::TexDictionary::Current(), nullptr);
    EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Texture), 1);
    EXPECT_EQ(g->RefCount(), 1);
    EXPECT_EQ(g->GetDictionary(), nullptr);
    g->Destroy();

    // Once the dictionary lets go of its references, a texture stays listed
    // while others hold it and leaves at its last release.
    kit::Texture* h = MakeTexture("h", 2, 2, 32, 0, 0);
    kit::Texture* k = MakeTexture("k", 2, 2, 32, 0, 0);
    d->AddTexture(h);
    Give(d, k);
    // h drops from 2 to 1 and stays listed; k drops from 1 to 0 and leaves the list.
    d->ReleaseTextures();
    EXPECT_EQ(d->Count(), 1) << "k had no other holder";
    EXPECT_EQ(h->RefCount(), 1);
    // A second call must not take the reference that belongs to the test.
    d->ReleaseTextures();
    EXPECT_EQ(h->RefCount(), 1) << "released once only";
    // The last release takes h off d's list, although d no longer held a reference to it.
    h->Destroy();
    EXPECT_EQ(d->Count(), 0);
    d->Destroy();
}

TEST_F(KitTexDictTest, ATextureReadByNameOutlivesItsDictionaryAndTheOtherWayRound)
{
    // Both ways of reading a texture: loaded from the image path into the
    // current dictionary, and found in a dictionary read from a stream.
    ASSERT_TRUE(kit::RegisterImageFormat("bmp", kit::ImageReadBmp, kit::ImageEncodeBmp));
    const std::string folder = Folder();
    kit::Image* image = kit::Image::Create(1, 1, 32);
    ASSERT_TRUE(image->AllocatePixels());
    ASSERT_TRUE(kit::ImageWrite(image, (folder + "brick.bmp").c_str()));
    image->Destroy();
    kit::SetImagePath(folder.c_str());
    const std::vector<uint8_t> bytes = SampleStream();
    for (bool fromStream : {false, true}) {
        for (bool dictionaryFirst : {true, false}) {
            // A dictionary from the stream already holds "rock"; a new one is empty, so "brick"
            // has to come from the file.
            kit::TexDictionary* d = fromStream ? ReadStream(bytes) : kit::TexDictionary::Create();
            ASSERT_NE(d, nullptr);
            kit::TexDictionary::SetCurrent(d);
            // A material takes the texture it names, as its stream reader does.
            kit::Texture* held = kit::Texture::Read(fromStream ? "rock" : "brick", "");
            ASSERT_NE(held, nullptr);
            kit::Material* m = kit::Material::Create();
            m->SetTexture(held);
            // Three references become two. From here held is a borrowed pointer, valid while the
            // dictionary or the material lives.
            held->Destroy();
            EXPECT_EQ(held->GetDictionary(), d);
            EXPECT_EQ(held->RefCount(), 2) << "the dictionary's and the material's";
            if (dictionaryFirst) {
                // This must also unlink the texture, or its last release by the material would
                // reach into a dictionary that is gone.
                d->Destroy();
                EXPECT_EQ(held->RefCount(), 1);
                EXPECT_EQ(held->GetDictionary(), nullptr);
                m->Destroy();
            } else {
                m->Destroy();
                EXPECT_EQ(d->FindNamedTexture(fromStream ? "rock" : "brick"), held) << "kept by the dictionary";
                d->Destroy();
            }
            EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Texture), 0) << fromStream << dictionaryFirst;
        }
    }
}

TEST_F(KitTexDictTest, ALockedRasterIsWrittenWhole)
{
    kit::TexDictionary* d = kit::TexDictionary::Create();
    kit::Texture* t = MakeTexture("locked", 4, 4, 8, kit::kFormat8888 | kit::kFormatPal8 | kit::kFormatMipmap, 3);
    Give(d, t);
    const std::vector<uint8_t> level2 = LevelBytes(t->GetRaster(), 2);
    // Level 1 and the palette stay locked during the write, and the writer still has to reach the
    // other levels and the palette.
    ASSERT_NE(kit::RasterLock(t->GetRaster(), 1, kit::kLockWrite), nullptr);
    ASSERT_NE(kit::RasterLockPalette(t->GetRaster(), kit::kLockWrite), nullptr);
    kit::MemoryStreamIO io;
    kit::Stream w(&io, kit::StreamAccess::Write);
    ASSERT_TRUE(d->StreamWrite(&w));
    kit::RasterUnlockPalette(t->GetRaster());
    kit::RasterUnlock(t->GetRaster());
    kit::TexDictionary* back = ReadStream(std::vector<uint8_t>(io.Data(), io.Data() + io.Size()));
    ASSERT_NE(back, nullptr);
    kit::Raster* r = back->FindNamedTexture("locked")->GetRaster();
    ASSERT_EQ(r->NumLevels(), 3);
    EXPECT_EQ(r->Format(), t->GetRaster()->Format());
    EXPECT_EQ(LevelBytes(r, 2), level2);
    uint8_t* p = kit::RasterLockPalette(r, kit::kLockRead);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[7], uint8_t(7 * 7 + 3));
    kit::RasterUnlockPalette(r);
    back->Destroy();
    d->Destroy();
}

TEST_F(KitTexDictTest, ReadByNameTriesTheCurrentDictionaryThenTheImagePath)
{
    ASSERT_TRUE(kit::RegisterImageFormat("bmp", kit::ImageReadBmp, kit::ImageEncodeBmp));
    const std::string folder = Folder();
    kit::Image* image = kit::Image::Create(2, 1, 32);
    ASSERT_TRUE(image->AllocatePixels());
    const uint8_t px[8] = {10, 20, 30, 255, 40, 50, 60, 255};
    std::memcpy(image->Pixels(), px, 8);
    ASSERT_TRUE(kit::ImageWrite(image, (folder + "wall.bmp").c_str()));
    // The image is reused, which is why wall.bmp was written first. The colour bytes change here
    // and below; both alpha bytes stay 255.
    image->Pixels()[0] = image->Pixels()[1] = image->Pixels()[2] = 0;    // mask: black then white
    std::memset(image->Pixels() + 4, 255, 3);
    ASSERT_TRUE(kit::ImageWrite(image, (folder + "wallm.bmp").c_str()));
    image->Destroy();

    kit::TexDictionary* d = kit::TexDictionary::Create();
    kit::Texture* held = MakeTexture("held", 1, 1, 32, 0, 0);
    Give(d, held);
    kit::TexDictionary::SetCurrent(d);
    kit::SetImagePath(folder.c_str());

    // In the dictionary: the same texture, one more reference, no file read.
    kit::Texture* t = kit::Texture::Read("held", "");
    EXPECT_EQ(t, held);
    // One is the dictionary's and one this read's. The test wrote no held.bmp, so a file search
    // would have failed.
    EXPECT_EQ(held->RefCount(), 2);
    t->Destroy();

    // From the image path, with the mask as alpha; added to the dictionary.
    t = kit::Texture::Read("wall", "wallm");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetDictionary(), d);
    EXPECT_STREQ(t->MaskName(), "wallm");
    ASSERT_NE(t->GetRaster(), nullptr);
    EXPECT_EQ(t->GetRaster()->Width(), 2);
    uint8_t rgba[8];
    ASSERT_TRUE(kit::RasterReadRgba(t->GetRaster(), rgba, 8));
    // Colours come from wall.bmp; alpha follows the mask, 0 where it is black and 255 where it is
    // white.
    const uint8_t want[8] = {10, 20, 30, 0, 40, 50, 60, 255};
    EXPECT_EQ(std::memcmp(rgba, want, 8), 0);
    EXPECT_EQ(t->RefCount(), 2) << "the caller's and the dictionary's";
    // The first read put the texture in d, so this one finds it there and adds a reference.
    kit::Texture* again = kit::Texture::Read("wall", "wallm");
    EXPECT_EQ(again, t);
    EXPECT_EQ(t->RefCount(), 3);
    again->Destroy();

    // Nowhere: null and a line.
    Errors().clear();
    EXPECT_EQ(kit::Texture::Read("nothing", ""), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("texture \"nothing\""), std::string::npos);

    // Without a current dictionary the texture belongs to none.
    kit::TexDictionary::SetCurrent(nullptr);
    kit::Texture* loose = kit::Texture::Read("wall", "");
    ASSERT_NE(loose, nullptr);
    // The file is loaded a second time: with no current dictionary, the texture in d isn't looked
    // for.
    EXPECT_NE(loose, t);
    EXPECT_EQ(loose->GetDictionary(), nullptr);
    loose->Destroy();

    t->Destroy();
    // These are held and wall; the loose texture never joined d.
    EXPECT_EQ(d->Count(), 2) << "the dictionary keeps what it read";
    d->Destroy();
    Errors().clear();
}

TEST_F(KitTexDictTest, DictionaryStreamRoundTrip)
{
    kit::TexDictionary* original = kit::TexDictionary::Create();
    // Built with the same arguments as in SampleStream, so the expected pixels come from rasters
    // that never went through a stream.
    Give(original, MakeTexture("rock", 5, 3, 32, kit::kFormat8888 | kit::kFormatMipmap, 1));
    Give(original, MakeTexture("sand", 3, 2, 8, kit::kFormat8888 | kit::kFormatPal8, 9));
    const std::vector<uint8_t> bytes = SampleStream();
    kit::TexDictionary* d = ReadStream(bytes);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Count(), 3);
    kit::Texture* rock = d->FindNamedTexture("rock");
    kit::Texture* sand = d->FindNamedTexture("sand");
    kit::Texture* bare = d->FindNamedTexture("named only");
    ASSERT_TRUE(rock && sand && bare);
    EXPECT_STREQ(rock->MaskName(), "rockm");
    EXPECT_EQ(rock->FilterMode(), uint32_t(kit::FilterLinearMipLinear));
    EXPECT_EQ(rock->AddressingU(), uint32_t(kit::AddressClamp));
    EXPECT_EQ(rock->AddressingV(), uint32_t(kit::AddressWrap));
    EXPECT_EQ(sand->AddressingV(), uint32_t(kit::AddressMirror));
    EXPECT_EQ(bare->GetRaster(), nullptr);
    // The reader must keep no reference of its own, or destroying the dictionary would leave the
    // texture alive.
    EXPECT_EQ(rock->RefCount(), 1);

    kit::Raster* r = rock->GetRaster();
    kit::Raster* o = original->FindNamedTexture("rock")->GetRaster();
    ASSERT_EQ(r->NumLevels(), 3);
    EXPECT_EQ(r->Format(), o->Format());
    for (int32_t level = 0; level < 3; ++level)
        EXPECT_EQ(LevelBytes(r, level), LevelBytes(o, level)) << "level " << level;
    kit::Raster* s = sand->GetRaster();
    kit::Raster* os = original->FindNamedTexture("sand")->GetRaster();
    EXPECT_EQ(s->Depth(), 8);
    EXPECT_EQ(LevelBytes(s, 0), LevelBytes(os, 0));
    // Copied and unlocked before the other palette is locked; 1024 bytes are 256 entries of 4.
    uint8_t* p1 = kit::RasterLockPalette(s, kit::kLockRead);
    std::vector<uint8_t> pal(p1, p1 + 1024);
    kit::RasterUnlockPalette(s);
    uint8_t* p2 = kit::RasterLockPalette(os, kit::kLockRead);
    EXPECT_EQ(std::memcmp(pal.data(), p2, 1024), 0);
    kit::RasterUnlockPalette(os);

    // Written again, the stream is the same.
    kit::MemoryStreamIO io;
    kit::Stream w(&io, kit::StreamAccess::Write);
    ASSERT_TRUE(d->StreamWrite(&w));
    // Comparing the bytes also covers the texture order and fields not compared above.
    EXPECT_EQ(std::vector<uint8_t>(io.Data(), io.Data() + io.Size()), bytes);
    d->Destroy();
    original->Destroy();
    EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Texture), 0);
}

TEST_F(KitTexDictTest, DamagedStreamsFailCleanly)
{
    const std::vector<uint8_t> bytes = SampleStream();
    int loaded = 0, refused = 0;
    // A refused stream must leave no half-read texture or dictionary behind, and a loaded one must
    // go completely when destroyed.
    auto attempt = [&](const std::vector<uint8_t>& b) {
        Errors().clear();
        kit::TexDictionary* d = ReadStream(b);
        if (d) {
            ++loaded;
            d->Destroy();
        } else {
            ++refused;
        }
        EXPECT_EQ(kit::LiveObjectCount(kit::ObjectKind::Texture), 0);
        EXPECT_EQ(kit::TexDictionary::LiveCount(), 0);
    };
    for (size_t n = 0; n < bytes.size(); ++n)
        attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
    EXPECT_EQ(loaded, 0);  // every truncation is refused
    // Each byte becomes 0, 255 and its value plus one, which wraps from 255 to 0. Some of these
    // leave the byte as it was, so the number loaded isn't checked; what counts is that nothing is
    // left alive.
    for (size_t i = 0; i < bytes.size(); ++i)
        for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(bytes[i] + 1)}) {
            std::vector<uint8_t> b = bytes;
            b[i] = v;
            attempt(b);
        }
    // The truncations alone make bytes.size() refusals, so this asks for at least one more among
    // the altered streams.
    EXPECT_GT(refused, int(bytes.size()));

    // Refusals name what is wrong.
    std::vector<uint8_t> huge = bytes;
    // The first texture's width, right after its mask name, claims 7 pixels
    // (three levels still) that the stored pixels do not fill; a width of
    // 16384 describes another raster.
    const char* mask = "rockm";
    auto at = std::search(huge.begin(), huge.end(), mask, mask + 5);
    ASSERT_NE(at, huge.end());
    const size_t width = size_t(at - huge.begin()) + 5;
    // Guards the assumed layout: if the width's low byte weren't here, the edits below would hit
    // another field.
    ASSERT_EQ(huge[width], 5);
    // 7 x 3 halves to 3 x 1 and 1 x 1, so the level count still agrees and the pixel size has to
    // give the damage away.
    huge[width] = 7;
    Errors().clear();
    EXPECT_EQ(ReadStream(huge), nullptr);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors().back().find("texture \"rock\" holds"), std::string::npos) << Errors().back();
    // Low byte first, 00 40 is 0x4000, or 16384.
    huge[width] = 0;
    huge[width + 1] = 0x40;
    Errors().clear();
    EXPECT_EQ(ReadStream(huge), nullptr);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors().back().find("unsupported raster (16384x3"), std::string::npos) << Errors().back();
    Errors().clear();
}

TEST_F(KitTexDictTest, ImagesBecomeRastersAndBack)
{
    kit::Image* image = kit::Image::Create(2, 2, 8);
    ASSERT_TRUE(image->AllocatePixels());
    // Alpha values other than 255 show whether the conversion carries all four channels through
    // the palette.
    image->Palette()[3] = {1, 2, 3, 4};
    image->Palette()[7] = {9, 8, 7, 6};
    const uint8_t idx[4] = {3, 7, 7, 3};
    std::memcpy(image->Pixels(), idx, 4);
    int32_t w, h, depth, format;
    ASSERT_TRUE(kit::ImageFindRasterFormat(image, kit::kRasterTexture, &w, &h, &depth, &format));
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(format, kit::kFormat8888 | kit::kFormatPal8);
    // The same image is accepted for a texture raster, so the type asked for decides.
    EXPECT_FALSE(kit::ImageFindRasterFormat(image, kit::kRasterCamera, &w, &h, &depth, &format));
    kit::Raster* r = kit::RasterFromImage(image);
    ASSERT_NE(r, nullptr);
    kit::Image* back = kit::Image::Create(2, 2, 32);
    ASSERT_TRUE(back->AllocatePixels());
    ASSERT_EQ(kit::ImageSetFromRaster(back, r), back);
    const uint8_t want[16] = {1, 2, 3, 4, 9, 8, 7, 6, 9, 8, 7, 6, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(back->Pixels(), want, 16), 0);
    // A 32-bit image into a palettised raster is refused.
    EXPECT_EQ(kit::RasterSetFromImage(r, back), nullptr);
    kit::RasterDestroy(r);
    back->Destroy();
    image->Destroy();
}

}  // namespace
