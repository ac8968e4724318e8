// The SDL2 output: SDL's audio thread asks for float stereo frames and the
// mixer renders them.
#include "audio/audio.h"
#include "audio/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace audio {

namespace {

class SdlDevice final : public Device {
public:
    SdlDevice(SDL_AudioDeviceID id, uint32_t rate) : Device(rate), m_id(id) {}
    ~SdlDevice() override
    {
        SDL_CloseAudioDevice(m_id);  // waits for a running callback
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    const char* Name() const override { return "sdl"; }

    void Start(SDL_AudioDeviceID id)
    {
        m_id = id;
        SDL_PauseAudioDevice(m_id, 0);
    }
    Mixer* GetMixer() { return m_mixer.get(); }

private:
    SDL_AudioDeviceID m_id;
};

void Callback(void* user, Uint8* stream, int len)
{
    Mixer* mixer = static_cast<Mixer*>(user);
    float* out = reinterpret_cast<float*>(stream);
    uint32_t frames = uint32_t(len) / (2 * sizeof(float));
    mixer->Render(out, frames);
    for (uint32_t i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace

std::unique_ptr<Device> MakeSdlDevice()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "audio: no sound output (%s)\n", SDL_GetError());
        return nullptr;
    }
    // The mixer must exist before the device calls back: the device object is
    // made first at the rate asked for, and the rate SDL grants is required.
    constexpr int kRate = 44100;
    auto dev = std::make_unique<SdlDevice>(0, kRate);
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    want.userdata = dev->GetMixer();
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        std::fprintf(stderr, "audio: cannot open the sound output (%s)\n", SDL_GetError());
        dev.reset();  // quits the subsystem (closing device 0 does nothing)
        return nullptr;
    }
    dev->Start(id);
    return dev;
}

}  // namespace audio
