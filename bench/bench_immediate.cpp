// Immediate mode: 10,000 triangles a frame submitted through the kit in the
// batches the renderer's frame vertex pool allows (1000 vertices), on the
// OpenGL device (needs a display: run under tests/gl/xvfb.sh) and on the
// headless device, each against a bare loop that only copies the same
// vertices. Compare the per-frame times within one run (ratios).
#include "gl/gldevice.h"
#include "gl/headless.h"
#include "host/host.h"
#include "kit/device.h"
#include "kit/immediate.h"
#include "kit/projection.h"
#include "kit/raster.h"
#include "kit/renderstate.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kTriangles = 10000;
constexpr int kBatchVertices = 999;  // the frame pool holds 1000 vertices
constexpr int kWidth = 800;
constexpr int kHeight = 600;

struct Scene {
    std::vector<kit::Im3DVertex> vertices;

    Scene()
    {
        // Small triangles spread over the view at distances 20 to 80.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-1.0f, 1.0f), dist(20.0f, 80.0f), size(0.2f, 1.0f);
        vertices.resize(size_t(kTriangles) * 3);
        for (int t = 0; t < kTriangles; ++t) {
            float z = dist(rng), x = pos(rng) * z * 0.9f, y = pos(rng) * z * 0.7f, s = size(rng);
            uint32_t colour = 0xFF000000u | (rng() & 0xFFFFFFu);
            kit::Im3DVertex* v = &vertices[size_t(t) * 3];
            v[0].x = x, v[0].y = y, v[0].z = z;
            v[1].x = x, v[1].y = y + s, v[1].z = z;
            v[2].x = x + s, v[2].y = y, v[2].z = z;
            for (int i = 0; i < 3; ++i)
                v[i].argb = colour;
        }
    }
};

const Scene& TheScene()
{
    static Scene s;
    return s;
}

struct Frame {
    kit::Raster* colour = nullptr;
    kit::Raster* depth = nullptr;
    kit::ViewSetup view;
    std::vector<kit::Im3DVertex> pool = std::vector<kit::Im3DVertex>(1000);

    bool Create()
    {
        colour = kit::RasterCreate(kWidth, kHeight, 32, kit::kRasterCamera);
        depth = kit::RasterCreate(kWidth, kHeight, 24, kit::kRasterZBuffer);
        kit::CameraLens lens;
        lens.windowW = 1.0f;
        lens.windowH = 0.75f;
        lens.nearClip = 1.0f;
        lens.farClip = 100.0f;
        return colour && depth && kit::MakeViewSetup(kit::CameraPlacement{}, lens, view);
    }

    void Destroy()
    {
        kit::RasterDestroy(depth);
        kit::RasterDestroy(colour);
    }

    // One frame: clear, every batch copied into the pool, transformed and
    // drawn, then shown.
    bool Run()
    {
        kit::RenderDevice* d = kit::Device();
        kit::RenderTarget target{colour, depth, 0, 0, kWidth, kHeight};
        d->Clear(target, 0xFF000000, kit::kClearImage | kit::kClearZ);
        if (!kit::BeginRenderUpdate(target, view, false))
            return false;
        const std::vector<kit::Im3DVertex>& all = TheScene().vertices;
        for (size_t at = 0; at < all.size(); at += kBatchVertices) {
            size_t n = std::min(size_t(kBatchVertices), all.size() - at);
            std::memcpy(pool.data(), &all[at], n * sizeof(kit::Im3DVertex));
            kit::Im3DTransform(pool.data(), int32_t(n), nullptr, kit::Im3DVertexRGBA);
            kit::Im3DRenderPrimitive(kit::PrimType::TriList);
            kit::Im3DEnd();
        }
        kit::EndRenderUpdate();
        return d->Show(*colour, 1);
    }
};

void CopyOnly(benchmark::State& state)
{
    const std::vector<kit::Im3DVertex>& all = TheScene().vertices;
    std::vector<kit::Im3DVertex> pool(1000);
    for (auto _ : state) {
        for (size_t at = 0; at < all.size(); at += kBatchVertices) {
            size_t n = std::min(size_t(kBatchVertices), all.size() - at);
            std::memcpy(pool.data(), &all[at], n * sizeof(kit::Im3DVertex));
            benchmark::DoNotOptimize(pool.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CopyOnly)->Unit(benchmark::kMicrosecond);

void Headless(benchmark::State& state)
{
    auto dev = std::make_unique<gl::HeadlessDevice>();
    gl::HeadlessDevice* h = dev.get();
    h->Open(nullptr);
    h->SetVideoMode(0);
    h->Start();
    h->SetRasterise(state.range(0) != 0);
    // Each frame filled as it is drawn (nothing reads these pixels, which
    // the device would otherwise never fill).
    h->SetDeferredFill(false);
    kit::InstallDevice(std::move(dev));
    kit::RenderStatesReset();
    Frame f;
    if (!f.Create()) {
        state.SkipWithError("rasters");
        return;
    }
    for (auto _ : state)
        if (!f.Run())
            state.SkipWithError("frame refused");
    f.Destroy();
    kit::RemoveDevice();
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}
// 0: the draw log only; 1: the log and the software rasteriser.
BENCHMARK(Headless)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void OpenGL(benchmark::State& state)
{
    if (host::IsHeadless() || !host::Get().HasWindow()) {
        state.SkipWithError("needs a display (run under tests/gl/xvfb.sh)");
        return;
    }
    auto dev = std::make_unique<gl::GlDevice>();
    gl::GlDevice* g = dev.get();
    if (!g->Open(host::Get().NativeWindow()) || !g->SetVideoMode(0) || !g->Start()) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    g->SetVsync(false);
    kit::InstallDevice(std::move(dev));
    kit::RenderStatesReset();
    Frame f;
    if (!f.Create()) {
        state.SkipWithError("rasters");
        return;
    }
    for (auto _ : state) {
        if (!f.Run())
            state.SkipWithError("frame refused");
        g->Finish();  // count the frame's GPU work, not only its submission
    }
    f.Destroy();
    kit::RemoveDevice();
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(OpenGL)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!host::IsHeadless())
        host::Get().CreateMainWindow("Vantrel", kWidth, kHeight, true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!host::IsHeadless())
        host::Get().DestroyMainWindow();
    return 0;
}
