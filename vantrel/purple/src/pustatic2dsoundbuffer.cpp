/*
 * Holds a whole WAV sound in one device buffer. Loading reads the chunks, checks the format,
 * copies the samples and then applies the defaults from the file's data record; cloning duplicates
 * the device buffer and reapplies the same defaults. The setters clamp to the module's limits
 * before they reach the device. Everything that touches the device returns 0 while no buffer is
 * held.
 */
#include "pustatic2dsoundbuffer.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "bkmemory.h"
#include "pufile.h"
#include "pusoundmanager.h"
#include "resourcemanager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(pustatic2dsoundbuffer)

BK_REGISTER_CLASS_ID(PuStatic2dSoundBuffer, BkClassId::PuStatic2dSoundBuffer)
BK_REGISTER_RESOURCE_TYPE(PuStatic2dSoundBuffer, "S2DSB")

audio::Format PuDeviceFormat(const PuWaveFormat& f)
{
    audio::Format d;
    d.formatTag = f.formatTag;
    d.channels = f.channels;
    d.samplesPerSec = f.samplesPerSec;
    d.avgBytesPerSec = f.avgBytesPerSec;
    d.blockAlign = f.blockAlign;
    d.bitsPerSample = f.bitsPerSample;
    return d;
}

BkInt32 PuFormatPlayable(const PuWaveFormat& f)
{
    if (audio::FormatSupported(PuDeviceFormat(f)))
        return 1;
    std::printf("Sound format not supported: tag %u, %u channels, %u bits, %u Hz (PCM of 8 or 16 bits, 1 or 2 "
                "channels, %u to %u Hz)\n",
                unsigned(f.formatTag), unsigned(f.channels), unsigned(f.bitsPerSample), unsigned(f.samplesPerSec),
                unsigned(audio::kFrequencyMin), unsigned(audio::kFrequencyMax));
    return 0;
}

BkInt32 PuCopyToSoundBuffer(audio::Buffer* buffer, const void* data, BkUInt32 size)
{
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The lock can hand back the range in two pieces. If 1000 bytes come as 600 and 400, the
    // second copy starts at source byte 600. The source must hold at least as many bytes as both
    // pieces together.
    if (!buffer || !buffer->Lock(0, size, &p1, &n1, &p2, &n2))
        return 0;
    const char* src = static_cast<const char*>(data);
    std::memcpy(p1, src, n1);
    if (p2 && n2)
        std::memcpy(p2, src + n1, n2);
    buffer->Unlock(p1, n1, p2, n2);
    return 1;
}

// Returns null on any failure, but the format, loop and record outputs may already be written by
// then. The caller owns the returned buffer.
std::unique_ptr<audio::Buffer> PuCreateStaticSoundBuffer(PuFile* file, BkUInt32 flags, audio::Algorithm algorithm,
                                                         PuWaveFormat* format, audio::Device* device,
                                                         PuLoopInfo* loop, PuDataRecord* record,
                                                         BkInt32* recordFound)
{
    void* data = nullptr;
    BkUInt32 size = 0;
    if (!device ||
        !PuFindWaveChunks(file, format, record, recordFound, &data, &size, loop, nullptr, nullptr, 1))
        return nullptr;
    // From here on the sample block belongs to this function, so each way out has to free it.
    if (!PuFormatPlayable(*format)) {
        BkFree(data);
        return nullptr;
    }
    audio::BufferDesc desc;
    desc.flags = flags;
    // For example, 1003 bytes with 4-byte frames leave a remainder of 3, so 1000 bytes are used.
    desc.bytes = size - size % format->blockAlign;  // a partial frame at the end is not played
    desc.format = PuDeviceFormat(*format);
    desc.algorithm = algorithm;
    std::unique_ptr<audio::Buffer> buffer = device->CreateBuffer(desc);
    BkInt32 copied = buffer ? PuCopyToSoundBuffer(buffer.get(), data, desc.bytes) : 0;
    BkFree(data);
    // A buffer that could not be filled is dropped, so the caller never gets one without its
    // samples.
    if (!copied)
        buffer.reset();
    return buffer;
}

PuStatic2dSoundBuffer::~PuStatic2dSoundBuffer() = default;  // releasing the device buffer silences it

BkInt32 PuStatic2dSoundBuffer::LoadResource(BkStream* stream, const char* resourceId)
{
    if (!PuReadyToLoad())
        return 0;
    PuFile* file = PuStreamFile(stream);
    if (!file)
        return 0;
    BkInt32 r = LoadFromFile(file, resourceId);
    // The file is handed back to the stream whether or not the load worked.
    PuStreamFileDone(stream, file);
    return r;
}

BkInt32 PuStatic2dSoundBuffer::LoadFromFile(PuFile* file, const char* resourceId)
{
    // Asked again here because PuGetLoadedResource calls this method directly, without
    // LoadResource.
    if (!PuReadyToLoad())
        return 0;
    PuSoundManager* mgr = PuSoundManager::Instance();
    if (!file)
        return 0;
    PuDataRecord record;
    BkInt32 found = 0;
    // Replaces any buffer held before, even when the load fails and leaves null.
    m_buffer = PuCreateStaticSoundBuffer(file, kPuStatic2dFlags, audio::Algorithm::Default, &m_format,
                                         mgr->GetDevice(), &m_loop, &record, &found);
    if (!m_buffer)
        return 0;
    TakeDefaults(record, found);
    ApplyDefaults();
    return 1;
}

void PuStatic2dSoundBuffer::TakeDefaults(const PuDataRecord& record, BkInt32 found)
{
    // The format must already be read, since its sample rate is the fallback: a 22050 Hz file
    // without a record gets 22050 as its default frequency. Volume and pan then keep the values
    // they had.
    if (found) {
        std::copy(record.params, record.params + 5, m_params);
        m_defaultVolume = record.volume;
        m_defaultPan = record.pan;
        m_defaultFrequency = record.frequency;
    } else {
        std::fill(m_params, m_params + 5, 0u);
        m_defaultFrequency = m_format.samplesPerSec;
    }
}

void PuStatic2dSoundBuffer::ApplyDefaults()
{
    // The setters clamp only what goes to the device. A recorded volume of 500 plays at 0, while
    // GetDefaultVolume still reports 500.
    SetFrequency(m_defaultFrequency);
    SetVolume(m_defaultVolume);
    SetPan(m_defaultPan);
}

void PuStatic2dSoundBuffer::CopyInto(PuStatic2dSoundBuffer& t) const
{
    // The device buffer and the name are left out: CloneInto duplicates the buffer, and
    // PuGetLoadedResource names the object beforehand.
    t.m_format = m_format;
    t.m_loop = m_loop;
    std::copy(m_params, m_params + 5, t.m_params);
    t.m_defaultVolume = m_defaultVolume;
    t.m_defaultFrequency = m_defaultFrequency;
    t.m_defaultPan = m_defaultPan;
}

BkInt32 PuStatic2dSoundBuffer::CloneInto(BkRoot* target)
{
    PuSoundManager* mgr = PuSoundManager::Get();
    // Equal type tags are what make the cast below valid.
    if (!target || !m_buffer || !mgr || !mgr->GetDevice() || target->GetTypeTag() != GetTypeTag())
        return 0;
    PuStatic2dSoundBuffer& t = *static_cast<PuStatic2dSoundBuffer*>(target);
    t.m_buffer = mgr->GetDevice()->Duplicate(*m_buffer);
    if (!t.m_buffer)
        return 0;
    // The copy starts silent and at the beginning, whatever the original is doing.
    t.m_buffer->Stop();
    t.m_buffer->SetCurrentPosition(0);
    // The defaults have to be in the target before ApplyDefaults reads them there. They replace
    // any volume, pan or frequency set on the original since it was loaded.
    CopyInto(t);
    t.ApplyDefaults();
    return 1;
}

BkInt32 PuStatic2dSoundBuffer::SetVolume(BkInt32 volume)
{
    return m_buffer && m_buffer->SetVolume(std::clamp(volume, kPuVolumeMin, kPuVolumeMax)) ? 1 : 0;
}

BkInt32 PuStatic2dSoundBuffer::GetVolume(BkInt32* out)
{
    return m_buffer && out && m_buffer->GetVolume(out) ? 1 : 0;
}

// Answers even without a device buffer. Unlike GetVolume it does not test the pointer, so out must
// not be null; the other two default getters work the same way.
BkInt32 PuStatic2dSoundBuffer::GetDefaultVolume(BkInt32* out)
{
    *out = m_defaultVolume;
    return 1;
}

BkInt32 PuStatic2dSoundBuffer::SetFrequency(BkUInt32 hz)
{
    return m_buffer && m_buffer->SetFrequency(std::clamp(hz, kPuFrequencyMin, kPuFrequencyMax)) ? 1 : 0;
}

BkInt32 PuStatic2dSoundBuffer::GetFrequency(BkUInt32* out)
{
    return m_buffer && out && m_buffer->GetFrequency(out) ? 1 : 0;
}

BkInt32 PuStatic2dSoundBuffer::GetDefaultFrequency(BkUInt32* out)
{
    *out = m_defaultFrequency;
    return 1;
}

BkInt32 PuStatic2dSoundBuffer::GetFormatFrequency(BkUInt32* out)
{
    // Reports the rate stored in the WAV format, which SetFrequency and the record's default do
    // not change.
    if (!m_buffer || !out)
        return 0;
    *out = m_format.samplesPerSec;
    return 1;
}

BkInt32 PuStatic2dSoundBuffer::SetPan(BkInt32 pan)
{
    return m_buffer && m_buffer->SetPan(std::clamp(pan, kPuPanLeft, kPuPanRight)) ? 1 : 0;
}

BkInt32 PuStatic2dSoundBuffer::GetPan(BkInt32* out) { return m_buffer && out && m_buffer->GetPan(out) ? 1 : 0; }

BkInt32 PuStatic2dSoundBuffer::GetDefaultPan(BkInt32* out)
{
    *out = m_defaultPan;
    return 1;
}

// Looping comes from the file's loop information, which clones receive through CopyInto.
BkInt32 PuStatic2dSoundBuffer::Play() { return m_buffer && m_buffer->Play(m_loop.loop != 0) ? 1 : 0; }

BkInt32 PuStatic2dSoundBuffer::Stop() { return m_buffer && m_buffer->Stop() ? 1 : 0; }

BkInt32 PuStatic2dSoundBuffer::IsPlaying()
{
    uint32_t status = 0;
    // A status that cannot be read counts as not playing.
    if (!m_buffer || !m_buffer->GetStatus(&status))
        return 0;
    return (status & audio::kStatusPlaying) ? 1 : 0;
}
