/*
 * Runs the sound console commands as text lines and compares everything they print, character for
 * character. RunLine passes a line to the command registry and returns the captured output. The
 * record commands work on real files, so the tests also read the file back to see what was
 * written.
 */
#include "bkcommand.h"
#include "purple_fixtures.h"

#include <gtest/gtest.h>

using namespace purple_test;

namespace {

std::string RunLine(const char* line)
{
    testing::internal::CaptureStdout();
    BkCommandRegistry::Instance()->ExecuteLine(line);
    return testing::internal::GetCapturedStdout();
}

TEST(SoundCommands, TestRwMacroPrintsTheBoundaryValues)
{
    // The first group prints 0x7fffffff and the second 0xffffffff, each in four formats. The same
    // 32 bits read as -1 when signed and as 4294967295 when unsigned.
    EXPECT_EQ(RunLine("testrwmacro"),
              "RWFORCEENUMSIZEINT (d) = `2147483647`\n"
              "RWFORCEENUMSIZEINT (i) = `2147483647`\n"
              "RWFORCEENUMSIZEINT (u) = `2147483647`\n"
              "RWFORCEENUMSIZEINT (x) = `0x7fffffff`\n"
              "max (d) = `-1`\n"
              "max (i) = `-1`\n"
              "max (u) = `4294967295`\n"
              "max (x) = `0xffffffff`\n");
}

TEST(SoundCommands, FindAndWriteTheDataRecord)
{
    std::vector<BkUInt8> s = Pattern(300);
    // Built without a record, so the first search has to report foundpudata=0.
    std::string path = RegisterSound("CMD_S2DSB", PuWaveBuilder().Format(1, 16, 22050).Samples(s.data(), 300));
    // Each use is followed by the command's (empty) help line.
    const std::string help = "testfindpudatachunk  \n\n";
    // wavsize counts the sample bytes only, without headers.
    EXPECT_EQ(RunLine("testfindpudatachunk CMD_S2DSB"),
              "parsed " + path + " ok\nwavsize=300\nfoundpudata=0\npudata 0x00000100\n" + help);

    EXPECT_EQ(RunLine("testwritepudatachunk CMD_S2DSB"), "wrote chunk in " + path + " ok\ntestwritepudatachunk  \n\n");
    // Kept after the first write, to be compared with the file after the second.
    std::vector<BkUInt8> once = ReadAll(path);
    EXPECT_EQ(RunLine("testwritepudatachunk CMD_S2DSB"), "wrote chunk in " + path + " ok\ntestwritepudatachunk  \n\n");
    EXPECT_EQ(ReadAll(path), once);  // rewritten in place: one chunk of 84 bytes
    // RIFF header 12, format chunk 24, data header 8, samples 300, then the record's chunk header
    // 8 and its 84 bytes: 436 in all.
    EXPECT_EQ(once.size(), 12 + 24 + 8 + 300 + 8 + 84u);
    EXPECT_EQ(RunLine("testfindpudatachunk CMD_S2DSB"),
              "parsed " + path + " ok\nwavsize=300\nfoundpudata=1\npudata 0x00000100\n" + help);

    // Refusals and wrong argument counts.
    std::string junk = TempPath("CMDJUNK_S2DSB.wav");
    {
        // The file is closed before the commands open it, so that the text has been flushed to
        // disk.
        FILE* f = std::fopen(junk.c_str(), "wb");
        std::fputs("junk", f);
        std::fclose(f);
    }
    Describe("CMDJUNK_S2DSB", junk.c_str());
    EXPECT_EQ(RunLine("testfindpudatachunk CMDJUNK_S2DSB"),
              "Damaged WAV file: no RIFF/WAVE header\nfailed to load " + junk + "\n" + help);
    EXPECT_EQ(RunLine("testwritepudatachunk CMDJUNK_S2DSB"),
              "unable to write chunk in " + junk + " ok\ntestwritepudatachunk  \n\n");
    // An id with no sound behind it prints only the help line, as do a missing and a surplus
    // argument.
    EXPECT_EQ(RunLine("testfindpudatachunk NOFILE_S2DSB"), help);
    EXPECT_EQ(RunLine("testfindpudatachunk"), help);
    EXPECT_EQ(RunLine("testfindpudatachunk CMD_S2DSB extra"), help);
    EXPECT_EQ(RunLine("testwritepudatachunk"), "testwritepudatachunk  \n\n");
}

}  // namespace
