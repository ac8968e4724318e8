#include "bkcommand.h"
#include "bkenvironment.h"
#include "bktokenizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Lines = std::vector<std::vector<std::string>>;

// Every line NextLine returns, as its tokens.
Lines Tokenize(const std::string& text)
{
    BkTokenizer t("memory", text.data(), text.size());
    Lines lines;
    while (t.NextLine()) {
        std::vector<std::string> tokens;
        for (int i = 0; i < t.GetTokenCount(); ++i)
            tokens.emplace_back(t.GetToken(i));
        EXPECT_EQ(t.GetToken(t.GetTokenCount()), nullptr);
        lines.push_back(tokens);
    }
    EXPECT_FALSE(t.NextLine());
    return lines;
}

std::string Tokens(int n)
{
    std::string line;
    for (int i = 0; i < n; ++i)
        line += "t" + std::to_string(i) + " ";
    return line + "\n";
}

}  // namespace

TEST(Tokenizer, SeparatorsQuotesParenthesesAndComments)
{
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"blank lines", "\n  \n\t\n", {}},
        {"comment lines", "# one\n   # two\n#\n", {}},
        {"commas and blanks separate", "a, b ,c\n", {{"a", "b", "c"}}},
        {"blanks, hash, blank, x", "  # x\nnext\n", {{"next"}}},
        {"hash inside a token", "a#b c\n", {{"a#b", "c"}}},
        {"comment after tokens", "a b # c d\n", {{"a", "b"}}},
        {"quoted token keeps blank and comma", "k \"x y, z\" w\n", {{"k", "x y, z", "w"}}},
        {"quoted token keeps parentheses", "\"f(1, 2)\"\n", {{"f(1, 2)"}}},
        {"parentheses with commas", "(1, 2, 3)\n", {{"1", "2", "3"}}},
        {"parentheses without commas", "(1 2)\n", {{"1 2"}}},
        {"call-like", "foo(1,2)\n", {{"foo", "1", "2"}}},
        {"a quote inside a plain token", "a\"b c\n", {{"a\"b", "c"}}},
        {"empty quotes are a token", "\"\" x\n", {{"", "x"}}},
        {"tabs", "\ta\tb\n", {{"a", "b"}}},
        {"several lines", "a\n\nb c\n", {{"a"}, {"b", "c"}}},
        {"NUL ends a line", std::string("a b\0c\n", 6), {{"a", "b"}, {"c"}}},
        {"last line without a line feed still counts", "a\nlast line", {{"a"}, {"last", "line"}}},
        {"carriage return stays in the last token", "a b\r\n", {{"a", "b\r"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokenize(c.text), c.lines) << c.what;
}

TEST(Tokenizer, TokenLimits)
{
    // 150 tokens fit; a 151st makes the line keep its first 149.
    Lines lines = Tokenize(Tokens(150) + Tokens(151) + "after\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 150u);
    EXPECT_EQ(lines[0][149], "t149");
    EXPECT_EQ(lines[1].size(), 149u);
    EXPECT_EQ(lines[1][148], "t148");
    EXPECT_EQ(lines[2], std::vector<std::string>{"after"});

    // Tokens longer than 255 bytes are cut; the rest of the token is skipped.
    const std::string longWord(1000, 'w');
    lines = Tokenize(longWord + " next \"" + longWord + "\" (" + longWord + ", y)\n");
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 5u);
    EXPECT_EQ(lines[0][0], std::string(255, 'w'));
    EXPECT_EQ(lines[0][1], "next");
    EXPECT_EQ(lines[0][2], std::string(255, 'w'));
    EXPECT_EQ(lines[0][3], std::string(255, 'w'));
    EXPECT_EQ(lines[0][4], "y");
}

TEST(Tokenizer, LineCounterAndRawLine)
{
    const std::string text = "\n# comment\n  first  line, here\r\nsecond\n";
    BkTokenizer t("memory", text.data(), text.size());
    EXPECT_TRUE(t.IsOpened());
    EXPECT_EQ(t.GetLineCounter(), 1);
    ASSERT_TRUE(t.NextLine());
    EXPECT_EQ(t.GetLineCounter() - 1, 3);  // empty and comment lines count
    char line[256];
    t.GetLine(line);
    EXPECT_STREQ(line, "  first  line, here");
    EXPECT_EQ(t.GetRawLine(), "  first  line, here\r");
    ASSERT_TRUE(t.NextLine());
    EXPECT_EQ(t.GetLineCounter() - 1, 4);

    // GetLine copies at most 255 characters.
    const std::string longLine = std::string(400, 'x') + "\n";
    BkTokenizer l("memory", longLine.data(), longLine.size());
    ASSERT_TRUE(l.NextLine());
    l.GetLine(line);
    EXPECT_EQ(std::string(line), std::string(255, 'x'));
}

namespace {

// A folder of command files for one test, removed afterwards.
struct CommandFiles : testing::Test {
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/bktokenizerXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (const char* n : {"SRC_A", "SRC_B", "SRC_C", "SRC_D", "SRC_N"})
            BkEnvironment::Erase(n);
    }
    std::string File(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Exec(const std::string& line, BkInt32* result = nullptr)
    {
        testing::internal::CaptureStdout();
        BkInt32 r = BkCommandRegistry::Instance()->ExecuteLine(line.c_str());
        if (result)
            *result = r;
        return testing::internal::GetCapturedStdout();
    }
    static bool Has(const char* name) { return BkEnvironment::Find(name, nullptr, nullptr) != 0; }
};

// A refused command prints the listing of `help source`: every command whose
// name or help holds "source" (`savetest` carries `source`'s help).
const char* kSourceHelp =
    "parseresources  parse a resource file - arg is filename\n\n"
    "savetest  source {string}: execute {string} commands file\n\n"
    "source  source {string}: execute {string} commands file\n\n";

}  // namespace

TEST_F(CommandFiles, DiskFilesReadInTextModeWithBackslashPaths)
{
    File("crlf.ini", "a b\r\nc\r\n");
    std::string winPath = dir + "\\crlf.ini";
    BkTokenizer t(winPath.c_str());
    ASSERT_TRUE(t.IsOpened());
    ASSERT_TRUE(t.NextLine());
    EXPECT_STREQ(t.GetToken(1), "b");  // the carriage return was dropped
    ASSERT_TRUE(t.NextLine());
    EXPECT_STREQ(t.GetToken(0), "c");
    EXPECT_FALSE(t.NextLine());

    BkTokenizer missing((dir + "/none.ini").c_str());
    EXPECT_FALSE(missing.IsOpened());
    EXPECT_FALSE(missing.NextLine());
    BkTokenizer folder(dir.c_str());
    EXPECT_FALSE(folder.NextLine());
}

TEST_F(CommandFiles, SourceEchoesAndRunsEveryLine)
{
    const std::string f = File("ok.ini", "# settings\nSetBkInt32 SRC_A 1\n\n  SetBkString SRC_B \"a b\"\nSetBkInt32 SRC_C 3");
    BkInt32 result = -1;
    const std::string out = Exec("source " + f, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "SetBkInt32 SRC_A 1\n  SetBkString SRC_B \"a b\"\nSetBkInt32 SRC_C 3\n");
    BkString s;
    EXPECT_EQ(BkEnvironment::GetString("SRC_B", s), 1);
    EXPECT_EQ(s, "\"a b\"");
    EXPECT_TRUE(Has("SRC_C"));  // the last line had no line feed
}

TEST_F(CommandFiles, SourceStopsAtTheFirstRejectedLine)
{
    const std::string f = File("bad.ini", "SetBkInt32 SRC_A 1\n# skipped\nSetBkInt32 SRC_B 2\nnosuchcommand x\nSetBkInt32 SRC_C 3\n");
    BkInt32 result = -1;
    std::string out = Exec("source " + f, &result);
    EXPECT_EQ(result, 0);  // source itself succeeded
    EXPECT_EQ(out, "SetBkInt32 SRC_A 1\nSetBkInt32 SRC_B 2\nnosuchcommand x\nunknown cmd \n" + f +
                       " : Syntax error on line 4\n");
    EXPECT_TRUE(Has("SRC_A"));
    EXPECT_TRUE(Has("SRC_B"));
    EXPECT_FALSE(Has("SRC_C"));

    // A command that refuses its arguments (here one with a trailing comment,
    // which is part of what the registry splits) stops the file too.
    const std::string g = File("refused.ini", "SetBkInt32 SRC_D 4 # four\nSetBkInt32 SRC_N 5\n");
    out = Exec("source " + g);
    EXPECT_NE(out.find("SetBkInt32  {variableName}"), std::string::npos);
    EXPECT_NE(out.find(g + " : Syntax error on line 1\n"), std::string::npos);
    EXPECT_FALSE(Has("SRC_D"));
    EXPECT_FALSE(Has("SRC_N"));
}

TEST_F(CommandFiles, SourceRefusesBadArgumentsAndMissingFiles)
{
    BkInt32 result = -1;
    std::string out = Exec("source", &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, kSourceHelp);
    out = Exec("source a b", &result);
    EXPECT_EQ(result, 1);
    out = Exec("source " + dir + "/missing.ini", &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "file " + dir + "/missing.ini not found error\n" + kSourceHelp);
}

// Command files are read as saves are: only a regular file, of at most
// kMaxFileBytes; a device, a link to one, a FIFO (never waited on), a folder
// or a larger file is refused at once with its name and why, and a command
// file that sources one stops there.
TEST_F(CommandFiles, SourceReadsOnlyRegularFilesUpToTheLimit)
{
    namespace fs = std::filesystem;
    fs::create_symlink("/dev/zero", dir + "/zero.ini");
    ASSERT_EQ(::mkfifo((dir + "/fifo.ini").c_str(), 0600), 0);
    fs::create_directory(dir + "/folder.ini");
    File("huge.ini", "SetBkInt32 SRC_A 1\n");
    fs::resize_file(dir + "/huge.ini", uintmax_t(BkTokenizer::kMaxFileBytes) + 1);  // sparse
    const std::string notRegular = "not a regular file";
    const std::string tooLarge = "larger than " + std::to_string(BkTokenizer::kMaxFileBytes) + " bytes";
    const struct {
        std::string file, why;
    } cases[] = {
        {"/dev/zero", notRegular},
        {dir + "/zero.ini", notRegular},
        {dir + "/fifo.ini", notRegular},
        {dir + "/folder.ini", notRegular},
        {dir + "/huge.ini", tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        BkInt32 result = -1;
        const std::string out = Exec("source " + c.file, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(out, c.file + " : not read (" + c.why + ")\n" + kSourceHelp);
        EXPECT_FALSE(Has("SRC_A"));
        BkTokenizer t(c.file.c_str());
        EXPECT_FALSE(t.IsOpened());
        EXPECT_EQ(t.GetRefusal(), c.why);
    }

    // A command file that sources one runs up to that line and stops there.
    const std::string outer = File("outer.ini", "SetBkInt32 SRC_A 1\nsource /dev/zero\nSetBkInt32 SRC_B 2\n");
    const std::string out = Exec("source " + outer);
    EXPECT_EQ(out, "SetBkInt32 SRC_A 1\nsource /dev/zero\n/dev/zero : not read (not a regular file)\n" +
                       std::string(kSourceHelp) + outer + " : Syntax error on line 2\n");
    EXPECT_TRUE(Has("SRC_A"));
    EXPECT_FALSE(Has("SRC_B"));

    // A file of exactly the limit is read; a link to a regular file is that file.
    fs::resize_file(dir + "/huge.ini", uintmax_t(BkTokenizer::kMaxFileBytes));
    BkTokenizer whole((dir + "/huge.ini").c_str());
    EXPECT_TRUE(whole.IsOpened());
    EXPECT_EQ(whole.GetRefusal(), "");
    fs::create_symlink(dir + "/outer.ini", dir + "/link.ini");
    BkTokenizer linked((dir + "/link.ini").c_str());
    ASSERT_TRUE(linked.NextLine());
    EXPECT_STREQ(linked.GetToken(2), "1");
}

TEST_F(CommandFiles, SourceRefusesBinaryAndOverlongLinesWithoutRunningThem)
{
    const std::string bin = File("bin.ini", "SetBkInt32 SRC_A 1\nSetBkInt32 SRC_B \x01\x02\n"s +
                                                "SetBkInt32 SRC_C 3\n");
    std::string out = Exec("source " + bin);
    EXPECT_EQ(out, "SetBkInt32 SRC_A 1\n" + bin + " : invalid character on line 2\n" + bin +
                       " : Syntax error on line 2\n");
    EXPECT_TRUE(Has("SRC_A"));
    EXPECT_FALSE(Has("SRC_B"));
    EXPECT_FALSE(Has("SRC_C"));

    const std::string nul = File("nul.ini", "SetBkInt32 SRC_D 1\0SetBkInt32 SRC_N 2\n"s);
    out = Exec("source " + nul);
    EXPECT_EQ(out, nul + " : invalid character on line 1\n" + nul + " : Syntax error on line 1\n");
    EXPECT_FALSE(Has("SRC_D"));

    const std::string longLine = File("long.ini", "SetBkString SRC_N \"" + std::string(300, 'v') + "\"\n");
    out = Exec("source " + longLine);
    EXPECT_EQ(out, longLine + " : line too long on line 1\n" + longLine + " : Syntax error on line 1\n");
    EXPECT_FALSE(Has("SRC_N"));
}

TEST_F(CommandFiles, SourceNestingStopsAtSixteenLevels)
{
    // A file that sources itself, then counts how often its second line runs.
    const std::string self = dir + "/self.ini";
    File("self.ini", "source " + self + "\nDumpNumberOfCommands\n");
    BkInt32 result = -1;
    std::string out = Exec("source " + self, &result);
    EXPECT_EQ(result, 0);
    const std::string capped = self + " : command files nested more than 16 deep, not run\n";
    ASSERT_NE(out.find(capped), std::string::npos);
    EXPECT_EQ(out.find(capped), out.rfind(capped));  // once
    // The refused level reports its line 1; the fifteen levels above go on.
    const std::string syntax = self + " : Syntax error on line 1\n";
    EXPECT_EQ(out.find(syntax), out.rfind(syntax));
    const std::string count = std::to_string(BkCommandRegistry::Instance()->Count()) + " \n";
    int runs = 0;
    for (size_t at = out.find("DumpNumberOfCommands\n" + count); at != std::string::npos;
         at = out.find("DumpNumberOfCommands\n" + count, at + 1))
        ++runs;
    EXPECT_EQ(runs, 15);

    // A cycle of two files is capped the same way, and the program can go on.
    const std::string a = dir + "/a.ini", b = dir + "/b.ini";
    File("a.ini", "source " + b + "\n");
    File("b.ini", "source " + a + "\n");
    out = Exec("source " + a, &result);
    EXPECT_NE(out.find(" : command files nested more than 16 deep, not run\n"), std::string::npos);
    out = Exec("source " + File("after.ini", "SetBkInt32 SRC_A 1\n"));
    EXPECT_TRUE(Has("SRC_A"));

    // A file that sources itself twice runs at most 64 files in all (not
    // 2^16), says so, and the program goes on.
    const std::string twice = dir + "/twice.ini";
    File("twice.ini", "source " + twice + "\nsource " + twice + "\nDumpNumberOfCommands\n");
    out = Exec("source " + twice, &result);
    EXPECT_NE(out.find(twice + " : more than 64 command files run from one, not run\n"), std::string::npos);
    size_t lines = 0;
    for (size_t at = out.find("DumpNumberOfCommands\n"); at != std::string::npos;
         at = out.find("DumpNumberOfCommands\n", at + 1))
        ++lines;
    EXPECT_LE(lines, 64u);
    out = Exec("source " + File("again.ini", "SetBkInt32 SRC_T 1\n"));
    EXPECT_TRUE(Has("SRC_T"));
}
