/*
 * Checks the kit's streams by writing bytes through one Stream and reading them through another,
 * over memory or a temporary file. In memory the two mostly share one MemoryStreamIO, which has to
 * be rewound between them. The tests cover byte layout, the search for chunks, the limits of an
 * entered chunk and the file interface. That interface belongs to the whole process, so the test
 * that replaces it also puts it back.
 */
#include "kit/clump.h"
#include "kit/engine.h"
#include "kit/memio.h"
#include "kit/stream.h"

#include "kit_testutil.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kit;

namespace {
class KitStream : public kittest::KitTest {};

// Copies what was written, so it can be compared with a list of expected bytes.
std::vector<uint8_t> Bytes(const MemoryStreamIO& io) { return std::vector<uint8_t>(io.Data(), io.Data() + io.Size()); }
}  // namespace

TEST_F(KitStream, TypedValuesAreLittleEndian)
{
    MemoryStreamIO io;
    Stream s(&io, StreamAccess::Write);
    ASSERT_TRUE(s.WriteInt32(-2));
    ASSERT_TRUE(s.WriteUInt32(0x01020304));
    ASSERT_TRUE(s.WriteReal(1.0f));
    ASSERT_TRUE(s.WriteString("ab"));
    // -2 is FE FF FF FF, and 1.0f is 0x3F800000 with its lowest byte first. A string is its length
    // in four bytes and then its letters, with no terminator.
    EXPECT_EQ(Bytes(io), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0, 0, 0x80, 0x3F, 2, 0, 0, 0, 'a',
                                                'b'}));
    io.Seek(0, SEEK_SET);
    Stream r(&io, StreamAccess::Read);
    int32_t i;
    uint32_t u;
    float f;
    char text[8];
    ASSERT_TRUE(r.ReadInt32(&i) && r.ReadUInt32(&u) && r.ReadReal(&f) && r.ReadString(text, sizeof text));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_STREQ(text, "ab");
    EXPECT_FALSE(r.ReadInt32(&i));  // at the end
    // A string longer than the buffer is refused.
    io.Seek(12, SEEK_SET);
    // The string begins at byte 12, after three values of four bytes each.
    Stream r2(&io, StreamAccess::Read);
    // Two bytes hold one letter and the terminator, but "ab" needs three.
    char small[2];
    EXPECT_FALSE(r2.ReadString(small, sizeof small));
}

TEST_F(KitStream, FindChunkSkipsOtherChunksByTheirSize)
{
    MemoryStreamIO io;
    Stream w(&io, StreamAccess::Write);
    // The odd size of 3 shows that chunks follow each other without padding: the next header
    // begins right after the three letters.
    w.WriteChunkHeader(0x55, 3);
    w.Write("xyz", 3);
    w.WriteChunkHeader(ChunkClump, 4);
    w.WriteUInt32(7);
    io.Seek(0, SEEK_SET);
    Stream r(&io, StreamAccess::Read);
    uint32_t size = 0, version = 0, v = 0;
    ASSERT_TRUE(r.FindChunk(ChunkClump, &size, &version));
    EXPECT_EQ(size, 4u);
    // The writer passed no version, so WriteChunkHeader put this one in.
    EXPECT_EQ(version, kStreamVersion);
    ASSERT_TRUE(r.ReadUInt32(&v));
    EXPECT_EQ(v, 7u);
    EXPECT_FALSE(r.FindChunk(ChunkWorld, &size, &version));  // the data ends
}

TEST_F(KitStream, ReadsStayInsideTheEnteredChunk)
{
    MemoryStreamIO io;
    Stream w(&io, StreamAccess::Write);
    // The 20 bytes are the inner header's 12 and the 8 letters; the word 0xEE lies outside.
    w.WriteChunkHeader(0x1, 20);
    w.WriteChunkHeader(0x2, 100);  // claims more than its parent holds
    w.Write("12345678", 8);
    w.WriteUInt32(0xEE);
    io.Seek(0, SEEK_SET);
    Stream r(&io, StreamAccess::Read);
    uint32_t size;
    ASSERT_TRUE(r.ExpectChunk(0x1, &size));
    ASSERT_TRUE(r.EnterChunk(size));
    ChunkHeader h;
    // The refused header has still been read, which is why 8 of the 20 bytes remain.
    EXPECT_FALSE(r.ReadChunkHeader(&h));
    EXPECT_NE(std::string(kit::LastError()).find("runs past"), std::string::npos);
    EXPECT_EQ(r.Remaining(), 8u);
    char buf[16];
    EXPECT_EQ(r.Read(buf, sizeof buf), 8u);  // no more than the chunk holds
    EXPECT_FALSE(r.Skip(1));
    // Nothing is left in the outer chunk, so not even one byte can be entered.
    EXPECT_FALSE(r.EnterChunk(1));
    // Lifts the limit, and the next read gets the word that follows the outer chunk.
    ASSERT_TRUE(r.LeaveChunk());
    uint32_t after;
    ASSERT_TRUE(r.ReadUInt32(&after));
    EXPECT_EQ(after, 0xEEu);
    // A wrong type or version is named.
    io.Seek(0, SEEK_SET);
    Stream r2(&io, StreamAccess::Read);
    EXPECT_FALSE(r2.ExpectChunk(0x7, &size));
    EXPECT_NE(std::string(kit::LastError()).find("0x7 expected, found 0x1"), std::string::npos);
}

TEST_F(KitStream, FileStreamsGoThroughTheFileInterfaceAndShareTheFilePosition)
{
    // The process id keeps test runs that go on side by side from using the same file.
    std::string path = ::testing::TempDir() + "kitstream" + std::to_string(getpid());
    // Count the opens made through the kit's file interface.
    static int opens;
    // The lambda below can use a static without capturing it. It is reset because a static keeps
    // its value if the test runs again in one process.
    opens = 0;
    FileInterface saved = Files();
    FileInterface counting = saved;
    counting.open = [](const char* p, const char* m) -> void* {
        ++opens;
        return std::fopen(p, m);
    };
    ASSERT_TRUE(SetFileInterface(counting));
    FileInterface incomplete = saved;
    incomplete.exists = nullptr;
    // An interface with a function missing is refused and the counting one stays in place, as the
    // count of opens shows later.
    EXPECT_FALSE(SetFileInterface(incomplete));

    Clump* c = Clump::Create();
    {
        // The inner scope ends the stream, so the file is closed before it is opened again to
        // append.
        auto s = Stream::OpenFile(path.c_str(), StreamAccess::Write);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(c->StreamWrite(s.get()));
    }
    {
        // Append a second clump.
        auto s = Stream::OpenFile(path.c_str(), StreamAccess::Append);
        ASSERT_TRUE(c->StreamWrite(s.get()));
    }
    c->Destroy();
    EXPECT_EQ(opens, 2);
    // An engine-style reader owns the file handle and reads its own bytes
    // between kit reads through the same handle.
    void* f = Files().open(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The wrapper reads through the handle but does not take it over; the test closes the handle
    // itself.
    std::unique_ptr<StreamIO> io(NewFileStreamIO(f));
    Stream s(io.get(), StreamAccess::Read);
    for (int i = 0; i < 2; ++i) {
        uint32_t size, version;
        ASSERT_TRUE(s.FindChunk(ChunkClump, &size, &version)) << i;
        Clump* r = Clump::StreamRead(&s);
        ASSERT_NE(r, nullptr);
        r->Destroy();
    }
    // Both positions must agree, or a reader that shares the handle would start at the wrong byte.
    EXPECT_EQ(Files().tell(f), long(io->Tell()));
    uint8_t extra;
    EXPECT_EQ(Files().read(&extra, 1, 1, f), 0u);  // exactly at the end
    Files().close(f);
    EXPECT_EQ(Stream::OpenFile((path + ".missing").c_str(), StreamAccess::Read), nullptr);
    // Put back before the rest of the test, which needs no counting, and so that later tests do
    // not run on the counting interface.
    SetFileInterface(saved);
    std::remove(path.c_str());

    // Close reports what the file system made of the bytes: a device that is
    // full takes the buffered writes and fails the close that flushes them.
    auto full = Stream::OpenFile("/dev/full", StreamAccess::Write);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->WriteUInt32(7));
    EXPECT_FALSE(full->Close());
    EXPECT_EQ(full->Write("x", 1), 0u);  // a closed stream moves nothing
    auto good = Stream::OpenFile(path.c_str(), StreamAccess::Write);
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->WriteUInt32(7));
    EXPECT_TRUE(good->Close());
    EXPECT_FALSE(good->Close());  // nothing left to close
    std::remove(path.c_str());
}

TEST_F(KitStream, HoldsAsksTheChunksAndTheDataThatIsThere)
{
    // A chunk that claims 1000 bytes in 20 bytes of data.
    MemoryStreamIO out;
    Stream w(&out, StreamAccess::Write);
    ASSERT_TRUE(w.WriteChunkHeader(ChunkData, 1000));
    ASSERT_TRUE(w.WriteUInt32(1) && w.WriteUInt32(2));
    // A second memory stream over just the written bytes, so the end of the data is known: 12 of
    // header and 8 of payload.
    MemoryStreamIO io(out.Data(), out.Size());
    Stream s(&io, StreamAccess::Read);
    ASSERT_TRUE(s.Holds(20));
    EXPECT_FALSE(s.Holds(21));
    uint32_t size;
    ASSERT_TRUE(s.ExpectChunk(ChunkData, &size));
    ASSERT_TRUE(s.EnterChunk(size));
    // With the header read, 8 bytes of data are left, although the chunk's own limit would allow
    // 1000.
    EXPECT_TRUE(s.Holds(8));
    EXPECT_FALSE(s.Holds(9)) << "the chunk claims more than the data has";
    EXPECT_FALSE(s.Holds(1001)) << "more than the chunk";
    uint32_t v;
    ASSERT_TRUE(s.ReadUInt32(&v));
    EXPECT_TRUE(s.Holds(4)) << "asking leaves the position where it was";
    ASSERT_TRUE(s.ReadUInt32(&v));
    EXPECT_EQ(v, 2u);
}

// Needs no running kit, so it does without the fixture. An r anywhere in the mode means reading,
// even after an a as in "a+r"; a mode with none of r, w and a is refused.
TEST(KitStreamMode, AccessFromModeLetters)
{
    struct Case {
        const char* mode;
        bool ok;
        StreamAccess access;
    } cases[] = {{"rb", true, StreamAccess::Read},   {"r+", true, StreamAccess::Read},
                 {"wb", true, StreamAccess::Write},  {"ab", true, StreamAccess::Append},
                 {"a+r", true, StreamAccess::Read},  {"b", false, StreamAccess::Read}};
    for (const Case& c : cases) {
        StreamAccess a = StreamAccess::Read;
        EXPECT_EQ(StreamAccessFromMode(c.mode, &a), c.ok) << c.mode;
        // The access is compared only for accepted modes; what a refused one leaves in it is not
        // laid down here.
        if (c.ok) {
            EXPECT_EQ(a, c.access) << c.mode;
        }
    }
}
