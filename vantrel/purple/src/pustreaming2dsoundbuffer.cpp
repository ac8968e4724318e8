/*
 * Plays long sounds by refilling a ring of ten parts from the file. Loading or cloning finds the
 * sample data, creates the ring and calls StartStream, which registers OnNotify and fills the
 * first nine parts. From then on OnNotify reads the play cursor, refills the free whole parts
 * through PuFillStream and stops the buffer after the data has run out. The position of m_file and
 * m_ringIndex carry the state between refills, so they must advance together and nothing else may
 * move the file position.
 */
#include "pustreaming2dsoundbuffer.h"

#include "bkclassidregistry.h"
#include "bklink.h"
#include "pufile.h"
#include "punotify.h"
#include "pusoundmanager.h"
#include "resourcemanager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(pustreaming2dsoundbuffer)

BK_REGISTER_CLASS_ID(PuStreaming2dSoundBuffer, BkClassId::PuStreaming2dSoundBuffer)
BK_REGISTER_RESOURCE_TYPE(PuStreaming2dSoundBuffer, "STR2DSB")

namespace {

// Writes into the one or two locked regions of a ring, in order.
class RegionWriter {
public:
    RegionWriter(void* p1, uint32_t n1, void* p2, uint32_t n2)
    {
        // A lock that does not wrap gives a null second region; its size becomes 0, so the loops
        // pass over it.
        m_region[0] = {static_cast<BkUInt8*>(p1), p1 ? n1 : 0};
        m_region[1] = {static_cast<BkUInt8*>(p2), p2 ? n2 : 0};
    }

    // Reads up to `bytes` from the file straight into the regions; the bytes read.
    BkUInt32 ReadFrom(host::File& file, BkUInt32 bytes)
    {
        BkUInt32 done = 0;
        while (done < bytes && m_at < 2) {
            Region& r = m_region[m_at];
            BkUInt32 room = r.size - m_used;
            // A full region hands over to the next. With regions of 100 and 50 bytes, a read of
            // 120 puts 100 into the first and 20 into the second.
            if (room == 0) {
                ++m_at;
                m_used = 0;
                continue;
            }
            BkUInt32 n = std::min(room, bytes - done);
            BkInt64 got = file.Read(r.data + m_used, n);
            if (got <= 0)
                break;
            m_used += BkUInt32(got);
            done += BkUInt32(got);
            // A short read ends the call, but m_at and m_used stay put, so ZeroRest goes on
            // exactly where the data stopped.
            if (BkUInt32(got) < n)
                break;
        }
        return done;
    }

    // Zeroes everything not yet written.
    void ZeroRest()
    {
        // m_used applies only to the region being filled; the step resets it, so a second region
        // is cleared from its start.
        for (; m_at < 2; ++m_at, m_used = 0)
            if (m_region[m_at].data)
                std::memset(m_region[m_at].data + m_used, 0, m_region[m_at].size - m_used);
    }

private:
    struct Region {
        BkUInt8* data;
        BkUInt32 size;
    } m_region[2];
    int m_at = 0;
    BkUInt32 m_used = 0;
};

}  // namespace

std::unique_ptr<audio::Buffer> PuCreateStreamingSoundBuffer(PuFile* file, BkUInt32 flags, audio::Algorithm algorithm,
                                                            PuWaveFormat* format, audio::Device* device,
                                                            PuLoopInfo* loop, PuDataRecord* record,
                                                            BkInt32* recordFound, BkInt64* dataStart,
                                                            BkInt64* dataEnd, BkUInt32 bufferSize)
{
    BkUInt32 size = 0;
    // The null data pointer keeps the samples in the file: only their start and end positions are
    // wanted here.
    if (!device || !PuFindWaveChunks(file, format, record, recordFound, nullptr, &size, loop, dataStart, dataEnd, 1) ||
        !PuFormatPlayable(*format))
        return nullptr;
    audio::BufferDesc desc;
    desc.flags = flags;
    desc.bytes = bufferSize;
    desc.format = PuDeviceFormat(*format);
    desc.algorithm = algorithm;
    return device->CreateBuffer(desc);
}

BkUInt32 PuFillStream(audio::Buffer* buffer, host::File& file, BkInt64 dataStart, BkInt64 dataEnd, BkInt32 loop,
                      BkUInt32 loopStart, BkUInt32 loopEnd, BkUInt32 offset, BkUInt32 count)
{
    if (!buffer || count > buffer->Size())
        return 0;
    // The fill continues from the file's current position, so a handle outside the sample data is
    // refused rather than played as sound.
    const BkInt64 pos = file.Tell();
    if (pos < dataStart || pos > dataEnd)
        return 0;
    // Loop points are clamped into the data; a loop must run forward.
    const BkInt64 dataLen = dataEnd - dataStart;
    // With 1000 bytes of data, a loop of 200 to 5000 becomes 200 to 1000. A loop starting at 1000
    // or later becomes empty, and the sound plays once.
    const BkInt64 ls = std::min<BkInt64>(loopStart, dataLen);
    const BkInt64 le = std::min<BkInt64>(loopEnd, dataLen);
    const bool looping = loop && ls < le;
    const BkInt64 segEnd = looping ? dataStart + le : dataEnd;
    // Bytes left before the loop end or the data end, at most count. With dataStart 44, a loop of
    // 200 to 1000, position 900 and count 500, segEnd is 1044, first is 144 and the other 356 come
    // from the loop start.
    const BkUInt32 first = BkUInt32(std::min<BkInt64>(std::max<BkInt64>(segEnd - pos, 0), count));
    BkUInt32 rest = count - first;

    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!buffer->Lock(offset, count, &p1, &n1, &p2, &n2))
        return 0;
    RegionWriter w(p1, n1, p2, n2);
    BkUInt32 result;
    const BkUInt32 got = w.ReadFrom(file, first);
    if (got < first) {
        result = got;
    } else if (rest == 0 || !looping) {
        // Without a loop this may be less than count, which tells OnNotify that the data has
        // ended.
        result = first;
    } else {
        // Back to the loop start as many times as the fill needs.
        result = first;
        while (rest > 0) {
            if (file.Seek(dataStart + ls, SEEK_SET) != dataStart + ls) {
                result = 0;
                break;
            }
            const BkUInt32 n = BkUInt32(std::min<BkInt64>(le - ls, rest));
            const BkUInt32 r = w.ReadFrom(file, n);
            if (r < n) {
                result = 0;
                break;
            }
            result += r;
            rest -= r;
        }
    }
    // The ring still holds sound from its previous lap, which would be heard again if left there.
    w.ZeroRest();  // silence where no data went
    buffer->Unlock(p1, n1, p2, n2);
    return result;
}

PuStreaming2dSoundBuffer::~PuStreaming2dSoundBuffer()
{
    // Unregistered before the file closes and the members go, because OnNotify is registered with
    // this object as its user pointer.
    if (m_event) {
        PuUnregisterNotify(m_event);
        m_event.reset();
    }
    m_file.Close();
}

// Nothing here ends the sound; OnNotify stops the buffer once the cursor has passed the end of the
// data.
BkInt32 PuStreaming2dSoundBuffer::Play() { return m_buffer && m_buffer->Play(true) ? 1 : 0; }

BkInt32 PuStreaming2dSoundBuffer::StartStream(const char* readPath)
{
    m_event = host::SyncEvent::Create();
    m_bufferSize = m_buffer->Size();
    const BkUInt32 part = m_bufferSize / kPuStreamParts;
    audio::Notification positions[kPuStreamParts];
    // One position at the start of each part, 176410 bytes apart in a ring of 1764100. They share
    // one event, so OnNotify cannot tell which was crossed and asks for the cursor.
    for (BkUInt32 i = 0; i < kPuStreamParts; ++i)
        positions[i] = {i * part, m_event};
    if (!PuRegisterNotify(m_event, this, &PuStreaming2dSoundBuffer::OnNotify))
        return 0;
    if (!m_buffer->SetNotificationPositions(positions, int(kPuStreamParts)))
        return 0;
    // The stream needs its own handle, since refills read from it long after loading is over.
    if (!m_file.Open(readPath, host::File::Mode::Read))
        return 0;
    if (m_file.Seek(m_dataStart, SEEK_SET) != m_dataStart)
        return 0;
    // The tenth part stays unfilled and is the first that OnNotify writes. The fill must be
    // complete, so a sound without a loop needs at least nine parts of data or the load fails.
    const BkUInt32 nine = (kPuStreamParts - 1) * part;
    if (PuFillStream(m_buffer.get(), m_file, m_dataStart, m_dataEnd, m_loop.loop, m_loop.start, m_loop.end, 0,
                     nine) != nine)
        return 0;
    m_ringIndex = kPuStreamParts - 1;
    return 1;
}

BkInt32 PuStreaming2dSoundBuffer::LoadFromFile(PuFile* file, const char* resourceId)
{
    if (!PuReadyToLoad())
        return 0;
    PuSoundManager* mgr = PuSoundManager::Instance();
    if (!file)
        return 0;
    PuDataRecord record;
    BkInt32 found = 0;
    m_buffer = PuCreateStreamingSoundBuffer(file, kPuStreamingFlags, audio::Algorithm::Default, &m_format,
                                            mgr->GetDevice(), &m_loop, &record, &found, &m_dataStart, &m_dataEnd,
                                            kPuStreamRingSize);
    // Inside a pak: the data lies at the file's window in the pak.
    BkString readPath;
    if (const char* pak = file->PakPath()) {
        BkInt64 begin = 0, end = 0;
        if (!file->PakRange(&begin, &end))
            return 0;
        // The chunk positions count from the start of the packed file, but the pak itself is what
        // gets read: data at 44 in a file beginning at 5000 lies at 5044.
        m_dataStart += begin;
        m_dataEnd += begin;
        readPath = pak;
    } else {
        readPath = PuResourceFilePath(resourceId);
    }
    if (!m_buffer)
        return 0;
    if (!StartStream(readPath.c_str()))
        return 0;
    TakeDefaults(record, found);
    ApplyDefaults();
    return 1;
}

BkInt32 PuStreaming2dSoundBuffer::CloneInto(BkRoot* target)
{
    PuSoundManager* mgr = PuSoundManager::Get();
    if (!target || !m_buffer || !mgr || !mgr->GetDevice() || target->GetTypeTag() != GetTypeTag())
        return 0;
    PuStreaming2dSoundBuffer& t = *static_cast<PuStreaming2dSoundBuffer*>(target);
    // A ring's content changes while it plays, so a clone gets a new buffer and reads the file
    // again instead of duplicating the source.
    const BkString path = PuResourceFilePath(m_name.c_str());
    PuFile* file = PuFOpen(path.c_str(), "rb");
    if (!file)
        return 0;
    t.m_buffer = PuCreateStreamingSoundBuffer(file, kPuStreamingFlags, audio::Algorithm::Default, &t.m_format,
                                              mgr->GetDevice(), &t.m_loop, nullptr, nullptr, &t.m_dataStart,
                                              &t.m_dataEnd, kPuStreamRingSize);
    BkString readPath = path;
    if (const char* pak = file->PakPath()) {
        BkInt64 begin = 0, end = 0;
        if (!file->PakRange(&begin, &end)) {
            PuFClose(file);
            return 0;
        }
        t.m_dataStart += begin;
        t.m_dataEnd += begin;
        readPath = pak;
    }
    // Closing comes first in the test, so the file is closed even when no buffer was created.
    if (PuFClose(file) != 0 || !t.m_buffer)
        return 0;
    t.m_buffer->Stop();
    t.m_buffer->SetCurrentPosition(0);
    if (!t.StartStream(readPath.c_str()))
        return 0;
    // Format and loop were already read from the file; the record was not asked for, so its values
    // come from the source.
    std::copy(m_params, m_params + 5, t.m_params);
    t.m_defaultVolume = m_defaultVolume;
    t.m_defaultFrequency = m_defaultFrequency;
    t.m_defaultPan = m_defaultPan;
    t.ApplyDefaults();
    return 1;
}

void PuStreaming2dSoundBuffer::OnNotify(const host::EventRef&, void* user)
{
    PuStreaming2dSoundBuffer& b = *static_cast<PuStreaming2dSoundBuffer*>(user);
    uint32_t cursor = 0;
    if (!b.m_buffer->GetCurrentPosition(&cursor, nullptr)) {
        b.m_buffer->Stop();
        return;
    }
    const BkUInt32 part = b.m_bufferSize / kPuStreamParts;
    // Stop within one part after where the data ran out (measured around the ring).
    if (b.m_ended && (cursor + b.m_bufferSize - b.m_endPosition) % b.m_bufferSize < part) {
        b.m_buffer->Stop();
        return;
    }
    const BkUInt32 w = b.m_ringIndex * part;
    // Free bytes from the write position forward to the cursor. With parts of 100, index 8 and
    // cursor 310, that is 310 + 200 = 510, across the ring's end.
    const BkUInt32 available = w < cursor ? cursor - w : cursor + (kPuStreamParts - b.m_ringIndex) * part;
    // Rounding down to whole parts, here 500, keeps the write short of the cursor and the next
    // write on a part boundary.
    const BkUInt32 count = available / part * part;
    if (count == 0)
        return;
    const BkUInt32 got = PuFillStream(b.m_buffer.get(), b.m_file, b.m_dataStart, b.m_dataEnd, b.m_loop.loop,
                                      b.m_loop.start, b.m_loop.end, w, count);
    // Index 8 plus five parts gives 13, which wraps to 3.
    b.m_ringIndex = (b.m_ringIndex + count / part) % kPuStreamParts;
    // The end stays where the data ran out: later refills only write silence.
    if (got != count && !b.m_ended) {
        b.m_ended = 1;
        b.m_endPosition = (w + got) % b.m_bufferSize;
    }
}
