// The sound device: secondary buffers that the program fills and plays, their
// duplicates, 3D buffers and the one 3D listener, notification positions, and
// a mixer of our own that sums every playing buffer into the output. Two
// outputs sit behind one interface: SDL2 audio, and a headless device whose
// mixer is advanced by a virtual clock (audio/headless.h).
//
// Every operation returns true on success; getters write their value only on
// success. All of it is thread-safe: buffers are touched by the main thread,
// the sound notification thread and the output's own thread.
#pragma once

#include "host/threads.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace audio {

class Mixer;
struct Voice;

// PCM wave format.
struct Format {
    uint16_t formatTag = 1;  // 1 = PCM, the only one accepted
    uint16_t channels = 0;   // 1 or 2
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;  // channels * bitsPerSample / 8
    uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed)
};

// Buffer creation flags, with the values the sound code stores.
constexpr uint32_t kFlagStatic = 0x2;
constexpr uint32_t kFlagSoftware = 0x8;
constexpr uint32_t kFlagCtrl3d = 0x10;
constexpr uint32_t kFlagCtrlFrequency = 0x20;
constexpr uint32_t kFlagCtrlPan = 0x40;
constexpr uint32_t kFlagCtrlVolume = 0x80;
constexpr uint32_t kFlagCtrlPositionNotify = 0x100;
constexpr uint32_t kFlagCurrentPosition2 = 0x10000;
constexpr uint32_t kFlagMuteAtMaxDistance = 0x20000;

// 3D processing asked for a 3D buffer: accepted and stored; the mixer uses one
// algorithm for all (inverse-distance gain and a constant-power pan).
enum class Algorithm { Default, NoVirtualization, HrtfLight, HrtfFull };

struct BufferDesc {
    uint32_t flags = 0;
    uint32_t bytes = 0;  // 4 to kMaxBufferBytes, whole frames (a multiple of the block alignment)
    Format format;
    Algorithm algorithm = Algorithm::Default;
};

constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;

// Value ranges of the controls.
constexpr int32_t kVolumeMin = -10000;  // hundredths of a decibel
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
constexpr uint32_t kFrequencyMin = 100;
constexpr uint32_t kFrequencyMax = 100000;

// The formats buffers are made of: PCM, 8-bit unsigned or 16-bit signed, one
// or two channels, the block alignment of that, at a rate the frequency
// control can play (kFrequencyMin..kFrequencyMax).
bool FormatSupported(const Format& format);

// Status bits.
constexpr uint32_t kStatusPlaying = 0x1;
constexpr uint32_t kStatusLooping = 0x4;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// An event set each time the play cursor passes `offset` (bytes).
struct Notification {
    uint32_t offset = 0;
    host::EventRef event;
};

// The device's one 3D listener. Deferred settings take effect at
// CommitDeferredSettings, together with the deferred settings of every 3D buffer.
class Listener {
public:
    explicit Listener(Mixer* mixer) : m_mixer(mixer) {}
    bool SetPosition(const Vec3& p, bool deferred);
    bool SetOrientation(const Vec3& front, const Vec3& top, bool deferred);
    bool GetPosition(Vec3* out) const;
    bool GetOrientation(Vec3* front, Vec3* top) const;
    bool CommitDeferredSettings();

private:
    Mixer* m_mixer;  // the mixer owns its listener
};

class Buffer {
public:
    ~Buffer();  // releasing a buffer silences it at once
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint32_t Flags() const;
    Algorithm GetAlgorithm() const;
    bool GetFormat(Format* out) const;
    // The capabilities' buffer size in bytes.
    uint32_t Size() const;

    // Gives one region, or two when [offset, offset + bytes) wraps past the
    // end; bytes 0 is refused. The regions hold the buffer's bytes at this
    // moment and belong to the caller until Unlock, which writes the first
    // bytes1 and bytes2 of them into the buffer at once: the mixer never reads
    // a region while it is being written, and hears all of a write or none.
    // Several ranges may be locked at a time; each is unlocked once.
    bool Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2,
              uint32_t* bytes2);
    // False, changing nothing, when region1 is not the first region of a
    // lock of this buffer, region2 not its second, or a count exceeds the region.
    bool Unlock(void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);

    // Play cursor, and the write cursor (where it is safe to write: one frame on).
    bool GetCurrentPosition(uint32_t* play, uint32_t* write) const;
    // Moves the cursor to the frame holding `offset` (bytes, below the size).
    bool SetCurrentPosition(uint32_t offset);
    bool GetStatus(uint32_t* status) const;
    // Plays from the current position. A buffer that is not looping stops at
    // its end and rewinds to 0.
    bool Play(bool loop);
    // Stops; the position stays, so Play resumes.
    bool Stop();

    bool SetVolume(int32_t volume);  // kVolumeMin..kVolumeMax
    bool GetVolume(int32_t* out) const;
    bool SetPan(int32_t pan);  // kPanLeft..kPanRight
    bool GetPan(int32_t* out) const;
    bool SetFrequency(uint32_t hz);  // kFrequencyMin..kFrequencyMax
    bool GetFrequency(uint32_t* out) const;

    // Needs kFlagCtrlPositionNotify; the buffer must be stopped. Offsets
    // must lie inside the buffer; count 0 clears them.
    bool SetNotificationPositions(const Notification* positions, int count);

    // 3D control, for buffers created with kFlagCtrl3d.
    bool Is3d() const;
    bool Set3dPosition(const Vec3& p, bool deferred);
    bool Get3dPosition(Vec3* out) const;
    bool SetMinDistance(float d, bool deferred);
    bool SetMaxDistance(float d, bool deferred);
    bool GetMinDistance(float* out) const;
    bool GetMaxDistance(float* out) const;
    // The device's listener, reached through a 3D buffer (null otherwise).
    Listener* GetListener() const;

private:
    friend class Device;
    Buffer(std::shared_ptr<Mixer> mixer, Voice* voice) : m_mixer(std::move(mixer)), m_voice(voice) {}

    // A locked range: the caller writes into `bytes`, a copy of the buffer's
    // bytes [offset, offset + first) followed by [0, second).
    struct LockedRange {
        uint32_t offset = 0;
        uint32_t first = 0;
        uint32_t second = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    std::shared_ptr<Mixer> m_mixer;
    Voice* m_voice;  // owned by the mixer, removed by the destructor
    std::mutex m_locksMutex;  // guards m_locks
    std::vector<LockedRange> m_locks;
};

class Device {
public:
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual const char* Name() const = 0;
    // The output rate the mixer renders at.
    uint32_t OutputRate() const;

    // The window the device serves and the sharing level; stored.
    bool SetCooperativeLevel(void* window, int level);

    // Null when the description is refused: a format FormatSupported refuses,
    // a size out of range or not of whole frames, or an injected failure.
    std::unique_ptr<Buffer> CreateBuffer(const BufferDesc& desc);
    // A new buffer sharing the samples of `source`, with its own position,
    // state and controls (copied from the source at this moment), stopped.
    std::unique_ptr<Buffer> Duplicate(const Buffer& source);

    Listener* GetListener();

    // Lets a device that has no clock of its own catch up with the host's
    // counter (the headless one); nothing for a real output.
    virtual void Service() {}

protected:
    explicit Device(uint32_t outputRate);
    std::shared_ptr<Mixer> m_mixer;
    void* m_window = nullptr;
    int m_level = 0;
};

// Opens the default output: headless when VANTREL_AUDIO=headless or the host
// is headless, SDL2 audio otherwise (VANTREL_AUDIO=sdl forces it). Null when
// the output cannot be opened.
std::unique_ptr<Device> CreateDevice();

// Decibel law: hundredths of a decibel to a linear gain.
float VolumeToGain(int32_t hundredthsDb);

}  // namespace audio
