/*
 * Reads, edits and builds RIFF/WAVE files, including the TKVd record kept in them.
 * PuFindWaveChunks walks the chunks and collects what the caller's non-null pointers ask for.
 * PuWriteDataChunk puts one chunk into an existing file by writing a changed copy, using
 * PuWriteChunk and PuAdjustRiffSize, and renaming it over the old one. PuWaveBuilder gathers
 * chunks in memory and saves them as a new file. The same rules hold throughout: numbers are
 * little-endian, a chunk's size leaves out its 8-byte header, and an odd payload is followed by
 * one pad byte that the size does not count.
 */
#include "puwave.h"

#include "bklink.h"
#include "bkmemory.h"
#include "pufile.h"

#include "host/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(puwave)

namespace {

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
BkUInt32 Le32(const BkUInt8* p) { return BkUInt32(p[0]) | BkUInt32(p[1]) << 8 | BkUInt32(p[2]) << 16 | BkUInt32(p[3]) << 24; }
BkUInt16 Le16(const BkUInt8* p) { return BkUInt16(p[0] | p[1] << 8); }
void Put32(BkUInt8* p, BkUInt32 v)
{
    p[0] = BkUInt8(v);
    p[1] = BkUInt8(v >> 8);
    p[2] = BkUInt8(v >> 16);
    p[3] = BkUInt8(v >> 24);
}
void Put16(BkUInt8* p, BkUInt16 v)
{
    p[0] = BkUInt8(v);
    p[1] = BkUInt8(v >> 8);
}

// Reading nothing succeeds without touching the file, so an empty data chunk still counts as read.
bool ReadExact(PuFile* f, void* buffer, size_t n)
{
    if (n == 0)
        return true;
    return f->Read(buffer, 1, n) == n && !f->Error();
}

// Identifiers are four raw bytes without a terminator, so string functions would run past them.
bool IdIs(const BkUInt8* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// The printable form of a chunk identifier for messages.
BkString IdText(const BkUInt8* id)
{
    BkString s;
    for (int i = 0; i < 4; ++i)
        s.push_back(id[i] >= 32 && id[i] < 127 ? char(id[i]) : '?');
    return s;
}

}  // namespace

// Writes each field at a fixed offset, so the file layout does not depend on how the compiler lays
// out the struct. FromBytes must use the same offsets, or existing records would be misread.
void PuDataRecord::ToBytes(BkUInt8 out[kPuDataRecordSize]) const
{
    Put32(out + 0, size);
    Put32(out + 4, version);
    Put32(out + 8, BkUInt32(volume));
    Put32(out + 12, BkUInt32(pan));
    Put32(out + 16, frequency);
    for (int i = 0; i < 5; ++i)
        Put32(out + 20 + 4 * i, params[i]);
    Put32(out + 40, word40);
    BkUInt32 bits;
    // The distances are stored as their raw 32 bits; a numeric conversion would drop the fraction.
    std::memcpy(&bits, &minDistance, 4);
    Put32(out + 44, bits);
    std::memcpy(&bits, &maxDistance, 4);
    Put32(out + 48, bits);
    std::memcpy(out + 52, reserved, 32);
}

// Nothing is checked here: PuFindWaveChunks tests the size and version before it passes the bytes
// on.
void PuDataRecord::FromBytes(const BkUInt8 in[kPuDataRecordSize])
{
    size = Le32(in + 0);
    version = Le32(in + 4);
    volume = BkInt32(Le32(in + 8));
    pan = BkInt32(Le32(in + 12));
    frequency = Le32(in + 16);
    for (int i = 0; i < 5; ++i)
        params[i] = Le32(in + 20 + 4 * i);
    word40 = Le32(in + 40);
    BkUInt32 bits = Le32(in + 44);
    std::memcpy(&minDistance, &bits, 4);
    bits = Le32(in + 48);
    std::memcpy(&maxDistance, &bits, 4);
    std::memcpy(reserved, in + 52, 32);
}

BkInt32 PuFindWaveChunks(PuFile* file, PuWaveFormat* format, PuDataRecord* record, BkInt32* recordFound,
                         void** data, BkUInt32* dataSize, PuLoopInfo* loop, BkInt64* dataStart,
                         BkInt64* dataEnd, BkUInt32 alignment)
{
    if (loop)
        *loop = PuLoopInfo();
    // fail() frees *data when it is not null, so the caller's old value must be gone before the
    // first failure can occur.
    if (data)
        *data = nullptr;

    const bool wantData = data || dataSize || dataStart || dataEnd;
    bool foundFormat = false, foundRecord = false, foundData = false, foundLoop = false;
    bool invalid = false;
    const char* damage = nullptr;  // what made the file invalid, for the message
    BkString damageChunk;
    PuWaveFormat fmt;
    BkUInt8 recBytes[kPuDataRecordSize];
    BkInt64 dStart = 0, dEnd = 0;
    BkUInt32 dSize = 0;
    bool sawData = false;
    uint64_t loopStartFrames = 0, loopEndFrames = 0;
    bool hasLoop = false;
    BkInt64 riffEnd = 0, limit = 0;

    // Resets the outputs the caller passed, so none keeps a half-finished result. The sample block
    // is freed too, because damage may turn up in a chunk after the data.
    auto fail = [&]() -> BkInt32 {
        if (damage)
            std::printf("Damaged WAV file: %s%s\n", damageChunk.c_str(), damage);
        if (format)
            *format = PuWaveFormat();
        if (record)
            record->size = 0;
        if (data && *data) {
            BkFree(*data);
            *data = nullptr;
        }
        if (dataSize)
            *dataSize = 0;
        if (dataStart)
            *dataStart = 0;
        if (dataEnd)
            *dataEnd = 0;
        if (loop)
            *loop = PuLoopInfo();
        if (recordFound)
            *recordFound = 0;
        return 0;
    };

    if (!file)
        return fail();
    // Size of the file, to check every chunk against what is really there.
    const BkInt64 origin = file->Tell();
    if (file->Seek(0, SEEK_END) != 0)
        return fail();
    const BkInt64 fileSize = file->Tell();
    if (file->Seek(origin, SEEK_SET) != 0)
        return fail();

    BkUInt8 head[12];
    if (!ReadExact(file, head, 12) || !IdIs(head, "RIFF") || !IdIs(head + 8, "WAVE")) {
        damage = "no RIFF/WAVE header";
        return fail();
    }
    // The RIFF size counts from byte 8: a size of 2084 at origin 0 ends at 2092. The smaller of
    // this and the real file size bounds the walk.
    riffEnd = origin + 8 + BkInt64(Le32(head + 4));
    limit = std::min(riffEnd, fileSize);

    // An output that was not asked for counts as found. The walk stops once this holds, so later
    // chunks are not examined; a wanted loop that is absent sends it through to the end.
    auto allFound = [&] {
        return (!format || foundFormat) && (!record || foundRecord) && (!wantData || foundData) &&
               (!loop || foundLoop);
    };

    BkInt64 pos = file->Tell();
    while (pos < limit && !file->Error() && !allFound()) {
        if (limit - pos < 8)
            break;  // trailing bytes too short for a chunk header
        BkUInt8 ch[8];
        if (!ReadExact(file, ch, 8))
            break;
        const BkUInt32 size = Le32(ch + 4);
        const BkInt64 payload = pos + 8;
        // Added in 64 bits, so a huge size cannot wrap around and pass the test.
        if (payload + BkInt64(size) > limit) {
            invalid = true;
            damageChunk = "chunk \"" + IdText(ch) + "\"";
            damage = " runs past the end of the data";
            break;
        }
        if (IdIs(ch, "fmt ") && format && !foundFormat) {
            BkUInt8 f[16];
            if (size < 16) {
                invalid = true;
                damageChunk = "chunk \"fmt \"";
                damage = " is shorter than 16 bytes";
                break;
            }
            if (ReadExact(file, f, 16)) {
                fmt.formatTag = Le16(f);
                fmt.channels = Le16(f + 2);
                fmt.samplesPerSec = Le32(f + 4);
                fmt.avgBytesPerSec = Le32(f + 8);
                fmt.blockAlign = Le16(f + 12);
                fmt.bitsPerSample = Le16(f + 14);
                // Only the 16 common bytes are kept; the seek to the next chunk skips any
                // extension, so its size is reported as 0.
                fmt.extraSize = 0;
                foundFormat = true;
            }
        } else if (IdIs(ch, "data")) {
            // The size is noted even when no data is wanted, because the loop is checked against
            // it below.
            if (!sawData) {
                sawData = true;
                dSize = size;
            }
            if (wantData && !foundData) {
                dStart = payload;
                dEnd = payload + BkInt64(size);
                bool ok = true;
                if (data) {
                    const uint64_t align = alignment ? alignment : 1;
                    // Rounds up to the alignment, so 10 bytes at alignment 4 take 12. The tail
                    // stays zero, and empty data still gets a block of one byte. On success the
                    // block belongs to the caller.
                    const uint64_t rounded = (uint64_t(size) + align - 1) / align * align;
                    void* block = BkMalloc(size_t(rounded ? rounded : 1));
                    ok = block != nullptr;
                    if (ok) {
                        std::memset(block, 0, size_t(rounded ? rounded : 1));
                        *data = block;
                        ok = ReadExact(file, block, size);
                    }
                }
                if (ok)
                    foundData = true;
            }
        } else if (IdIs(ch, "TKVd") && record && !foundRecord) {
            if (size < 8) {
                invalid = true;
                damageChunk = "chunk \"TKVd\"";
                damage = " is shorter than 8 bytes";
                break;
            }
            BkUInt8 hdr[8];
            // A record of another version is passed over, as if there were none.
            if (ReadExact(file, hdr, 8) && Le32(hdr + 4) == kPuDataVersion) {
                // A record size outside 8..84, or beyond the chunk, counts as no record.
                const BkUInt32 recSize = Le32(hdr);
                if (recSize >= 8 && recSize <= kPuDataRecordSize && recSize <= size) {
                    // A short record overwrites only its own length; the rest keeps the values the
                    // caller's record already had. With a size of 20, the fields up to frequency
                    // come from the file and those from params on stay as passed in.
                    record->ToBytes(recBytes);
                    std::memcpy(recBytes, hdr, 8);
                    if (ReadExact(file, recBytes + 8, recSize - 8))
                        foundRecord = true;
                }
            }
        } else if (IdIs(ch, "smpl") && loop && !foundLoop) {
            BkUInt8 s[36];
            bool ok = size >= 36 && ReadExact(file, s, 36);
            if (ok) {
                const uint64_t loops = Le32(s + 28);
                const uint64_t extra = Le32(s + 32);
                // 36 fixed bytes, 24 for each loop and the extra data must add up to the chunk
                // size: one loop without extra data gives 60.
                if (uint64_t(size) != 36 + 24 * loops + extra) {
                    ok = false;
                } else if (loops > 0) {
                    // Only the first loop is used, however many the chunk lists.
                    BkUInt8 l[24];
                    if (ReadExact(file, l, 24)) {
                        hasLoop = true;
                        loopStartFrames = Le32(l + 8);
                        loopEndFrames = Le32(l + 12);
                        foundLoop = true;
                    }
                } else {
                    // A chunk without loops also settles the question; hasLoop stays false and the
                    // sound plays once.
                    foundLoop = true;
                }
            }
            // A read error is not reported as a damaged chunk.
            if (!ok && !file->Error()) {
                invalid = true;
                damageChunk = "chunk \"smpl\"";
                damage = " has a size that does not match its loops";
                break;
            }
        }
        // Skips the pad byte after an odd size: a payload at 44 with 5 bytes puts the next header
        // at 50.
        const BkInt64 next = payload + BkInt64(size) + (size & 1);
        if (next >= fileSize || file->Seek(next, SEEK_SET) != 0)
            break;
        pos = next;
    }
    if (invalid)
        return fail();

    // A missing record is an error only when the caller passed no recordFound to learn of it. A
    // missing loop is not an error.
    if ((format && !foundFormat) || (wantData && !foundData) || (record && !foundRecord && !recordFound))
        return fail();

    if (recordFound)
        *recordFound = foundRecord ? 1 : 0;
    // Without a record the caller's values stay untouched, and recordFound is what tells the
    // difference.
    if (record && foundRecord)
        record->FromBytes(recBytes);
    if (format)
        *format = fmt;
    if (dataSize)
        *dataSize = dSize;
    if (dataStart)
        *dataStart = dStart;
    if (dataEnd)
        *dataEnd = dEnd;
    if (loop && hasLoop) {
        // Frames to bytes in 64 bits; a loop outside the data is refused, and
        // one that does not run forward is no loop.
        const uint64_t frameBytes = uint64_t(fmt.bitsPerSample / 8) * fmt.channels;
        const uint64_t start = loopStartFrames * frameBytes;
        const uint64_t end = loopEndFrames * frameBytes;
        if (sawData && (start > dSize || end > dSize)) {
            damageChunk = "loop";
            damage = " lies outside the sample data";
            return fail();
        }
        // The upper bound matters when no data chunk was seen to limit the loop, as the results
        // are 32-bit.
        if (start < end && end <= 0xFFFFFFFFu) {
            loop->loop = 1;
            loop->start = BkUInt32(start);
            loop->end = BkUInt32(end);
        }
    }
    // Leaves the file at the end of the RIFF data, whichever chunk ended the walk.
    file->Seek(limit, SEEK_SET);
    return 1;
}

// Writer --------------------------------------------------------------------

BkUInt32 PuWriteChunk(host::File& file, const char* id, BkUInt32 size, const void* data)
{
    if (!id || std::strlen(id) != 4 || (size && !data))
        return 0;
    BkUInt8 hdr[8];
    std::memcpy(hdr, id, 4);
    Put32(hdr + 4, size);
    if (file.Write(hdr, 8) != 8)
        return 0;
    if (size && file.Write(data, size) != BkInt64(size))
        return 0;
    if (size & 1) {
        BkUInt8 pad = 0;
        if (file.Write(&pad, 1) != 1)
            return 0;
    }
    // The bytes written, header and pad included: 5 bytes of data give 14.
    return 8 + size + (size & 1);
}

BkInt32 PuAdjustRiffSize(host::File& file, BkInt64 difference)
{
    BkUInt8 hdr[8];
    if (file.Seek(0, SEEK_SET) != 0 || file.Read(hdr, 8) != 8 || std::memcmp(hdr, "RIFF", 4) != 0)
        return 0;
    // Calculated in 64 bits with a sign, so a shrinking or overflowing size is caught. The least
    // allowed is 4, the "WAVE" word that the size includes.
    const BkInt64 size = BkInt64(Le32(hdr + 4)) + difference;
    if (size < 4 || size > BkInt64(0xFFFFFFFFu))
        return 0;
    Put32(hdr + 4, BkUInt32(size));
    if (file.Seek(4, SEEK_SET) != 4 || file.Write(hdr + 4, 4) != 4)
        return 0;
    return 1;
}

namespace {

// Copies [from, to) of `in` to the current position of `out` in blocks of 1 MB.
bool CopyRange(host::File& in, host::File& out, BkInt64 from, BkInt64 to)
{
    static constexpr BkInt64 kBlock = 0x100000;
    // A short range allocates only its own length. At least one byte is taken, so the buffer is
    // not empty even for an empty range.
    std::vector<BkUInt8> block(size_t(std::min<BkInt64>(kBlock, std::max<BkInt64>(to - from, 1))));
    if (in.Seek(from, SEEK_SET) != from)
        return false;
    for (BkInt64 p = from; p < to;) {
        BkInt64 n = std::min<BkInt64>(BkInt64(block.size()), to - p);
        if (in.Read(block.data(), n) != n || out.Write(block.data(), n) != n)
            return false;
        p += n;
    }
    return true;
}

}  // namespace

BkInt32 PuWriteDataChunk(const char* path, const char* id, BkUInt32 size, const void* data)
{
    if (!path || !id || std::strlen(id) != 4 || (size && !data))
        return 0;
    host::File in;
    if (!in.Open(path, host::File::Mode::Read))
        return 0;
    BkUInt8 head[12];
    if (in.Read(head, 12) != 12 || !IdIs(head, "RIFF") || !IdIs(head + 8, "WAVE"))
        return 0;
    const BkInt64 fileSize = in.Size();
    if (fileSize < 0)
        return 0;
    // A RIFF size larger than the file must not lead the search past the real end.
    const BkInt64 riffEnd = std::min<BkInt64>(8 + BkInt64(Le32(head + 4)), fileSize);

    // Find the one chunk with the identifier; a second one is refused.
    BkInt64 header = -1, paddedEnd = -1;
    BkUInt32 oldSize = 0;
    bool last = false;
    for (BkInt64 pos = 12; pos + 8 <= riffEnd;) {
        BkUInt8 ch[8];
        if (in.Seek(pos, SEEK_SET) != pos || in.Read(ch, 8) != 8)
            return 0;
        const BkUInt32 csize = Le32(ch + 4);
        if (std::memcmp(ch, id, 4) == 0) {
            // With two chunks of the same name it is unclear which to replace, so nothing is
            // changed.
            if (header >= 0)
                return 0;
            header = pos;
            oldSize = csize;
            paddedEnd = pos + 8 + BkInt64(csize) + (csize & 1);
            // Stays true only if no other chunk follows; the else branch clears it again.
            last = true;
        } else {
            last = false;
        }
        pos += 8 + BkInt64(csize) + (csize & 1);
    }
    if (header >= 0)
        paddedEnd = std::min(paddedEnd, fileSize);

    // The new file is written beside the old one, then renamed over it.
    host::File out;
    std::string tmpPath;
    if (!out.CreateTemporary(path, tmpPath))
        return 0;
    bool ok;
    BkInt64 difference;
    const BkInt64 newTotal = 8 + BkInt64(size) + (size & 1);
    if (header < 0) {
        // None yet: appended at the end of the file.
        ok = CopyRange(in, out, 0, fileSize) && PuWriteChunk(out, id, size, data) != 0;
        difference = newTotal;
    } else {
        const BkInt64 oldTotal = 8 + BkInt64(oldSize) + (oldSize & 1);
        // Counts headers and pad bytes: growing from 4 to 84 bytes is 92 - 12 = 80.
        difference = newTotal - oldTotal;
        if (size == oldSize) {
            // Same size: rewritten in its place.
            ok = CopyRange(in, out, 0, header) && PuWriteChunk(out, id, size, data) != 0 &&
                 CopyRange(in, out, paddedEnd, fileSize);
        } else if (last) {
            // The last chunk: the file ends with the new one.
            ok = CopyRange(in, out, 0, header) && PuWriteChunk(out, id, size, data) != 0;
        } else {
            // Chunks follow: they move up and the new chunk goes at the end.
            ok = CopyRange(in, out, 0, header) && CopyRange(in, out, paddedEnd, fileSize) &&
                 PuWriteChunk(out, id, size, data) != 0;
        }
    }
    // Closed before the rename, which replaces the very file this handle has open.
    in.Close();
    // The RIFF size is corrected in the temporary file, so the file at path changes only by the
    // rename, when everything is written.
    ok = ok && (difference == 0 || PuAdjustRiffSize(out, difference)) && out.Flush();
    out.Close();
    if (ok)
        ok = host::RenameFile(tmpPath.c_str(), path);
    if (!ok)
        host::DeleteFile(tmpPath.c_str());
    return ok ? 1 : 0;
}

// Builder -------------------------------------------------------------------

PuWaveBuilder& PuWaveBuilder::Chunk(const char* id, const void* data, BkUInt32 size)
{
    // m_body holds chunks only, without the 12-byte file header. The identifier must have four
    // characters, which is not checked here; data may be null when size is 0.
    size_t at = m_body.size();
    m_body.resize(at + 8);
    std::memcpy(m_body.data() + at, id, 4);
    Put32(m_body.data() + at + 4, size);
    const BkUInt8* p = static_cast<const BkUInt8*>(data);
    if (size)
        m_body.insert(m_body.end(), p, p + size);
    if (size & 1)
        m_body.push_back(0);
    return *this;
}

PuWaveBuilder& PuWaveBuilder::Format(BkUInt16 channels, BkUInt16 bits, BkUInt32 rate)
{
    BkUInt8 f[16];
    // Bytes per frame: 2 channels of 16 bits give 4, and at a rate of 44100 that is 176400 bytes a
    // second.
    const BkUInt16 align = BkUInt16(channels * bits / 8);
    Put16(f, 1);
    Put16(f + 2, channels);
    Put32(f + 4, rate);
    Put32(f + 8, rate * align);
    Put16(f + 12, align);
    Put16(f + 14, bits);
    return Chunk("fmt ", f, 16);
}

PuWaveBuilder& PuWaveBuilder::Samples(const void* data, BkUInt32 size) { return Chunk("data", data, size); }

PuWaveBuilder& PuWaveBuilder::Loop(BkUInt32 startFrame, BkUInt32 endFrame)
{
    // 36 fixed bytes plus one loop of 24. The zeroed count of extra data at 32 makes the sum match
    // the size test in PuFindWaveChunks.
    BkUInt8 s[60] = {};
    Put32(s + 28, 1);  // one loop, no sampler data
    Put32(s + 36 + 8, startFrame);
    Put32(s + 36 + 12, endFrame);
    return Chunk("smpl", s, 60);
}

PuWaveBuilder& PuWaveBuilder::Record(const PuDataRecord& record)
{
    // The record's own size and version go in as they stand; PuFindWaveChunks accepts it only with
    // a size of 8 to 84 and the version kPuDataVersion.
    BkUInt8 r[kPuDataRecordSize];
    record.ToBytes(r);
    return Chunk("TKVd", r, kPuDataRecordSize);
}

std::vector<BkUInt8> PuWaveBuilder::Bytes() const
{
    std::vector<BkUInt8> out(12 + m_body.size());
    std::memcpy(out.data(), "RIFF", 4);
    // The 8 header bytes are not counted, but "WAVE" is. A 16-byte format chunk and 100 bytes of
    // samples make a body of 24 + 108 = 132, a RIFF size of 136 and a file of 144 bytes.
    Put32(out.data() + 4, BkUInt32(4 + m_body.size()));
    std::memcpy(out.data() + 8, "WAVE", 4);
    if (!m_body.empty())
        std::memcpy(out.data() + 12, m_body.data(), m_body.size());
    return out;
}

BkInt32 PuWaveBuilder::Save(const char* path) const
{
    std::vector<BkUInt8> bytes = Bytes();
    host::File out;
    std::string tmpPath;
    // Written beside the target and renamed only when complete, so a failed save leaves an
    // existing file as it was.
    if (!path || !out.CreateTemporary(path, tmpPath))
        return 0;
    bool ok = out.Write(bytes.data(), BkInt64(bytes.size())) == BkInt64(bytes.size()) && out.Flush();
    out.Close();
    ok = ok && host::RenameFile(tmpPath.c_str(), path);
    if (!ok)
        host::DeleteFile(tmpPath.c_str());
    return ok ? 1 : 0;
}
