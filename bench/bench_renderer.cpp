// One camera render and the screen shown (WRenderer::RenderCamera, then
// ShowScreen) of a scene of 2,000 nodes on the headless device, against a
// plain recursive walk of the same node tree calling an empty visitor, timed
// after the frames in the same run. Counter "ratio" = frame time / walk time.
//
// The scene: an empty world, a camera on the renderer's main viewport (800 x
// 600, 32-bit colour, 24-bit depth) as the current camera, and the 2,000
// always-visible nodes of bench_nodetree.h under the root, so the frame runs
// every walk over every node, the camera's colour and depth clear, the world
// render and the screen's depth clear and show. The same frame over a scene
// holding only the camera gives the fixed part. Counter "allocs" = heap
// allocations per frame (the frame is meant to allocate nothing once warm).
#include "bench_allocs.h"
#include "bench_nodetree.h"
#include "bench_quiet.h"

#include "bkcommand.h"
#include "bkhandletable.h"
#include "bkref.h"
#include "w3dcamera.h"
#include "w3dlevel.h"
#include "wrenderer.h"
#include "wscene.h"
#include "wvideomodesettings.h"

#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The renderer open on the headless device with a scene whose camera is the
// current camera; the 2,000 nodes under the scene's root when asked.
class SceneFixture {
public:
    explicit SceneFixture(bool withNodes)
    {
        host::ForceHeadless();
        BkHandleTable::Instance();
        BkCommandRegistry::Instance();
        kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
        WVideoModeSettings settings;
        settings.m_windowWidth = settings.m_modeWidth = 800;
        settings.m_windowHeight = settings.m_modeHeight = 600;
        settings.m_colorDepth = 32;
        settings.m_zDepth = 24;
        m_renderer = WRenderer::Instance();
        {
            benchquiet::QuietStdout quiet;
            m_renderer->Init(settings);
        }
        if (!(m_renderer->GetStatus() & WRenderer::kStatusOpen))
            return;

        m_level = new W3dLevel(kit::BBox{{10000, 10000, 10000}, {-10000, -10000, -10000}});
        BkRefCounted::AddRef(m_level);
        m_scene = new WScene();
        BkRefCounted::AddRef(m_scene);
        m_scene->SetLevel(m_level);
        m_renderer->RegisterScene(m_scene);
        m_camera = W3dCamera::Create(m_renderer->GetViewport(), kit::Rgba{0, 64, 0, 255});
        if (!m_camera)
            return;
        BkRefCounted::AddRef(m_camera);
        m_camera->SetViewWindow(0.5f, 0.5f);
        m_scene->GetRootNode()->AddChild(m_camera);
        m_renderer->SetCurrentCamera(BkRef(m_camera));
        if (withNodes)
            benchtree::AddTree(m_scene->GetRootNode());
        m_ready = true;
    }
    ~SceneFixture()
    {
        benchquiet::QuietStdout quiet;
        m_renderer->SetCurrentCamera(BkRef());
        if (m_camera) {
            if (W3dNode* parent = m_camera->GetParent())
                parent->RemoveChild(m_camera);
            BkRefCounted::Release(m_camera);
        }
        if (m_scene) {
            m_scene->GetRootNode()->RemoveAllChildren();
            m_renderer->UnregisterScene(m_scene);
            BkRefCounted::Release(m_scene);
        }
        if (m_level)
            BkRefCounted::Release(m_level);
        m_renderer->Shutdown();
        kit::RemoveDevice();
    }
    SceneFixture(const SceneFixture&) = delete;
    SceneFixture& operator=(const SceneFixture&) = delete;

    bool Ready() const { return m_ready; }
    W3dNode* Root() const { return m_scene->GetRootNode(); }

    void Frame()
    {
        m_renderer->RenderCamera();
        m_renderer->ShowScreen();
    }

private:
    WRenderer* m_renderer = nullptr;
    W3dLevel* m_level = nullptr;
    WScene* m_scene = nullptr;
    W3dCamera* m_camera = nullptr;
    bool m_ready = false;
};

void RunFrames(benchmark::State& state, bool withNodes)
{
    SceneFixture scene(withNodes);
    if (!scene.Ready()) {
        state.SkipWithError("the renderer or the scene did not start on the headless device");
        return;
    }
    scene.Frame();  // buffers grown, frames registered
    double frameSeconds = 0, walkSeconds = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = benchallocs::Count();
        const auto t0 = Clock::now();
        scene.Frame();
        const auto t1 = Clock::now();
        allocations += benchallocs::Count() - before;
        frameSeconds += Seconds(t0, t1);
        state.SetIterationTime(Seconds(t0, t1));
    }
    const double n = double(state.iterations());
    state.counters["frame_us"] = frameSeconds / n * 1e6;
    state.counters["allocs"] = double(allocations) / n;
    if (withNodes) {
        const double walks = benchtree::TimeWalks(scene.Root(), &walkSeconds);
        state.counters["walk_us"] = walkSeconds / walks * 1e6;
        state.counters["ratio"] = (frameSeconds / n) / (walkSeconds / walks);
    }
}

void BM_RenderCameraShowScreen2000Nodes(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_RenderCameraShowScreen2000Nodes)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The fixed part: the same frame with only the camera in the scene.
void BM_RenderCameraShowScreenCameraOnly(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_RenderCameraShowScreenCameraOnly)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
