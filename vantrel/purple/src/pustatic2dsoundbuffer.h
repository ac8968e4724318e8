// A static 2D sound buffer (type tag S2DSB): the whole sound in one device
// buffer. Also the base of the static 3D and the streaming buffers.
#pragma once

#include "pusoundbuffer.h"
#include "puwave.h"

#include <memory>

constexpr BkUInt32 kPuStatic2dSoundBufferClassId = 0x666;
// Device buffer flags of static 2D sounds: static, frequency, pan and volume
// control, precise play cursor.
constexpr BkUInt32 kPuStatic2dFlags = 0x100E2;

class PuStatic2dSoundBuffer : public PuSoundBuffer {
public:
    ~PuStatic2dSoundBuffer() override;

    BkInt32 CloneInto(BkRoot* target) override;
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "S2DSB"; }

    BkInt32 SetVolume(BkInt32 volume) override;
    BkInt32 GetVolume(BkInt32* out) override;
    BkInt32 GetDefaultVolume(BkInt32* out) override;
    BkInt32 SetFrequency(BkUInt32 hz) override;
    BkInt32 GetFrequency(BkUInt32* out) override;
    BkInt32 GetDefaultFrequency(BkUInt32* out) override;
    BkInt32 GetFormatFrequency(BkUInt32* out) override;
    BkInt32 SetPan(BkInt32 pan) override;
    BkInt32 GetPan(BkInt32* out) override;
    BkInt32 GetDefaultPan(BkInt32* out) override;
    BkInt32 Play() override;
    BkInt32 Stop() override;
    BkInt32 IsPlaying() override;
    BkInt32 Set3dPosition(const audio::Vec3& position) override { return 0; }
    BkInt32 Set3dParameters(const PuFrameMatrix& frame) override { return 0; }
    BkInt32 LoadFromFile(PuFile* file, const char* resourceId) override;

    audio::Buffer* DeviceBuffer() const { return m_buffer.get(); }

    std::unique_ptr<audio::Buffer> m_buffer;
    PuWaveFormat m_format;
    PuLoopInfo m_loop;
    BkInt32 m_defaultVolume = 0;
    BkUInt32 m_defaultFrequency = 0;
    BkInt32 m_defaultPan = 0;

protected:
    // Defaults and parameter words from the record, or none (volume and pan 0,
    // the format's rate); then applied to the device buffer.
    void TakeDefaults(const PuDataRecord& record, BkInt32 found);
    void ApplyDefaults();
    // Copies format, loop, parameter words and defaults into a clone.
    void CopyInto(PuStatic2dSoundBuffer& target) const;
};

// A new device buffer holding the whole sample data of the WAV file, or null.
std::unique_ptr<audio::Buffer> PuCreateStaticSoundBuffer(PuFile* file, BkUInt32 flags, audio::Algorithm algorithm,
                                                         PuWaveFormat* format, audio::Device* device,
                                                         PuLoopInfo* loop, PuDataRecord* record,
                                                         BkInt32* recordFound);
// Locks from offset 0 for `size` bytes and copies `data` into the one or two regions; 1, or 0 when the lock fails.
BkInt32 PuCopyToSoundBuffer(audio::Buffer* buffer, const void* data, BkUInt32 size);
// The device format of a WAV format.
audio::Format PuDeviceFormat(const PuWaveFormat& format);
// 1 when the device plays the format; otherwise 0 with a line saying what it plays.
BkInt32 PuFormatPlayable(const PuWaveFormat& format);
