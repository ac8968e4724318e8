/*
 * Attaches engine data to kit objects through the kit's plug-in blocks: an owner and a collision
 * word on atomics, and one word per triangle and per vertex on world sectors and geometries. The
 * register functions install the callbacks that build, copy, free and stream these blocks. After
 * that the accessors find a block through its plug-in id, and answer null or zero when there is
 * none. Sectors and geometries share one set of templates, whose flag selects the object type and
 * the memory pool.
 */
#include "w3dplugins.h"

#include "w3dlevel.h"

#include "bklink.h"
#include "bkmemory.h"
#include "w3dnode.h"
#include "w3dscenehooks.h"

#include "kit/atomic.h"
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/geometry.h"
#include "kit/plugin.h"
#include "kit/stream.h"
#include "kit/world.h"

#include <cstring>

BK_LINK_HOOK(w3dplugins)

namespace {

// Offsets are asked of the kit at each use: registrations end with every kit
// restart, and an offset kept from an earlier start would name a block the
// objects no longer have.
template <class T>
T* Block(kit::ObjectKind kind, BkUInt32 id, kit::PluginHost* object)
{
    if (!object)
        return nullptr;
    // A negative offset means the plug-in is not registered for this kind; it becomes null here,
    // so the accessors built on this need no check of their own.
    const int32_t offset = kit::GetPluginOffset(kind, id);
    return offset < 0 ? nullptr : static_cast<T*>(object->PluginData(offset));
}

// --- atomic owner -----------------------------------------------------------

bool OwnerConstruct(kit::PluginHost* object, int32_t offset, int32_t)
{
    auto* block = static_cast<W3dAtomicOwnerData*>(object->PluginData(offset));
    block->owner = nullptr;
    block->collision = 0;
    return true;
}

// The owner is a plain pointer that the block does not own, so there is nothing to release.
void OwnerDestruct(kit::PluginHost*, int32_t, int32_t) {}

bool OwnerCopy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t offset, int32_t)
{
    auto* to = static_cast<W3dAtomicOwnerData*>(dst->PluginData(offset));
    const auto* from = static_cast<const W3dAtomicOwnerData*>(src->PluginData(offset));
    to->owner = nullptr;  // a copy belongs to no one until its owner claims it
    to->collision = from->collision;
    return true;
}

// --- triangle data (world sectors and geometries) --------------------------

// The sector's words live in the world pool with the rest of the level.
struct PoolScope {
    // Pushes in the constructor and pops in the destructor, so an early return still restores the
    // allocator. The flag is kept so that a pop happens only where a push did. Allocating and
    // freeing a block's words both go through it with the same flag, which keeps them in one pool.
    explicit PoolScope(bool world) : m_world(world)
    {
        if (m_world)
            BkPushAllocator(1);
    }
    ~PoolScope()
    {
        if (m_world)
            BkPopAllocator();
    }
    bool m_world;
};

struct Counts {
    int32_t triangles = 0;
    int32_t vertices = 0;
};

Counts CountsOf(bool sector, const kit::PluginHost* object)
{
    Counts c;
    // The casts are unchecked: the flag must match the kind the callback was registered for.
    if (sector) {
        const auto* s = static_cast<const kit::WorldSector*>(object);
        c.triangles = s->TriangleCount();
        c.vertices = s->VertexCount();
    } else {
        const auto* g = static_cast<const kit::Geometry*>(object);
        c.triangles = g->TriangleCount();
        c.vertices = g->VertexCount();
    }
    return c;
}

BkUInt32* AllocWords(int32_t count)
{
    // An empty object has no array, so null here does not by itself mean failure; AllocBoth tells
    // the two apart by the count.
    if (count <= 0)
        return nullptr;
    return static_cast<BkUInt32*>(BkCalloc(size_t(count), sizeof(BkUInt32)));
}

void FreeWords(W3dTriangleData* block)
{
    BkFree(block->triangleWords);
    BkFree(block->vertexWords);
    // Clearing the pointers lets the block be freed again later, as happens when a failed
    // allocation is followed by the destructor.
    block->triangleWords = nullptr;
    block->vertexWords = nullptr;
}

// Overwrites both pointers without freeing them, so a caller must have cleared or freed the block
// first. With 12 triangles and no vertices, a null vertex array is accepted and a null triangle
// array is a failure. Either both needed arrays exist afterwards or neither does.
bool AllocBoth(W3dTriangleData* block, const Counts& c)
{
    block->triangleWords = AllocWords(c.triangles);
    block->vertexWords = AllocWords(c.vertices);
    if ((c.triangles > 0 && !block->triangleWords) || (c.vertices > 0 && !block->vertexWords)) {
        FreeWords(block);
        return false;
    }
    return true;
}

template <bool Sector>
bool WordsConstruct(kit::PluginHost* object, int32_t offset, int32_t)
{
    PoolScope pool(Sector);
    auto* block = static_cast<W3dTriangleData*>(object->PluginData(offset));
    // The pointers are set before anything can fail, so the block holds defined values whatever
    // the allocation does.
    block->triangleWords = block->vertexWords = nullptr;
    return AllocBoth(block, CountsOf(Sector, object));
}

template <bool Sector>
void WordsDestruct(kit::PluginHost* object, int32_t offset, int32_t)
{
    PoolScope pool(Sector);
    FreeWords(static_cast<W3dTriangleData*>(object->PluginData(offset)));
}

template <bool Sector>
bool WordsCopy(kit::PluginHost* dst, const kit::PluginHost* src, int32_t offset, int32_t)
{
    PoolScope pool(Sector);
    auto* to = static_cast<W3dTriangleData*>(dst->PluginData(offset));
    const auto* from = static_cast<const W3dTriangleData*>(src->PluginData(offset));
    // The destination was constructed with arrays of its own, sized by its own counts; they are
    // dropped and new ones made to the source's counts.
    FreeWords(to);
    const Counts c = CountsOf(Sector, src);
    if (!AllocBoth(to, c))
        return false;
    if (to->triangleWords && from->triangleWords)
        std::memcpy(to->triangleWords, from->triangleWords, size_t(c.triangles) * sizeof(BkUInt32));
    if (to->vertexWords && from->vertexWords)
        std::memcpy(to->vertexWords, from->vertexWords, size_t(c.vertices) * sizeof(BkUInt32));
    return true;
}

// Payload: format word (0; negative: no words follow), the triangle words,
// the vertex words. The counts are the object's; a payload of another length
// than they give is refused (the kit then skips it by its length).
template <bool Sector>
bool WordsRead(kit::Stream* stream, int32_t length, kit::PluginHost* object, int32_t offset, int32_t)
{
    int32_t format = 0;
    if (!stream->ReadInt32(&format))
        return false;
    if (format < 0)
        return true;
    const Counts c = CountsOf(Sector, object);
    // For 10 triangles and 8 vertices this is 4 + 4 x 18 = 76 bytes. The sum is made in 64 bits so
    // that large counts cannot overflow it.
    const int64_t expected = 4 + 4 * (int64_t(c.triangles) + int64_t(c.vertices));
    if (int64_t(length) != expected) {
        kit::ReportError("plug-in 0x%x: %d bytes of words where the object needs %lld",
                         Sector ? kW3dSectorDataPluginId : kW3dGeometryDataPluginId, int(length),
                         static_cast<long long>(expected));
        return false;
    }
    PoolScope pool(Sector);
    auto* block = static_cast<W3dTriangleData*>(object->PluginData(offset));
    // Freed only once the length has been accepted, so a refused payload leaves the old words in
    // place.
    FreeWords(block);
    if (!AllocBoth(block, c))
        return false;
    // A read that fails part way leaves the arrays with the block, which frees them when it is
    // destroyed.
    for (int32_t i = 0; i < c.triangles; ++i)
        if (!stream->ReadUInt32(&block->triangleWords[i]))
            return false;
    for (int32_t i = 0; i < c.vertices; ++i)
        if (!stream->ReadUInt32(&block->vertexWords[i]))
            return false;
    return true;
}

template <bool Sector>
bool WordsWrite(kit::Stream* stream, int32_t, const kit::PluginHost* object, int32_t offset, int32_t)
{
    const auto* block = static_cast<const W3dTriangleData*>(object->PluginData(offset));
    const Counts c = CountsOf(Sector, object);
    // The format word comes first, as WordsRead expects. A missing array is written as zeros, so
    // the payload always has the length WordsSize announces.
    if (!stream->WriteInt32(0))
        return false;
    for (int32_t i = 0; i < c.triangles; ++i)
        if (!stream->WriteUInt32(block->triangleWords ? block->triangleWords[i] : 0))
            return false;
    for (int32_t i = 0; i < c.vertices; ++i)
        if (!stream->WriteUInt32(block->vertexWords ? block->vertexWords[i] : 0))
            return false;
    return true;
}

template <bool Sector>
int32_t WordsSize(const kit::PluginHost* object, int32_t, int32_t)
{
    const Counts c = CountsOf(Sector, object);
    // Must agree with the length WordsRead computes and with what WordsWrite puts out: 10
    // triangles and 8 vertices give 76.
    return (c.triangles + c.vertices) * 4 + 4;
}

template <bool Sector>
BkInt32 RegisterWords(kit::ObjectKind kind, BkUInt32 id)
{
    const int32_t offset = kit::RegisterPlugin(kind, int32_t(sizeof(W3dTriangleData)), id, WordsConstruct<Sector>,
                                               WordsDestruct<Sector>, WordsCopy<Sector>);
    if (offset < 0)
        return 0;
    // The stream callbacks have to land on the block just registered, so any other offset counts
    // as failure.
    if (kit::RegisterPluginStream(kind, id, WordsRead<Sector>, WordsWrite<Sector>, WordsSize<Sector>) != offset)
        return 0;
    return 1;
}

const BkUInt32* HookGeometryWords(kit::Geometry* geometry)
{
    W3dTriangleData* block = W3dGetGeometryData(geometry);
    return block ? block->triangleWords : nullptr;
}

template <class Object>
BkUInt32* WordOf(W3dTriangleData* block, Object* object, BkInt32 triangle)
{
    // The index is checked against the object's triangle count, not the array's length, so the two
    // must be kept equal. A count of 12 accepts 0 to 11.
    if (!block || !block->triangleWords || triangle < 0 || triangle >= object->TriangleCount())
        return nullptr;
    return &block->triangleWords[triangle];
}

}  // namespace

BkInt32 W3dAtomicOwnerRegister()
{
    // Offset 0 is a valid result, hence the test for not negative before it is turned into 1 or 0.
    return kit::RegisterPlugin(kit::ObjectKind::Atomic, int32_t(sizeof(W3dAtomicOwnerData)), kW3dAtomicOwnerPluginId,
                               OwnerConstruct, OwnerDestruct, OwnerCopy) >= 0
               ? 1
               : 0;
}

namespace {
const BkUInt32* SectorTriangleWords(kit::WorldSector* sector)
{
    W3dTriangleData* data = W3dGetSectorData(sector);
    return data ? data->triangleWords : nullptr;
}
}  // namespace

BkInt32 W3dSectorDataRegister()
{
    // The reader is installed only after a successful registration; the geometry version below
    // keeps the same order.
    if (!RegisterWords<true>(kit::ObjectKind::WorldSector, kW3dSectorDataPluginId))
        return 0;
    // The level's logical-material display reads the words through the reader.
    W3dSetSectorTriangleWordsReader(SectorTriangleWords);
    return 1;
}

BkInt32 W3dGeometryDataRegister()
{
    if (!RegisterWords<false>(kit::ObjectKind::Geometry, kW3dGeometryDataPluginId))
        return 0;
    // The scene nodes' logical-material display reads the words through the hook.
    W3dGetSceneHooks().geometryTriangleWords = HookGeometryWords;
    return 1;
}

W3dAtomicOwnerData* W3dGetAtomicOwnerData(kit::Atomic* atomic)
{
    return Block<W3dAtomicOwnerData>(kit::ObjectKind::Atomic, kW3dAtomicOwnerPluginId, atomic);
}

W3dTriangleData* W3dGetSectorData(kit::WorldSector* sector)
{
    return Block<W3dTriangleData>(kit::ObjectKind::WorldSector, kW3dSectorDataPluginId, sector);
}

W3dTriangleData* W3dGetGeometryData(kit::Geometry* geometry)
{
    return Block<W3dTriangleData>(kit::ObjectKind::Geometry, kW3dGeometryDataPluginId, geometry);
}

W3dBase* W3dGetAtomicOwner(kit::Atomic* atomic)
{
    W3dAtomicOwnerData* block = W3dGetAtomicOwnerData(atomic);
    return block ? block->owner : nullptr;
}

void W3dSetAtomicOwner(kit::Atomic* atomic, W3dBase* owner)
{
    // Without a block the call does nothing, and a later read answers null.
    if (W3dAtomicOwnerData* block = W3dGetAtomicOwnerData(atomic))
        block->owner = owner;
}

BkUInt32 W3dGetAtomicCollision(kit::Atomic* atomic)
{
    W3dAtomicOwnerData* block = W3dGetAtomicOwnerData(atomic);
    return block ? block->collision : 0;
}

void W3dSetAtomicCollision(kit::Atomic* atomic, BkUInt32 collision)
{
    if (W3dAtomicOwnerData* block = W3dGetAtomicOwnerData(atomic))
        block->collision = collision;
}

bool W3dIsCameraOnlyAtomic(kit::Atomic* atomic)
{
    const BkUInt32 word = W3dGetAtomicCollision(atomic);
    // The solid bit overrides the camera bit: an atomic with both, or with no block at all,
    // answers false.
    return (word & kW3dCollisionCamera) && !(word & kW3dCollisionSolid);
}

kit::Clump* W3dSetClumpOwner(kit::Clump* clump, W3dBase* owner)
{
    // The owner travels as a void pointer made from a W3dBase pointer and is cast back to that
    // same type. A null clump is passed straight through to the caller.
    if (clump)
        clump->ForAllAtomics(
            [](kit::Atomic* atomic, void* data) {
                W3dSetAtomicOwner(atomic, static_cast<W3dBase*>(data));
                return atomic;
            },
            owner);
    return clump;
}

BkUInt32* W3dGetTriangleWord(kit::Geometry* geometry, BkInt32 triangle)
{
    return WordOf(W3dGetGeometryData(geometry), geometry, triangle);
}

BkUInt32* W3dGetTriangleWord(kit::WorldSector* sector, BkInt32 triangle)
{
    return WordOf(W3dGetSectorData(sector), sector, triangle);
}

BkUInt32 W3dGetTriangleLogicalMaterial(kit::Geometry* geometry, BkInt32 triangle)
{
    const BkUInt32* word = W3dGetTriangleWord(geometry, triangle);
    // An index out of range gives 0, which a caller cannot tell from a stored material of 0.
    return word ? (*word & kW3dTriangleLogicalMaterialMask) : 0;
}

BkUInt32 W3dGetTriangleLogicalMaterial(kit::WorldSector* sector, BkInt32 triangle)
{
    const BkUInt32* word = W3dGetTriangleWord(sector, triangle);
    return word ? (*word & kW3dTriangleLogicalMaterialMask) : 0;
}

void W3dMarkAtomicOwnerVisible(kit::Atomic* atomic)
{
    W3dBase* owner = W3dGetAtomicOwner(atomic);
    if (!owner)
        return;
    // The visible flag belongs to every owner, the drawn flag only to scene nodes, so an owner of
    // another class gets just the first.
    owner->m_visible = 1;
    if (W3dNode* node = BkCast<W3dNode>(owner))
        node->m_drawn = 1;
}
