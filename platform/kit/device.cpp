#include "kit/device.h"

#include "kit/raster.h"
#include "kit/renderstate.h"

namespace kit {

namespace {
std::unique_ptr<RenderDevice>& Slot()
{
    static std::unique_ptr<RenderDevice> device;
    return device;
}
}  // namespace

RenderDevice* Device() { return Slot().get(); }

void InstallDevice(std::unique_ptr<RenderDevice> device)
{
    RemoveDevice();
    Slot() = std::move(device);
    RastersCreateDeviceStorage();
    // The new device starts from the kit's cached states.
    RenderStatesSendAll();
}

void RemoveDevice()
{
    std::unique_ptr<RenderDevice>& slot = Slot();
    if (!slot)
        return;
    RastersReleaseDeviceStorage();
    if (slot->IsOpen()) {
        slot->Stop();
        slot->Close();
    }
    slot.reset();
}

}  // namespace kit
