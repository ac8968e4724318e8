// The stream test commands, run as command lines.
#include "bkchunk.h"
#include "bkcommand.h"
#include "bkfiletestutil.h"
#include "bkstream.h"
#include "bkstreamcommands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace bktest;
using testing::HasSubstr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Runs the lines; returns what they printed.
std::string RunLines(std::initializer_list<const char*> lines)
{
    // Captures what the commands print as well as what the registry adds, such as the help listing
    // after a refusal. The results of ExecuteLine are dropped.
    CaptureStdout();
    for (const char* line : lines)
        BkCommandRegistry::Instance()->ExecuteLine(line);
    return GetCapturedStdout();
}

// Runs one command with a result holder.
std::string Result(const char* line, BkInt32* returned = nullptr)
{
    BkCommandArgs args(line);
    // The command is looked up by the first word and called directly, so the registry adds no help
    // listing and the command can be given a result holder.
    BkStreamTestCommand* cmd = BkStreamTestCommand::Find(args[0]);
    EXPECT_NE(cmd, nullptr) << line;
    // This marker survives when a command leaves the holder alone, which tells "no result" from an
    // empty one.
    BkString result = "<none>";
    CaptureStdout();
    // EXPECT_NE does not stop the function, so a missing command has to be guarded against here.
    BkInt32 r = cmd ? cmd->ExecuteWithResult(args, &result) : 0;
    // The text is thrown away, but the call must stay: it ends the capture, and gtest allows only
    // one at a time.
    GetCapturedStdout();
    if (returned)
        *returned = r;
    return result;
}

}  // namespace

TEST(BkStreamCommands, ChunkWithTwoIntegersMakesA36ByteFile)
{
    ScratchDir dir;
    FreshPaks();
    // BkCreateStream drops the first character of its argument, here the opening quote, and the
    // file is still named ints.bin without the closing one.
    std::string out = RunLines({"BkCreateStream \"ints.bin\"", "BkOpenChunk 1 0 0 2", "BkStoreBkInt32ToStream 5",
                           "BkStoreBkInt32ToStream -6", "BkCloseChunk", "BkCloseStream"});
    EXPECT_EQ(out,
              "BkCreateStream \"ints.bin\" opening file ints.bin\n"
              "the Maya Stream has been succesfully created and opened\n"
              "Opening Chunk 1 0 0 with 2 elements \n"
              "Closing Chunk \n"
              "the Maya Stream has been succesfully closed and destroyed \n");
    std::string raw = ReadFile("ints.bin");
    // A chunk has 28 bytes in front of its data, and two int32 values add 8.
    ASSERT_EQ(raw.size(), 36u);
    EXPECT_EQ(GetLe32(raw, 0), 1u);
    // The size counts only the data: 2 * 4 = 8.
    EXPECT_EQ(GetLe32(raw, 4), 8u);
    // The check word adds up the chunk's other numbers in 32-bit unsigned arithmetic. Adding
    // 0xFFFFFFFF takes 1 away, so the terms before the addend come to 1 + 8 + 2 - 1 = 10.
    EXPECT_EQ(GetLe32(raw, 24), 1u + 8 + 0 + 0 + 2 + 0xFFFFFFFFu + kBkChunkCheckAddend);
    EXPECT_EQ(raw.substr(28), Le32(5) + Le32(uint32_t(-6)));

    // Read back with result holders.
    RunLines({"BkOpenStreamForReading ints.bin"});
    // Entering a chunk gives its element count as text.
    EXPECT_EQ(Result("BkFindAndEnterChunk 1 0 0"), "2");
    EXPECT_EQ(Result("BkInitBkInt32FromStream"), "5");
    // Without a result holder the command prints the value instead.
    EXPECT_EQ(RunLines({"BkInitBkInt32FromStream"}), "loading  a int to stream : -6 \n");
    EXPECT_EQ(RunLines({"BkLeaveChunk"}), "Leaving Chunk \n");
    // The same search now finds nothing: it does not go back to the start of the file after the
    // chunk has been left.
    EXPECT_EQ(Result("BkFindAndEnterChunk 1 0 0"), "0");
    RunLines({"BkCloseStream"});
}

TEST(BkStreamCommands, BytesStringsAndReals)
{
    ScratchDir dir;
    FreshPaks();
    // The "x" is there to be dropped. The values 256, -1 and 65 are stored as the bytes 0x00, 0xFF
    // and 'A'.
    RunLines({"ToggleMayaVerbose", "BkCreateStream xvalues.bin", "BkStoreBkUInt8ToStream 256",
         "BkStoreBkUInt8ToStream -1", "BkStoreBkUInt8ToStream 65"});
    // The limit is above 256, so 300 is refused and adds no byte to the file. Only the 45
    // characters of the message are compared, not what follows them.
    EXPECT_EQ(RunLines({"BkStoreBkUInt8ToStream 300"}).substr(0, 45), "trying to save byte which is bigger than 256\n");
    RunLines({"BkStoreStringToStream hello world", "BkStoreBkRealToStream 2.5", "BkCloseStream", "ToggleMayaVerbose"});
    // The first character of the argument is dropped.
    std::string raw = ReadFile("values.bin");
    // The literal is split because 'A' is a hex digit and would otherwise become part of \xFF. The
    // 15 bytes are 3 single bytes, 11 characters and a NUL; 2.5f follows as 0x40200000, low byte
    // first.
    EXPECT_EQ(raw, std::string("\x00\xFF" "Ahello world\0", 15) + std::string("\x00\x00\x20\x40", 4));

    RunLines({"BkOpenStreamForReading values.bin"});
    EXPECT_EQ(Result("BkInitBkUInt8FromStream"), "0");
    // The byte comes back unsigned, so the stored -1 reads as 255.
    EXPECT_EQ(Result("BkInitBkUInt8FromStream"), "255");
    EXPECT_EQ(Result("BkInitBkUInt8FromStream"), "65");
    EXPECT_EQ(Result("BkInitStringFromStream"), "hello world");
    EXPECT_EQ(Result("BkInitBkRealFromStream"), "2.5");
    RunLines({"BkCloseStream"});

    // Appending adds after what is there.
    RunLines({"BkCreateAppendStream values.bin", "BkStoreBkInt32ToStream 1", "BkCloseStream"});
    // One int32 adds 4 bytes.
    EXPECT_EQ(ReadFile("values.bin").size(), raw.size() + 4);
}

// A chunk appended to an existing file is patched like any other: its size
// and check word are right, nothing stray follows it, and it reads back.
// Appending to a file that does not exist yet creates it.
TEST(BkStreamCommands, ChunkAppendedToAnExistingFileReadsBack)
{
    ScratchDir dir;
    FreshPaks();
    RunLines({"BkCreateStream \"two.bin\"", "BkOpenChunk 1 0 0 1", "BkStoreBkInt32ToStream 11", "BkCloseChunk",
              "BkCloseStream"});
    RunLines({"BkCreateAppendStream two.bin", "BkOpenChunk 2 0 0 2", "BkStoreBkInt32ToStream 21",
              "BkStoreBkInt32ToStream 22", "BkCloseChunk", "BkCloseStream"});
    const std::string raw = ReadFile("two.bin");
    // The first chunk takes 28 + 4 bytes and the second 28 + 8. The second therefore starts at 32,
    // which puts its size at 36, its check word at 56 and its data at 60.
    ASSERT_EQ(raw.size(), 32u + 36u);
    EXPECT_EQ(GetLe32(raw, 32), 2u);
    EXPECT_EQ(GetLe32(raw, 36), 8u) << "the appended chunk's size is patched";
    EXPECT_EQ(GetLe32(raw, 56), 2u + 8 + 0 + 0 + 2 + 0xFFFFFFFFu + kBkChunkCheckAddend);
    EXPECT_EQ(raw.substr(60), Le32(21) + Le32(22));

    RunLines({"BkOpenStreamForReading two.bin"});
    EXPECT_EQ(Result("BkFindAndEnterChunk 1 0 0"), "1");
    EXPECT_EQ(Result("BkInitBkInt32FromStream"), "11");
    RunLines({"BkLeaveChunk"});
    // The search goes on from behind the first chunk, so the chunks are looked up in file order.
    EXPECT_EQ(Result("BkFindAndEnterChunk 2 0 0"), "2");
    EXPECT_EQ(Result("BkInitBkInt32FromStream"), "21");
    EXPECT_EQ(Result("BkInitBkInt32FromStream"), "22");
    RunLines({"BkLeaveChunk", "BkCloseStream"});

    RunLines({"BkCreateAppendStream fresh.bin", "BkOpenChunk 3 0 0 1", "BkStoreBkInt32ToStream 31", "BkCloseChunk",
              "BkCloseStream"});
    const std::string fresh = ReadFile("fresh.bin");
    ASSERT_EQ(fresh.size(), 32u);
    EXPECT_EQ(GetLe32(fresh, 4), 4u);
}

TEST(BkStreamCommands, UsageErrorsAndMissingStream)
{
    ScratchDir dir;
    FreshPaks();
    // The test stream is shared by all commands and outlives them, so one left by an earlier test
    // is closed first.
    RunLines({"BkCloseStream"});
    ASSERT_EQ(BkStreamTestStream(), nullptr);
    // The exact match shows that no help listing follows: this command does not return 0 for a
    // missing stream, while BkOpenChunk below does.
    EXPECT_EQ(RunLines({"BkStoreBkInt32ToStream 1"}), " Maya stream has not been initiaized\n");
    EXPECT_EQ(RunLines({"BkLeaveChunk"}), " Maya stream has not been initiaized\n");
    // A command that returns 0 gets its help listed by the registry.
    std::string out = RunLines({"BkOpenChunk 1 2 3 4"});
    EXPECT_THAT(out, HasSubstr(" Maya stream has not been initiaized\n"));
    EXPECT_THAT(out, HasSubstr("BkOpenChunk  {chunkID} {minorId} {Version} {Nelements}, open a new chunk \n"));
    BkInt32 r = 1;
    // With no stream the holder stays untouched although the command returns 1, so the return
    // value does not show that a value was read.
    EXPECT_EQ(Result("BkInitStringFromStream", &r), "<none>");
    EXPECT_EQ(r, 1);
    EXPECT_THAT(RunLines({"BkOpenChunk 1 2"}), HasSubstr("invalid number of arguments\n"));
    EXPECT_THAT(RunLines({"BkStoreStringToStream"}), HasSubstr("invalid number of arguments\n"));
    EXPECT_THAT(RunLines({"BkCreateStream a b"}), HasSubstr("invalid number of arguments\n"));
    // An argument of one character opens nothing.
    RunLines({"BkCreateStream x"});
    // Once its first character is dropped, the name is empty.
    EXPECT_EQ(BkStreamTestStream(), nullptr);

    // A failed open leaves a stream whose operations do nothing.
    EXPECT_EQ(RunLines({"BkOpenStreamForReading missing.bin"}),
              "opening file missing.bin\nFailed to open maya stream\n");
    // A stream that is not null is no proof of an open file.
    ASSERT_NE(BkStreamTestStream(), nullptr);
    // This "0" looks the same as a stored zero.
    EXPECT_EQ(Result("BkInitBkInt32FromStream"), "0");
    EXPECT_EQ(Result("BkFindAndEnterChunk 1 0 0"), "0");
    RunLines({"BkOpenChunk 1 0 0 0", "BkCloseChunk", "BkCloseStream"});
    // The stream left by the failed open stays until BkCloseStream removes it.
    EXPECT_EQ(BkStreamTestStream(), nullptr);
}
