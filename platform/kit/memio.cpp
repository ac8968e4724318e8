/*
 * Keeps a stream in a growable memory buffer, with one position shared by reading and writing.
 * Read, Write, Seek and Clear keep that position within the buffer size, which lets Read subtract
 * without wrapping.
 */
#include "kit/memio.h"

#include <cstdio>
#include <cstring>

namespace kit {

MemoryStreamIO::MemoryStreamIO(const void* data, size_t bytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_data.assign(p, p + bytes);
}

size_t MemoryStreamIO::Read(void* buffer, size_t bytes)
{
    size_t left = m_data.size() - m_pos;
    size_t n = bytes < left ? bytes : left;
    if (n)
        std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return n;
}

size_t MemoryStreamIO::Write(const void* buffer, size_t bytes)
{
    // Grows only by what is missing: with 10 bytes and position 8, writing 4 gives 12.
    if (m_pos + bytes > m_data.size())
        m_data.resize(m_pos + bytes);
    if (bytes)
        std::memcpy(m_data.data() + m_pos, buffer, bytes);
    m_pos += bytes;
    return bytes;
}

bool MemoryStreamIO::Seek(int64_t offset, int whence)
{
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m_pos) : int64_t(m_data.size());
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return false;
    int64_t target = base + offset;
    // The end itself is a valid target, so writing there appends.
    if (target < 0 || target > int64_t(m_data.size()))
        return false;
    m_pos = size_t(target);
    return true;
}

void MemoryStreamIO::Clear()
{
    m_data.clear();
    m_pos = 0;
}

}  // namespace kit
