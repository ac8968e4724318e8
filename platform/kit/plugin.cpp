/*
 * Keeps one table of plug-ins for each object kind and lays their blocks end to end in a single
 * allocation per object. Registration adds entries and fixes their offsets; the object classes
 * then call PluginAccess to construct, copy, stream and destroy the blocks through the registered
 * callbacks. The live count ties the two halves together: construction raises it, destruction
 * lowers it, and while it is not zero the table of that kind can neither grow nor be cleared.
 */
#include "kit/plugin.h"

#include "kit/engine.h"
#include "kit/memory.h"
#include "kit/stream.h"

#include <cstring>
#include <vector>

namespace kit {

namespace {
constexpr int32_t kBlockAlign = 8;
constexpr int32_t kMaxBlockSize = 1 << 20;

struct Entry {
    uint32_t id = 0;
    int32_t offset = 0;
    int32_t size = 0;
    PluginConstructor constructor = nullptr;
    PluginDestructor destructor = nullptr;
    PluginCopy copy = nullptr;
    PluginStreamRead read = nullptr;
    PluginStreamWrite write = nullptr;
    PluginStreamSize streamSize = nullptr;
};

struct Registry {
    std::vector<Entry> entries;
    // Bytes to allocate for the blocks of one object, and also the offset of the next plug-in.
    int32_t total = 0;
    int live = 0;
};

Registry g_registries[int(ObjectKind::Count)];

// Turns a kind outside the enum into null. The registration and query functions test for that; the
// PluginAccess methods do not, so they need a valid kind.
Registry* Get(ObjectKind kind)
{
    int k = int(kind);
    return k >= 0 && k < int(ObjectKind::Count) ? &g_registries[k] : nullptr;
}

// The pointer leads into the vector and holds only until the next registration.
Entry* Find(Registry* r, uint32_t id)
{
    for (Entry& e : r->entries)
        if (e.id == id)
            return &e;
    return nullptr;
}
}  // namespace

int32_t RegisterPlugin(ObjectKind kind, int32_t size, uint32_t pluginId, PluginConstructor constructor,
                       PluginDestructor destructor, PluginCopy copy)
{
    Registry* r = Get(kind);
    if (!r)
        return -1;
    if (State() == EngineState::Opened || State() == EngineState::Started) {
        ReportError("plug-in 0x%x refused: the engine is already open", pluginId);
        return -1;
    }
    // Existing objects were allocated with the old total, so a new block's offset would lie past
    // the end of their memory.
    if (r->live) {
        ReportError("plug-in 0x%x refused: %d objects of its kind exist", pluginId, r->live);
        return -1;
    }
    if (size < 0 || size > kMaxBlockSize) {
        ReportError("plug-in 0x%x refused: block size %d", pluginId, size);
        return -1;
    }
    if (Find(r, pluginId)) {
        ReportError("plug-in 0x%x refused: already registered", pluginId);
        return -1;
    }
    Entry e;
    e.id = pluginId;
    e.offset = r->total;
    e.size = size;
    e.constructor = constructor;
    e.destructor = destructor;
    e.copy = copy;
    r->entries.push_back(e);
    // Rounds up so that every offset is a multiple of 8. Sizes 5 and 12 get offsets 0 and 8, and
    // the total becomes 24. A size of 0 is allowed and adds nothing.
    r->total += (size + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    return e.offset;
}

int32_t RegisterPluginStream(ObjectKind kind, uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                             PluginStreamSize size)
{
    Registry* r = Get(kind);
    Entry* e = r ? Find(r, pluginId) : nullptr;
    if (!e) {
        ReportError("plug-in 0x%x: stream callbacks for a plug-in that is not registered", pluginId);
        return -1;
    }
    // All three or none: WriteExtension tests only the write callback before it calls streamSize.
    if (!read || !write || !size)
        return -1;
    e->read = read;
    e->write = write;
    e->streamSize = size;
    return e->offset;
}

int32_t GetPluginOffset(ObjectKind kind, uint32_t pluginId)
{
    Registry* r = Get(kind);
    Entry* e = r ? Find(r, pluginId) : nullptr;
    return e ? e->offset : -1;
}

int PluginRegistrationCount(ObjectKind kind)
{
    Registry* r = Get(kind);
    return r ? int(r->entries.size()) : 0;
}

int LiveObjectCount(ObjectKind kind)
{
    Registry* r = Get(kind);
    return r ? r->live : 0;
}

bool PluginAccess::Construct(ObjectKind kind, PluginHost* object)
{
    Registry* r = Get(kind);
    object->m_plugins = nullptr;
    // With no bytes reserved the pointer stays null, but the constructors below still run.
    if (r->total > 0) {
        object->m_plugins = static_cast<uint8_t*>(Malloc(size_t(r->total)));
        if (!object->m_plugins)
            return false;
        // A plug-in without a constructor thus starts with a zeroed block.
        std::memset(object->m_plugins, 0, size_t(r->total));
    }
    for (size_t i = 0; i < r->entries.size(); ++i) {
        const Entry& e = r->entries[i];
        if (e.constructor && !e.constructor(object, e.offset, e.size)) {
            ReportError("plug-in 0x%x: constructor failed", e.id);
            // Undoes only the constructors that came before the failing one, newest first: if
            // entry 2 fails, entries 1 and 0 are destroyed. The live count has not been raised
            // yet, so the caller must not call Destruct after a failure.
            while (i-- > 0) {
                const Entry& d = r->entries[i];
                if (d.destructor)
                    d.destructor(object, d.offset, d.size);
            }
            Free(object->m_plugins);
            object->m_plugins = nullptr;
            return false;
        }
    }
    r->live++;
    return true;
}

void PluginAccess::Destruct(ObjectKind kind, PluginHost* object)
{
    Registry* r = Get(kind);
    for (size_t i = r->entries.size(); i-- > 0;) {
        const Entry& e = r->entries[i];
        if (e.destructor)
            e.destructor(object, e.offset, e.size);
    }
    Free(object->m_plugins);
    object->m_plugins = nullptr;
    r->live--;
}

// Plug-ins without a copy callback keep what their constructor set up in dst. A failure leaves
// earlier blocks copied and dst still constructed, so it still needs Destruct.
bool PluginAccess::Copy(ObjectKind kind, PluginHost* dst, const PluginHost* src)
{
    Registry* r = Get(kind);
    for (const Entry& e : r->entries)
        if (e.copy && !e.copy(dst, src, e.offset, e.size)) {
            ReportError("plug-in 0x%x: copy failed", e.id);
            return false;
        }
    return true;
}

bool PluginAccess::WriteExtension(ObjectKind kind, Stream* stream, const PluginHost* object)
{
    Registry* r = Get(kind);
    // Everything is gathered in memory first, so a failing plug-in leaves the target stream
    // untouched.
    ChunkBuilder ext;
    for (const Entry& e : r->entries) {
        if (!e.write)
            continue;
        int32_t size = e.streamSize(object, e.offset, e.size);
        if (size <= 0)
            continue;
        ChunkBuilder sub;
        if (!e.write(&sub.Payload(), size, object, e.offset, e.size)) {
            ReportError("plug-in 0x%x: stream write failed", e.id);
            return false;
        }
        // The write callback was told this length too; a different count means its two callbacks
        // disagree, and the whole extension is given up.
        if (sub.Size() != size_t(size)) {
            ReportError("plug-in 0x%x: wrote %zu bytes, announced %d", e.id, sub.Size(), size);
            return false;
        }
        if (!sub.Emit(&ext.Payload(), e.id))
            return false;
    }
    return ext.Emit(stream, ChunkExtension);
}

bool PluginAccess::ReadExtension(ObjectKind kind, Stream* stream, PluginHost* object)
{
    Registry* r = Get(kind);
    uint32_t size;
    if (!stream->ExpectChunk(ChunkExtension, &size) || !stream->EnterChunk(size))
        return false;
    bool ok = true;
    while (ok && stream->Remaining() > 0) {
        ChunkHeader h;
        if (!stream->ReadChunkHeader(&h)) {
            ReportError("kit stream: damaged plug-in data");
            ok = false;
            break;
        }
        Entry* e = Find(r, h.type);
        // Also skips plug-ins without a read callback and sizes that do not fit the callback's
        // int32_t length.
        if (!e || !e->read || h.size > uint32_t(INT32_MAX)) {
            ok = stream->Skip(h.size);  // a plug-in this program does not have
            continue;
        }
        if (!stream->EnterChunk(h.size)) {
            ok = false;
            break;
        }
        if (!e->read(stream, int32_t(h.size), object, e->offset, e->size)) {
            ReportError("plug-in 0x%x: stream read failed", e->id);
            ok = false;
        }
        // Left even after a failed read, so that each EnterChunk is matched and the outer chunk
        // can be left below.
        if (!stream->LeaveChunk())
            ok = false;
    }
    if (!stream->LeaveChunk())
        ok = false;
    return ok;
}

void PluginAccess::ClearRegistrations()
{
    for (Registry& r : g_registries) {
        if (r.live) {
            ReportError("%d kit objects are still alive at terminate; their plug-ins stay registered", r.live);
            // The entries must stay, because destroying those objects later still has to run their
            // destructors.
            continue;
        }
        r.entries.clear();
        r.total = 0;
    }
}

}  // namespace kit
