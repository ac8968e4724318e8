// Typed streams over files and memory: status word, growth, strings, value
// helpers, and the kit byte stream sharing the file's position.
#include "bkfile.h"
#include "bkfiletestutil.h"
#include "bkmemory.h"
#include "bkstream.h"
#include "kit/kitio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace bktest;

namespace {

// Takes the full capacity, not the data length, so a test can also look at the bytes behind the
// data; the explicit length keeps NULs inside the string.
std::string Contents(BkMemoryDevice& d) { return std::string(reinterpret_cast<const char*>(d.Data()), d.Capacity()); }

}  // namespace

// Growth happens one write early: 63 bytes still fit in 64, but the 64th byte would fill the
// buffer and takes it to 128, just as the 128th takes it to 192. Writing byte by byte makes each
// case cross these limits with a single small write.
TEST(BkMemoryStream, GrowsIn64ByteStepsWhenDataWouldReachTheEnd)
{
    struct Case {
        size_t bytes;
        size_t capacity;
    } cases[] = {{16, 64}, {63, 64}, {64, 128}, {70, 128}, {127, 128}, {128, 192}};
    for (const Case& c : cases) {
        BkMemoryStream s(64);
        ASSERT_EQ(s.Open(nullptr, nullptr), 1);
        // The values run from 0xA0 to 0xAF and are never zero, so a data byte that strayed behind
        // the end would show up in the scan below.
        for (size_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(s.WriteUInt8(BkUInt8(0xA0 + i % 16)), 1);
        EXPECT_EQ(s.MemoryDevice().Capacity(), c.capacity) << c.bytes;
        // Everything past the data is zero, the grown part included.
        std::string all = Contents(s.MemoryDevice());
        // The search starts at the first byte after the data; for 64 bytes it covers offsets 64 to
        // 127, and npos means nothing but zeros was found.
        EXPECT_EQ(all.find_first_not_of('\0', c.bytes), std::string::npos) << c.bytes;
    }
    // Three reals and an int32 stay in 64 bytes.
    BkMemoryStream s(64);
    s.Open(nullptr, nullptr);
    s.WriteReal(1.0f);
    s.WriteReal(2.0f);
    s.WriteReal(3.0f);
    s.WriteInt32(-4);
    EXPECT_EQ(s.MemoryDevice().Capacity(), 64u);
}

TEST(BkMemoryStream, TakeCopySeekAndStatus)
{
    BkMemoryStream s(64);
    ASSERT_EQ(s.Open(nullptr, nullptr), 1);
    void* copy = nullptr;
    size_t size = 99;
    // An empty stream gives no copy and leaves the pointer null, so there is nothing to free after
    // a 0.
    EXPECT_EQ(s.MemoryDevice().TakeCopy(copy, size), 0);  // nothing written yet
    EXPECT_EQ(copy, nullptr);
    for (char c : std::string("hello"))
        s.WriteByte(c);
    EXPECT_EQ(s.MemoryDevice().TakeCopy(copy, size), 1);
    // The copy spans the whole capacity, not the five bytes written; the data length has to come
    // from the device's Length().
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(std::memcmp(copy, "hello\0\0\0", 8), 0);
    // The copy belongs to the caller and goes back through BkFree.
    BkFree(copy);

    // Seeks outside the buffer are refused and leave the position alone;
    // the end origin is for files only.
    BkStreamDevice* d = s.GetDevice();
    // 64 equals the capacity, so even the offset just behind the last byte is refused.
    EXPECT_EQ(d->Seek(64, 0), 0);
    EXPECT_EQ(d->Seek(-1, 0), 0);
    EXPECT_EQ(d->Seek(0, 2), 0);
    EXPECT_EQ(d->Tell(), 5);
    // Overwriting does not move the data end.
    EXPECT_EQ(d->Seek(0, 0), 1);
    s.WriteByte('J');
    EXPECT_EQ(d->Length(), 5);
    // Only two bits are compared. The position is 1 and the data ends at 5, so the end-of-data bit
    // must be clear.
    EXPECT_EQ(s.UpdateStatus() & (BkStream::kGood | BkStream::kEndOfData), BkStream::kGood);
    // Reads stop at the data end; the status changes only on request.
    EXPECT_EQ(d->Seek(0, 0), 1);
    char word[8] = {};
    // Eight bytes are asked for and five exist; the zero-filled array supplies the terminator that
    // the string comparison needs.
    EXPECT_EQ(d->Read(word, 8), 5u);
    EXPECT_STREQ(word, "Jello");
    BkInt32 v = 7;
    // The position is already at the data end, so the read fails and leaves the target at 7.
    EXPECT_EQ(s.ReadInt32(v), 0);
    EXPECT_EQ(v, 7);
    // The failed read alone sets no end-of-data bit; for a memory stream that takes a call to
    // UpdateStatus.
    EXPECT_EQ(s.Status(), BkStream::kInitialStatus);
    // A bit set through the device appears in the stream's own status, next to the initial bits.
    s.GetDevice()->SetStatusBit(17);
    EXPECT_EQ(s.Status(), BkStream::kInitialStatus | BkStream::kPastChunk);
}

TEST(BkStream, EveryTypedValueRoundTripsLittleEndian)
{
    // The values add up to 43 bytes, so a start size of 8 makes the buffer grow between typed
    // writes.
    BkMemoryStream s(8);
    s.Open(nullptr, nullptr);
    // This single byte shifts everything after it to odd or unaligned offsets: the int64 starts at
    // 1, the real at 9, the uint64 at 13.
    s.WriteByte('x');
    s.WriteInt64(-2);
    s.WriteReal(1.5f);
    s.WriteUInt64(0x0102030405060708ull);
    s.WriteReal64(-0.25);
    s.WriteInt32(-123456);
    s.WriteUInt32(0xDEADBEEF);
    s.WriteInt16(-2);
    s.WriteUInt16(0xBEEF);
    s.WriteInt8(-3);
    s.WriteUInt8(200);
    // Fetched only after the last write, so no later growth can change the buffer behind the
    // pointer.
    const unsigned char* p = s.MemoryDevice().Data();
    EXPECT_EQ(std::memcmp(p + 9, "\x00\x00\xC0\x3F", 4), 0);  // 1.5f
    EXPECT_EQ(std::memcmp(p + 13, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
    EXPECT_EQ(s.GetDevice()->Length(), 1 + 8 + 4 + 8 + 8 + 4 + 4 + 2 + 2 + 1 + 1);

    s.GetDevice()->Seek(0, 0);
    char c;
    BkInt64 i64;
    BkReal r;
    uint64_t u64;
    double d;
    BkInt32 i32;
    BkUInt32 u32;
    BkInt16 i16;
    BkUInt16 u16;
    int8_t i8;
    BkUInt8 u8;
    // The stream stores no type information, so the reads must repeat the order of the writes. &&
    // runs them left to right and stops at the first failure.
    EXPECT_TRUE(s.ReadByte(c) && s.ReadInt64(i64) && s.ReadReal(r) && s.ReadUInt64(u64) && s.ReadReal64(d) &&
                s.ReadInt32(i32) && s.ReadUInt32(u32) && s.ReadInt16(i16) && s.ReadUInt16(u16) && s.ReadInt8(i8) &&
                s.ReadUInt8(u8));
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(r, 1.5f);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i8, -3);
    EXPECT_EQ(u8, 200);
}

TEST(BkStream, ReadStringStopsAtNulOrEndOfData)
{
    ScratchDir dir;
    FreshPaks();
    // The explicit length of 4 is needed because a string built from the bare literal would end at
    // the NUL.
    WriteFile("nul.bin", std::string("AB\0C", 4));
    WriteFile("end.bin", "AB");
    BkFileStream f;
    ASSERT_EQ(f.Open("nul.bin", "rb"), 1);
    BkString text = "old";
    EXPECT_EQ(BkStreamReadString(&f, text), 1);
    EXPECT_EQ(text, "AB");
    char next = 0;
    // The NUL is consumed but not stored, so the next read gives the byte after it.
    EXPECT_EQ(f.ReadByte(next), 1);
    EXPECT_EQ(next, 'C');
    ASSERT_EQ(f.Open("end.bin", "rb"), 1);
    // A result of 0 means that no NUL was found, not that the text is empty: the characters read
    // so far are still delivered.
    EXPECT_EQ(BkStreamReadString(&f, text), 0);
    EXPECT_EQ(text, "AB");
    EXPECT_TRUE(f.Status() & BkStream::kEndOfData);

    // A memory stream without a NUL ends at its data end.
    BkMemoryStream m(64);
    m.Open(nullptr, nullptr);
    m.WriteByte('Q');
    m.GetDevice()->Seek(0, 0);
    EXPECT_EQ(BkStreamReadString(&m, text), 0);
    EXPECT_EQ(text, "Q");

    // Written strings: their bytes and one NUL.
    BkMemoryStream w(64);
    w.Open(nullptr, nullptr);
    BkStreamWriteCString(&w, "hi");
    BkStreamWriteString(&w, BkString(""));
    BkStreamWriteString(&w, BkString("yo"));
    // "hi" takes 3 bytes with its NUL, the empty string 1 and "yo" 3, which makes 7.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.MemoryDevice().Data()), 7), std::string("hi\0\0yo\0", 7));
}

TEST(BkFileStream, StatusFollowsEveryTypedOperation)
{
    ScratchDir dir;
    FreshPaks();
    WriteFile("six.bin", std::string("\x01\x00\x00\x00\x02\x00", 6));
    BkFileStream f;
    EXPECT_EQ(f.Status(), 0x10001u);
    BkInt32 v = 0;
    EXPECT_EQ(f.ReadInt32(v), 0);  // not open: nothing happens
    EXPECT_EQ(f.GetKitStream(), nullptr);
    ASSERT_EQ(f.Open("six.bin", "rb"), 1);
    // The file record's user data points back to the stream that opened it.
    EXPECT_EQ(BkFGetUserData(f.GetFileRecord()), &f);
    EXPECT_EQ(f.ReadInt32(v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(f.Status() & BkStream::kEndOfData, 0u);
    // 2 bytes left for an int32: end of data.
    EXPECT_EQ(f.ReadInt32(v), 0);
    // Running out of data is not an error here: the good bit stays set beside the end-of-data bit.
    EXPECT_EQ(f.Status() & (BkStream::kEndOfData | BkStream::kGood), BkStream::kEndOfData | BkStream::kGood);
    // Slots a file stream does not carry move nothing and leave the status.
    EXPECT_TRUE(f.GetDevice()->Seek(0, 0));
    BkInt16 s16 = 5;
    // Two readable bytes are there at offset 0, yet the result is 0, because a file stream does
    // not serve 16-bit reads.
    EXPECT_EQ(f.ReadInt16(s16), 0);
    EXPECT_EQ(s16, 5);
    // The bit from the short read outlives the seek back to 0, so it does not tell where the
    // position is now.
    EXPECT_TRUE(f.Status() & BkStream::kEndOfData);
    EXPECT_EQ(f.Close(), 1);
    EXPECT_EQ(f.Close(), 0);

    // Writing through a read-only file is a device error: good and sound go.
    ASSERT_EQ(f.Open("six.bin", "rb"), 1);
    EXPECT_EQ(f.WriteInt32(3), 0);
    EXPECT_EQ(f.Status() & (BkStream::kGood | BkStream::kSound), 0u);
}

TEST(BkFileStream, KitStreamSharesTheFilePosition)
{
    ScratchDir dir;
    FreshPaks();
    BkFileStream w;
    ASSERT_EQ(w.Open("mixed.bin", "wb"), 1);
    w.WriteInt32(0x11223344);
    ASSERT_NE(w.GetKitStream(), nullptr);
    // This lands straight after the int32 because both streams move one position; the layout is 4
    // + 4 + 12 + 48 + 8 = 76 bytes.
    EXPECT_EQ(w.GetKitStream()->Write("KIT!", 4), 4u);
    const BkReal v[3] = {1, 2, 3};
    BkStreamWriteVec3(&w, v);
    BkReal m[12];
    for (int i = 0; i < 12; ++i)
        m[i] = BkReal(i) * 0.5f;
    BkStreamWriteMatrix(&w, m);
    w.WriteInt64(-9);
    // Closed before the file is read back, so that no written bytes are still waiting in a buffer.
    w.Close();
    std::string raw = ReadFile("mixed.bin");
    ASSERT_EQ(raw.size(), 4u + 4 + 12 + 48 + 8);
    EXPECT_EQ(raw.substr(0, 8), "\x44\x33\x22\x11KIT!");

    BkFileStream r;
    ASSERT_EQ(r.Open("mixed.bin", "rb"), 1);
    BkInt32 head;
    r.ReadInt32(head);
    char kit[4];
    EXPECT_EQ(r.GetKitStream()->Read(kit, 4), 4u);
    EXPECT_EQ(std::string(kit, 4), "KIT!");
    // Four elements, because the Vec4 read at the end uses the same array; the Vec3 read needs
    // only the first three.
    BkReal back[4] = {};
    EXPECT_EQ(BkStreamReadVec3(&r, back), 1);
    EXPECT_EQ(back[2], 3.0f);
    BkReal mb[12];
    EXPECT_EQ(BkStreamReadMatrix(&r, mb), 1);
    EXPECT_EQ(std::memcmp(mb, m, sizeof m), 0);
    BkInt64 last;
    EXPECT_EQ(r.ReadInt64(last), 1);
    EXPECT_EQ(last, -9);
    // Everything has been consumed by now, so a further read reports 0.
    EXPECT_EQ(BkStreamReadVec4(&r, back), 0);
}
