// What the benchmarks of the first sample level share: its resource ID, the
// viewer tests' camera placements and the clock they are timed with.
#pragma once

#include "bench_quiet.h"
#include "levelview.h"

#include "gl/headless.h"
#include "kit/device.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace benchlevel {

constexpr const char* kLevel = "MISSION01_IN_W3DLEVEL";
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The courtyard towards the building, room A through the door into room B,
// the platform looking south.
struct View {
    const char* name;
    levelview::Placement placement;
};
inline const View kViews[] = {
    {"courtyard", {{300.0f, 170.0f, 200.0f}, 45.0f, 0.0f}},
    {"room", {{1100.0f, 170.0f, 1200.0f}, 90.0f, 0.0f}},
    {"platform", {{350.0f, 370.0f, 1200.0f}, 180.0f, -15.0f}},
};

// The level viewer open at 800 x 600 on a device installed for it (its
// renderer started, the level loaded when asked); closed with the device
// removed.
class ViewerOn {
public:
    ViewerOn(std::unique_ptr<kit::RenderDevice> device, bool loadLevel)
    {
        kit::InstallDevice(std::move(device));
        benchquiet::QuietStdout quiet;
        m_open = m_viewer.Open(kWidth, kHeight, &m_error) && (!loadLevel || m_viewer.LoadLevel(kLevel, &m_error));
    }
    ~ViewerOn()
    {
        {
            benchquiet::QuietStdout quiet;
            m_viewer.Close();
        }
        kit::RemoveDevice();
    }
    ViewerOn(const ViewerOn&) = delete;
    ViewerOn& operator=(const ViewerOn&) = delete;
    levelview::Viewer& Viewer() { return m_viewer; }
    bool IsOpen() const { return m_open; }
    const std::string& Error() const { return m_error; }

private:
    levelview::Viewer m_viewer;
    std::string m_error;
    bool m_open = false;
};

// The headless device without its rasteriser installed and the first level
// loaded into the viewer at 320 x 240, quietly: false with the reason (the
// device then removed) when it does not load.
inline bool OpenHeadlessLevel(levelview::Viewer& viewer, std::string* error)
{
    auto device = std::make_unique<gl::HeadlessDevice>();
    device->SetRasterise(false);
    kit::InstallDevice(std::move(device));
    bool ready;
    {
        benchquiet::QuietStdout quiet;
        ready = viewer.Open(320, 240, error) && viewer.LoadLevel(kLevel, error);
    }
    if (!ready)
        kit::RemoveDevice();
    return ready;
}

}  // namespace benchlevel
