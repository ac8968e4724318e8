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

// The engine's life cycle reaches the device through these hooks.
bool HookOpen(void* window)
{
    RenderDevice* d = Device();
    if (!d || !d->Open(window))
        return false;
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

void InstallDevice(std::unique_ptr<RenderDevice> device)
{
    RemoveDevice();
    Slot() = std::move(device);
    if (!Slot())
        return;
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
    RastersCreateDeviceStorage();
    // The new device starts from the kit's cached states.
    RenderStatesSendAll();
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
