// The streaming sound buffer (type tag STR2DSB): a long sound played through
// a device buffer used as a ring of ten parts, which the notification thread
// refills from the WAV file each time the play cursor crosses a part boundary.
#pragma once

#include "pustatic2dsoundbuffer.h"

#include "host/files.h"
#include "host/threads.h"

constexpr BkUInt32 kPuStreaming2dSoundBufferClassId = 0x667;
// Software buffer, position notification, volume, pan and frequency control,
// precise play cursor.
constexpr BkUInt32 kPuStreamingFlags = 0x101E8;
constexpr BkUInt32 kPuStreamRingSize = 1764100;
constexpr BkUInt32 kPuStreamParts = 10;

class PuStreaming2dSoundBuffer : public PuStatic2dSoundBuffer {
public:
    ~PuStreaming2dSoundBuffer() override;

    BkInt32 CloneInto(BkRoot* target) override;
    BkString GetTypeTag() const override { return "STR2DSB"; }
    BkInt32 Play() override;
    BkInt32 LoadFromFile(PuFile* file, const char* resourceId) override;

    // The refill, on the notification thread; `user` is the buffer.
    static void OnNotify(const host::EventRef& event, void* user);

    host::EventRef m_event;
    BkUInt32 m_bufferSize = 0;
    BkInt64 m_dataStart = 0;  // absolute positions in the file that is read
    BkInt64 m_dataEnd = 0;
    host::File m_file;
    BkInt32 m_ended = 0;
    BkUInt32 m_endPosition = 0;
    BkUInt32 m_ringIndex = 0;

private:
    // Event, positions, registration, own file handle and the first nine parts.
    BkInt32 StartStream(const char* readPath);
};

// The device buffer and the sample data's place in the file, or null.
std::unique_ptr<audio::Buffer> PuCreateStreamingSoundBuffer(PuFile* file, BkUInt32 flags, audio::Algorithm algorithm,
                                                            PuWaveFormat* format, audio::Device* device,
                                                            PuLoopInfo* loop, PuDataRecord* record,
                                                            BkInt32* recordFound, BkInt64* dataStart,
                                                            BkInt64* dataEnd, BkUInt32 bufferSize);
// Writes `count` bytes of sound into the ring at `offset` and returns how many
// bytes of file data went in (0 on failure).
BkUInt32 PuFillStream(audio::Buffer* buffer, host::File& file, BkInt64 dataStart, BkInt64 dataEnd, BkInt32 loop,
                      BkUInt32 loopStart, BkUInt32 loopEnd, BkUInt32 offset, BkUInt32 count);
