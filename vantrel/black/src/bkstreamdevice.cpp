/*
 * Moves raw bytes between a stream and either a file record or a growable memory buffer, and
 * reports the outcome in the owner stream's status word. For files, opening ends in Adopt, which
 * ties the record to a kit stream stored in the owner, and Close takes both down again. The memory
 * device tracks a position and a data end inside its capacity: writes may grow the buffer, while
 * reads stop at the data end.
 */
#include "bkstreamdevice.h"

#include "bkfile.h"
#include "bklink.h"
#include "bkmemory.h"
#include "bkstream.h"
#include "kit/kitio.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

BK_LINK_HOOK(bkstreamdevice)

BkUInt32& BkStreamDevice::Status() { return m_owner->Status(); }

BkUInt32 BkStreamDevice::SetStatusBit(BkInt32 bit)
{
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such bits are
    // ignored and the word is returned unchanged.
    if (bit >= 0 && bit < 32)
        Status() |= 1u << bit;
    return Status();
}

// File device

BkFileDevice::BkFileDevice(BkFileStream* owner) : BkStreamDevice(owner), m_fileOwner(owner) {}

// Close writes to the owner's kit stream pointer, so that member must still exist when the device
// is destroyed.
BkFileDevice::~BkFileDevice() { Close(); }

BkInt32 BkFileDevice::Open(const char* name, const char* mode)
{
    if (m_record)
        Close();
    if (mode && std::strchr(mode, 'a')) {
        // Appending opens the file for reading and writing at its end (made
        // when missing): an append-only file ignores the seeks back with
        // which CloseChunk patches a chunk's header.
        m_record = BkFOpenDisk(name, "r+b");
        // Creating comes second because w+b empties a file that already exists.
        if (!m_record)
            m_record = BkFOpenDisk(name, "w+b");
        if (m_record && BkFSeek(m_record, 0, SEEK_END) != 0) {
            BkFClose(m_record);
            m_record = nullptr;
        }
    } else {
        m_record = BkFOpen(name, mode);
    }
    if (!m_record)
        return 0;
    // Adopt closes whatever m_record holds. Without clearing it first, the record just opened
    // would be closed before it is adopted.
    BkFileRecord* record = m_record;
    m_record = nullptr;
    // Any of w, a or + marks the stream as writing: "rb" gives false, while "wb", "ab" and "r+b"
    // give true. Length uses this to decide whether to flush.
    return Adopt(record, std::strpbrk(mode, "wa+") != nullptr);
}

// Ownership passes to the device even when 0 is returned because no kit stream could be made; the
// record then stays until Close. A null record just closes the old file.
BkInt32 BkFileDevice::Adopt(BkFileRecord* record, bool writable)
{
    if (m_record)
        Close();
    m_record = record;
    if (!m_record)
        return 0;
    m_writable = writable;
    m_fileOwner->m_kitStream = BkNewRecordStreamIO(m_record);
    BkFSetUserData(m_record, m_fileOwner);
    return m_fileOwner->m_kitStream ? 1 : 0;
}

BkInt32 BkFileDevice::Close()
{
    // The kit stream works on the record, so it must go before the record is closed.
    delete m_fileOwner->m_kitStream;
    m_fileOwner->m_kitStream = nullptr;
    if (!m_record)
        return 0;
    int result = BkFClose(m_record);
    m_record = nullptr;
    return result == 0 ? 1 : 0;
}

size_t BkFileDevice::Read(void* buffer, size_t bytes) { return BkFRead(buffer, 1, bytes, m_record); }

size_t BkFileDevice::Write(const void* buffer, size_t bytes) { return BkFWrite(buffer, 1, bytes, m_record); }

BkInt32 BkFileDevice::Seek(BkInt64 offset, BkInt32 origin)
{
    return m_record && BkFSeek(m_record, long(offset), origin) == 0 ? 1 : 0;
}

BkInt64 BkFileDevice::Tell() { return m_record ? BkInt64(BkFTell(m_record)) : -1; }

BkInt32 BkFileDevice::Flush() { return BkFFlush(m_record); }

// The end bit follows the file both ways, and kGood returns once the error is gone, but kSound is
// never set again here. Starting from 0x10001, an error gives 0, and a later update without one
// gives 1.
BkUInt32 BkFileDevice::UpdateStatus()
{
    BkUInt32& status = Status();
    if (!m_record)
        return status;
    if (BkFEof(m_record))
        status |= BkStream::kEndOfData;
    else
        status &= ~BkStream::kEndOfData;
    if (BkFError(m_record))
        status &= ~(BkStream::kGood | BkStream::kSound);
    else
        status |= BkStream::kGood;
    return status;
}

BkInt64 BkFileDevice::Length()
{
    if (!m_record)
        return -1;
    // A file inside a pak is as long as its range: begin 100 and end 350 give 250.
    BkUInt32 begin, end;
    if (BkFGetPakRange(m_record, &begin, &end))
        return BkInt64(end) - BkInt64(begin);
    if (m_record->IsWindow())
        return -1;
    // A stream that writes hands its buffer to the file first; a reading
    // one keeps its buffer (and its position).
    FILE* file = BkFGetFile(m_record);
    if (m_writable)
        std::fflush(file);
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        return -1;
    return BkInt64(info.st_size);
}

// Memory device

BkMemoryDevice::BkMemoryDevice(BkStream* owner, size_t capacity) : BkStreamDevice(owner), m_capacity(capacity) {}

BkMemoryDevice::~BkMemoryDevice() { Close(); }

BkInt32 BkMemoryDevice::Open(const char*, const char*)
{
    if (m_opened)
        Close();
    if (m_capacity) {
        m_buffer = static_cast<unsigned char*>(BkMalloc(m_capacity));
        if (!m_buffer)
            return 0;
    }
    m_opened = true;
    // The new block has arbitrary contents, and TakeCopy hands out the whole capacity, so it is
    // zeroed before use.
    Clear();
    return 1;
}

BkInt32 BkMemoryDevice::Close()
{
    BkFree(m_buffer);
    m_buffer = nullptr;
    m_position = m_dataEnd = m_capacity = 0;
    m_opened = false;
    return 0;
}

size_t BkMemoryDevice::Write(const void* src, size_t bytes)
{
    if (!m_opened)
        return 0;
    size_t needed;
    if (__builtin_add_overflow(m_position, bytes, &needed))
        return 0;
    // Growing also when the data would end exactly at the capacity keeps the position below it,
    // which Seek and UpdateStatus rely on. With capacity 64 and position 60, writing 4 bytes needs
    // 64 and grows the buffer to 128.
    if (needed >= m_capacity) {
        // Grow in 64-byte steps until the data ends below the new end; the
        // new part is zeroed, so no stale heap bytes can reach a saved file.
        size_t capacity = m_capacity;
        while (needed >= capacity) {
            if (__builtin_add_overflow(capacity, kGrowStep, &capacity))
                return 0;
        }
        // Held in a local so that a failed growth leaves the buffer pointer, capacity and position
        // as they were.
        auto* grown = static_cast<unsigned char*>(BkRealloc(m_buffer, capacity));
        if (!grown)
            return 0;
        std::memset(grown + m_capacity, 0, capacity - m_capacity);
        m_buffer = grown;
        m_capacity = capacity;
    }
    if (bytes)
        std::memcpy(m_buffer + m_position, src, bytes);
    m_position = needed;
    // Overwriting earlier bytes does not move the data end.
    if (m_position > m_dataEnd)
        m_dataEnd = m_position;
    return bytes;
}

size_t BkMemoryDevice::Read(void* dst, size_t bytes)
{
    if (!m_buffer || m_position >= m_dataEnd)
        return 0;
    // Reads may be short: with the data end at 10 and the position at 8, asking for 4 bytes
    // returns 2.
    size_t n = m_dataEnd - m_position;
    if (bytes < n)
        n = bytes;
    std::memcpy(dst, m_buffer + m_position, n);
    m_position += n;
    return n;
}

BkInt32 BkMemoryDevice::Seek(BkInt64 offset, BkInt32 origin)
{
    BkInt64 target;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = BkInt64(m_position) + offset;
    else
        return 0;
    // Only positions inside the buffer are taken; any other leaves the
    // position where it was.
    if (target < 0 || uint64_t(target) >= m_capacity)
        return 0;
    // The target may lie between the data end and the capacity. Reads there return 0, and a write
    // there moves the data end past the zeroed gap.
    m_position = size_t(target);
    return 1;
}

void BkMemoryDevice::Clear()
{
    if (m_buffer)
        std::memset(m_buffer, 0, m_capacity);
    m_position = m_dataEnd = 0;
}

BkUInt32 BkMemoryDevice::UpdateStatus()
{
    BkUInt32& status = Status();
    // Writes and seeks keep the position below a nonzero capacity, so this case means there is no
    // buffer. Standing exactly at the data end still counts as good, without the end bit.
    if (m_position >= m_capacity) {
        status |= BkStream::kEndOfData;
        status &= ~BkStream::kGood;
        return status;
    }
    status &= ~BkStream::kEndOfData;
    if (m_buffer && m_position <= m_dataEnd)
        status |= BkStream::kGood;
    else
        status &= ~(BkStream::kGood | BkStream::kEndOfData | BkStream::kSound);
    return status;
}

BkInt32 BkMemoryDevice::TakeCopy(void*& buffer, size_t& size)
{
    // The incoming pointer must be null or come from BkMalloc, and the caller owns the new block.
    // The size returned is the capacity, so 10 bytes written into a 64-byte buffer give 64.
    BkFree(buffer);
    buffer = nullptr;
    size = 0;
    if (m_dataEnd == 0 || !m_buffer)
        return 0;
    buffer = BkMalloc(m_capacity);
    if (!buffer)
        return 0;
    std::memcpy(buffer, m_buffer, m_capacity);
    size = m_capacity;
    return 1;
}
