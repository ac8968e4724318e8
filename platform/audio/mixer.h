// The mixer behind every device: the voices (one per buffer), the listener
// and the rendering of all playing voices into float stereo. One mutex guards
// all of it; notification events are set after it is released.
#pragma once

#include "audio/audio.h"

#include <memory>
#include <mutex>
#include <vector>

namespace audio {

// Play cursors are counted in frames with a 32-bit fraction, so that the
// mixer's steps, the cursor reported and the notification positions passed
// all come from one exact number.
constexpr int kFractionBits = 32;
constexpr uint64_t kFractionMask = (uint64_t(1) << kFractionBits) - 1;

struct Voice {
    uint32_t flags = 0;
    Algorithm algorithm = Algorithm::Default;
    Format format;
    std::shared_ptr<std::vector<uint8_t>> samples;  // shared by duplicates
    uint32_t size = 0;    // bytes, whole frames
    uint32_t frames = 0;  // size / block alignment, at least 1

    uint64_t position = 0;  // play cursor in frames (fixed point), below frames
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;
    std::vector<Notification> notifications;

    // 3D state: applied values and the deferred ones waiting for a commit.
    Vec3 position3d;
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    bool pendingPosition = false, pendingMin = false, pendingMax = false;
    Vec3 deferredPosition;
    float deferredMin = 0, deferredMax = 0;
};

struct ListenerState {
    Vec3 position;
    Vec3 front{0, 0, 1};
    Vec3 top{0, 1, 0};
    bool pendingPosition = false, pendingOrientation = false;
    Vec3 deferredPosition, deferredFront, deferredTop;
};

class Mixer {
public:
    explicit Mixer(uint32_t outputRate) : m_rate(outputRate), m_listenerObject(this) {}
    ~Mixer();

    uint32_t Rate() const { return m_rate; }

    // Adds every playing voice into `out` (stereo frames, zeroed first),
    // moves play cursors and sets the events of the notification positions
    // passed. Returns the number of events set.
    int Render(float* out, uint32_t frames);

    Voice* AddVoice(std::unique_ptr<Voice> voice);
    void RemoveVoice(Voice* voice);

    // Gains of a voice for the current listener: volume law, pan law, and for
    // 3D voices distance attenuation and a constant-power pan from the
    // listener's frame.
    void VoiceGains(const Voice& v, float* left, float* right) const;

    void CommitDeferred();
    Listener* ListenerObject() { return &m_listenerObject; }

    std::mutex m_mutex;
    ListenerState m_listener;

private:
    uint32_t m_rate;
    Listener m_listenerObject;
    std::vector<std::unique_ptr<Voice>> m_voices;
};

}  // namespace audio
