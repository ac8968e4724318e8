// libFuzzer target: the kit's texture dictionary reader (textures, their
// rasters in the native format, palettes, mip levels and plug-in data).
// Whatever it accepts is written back, and read again to the same bytes;
// every texture must be released.
#include "kit/engine.h"
#include "kit/memio.h"
#include "kit/plugin.h"
#include "kit/raster.h"
#include "kit/stream.h"
#include "kit/texdict.h"
#include "kit/texture.h"

#include "fuzz_common.h"
#include "fuzz_kit.h"

namespace {

void EnsureInit()
{
    // A call after the first changes nothing, so each entry point can start with it and none
    // depends on another having run.
    if (!fuzz::StartKitOnce())
        return;
}

// Builds a named texture around a new raster with predictable contents. The caller owns the result
// and must destroy it.
kit::Texture* Seeded(const char* name, int32_t w, int32_t h, int32_t depth, int32_t format)
{
    kit::Raster* r = kit::RasterCreate(w, h, depth, kit::kRasterTexture | format);
    if (!r)
        fuzz::Fail("seed raster");
    // A null lock skips the fill, so the same helper serves formats with and without a palette.
    // The 64 bytes are 16 entries of 4 bytes, as many as 4-bit pixels can index; values wrap, so
    // byte 52 holds 260 - 256 = 4.
    if (uint8_t* pal = kit::RasterLockPalette(r, kit::kLockWrite)) {
        for (int i = 0; i < 64; ++i)
            pal[i] = uint8_t(i * 5);
        kit::RasterUnlockPalette(r);
    }
    for (int32_t level = 0; level < r->NumLevels(); ++level) {
        uint8_t* px = kit::RasterLock(r, level, kit::kLockWrite);
        // Marks each level with its own first byte, 1 for level 0 and 2 for level 1, so that
        // levels differ in the written bytes.
        px[0] = uint8_t(level + 1);
        kit::RasterUnlock(r);
    }
    kit::Texture* t = kit::Texture::Create(r);
    t->SetName(name);
    return t;
}

std::string Write(const kit::TexDictionary* d)
{
    kit::MemoryStreamIO io;
    kit::Stream s(&io, kit::StreamAccess::Write);
    if (!d->StreamWrite(&s))
        fuzz::Fail("a dictionary does not write");
    return std::string(reinterpret_cast<const char*>(io.Data()), io.Size());
}

// Gives null both when no dictionary chunk is found and when the reader refuses it. Bytes left
// after the dictionary are not looked at.
kit::TexDictionary* Read(const uint8_t* data, size_t size)
{
    kit::MemoryStreamIO io(data, size);
    kit::Stream s(&io, kit::StreamAccess::Read);
    uint32_t chunkSize, version;
    if (!s.FindChunk(kit::ChunkTexDictionary, &chunkSize, &version))
        return nullptr;
    return kit::TexDictionary::StreamRead(&s);
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    EnsureInit();
    kit::TexDictionary* d = kit::TexDictionary::Create();
    kit::Texture* bare = kit::Texture::Create(nullptr);
    bare->SetName("bare");
    for (kit::Texture* t : {Seeded("mip", 4, 2, 32, kit::kFormat8888 | kit::kFormatMipmap),
                            Seeded("p4", 3, 1, 4, kit::kFormat8888 | kit::kFormatPal4), bare}) {
        d->AddTexture(t);
        t->Destroy();  // the dictionary holds it
    }
    std::string seed = Write(d);
    d->Destroy();
    return {seed};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureInit();
    if (kit::TexDictionary* d = Read(data, size)) {
        std::string once = Write(d);
        d->Destroy();
        kit::TexDictionary* again = Read(reinterpret_cast<const uint8_t*>(once.data()), once.size());
        // Two writings are compared, not a writing with the input, because the input may hold
        // extra bytes that are never written back.
        if (!again || Write(again) != once)
            fuzz::Fail("a written dictionary does not read back the same");
        again->Destroy();
    }
    // Runs for refused input too, so a texture made before the reader gave up is also counted.
    if (kit::LiveObjectCount(kit::ObjectKind::Texture) != 0 || kit::TexDictionary::LiveCount() != 0)
        fuzz::Fail("something read was not released");
    return 0;
}
