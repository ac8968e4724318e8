#include "pufile.h"

#include "bklink.h"

#include "host/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(pufile)

namespace {

// A window [begin, end) of a disk file; the whole file when end < 0.
class PuDiskFile final : public PuFile {
public:
    PuDiskFile(host::File file, std::string path, BkInt64 begin, BkInt64 end, bool window)
        : m_file(std::move(file)), m_path(std::move(path)), m_begin(begin), m_end(end), m_window(window)
    {
    }

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        BkInt64 want = BkInt64(size) * BkInt64(count);
        BkInt64 left = std::max<BkInt64>(0, End() - m_pos);
        BkInt64 n = std::min(want, left);
        BkInt64 got = 0;
        if (n > 0) {
            if (m_file.Seek(m_begin + m_pos, SEEK_SET) < 0) {
                m_error = 1;
                return 0;
            }
            got = m_file.Read(buffer, n);
            if (got < 0) {
                m_error = 1;
                return 0;
            }
        }
        m_pos += got;
        if (got < want)
            m_eof = 1;
        return size_t(got / BkInt64(size));
    }

    int Seek(BkInt64 offset, int origin) override
    {
        BkInt64 base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? m_pos : End();
        BkInt64 p = base + offset;
        if (p < 0 || (m_window && p > End()))
            return -1;
        m_pos = p;
        m_eof = 0;
        return 0;
    }

    BkInt64 Tell() override { return m_pos; }
    int Eof() override { return m_eof; }
    int Error() override { return m_error; }
    const char* PakPath() const override { return m_window ? m_path.c_str() : nullptr; }
    BkInt32 PakRange(BkInt64* begin, BkInt64* end) const override
    {
        if (!m_window)
            return 0;
        if (begin)
            *begin = m_begin;
        if (end)
            *end = m_begin + End();
        return 1;
    }

private:
    BkInt64 End() const { return m_window ? m_end - m_begin : m_file.Size(); }
    host::File m_file;
    std::string m_path;
    BkInt64 m_begin, m_end;
    bool m_window;
    BkInt64 m_pos = 0;
    int m_eof = 0, m_error = 0;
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
        if (n < want)
            m_eof = 1;
        return n / size;
    }

    int Seek(BkInt64 offset, int origin) override
    {
        BkInt64 base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? BkInt64(m_pos) : BkInt64(m_size);
        BkInt64 p = base + offset;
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

PuFileOpener g_opener = nullptr;

}  // namespace

PuFile* PuFOpenDisk(const char* path, const char* mode)
{
    if (!path || !mode || mode[0] != 'r')
        return nullptr;
    host::File f;
    if (!f.Open(path, host::File::Mode::Read))
        return nullptr;
    return new PuDiskFile(std::move(f), host::DiskPath(path), 0, -1, false);
}

PuFile* PuFOpenWindow(const char* path, BkInt64 begin, BkInt64 end)
{
    host::File f;
    if (!path || !f.Open(path, host::File::Mode::Read))
        return nullptr;
    if (begin < 0 || end < begin || end > f.Size())
        return nullptr;
    return new PuDiskFile(std::move(f), host::DiskPath(path), begin, end, true);
}

PuFile* PuFOpenMemory(const void* data, size_t size)
{
    if (!data && size)
        return nullptr;
    return new PuMemoryFile(data, size);
}

PuFile* PuFOpen(const char* path, const char* mode)
{
    return g_opener ? g_opener(path, mode) : PuFOpenDisk(path, mode);
}

BkInt32 PuFClose(PuFile* file)
{
    if (!file)
        return -1;
    delete file;
    return 0;
}

void PuSetFileOpener(PuFileOpener opener) { g_opener = opener; }

PuFile* PuStreamFile(BkStream*) { return nullptr; }
void PuStreamFileDone(BkStream*) {}
