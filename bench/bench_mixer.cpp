// The mixer's cost: 32 playing 3D sources mixed for one second of audio; and
// the cost of a stream's refill through the buffer's Lock and Unlock.
// "core_fraction" is the CPU time one second of audio takes divided by one
// second of real time: the fraction of a core the mixer needs. The plain sum
// of the same number of already-decoded float streams is the baseline.
#include "audio/headless.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// CPU time of the calling thread in seconds: what the mixer costs a core,
// whatever else the machine runs.
double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

constexpr int kSources = 32;
constexpr uint32_t kRate = audio::HeadlessDevice::kRate;

void BM_Mix32Sources3d(benchmark::State& state)
{
    audio::HeadlessDevice dev;
    std::vector<std::unique_ptr<audio::Buffer>> buffers;
    for (int i = 0; i < kSources; ++i) {
        audio::BufferDesc d;
        d.flags = 0x300F2;  // static 3D, muted at maximum distance
        d.format.channels = 1;
        d.format.bitsPerSample = 16;
        d.format.blockAlign = 2;
        d.format.samplesPerSec = 22050;
        d.format.avgBytesPerSec = 44100;
        d.bytes = 22050 * 2 * 2;  // two seconds
        auto b = dev.CreateBuffer(d);
        void *p1, *p2;
        uint32_t n1, n2;
        b->Lock(0, d.bytes, &p1, &n1, &p2, &n2);
        int16_t* s = static_cast<int16_t*>(p1);
        for (uint32_t k = 0; k < n1 / 2; ++k)
            s[k] = int16_t(8000 * std::sin(double(k) * (0.01 + 0.001 * i)));
        b->Unlock(p1, n1, p2, n2);
        b->SetMinDistance(1.0f, false);
        b->SetMaxDistance(50.0f, false);
        b->Set3dPosition({float(i % 8) - 4.0f, 0.0f, float(i / 8) * 3.0f + 1.0f}, false);
        b->SetFrequency(20000 + 300 * uint32_t(i));  // every source resamples
        b->Play(true);
        buffers.push_back(std::move(b));
    }
    std::vector<float> out;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        dev.Advance(kRate, &out);
        benchmark::DoNotOptimize(out.data());
        seconds += ThreadCpuSeconds() - t0;
    }
    // One iteration is one second of audio.
    state.counters["core_fraction"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Mix32Sources3d)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: adding 32 ready float stereo streams of one second each.
void BM_PlainSum32Streams(benchmark::State& state)
{
    std::vector<std::vector<float>> streams(kSources, std::vector<float>(kRate * 2));
    for (int i = 0; i < kSources; ++i)
        for (size_t k = 0; k < streams[i].size(); ++k)
            streams[i][k] = float(std::sin(double(k) * 0.01 * (i + 1)));
    std::vector<float> out(kRate * 2);
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        std::memset(out.data(), 0, out.size() * sizeof(float));
        for (const auto& s : streams)
            for (size_t k = 0; k < out.size(); ++k)
                out[k] += s[k] * 0.5f;
        benchmark::DoNotOptimize(out.data());
        seconds += ThreadCpuSeconds() - t0;
    }
    state.counters["core_fraction"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainSum32Streams)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stream's refill of one part of its ring (176410 bytes, once per second of
// audio): locked, written and unlocked, the device copying the part in and
// out under the mixer's lock. "core_fraction" is per second of audio of one
// stream; the baseline writes the same bytes straight into memory.
constexpr uint32_t kRing = 1764100;
constexpr uint32_t kPart = kRing / 10;

void BM_RefillOnePartThroughLock(benchmark::State& state)
{
    audio::HeadlessDevice dev;
    audio::BufferDesc d;
    d.flags = 0x101E8;  // streaming
    d.format.channels = 2;
    d.format.bitsPerSample = 16;
    d.format.blockAlign = 4;
    d.format.samplesPerSec = 44100;
    d.format.avgBytesPerSec = 44100 * 4;
    d.bytes = kRing;
    auto b = dev.CreateBuffer(d);
    b->Play(true);
    uint32_t offset = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        void *p1, *p2;
        uint32_t n1, n2;
        b->Lock(offset, kPart, &p1, &n1, &p2, &n2);
        std::memset(p1, int(offset & 0xFF), n1);
        if (p2)
            std::memset(p2, int(offset & 0xFF), n2);
        b->Unlock(p1, n1, p2, n2);
        benchmark::DoNotOptimize(p1);
        seconds += ThreadCpuSeconds() - t0;
        offset = (offset + kPart) % kRing;
    }
    state.counters["core_fraction"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefillOnePartThroughLock)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WriteOnePartDirectly(benchmark::State& state)
{
    std::vector<uint8_t> ring(kRing);
    uint32_t offset = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        std::memset(ring.data() + offset, int(offset & 0xFF), kPart);
        benchmark::DoNotOptimize(ring.data());
        seconds += ThreadCpuSeconds() - t0;
        offset = (offset + kPart) % (kRing - kPart);
    }
    state.counters["core_fraction"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteOnePartDirectly)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
