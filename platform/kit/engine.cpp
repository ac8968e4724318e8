/*
 * Keeps the kit's engine state in one shared record and moves it step by step between Terminated,
 * Initialised, Opened and Started. A forward step checks the current state and its failure switch,
 * then runs the device hook or plug-in attachment if it has one, and records success last, so a
 * refused step leaves the state as it was. Close and Terminate run the earlier backward steps
 * themselves. Allocation, video modes and error reporting work from the same record.
 */
#include "kit/engine.h"

#include "kit/image.h"
#include "kit/morph.h"
#include "kit/particles.h"
#include "kit/plugin.h"
#include "kit/random.h"
#include "kit/skin.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kit {

namespace {
MemoryFunctions DefaultMemory()
{
    MemoryFunctions m;
    m.alloc = std::malloc;
    m.free = std::free;
    m.realloc = std::realloc;
    m.calloc = std::calloc;
    return m;
}

struct EngineData {
    MemoryFunctions memory = DefaultMemory();
    EngineState state = EngineState::Terminated;
    bool freeLists = true;
    bool attached[int(PluginSet::Count)] = {};
    bool failing[int(Step::Count)] = {};
    std::vector<VideoMode> modes;
    // Index into modes, or -1 while no mode is chosen.
    int currentMode = -1;
    size_t arena = 0;
    DeviceHooks device;
    ErrorHandler errorHandler = nullptr;
    // Tells a handler deliberately set to null, which silences errors, from one never set, which
    // means the default.
    bool errorHandlerSet = false;
    char lastError[256] = {};
};

// Built on the first call, so code that runs during static initialisation can already allocate or
// report.
EngineData& Data()
{
    static EngineData data;
    return data;
}

bool Failing(Step step) { return Data().failing[int(step)]; }

void DefaultErrorHandler(const char* text) { std::fprintf(stderr, "kit: %s\n", text); }
}  // namespace

// A request for zero bytes asks for one, so a null result means failure and not an empty block.
void* Malloc(size_t bytes) { return Data().memory.alloc(bytes ? bytes : 1); }

void Free(void* p)
{
    if (p)
        Data().memory.free(p);
}

void* Realloc(void* p, size_t bytes)
{
    const MemoryFunctions& m = Data().memory;
    if (m.realloc)
        return m.realloc(p, bytes);
    // The old block is untouched here and still belongs to the caller.
    return nullptr;  // a realloc that cannot be built from alloc and free alone
}

void* Calloc(size_t count, size_t size)
{
    const MemoryFunctions& m = Data().memory;
    if (m.calloc)
        return m.calloc(count, size);
    // Refuses a product that would wrap: with a 32-bit size_t, 65536 * 65536 would become 0, but
    // 65536 exceeds SIZE_MAX / 65536 = 65535. Testing size first avoids dividing by zero.
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void* p = Malloc(count * size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

bool Init(const MemoryFunctions* memory, uint32_t flags)
{
    EngineData& d = Data();
    if (d.state != EngineState::Terminated || Failing(Step::Init))
        return false;
    // The memory functions stay installed after Terminate, so that objects a
    // caller keeps past it are still freed by the functions that made them.
    if (memory && memory->alloc && memory->free)
        d.memory = *memory;
    d.freeLists = !(flags & InitNoFreeLists);
    d.state = EngineState::Initialised;
    return true;
}

bool AttachPlugin(PluginSet set)
{
    EngineData& d = Data();
    int i = int(set);
    if (i < 0 || i >= int(PluginSet::Count) || d.state != EngineState::Initialised)
        return false;
    // Relies on the attach steps standing in the same order as PluginSet: Skin is 3 and
    // AttachWorld 1, giving 4, AttachSkin. Keep both enums in step.
    if (Failing(Step(int(Step::AttachWorld) + i)))
        return false;
    // A repeated attach succeeds without registering the plug-in data twice.
    if (d.attached[i])
        return true;
    // World, collision and PVS are the kit's own; the others register their
    // plug-in data.
    bool ok = true;
    switch (set) {
    case PluginSet::Skin: ok = SkinPluginAttach(); break;
    case PluginSet::Morph: ok = MorphPluginAttach(); break;
    case PluginSet::Particles: ok = ParticlesPluginAttach(); break;
    case PluginSet::Random: ok = RandomPluginAttach(); break;
    default: break;
    }
    if (!ok)
        return false;
    d.attached[i] = true;
    return true;
}

bool IsPluginAttached(PluginSet set)
{
    int i = int(set);
    return i >= 0 && i < int(PluginSet::Count) && Data().attached[i];
}

bool Open(void* window)
{
    EngineData& d = Data();
    if (d.state != EngineState::Initialised || Failing(Step::Open))
        return false;
    // The hook runs while the state is still Initialised; the render device's hook fills the mode
    // list from here through SetVideoModes.
    if (d.device.open && !d.device.open(window))
        return false;
    d.state = EngineState::Opened;
    return true;
}

bool Start()
{
    EngineData& d = Data();
    if (d.state != EngineState::Opened || Failing(Step::Start))
        return false;
    if (d.device.start && !d.device.start())
        return false;
    d.state = EngineState::Started;
    return true;
}

void Stop()
{
    EngineData& d = Data();
    if (d.state != EngineState::Started)
        return;
    if (d.device.stop)
        d.device.stop();
    d.state = EngineState::Opened;
}

void Close()
{
    EngineData& d = Data();
    // Does nothing unless started, so closing a started engine passes through Opened first.
    Stop();
    if (d.state != EngineState::Opened)
        return;
    if (d.device.close)
        d.device.close();
    // Only the choice is dropped; the mode list stays until it is next replaced.
    d.currentMode = -1;
    d.state = EngineState::Initialised;
}

void Terminate()
{
    EngineData& d = Data();
    Close();
    if (d.state == EngineState::Terminated)
        return;
    for (bool& a : d.attached)
        a = false;
    // Goes together with clearing the flags above: a flag left set would make the next
    // AttachPlugin return early without registering anything.
    PluginAccess::ClearRegistrations();
    ClearImageFormats();
    d.state = EngineState::Terminated;
}

EngineState State() { return Data().state; }
bool UsesFreeLists() { return Data().freeLists; }

bool SetFileInterface(const FileInterface& f)
{
    // Checked before anything is copied, so an incomplete table leaves the installed one in place.
    if (!f.open || !f.close || !f.read || !f.write || !f.gets || !f.puts || !f.eof || !f.seek || !f.flush ||
        !f.tell || !f.exists)
        return false;
    Files() = f;
    return true;
}

void SetVideoModes(const VideoMode* modes, int count)
{
    EngineData& d = Data();
    d.modes.assign(modes, modes + (count > 0 ? count : 0));
    // A choice past the end of the new list is forgotten: mode 5 of a list now holding 4 becomes
    // -1. A lower index is kept.
    if (d.currentMode >= int(d.modes.size()))
        d.currentMode = -1;
}

int VideoModeCount() { return int(Data().modes.size()); }

bool GetVideoModeInfo(int index, VideoMode* out)
{
    EngineData& d = Data();
    if (index < 0 || index >= int(d.modes.size()))
        return false;
    *out = d.modes[size_t(index)];
    return true;
}

bool SetVideoMode(int index)
{
    EngineData& d = Data();
    if (d.state != EngineState::Opened || index < 0 || index >= int(d.modes.size()) || Failing(Step::SetVideoMode))
        return false;
    if (d.device.setVideoMode && !d.device.setVideoMode(index))
        return false;
    d.currentMode = index;
    return true;
}

int CurrentVideoMode() { return Data().currentMode; }

void SetResourceArenaSize(size_t bytes) { Data().arena = bytes; }
size_t ResourceArenaSize() { return Data().arena; }

int TextureMemorySize()
{
    const DeviceHooks& h = Data().device;
    return h.textureMemory ? h.textureMemory() : 0;
}

// Replaces the whole table; RemoveDevice passes an empty one, after which the life-cycle steps run
// without a device.
void SetDeviceHooks(const DeviceHooks& hooks) { Data().device = hooks; }

void SetStepFailure(Step step, bool fail)
{
    int i = int(step);
    if (i >= 0 && i < int(Step::Count))
        Data().failing[i] = fail;
}

// Terminate leaves the switches alone, so they last until cleared here or one by one.
void ClearStepFailures()
{
    for (bool& f : Data().failing)
        f = false;
}

void SetErrorHandler(ErrorHandler handler)
{
    Data().errorHandler = handler;
    Data().errorHandlerSet = true;
}

// Points into the shared buffer, so the next report overwrites the text.
const char* LastError() { return Data().lastError; }

void ReportError(const char* format, ...)
{
    EngineData& d = Data();
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters and the terminator.
    std::vsnprintf(d.lastError, sizeof d.lastError, format, args);
    va_end(args);
    ErrorHandler h = d.errorHandlerSet ? d.errorHandler : DefaultErrorHandler;
    if (h)
        h(d.lastError);
}

}  // namespace kit
