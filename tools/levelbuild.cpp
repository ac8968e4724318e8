/*
 * Turns the text of a level into a kit world, and registers the data blocks that hang extra words
 * on world sectors, geometries and materials. ParseLevel hands each line to a Parser, which
 * collects settings, materials and oriented faces in a Level; LevelToWorld makes triangles,
 * normals, baked colours and texture coordinates of them for the kit. During that build AssignWord
 * stores each triangle's word in its sector's block, so RegisterSectorWords has to come first or
 * the words are dropped. The read, write and size callbacks of a block describe one layout and
 * must change together.
 */
#include "levelbuild.h"

#include "kit/collision.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/material.h"
#include "kit/memory.h"
#include "kit/plugin.h"
#include "kit/stream.h"
#include "kit/texture.h"
#include "kit/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace levelbuild {

using kit::V3d;

// ---------------------------------------------------------------------------
// The sector data plug-in

namespace {

int32_t g_wordsOffset = -1;

// Null stands for an empty array as well as for a failed allocation, so callers tell the two apart
// by the count. The zeros matter: they are what remains when a stream carries no words for the
// object.
uint32_t* Zeroed(int n) { return n > 0 ? static_cast<uint32_t*>(kit::Calloc(size_t(n), 4)) : nullptr; }

// Sizes both arrays by the sector's counts, which must therefore be settled before the block is
// constructed. A null array is accepted only where its count is 0.
bool WordsConstruct(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* s = static_cast<kit::WorldSector*>(o);
    auto* b = static_cast<SectorWords*>(o->PluginData(off));
    b->triangleWords = Zeroed(s->TriangleCount());
    b->vertexWords = Zeroed(s->VertexCount());
    return (b->triangleWords || s->TriangleCount() == 0) && (b->vertexWords || s->VertexCount() == 0);
}

// Serves geometries too (see RegisterGeometryWords). That works because it touches only the
// SectorWords block and never asks the host for its counts.
void WordsDestroy(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* b = static_cast<SectorWords*>(o->PluginData(off));
    kit::Free(b->triangleWords);
    kit::Free(b->vertexWords);
    b->triangleWords = b->vertexWords = nullptr;
}

// A format word (negative: nothing follows), then T triangle words and V
// vertex words; the counts are the sector's and the length must agree.
bool WordsRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    auto* sector = static_cast<kit::WorldSector*>(o);
    auto* b = static_cast<SectorWords*>(o->PluginData(off));
    int32_t format;
    if (!s->ReadInt32(&format))
        return false;
    // The arrays are left alone and keep the zeros from WordsConstruct; the length is not looked
    // at in this case.
    if (format < 0)
        return true;
    // Worked out in 64 bits so that large counts cannot wrap round to a matching length. With 100
    // triangles and 80 vertices the block must be 4 + 4 * 180 = 724 bytes long.
    if (int64_t(length) != 4 + 4 * (int64_t(sector->TriangleCount()) + sector->VertexCount()))
        return false;
    return s->ReadUInt32s(b->triangleWords, size_t(sector->TriangleCount())) &&
           s->ReadUInt32s(b->vertexWords, size_t(sector->VertexCount()));
}

// Format 0 tells WordsRead that words follow; the triangle words go first because that is the
// order it reads them in.
bool WordsWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* sector = static_cast<const kit::WorldSector*>(o);
    auto* b = static_cast<const SectorWords*>(o->PluginData(off));
    return s->WriteInt32(0) && s->WriteUInt32s(b->triangleWords, size_t(sector->TriangleCount())) &&
           s->WriteUInt32s(b->vertexWords, size_t(sector->VertexCount()));
}

// Has to equal the bytes WordsWrite puts out, since WordsRead turns down a block with words of any
// other length.
int32_t WordsSize(const kit::PluginHost* o, int32_t, int32_t)
{
    auto* sector = static_cast<const kit::WorldSector*>(o);
    return 4 + 4 * (sector->TriangleCount() + sector->VertexCount());
}
}  // namespace

// Returns the block's offset, or -1 when either step fails: the stream callbacks count as attached
// only when their registration reports the same offset as the block's. Unlike the geometry's
// registration, this one passes no copy callback.
int32_t RegisterSectorWords()
{
    int32_t off = kit::RegisterPlugin(kit::ObjectKind::WorldSector, sizeof(SectorWords), kSectorDataId,
                                      WordsConstruct, WordsDestroy, nullptr);
    if (off < 0 || kit::RegisterPluginStream(kit::ObjectKind::WorldSector, kSectorDataId, WordsRead, WordsWrite,
                                             WordsSize) != off)
        return g_wordsOffset = -1;
    return g_wordsOffset = off;
}

// Looks the offset up on each call and gives null while the plug-in is not registered, so callers
// have to test the result.
SectorWords* Words(kit::PluginHost* sector)
{
    int32_t off = kit::GetPluginOffset(kit::ObjectKind::WorldSector, kSectorDataId);
    return off >= 0 ? static_cast<SectorWords*>(sector->PluginData(off)) : nullptr;
}

// ---------------------------------------------------------------------------
// The geometry data plug-in: the same block, sized by the geometry's counts.

namespace {
int GeometryTriangles(const kit::PluginHost* o) { return static_cast<const kit::Geometry*>(o)->TriangleCount(); }
int GeometryVertices(const kit::PluginHost* o) { return static_cast<const kit::Geometry*>(o)->VertexCount(); }

// Follows WordsConstruct, with the geometry's counts: a null array is a failure unless there is
// nothing to store.
bool GeometryWordsConstruct(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* b = static_cast<SectorWords*>(o->PluginData(off));
    b->triangleWords = Zeroed(GeometryTriangles(o));
    b->vertexWords = Zeroed(GeometryVertices(o));
    return (b->triangleWords || GeometryTriangles(o) == 0) && (b->vertexWords || GeometryVertices(o) == 0);
}

// Copies into the arrays the destination already owns, so the two objects never share memory. An
// array is skipped when the counts differ or either side has none; the destination then keeps its
// own words, and the copy still reports success.
bool GeometryWordsCopy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t off, int32_t)
{
    auto* d = static_cast<SectorWords*>(dst->PluginData(off));
    auto* s = static_cast<const SectorWords*>(src->PluginData(off));
    if (d->triangleWords && s->triangleWords && GeometryTriangles(dst) == GeometryTriangles(src))
        std::memcpy(d->triangleWords, s->triangleWords, size_t(GeometryTriangles(src)) * 4);
    if (d->vertexWords && s->vertexWords && GeometryVertices(dst) == GeometryVertices(src))
        std::memcpy(d->vertexWords, s->vertexWords, size_t(GeometryVertices(src)) * 4);
    return true;
}

// Keeps the rules of WordsRead: a negative format leaves the words as they are, and otherwise the
// length must match the geometry's counts exactly.
bool GeometryWordsRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    auto* b = static_cast<SectorWords*>(o->PluginData(off));
    int32_t format;
    if (!s->ReadInt32(&format))
        return false;
    if (format < 0)
        return true;
    if (int64_t(length) != 4 + 4 * (int64_t(GeometryTriangles(o)) + GeometryVertices(o)))
        return false;
    return s->ReadUInt32s(b->triangleWords, size_t(GeometryTriangles(o))) &&
           s->ReadUInt32s(b->vertexWords, size_t(GeometryVertices(o)));
}

bool GeometryWordsWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* b = static_cast<const SectorWords*>(o->PluginData(off));
    return s->WriteInt32(0) && s->WriteUInt32s(b->triangleWords, size_t(GeometryTriangles(o))) &&
           s->WriteUInt32s(b->vertexWords, size_t(GeometryVertices(o)));
}

// Has to stay in step with GeometryWordsWrite and with the length test in GeometryWordsRead.
int32_t GeometryWordsSize(const kit::PluginHost* o, int32_t, int32_t)
{
    return 4 + 4 * (GeometryTriangles(o) + GeometryVertices(o));
}

// The material plug-in: three words, and the animated-material record.
bool MaterialDataConstruct(kit::PluginHost* o, int32_t off, int32_t)
{
    *static_cast<MaterialData*>(o->PluginData(off)) = MaterialData{};
    return true;
}

bool MaterialDataCopy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t off, int32_t)
{
    *static_cast<MaterialData*>(dst->PluginData(off)) = *static_cast<const MaterialData*>(src->PluginData(off));
    return true;
}

// A NUL-terminated string into a buffer of `size` bytes; false when it does
// not fit or the stream ends first.
bool ReadCString(kit::Stream* s, char* out, size_t size)
{
    // The terminator takes one of the `size` bytes, so a buffer of 32 holds at most 31 characters.
    // Reading a byte at a time leaves the stream right behind the terminator, where the next field
    // starts.
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = 0;
        if (!s->ReadExact(&c, 1))
            return false;
        out[i] = char(c);
        if (c == 0)
            return true;
    }
    return false;
}

bool WriteCString(kit::Stream* s, const char* text)
{
    // The terminator is written too, as it is the only thing that tells ReadCString where the text
    // ends.
    const size_t n = std::strlen(text) + 1;
    return s->Write(text, n) == n;
}

// The flags come first because they decide whether the record follows. For a material that is not
// animated the names and autoPlay are not in the stream and keep the values they had.
bool MaterialDataRead(kit::Stream* s, int32_t, kit::PluginHost* o, int32_t off, int32_t)
{
    auto* m = static_cast<MaterialData*>(o->PluginData(off));
    if (!s->ReadUInt32(&m->flags) || !s->ReadInt32(&m->sourceBlend) || !s->ReadInt32(&m->destinationBlend))
        return false;
    if (!(m->flags & kMaterialAnimated))
        return true;
    return ReadCString(s, m->recordName, sizeof m->recordName) &&
           ReadCString(s, m->textureId, sizeof m->textureId) && s->ReadInt32(&m->autoPlay);
}

bool MaterialDataWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* m = static_cast<const MaterialData*>(o->PluginData(off));
    if (!s->WriteUInt32(m->flags) || !s->WriteInt32(m->sourceBlend) || !s->WriteInt32(m->destinationBlend))
        return false;
    if (!(m->flags & kMaterialAnimated))
        return true;
    return WriteCString(s, m->recordName) && WriteCString(s, m->textureId) && s->WriteInt32(m->autoPlay);
}

// Counts what MaterialDataWrite puts out: three words of 4 bytes, then for an animated material
// both strings with their terminators and autoPlay. A record name "fire" with the texture id "t1"
// gives 12 + 5 + 3 + 4 = 24.
int32_t MaterialDataSize(const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* m = static_cast<const MaterialData*>(o->PluginData(off));
    if (!(m->flags & kMaterialAnimated))
        return 12;
    return int32_t(12 + std::strlen(m->recordName) + 1 + std::strlen(m->textureId) + 1 + 4);
}
}  // namespace

// WordsDestroy is shared with the sectors, as both hosts hold the same SectorWords block. The
// result is the offset, or -1 when the block or its stream callbacks could not be registered.
int32_t RegisterGeometryWords()
{
    int32_t off = kit::RegisterPlugin(kit::ObjectKind::Geometry, sizeof(SectorWords), kGeometryDataId,
                                      GeometryWordsConstruct, WordsDestroy, GeometryWordsCopy);
    if (off < 0 || kit::RegisterPluginStream(kit::ObjectKind::Geometry, kGeometryDataId, GeometryWordsRead,
                                             GeometryWordsWrite, GeometryWordsSize) != off)
        return -1;
    return off;
}

SectorWords* GeometryWords(kit::PluginHost* geometry)
{
    int32_t off = kit::GetPluginOffset(kit::ObjectKind::Geometry, kGeometryDataId);
    return off >= 0 ? static_cast<SectorWords*>(geometry->PluginData(off)) : nullptr;
}

// No destroy callback is passed because MaterialData holds its strings in arrays of its own and
// allocates nothing. For the same reason MaterialDataCopy can be a plain assignment.
int32_t RegisterMaterialData()
{
    int32_t off = kit::RegisterPlugin(kit::ObjectKind::Material, sizeof(MaterialData), kMaterialDataId,
                                      MaterialDataConstruct, nullptr, MaterialDataCopy);
    if (off < 0 || kit::RegisterPluginStream(kit::ObjectKind::Material, kMaterialDataId, MaterialDataRead,
                                             MaterialDataWrite, MaterialDataSize) != off)
        return -1;
    return off;
}

MaterialData* GetMaterialData(kit::PluginHost* material)
{
    int32_t off = kit::GetPluginOffset(kit::ObjectKind::Material, kMaterialDataId);
    return off >= 0 ? static_cast<MaterialData*>(material->PluginData(off)) : nullptr;
}

// Does nothing, and reports nothing, for a null material or while the material plug-in is not
// registered, so RegisterMaterialData has to be called before this.
void SetAnimatedMaterial(kit::PluginHost* material, const char* name, const char* textureId, int32_t autoPlay)
{
    MaterialData* m = material ? GetMaterialData(material) : nullptr;
    if (!m)
        return;
    // snprintf cuts a name that is too long and still terminates it, which the strlen calls in
    // MaterialDataSize and WriteCString depend on.
    std::snprintf(m->recordName, sizeof m->recordName, "%s", name);
    std::snprintf(m->textureId, sizeof m->textureId, "%s", textureId);
    m->autoPlay = autoPlay;
    // Or-ed in so that the other flags survive. This bit is what makes the write and size
    // callbacks include the record.
    m->flags |= kMaterialAnimated;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {
// How one face is to be made. `material` is an index into the level's materials, so the default 0
// means the first one, or the white material LevelToWorld supplies when the level defines none.
// `logical` becomes the low 8 bits of the triangle word.
struct Surface {
    int material = 0;
    int logical = 0;
    uint32_t billboards = 0;  // bits 8-23 of the triangle word
    bool open = false;
    float cells = 0.0f;  // quadrilaterals cut into cells of at most this side; 0: whole
};

// One solid's faces by name, before they are laid out.
struct Solid {
    // Options makes an entry for each name the statement allows. The builders fetch faces with
    // at(), which throws on a missing name, so a statement's name list must cover each face it
    // builds.
    std::map<std::string, Surface> faces;
    Surface all;
};

// A face is cut into at most this many cells along each side.
constexpr int kMaxCellsPerSide = 256;

// Reads one statement at a time into the Level. The checks return false once they have written the
// error, so they chain with && and the first failure ends the statement. Values stored before the
// failure stay in the Level.
class Parser {
public:
    Parser(Level* level, std::string* error) : m_level(level), m_error(error) {}

    // Needs at least one token; ParseLevel passes over blank lines. The tokens are kept by
    // pointer, not copied, so they are good only while this call runs.
    bool Line(int number, const std::vector<std::string>& t)
    {
        m_line = number;
        m_tokens = &t;
        const std::string& k = t[0];
        if (k == "origin")
            return Count(4) && Real(1, &m_level->origin.x) && Real(2, &m_level->origin.y) &&
                   Real(3, &m_level->origin.z);
        if (k == "sector_triangles")
            return Count(2) && Int(1, 1, 1 << 20, &m_level->sectorTriangles);
        if (k == "sector_size")
            return Count(2) && Real(1, &m_level->sectorSize) &&
                   Check(m_level->sectorSize == 0 || m_level->sectorSize >= kMinSectorSize,
                         "a sector size of 0 (no limit) or at least 10");
        if (k == "uv_scale")
            return Count(2) && Real(1, &m_level->uvScale) && Check(m_level->uvScale > 0, "a scale of 0 or less");
        if (k == "prelit")
            return PrelitLine();
        if (k == "sunlight")
            return SunlightLine();
        if (k == "material")
            return MaterialLine();
        if (k == "box" || k == "room")
            return BoxLine(k == "room");
        if (k == "wall")
            return WallLine();
        if (k == "ramp")
            return RampLine();
        if (k == "steps")
            return StepsLine();
        return Fail("unknown statement \"" + k + "\"");
    }

private:
    bool Fail(const std::string& what)
    {
        *m_error = "line " + std::to_string(m_line) + ": " + what;
        return false;
    }
    bool Check(bool ok, const char* what) { return ok || Fail(what); }
    // `n` includes the statement's own word, so Count(4) asks for three values; the message takes
    // one off both numbers to speak of values alone.
    bool Count(size_t n)
    {
        return m_tokens->size() == n ||
               Fail((*m_tokens)[0] + " takes " + std::to_string(n - 1) + " values, not " +
                    std::to_string(m_tokens->size() - 1));
    }
    bool AtLeast(size_t n)
    {
        return m_tokens->size() >= n || Fail((*m_tokens)[0] + " takes at least " + std::to_string(n - 1) + " values");
    }
    // The whole token has to be a number: "12x" fails because strtof stops at the x. The isfinite
    // test turns away "nan", "inf" and values beyond a float such as 1e50.
    bool Real(size_t i, float* out)
    {
        const std::string& s = (*m_tokens)[i];
        char* end = nullptr;
        float v = std::strtof(s.c_str(), &end);
        if (s.empty() || *end || !std::isfinite(v))
            return Fail("\"" + s + "\" is not a number");
        *out = v;
        return true;
    }
    // An overflowing number needs no test of its own: strtol clamps it to the ends of long, which
    // lie outside the ranges asked for here. A token such as "1.5" fails at its point.
    bool Int(size_t i, long lo, long hi, int* out)
    {
        const std::string& s = (*m_tokens)[i];
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end || v < lo || v > hi)
            return Fail("\"" + s + "\" is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        *out = int(v);
        return true;
    }
    bool Reals(size_t first, size_t n, float* out)
    {
        for (size_t i = 0; i < n; ++i)
            if (!Real(first + i, &out[i]))
                return false;
        return true;
    }
    // Only materials from earlier lines are found, so a level has to define a material above the
    // solids that use it.
    bool FindMaterial(const std::string& name, int* out)
    {
        for (size_t i = 0; i < m_level->materials.size(); ++i)
            if (m_level->materials[i].name == name) {
                *out = int(i);
                return true;
            }
        return Fail("no material \"" + name + "\"");
    }

    bool PrelitLine()
    {
        int c[4];
        if (!Count(5))
            return false;
        for (int i = 0; i < 4; ++i)
            if (!Int(size_t(1 + i), 0, 255, &c[i]))
                return false;
        m_level->prelit = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
        return true;
    }

    // sunlight R G B DX DY DZ: a sun of that colour shining along (DX, DY, DZ).
    bool SunlightLine()
    {
        int c[3];
        kit::V3d d;
        if (!Count(7))
            return false;
        for (int i = 0; i < 3; ++i)
            if (!Int(size_t(1 + i), 0, 255, &c[i]))
                return false;
        if (!Real(4, &d.x) || !Real(5, &d.y) || !Real(6, &d.z))
            return false;
        // BakedColour divides by this length and takes 0 to mean that there is no sun. The
        // direction is stored as given, not normalised.
        if (!Check(kit::V3dLength(d) > 0.0f, "a direction of length 0"))
            return false;
        m_level->sunColour = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255};
        m_level->sunDirection = d;
        return true;
    }

    bool MaterialLine()
    {
        if (m_tokens->size() != 6 && m_tokens->size() != 7)
            return Fail("material takes a name, red, green, blue, alpha and an optional texture");
        LevelMaterial m;
        m.name = (*m_tokens)[1];
        // FindMaterial stops at the first match, so a second material of the same name could never
        // be reached.
        for (const LevelMaterial& other : m_level->materials)
            if (other.name == m.name)
                return Fail("material \"" + m.name + "\" is already defined");
        int c[4];
        for (int i = 0; i < 4; ++i)
            if (!Int(size_t(2 + i), 0, 255, &c[i]))
                return false;
        m.color = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
        if (m_tokens->size() == 7) {
            m.texture = (*m_tokens)[6];
            if (m.texture.size() > kit::kMaxStreamString)
                return Fail("texture name longer than 255 bytes");
        }
        m_level->materials.push_back(m);
        return true;
    }

    // Options from token `first` on: material NAME, logical N, cells S,
    // open FACE, billboards FACE KIND VARIANT SEED, or FACE NAME N for one
    // of `names`.
    bool Options(size_t first, const std::vector<std::string>& names, bool openable, Solid* solid)
    {
        // Collects the options first and combines them per face after the loop, so their order on
        // the line does not matter; when one is repeated the last wins. Each branch also asks for
        // enough tokens, so an option short of its values falls through to the error at the end.
        const auto& t = *m_tokens;
        std::map<std::string, Surface> overrides;
        std::map<std::string, bool> opened;
        std::map<std::string, uint32_t> billboards;
        for (size_t i = first; i < t.size();) {
            const std::string& k = t[i];
            if (k == "material" && i + 1 < t.size()) {
                if (!FindMaterial(t[i + 1], &solid->all.material))
                    return false;
                i += 2;
            } else if (k == "logical" && i + 1 < t.size()) {
                if (!Int(i + 1, 0, 255, &solid->all.logical))
                    return false;
                i += 2;
            } else if (k == "cells" && i + 1 < t.size()) {
                if (!Real(i + 1, &solid->all.cells) || !Check(solid->all.cells >= 1.0f, "cells smaller than 1"))
                    return false;
                i += 2;
            } else if (k == "billboards" && i + 4 < t.size()) {
                int kind = 0, variant = 0, seed = 0;
                if (!Named(t[i + 1], names) || !Int(i + 2, 0, 255, &kind) || !Int(i + 3, 0, 7, &variant) ||
                    !Int(i + 4, 0, 31, &seed))
                    return false;
                // The fields sit side by side above the logical byte: kind in bits 8-15, seed in
                // 16-20, variant in 21-23, which is why the ranges stop at 255, 31 and 7. Kind 3,
                // variant 2, seed 5 gives 0x300 + 0x400000 + 0x50000 = 0x450300.
                billboards[t[i + 1]] = uint32_t(kind) << 8 | uint32_t(seed) << 16 | uint32_t(variant) << 21;
                i += 5;
            } else if (k == "open" && openable && i + 1 < t.size()) {
                if (!Named(t[i + 1], names))
                    return false;
                opened[t[i + 1]] = true;
                i += 2;
            } else if (std::find(names.begin(), names.end(), k) != names.end() && i + 2 < t.size()) {
                // An override replaces the material and the logical number together; neither is
                // taken from the solid's general options.
                Surface s;
                if (!FindMaterial(t[i + 1], &s.material) || !Int(i + 2, 0, 255, &s.logical))
                    return false;
                overrides[k] = s;
                i += 3;
            } else {
                return Fail("unknown or incomplete option \"" + k + "\"");
            }
        }
        // After "material brick logical 3 top roof 7" the top is roof with 7 and the remaining
        // faces are brick with 3. Openings and billboards go by face name whether or not the face
        // has an override, while the cell size is the same for the whole solid.
        for (const std::string& n : names) {
            Surface s = overrides.count(n) ? overrides[n] : solid->all;
            s.open = opened.count(n) > 0;
            s.billboards = billboards.count(n) ? billboards[n] : 0;
            s.cells = solid->all.cells;
            solid->faces[n] = s;
        }
        return true;
    }
    bool Named(const std::string& face, const std::vector<std::string>& names)
    {
        return std::find(names.begin(), names.end(), face) != names.end() || Fail("no face \"" + face + "\" here");
    }

    // Adds a face oriented away from `centre` (towards it when `inward`).
    void Face(const V3d* c, int n, const Surface& s, const V3d& centre, bool inward)
    {
        if (s.open)
            return;
        LevelFace f;
        f.cornerCount = n;
        for (int i = 0; i < n; ++i)
            f.corners[i] = c[i];
        // The cross product points along the face's normal and is twice the triangle's area long.
        // For a quadrilateral both halves are added, so the sum stands for the whole face.
        V3d normal = kit::V3dCross(c[1] - c[0], c[2] - c[0]);
        if (n == 4)
            normal = normal + kit::V3dCross(c[2] - c[0], c[3] - c[0]);
        // Written as "not greater" so that a length that is not a number is dropped as well.
        if (!(kit::V3dLength(normal) > 0.0f))
            return;  // no area
        V3d mid{};
        for (int i = 0; i < n; ++i)
            mid = mid + c[i] * (1.0f / float(n));
        bool away = kit::V3dDot(normal, mid - centre) > 0.0f;
        // Reversing the corners turns the face round: 0 1 2 3 becomes 3 2 1 0, and a triangle
        // keeps its middle corner. Callers may therefore list corners in either direction, as long
        // as they go round the edge and `centre` lies on the inner side.
        if (away == inward)
            for (int i = 0; i < n / 2; ++i)
                std::swap(f.corners[i], f.corners[n - 1 - i]);
        f.material = s.material;
        f.logical = s.logical;
        f.billboards = s.billboards;
        // Triangles are stored whole, even when the solid asks for cells.
        if (n != 4 || !(s.cells > 0.0f)) {
            m_level->faces.push_back(f);
            return;
        }
        // Cells of the quadrilateral, corners in the face's order.
        const V3d* q = f.corners;
        // An edge 10 long with cells of 4 gives ceil(2.5) = 3 cells. Past kMaxCellsPerSide the
        // count stops and the cells grow larger than asked. The limit is tested on the float,
        // because converting a value too large for an int is undefined.
        auto count = [&](const V3d& a, const V3d& b) {
            const float cells = std::ceil(kit::V3dLength(b - a) / s.cells);
            return cells < 1.0f ? 1 : cells > float(kMaxCellsPerSide) ? kMaxCellsPerSide : int(cells);
        };
        // Opposite edges may differ in length; the one needing more cells decides for both, since
        // the grid has the same number of columns and rows throughout.
        const int nu = std::max(count(q[0], q[1]), count(q[3], q[2]));
        const int nv = std::max(count(q[0], q[3]), count(q[1], q[2]));
        // Goes the same fraction along edges 0-1 and 3-2, then blends between the two points.
        // Neighbouring cells work out a shared corner from the same i and j, so it comes out
        // identical and no crack opens.
        auto at = [&](int i, int j) {
            const float a = float(i) / float(nu), b = float(j) / float(nv);
            return kit::V3dLerp(kit::V3dLerp(q[0], q[1], a), kit::V3dLerp(q[3], q[2], a), b);
        };
        LevelFace cell = f;
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                // The corners go round the cell as q goes round the face, so each cell keeps the
                // orientation settled above.
                cell.corners[0] = at(i, j);
                cell.corners[1] = at(i + 1, j);
                cell.corners[2] = at(i + 1, j + 1);
                cell.corners[3] = at(i, j + 1);
                m_level->faces.push_back(cell);
            }
    }

    // Builds the sides of an upright box from its lowest and highest corners, which must already
    // be sorted. `inward` turns the faces to the middle, as a room needs.
    void BoxFaces(const V3d& lo, const V3d& hi, const Solid& solid, bool inward, bool withBottom = true)
    {
        V3d centre = (lo + hi) * 0.5f;
        // Bit 0 of the index picks x, bit 1 y and bit 2 z, a set bit meaning the high end: corner
        // 6 is lo.x, hi.y, hi.z.
        auto corner = [&](int i) { return V3d{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}; };
        struct Side {
            const char* name;
            int c[4];
        };
        // Each row goes round its side without crossing over; the sense of turning is free, since
        // Face corrects it. West is the high x side and north the high z side, in agreement with
        // Direction.
        static const Side kSides[6] = {{"top", {2, 3, 7, 6}},   {"bottom", {0, 1, 5, 4}}, {"north", {4, 5, 7, 6}},
                                       {"south", {0, 1, 3, 2}}, {"west", {1, 3, 7, 5}},   {"east", {0, 2, 6, 4}}};
        for (const Side& side : kSides) {
            if (!withBottom && std::strcmp(side.name, "bottom") == 0)
                continue;
            V3d c[4] = {corner(side.c[0]), corner(side.c[1]), corner(side.c[2]), corner(side.c[3])};
            Face(c, 4, solid.faces.at(side.name), centre, inward);
        }
    }

    // Takes any two opposite corners and sorts them axis by axis: 10 0 5 and 0 3 -5 become lo (0,
    // 0, -5) and hi (10, 3, 5). BoxFaces and the ramp and step code rely on this order.
    bool Corners(size_t first, V3d* lo, V3d* hi)
    {
        float v[6];
        if (!Reals(first, 6, v))
            return false;
        *lo = {std::fmin(v[0], v[3]), std::fmin(v[1], v[4]), std::fmin(v[2], v[5])};
        *hi = {std::fmax(v[0], v[3]), std::fmax(v[1], v[4]), std::fmax(v[2], v[5])};
        return true;
    }

    // +z north, -z south, +x west, -x east: the compass as the level is seen
    // (facing north, +x lies on the left of the picture).
    bool Direction(size_t i, int* axis, int* sign)
    {
        // The axis is 0 for x and 2 for z; the sign is 1 where the coordinate grows in the named
        // direction.
        const std::string& d = (*m_tokens)[i];
        if (d == "east" || d == "west" || d == "north" || d == "south") {
            *axis = (d == "east" || d == "west") ? 0 : 2;
            *sign = (d == "west" || d == "north") ? 1 : -1;
            return true;
        }
        return Fail("\"" + d + "\" is not a direction (north, south, east or west)");
    }

    // Must hold each name in BoxFaces' table, which looks the faces up by these words.
    const std::vector<std::string> kCompass = {"top", "bottom", "north", "south", "east", "west"};

    bool BoxLine(bool room)
    {
        V3d lo, hi;
        Solid solid;
        // Both may leave faces out: a room its open sides, a box lying on a
        // floor (a bed a centimetre high) its upright sides, which would
        // otherwise draw as a dark line round it wherever the sun leaves them.
        if (!AtLeast(7) || !Corners(1, &lo, &hi) || !Options(7, kCompass, true, &solid))
            return false;
        BoxFaces(lo, hi, solid, room);
        return true;
    }

    bool WallLine()
    {
        // wall X0 Z0 X1 Z1 Y0 Y1 THICKNESS
        float v[7];
        Solid solid;
        static const std::vector<std::string> kNames = {"top", "bottom", "sides", "ends"};
        if (!AtLeast(8) || !Reals(1, 7, v) || !Options(8, kNames, false, &solid))
            return false;
        // The two given points lie on the wall's centre line, in x and z; the wall may run at any
        // angle.
        float dx = v[2] - v[0], dz = v[3] - v[1];
        float len = std::sqrt(dx * dx + dz * dz);
        if (!(len > 0.0f) || !(v[6] > 0.0f))
            return Fail("a wall needs a length and a thickness");
        float y0 = std::fmin(v[4], v[5]), y1 = std::fmax(v[4], v[5]);
        // Half the thickness at right angles to the wall. From (0, 0) to (10, 0) with thickness 2
        // it is (0, 0, 1), so the base spans z -1 to 1.
        V3d side{-dz / len * v[6] * 0.5f, 0.0f, dx / len * v[6] * 0.5f};
        V3d p0{v[0], 0, v[1]}, p1{v[2], 0, v[3]};
        V3d base[4] = {p0 - side, p1 - side, p1 + side, p0 + side};
        V3d low[4], high[4];
        for (int i = 0; i < 4; ++i) {
            low[i] = {base[i].x, y0, base[i].z};
            high[i] = {base[i].x, y1, base[i].z};
        }
        V3d centre = (p0 + p1) * 0.5f;
        centre.y = (y0 + y1) * 0.5f;
        Face(high, 4, solid.faces.at("top"), centre, false);
        Face(low, 4, solid.faces.at("bottom"), centre, false);
        // Edges 0-1 and 2-3 of the base run along the wall and are its sides; edges 1-2 and 3-0
        // cross it and are its ends.
        for (int i = 0; i < 4; ++i) {
            int j = (i + 1) % 4;
            V3d q[4] = {low[i], low[j], high[j], high[i]};
            Face(q, 4, solid.faces.at(i % 2 == 0 ? "sides" : "ends"), centre, false);
        }
        return true;
    }

    bool RampLine()
    {
        // ramp X0 Y0 Z0 X1 Y1 Z1 DIR: rises from Y0 to Y1 towards DIR.
        V3d lo, hi;
        int axis, sign;
        Solid solid;
        static const std::vector<std::string> kNames = {"slope", "bottom", "north", "south", "east", "west"};
        if (!AtLeast(8) || !Corners(1, &lo, &hi) || !Direction(7, &axis, &sign) || !Options(8, kNames, false, &solid))
            return false;
        // Corners of the base; `high(c)` says whether a corner is on the high side.
        auto along = [&](const V3d& p) { return axis == 0 ? p.x : p.z; };
        // Compared for exact equality below, which holds because the base corners copy lo and hi
        // unchanged.
        float highEdge = sign > 0 ? (axis == 0 ? hi.x : hi.z) : (axis == 0 ? lo.x : lo.z);
        V3d base[4] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}};
        V3d top[4];
        // Only the two corners on the high edge are lifted; on the low edge top and base stay the
        // same points. As Corners has sorted the heights, the ramp rises towards DIR even when Y0
        // is the greater.
        for (int i = 0; i < 4; ++i) {
            top[i] = base[i];
            if (along(base[i]) == highEdge)
                top[i].y = hi.y;
        }
        // The middle of the bounding box lies on the slope itself, where Face could not tell
        // inside from outside. For x 0 to 8, y 0 to 4, rising west, it moves from (4, 2) to (6,
        // 1), and the slope there is at height 3.
        V3d centre = (lo + hi) * 0.5f;
        // Pull the centre towards the high side, inside the wedge.
        if (axis == 0)
            centre.x = (centre.x + highEdge) * 0.5f;
        else
            centre.z = (centre.z + highEdge) * 0.5f;
        centre.y = lo.y + (hi.y - lo.y) * 0.25f;
        Face(base, 4, solid.faces.at("bottom"), centre, false);
        Face(top, 4, solid.faces.at("slope"), centre, false);
        // The four sides: bottom edge i..j; a side is a quadrilateral, a
        // triangle, or nothing on the low end.
        static const char* kSideNames[4] = {"south", "west", "north", "east"};
        for (int i = 0; i < 4; ++i) {
            int j = (i + 1) % 4;
            V3d q[4] = {base[i], base[j], top[j], top[i]};
            // Collects the distinct corners of the side. The low end has two and makes no face, a
            // flank has three. The high end has four, and the n < 3 test keeps the fourth from
            // being written past the array.
            V3d tri[3];
            int n = 0;
            for (const V3d& p : q) {
                bool dup = false;
                for (int k = 0; k < n; ++k)
                    dup = dup || (tri[k] == p);
                if (!dup && n < 3)
                    tri[n++] = p;
            }
            // True only when both upper corners were lifted, which is the high end.
            bool quad = !(top[i] == base[i]) && !(top[j] == base[j]);
            if (quad)
                Face(q, 4, solid.faces.at(kSideNames[i]), centre, false);
            else if (n == 3)
                Face(tri, 3, solid.faces.at(kSideNames[i]), centre, false);
        }
        return true;
    }

    bool StepsLine()
    {
        // steps X0 Y0 Z0 X1 Y1 Z1 DIR COUNT: COUNT boxes rising towards DIR.
        V3d lo, hi;
        int axis, sign, count;
        Solid solid;
        if (!AtLeast(9) || !Corners(1, &lo, &hi) || !Direction(7, &axis, &sign) || !Int(8, 1, 1000, &count) ||
            !Options(9, kCompass, false, &solid))
            return false;
        float start = axis == 0 ? lo.x : lo.z, end = axis == 0 ? hi.x : hi.z;
        // Step i covers the i-th share of the run, counted from the low end. For x 0 to 20, y 0 to
        // 8 and 4 steps, step 0 lies at x 0 to 5 going west but at 15 to 20 going east, and is 2
        // high either way.
        for (int i = 0; i < count; ++i) {
            float a = float(i) / float(count), b = float(i + 1) / float(count);
            float s0 = sign > 0 ? start + (end - start) * a : end - (end - start) * b;
            float s1 = sign > 0 ? start + (end - start) * b : end - (end - start) * a;
            V3d l = lo, h = hi;
            // Each box stands on lo.y and reaches its own height, so the last one ends at hi.y and
            // no step hangs in the air.
            h.y = lo.y + (hi.y - lo.y) * b;
            if (axis == 0) {
                l.x = s0;
                h.x = s1;
            } else {
                l.z = s0;
                h.z = s1;
            }
            // Made without bottoms, and facing outwards.
            BoxFaces(l, h, solid, false, false);
        }
        return true;
    }

    Level* m_level;
    std::string* m_error;
    int m_line = 0;
    const std::vector<std::string>* m_tokens = nullptr;
};
}  // namespace

// Clears the level, then stops at the first bad line with its number in the error; `out` then
// holds whatever was read up to there, so it should be used only after true.
bool ParseLevel(const std::string& text, Level* out, std::string* error)
{
    *out = Level{};
    Parser parser(out, error);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are passed over, so the number matches the text
        // as an editor shows it.
        ++number;
        // A # starts a comment anywhere in the line, even inside a word, so names cannot contain
        // one.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        if (!tokens.empty() && !parser.Line(number, tokens))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building

namespace {
// Carried through the kit's untyped data pointer to AssignWord. It borrows the vector, which has
// to stay in place until World::Create is done.
struct Assign {
    const std::vector<uint32_t>* words;
};

// Called by the kit for a triangle put into a sector. The sector numbers its triangles its own
// way, so the source index is what finds the word. Without the sector plug-in Words is null and
// the word is dropped without an error.
void AssignWord(kit::WorldSector* sector, int sectorTriangle, int sourceTriangle, void* data)
{
    auto* a = static_cast<Assign*>(data);
    if (SectorWords* w = Words(sector))
        if (w->triangleWords)
            w->triangleWords[sectorTriangle] = (*a->words)[size_t(sourceTriangle)];
}

// Texture coordinates of a point on a face: projected along the face's
// strongest normal axis, scaled.
kit::TexCoords Planar(const V3d& p, const V3d& n, float scale)
{
    // Working from the position alone, not from the face's corners, lets a texture run on without
    // a seam over neighbouring cells in one plane. On a floor with scale 100 the point (250, 0,
    // 100) gets (2.5, 1).
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ay >= ax && ay >= az)
        return {p.x / scale, p.z / scale};
    // On upright faces y is negated, so the second coordinate grows downwards.
    if (ax >= az)
        return {p.z / scale, -p.y / scale};
    return {p.x / scale, -p.y / scale};
}

// The prelit colour of a vertex on a face with normal n: the level's prelit
// colour plus the sun's, weighted by how squarely the face turns to the sun.
kit::Rgba BakedColour(const levelbuild::Level& level, const kit::V3d& n)
{
    // The level's prelit colour is the floor of the result: faces turned from the sun keep it,
    // sunlight only adds, and alpha is never changed.
    kit::Rgba c = level.prelit;
    const kit::V3d d = level.sunDirection;
    const float length = kit::V3dLength(d);
    if (length <= 0.0f)
        return c;
    // The minus sign is there because the sun's direction points away from the sun: shining along
    // (0, -1, 0) on a normal of (0, 1, 0) gives 1. Only the sun's vector is divided by its length,
    // so n has to be of unit length.
    const float facing = -(n.x * d.x + n.y * d.y + n.z * d.z) / length;
    if (facing <= 0.0f)
        return c;
    auto add = [facing](uint8_t base, uint8_t sun) {
        // The 0.5 rounds to the nearest value and the minimum keeps the sum from wrapping in 8
        // bits. Base 60 and sun 200 at half facing give 160; base 100 and sun 200 at full facing
        // stop at 255.
        return uint8_t(std::min(255.0f, float(base) + float(sun) * facing + 0.5f));
    };
    c.r = add(c.r, level.sunColour.r);
    c.g = add(c.g, level.sunColour.g);
    c.b = add(c.b, level.sunColour.b);
    return c;
}

}  // namespace

kit::World* LevelToWorld(const Level& level, std::string* error)
{
    std::vector<kit::Material*> materials;
    std::vector<LevelMaterial> defs = level.materials;
    // Faces of a level without materials all carry index 0, so one plain white material has to
    // exist for them.
    if (defs.empty())
        defs.push_back(LevelMaterial{"default", {255, 255, 255, 255}, ""});
    for (const LevelMaterial& d : defs) {
        kit::Material* m = kit::Material::Create();
        if (!m) {
            for (kit::Material* made : materials)
                made->Destroy();
            *error = "out of memory";
            return nullptr;
        }
        m->SetColor(d.color);
        // A texture that cannot be read is no error: the material keeps its colour and goes
        // without.
        if (!d.texture.empty())
            if (kit::Texture* t = kit::Texture::Read(d.texture.c_str(), "")) {
                m->SetTexture(t);
                t->Destroy();
            }
        materials.push_back(m);
    }

    std::vector<V3d> positions, normals;
    std::vector<kit::Rgba> prelit;
    std::vector<kit::TexCoords> uv;
    std::vector<kit::Triangle> triangles;
    std::vector<uint32_t> words;
    for (const LevelFace& f : level.faces) {
        V3d n = kit::TriangleNormal(f.corners[0], f.corners[1], f.corners[2]);
        // Each face brings its own vertices, even where it touches another, so normals and baked
        // colours change sharply at the edges instead of being blended.
        uint32_t first = uint32_t(positions.size());
        for (int i = 0; i < f.cornerCount; ++i) {
            positions.push_back(f.corners[i]);
            normals.push_back(n);
            prelit.push_back(BakedColour(level, n));
            uv.push_back(Planar(f.corners[i], n, level.uvScale));
        }
        // A fan from the first corner: a quadrilateral gives corners 0 1 2 and 0 2 3, a triangle
        // just 0 1 2. The turning sense set by Face is kept.
        for (int i = 1; i + 1 < f.cornerCount; ++i) {
            kit::Triangle t;
            t.v[0] = first;
            t.v[1] = first + uint32_t(i);
            t.v[2] = first + uint32_t(i + 1);
            t.material = uint32_t(f.material);
            triangles.push_back(t);
            // Pushed in step with `triangles`, so a triangle's index there also finds its word, as
            // AssignWord expects. The mask keeps the logical number out of the billboard bits.
            words.push_back((uint32_t(f.logical) & 0xFF) | f.billboards);
        }
    }
    Assign assign{&words};
    // The description only points into the vectors above, so they must not grow or go away before
    // World::Create returns.
    kit::WorldDescription d;
    d.flags = kit::WorldPositions | kit::WorldTextured | kit::WorldPrelit | kit::WorldNormals | kit::WorldLight;
    d.origin = level.origin;
    d.vertexCount = int(positions.size());
    d.positions = positions.data();
    d.normals = normals.data();
    d.prelit = prelit.data();
    d.texCoords[0] = uv.data();
    d.triangleCount = int(triangles.size());
    d.triangles = triangles.data();
    d.materialCount = int(materials.size());
    d.materials = materials.data();
    d.maxSectorTriangles = level.sectorTriangles;
    d.maxSectorSize = level.sectorSize;
    d.triangleAssigned = AssignWord;
    d.data = &assign;
    kit::World* w = kit::World::Create(d);
    for (kit::Material* m : materials)
        m->Destroy();  // the world holds its own references
    if (!w)
        *error = std::string("the kit refused the world: ") + kit::LastError();
    return w;
}

}  // namespace levelbuild
