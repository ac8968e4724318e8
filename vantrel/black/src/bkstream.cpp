/*
 * Turns typed values into little-endian bytes and back, over a file or a memory device. The typed
 * methods, generated by one macro, convert between value and bytes and hand the bytes to the
 * virtual TypedRead or TypedWrite, where the file and memory streams differ. The helpers at the
 * end build strings, vectors and matrices from those typed calls, so they work on either kind of
 * stream. Success is 1 and failure 0 throughout, which lets the helpers combine results with a
 * bitwise and.
 */
#include "bkstream.h"

#include "bkchunk.h"
#include "bklink.h"
#include "kit/kitio.h"

#include <bit>
#include <cstring>

BK_LINK_HOOK(bkstream)

namespace {

// Little-endian encoding of an unsigned value (a plain copy on
// little-endian hosts).
template <class T>
void Encode(unsigned char* out, T value)
{
    // Both branches give the same bytes: 0x01020304 is stored as 04 03 02 01 on any host.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof(T));
    } else {
        for (size_t i = 0; i < sizeof(T); ++i)
            out[i] = static_cast<unsigned char>(uint64_t(value) >> (8 * i));
    }
}

template <class T>
T Decode(const unsigned char* in)
{
    if constexpr (std::endian::native == std::endian::little) {
        T v;
        std::memcpy(&v, in, sizeof(T));
        return v;
    } else {
        // Each byte is widened to 64 bits before its shift; as a plain int, the shifts of 32 and
        // more needed for 8-byte values would be undefined.
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= uint64_t(in[i]) << (8 * i);
        return T(v);
    }
}

}  // namespace

BkStream::~BkStream()
{
    // Chunks still open when the stream dies are popped here; the loop ends only because each pop
    // moves m_top on.
    while (m_top)
        PopChunk();
}

// Each typed operation goes through the unsigned form of its width.
#define BK_STREAM_TYPED(Name, Type, Unsigned, SlotName)                         \
    BkInt32 BkStream::Read##Name(Type& value)                                   \
    {                                                                           \
        unsigned char b[sizeof(Type)];                                          \
        if (!TypedRead(b, sizeof b, Slot::SlotName))                            \
            return 0;                                                           \
        Unsigned u = Decode<Unsigned>(b);                                       \
        std::memcpy(&value, &u, sizeof value);                                  \
        return 1;                                                               \
    }                                                                           \
    BkInt32 BkStream::Write##Name(Type value)                                   \
    {                                                                           \
        Unsigned u;                                                             \
        std::memcpy(&u, &value, sizeof u);                                      \
        unsigned char b[sizeof(Type)];                                          \
        Encode(b, u);                                                           \
        return TypedWrite(b, sizeof b, Slot::SlotName);                         \
    }

// The unsigned type must be exactly as wide as the value type, because the copies between them and
// the byte buffer use its size. An Int32 of -2 becomes 0xFFFFFFFE and is written as FE FF FF FF.
// When a read fails, the caller's variable keeps its old value.
BK_STREAM_TYPED(Byte, char, uint8_t, Byte)
BK_STREAM_TYPED(Int64, BkInt64, uint64_t, Int64)
BK_STREAM_TYPED(Real, BkReal, uint32_t, Real)
BK_STREAM_TYPED(UInt64, uint64_t, uint64_t, UInt64)
BK_STREAM_TYPED(Real64, double, uint64_t, Real64)
BK_STREAM_TYPED(Int32, BkInt32, uint32_t, Int32)
BK_STREAM_TYPED(UInt32, BkUInt32, uint32_t, UInt32)
BK_STREAM_TYPED(Int16, BkInt16, uint16_t, Int16)
BK_STREAM_TYPED(UInt16, BkUInt16, uint16_t, UInt16)
BK_STREAM_TYPED(Int8, int8_t, uint8_t, Int8)
BK_STREAM_TYPED(UInt8, BkUInt8, uint8_t, UInt8)

#undef BK_STREAM_TYPED

// File stream

BkFileStream::BkFileStream() : m_fileDevice(this) { m_device = &m_fileDevice; }

// The device is a member, so it is still alive here and can be closed before it is destroyed.
BkFileStream::~BkFileStream() { m_fileDevice.Close(); }

BkInt32 BkFileStream::TypedRead(void* bytes, size_t count, Slot slot)
{
    if (!m_kitStream)
        return 0;
    size_t n;
    // A file stream does not support these four slots: they answer 0 before any byte moves, while
    // a memory stream accepts them. Int64 goes through the device, the remaining types straight to
    // the kit stream.
    switch (slot) {
    case Slot::UInt64:
    case Slot::Real64:
    case Slot::Int16:
    case Slot::UInt16: return 0;
    case Slot::Int64: n = m_fileDevice.Read(bytes, count); break;
    default: n = m_kitStream->Read(bytes, count); break;
    }
    // The kit stream was used behind the device's back, so the device's status has to be refreshed
    // after the transfer.
    m_fileDevice.UpdateStatus();
    // A short read counts as failure although its bytes are consumed: an Int32 with 3 bytes left
    // answers 0.
    return n == count ? 1 : 0;
}

BkInt32 BkFileStream::TypedWrite(const void* bytes, size_t count, Slot slot)
{
    if (!m_kitStream)
        return 0;
    size_t n;
    // The same four slots are refused as in TypedRead, so a value that cannot be read back is not
    // written either.
    switch (slot) {
    case Slot::UInt64:
    case Slot::Real64:
    case Slot::Int16:
    case Slot::UInt16: return 0;
    case Slot::Int64: n = m_fileDevice.Write(bytes, count); break;
    default: n = m_kitStream->Write(bytes, count); break;
    }
    m_fileDevice.UpdateStatus();
    return n == count ? 1 : 0;
}

// Memory stream

BkMemoryStream::BkMemoryStream(size_t capacity) : m_memoryDevice(this, capacity) { m_device = &m_memoryDevice; }

BkMemoryStream::~BkMemoryStream() { m_memoryDevice.Close(); }

// The slot is ignored: in memory, types differ only in their byte count.
BkInt32 BkMemoryStream::TypedRead(void* bytes, size_t count, Slot)
{
    return m_memoryDevice.Read(bytes, count) == count ? 1 : 0;
}

BkInt32 BkMemoryStream::TypedWrite(const void* bytes, size_t count, Slot)
{
    return m_memoryDevice.Write(bytes, count) == count ? 1 : 0;
}

// Value helpers

BkInt32 BkStreamWriteCString(BkStream* stream, const char* text)
{
    if (!stream || !text)
        return 0;
    BkInt32 ok = 1;
    for (const char* p = text;; ++p) {
        // The byte is written before the test for the end, so the terminator is stored too: "ab"
        // takes 3 bytes. A failed byte does not stop the loop, it only turns the result to 0.
        ok &= stream->WriteByte(*p);
        if (!*p)
            break;
    }
    return ok;
}

BkInt32 BkStreamWriteString(BkStream* stream, const BkString& text)
{
    if (!stream)
        return 0;
    BkInt32 ok = 1;
    // A NUL inside the text is written like any other character, but reading stops at it: the rest
    // would then be taken as the start of the next value.
    for (char c : text)
        ok &= stream->WriteByte(c);
    ok &= stream->WriteByte('\0');
    return ok;
}

// Stops at the NUL (1) or at the first byte that cannot be read (0), which
// is where a file stream reports the end of its data. A memory stream, whose
// status is not refreshed by reads, stops there too.
BkInt32 BkStreamReadString(BkStream* stream, BkString& text)
{
    // The old content is dropped even if nothing can be read; after a failure part-way, text holds
    // the characters read so far.
    text.clear();
    if (!stream)
        return 0;
    for (;;) {
        char c;
        if (!stream->ReadByte(c))
            return 0;
        if (c == '\0')
            return 1;
        text.push_back(c);
    }
}

namespace {
BkInt32 ReadReals(BkStream* stream, BkReal* out, int n)
{
    if (!stream || !out)
        return 0;
    BkInt32 ok = 1;
    // A failure does not end the loop; elements that could not be read keep their previous values,
    // so a result of 0 can leave the array partly updated.
    for (int i = 0; i < n; ++i)
        ok &= stream->ReadReal(out[i]);
    return ok;
}

BkInt32 WriteReals(BkStream* stream, const BkReal* in, int n)
{
    if (!stream || !in)
        return 0;
    BkInt32 ok = 1;
    for (int i = 0; i < n; ++i)
        ok &= stream->WriteReal(in[i]);
    return ok;
}
}  // namespace

BkInt32 BkStreamReadVec3(BkStream* stream, BkReal* xyz) { return ReadReals(stream, xyz, 3); }
BkInt32 BkStreamWriteVec3(BkStream* stream, const BkReal* xyz) { return WriteReals(stream, xyz, 3); }
BkInt32 BkStreamReadVec4(BkStream* stream, BkReal* xyzw) { return ReadReals(stream, xyzw, 4); }
// The caller's array must have room for 12 reals; they are transferred in array order, as
// BkStreamWriteMatrix stores them.
BkInt32 BkStreamReadMatrix(BkStream* stream, BkReal* rows) { return ReadReals(stream, rows, 12); }
BkInt32 BkStreamWriteMatrix(BkStream* stream, const BkReal* rows) { return WriteReals(stream, rows, 12); }
