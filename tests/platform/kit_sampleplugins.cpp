/*
 * Supplies the callbacks the kit runs when it builds, destroys, copies and streams objects that
 * carry the sample blocks, and registers them in one call. The callbacks find their block through
 * the offset the kit passes in, and all but the two size callbacks bump the counters behind
 * Calls(). The accessors at the end use the offsets saved in g_offsets instead, so
 * RegisterSamplePlugins has to run before any of them.
 */
#include "kit_sampleplugins.h"

#include "kit/geometry.h"
#include "kit/memory.h"
#include "kit/stream.h"

#include <cstring>

namespace kittest {

namespace {
// Written once all registrations are done. Until then each offset is -1, so the accessors have
// nothing valid to work with.
SampleOffsets g_offsets;

bool OwnerConstruct(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* b = static_cast<OwnerBlock*>(o->PluginData(off));
    b->owner = nullptr;
    b->collision = 0;
    Calls().constructed++;
    return true;
}

void CountDestroy(kit::PluginHost*, int32_t, int32_t) { Calls().destroyed++; }

bool OwnerCopy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t off, int32_t)
{
    auto* d = static_cast<OwnerBlock*>(dst->PluginData(off));
    auto* s = static_cast<const OwnerBlock*>(src->PluginData(off));
    d->owner = nullptr;  // a copy belongs to no one yet
    d->collision = s->collision;
    Calls().copied++;
    return true;
}

// Gives null for a count of zero, so an empty geometry owns no array; a count of 3 gives 12 zeroed
// bytes.
uint32_t* Zeroed(int n) { return n > 0 ? static_cast<uint32_t*>(kit::Calloc(size_t(n), 4)) : nullptr; }

bool WordsConstruct(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<kit::Geometry*>(o);
    auto* b = static_cast<WordsBlock*>(o->PluginData(off));
    // The arrays are sized from the counts the geometry has at this moment, so those must be set
    // before the plug-in is constructed.
    b->triangleWords = Zeroed(g->TriangleCount());
    b->vertexWords = Zeroed(g->VertexCount());
    Calls().constructed++;
    return true;
}

void WordsDestroy(kit::PluginHost* o, int32_t off, int32_t)
{
    auto* b = static_cast<WordsBlock*>(o->PluginData(off));
    kit::Free(b->triangleWords);
    kit::Free(b->vertexWords);
    // Both pointers are cleared so that the block keeps no address of freed memory.
    b->triangleWords = b->vertexWords = nullptr;
    Calls().destroyed++;
}

bool WordsCopy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t off, int32_t)
{
    auto* g = static_cast<const kit::Geometry*>(src);
    auto* d = static_cast<WordsBlock*>(dst->PluginData(off));
    auto* s = static_cast<const WordsBlock*>(src->PluginData(off));
    // The destination may already own arrays from WordsConstruct; they are released first, or
    // replacing the pointers would leak them.
    kit::Free(d->triangleWords);
    kit::Free(d->vertexWords);
    d->triangleWords = Zeroed(g->TriangleCount());
    d->vertexWords = Zeroed(g->VertexCount());
    // With a count of zero both pointers can be null, which memcpy does not allow even for zero
    // bytes.
    if (g->TriangleCount())
        std::memcpy(d->triangleWords, s->triangleWords, size_t(g->TriangleCount()) * 4);
    if (g->VertexCount())
        std::memcpy(d->vertexWords, s->vertexWords, size_t(g->VertexCount()) * 4);
    Calls().copied++;
    return true;
}

// Format word, then T triangle words and V vertex words; the counts are the
// object's, and the chunk length must agree with them.
bool WordsRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<kit::Geometry*>(o);
    auto* b = static_cast<WordsBlock*>(o->PluginData(off));
    int32_t format;
    if (!s->ReadInt32(&format))
        return false;
    // Counted once the format word is in, so a chunk refused below for its length still counts as
    // read.
    Calls().read++;
    // A negative format is accepted without reading any words, and the block keeps what it had.
    if (format < 0)
        return true;
    // Two triangles and four vertices need 4 + 4 * 6 = 28 bytes. The sum is done in 64 bits so
    // that large counts cannot overflow it.
    if (int64_t(length) != 4 + 4 * (int64_t(g->TriangleCount()) + g->VertexCount()))
        return false;
    return s->ReadUInt32s(b->triangleWords, size_t(g->TriangleCount())) &&
           s->ReadUInt32s(b->vertexWords, size_t(g->VertexCount()));
}

bool WordsWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    auto* g = static_cast<const kit::Geometry*>(o);
    auto* b = static_cast<const WordsBlock*>(o->PluginData(off));
    Calls().written++;
    // The format is 0 because WordsRead skips the words of a negative one. The first failed write
    // stops the rest.
    return s->WriteInt32(0) && s->WriteUInt32s(b->triangleWords, size_t(g->TriangleCount())) &&
           s->WriteUInt32s(b->vertexWords, size_t(g->VertexCount()));
}

int32_t WordsSize(const kit::PluginHost* o, int32_t, int32_t)
{
    auto* g = static_cast<const kit::Geometry*>(o);
    // Has to equal what WordsWrite puts out, since WordsRead compares the chunk length with the
    // same sum.
    return 4 + 4 * (g->TriangleCount() + g->VertexCount());
}

bool WordCopy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t off, int32_t)
{
    *static_cast<uint32_t*>(dst->PluginData(off)) = *static_cast<const uint32_t*>(src->PluginData(off));
    Calls().copied++;
    return true;
}

bool WordRead(kit::Stream* s, int32_t length, kit::PluginHost* o, int32_t off, int32_t)
{
    Calls().read++;
    // The length is tested first, so a chunk of another size leaves both the word and the stream
    // position alone.
    return length == 4 && s->ReadUInt32(static_cast<uint32_t*>(o->PluginData(off)));
}

bool WordWrite(kit::Stream* s, int32_t, const kit::PluginHost* o, int32_t off, int32_t)
{
    Calls().written++;
    return s->WriteUInt32(*static_cast<const uint32_t*>(o->PluginData(off)));
}

// Only non-zero words are written.
int32_t WordSize(const kit::PluginHost* o, int32_t off, int32_t)
{
    return *static_cast<const uint32_t*>(o->PluginData(off)) ? 4 : 0;
}
}  // namespace

PluginCalls& Calls()
{
    // Built on first use and returned by reference, so the callbacks and the tests work on the
    // same counters.
    static PluginCalls calls;
    return calls;
}

SampleOffsets RegisterSamplePlugins()
{
    SampleOffsets o;
    o.owner = kit::RegisterPlugin(kit::ObjectKind::Atomic, sizeof(OwnerBlock), kOwnerId, OwnerConstruct, CountDestroy,
                                  OwnerCopy);
    o.geometryData = kit::RegisterPlugin(kit::ObjectKind::Geometry, sizeof(WordsBlock), kGeometryDataId,
                                         WordsConstruct, WordsDestroy, WordsCopy);
    // The stream registration must answer the offset of the plug-in itself. Otherwise the offset
    // becomes -1, so a caller has one value to test for a failure of either step.
    if (kit::RegisterPluginStream(kit::ObjectKind::Geometry, kGeometryDataId, WordsRead, WordsWrite, WordsSize) !=
        o.geometryData)
        o.geometryData = -1;
    // There is no constructor or destructor here or for the frame tag, so these two words add
    // nothing to the constructed and destroyed counts.
    o.materialFlags =
        kit::RegisterPlugin(kit::ObjectKind::Material, 4, kMaterialFlagsId, nullptr, nullptr, WordCopy);
    if (kit::RegisterPluginStream(kit::ObjectKind::Material, kMaterialFlagsId, WordRead, WordWrite, WordSize) !=
        o.materialFlags)
        o.materialFlags = -1;
    o.frameTag = kit::RegisterPlugin(kit::ObjectKind::Frame, 4, kFrameTagId, nullptr, nullptr, WordCopy);
    if (kit::RegisterPluginStream(kit::ObjectKind::Frame, kFrameTagId, WordRead, WordWrite, WordSize) != o.frameTag)
        o.frameTag = -1;
    g_offsets = o;
    return o;
}

// Each accessor expects an object of the kind its plug-in was registered for, because the offset
// has a meaning only there.
OwnerBlock* Owner(kit::PluginHost* atomic) { return static_cast<OwnerBlock*>(atomic->PluginData(g_offsets.owner)); }
WordsBlock* Words(kit::PluginHost* geometry)
{
    return static_cast<WordsBlock*>(geometry->PluginData(g_offsets.geometryData));
}
uint32_t* MaterialFlags(kit::PluginHost* material)
{
    return static_cast<uint32_t*>(material->PluginData(g_offsets.materialFlags));
}
uint32_t* FrameTag(kit::PluginHost* frame) { return static_cast<uint32_t*>(frame->PluginData(g_offsets.frameTag)); }

}  // namespace kittest
