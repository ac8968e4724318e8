#include "bkchunk.h"

#include "bkcallbacks.h"
#include "bklink.h"
#include "bkstream.h"

BK_LINK_HOOK(bkchunk)
BK_IMPLEMENT_CLASS(BkChunk, BkRoot)

namespace {

void Put(unsigned char* p, BkUInt32 v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

BkUInt32 Get(const unsigned char* p)
{
    return BkUInt32(p[0]) | (BkUInt32(p[1]) << 8) | (BkUInt32(p[2]) << 16) | (BkUInt32(p[3]) << 24);
}

const char kCorrupted[] = "This file is corrupted or is not a Vantrel file";
const char kErrorTitle[] = "Vantrel Error";

}  // namespace

void BkChunkHeader::Encode(unsigned char* out) const
{
    Put(out, BkUInt32(chunkID));
    Put(out + 4, BkUInt32(size));
    Put(out + 8, minorId);
    Put(out + 12, Version);
    Put(out + 16, Nelements);
    Put(out + 20, extra);
    Put(out + 24, check);
}

void BkChunkHeader::Decode(const unsigned char* in)
{
    chunkID = BkInt32(Get(in));
    size = BkInt32(Get(in + 4));
    minorId = Get(in + 8);
    Version = Get(in + 12);
    Nelements = Get(in + 16);
    extra = Get(in + 20);
    check = Get(in + 24);
}

void BkStream::PushChunk(BkChunk* chunk)
{
    BkRefCounted::AddRef(chunk);
    chunk->previous = m_top;
    chunk->next = nullptr;
    if (m_top)
        m_top->next = chunk;
    else
        m_bottom = chunk;
    m_top = chunk;
}

void BkStream::PopChunk()
{
    BkChunk* chunk = m_top;
    if (!chunk)
        return;
    m_top = chunk->previous;
    if (m_top)
        m_top->next = nullptr;
    else
        m_bottom = nullptr;
    chunk->previous = nullptr;
    BkRefCounted::Release(chunk);
}

void BkStream::OpenChunk(BkInt32 chunkID, BkUInt32 minorId, BkUInt32 version, BkUInt32 nElements)
{
    BkChunk* chunk = new BkChunk;
    chunk->header.chunkID = chunkID;
    chunk->header.size = -1;
    chunk->header.minorId = minorId;
    chunk->header.Version = version;
    chunk->header.Nelements = nElements;
    PushChunk(chunk);
    // The header as the typed writes lay it out; size and check are
    // back-patched by CloseChunk.
    unsigned char bytes[BkChunkHeader::kSize];
    chunk->header.Encode(bytes);
    TypedWrite(bytes, sizeof bytes, Slot::Int32);
    chunk->payloadStart = m_device->Tell();
}

BkInt32 BkStream::CloseChunk()
{
    BkChunk* chunk = m_top;
    if (!chunk)
        return 0;
    BkInt64 end = m_device->Tell();
    BkInt32 size = BkInt32(end - chunk->payloadStart);
    BkChunkHeader& h = chunk->header;
    h.size = size;
    h.extra = BkChunkHeader::kExtra;
    h.check = h.ComputeCheck();
    m_device->Seek(-(BkInt64(size) + 24), 1);
    WriteInt32(size);
    m_device->Seek(12, 1);
    WriteUInt32(h.extra);
    WriteUInt32(h.check);
    PopChunk();
    m_device->Seek(end, 0);
    return size;
}

BkInt64 BkStream::ChunkBytesLeft()
{
    if (!m_top)
        return -1;
    const BkInt64 at = m_device->Tell();
    return at >= 0 && at < m_limit ? m_limit - at : 0;
}

// Searches the siblings that follow the current position, up to the end of
// the enclosing chunk (or of the data), for the chunk (ID, minor, version)
// and enters it. A header with a wrong check word gets the corrupted-file
// box (once per search) and costs the stream its sound bit, but is still
// read. A size that is negative or runs past the enclosing chunk or the
// data ends the search as not found. Not found leaves the position where it
// was.
BkUInt32 BkStream::FindAndEnterChunk(BkInt32 chunkID, BkUInt32 minorId, BkUInt32 version)
{
    BkInt64 start = m_device->Tell();
    if (!m_top)
        m_limit = kNoLimit;
    m_status &= ~kPastChunk;
    bool boxShown = false;
    auto corrupted = [&] {
        if (!boxShown) {
            BkErrorBox(kCorrupted, kErrorTitle);
            boxShown = true;
        }
        m_status &= ~kSound;
    };
    BkInt64 dataEnd = -2;  // the device's length, asked once when needed

    BkChunkHeader h;
    bool matched = false;
    for (;;) {
        // A header at or past the end of the entered chunk is not one of its
        // children: the search is over.
        if (m_top && uint64_t(m_device->Tell()) >= uint64_t(m_limit))
            goto notFound;
        unsigned char bytes[BkChunkHeader::kSize];
        bool complete = TypedRead(bytes, sizeof bytes, Slot::Int32) != 0;
        if (!complete || (LiveStatus() && (m_status & kEndOfData)))
            goto notFound;
        h.Decode(bytes);
        if (h.check != h.ComputeCheck())
            corrupted();

        BkInt64 payloadStart = m_device->Tell();
        BkInt64 bound = m_limit;
        if (!m_top) {
            if (dataEnd == -2)
                dataEnd = m_device->Length();
            if (dataEnd >= 0)
                bound = dataEnd;
        }
        if (h.size < 0 || payloadStart < 0 || payloadStart + h.size > bound) {
            corrupted();
            goto notFound;
        }

        matched = h.chunkID == chunkID && h.minorId == minorId && h.Version == version;
        if (!matched && !m_device->Seek(h.size, 1))
            goto notFound;
        if (uint64_t(m_device->Tell()) >= uint64_t(m_limit))
            m_status |= kPastChunk;
        if ((LiveStatus() && (m_status & kEndOfData)) || (m_status & kPastChunk)) {
            if (matched)
                break;
            goto notFound;
        }
        if (matched)
            break;
    }

    {
        BkChunk* chunk = new BkChunk;
        chunk->header = h;
        chunk->payloadStart = m_device->Tell();
        PushChunk(chunk);
        m_limit = chunk->payloadStart + h.size;
        return h.Nelements;
    }

notFound:
    m_device->Seek(start, 0);
    m_status &= ~(kPastChunk | kEndOfData);
    return 0;
}

void BkStream::LeaveChunk()
{
    if (!m_top)
        return;
    m_device->Seek(m_limit, 0);
    PopChunk();
    m_limit = m_top ? m_top->payloadStart + m_top->header.size : kNoLimit;
}
