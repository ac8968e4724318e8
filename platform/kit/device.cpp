#include "kit/device.h"

#include "kit/atomic.h"
#include "kit/atomicrender.h"
#include "kit/worldrender.h"
#include "kit/engine.h"
#include "kit/meshbuffers.h"
#include "kit/raster.h"
#include "kit/renderstate.h"

#include <climits>
#include <vector>

namespace kit {

namespace {

std::unique_ptr<RenderDevice>& Slot()
{
    static std::unique_ptr<RenderDevice> device;
    return device;
}

// The window the engine opened on, for a device installed while it is open.
void*& EngineWindow()
{
    static void* window = nullptr;
    return window;
}

// The engine's life cycle reaches the device through these hooks.
bool HookOpen(void* window)
{
    RenderDevice* d = Device();
    if (!d || !d->Open(window))
        return false;
    EngineWindow() = window;
    std::vector<VideoMode> modes;
    for (int32_t i = 0; i < d->VideoModeCount(); ++i) {
        VideoMode m;
        if (d->GetVideoMode(i, m))
            modes.push_back(m);
    }
    SetVideoModes(modes.data(), int(modes.size()));
    RastersCreateDeviceStorage();
    RenderStatesSendAll();
    return true;
}

void HookClose()
{
    if (RenderDevice* d = Device()) {
        MeshBuffersReleaseDeviceCopies();
        RastersReleaseDeviceStorage();
        d->Close();
    }
}

bool HookStart()
{
    RenderDevice* d = Device();
    return d && d->Start();
}

void HookStop()
{
    if (RenderDevice* d = Device())
        d->Stop();
}

bool HookSetVideoMode(int index)
{
    RenderDevice* d = Device();
    return d && d->SetVideoMode(index);
}

int HookTextureMemory()
{
    RenderDevice* d = Device();
    int64_t bytes = d ? d->TextureMemory() : 0;
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

}  // namespace

RenderDevice* Device() { return Slot().get(); }

bool InstallDevice(std::unique_ptr<RenderDevice> device)
{
    const EngineState state = State();
    RemoveDevice();
    Slot() = std::move(device);
    if (!Slot())
        return false;
    DeviceHooks hooks;
    hooks.open = HookOpen;
    hooks.close = HookClose;
    hooks.start = HookStart;
    hooks.stop = HookStop;
    hooks.setVideoMode = HookSetVideoMode;
    hooks.textureMemory = HookTextureMemory;
    SetDeviceHooks(hooks);
    InstallAtomicRendering();
    InstallWorldRendering();
    if (state == EngineState::Opened || state == EngineState::Started) {
        // The engine is open: the new device joins it where it stands, on its
        // window, in its video mode, started when the engine is. Opening
        // gives the rasters storage and sends the states.
        RenderDevice* d = Slot().get();
        const int mode = CurrentVideoMode();
        if (!HookOpen(EngineWindow())) {
            ReportError("render device \"%s\" cannot open on the engine's window", d->Name());
            return false;
        }
        if ((mode >= 0 && !d->SetVideoMode(mode)) || (state == EngineState::Started && !d->Start())) {
            ReportError("render device \"%s\" cannot take the engine's video mode %d", d->Name(), mode);
            return false;
        }
        return true;
    }
    RastersCreateDeviceStorage();
    // The new device starts from the kit's cached states.
    RenderStatesSendAll();
    return true;
}

void RemoveDevice()
{
    std::unique_ptr<RenderDevice>& slot = Slot();
    if (!slot)
        return;
    MeshBuffersReleaseDeviceCopies();
    RastersReleaseDeviceStorage();
    if (slot->IsOpen()) {
        slot->Stop();
        slot->Close();
    }
    slot.reset();
    SetDeviceHooks(DeviceHooks{});
}

}  // namespace kit
