// Shows the kit test scene (a lit, textured, fogged mesh, lines and 2D
// quads) in the application window through the OpenGL device, or through the
// headless device when there is no display.
//   kit_demo [frames] [screenshot.ppm]
// Without a frame count it runs until the window is closed. The screenshot is
// the last frame's camera raster, read back.
#include "../testscene.h"
#include "gl/gldevice.h"
#include "host/counter.h"
#include "host/host.h"
#include "kit/device.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    const char* shot = argc > 2 ? argv[2] : nullptr;
    const int32_t width = 800, height = 600;

    host::Backend& h = host::Get();
    if (!h.CreateMainWindow("Vantrel", width, height, false)) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    h.ShowMainWindow();
    std::unique_ptr<kit::RenderDevice> device = gl::CreateDeviceForHost();
    if (!device->Open(h.NativeWindow()) || !device->SetVideoMode(0) || !device->Start()) {
        std::fprintf(stderr, "the %s device did not start\n", device->Name());
        return 1;
    }
    std::printf("device: %s (%s)\n", device->Name(), device->Identity().description.c_str());
    kit::InstallDevice(std::move(device));

    testscene::Targets t;
    if (!testscene::Create(t, width, height)) {
        std::fprintf(stderr, "no rasters\n");
        return 1;
    }
    const int64_t start = host::QueryCounter();
    bool running = true;
    for (int frame = 0; running && (frames == 0 || frame < frames); ++frame) {
        host::Event e;
        while (h.PeekEvent(e))
            if (e.type == host::EventType::Close || e.type == host::EventType::Quit)
                running = false;
        float seconds = float(host::QueryCounter() - start) / float(host::CounterFrequency());
        if (!testscene::Draw(t, frames ? 0.3f : 0.3f + 0.4f * seconds) || !kit::Device()->Show(*t.colour, 1)) {
            std::fprintf(stderr, "frame %d refused\n", frame);
            return 1;
        }
    }
    int result = 0;
    if (shot) {
        std::vector<uint8_t> px = testscene::Read(t);
        if (px.empty() || !testscene::WritePpm(shot, px, width, height)) {
            std::fprintf(stderr, "cannot write %s\n", shot);
            result = 1;
        } else {
            std::printf("screenshot: %s\n", shot);
        }
    }
    testscene::Destroy(t);
    kit::RemoveDevice();
    h.DestroyMainWindow();
    return result;
}
