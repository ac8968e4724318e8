/*
 * Each reader asks one shared check whether the chunk still holds the bytes it needs, and only
 * then reads from the stream.
 */
#include "rdchunkread.h"

#include "bklink.h"
#include "bkstream.h"

BK_LINK_HOOK(rdchunkread)

namespace {
// A negative amount left means no limit here, so only the stream's own read can then fail.
bool Has(BkStream* stream, BkInt64 bytes)
{
    const BkInt64 left = stream->ChunkBytesLeft();
    return left < 0 || left >= bytes;
}
}  // namespace

bool RdReadChunkString(BkStream* stream, BkString* text)
{
    // Emptied first; on failure it keeps the characters read so far.
    text->clear();
    for (;;) {
        char c = 0;
        if (!Has(stream, 1) || !stream->ReadByte(c))
            return false;
        if (c == '\0')
            return true;
        text->push_back(c);
    }
}

bool RdReadChunkUInt32(BkStream* stream, BkUInt32* value)
{
    return Has(stream, 4) && stream->ReadUInt32(*value);
}

bool RdReadChunkReals(BkStream* stream, BkReal* values, int count)
{
    if (!Has(stream, BkInt64(count) * 4))
        return false;
    for (int i = 0; i < count; ++i)
        if (!stream->ReadReal(values[i]))
            return false;
    return true;
}

bool RdReadChunkCount(BkStream* stream, BkUInt32* count, BkUInt32 minBytesEach)
{
    // The 64-bit product cannot wrap: 0x40000000 entries of 4 bytes need 4 GiB, not 0.
    return RdReadChunkUInt32(stream, count) && Has(stream, BkInt64(*count) * minBytesEach);
}

bool RdReadChunkByteCount(BkStream* stream, BkUInt32* count, BkUInt32 minBytesEach)
{
    BkUInt8 byte = 0;
    if (!Has(stream, 1) || !stream->ReadUInt8(byte))
        return false;
    *count = byte;
    return Has(stream, BkInt64(byte) * minBytesEach);
}
