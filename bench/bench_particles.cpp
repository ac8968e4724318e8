// One frame of 5,000 live smoke particles in a particle pool: the pool's
// update (ageing) and pre-render (offset, colour, scale, facing the camera
// for each quad), against a plain loop over an array advancing the same
// positions, colours and scales with the same formulas. The ratio says what
// the pool, its quads and their kit frames and materials cost over the bare
// arithmetic. The plain particles draw their sway phases as the emitter
// does (anywhere in a turn, so the sines' quadrants are as unpredictable),
// and both run the same number of frames, so the sines see the same ages.
//
// Then the same frame of 200 live particles carried through the draw on the
// headless device (update, pre-render, and each quad drawn inside a kit
// camera's update), against the draw alone of the same 200 quads, whose
// meshes are already resident on the device. Counters: "uploads" = meshes
// the device built again per frame, "allocs" = heap allocations per frame
// (both meant to be 0 once the pool runs), "ratio" = frame time / resident
// draw time, both timed in the same run.
#include "bench_allocs.h"

#include "bkgametimer.h"
#include "bkrandom.h"
#include "bkstopwatch.h"
#include "w3dcamera.h"
#include "w3dparticlepools.h"
#include "w3dparticlesemitter.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"
#include "wbillboardbase.h"

#include "gl/headless.h"
#include "kit/atomic.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/frame.h"
#include "kit/pipeline.h"
#include "kit/raster.h"
#include "kit/renderstate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr BkUInt32 kParticles = 5000;
// Frames of 16 ms timed by both 5,000-particle benches: 32 s of ages.
constexpr benchmark::IterationCount kFrames = 2000;

W3dCamera*& Camera()
{
    static W3dCamera* camera = nullptr;
    return camera;
}

struct Kit {
    Kit()
    {
        kit::Init(nullptr, 0);
        W3dAtomicOwnerRegister();
        BkCounterFrequency = 1000000;
        Camera() = W3dCamera::Create(nullptr, {});
        BkRefCounted::AddRef(Camera());
        W3dGetSceneHooks().currentCamera = [] { return Camera(); };
    }
    ~Kit()
    {
        BkRefCounted::Release(Camera());
        kit::Terminate();
    }
};

W3dSmokeEmitterParams Params()
{
    W3dSmokeEmitterParams p;
    p.rate = 1.0f;
    p.boxA = {-50, 0, -50};
    p.boxB = {50, 10, 50};
    p.lifetime = BkInt64(1) << 50;
    p.rise = 30.0f;
    p.swayAmplitude = 5.0f;
    p.swayFrequency = 2.0f;
    p.size = 10.0f;
    p.growth = 4.0f;
    p.colourStart = {200, 200, 200, 255};
    p.colourEnd = {50, 50, 50, 0};
    return p;
}

// A smoke pool holding `count` live particles of one emitter.
struct LivePool {
    explicit LivePool(BkUInt32 count)
    {
        pool.Init(count + 1, 0.7f);
        emitter = W3dSmokeParticlesEmitter::Create();
        BkRefCounted::AddRef(emitter);
        emitter->SetParameters(Params());
        pool.Take(count, emitter);
    }
    ~LivePool()
    {
        pool.Shutdown();
        BkRefCounted::Release(emitter);
    }
    LivePool(const LivePool&) = delete;
    LivePool& operator=(const LivePool&) = delete;

    W3dSmokeParticlePool pool;
    W3dSmokeParticlesEmitter* emitter = nullptr;
};

void BM_PoolFrameOf5000Particles(benchmark::State& state)
{
    Kit kit;
    {
        LivePool live(kParticles);
        W3dSmokeParticlePool& pool = live.pool;
        BkGameTimer* clock = BkGameTimer::Instance();
        for (auto _ : state) {
            clock->m_total += 16000;
            pool.Update();
            pool.PreRender();
        }
        state.SetItemsProcessed(state.iterations() * kParticles);
    }
}
BENCHMARK(BM_PoolFrameOf5000Particles)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);

struct PlainParticle {
    BkInt64 birth;
    kit::V3d start, position;
    float phaseX, phaseZ, rise, size, growth, amplitude, frequency;
    kit::Rgba from, to, colour;
    float scale;
};

void BM_PlainLoopOf5000Particles(benchmark::State& state)
{
    const W3dSmokeEmitterParams p = Params();
    std::vector<PlainParticle> particles(kParticles);
    auto phase = [] { return float(double(BkRandom::DrawUniform()) * 2.0 * 3.14159265358979323846); };
    for (BkUInt32 i = 0; i < kParticles; ++i) {
        const float phaseX = phase();
        particles[i] = {0, {float(i % 100), 0, float(i / 100)}, {}, phaseX, phase(), p.rise, p.size, p.growth,
                        p.swayAmplitude, p.swayFrequency, p.colourStart, p.colourEnd, {}, 0};
    }
    BkInt64 now = 0;
    const double frequency = 1000000.0;
    for (auto _ : state) {
        now += 16000;
        for (PlainParticle& q : particles) {
            const BkInt64 age = now - q.birth;
            const float t = float(double(age) / frequency);
            const kit::V3d offset{t * std::sin((t + q.phaseX) * q.frequency) * q.amplitude, t * q.rise,
                                  q.amplitude * t * std::sin(q.frequency * (t + q.phaseZ))};
            q.position = q.start + offset;
            W3dLerpColor(q.colour, q.from, q.to, float(double(age) / double(p.lifetime)));
            q.scale = t * q.growth + q.size;
        }
        benchmark::DoNotOptimize(particles.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PlainLoopOf5000Particles)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);

// --- 200 live particles through the draw ----------------------------------------

constexpr BkUInt32 kDrawn = 200;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The kit of `Kit` on the headless device, and a kit camera with its rasters
// to draw into.
struct DrawingKit : Kit {
    DrawingKit()
    {
        auto headless = std::make_unique<gl::HeadlessDevice>();
        device = headless.get();
        kit::InstallDevice(std::move(headless));
        ok = device->Open(nullptr) && device->SetVideoMode(0) && device->Start();
        device->SetLogging(false);  // the tests' record of every draw
        kit::RenderStatesReset();
        colour = kit::RasterCreate(320, 240, 0, kit::kRasterCamera);
        depth = kit::RasterCreate(320, 240, 24, kit::kRasterZBuffer);
        eye = kit::Frame::Create();
        eye->Translate({0, 5, -150}, kit::Combine::Replace);
        camera = kit::Camera::Create();
        camera->SetFrame(eye)->SetNearClip(1.0f)->SetFarClip(1000.0f)->SetViewWindow({1.0f, 0.75f});
        camera->SetRaster(colour)->SetZRaster(depth);
        ok = ok && colour && depth;
    }
    ~DrawingKit()
    {
        camera->Destroy();
        eye->Destroy();
        kit::RasterDestroy(colour);
        kit::RasterDestroy(depth);
        kit::PipelinesShutdown();
        kit::RemoveDevice();
    }
    template <class Draw>
    void DrawFrame(Draw draw)
    {
        if (!kit::CameraBeginUpdate(camera))
            return;
        draw();
        kit::CameraEndUpdate(camera);
    }

    gl::HeadlessDevice* device = nullptr;
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
    kit::Frame* eye = nullptr;
    kit::Camera* camera = nullptr;
    bool ok = false;
};

void BM_PoolFrameOf200ParticlesDrawn(benchmark::State& state)
{
    DrawingKit kit;
    if (!kit.ok) {
        state.SkipWithError("the headless device did not start");
        return;
    }
    {
        LivePool live(kDrawn);
        W3dSmokeParticlePool& pool = live.pool;
        BkGameTimer* clock = BkGameTimer::Instance();
        auto frame = [&] {
            clock->m_total += 16000;
            pool.Update();
            pool.PreRender();
            kit.DrawFrame([&] { pool.RenderParticles(); });
        };
        // Warm: every quad's mesh resident, scratch buffers grown.
        for (int i = 0; i < 3; ++i)
            frame();
        const int32_t uploads = kit.device->MeshUploadCount();
        const uint64_t allocations = benchallocs::Count();
        double frameSeconds = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            frame();
            const auto t1 = Clock::now();
            frameSeconds += Seconds(t0, t1);
            state.SetIterationTime(Seconds(t0, t1));
        }
        const double n = double(state.iterations());
        state.counters["uploads"] = double(kit.device->MeshUploadCount() - uploads) / n;
        state.counters["allocs"] = double(benchallocs::Count() - allocations) / n;
        state.counters["live"] = double(pool.GetLiveCount());

        // The baseline: the draw alone of the same quads, as they stand,
        // their meshes resident, timed over as many frames.
        std::vector<kit::Atomic*> quads;
        pool.ForEachLive([&](W3dTimedQuadHolder& h) { quads.push_back(h.m_quad->GetAtomic()); });
        const int32_t residentUploads = kit.device->MeshUploadCount();
        const uint64_t residentAllocations = benchallocs::Count();
        const auto r0 = Clock::now();
        for (double i = 0; i < n; i += 1.0)
            kit.DrawFrame([&] {
                for (kit::Atomic* a : quads)
                    a->Render();
            });
        const double residentSeconds = Seconds(r0, Clock::now());
        state.counters["resident_allocs"] = double(benchallocs::Count() - residentAllocations) / n;
        state.counters["frame_us"] = frameSeconds / n * 1e6;
        state.counters["resident_us"] = residentSeconds / n * 1e6;
        state.counters["ratio"] = frameSeconds / residentSeconds;
        if (kit.device->MeshUploadCount() != residentUploads)
            state.SkipWithError("the resident draw uploaded meshes");
    }
}
BENCHMARK(BM_PoolFrameOf200ParticlesDrawn)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
