/*
 * Reads and writes chunked little-endian data over a byte source. Raw transfers go through Read,
 * Write and Skip, which advance m_count, and the ends of entered chunks are kept as a stack of
 * values of that count. EnterChunk pushes an end, Read and Skip respect the innermost one, and
 * LeaveChunk passes over what is left and pops it. ReadChunkHeader remembers its header so that
 * EnterFoundChunk can later enter that payload. ChunkBuilder collects a payload in memory first,
 * because the header before it needs the size.
 */
#include "kit/stream.h"

#include "kit/engine.h"
#include "kit/memio.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kit {

namespace {
// Shifting out bytes gives the same file on any host: 0x116 is stored as 16 01 00 00.
void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Each byte is widened to unsigned before its shift, as a byte of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint32_t RealBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsReal(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

// `*access` is left untouched when the result is false.
bool StreamAccessFromMode(const char* mode, StreamAccess* access)
{
    if (!mode)
        return false;
    if (std::strchr(mode, 'r'))
        *access = StreamAccess::Read;
    else if (std::strchr(mode, 'w'))
        *access = StreamAccess::Write;
    else if (std::strchr(mode, 'a'))
        *access = StreamAccess::Append;
    else
        return false;
    return true;
}

Stream::Stream(StreamIO* io, StreamAccess access) : m_io(io), m_access(access)
{
    if (access == StreamAccess::Append)
        m_io->Seek(0, SEEK_END);
}

Stream::~Stream() { Close(); }

// Clearing m_file makes a second call return false instead of closing the handle twice, which
// matters because the destructor calls this too. A borrowed source is left open and usable.
bool Stream::Close()
{
    m_ownedIO.reset();
    if (!m_file)
        return false;
    void* file = m_file;
    m_file = nullptr;
    m_io = nullptr;
    return Files().close(file) == 0;
}

std::unique_ptr<Stream> Stream::OpenFile(const char* path, StreamAccess access)
{
    const char* mode = access == StreamAccess::Read ? "rb" : access == StreamAccess::Write ? "wb" : "ab";
    FileInterface& files = Files();
    if (!files.open)
        return nullptr;
    void* handle = files.open(path, mode);
    if (!handle)
        return nullptr;
    std::unique_ptr<StreamIO> io(NewFileStreamIO(handle));
    auto stream = std::make_unique<Stream>(io.get(), access);
    // The stream already holds the raw pointer; moving the unique_ptr passes on ownership without
    // moving the object.
    stream->m_ownedIO = std::move(io);
    stream->m_file = handle;
    return stream;
}

// Entering 40 bytes at count 12 sets the limit 52; after 10 more bytes 30 are left. Writes also
// advance the count without being bounded, hence 0 rather than a wrapped difference beyond the
// limit.
uint64_t Stream::Remaining() const
{
    if (m_limits.empty())
        return UINT64_MAX;
    return m_limits.back() > m_count ? m_limits.back() - m_count : 0;
}

bool Stream::Holds(uint64_t bytes)
{
    if (bytes > Remaining())
        return false;
    // A chunk's size is only what its header claims: the data may end first.
    const int64_t here = m_io->Tell();
    if (here < 0)
        return true;  // a source that cannot tell its size
    int64_t end = m_sourceEnd;
    // Measures by seeking to the end and must seek back, or the next read would start there.
    if (end < 0) {
        if (!m_io->Seek(0, SEEK_END))
            return true;
        end = m_io->Tell();
        m_io->Seek(here, SEEK_SET);
        // Cached only for reading: a stream that writes can move the end, so it measures on each
        // call.
        if (m_access == StreamAccess::Read)
            m_sourceEnd = end;
    }
    return end >= here && uint64_t(end - here) >= bytes;
}

size_t Stream::Read(void* buffer, size_t bytes)
{
    uint64_t left = Remaining();
    // Requests are cut short at the chunk's end, so callers see a short count; ReadExact turns
    // that into a failure.
    size_t n = bytes < left ? bytes : size_t(left);
    size_t got = n && m_io ? m_io->Read(buffer, n) : 0;
    m_count += got;
    return got;
}

size_t Stream::Write(const void* buffer, size_t bytes)
{
    size_t put = bytes && m_io ? m_io->Write(buffer, bytes) : 0;
    m_count += put;
    return put;
}

bool Stream::Skip(uint64_t bytes)
{
    if (bytes > Remaining())
        return false;
    // Nothing to pass over (a chunk read to its end): no seek, which would
    // cost the byte source its read-ahead.
    if (bytes == 0)
        return true;
    if (bytes <= uint64_t(INT64_MAX) && m_io && m_io->Seek(int64_t(bytes), SEEK_CUR)) {
        m_count += bytes;
        return true;
    }
    // Fallback when the seek is refused: read and discard, 1300 bytes as 512, 512 and 276.
    uint8_t scratch[512];
    while (bytes) {
        size_t n = bytes < sizeof scratch ? size_t(bytes) : sizeof scratch;
        if (Read(scratch, n) != n)
            return false;
        bytes -= n;
    }
    return true;
}

bool Stream::ReadUInt32(uint32_t* v)
{
    uint8_t b[4];
    if (!ReadExact(b, 4))
        return false;
    *v = GetU32(b);
    return true;
}

bool Stream::ReadInt32(int32_t* v)
{
    uint32_t u;
    if (!ReadUInt32(&u))
        return false;
    *v = int32_t(u);
    return true;
}

bool Stream::ReadReal(float* v)
{
    uint32_t u;
    if (!ReadUInt32(&u))
        return false;
    *v = BitsReal(u);
    return true;
}

namespace {
// Moves `count` little-endian 32-bit words between a stream and memory, byte
// by byte on the memory side, so that floats and integers share the code.
bool ReadWords(Stream* s, void* out, size_t count)
{
    // Checked for the whole array up front, so one that overruns its chunk fails before anything
    // is consumed or stored.
    if (uint64_t(count) * 4 > s->Remaining())
        return false;
    uint8_t* dst = static_cast<uint8_t*>(out);
    uint8_t buf[1024];
    while (count) {
        size_t n = count < sizeof buf / 4 ? count : sizeof buf / 4;
        if (!s->ReadExact(buf, n * 4))
            return false;
        for (size_t i = 0; i < n; ++i) {
            uint32_t w = GetU32(buf + 4 * i);
            // memcpy allows any alignment and element type in the destination, so floats and
            // integers can share this loop.
            std::memcpy(dst + 4 * i, &w, 4);
        }
        dst += n * 4;
        count -= n;
    }
    return true;
}

bool WriteWords(Stream* s, const void* in, size_t count)
{
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t buf[1024];
    while (count) {
        size_t n = count < sizeof buf / 4 ? count : sizeof buf / 4;
        for (size_t i = 0; i < n; ++i) {
            uint32_t w;
            std::memcpy(&w, src + 4 * i, 4);
            PutU32(buf + 4 * i, w);
        }
        if (s->Write(buf, n * 4) != n * 4)
            return false;
        src += n * 4;
        count -= n;
    }
    return true;
}
}  // namespace

bool Stream::ReadUInt32s(uint32_t* v, size_t count) { return ReadWords(this, v, count); }

bool Stream::ReadReals(float* v, size_t count)
{
    static_assert(sizeof(float) == 4, "reals are 4-byte IEEE");
    return ReadWords(this, v, count);
}

bool Stream::WriteUInt32(uint32_t v)
{
    uint8_t b[4];
    PutU32(b, v);
    return Write(b, 4) == 4;
}

bool Stream::WriteInt32(int32_t v) { return WriteUInt32(uint32_t(v)); }
bool Stream::WriteReal(float v) { return WriteUInt32(RealBits(v)); }

bool Stream::WriteUInt32s(const uint32_t* v, size_t count) { return WriteWords(this, v, count); }

bool Stream::WriteReals(const float* v, size_t count) { return WriteWords(this, v, count); }

bool Stream::ReadString(char* buffer, size_t capacity)
{
    uint32_t len;
    if (!ReadUInt32(&len))
        return false;
    // A length equal to the capacity is refused too, as the NUL needs a byte: 256 bytes of buffer
    // take at most 255 characters.
    if (capacity == 0 || len >= capacity || len > Remaining()) {
        ReportError("kit stream: a string of %u bytes does not fit", len);
        return false;
    }
    if (!ReadExact(buffer, len))
        return false;
    buffer[len] = '\0';
    return true;
}

// Null text is stored like an empty string, as a length of 0.
bool Stream::WriteString(const char* text)
{
    size_t len = text ? std::strlen(text) : 0;
    if (len > kMaxStreamString) {
        ReportError("kit stream: string of %zu bytes is too long to store", len);
        return false;
    }
    return WriteUInt32(uint32_t(len)) && Write(text, len) == len;
}

bool Stream::ReadChunkHeader(ChunkHeader* header)
{
    uint8_t b[kChunkHeaderSize];
    // Fewer than 12 bytes left in the chunk is a silent false, since loops over chunks end this
    // way.
    if (Remaining() < kChunkHeaderSize || !ReadExact(b, kChunkHeaderSize))
        return false;
    header->type = GetU32(b);
    header->size = GetU32(b + 4);
    header->version = GetU32(b + 8);
    // Outside any entered chunk Remaining is UINT64_MAX, so this refuses nothing there; Holds is
    // what compares a size with the real data.
    if (header->size > Remaining()) {
        ReportError("kit stream: chunk 0x%x of %u bytes runs past the end of its enclosing chunk", header->type,
                    header->size);
        return false;
    }
    m_lastHeader = *header;
    m_lastHeaderEnd = m_count;
    return true;
}

bool Stream::WriteChunkHeader(uint32_t type, uint32_t size)
{
    uint8_t b[kChunkHeaderSize];
    PutU32(b, type);
    PutU32(b + 4, size);
    PutU32(b + 8, kStreamVersion);
    return Write(b, kChunkHeaderSize) == kChunkHeaderSize;
}

// The version is handed back unchecked, unlike in ExpectChunk. On success the stream stands at the
// payload's first byte.
bool Stream::FindChunk(uint32_t type, uint32_t* size, uint32_t* version)
{
    ChunkHeader h;
    while (ReadChunkHeader(&h)) {
        if (h.type == type) {
            if (size)
                *size = h.size;
            if (version)
                *version = h.version;
            return true;
        }
        if (!Skip(h.size))
            return false;
    }
    return false;
}

bool Stream::ExpectChunk(uint32_t type, uint32_t* size)
{
    ChunkHeader h;
    if (!ReadChunkHeader(&h)) {
        ReportError("kit stream: chunk 0x%x expected, the data ends", type);
        return false;
    }
    if (h.type != type) {
        ReportError("kit stream: chunk 0x%x expected, found 0x%x", type, h.type);
        return false;
    }
    if (h.version != kStreamVersion) {
        ReportError("kit stream: chunk 0x%x has version %u, this kit reads version %u", type, h.version,
                    kStreamVersion);
        return false;
    }
    *size = h.size;
    return true;
}

// A chunk must fit in what its parent has left, so inner limits never exceed outer ones and
// checking the innermost is enough.
bool Stream::EnterChunk(uint32_t size)
{
    if (size > Remaining())
        return false;
    m_limits.push_back(m_count + size);
    return true;
}

bool Stream::LeaveChunk()
{
    if (m_limits.empty())
        return false;
    // The limit is popped even when the skip fails, so enters and leaves stay paired.
    bool ok = Skip(Remaining());
    m_limits.pop_back();
    return ok;
}

int Stream::EnterFoundChunk(uint32_t type)
{
    // Any byte moved since the header changes m_count: a header ending at 12 no longer matches
    // once 4 bytes are read. The initial UINT64_MAX keeps a fresh stream from matching.
    if (m_lastHeaderEnd != m_count || m_lastHeader.type != type)
        return 0;
    if (m_lastHeader.version != kStreamVersion) {
        ReportError("kit stream: chunk 0x%x has version %u, this kit reads version %u", type, m_lastHeader.version,
                    kStreamVersion);
        return -1;
    }
    return EnterChunk(m_lastHeader.size) ? 1 : -1;
}

bool RealsFinite(const float* v, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The stream borrows m_io, which is declared first and so is built before it and destroyed after
// it.
ChunkBuilder::ChunkBuilder()
    : m_io(std::make_unique<MemoryStreamIO>()), m_stream(std::make_unique<Stream>(m_io.get(), StreamAccess::Write))
{
}

ChunkBuilder::~ChunkBuilder() = default;

size_t ChunkBuilder::Size() const { return static_cast<MemoryStreamIO*>(m_io.get())->Size(); }

bool ChunkBuilder::Emit(Stream* out, uint32_t type)
{
    auto* mem = static_cast<MemoryStreamIO*>(m_io.get());
    // The header's size field has 32 bits; a larger payload would be stored with a truncated size.
    if (mem->Size() > UINT32_MAX) {
        ReportError("kit stream: chunk 0x%x is larger than 4 GB", type);
        return false;
    }
    // The payload is not cleared, so a second Emit would write the same chunk again.
    return out->WriteChunkHeader(type, uint32_t(mem->Size())) && out->Write(mem->Data(), mem->Size()) == mem->Size();
}

}  // namespace kit
