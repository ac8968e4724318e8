// The kit engine's life cycle, its memory and file functions, the video-mode
// list, and the failure switches that let the renderer's tests make any step
// fail.
//
// States: Terminated -> Init -> Initialised -> Open -> Opened -> Start ->
// Started, and back through Stop, Close and Terminate. Plug-ins are attached
// and registered while Initialised (before Open). Terminate always leaves the
// kit restartable: attachments, plug-in registrations and image formats are dropped, so the
// next Init starts from the beginning.
#pragma once

#include "kit/kitio.h"
#include "kit/memory.h"

#include <cstddef>
#include <cstdint>

namespace kit {

enum class EngineState { Terminated, Initialised, Opened, Started };

// Init flags.
enum : uint32_t {
    InitNoFreeLists = 0x1,  // do not keep free lists of released objects
};

// Steps that can be made to fail (for tests of the callers' failure paths).
enum class Step : int {
    Init,
    AttachWorld,
    AttachCollision,
    AttachPvs,
    AttachSkin,
    AttachMorph,
    AttachParticles,
    AttachRandom,
    Open,
    SetVideoMode,
    Start,
    Count
};

// Plug-in sets attached before the engine opens.
enum class PluginSet : int { World, Collision, Pvs, Skin, Morph, Particles, Random, Count };

// Starts the engine. `memory` null (or without alloc/free) keeps the C
// library's functions. False when the engine is not terminated or the step is
// made to fail.
bool Init(const MemoryFunctions* memory, uint32_t flags);
bool AttachPlugin(PluginSet set);
bool IsPluginAttached(PluginSet set);
bool Open(void* window);
bool Start();
void Stop();
void Close();
void Terminate();
EngineState State();
bool UsesFreeLists();  // false when started with InitNoFreeLists

// Installs the file interface (all eleven functions must be given). Every kit
// stream opened by file name, and every image or dictionary the kit reads,
// goes through it.
bool SetFileInterface(const FileInterface& files);

// Video modes. Flags: bit 0 full screen, 1 interlaced, 2 field-interlaced,
// 3 FSAA0, 4 FSAA1.
enum : uint32_t {
    VideoModeFullScreen = 0x1,
    VideoModeInterlaced = 0x2,
    VideoModeFieldInterlaced = 0x4,
    VideoModeFsaa0 = 0x8,
    VideoModeFsaa1 = 0x10,
};
struct VideoMode {
    int width = 0;
    int height = 0;
    int depth = 0;
    uint32_t flags = 0;
};
// The render device fills the list (stable index order).
void SetVideoModes(const VideoMode* modes, int count);
int VideoModeCount();
bool GetVideoModeInfo(int index, VideoMode* out);
// Sets mode `index`; the engine must be opened and not started.
bool SetVideoMode(int index);
int CurrentVideoMode();  // -1 before any mode is set

void SetResourceArenaSize(size_t bytes);
size_t ResourceArenaSize();
int TextureMemorySize();

// The render device's part of the life cycle; every hook is optional.
struct DeviceHooks {
    bool (*open)(void* window) = nullptr;
    void (*close)() = nullptr;
    bool (*start)() = nullptr;
    void (*stop)() = nullptr;
    bool (*setVideoMode)(int index) = nullptr;
    int (*textureMemory)() = nullptr;
};
void SetDeviceHooks(const DeviceHooks& hooks);

// Failure switches: while set, the step fails every time it is tried.
void SetStepFailure(Step step, bool fail);
void ClearStepFailures();

// Errors of the kit (bad stream data, refused registrations, ...) are reported
// as one line through this handler; the default prints "kit: <text>" on
// standard error. Null silences them. The last text is kept either way.
using ErrorHandler = void (*)(const char* text);
void SetErrorHandler(ErrorHandler handler);
const char* LastError();
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kit
