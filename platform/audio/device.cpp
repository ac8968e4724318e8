/*
 * Creates sound devices and the buffers that play through their mixers, and implements the device
 * that has no output and moves only when advanced. A new or duplicated voice is filled in
 * completely before AddVoice lets the mixer see it. Global masks and hooks, read through
 * TakeFailure at the start of device and buffer calls, let a test make the next call of a kind
 * fail or wait.
 */
#include "audio/audio.h"
#include "audio/headless.h"
#include "audio/mixer.h"

#include "host/counter.h"
#include "host/host.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

namespace audio {

std::unique_ptr<Device> MakeSdlDevice();  // sdlout.cpp; null when no output opens

Device::Device(uint32_t outputRate) : m_mixer(std::make_shared<Mixer>(outputRate)) {}

Device::~Device() = default;

uint32_t Device::OutputRate() const { return m_mixer->Rate(); }

Listener* Device::GetListener() { return m_mixer->ListenerObject(); }

bool Device::SetCooperativeLevel(void* window, int level)
{
    if (headless::TakeFailure(headless::Fail::CooperativeLevel))
        return false;
    m_window = window;
    m_level = level;
    return true;
}

// The alignment must agree with bits and channels (16-bit stereo: 2 * 16 / 8 = 4), because the
// mixer steps by bits and channels while the cursor functions use blockAlign.
bool FormatSupported(const Format& f)
{
    // Only rates the frequency control can set play at their own speed.
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSec >= kFrequencyMin &&
           f.samplesPerSec <= kFrequencyMax;
}

std::unique_ptr<Buffer> Device::CreateBuffer(const BufferDesc& desc)
{
    if (headless::TakeFailure(headless::Fail::CreateBuffer))
        return nullptr;
    // Whole frames only: the mixer and the cursor never meet a partial frame.
    if (!FormatSupported(desc.format) || desc.bytes < 4 || desc.bytes > kMaxBufferBytes ||
        desc.bytes % desc.format.blockAlign != 0)
        return nullptr;
    auto v = std::make_unique<Voice>();
    v->flags = desc.flags;
    v->algorithm = desc.algorithm;
    v->format = desc.format;
    // Starts as silence: 8-bit samples are unsigned with their middle at 0x80, 16-bit ones signed
    // around 0.
    v->samples = std::make_shared<std::vector<uint8_t>>(desc.bytes, desc.format.bitsPerSample == 8 ? 0x80 : 0);
    v->size = desc.bytes;
    v->frames = desc.bytes / desc.format.blockAlign;
    v->frequency = desc.format.samplesPerSec;
    Voice* raw = m_mixer->AddVoice(std::move(v));
    return std::unique_ptr<Buffer>(new Buffer(m_mixer, raw));
}

// The duplicate shares the sample memory, so an Unlock on either changes both, but it has its own
// cursor and starts stopped at 0. Notifications and uncommitted 3D values are not carried over.
std::unique_ptr<Buffer> Device::Duplicate(const Buffer& source)
{
    if (headless::TakeFailure(headless::Fail::Duplicate) || source.m_mixer != m_mixer)
        return nullptr;
    auto v = std::make_unique<Voice>();
    {
        std::lock_guard<std::mutex> lock(m_mixer->m_mutex);
        const Voice& s = *source.m_voice;
        v->flags = s.flags;
        v->algorithm = s.algorithm;
        v->format = s.format;
        v->samples = s.samples;
        v->size = s.size;
        v->frames = s.frames;
        v->volume = s.volume;
        v->pan = s.pan;
        v->frequency = s.frequency;
        v->position3d = s.position3d;
        v->minDistance = s.minDistance;
        v->maxDistance = s.maxDistance;
    }
    // AddVoice takes the same mutex, so the lock above has to be released first.
    Voice* raw = m_mixer->AddVoice(std::move(v));
    return std::unique_ptr<Buffer>(new Buffer(m_mixer, raw));
}

// Headless device ---------------------------------------------------------------

namespace {
std::atomic<HeadlessDevice*> g_current{nullptr};
std::atomic<uint32_t> g_failures{0};
std::atomic<uint32_t> g_hooked{0};  // kinds with a hook waiting, read without the mutex
// Guards g_hooks. The bits of g_hooked change only while it is held, so mask and hooks agree.
std::mutex g_hooksMutex;
// Indexed by Fail, like the bits of both masks, which limits Fail to 32 kinds.
std::function<void()> g_hooks[32];
}  // namespace

HeadlessDevice::HeadlessDevice() : Device(kRate) { g_current = this; }

HeadlessDevice::~HeadlessDevice()
{
    // The pointer is cleared only if it still names this device; one created later stays current.
    HeadlessDevice* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

int HeadlessDevice::Advance(uint32_t frames, std::vector<float>* out)
{
    std::vector<float>& buf = out ? *out : m_scratch;
    buf.resize(size_t(frames) * 2);
    return frames ? m_mixer->Render(buf.data(), frames) : 0;
}

void HeadlessDevice::Service()
{
    const int64_t now = host::QueryCounter();
    const int64_t freq = host::CounterFrequency();
    if (m_lastCounter < 0 || now < m_lastCounter) {
        m_lastCounter = now;
        return;
    }
    const int64_t ticks = now - m_lastCounter;
    int64_t frames = int64_t((__int128)ticks * kRate / freq);
    if (frames > int64_t(kRate)) {
        // A long stall (loading): catch up by one second at most.
        Advance(kRate);
        m_lastCounter = now;
        return;
    }
    // Less than one frame has passed: m_lastCounter stays, so short intervals add up instead of
    // being lost.
    if (frames <= 0)
        return;
    // Moves on by the time of the frames mixed, not to `now`, so the rest counts next time. With a
    // counter of 1,000,000 Hz, 1000 ticks give 44 frames, which take 997 ticks and leave 3.
    m_lastCounter += int64_t((__int128)frames * freq / kRate);
    Advance(uint32_t(frames));
}

namespace headless {

HeadlessDevice* Current() { return g_current.load(); }

void FailNext(Fail what) { g_failures |= 1u << unsigned(what); }

void HookNext(Fail what, std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_hooks[unsigned(what)] = std::move(hook);
    g_hooked |= 1u << unsigned(what);
}

void ClearFailures()
{
    g_failures = 0;
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_hooked = 0;
    for (auto& h : g_hooks)
        h = nullptr;
}

// The relaxed loads let a call with nothing injected pass without taking the mutex.
bool TakeFailure(Fail what)
{
    const uint32_t bit = 1u << unsigned(what);
    if (g_hooked.load(std::memory_order_relaxed) & bit) {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(g_hooksMutex);
            // Looked at again under the mutex, since another thread may have taken the hook in the
            // meantime.
            if (g_hooked & bit) {
                hook = std::move(g_hooks[unsigned(what)]);
                g_hooks[unsigned(what)] = nullptr;
                g_hooked &= ~bit;
            }
        }
        // Runs after the mutex is released, so a hook can block or install another hook without a
        // deadlock.
        if (hook)
            hook();
    }
    if (!(g_failures.load(std::memory_order_relaxed) & bit))
        return false;
    // fetch_and returns the old mask, so when several threads race for one failure, one of them
    // gets it.
    return (g_failures.fetch_and(~bit) & bit) != 0;
}

}  // namespace headless

// The environment variable wins over the host's setting, and a value other than the two known ones
// counts as unset. The result is null when the SDL output cannot open; there is no fallback to the
// headless device.
std::unique_ptr<Device> CreateDevice()
{
    if (headless::TakeFailure(headless::Fail::CreateDevice))
        return nullptr;
    const char* sel = std::getenv("VANTREL_AUDIO");
    bool wantHeadless;
    if (sel && std::strcmp(sel, "headless") == 0)
        wantHeadless = true;
    else if (sel && std::strcmp(sel, "sdl") == 0)
        wantHeadless = false;
    else
        wantHeadless = host::IsHeadless();
    if (wantHeadless)
        return std::make_unique<HeadlessDevice>();
    return MakeSdlDevice();
}

}  // namespace audio
