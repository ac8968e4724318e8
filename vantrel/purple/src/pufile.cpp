/*
 * Gives the sound code one interface over two kinds of bytes: a record of the pak-aware file
 * layer, or a block of memory. PuFOpen makes a wrapper that owns its record and closes it, while
 * PuStreamFile makes one that borrows the stream's record and leaves it open. Files from PuFOpen
 * and PuFOpenMemory go back through PuFClose, borrowed ones through PuStreamFileDone.
 */
#include "pufile.h"

#include "bkfile.h"
#include "bklink.h"
#include "bkpak.h"
#include "bkstream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(pufile)

namespace {

// A record of the file layer: a disk file or a window onto one entry of a pak.
class PuRecordFile final : public PuFile {
public:
    PuRecordFile(BkFileRecord* record, bool owned) : m_record(record), m_owned(owned) {}
    ~PuRecordFile() override { Close(); }

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        return m_record ? BkFRead(buffer, size, count, m_record) : 0;
    }

    int Seek(BkInt64 offset, int origin) override
    {
        // The offset is passed on as a long, which has 32 bits on Windows, so one that does not
        // fit is refused instead of being cut short.
        if (!m_record || offset < LONG_MIN || offset > LONG_MAX)
            return -1;
        return BkFSeek(m_record, long(offset), origin) == 0 ? 0 : -1;
    }

    BkInt64 Tell() override { return m_record ? BkInt64(BkFTell(m_record)) : -1; }
    int Eof() override { return m_record ? BkFEof(m_record) : 1; }
    int Error() override { return m_record ? BkFError(m_record) : 1; }

    const char* PakPath() const override
    {
        BkPak* pak = BkFGetPak(m_record);
        return pak ? pak->Name().c_str() : nullptr;
    }

    BkInt32 PakRange(BkInt64* begin, BkInt64* end) const override
    {
        BkUInt32 b = 0, e = 0;
        if (!BkFGetPakRange(m_record, &b, &e))
            return 0;
        if (begin)
            *begin = b;
        if (end)
            *end = e;
        return 1;
    }

    int Close() override
    {
        int result = 0;
        if (m_record && m_owned)
            result = BkFClose(m_record);
        // Clearing the record makes a second call do nothing and return 0, which matters because
        // PuFClose closes the file and its destructor then closes it again.
        m_record = nullptr;
        return result;
    }

private:
    BkFileRecord* m_record;
    bool m_owned;
};

class PuMemoryFile final : public PuFile {
public:
    PuMemoryFile(const void* data, size_t size) : m_data(static_cast<const BkUInt8*>(data)), m_size(size) {}

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        size_t want = size * count;
        size_t left = m_pos < m_size ? m_size - m_pos : 0;
        size_t n = std::min(want, left);
        if (n)
            std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        // Only a short read marks the end of file; reading exactly up to the end does not. With 10
        // bytes left, size 4 and count 3, all 10 are copied and passed over, and the result is 2
        // whole items.
        if (n < want)
            m_eof = 1;
        return n / size;
    }

    int Seek(BkInt64 offset, int origin) override
    {
        BkInt64 base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? BkInt64(m_pos) : BkInt64(m_size);
        BkInt64 p = base + offset;
        // The end itself is a valid position. A refused seek changes neither the position nor the
        // end-of-file mark.
        if (p < 0 || p > BkInt64(m_size))
            return -1;
        m_pos = size_t(p);
        m_eof = 0;
        return 0;
    }

    BkInt64 Tell() override { return BkInt64(m_pos); }
    int Eof() override { return m_eof; }
    int Error() override { return 0; }

private:
    const BkUInt8* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int m_eof = 0;
};

}  // namespace

PuFile* PuFOpen(const char* path, const char* mode)
{
    BkFileRecord* record = BkFOpen(path, mode);
    return record ? new PuRecordFile(record, true) : nullptr;
}

BkInt32 PuFClose(PuFile* file)
{
    if (!file)
        return -1;
    const int result = file->Close();
    delete file;
    return result;
}

PuFile* PuFOpenMemory(const void* data, size_t size)
{
    if (!data && size)
        return nullptr;
    return new PuMemoryFile(data, size);
}

PuFile* PuStreamFile(BkStream* stream)
{
    BkFileRecord* record = stream ? stream->GetDevice()->GetFileRecord() : nullptr;
    return record ? new PuRecordFile(record, false) : nullptr;
}

void PuStreamFileDone(BkStream*, PuFile* file) { delete file; }
