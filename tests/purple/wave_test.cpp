/*
 * Drives the wave chunk reader and the writer of single chunks with small files built in memory or
 * in the test folder. The reader tests mostly pass a byte vector through Parse, which calls
 * PuFindWaveChunks and hands its outputs back as a plain Parsed value. The writer tests save a
 * file, change it with PuWriteDataChunk, read it back with ReadAll and check the layout through
 * ChunkList and Le32At. The expected offsets follow the RIFF rule that a chunk takes 8 header
 * bytes, its payload, and one pad byte when the payload is odd.
 */
#include "bkmemory.h"
#include "pufile.h"
#include "puwave.h"
#include "purple_fixtures.h"

#include "host/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>

using namespace purple_test;

namespace {

struct Parsed {
    BkInt32 ok = 0;
    PuWaveFormat format;
    PuDataRecord record;
    // Starts at -1, a value the tests never expect, so a 0 after the call proves that the reader
    // wrote the flag itself.
    BkInt32 found = -1;
    BkUInt32 size = 0;
    PuLoopInfo loop;
    BkInt64 start = 0, end = 0;
    std::vector<BkUInt8> data;
    BkInt64 positionAfter = 0;
};

// Runs the reader over an in-memory file with its outputs requested, and copies the sample buffer
// into a vector so that the tests need not free anything. The record is prepared first because a
// short record fills just its leading bytes and leaves the rest as it was.
Parsed Parse(const std::vector<BkUInt8>& bytes)
{
    Parsed p;
    FilePtr f(PuFOpenMemory(bytes.data(), bytes.size()));
    void* data = nullptr;
    p.record.Prepare();
    p.ok = PuFindWaveChunks(f.get(), &p.format, &p.record, &p.found, &data, &p.size, &p.loop, &p.start, &p.end, 4);
    // The reader hands over a buffer that the caller must release with BkFree. It stays null when
    // no samples were delivered, and p.data is then empty.
    if (data) {
        p.data.assign(static_cast<BkUInt8*>(data), static_cast<BkUInt8*>(data) + p.size);
        BkFree(data);
    }
    p.positionAfter = f->Tell();
    return p;
}

// The fields get values that differ from one another, params running from 10 to 14, so a field
// read from the wrong offset shows up as a wrong number.
PuDataRecord SampleRecord()
{
    PuDataRecord r;
    r.volume = -300;
    r.pan = 1200;
    r.frequency = 11025;
    for (int i = 0; i < 5; ++i)
        r.params[i] = BkUInt32(10 + i);
    r.word40 = 77;
    r.minDistance = 2.5f;
    r.maxDistance = 40.0f;
    return r;
}

TEST(WaveReader, ReadsFormatDataRecordAndLoop)
{
    std::vector<BkUInt8> samples = Pattern(400);
    std::vector<BkUInt8> bytes =
        PuWaveBuilder().Format(2, 16, 22050).Chunk("LIST", "abc", 3).Record(SampleRecord()).Loop(10, 50)
            .Samples(samples.data(), 400).Bytes();
    Parsed p = Parse(bytes);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.format.formatTag, 1);
    EXPECT_EQ(p.format.channels, 2);
    EXPECT_EQ(p.format.samplesPerSec, 22050u);
    // One frame is 2 channels of 2 bytes, so blockAlign is 4 and a second takes 22050 * 4 = 88200
    // bytes.
    EXPECT_EQ(p.format.avgBytesPerSec, 88200u);
    EXPECT_EQ(p.format.blockAlign, 4);
    EXPECT_EQ(p.format.bitsPerSample, 16);
    EXPECT_EQ(p.found, 1);
    EXPECT_EQ(p.record.volume, -300);
    EXPECT_EQ(p.record.pan, 1200);
    EXPECT_EQ(p.record.frequency, 11025u);
    EXPECT_EQ(p.record.params[4], 14u);
    EXPECT_EQ(p.record.word40, 77u);
    EXPECT_EQ(p.record.maxDistance, 40.0f);
    // A loop start of 10 frames in a 16-bit stereo file is 40 bytes.
    EXPECT_EQ(p.loop.loop, 1);
    EXPECT_EQ(p.loop.start, 40u);
    // The end is converted like the start: 50 frames * 4 bytes = 200, counted from the beginning
    // of the sample data.
    EXPECT_EQ(p.loop.end, 200u);
    EXPECT_EQ(p.size, 400u);
    EXPECT_EQ(p.data, samples);
    // 12 + fmt 24 + LIST 12 (odd size, padded) + TKVd 92 + smpl 68, then the data header.
    EXPECT_EQ(p.start, 12 + 24 + 12 + 92 + 68 + 8);
    // The start is 216, so the samples end at 616. The length 400 is even and needs no pad byte,
    // which makes this the end of the file and the position expected below.
    EXPECT_EQ(p.end, p.start + 400);
    EXPECT_EQ(p.positionAfter, BkInt64(bytes.size()));
}

// A missing or unusable optional chunk does not fail the read: ok stays 1 and the samples arrive,
// while the found flag or the loop flag is 0.
TEST(WaveReader, OptionalChunksAndTheirCases)
{
    std::vector<BkUInt8> s = Pattern(64);
    PuDataRecord v101 = SampleRecord();
    v101.version = 0x101;
    PuDataRecord big = SampleRecord();
    big.size = 88;  // more than the record buffer: no record
    PuDataRecord small = SampleRecord();
    small.size = 20;  // only the first 20 bytes are taken
    // The fixed part of a smpl chunk is 36 bytes, and the loop count at offset 28 is zero here, so
    // no loop entries follow.
    BkUInt8 zeroLoops[36] = {};
    struct Case {
        const char* what;
        PuWaveBuilder wave;
        BkInt32 found, loop;
        BkUInt32 frequency;
    } cases[] = {
        {"no smpl, no record", PuWaveBuilder().Format(1, 8, 8000).Samples(s.data(), 64), 0, 0, 0},
        {"smpl without loops", PuWaveBuilder().Format(1, 8, 8000).Chunk("smpl", zeroLoops, 36).Samples(s.data(), 64), 0, 0, 0},
        {"record of version 0x101", PuWaveBuilder().Format(1, 8, 8000).Record(v101).Samples(s.data(), 64), 0, 0, 0},
        {"record larger than 84", PuWaveBuilder().Format(1, 8, 8000).Record(big).Samples(s.data(), 64), 0, 0, 0},
        {"short record", PuWaveBuilder().Format(1, 8, 8000).Record(small).Samples(s.data(), 64), 1, 0, 11025},
        {"loop not running forward", PuWaveBuilder().Format(1, 8, 8000).Loop(30, 30).Samples(s.data(), 64), 0, 0, 0},
    };
    // The files are 8-bit mono, where a frame is one byte. Loop(30, 30) therefore starts and ends
    // at the same byte and is dropped, not reported as an error.
    for (const Case& c : cases) {
        Parsed p = Parse(c.wave.Bytes());
        EXPECT_EQ(p.ok, 1) << c.what;
        EXPECT_EQ(p.found, c.found) << c.what;
        EXPECT_EQ(p.loop.loop, c.loop) << c.what;
        EXPECT_EQ(p.data, s) << c.what;
        // The record's fields are compared just for the short record, the one case with found set.
        // Its frequency lies within the first 20 bytes and is read, while params[0] lies beyond
        // them.
        if (c.found) {
            EXPECT_EQ(p.record.frequency, c.frequency) << c.what;
            EXPECT_EQ(p.record.params[0], 0u) << c.what;  // beyond the 20 bytes: as prepared
        }
    }
}

// A damaged file must give 0 and leave no partial result: even what was read before the fault,
// such as a good fmt chunk ahead of a bad smpl, has to be cleared again.
TEST(WaveReader, RefusesDamagedFilesAndClearsEveryOutput)
{
    std::vector<BkUInt8> s = Pattern(64);
    // 60 bytes hold the 36 fixed bytes and one 24-byte loop. With the 4 bytes of sampler data
    // declared at offset 32 the chunk would need 64, so its sizes disagree.
    BkUInt8 badSmpl[60] = {};
    badSmpl[28] = 1;   // one loop
    badSmpl[32] = 4;   // and 4 bytes of sampler data that are not there
    BkUInt8 tkvd[4] = {};
    // Without the last two bytes of the 16-byte format block there is no bits-per-sample field,
    // although the tag and the channel count are present.
    BkUInt8 shortFmt[14] = {1, 0, 1, 0};
    std::vector<BkUInt8> truncated = PuWaveBuilder().Format(1, 16, 8000).Samples(s.data(), 64).Bytes();
    // The data header still declares 64 bytes, but 54 are left in the file.
    truncated.resize(truncated.size() - 10);
    std::vector<BkUInt8> notRiff = PuWaveBuilder().Format(1, 16, 8000).Samples(s.data(), 64).Bytes();
    notRiff[0] = 'X';
    std::vector<BkUInt8> notWave = PuWaveBuilder().Format(1, 16, 8000).Samples(s.data(), 64).Bytes();
    // Offset 8 holds the form type, after the RIFF identifier and the size, so this file is RIFF
    // but not WAVE.
    notWave[8] = 'X';
    struct Case {
        const char* what;
        std::vector<BkUInt8> bytes;
        // Text that the reader's printed message must contain; null where the test makes no demand
        // on the output. The loop case fails because 40 frames of 16-bit mono are 80 bytes and the
        // data has 64.
        const char* message;
    } cases[] = {
        {"smpl size mismatch", PuWaveBuilder().Format(1, 16, 8000).Chunk("smpl", badSmpl, 60).Samples(s.data(), 64).Bytes(), "smpl"},
        {"TKVd under 8 bytes", PuWaveBuilder().Format(1, 16, 8000).Chunk("TKVd", tkvd, 4).Samples(s.data(), 64).Bytes(), "TKVd"},
        {"fmt under 16 bytes", PuWaveBuilder().Chunk("fmt ", shortFmt, 14).Samples(s.data(), 64).Bytes(), "fmt "},
        {"data past the end", truncated, "data"},
        {"loop outside the data", PuWaveBuilder().Format(1, 16, 8000).Loop(0, 40).Samples(s.data(), 64).Bytes(), "loop"},
        {"no fmt", PuWaveBuilder().Samples(s.data(), 64).Bytes(), nullptr},
        {"no data", PuWaveBuilder().Format(1, 16, 8000).Bytes(), nullptr},
        {"not RIFF", notRiff, "RIFF"},
        {"not WAVE", notWave, "RIFF"},
        {"empty", {}, "RIFF"},
    };
    for (const Case& c : cases) {
        // Output is captured for one case at a time, so a message printed for one file cannot
        // satisfy the check of another.
        testing::internal::CaptureStdout();
        Parsed p = Parse(c.bytes);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.ok, 0) << c.what;
        EXPECT_EQ(p.format.channels, 0) << c.what;
        EXPECT_EQ(p.format.samplesPerSec, 0u) << c.what;
        EXPECT_EQ(p.record.size, 0u) << c.what;
        EXPECT_EQ(p.found, 0) << c.what;
        EXPECT_EQ(p.size, 0u) << c.what;
        EXPECT_EQ(p.start, 0) << c.what;
        EXPECT_EQ(p.end, 0) << c.what;
        EXPECT_TRUE(p.data.empty()) << c.what;
        EXPECT_EQ(p.loop.loop, 0) << c.what;
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        }
    }
}

// Whether a missing record is an error depends on the found pointer: with it the reader reports 0
// there and succeeds, without it the call fails. Other outputs may be null when they are not
// wanted.
TEST(WaveReader, RecordWithoutFoundFlagIsRequiredAndNothingWantedIsFine)
{
    std::vector<BkUInt8> s = Pattern(16);
    std::vector<BkUInt8> bytes = PuWaveBuilder().Format(1, 8, 8000).Samples(s.data(), 16).Bytes();
    FilePtr f(PuFOpenMemory(bytes.data(), bytes.size()));
    PuDataRecord r;
    EXPECT_EQ(PuFindWaveChunks(f.get(), nullptr, &r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1), 0);
    // The call above has moved the stream, so it is rewound before the same file is read again.
    f->Seek(0, SEEK_SET);
    EXPECT_EQ(PuFindWaveChunks(f.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(PuFindWaveChunks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1), 0);
}

// A file opened out of a pak behaves as a file of its own: the reader's offsets count from the
// wave's first byte, and PakRange gives the place in the pak for callers that need it.
TEST(WaveReader, PositionsInsideAPakWindowAreRelativeToIt)
{
    std::vector<BkUInt8> s = Pattern(100);
    std::vector<BkUInt8> wave = PuWaveBuilder().Format(1, 16, 8000).Samples(s.data(), 100).Bytes();
    const std::string filler = TempPath("window_filler.bin"), name = TempPath("window.wav");
    OpenedPak pak("window.pak", {{filler, std::vector<BkUInt8>(284, 0xEE)}, {name, wave}});
    FilePtr f(PuFOpen(name.c_str(), "rb"));
    ASSERT_NE(f, nullptr);
    BkInt64 start = 0, end = 0, b = 0, e = 0;
    ASSERT_EQ(PuFindWaveChunks(f.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &start, &end, 1), 1);
    EXPECT_EQ(start, 12 + 24 + 8);
    EXPECT_EQ(end, start + 100);
    ASSERT_EQ(f->PakRange(&b, &e), 1);
    // The wave begins at 300 in the pak and is 44 + 100 = 144 bytes long, so the range is 300 to
    // 444, while start above is still 44.
    EXPECT_EQ(b, 16 + 284);  // after the pak's header and the first entry
    EXPECT_EQ(e, b + BkInt64(wave.size()));
    EXPECT_STREQ(f->PakPath(), pak.Path().c_str());
    EXPECT_NE(f->Seek(1, SEEK_END), 0);  // a window cannot be left
}

// Writer ------------------------------------------------------------------

BkUInt32 Le32At(const std::vector<BkUInt8>& b, size_t at)
{
    // Each byte is widened to unsigned before the shift; a plain byte would be promoted to int,
    // and a top byte of 0x80 or more would reach the sign bit. The caller ensures that four bytes
    // exist at the offset.
    return BkUInt32(b[at]) | BkUInt32(b[at + 1]) << 8 | BkUInt32(b[at + 2]) << 16 | BkUInt32(b[at + 3]) << 24;
}

// The chunk identifiers of a file in order.
std::string ChunkList(const std::vector<BkUInt8>& b)
{
    std::string out;
    // The walk begins after the 12 bytes of RIFF, size and WAVE. A 16-byte fmt leads from 12 to
    // 36, and 100 bytes of data from there to 144; an odd size such as 9 advances 18 with its pad.
    for (size_t pos = 12; pos + 8 <= b.size();) {
        out += std::string(reinterpret_cast<const char*>(&b[pos]), 4) + ",";
        BkUInt32 size = Le32At(b, pos + 4);
        pos += 8 + size + (size & 1);
    }
    return out;
}

// Takes one path through the writer's four ways of placing a chunk. The steps build on one another
// up to the odd-sized chunk; the last one saves a new file.
TEST(WaveWriter, AddsReplacesAndMovesTheChunk)
{
    std::vector<BkUInt8> s = Pattern(100);
    std::string path = TempPath("writer.wav");
    auto record = [](BkUInt32 size, BkUInt8 fill) { return std::vector<BkUInt8>(size, fill); };

    // Absent: appended, RIFF size grown.
    PuWaveBuilder().Format(1, 16, 8000).Samples(s.data(), 100).Save(path.c_str());
    std::vector<BkUInt8> r84 = record(84, 1);
    ASSERT_EQ(PuWriteDataChunk(path.c_str(), "TKVd", 84, r84.data()), 1);
    std::vector<BkUInt8> after = ReadAll(path);
    EXPECT_EQ(ChunkList(after), "fmt ,data,TKVd,");
    EXPECT_EQ(Le32At(after, 4), after.size() - 8);

    // Same size: rewritten in place, nothing else moves.
    std::vector<BkUInt8> r84b = record(84, 2);
    ASSERT_EQ(PuWriteDataChunk(path.c_str(), "TKVd", 84, r84b.data()), 1);
    std::vector<BkUInt8> same = ReadAll(path);
    ASSERT_EQ(same.size(), after.size());
    // The file has grown from 144 to 236 bytes, so the record's payload begins at 152. The bytes
    // compared below include the chunk's own header, which must not change either.
    size_t at = after.size() - 84;
    EXPECT_EQ(std::vector<BkUInt8>(same.begin(), same.begin() + long(at)),
              std::vector<BkUInt8>(after.begin(), after.begin() + long(at)));
    EXPECT_EQ(same[at], 2);

    // Another size as the last chunk: cut and written again; odd size padded.
    std::vector<BkUInt8> r9 = record(9, 3);
    ASSERT_EQ(PuWriteDataChunk(path.c_str(), "TKVd", 9, r9.data()), 1);
    std::vector<BkUInt8> shorter = ReadAll(path);
    // The chunk is cut at its header, offset 144, then 8 header bytes, 9 of payload and 1 pad
    // follow: 162 in all. The last byte is 0 and not the fill value 3, which shows that it is the
    // pad.
    EXPECT_EQ(shorter.size(), at - 8 + 8 + 10);
    EXPECT_EQ(Le32At(shorter, 4), shorter.size() - 8);
    EXPECT_EQ(shorter.back(), 0);

    // In the middle with another size: moved to the end through a new file.
    PuDataRecord rec;
    PuWaveBuilder().Format(1, 16, 8000).Record(rec).Samples(s.data(), 100).Save(path.c_str());
    std::vector<BkUInt8> r100 = record(100, 4);
    ASSERT_EQ(PuWriteDataChunk(path.c_str(), "TKVd", 100, r100.data()), 1);
    std::vector<BkUInt8> moved = ReadAll(path);
    EXPECT_EQ(ChunkList(moved), "fmt ,data,TKVd,");
    EXPECT_EQ(Le32At(moved, 4), moved.size() - 8);
    EXPECT_EQ(moved.back(), 4);
    std::vector<BkUInt8> bytes = ReadAll(path);
    FilePtr f(PuFOpenMemory(bytes.data(), bytes.size()));
    BkUInt32 size = 0;
    // The size asked for is that of the data chunk, 100 sample bytes; the TKVd chunk has 100 bytes
    // as well. The reader accepts the file as no record is requested.
    EXPECT_EQ(PuFindWaveChunks(f.get(), nullptr, nullptr, nullptr, nullptr, &size, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(size, 100u);
}

TEST(WaveWriter, RefusesAndLeavesTheFileAsItWas)
{
    std::vector<BkUInt8> s = Pattern(10);
    BkUInt8 rec[8] = {};
    std::string twice = TempPath("twice.wav");
    // With two TKVd chunks there is no single one to replace, so the writer refuses even though
    // the new size fits both.
    PuWaveBuilder().Format(1, 16, 8000).Chunk("TKVd", rec, 8).Samples(s.data(), 10).Chunk("TKVd", rec, 8)
        .Save(twice.c_str());
    std::vector<BkUInt8> before = ReadAll(twice);
    EXPECT_EQ(PuWriteDataChunk(twice.c_str(), "TKVd", 8, rec), 0);
    EXPECT_EQ(ReadAll(twice), before);

    std::string text = TempPath("text.wav");
    {
        host::File f;
        ASSERT_TRUE(f.Open(text.c_str(), host::File::Mode::CreateReadWrite));
        f.Write("not a wave file", 15);
    }
    EXPECT_EQ(PuWriteDataChunk(text.c_str(), "TKVd", 8, rec), 0);
    EXPECT_EQ(ReadAll(text).size(), 15u);
    EXPECT_EQ(PuWriteDataChunk(TempPath("missing.wav").c_str(), "TKVd", 8, rec), 0);
    // The writer changes existing files; a wrong path must not leave a new file behind.
    EXPECT_FALSE(host::FileExists(TempPath("missing.wav").c_str()));
}

// The files of the test folder whose names begin with `stem`.
std::vector<std::string> FilesStartingWith(const std::string& stem)
{
    // The stem must contain a slash, which splits the folder from the name prefix. Names come back
    // without the folder in the order readdir gives, and a folder that cannot be opened gives an
    // empty list.
    const size_t slash = stem.find_last_of('/');
    const std::string folder = stem.substr(0, slash), prefix = stem.substr(slash + 1);
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// The new file is written whole and only then renamed over the old one: a
// write that fails late (the file-size limit reached at the last bytes of the
// new file) leaves the old file as it was and no new file behind.
TEST(WaveWriter, AWriteFailingAtTheEndLeavesTheOriginalWhole)
{
    std::vector<BkUInt8> s = Pattern(3000);
    PuDataRecord rec;
    struct Case {
        const char* what;
        bool withRecord;  // a record in the middle of the file
        BkUInt32 newSize;
        // The limit for the case rewritten in place is 2 bytes below the file's size. The record
        // sits near the front, so overwriting it directly would stay under the limit; the expected
        // failure shows that a whole new file is written.
        BkInt64 slack;    // the size limit against the old file's size
    } cases[] = {
        {"appended", false, 4000, 100},
        {"rewritten in place", true, kPuDataRecordSize, -2},
        {"moved to the end", true, 4000, 100},
    };
    for (const Case& c : cases) {
        const std::string path = TempPath("limited.wav");
        PuWaveBuilder b;
        b.Format(1, 16, 8000);
        if (c.withRecord)
            b.Record(rec);
        b.Samples(s.data(), BkUInt32(s.size())).Save(path.c_str());
        const std::vector<BkUInt8> before = ReadAll(path);
        const std::vector<BkUInt8> chunk(c.newSize, 9);

        rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = rlim_t(BkInt64(before.size()) + c.slack);
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that the writer can handle.
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const BkInt32 result = PuWriteDataChunk(path.c_str(), "TKVd", c.newSize, chunk.data());
        // Only the soft limit was lowered, so it can be raised again. This happens before the
        // signal handler returns and before the checks, as the limit holds for the whole process.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(ReadAll(path), before) << c.what;
        // A leftover new file whose name begins with the old one's would appear here as a second
        // entry.
        EXPECT_EQ(FilesStartingWith(path), std::vector<std::string>{path.substr(path.find_last_of('/') + 1)}) << c.what;
        // Without the limit the same write goes through.
        EXPECT_EQ(PuWriteDataChunk(path.c_str(), "TKVd", c.newSize, chunk.data()), 1) << c.what;
        std::remove(path.c_str());
    }
}

TEST(WaveWriter, ChunkAndRiffSizeHelpers)
{
    std::string path = TempPath("helpers.wav");
    host::File f;
    ASSERT_TRUE(f.Open(path.c_str(), host::File::Mode::CreateReadWrite));
    EXPECT_EQ(PuAdjustRiffSize(f, 4), 0);  // not RIFF yet
    // The length is given because the text contains zero bytes. The size field of 4 counts just
    // the WAVE identifier.
    f.Write("RIFF\x04\0\0\0WAVE", 12);
    // The return value is the space taken in the file: 8 header bytes, 3 of payload and 1 pad make
    // 12. An identifier that is not four characters long gives 0 and writes nothing.
    EXPECT_EQ(PuWriteChunk(f, "abcd", 3, "xyz"), 12u);
    EXPECT_EQ(PuWriteChunk(f, "abc", 3, "xyz"), 0u);
    // The second argument is added to the stored size, not put in its place: 4 + 12 = 16, which is
    // the file's 24 bytes less the first 8.
    EXPECT_EQ(PuAdjustRiffSize(f, 12), 1);
    f.Close();
    std::vector<BkUInt8> b = ReadAll(path);
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(Le32At(b, 4), 16u);
    EXPECT_EQ(b[23], 0);
}

}  // namespace
