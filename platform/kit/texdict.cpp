/*
 * Links textures into an ordered list through pointers kept in the textures themselves, writes
 * that list to a chunk stream and rebuilds it from one. Membership and ownership are tracked
 * apart: m_dict tells which list a texture is in, m_dictHeld whether that list also owns a
 * reference. Writing goes from dictionary to texture to raster, with chunk payloads gathered in
 * memory before they are emitted. Reading follows the same path and checks sizes before it makes
 * pixel storage. The current dictionary and the live count are plain globals without locking.
 */
#include "kit/texdict.h"

#include "kit/chunkscope.h"
#include "kit/engine.h"
#include "kit/plugin.h"
#include "kit/raster.h"
#include "kit/stream.h"
#include "kit/texture.h"

#include <cstring>
#include <new>
#include <vector>

namespace kit {

namespace {
// A borrowed pointer: no reference or ownership goes with it, so TexDictionary::Destroy has to
// clear it.
TexDictionary* g_current = nullptr;
int g_live = 0;

// The smallest texture chunk: its header, a data chunk with no raster and an
// empty extension chunk.
constexpr uint64_t kMinTextureChunk = 12 + 12 + 3 * 4 + 4 + 4 + 5 * 4 + 12;

// Writes width, height, depth, format and level count, then the palette if there is one, then each
// level as a byte count and its pixels. TexReadRaster expects exactly this order. A null raster
// becomes five zeros, which the reader takes as "no raster".
bool TexWriteRaster(Stream& d, const Raster* r)
{
    if (!r)
        return d.WriteInt32(0) && d.WriteInt32(0) && d.WriteInt32(0) && d.WriteUInt32(0) && d.WriteInt32(0);
    // Rasters without pixels of their own (sub-rasters, rendered rasters)
    // are stored as what they show, in 8888.
    if (r->m_levels.empty()) {
        const int32_t w = r->Width(), h = r->Height();
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        if (w < 1 || h < 1 || !RasterReadRgba(r, rgba.data(), w * 4))
            return false;
        for (size_t i = 0; i < rgba.size(); i += 4)
            std::swap(rgba[i], rgba[i + 2]);  // R, G, B, A to the 8888 word's B, G, R, A
        // One level without a palette: 64 by 32 pixels give a byte count of 64 * 32 * 4 = 8192.
        return d.WriteInt32(w) && d.WriteInt32(h) && d.WriteInt32(32) && d.WriteUInt32(uint32_t(kFormat8888)) &&
               d.WriteInt32(1) && d.WriteUInt32(uint32_t(rgba.size())) && d.Write(rgba.data(), rgba.size()) == rgba.size();
    }
    // The kit's own copy of every level and of the palette, read directly,
    // so that a raster its owner holds locked is written whole.
    bool ok = d.WriteInt32(r->Width()) && d.WriteInt32(r->Height()) && d.WriteInt32(r->Depth()) &&
              d.WriteUInt32(uint32_t(r->Format())) && d.WriteInt32(r->NumLevels());
    // Four bytes an entry: 1024 bytes for an 8-bit palette, 64 for a 4-bit one.
    const size_t paletteBytes = (r->Format() & kFormatPal8) ? 256 * 4 : (r->Format() & kFormatPal4) ? 16 * 4 : 0;
    if (ok && paletteBytes)
        ok = r->m_palette.size() == paletteBytes && d.Write(r->m_palette.data(), paletteBytes) == paletteBytes;
    // A level whose stored size differs from stride times height fails the write, because the
    // reader computes the same product and refuses any other count.
    for (int32_t level = 0; ok && level < r->NumLevels(); ++level) {
        const size_t bytes = size_t(RasterLevelStride(*r, level)) * size_t(RasterLevelHeight(*r, level));
        ok = size_t(level) < r->m_levels.size() && r->m_levels[size_t(level)].size() == bytes &&
             d.WriteUInt32(uint32_t(bytes)) && d.Write(r->m_levels[size_t(level)].data(), bytes) == bytes;
    }
    return ok;
}

// Builds the texture chunk from a data chunk followed by the extension. Nothing reaches `out`
// before the last Emit, so a failure in the raster or a plugin leaves no half texture there.
bool TexWriteTexture(Stream& out, const Texture* t)
{
    ChunkBuilder chunk;
    Stream& s = chunk.Payload();
    {
        ChunkBuilder data;
        Stream& d = data.Payload();
        bool ok = d.WriteUInt32(t->FilterMode()) && d.WriteUInt32(t->AddressingU()) &&
                  d.WriteUInt32(t->AddressingV()) && d.WriteString(t->Name()) && d.WriteString(t->MaskName()) &&
                  TexWriteRaster(d, t->GetRaster());
        if (!ok || !data.Emit(&s, ChunkData))
            return false;
    }
    if (!PluginAccess::WriteExtension(ObjectKind::Texture, &s, t))
        return false;
    return chunk.Emit(&out, ChunkTextureNative);
}

// Reads the raster part of a texture's data chunk; *raster stays null for a
// texture without one.
bool TexReadRaster(Stream* s, const char* name, Raster** raster)
{
    *raster = nullptr;
    int32_t width, height, depth, levels;
    uint32_t format;
    if (!s->ReadInt32(&width) || !s->ReadInt32(&height) || !s->ReadInt32(&depth) || !s->ReadUInt32(&format) ||
        !s->ReadInt32(&levels))
        return false;
    // Five zeros are a valid texture without a raster, so this succeeds with *raster still null.
    // It must come before the range check, which refuses a zero width.
    if (width == 0 && height == 0 && depth == 0 && format == 0 && levels == 0)
        return true;
    // These limits keep the size arithmetic below within range. A side of 16384 halves 14 times
    // before it reaches 1, hence at most 15 levels.
    if (width < 1 || height < 1 || width > 16384 || height > 16384 || (format & ~uint32_t(kFormatMask)) ||
        levels < 1 || levels > 15) {
        ReportError("kit stream: texture \"%s\" has a raster of %dx%d, format 0x%x, %d levels", name, width, height,
                    format, levels);
        return false;
    }
    // Describe the raster first, so that its size is checked against the
    // data before any storage is made.
    const int32_t flags = kRasterTexture | int32_t(format);
    Raster* shape = RasterCreate(width, height, depth, flags | kRasterDontAllocate);
    // The raster made must report the very depth, format and level count that were stored, since
    // the level sizes are computed from it and not from the file.
    bool fits = shape && shape->Depth() == depth && shape->Format() == int32_t(format) && shape->NumLevels() == levels;
    // Summed in 64 bits: the palette, then for each level its 4-byte count and its pixels. A
    // single level of stride 16 and height 4 without a palette needs 4 + 64 = 68 bytes.
    uint64_t bytes = (format & kFormatPal8) ? 256 * 4 : (format & kFormatPal4) ? 16 * 4 : 0;
    for (int32_t level = 0; fits && level < levels; ++level)
        bytes += 4 + uint64_t(RasterLevelStride(*shape, level)) * uint64_t(RasterLevelHeight(*shape, level));
    if (shape)
        RasterDestroy(shape);
    if (!fits) {
        ReportError("kit stream: texture \"%s\" has an unsupported raster (%dx%d, depth %d, format 0x%x, %d levels)",
                    name, width, height, depth, format, levels);
        return false;
    }
    // The size has to match exactly; surplus bytes are refused just as missing ones are.
    if (bytes != s->Remaining() || !s->Holds(bytes)) {
        ReportError("kit stream: texture \"%s\" holds %llu bytes of pixels, its raster needs %llu", name,
                    static_cast<unsigned long long>(s->Remaining()), static_cast<unsigned long long>(bytes));
        return false;
    }
    Raster* r = RasterCreate(width, height, depth, flags);
    if (!r) {
        ReportError("kit stream: no raster for texture \"%s\"", name);
        return false;
    }
    bool ok = true;
    const size_t paletteBytes = (format & kFormatPal8) ? 256 * 4 : (format & kFormatPal4) ? 16 * 4 : 0;
    if (paletteBytes) {
        uint8_t* palette = RasterLockPalette(r, kLockWrite);
        // A failed read still goes through the unlock below; only a failed lock skips it.
        ok = palette && s->ReadExact(palette, paletteBytes);
        if (palette)
            RasterUnlockPalette(r);
    }
    for (int32_t level = 0; ok && level < levels; ++level) {
        uint32_t count;
        const size_t want = size_t(RasterLevelStride(*r, level)) * size_t(RasterLevelHeight(*r, level));
        // The count repeats what the raster already implies. It is compared before the read, so
        // the read never runs past the locked level.
        ok = s->ReadUInt32(&count) && count == want;
        if (!ok) {
            ReportError("kit stream: texture \"%s\", level %d: %u bytes, %zu expected", name, level, count, want);
            break;
        }
        uint8_t* pixels = RasterLock(r, level, kLockWrite);
        ok = pixels && s->ReadExact(pixels, want);
        if (pixels)
            RasterUnlock(r);
    }
    // *raster is assigned only on full success, so a caller that gets false has nothing to free.
    if (!ok) {
        RasterDestroy(r);
        return false;
    }
    *raster = r;
    return true;
}

// Reads back what TexWriteTexture wrote. The result carries one reference, the caller's. The inner
// braces end the data chunk's scope before the extension after it is read.
Texture* TexReadTexture(Stream* s)
{
    ChunkScope chunk(s, ChunkTextureNative);
    if (!chunk.Ok()) {
        ReportError("kit stream: damaged texture dictionary entry");
        return nullptr;
    }
    uint32_t filter, addressU, addressV;
    char name[kTextureNameCapacity];
    char mask[kTextureNameCapacity];
    Raster* raster = nullptr;
    {
        ChunkScope data(s, ChunkData);
        if (!data.Ok() || !s->ReadUInt32(&filter) || !s->ReadUInt32(&addressU) || !s->ReadUInt32(&addressV) ||
            !s->ReadString(name, sizeof name) || !s->ReadString(mask, sizeof mask)) {
            ReportError("kit stream: damaged texture in a dictionary");
            return nullptr;
        }
        // Checked here because SetFilterMode takes any value, and the addressing setters would
        // refuse a bad one without this function noticing.
        if (filter > FilterLinearMipLinear || addressU > AddressBorder || addressV > AddressBorder) {
            ReportError("kit stream: texture \"%s\" with filter %u, addressing %u, %u", name, filter, addressU,
                        addressV);
            return nullptr;
        }
        if (!TexReadRaster(s, name, &raster))
            return nullptr;
        // A real raster has already been matched to the chunk's size, so what this catches is data
        // after the five zeros of a texture without one.
        if (s->Remaining() != 0) {
            ReportError("kit stream: texture \"%s\" has bytes past its raster", name);
            RasterDestroy(raster);
            return nullptr;
        }
    }
    // Up to here the raster belongs to this function; once Create succeeds the texture owns it,
    // and t->Destroy() frees both.
    Texture* t = Texture::Create(raster);
    if (!t) {
        RasterDestroy(raster);
        return nullptr;
    }
    t->SetName(name);
    t->SetMaskName(mask);
    t->SetFilterMode(filter);
    t->SetAddressingU(addressU);
    t->SetAddressingV(addressV);
    if (!PluginAccess::ReadExtension(ObjectKind::Texture, s, t)) {
        t->Destroy();
        return nullptr;
    }
    return t;
}
}  // namespace

// The new dictionary is empty and does not become current by itself. Null when memory runs out,
// and then the live count stays as it was.
TexDictionary* TexDictionary::Create()
{
    TexDictionary* d = new (std::nothrow) TexDictionary;
    if (d)
        ++g_live;
    return d;
}

void TexDictionary::Destroy()
{
    if (g_current == this)
        g_current = nullptr;
    // Unlink moves m_first on, which ends the loop. The flag is read first because Unlink clears
    // it, and the release comes last so that a texture freed by it no longer points at this
    // dictionary.
    while (Texture* t = m_first) {
        const bool held = t->m_dictHeld;
        Unlink(t);
        if (held)
            t->Destroy();
    }
    --g_live;
    delete this;
}

void TexDictionary::ReleaseTextures()
{
    // The next pointer is saved because the release may free t. The flag is cleared first so that
    // a later removal does not release again. With two references the texture drops to one and
    // stays listed; with one it is freed and unlinks itself.
    for (Texture* t = m_first; t;) {
        Texture* next = t->m_dictNext;
        if (t->m_dictHeld) {
            t->m_dictHeld = false;
            t->Destroy();  // the last reference takes it out of the list
        }
        t = next;
    }
}

int TexDictionary::LiveCount() { return g_live; }

TexDictionary* TexDictionary::Current() { return g_current; }
void TexDictionary::SetCurrent(TexDictionary* dictionary) { g_current = dictionary; }

// A linear search. AddTexture does not refuse duplicate names, so a later texture of the same name
// stays hidden until the earlier one leaves.
Texture* TexDictionary::FindNamedTexture(const char* name) const
{
    if (!name)
        return nullptr;
    for (Texture* t = m_first; t; t = t->m_dictNext)
        if (std::strcmp(t->Name(), name) == 0)
            return t;
    return nullptr;
}

bool TexDictionary::AddTexture(Texture* texture)
{
    if (!texture)
        return false;
    // Already listed: no second reference is taken and the place in the order stays the same.
    if (texture->m_dict == this)
        return true;
    // Referenced before it leaves the former dictionary, whose reference may be the only one: the
    // count goes 1, 2, 1 instead of reaching 0 and freeing the texture.
    texture->AddRef();
    if (texture->m_dict)
        texture->m_dict->RemoveTexture(texture);
    texture->m_dict = this;
    texture->m_dictHeld = true;
    texture->m_dictPrev = m_last;
    texture->m_dictNext = nullptr;
    if (m_last)
        m_last->m_dictNext = texture;
    else
        m_first = texture;
    m_last = texture;
    ++m_count;
    return true;
}

bool TexDictionary::RemoveTexture(Texture* texture)
{
    if (!texture || texture->m_dict != this)
        return false;
    // Read before Unlink resets it; a texture listed without a held reference is taken out but not
    // released.
    const bool held = texture->m_dictHeld;
    Unlink(texture);
    if (held)
        texture->Destroy();
    return true;
}

// Takes t out of the list without touching its reference count; releasing is left to the caller. t
// must be in this dictionary, since the ends and the count are changed unchecked. Texture::Destroy
// also calls it on the last release.
void TexDictionary::Unlink(Texture* t)
{
    if (t->m_dictPrev)
        t->m_dictPrev->m_dictNext = t->m_dictNext;
    else
        m_first = t->m_dictNext;
    if (t->m_dictNext)
        t->m_dictNext->m_dictPrev = t->m_dictPrev;
    else
        m_last = t->m_dictPrev;
    t->m_dict = nullptr;
    t->m_dictHeld = false;
    t->m_dictPrev = t->m_dictNext = nullptr;
    --m_count;
}

void TexDictionary::ForAllTextures(TextureCallback callback, void* data)
{
    for (Texture* t = m_first; t;) {
        // Saved before the call so that the callback may free t. The callback must leave the
        // following texture listed, as the walk goes on from it.
        Texture* next = t->m_dictNext;
        if (!callback(t, data))
            return;
        t = next;
    }
}

// Writes a data chunk with the count, then the textures in list order, so reading restores the
// order and which of two equal names is found first. The stream is not touched until everything
// has been gathered.
bool TexDictionary::StreamWrite(Stream* stream) const
{
    ChunkBuilder chunk;
    Stream& s = chunk.Payload();
    {
        ChunkBuilder data;
        if (!data.Payload().WriteInt32(m_count) || !data.Emit(&s, ChunkData))
            return false;
    }
    for (const Texture* t = m_first; t; t = t->m_dictNext)
        if (!TexWriteTexture(s, t)) {
            ReportError("kit stream: cannot write texture \"%s\"", t->Name());
            return false;
        }
    return chunk.Emit(stream, ChunkTexDictionary);
}

TexDictionary* TexDictionary::StreamRead(Stream* stream)
{
    FoundChunkScope scope(stream, ChunkTexDictionary);
    if (!scope.Ok()) {
        ReportError("kit stream: texture dictionary of another version");
        return nullptr;
    }
    int32_t count;
    {
        ChunkScope data(stream, ChunkData);
        // The data chunk must hold the count and nothing else.
        if (!data.Ok() || !stream->ReadInt32(&count) || stream->Remaining() != 0) {
            ReportError("kit stream: damaged texture dictionary");
            return nullptr;
        }
    }
    // Bounds the count by the data before anything is created: a texture chunk takes at least 76
    // bytes, so 1000 textures need 76000. The sign is tested first because a negative count would
    // turn huge in the unsigned product.
    if (count < 0 || uint64_t(count) * kMinTextureChunk > stream->Remaining()) {
        ReportError("kit stream: texture dictionary of %d textures", count);
        return nullptr;
    }
    TexDictionary* dict = Create();
    if (!dict)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Texture* t = TexReadTexture(stream);
        if (!t) {
            // The textures read so far have only the dictionary's reference, so this frees them
            // too.
            dict->Destroy();
            return nullptr;
        }
        dict->AddTexture(t);
        t->Destroy();  // the dictionary's reference is the texture's one
    }
    return dict;
}

}  // namespace kit
