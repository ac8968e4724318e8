// Plug-ins: data of the kit's users carried inside kit objects. A plug-in
// reserves a block of bytes in every object of one kind, with constructor,
// destructor and copy callbacks, and optionally stream callbacks that read and
// write the block as a sub-chunk of the object's extension chunk (the sub-chunk
// type is the plug-in ID; readers skip sub-chunks of unknown plug-ins by length).
//
// Registration answers the block's offset (pass it to PluginData), or -1 when
// refused: a duplicate ID, a bad size, the engine already opened, or objects of
// that kind alive. Registrations end with kit::Terminate.
//
// Order: constructors run in registration order when an object is created,
// after the object's own fields are set (a geometry's counts are known);
// destructors in reverse order when it is destroyed; copy callbacks when an
// object is cloned, on a destination whose constructors have already run.
#pragma once

#include <cstdint>

namespace kit {

class Stream;

enum class ObjectKind : int {
    Frame,
    Atomic,
    Clump,
    Geometry,
    Material,
    Light,
    Camera,
    Texture,
    World,
    WorldSector,
    Count
};

// Base of every kit object that carries plug-in blocks.
class PluginHost {
public:
    void* PluginData(int32_t offset) { return m_plugins + offset; }
    const void* PluginData(int32_t offset) const { return m_plugins + offset; }

protected:
    PluginHost() = default;
    ~PluginHost() = default;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

private:
    friend struct PluginAccess;
    uint8_t* m_plugins = nullptr;
};

// `object` is the kit object (cast it to its class: static_cast<Atomic*>).
using PluginConstructor = bool (*)(PluginHost* object, int32_t offset, int32_t size);
using PluginDestructor = void (*)(PluginHost* object, int32_t offset, int32_t size);
using PluginCopy = bool (*)(PluginHost* dst, const PluginHost* src, int32_t offset, int32_t size);
// `length` is the sub-chunk's payload size; the stream is bounded to it.
using PluginStreamRead = bool (*)(Stream* stream, int32_t length, PluginHost* object, int32_t offset, int32_t size);
using PluginStreamWrite = bool (*)(Stream* stream, int32_t length, const PluginHost* object, int32_t offset,
                                   int32_t size);
// Bytes the write callback will write; 0 or less writes no sub-chunk.
using PluginStreamSize = int32_t (*)(const PluginHost* object, int32_t offset, int32_t size);

int32_t RegisterPlugin(ObjectKind kind, int32_t size, uint32_t pluginId, PluginConstructor constructor,
                       PluginDestructor destructor, PluginCopy copy);
// Adds stream callbacks to a registered plug-in; answers its offset, or -1.
int32_t RegisterPluginStream(ObjectKind kind, uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                             PluginStreamSize size);
// The offset of a registered plug-in, -1 when none has that ID.
int32_t GetPluginOffset(ObjectKind kind, uint32_t pluginId);
int PluginRegistrationCount(ObjectKind kind);
// Objects of a kind currently alive.
int LiveObjectCount(ObjectKind kind);

// The kit's own use: the object classes call these around their lives.
struct PluginAccess {
    static bool Construct(ObjectKind kind, PluginHost* object);
    static void Destruct(ObjectKind kind, PluginHost* object);
    static bool Copy(ObjectKind kind, PluginHost* dst, const PluginHost* src);
    // Writes the extension chunk (header included).
    static bool WriteExtension(ObjectKind kind, Stream* stream, const PluginHost* object);
    // Reads the extension chunk (header included).
    static bool ReadExtension(ObjectKind kind, Stream* stream, PluginHost* object);
    // Drops the registrations of every kind without live objects.
    static void ClearRegistrations();
};

}  // namespace kit
