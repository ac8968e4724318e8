// The headless sound device: no output; the mixer runs only when advanced.
// Tests advance it by a number of output frames, so play cursors and
// notifications move deterministically. In a running program without sound
// hardware, Service() advances it by the host counter's elapsed time.
#pragma once

#include "audio/audio.h"

#include <functional>
#include <vector>

namespace audio {

class HeadlessDevice final : public Device {
public:
    static constexpr uint32_t kRate = 44100;

    HeadlessDevice();
    ~HeadlessDevice() override;
    const char* Name() const override { return "headless"; }

    // Mixes `frames` output frames; returns how many notification events were
    // set. `out`, when given, receives the stereo frames (left, right, ...).
    int Advance(uint32_t frames, std::vector<float>* out = nullptr);
    void Service() override;

private:
    int64_t m_lastCounter = -1;
    std::vector<float> m_scratch;
};

namespace headless {

// The headless device created last and still alive, or null.
HeadlessDevice* Current();

// Injected failures, each for the next call of its kind on any device.
enum class Fail {
    CreateDevice,
    CooperativeLevel,
    CreateBuffer,
    Duplicate,
    Lock,
    CurrentPosition,
    SetNotifications,
};
void FailNext(Fail what);
// Runs `hook` on the calling thread at the start of the next call of that
// kind on any device, before an injected failure is taken: a test holds a
// thread inside the call (the sound notification thread inside a refill).
void HookNext(Fail what, std::function<void()> hook);
// Drops the failures and hooks not yet taken.
void ClearFailures();
// Runs a hook of that kind, then consumes an injected failure of that kind
// (used by the device code).
bool TakeFailure(Fail what);

}  // namespace headless
}  // namespace audio
