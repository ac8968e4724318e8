// One frame of 5,000 live smoke particles in a particle pool: the pool's
// update (ageing) and pre-render (offset, colour, scale, facing the camera
// for each quad), against a plain loop over an array advancing the same
// positions, colours and scales with the same formulas. The ratio says what
// the pool, its quads and their kit frames and materials cost over the bare
// arithmetic.
#include "bkgametimer.h"
#include "bkstopwatch.h"
#include "w3dcamera.h"
#include "w3dparticlepools.h"
#include "w3dparticlesemitter.h"
#include "w3dplugins.h"
#include "w3drenderutils.h"
#include "w3dscenehooks.h"

#include "kit/engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr BkUInt32 kParticles = 5000;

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

void BM_PoolFrameOf5000Particles(benchmark::State& state)
{
    Kit kit;
    {
        W3dSmokeParticlePool pool;
        pool.Init(kParticles + 1, 0.7f);
        W3dSmokeParticlesEmitter* emitter = W3dSmokeParticlesEmitter::Create();
        BkRefCounted::AddRef(emitter);
        emitter->SetParameters(Params());
        pool.Take(kParticles, emitter);
        BkGameTimer* clock = BkGameTimer::Instance();
        for (auto _ : state) {
            clock->m_total += 16000;
            pool.Update();
            pool.PreRender();
        }
        state.SetItemsProcessed(state.iterations() * kParticles);
        pool.Shutdown();
        BkRefCounted::Release(emitter);
    }
}
BENCHMARK(BM_PoolFrameOf5000Particles)->Unit(benchmark::kMicrosecond);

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
    for (BkUInt32 i = 0; i < kParticles; ++i)
        particles[i] = {0, {float(i % 100), 0, float(i / 100)}, {}, 0.1f * float(i % 7), 0.2f * float(i % 5),
                        p.rise, p.size, p.growth, p.swayAmplitude, p.swayFrequency, p.colourStart, p.colourEnd,
                        {}, 0};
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
BENCHMARK(BM_PlainLoopOf5000Particles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
