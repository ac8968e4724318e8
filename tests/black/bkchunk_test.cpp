// Chunked engine files: the header and its check word, nesting, the
// forward-only search, corrupt headers; the class-ID registry.
#include "bkchunk.h"
#include "bkclassidregistry.h"
#include "bkfile.h"
#include "bkfiletestutil.h"
#include "bkpak.h"
#include "bkstream.h"
#include "host/headless.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace bktest;

namespace {

// Builds chunk images by hand as strings, so the stream's writer and reader are each checked
// against bytes they did not produce themselves. A chunk is a 28-byte header of seven
// little-endian words followed by its payload, and children lie inside the parent's payload.
// FindAndEnterChunk gives back the header's n word on a hit and 0 on a miss, so the chunks meant
// to be found carry a nonzero n. Each successful entry needs its own LeaveChunk, which moves to
// that chunk's end. The last tests cover the class-ID registry, where a duplicate ends the
// process.
std::string Header(int32_t id, int32_t size, uint32_t minor, uint32_t version, uint32_t n, uint32_t check)
{
    return Le32(uint32_t(id)) + Le32(uint32_t(size)) + Le32(minor) + Le32(version) + Le32(n) + Le32(0xFFFFFFFF) +
           Le32(check);
}

// The sum wraps modulo 2^32, so negative ids and sizes are cast first. The 0xFFFFFFFF term is the
// header's sixth word and amounts to subtracting 1.
uint32_t Check(int32_t id, int32_t size, uint32_t minor, uint32_t version, uint32_t n)
{
    return uint32_t(id) + uint32_t(size) + minor + version + n + 0xFFFFFFFFu + kBkChunkCheckAddend;
}

// The size counts the payload alone, without this chunk's own 28 header bytes; a nested chunk's
// header does count, because it is part of the payload.
std::string Chunk(int32_t id, uint32_t minor, uint32_t version, uint32_t n, const std::string& payload)
{
    int32_t size = int32_t(payload.size());
    return Header(id, size, minor, version, n, Check(id, size, minor, version, n)) + payload;
}

// A memory stream holding the bytes, positioned at the start.
struct Bytes {
    explicit Bytes(const std::string& bytes) : stream(64)
    {
        stream.Open(nullptr, nullptr);
        // Raw device writes bypass OpenChunk and CloseChunk, so a test can plant headers the
        // writer would not produce. The write leaves the position at the end, hence the seek back.
        stream.GetDevice()->Write(bytes.data(), bytes.size());
        stream.GetDevice()->Seek(0, 0);
    }
    BkMemoryStream stream;
};

}  // namespace

TEST(BkChunk, WriterLaysOutHeaderAndBackPatchesSizeAndCheck)
{
    BkMemoryStream s(64);
    s.Open(nullptr, nullptr);
    s.OpenChunk(0x1001, 2, 3, 4);
    s.WriteInt32(7);
    s.OpenChunk(5, 0, 1, 0);
    EXPECT_EQ(s.CloseChunk(), 0);  // empty payload
    // The outer payload is the 4-byte integer plus the empty child's 28-byte header, 32 in all.
    EXPECT_EQ(s.CloseChunk(), 4 + 28);
    EXPECT_EQ(s.CloseChunk(), 0);  // nothing open: nothing happens
    std::string expected = Chunk(0x1001, 2, 3, 4, Le32(7) + Chunk(5, 0, 1, 0, ""));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.MemoryDevice().Data()), size_t(s.GetDevice()->Length())),
              expected);
    // Patching size and check must leave the position at the end of the data, here 28 + 4 + 28 =
    // 60, or later writes would land inside the chunk.
    EXPECT_EQ(s.GetDevice()->Tell(), BkInt64(expected.size()));
    EXPECT_EQ(s.TopChunk(), nullptr);
}

TEST(BkChunk, SearchGoesForwardOnlyWithinTheEnclosingChunk)
{
    std::string file = Chunk(1, 0, 0, 11, Le32(100)) +
                       Chunk(2, 0, 0, 22, Chunk(20, 0, 0, 1, "a") + Chunk(21, 0, 0, 2, "bb") + Chunk(22, 5, 1, 3, "")) +
                       Chunk(3, 0, 0, 33, "xyz");
    Bytes b(file);
    BkStream& s = b.stream;
    // The third, then the first: the search starts after the third.
    EXPECT_EQ(s.FindAndEnterChunk(3, 0, 0), 33u);
    // Chunk 3 is the last one, so its limit is the file's end: 32 + 115 + 31 = 178 bytes.
    EXPECT_EQ(s.ChunkLimit(), BkInt64(file.size()));
    s.LeaveChunk();
    EXPECT_EQ(s.ChunkLimit(), BkStream::kNoLimit);
    BkInt64 here = s.GetDevice()->Tell();
    EXPECT_EQ(here, BkInt64(file.size()));
    EXPECT_EQ(s.FindAndEnterChunk(1, 0, 0), 0u);
    // A miss puts the position back where the search began.
    EXPECT_EQ(s.GetDevice()->Tell(), here);
    EXPECT_EQ(s.Status() & (BkStream::kPastChunk | BkStream::kEndOfData), 0u);

    // Nesting: a missing child does not move the search; later ones are found.
    s.GetDevice()->Seek(0, 0);
    EXPECT_EQ(s.FindAndEnterChunk(2, 0, 0), 22u);
    EXPECT_EQ(s.FindAndEnterChunk(21, 0, 0), 2u);
    char c[2];
    s.GetDevice()->Read(c, 2);
    EXPECT_EQ(std::string(c, 2), "bb");
    s.LeaveChunk();
    EXPECT_EQ(s.FindAndEnterChunk(20, 0, 0), 0u);   // already behind
    // Chunk 3 does exist, at offset 147, but chunk 2 ends there and bounds the search.
    EXPECT_EQ(s.FindAndEnterChunk(3, 0, 0), 0u);    // outside the parent
    // Minor and version must both match. The miss must not move past chunk 22, or the next search
    // would fail.
    EXPECT_EQ(s.FindAndEnterChunk(22, 5, 2), 0u);   // wrong version
    EXPECT_EQ(s.FindAndEnterChunk(22, 5, 1), 3u);   // empty, last in its parent
    s.LeaveChunk();
    // At the parent's end: nothing more to find, and nothing is corrupted.
    int boxes = host::headless::BoxCount();
    EXPECT_EQ(s.FindAndEnterChunk(3, 0, 0), 0u);
    EXPECT_EQ(host::headless::BoxCount(), boxes);
    EXPECT_EQ(s.Status() & BkStream::kSound, BkStream::kSound);
    s.LeaveChunk();
    EXPECT_EQ(s.FindAndEnterChunk(3, 0, 0), 33u);   // the search after a full parent
    s.LeaveChunk();
    s.LeaveChunk();  // nothing entered: nothing happens
    EXPECT_EQ(s.GetDevice()->Tell(), BkInt64(file.size()));
}

TEST(BkChunk, WrongCheckWordShowsTheBoxAndStillEnters)
{
    std::string bad = Header(7, 4, 0, 0, 9, 12345) + Le32(1);
    std::string file = bad + Chunk(8, 0, 0, 1, "") + bad;
    Bytes b(file);
    BkStream& s = b.stream;
    int boxes = host::headless::BoxCount();
    // The search steps over the bad chunk by its size, which still fits, and reports it on the
    // way.
    EXPECT_EQ(s.FindAndEnterChunk(8, 0, 0), 1u);
    EXPECT_EQ(host::headless::BoxCount(), boxes + 1);
    EXPECT_EQ(host::headless::LastBoxTitle(), "Vantrel Error");
    EXPECT_EQ(host::headless::LastBoxText(), "This file is corrupted or is not a Vantrel file");
    EXPECT_EQ(s.Status() & BkStream::kSound, 0u);
    s.LeaveChunk();
    EXPECT_EQ(s.FindAndEnterChunk(7, 0, 0), 9u);
    // The second search meets the trailing bad chunk and shows a box of its own.
    EXPECT_EQ(host::headless::BoxCount(), boxes + 2);
}

TEST(BkChunk, ImpossibleSizesEndTheSearchAsNotFound)
{
    const int32_t kOpen = -1;
    // Where a chunk 9 follows the bad header, it would be found if the search went on. A size of
    // -28 cancels the 28-byte header, so following it would return to the same header forever. The
    // child claiming 40 bytes fits in the file but not in its parent's 32-byte payload.
    struct Case {
        const char* what;
        std::string bytes;
        bool inParent;
    } cases[] = {
        // A writer that stopped early leaves size and check at -1.
        {"unfinished chunk", Header(4, kOpen, 0, 0, 0, 0xFFFFFFFF) + Chunk(9, 0, 0, 1, ""), false},
        {"size past the data", Header(4, 1000, 0, 0, 0, Check(4, 1000, 0, 0, 0)) + Chunk(9, 0, 0, 1, ""), false},
        {"negative size, right check", Header(4, -28, 0, 0, 0, Check(4, -28, 0, 0, 0)) + Chunk(9, 0, 0, 1, ""),
         false},
        {"child past its parent", Chunk(1, 0, 0, 1, Header(4, 40, 0, 0, 0, Check(4, 40, 0, 0, 0)) + Le32(0)) +
                                      std::string(40, '\0') + Chunk(9, 0, 0, 1, ""),
         true},
        {"two bad headers in one search", Header(4, 0, 0, 0, 0, 1) + Header(5, -5, 0, 0, 0, 2), false},
    };
    for (const Case& c : cases) {
        Bytes b(c.bytes);
        BkStream& s = b.stream;
        if (c.inParent) {
            ASSERT_EQ(s.FindAndEnterChunk(1, 0, 0), 1u) << c.what;
        }
        BkInt64 start = s.GetDevice()->Tell();
        int boxes = host::headless::BoxCount();
        EXPECT_EQ(s.FindAndEnterChunk(9, 0, 0), 0u) << c.what;
        // One box per search, even in the last case, where two headers are bad.
        EXPECT_EQ(host::headless::BoxCount(), boxes + 1) << c.what;
        EXPECT_EQ(s.GetDevice()->Tell(), start) << c.what;
        EXPECT_EQ(s.Status() & BkStream::kSound, 0u) << c.what;
    }
}

TEST(BkChunk, ChunksReadThroughAPakWindow)
{
    ScratchDir dir;
    {
        // No Close is called here, so the end of this block has to complete level.bin before the
        // pak copies it.
        BkFileStream w;
        ASSERT_EQ(w.Open("level.bin", "wb"), 1);
        w.OpenChunk(0x1001, 0, 1, 2);
        w.OpenChunk(0x1003, 0, 1, 1);
        w.WriteReal(0.5f);
        w.CloseChunk();
        w.CloseChunk();
    }
    {
        BkPak pak;
        ASSERT_NE(pak.Open("chunks.pak", "wb"), nullptr);
        // The padding makes level.bin start at 16 + 7 = 23 in the pak, so mixing up pak and window
        // offsets would show.
        WriteFile("pad.bin", "padding");
        ASSERT_EQ(pak.AddFile("pad.bin", "rb"), 1);
        ASSERT_EQ(pak.AddFile("level.bin", "rb"), 1);
        pak.Close();
    }
    // With the loose file gone, the data can only come from the pak.
    std::remove("level.bin");
    BkPakManager* m = FreshPaks();
    m->SetEnabled(1);
    ASSERT_EQ(m->OpenPak("chunks.pak"), 1);
    BkFileStream r;
    ASSERT_EQ(r.Open("level.bin", "rb"), 1);
    ASSERT_NE(BkFGetPak(r.GetFileRecord()), nullptr);
    EXPECT_EQ(r.FindAndEnterChunk(0x1001, 0, 1), 2u);
    EXPECT_EQ(r.FindAndEnterChunk(0x1003, 0, 1), 1u);
    BkReal v = 0;
    EXPECT_EQ(r.ReadReal(v), 1);
    EXPECT_EQ(v, 0.5f);
    r.LeaveChunk();
    r.LeaveChunk();  // to the window's very end
    // Positions count from the window's start, not the pak's.
    EXPECT_EQ(r.GetDevice()->Tell(), 28 + 28 + 4);
    EXPECT_EQ(r.FindAndEnterChunk(0x1001, 0, 1), 0u);
    EXPECT_EQ(r.Status() & BkStream::kSound, BkStream::kSound);
    r.Close();
    m->CloseAllPaks();
}

TEST(ClassIdRegistry, RegistersFileAndLineAndDiesOnADuplicate)
{
    ClassIdRegistry registry;
    registry.Register(BkClassId::W3dLevel, "w3dlevel.cpp", 12);
    EXPECT_EQ(registry.Entries().at(0x1001), "w3dlevel.cpp(12)");
    // The exit happens in the death test's child process, so the test program itself carries on.
    EXPECT_EXIT(registry.Register(0x1001, "other.cpp", 3), testing::ExitedWithCode(1), "");
}

// Two classes of this test that declare one ID, as the table's shared IDs do.
namespace {
struct FirstSharer {};
struct SecondSharer {};
BK_REGISTER_CLASS_ID(FirstSharer, 0x7E57)
BK_REGISTER_CLASS_ID(SecondSharer, 0x7E57)
}  // namespace

TEST(ClassIdRegistry, RunningTheQueuedRegistrationsEndsAtASharedId)
{
    // Queued at static initialisation; nothing runs them at start-up.
    EXPECT_GE(ClassIdRegistry::Instance()->Callbacks().Count(), 2u);
    EXPECT_EQ(ClassIdRegistry::Instance()->Entries().count(0x7E57), 0u);
    EXPECT_EXIT(ClassIdRegistry::Instance()->Callbacks().CallAll(), testing::ExitedWithCode(1), "");
}
