// The developer shell driven the way a person drives it: key bytes written
// into a pseudo-terminal, read by the shell's console in raw mode, decoded and
// edited. The echo goes to a pipe, which hands it over at once.
#include "bkcommand.h"
#include "bkshell.h"

#include "host/console.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kLeft = "\x1b[D", kRight = "\x1b[C";
const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kInsert = "\x1b[2~";
const std::string kEnter = "\r", kBackspace = "\x7f", kTab = "\t";

std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

bool Readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

class ShellOnTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        // A terminal in the state a user's would be in.
        termios t{};
        cfmakeraw(&t);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST | ONLCR;
        ASSERT_EQ(openpty(&m_master, &m_slave, nullptr, &t, nullptr), 0);
        ASSERT_EQ(pipe(m_echo), 0);
        ASSERT_EQ(fcntl(m_echo[0], F_SETFL, O_NONBLOCK), 0);
        ASSERT_TRUE(m_console.Open(m_slave, m_echo[1]));
        ASSERT_TRUE(m_console.IsTerminal());
        m_shell = std::make_unique<BkConsoleShell>(&m_console);
        m_previous = BkShell::SetInstance(m_shell.get());
    }
    void TearDown() override
    {
        BkShell::SetInstance(m_previous);
        m_shell.reset();
        m_console.Close();
        for (int fd : {m_master, m_slave, m_echo[0], m_echo[1]})
            close(fd);
    }

    // Types the bytes and lets the shell handle every key; returns the lines
    // that Enter finished.
    std::vector<std::string> Type(const std::string& bytes)
    {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < bytes.size()) {
            // Chunks stay within what the terminal buffers at once.
            const size_t n = std::min<size_t>(bytes.size() - at, 512);
            EXPECT_EQ(write(m_master, bytes.data() + at, n), ssize_t(n));
            at += n;
            EXPECT_TRUE(Readable(m_slave, 5000)) << "keys did not arrive";
            while (m_console.KeyAvailable() || Readable(m_slave, 0)) {
                char out[BkShell::kLineSize];
                if (m_shell->PollLine(out))
                    lines.emplace_back(out);
            }
        }
        return lines;
    }
    std::string TypeLine(const std::string& bytes)
    {
        std::vector<std::string> lines = Type(bytes);
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines.back();
    }

    // What the shell wrote to the terminal since the last call.
    std::string Echo()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(m_echo[0], buf, sizeof(buf))) > 0)
            out.append(buf, size_t(n));
        return out;
    }

    int m_master = -1, m_slave = -1;
    int m_echo[2] = {-1, -1};
    host::Console m_console;
    std::unique_ptr<BkConsoleShell> m_shell;
    BkShell* m_previous = nullptr;
};

std::string Capture(const char* line, BkInt32* result = nullptr)
{
    testing::internal::CaptureStdout();
    BkInt32 r = BkCommandRegistry::Instance()->ExecuteLine(line);
    if (result)
        *result = r;
    return testing::internal::GetCapturedStdout();
}

class TestCommand : public BkCommand {
public:
    TestCommand(const char* name) : BkCommand(name, "") {}
    BkInt32 Execute(BkCommandArgs&) override { return 1; }
};

}  // namespace

TEST_F(ShellOnTerminal, TypingEchoesAndEnterFinishesTheLine)
{
    EXPECT_EQ(m_shell->PollLine(nullptr), 0);  // nothing typed: returns at once
    EXPECT_EQ(TypeLine("help all" + kEnter), "help all");
    EXPECT_EQ(Echo(), "help all\n");
    EXPECT_EQ(m_shell->WritePosition(), 1);
    EXPECT_EQ(m_shell->BrowsePosition(), 1);

    // An empty line is finished too, but not kept.
    EXPECT_EQ(TypeLine(kEnter), "");
    EXPECT_EQ(Echo(), "\n");
    EXPECT_EQ(m_shell->WritePosition(), 1);
}

TEST_F(ShellOnTerminal, ATerminalsInputNeverEnds)
{
    EXPECT_EQ(TypeLine("help\r"), "help");
    close(m_master);  // the terminal hung up
    m_master = -1;
    char line[BkShell::kLineSize];
    EXPECT_EQ(m_shell->PollLine(line), 0);
    EXPECT_EQ(m_shell->InputEnded(), 0);
}

TEST_F(ShellOnTerminal, InsertModeShiftsTheRestOfTheLine)
{
    EXPECT_EQ(TypeLine("acd" + kLeft + kLeft + "b" + kEnter), "abcd");
    EXPECT_EQ(Echo(), "acd\b\bbcd\b\b\n");
}

TEST_F(ShellOnTerminal, OverwriteReplacesWithoutMovingTheRest)
{
    EXPECT_EQ(m_shell->InsertMode(), 1);
    EXPECT_EQ(TypeLine("abcd" + kHome + kInsert + "XY" + kEnter), "XYcd");
    EXPECT_EQ(Echo(), "abcd\b\b\b\bXY\n");
    EXPECT_EQ(m_shell->InsertMode(), 0);
    // Overwriting past the end extends the line.
    EXPECT_EQ(TypeLine("ab" + kLeft + "XYZ" + kEnter), "aXYZ");
    Echo();
    Type(kInsert);
    EXPECT_EQ(m_shell->InsertMode(), 1);
}

TEST_F(ShellOnTerminal, BackspaceHomeEndLeftRight)
{
    // Backspace at the start of the line does nothing.
    Type("abcd" + kHome + kBackspace);
    EXPECT_EQ(Echo(), "abcd\b\b\b\b");
    EXPECT_EQ(m_shell->Cursor(), 0);
    // Right reprints the character under the cursor; End reprints the rest.
    Type(kRight);
    EXPECT_EQ(Echo(), "a");
    Type(kEnd);
    EXPECT_EQ(Echo(), "bcd");
    Type(kRight);  // at the end: nothing
    EXPECT_EQ(m_shell->Cursor(), 4);
    // Backspace in the middle pulls the rest left and blanks the old end.
    Type(kLeft + kBackspace);
    EXPECT_EQ(Echo(), "\b\b \bd \b\b");
    EXPECT_STREQ(m_shell->Line(), "abd");
    EXPECT_EQ(m_shell->Cursor(), 2);
    EXPECT_EQ(TypeLine(kEnter), "abd");
    // Left at the start does nothing.
    Type(kLeft);
    EXPECT_EQ(m_shell->Cursor(), 0);
}

TEST_F(ShellOnTerminal, UnknownKeysAreIgnored)
{
    // Function keys, Delete, page keys, Escape, control keys and bytes beyond ASCII.
    EXPECT_EQ(TypeLine("a\x1bOP\x1b[3~\x1b[5~\x1b[15~\x01\x1b\x1b" "b\xc3\xa9" + kEnter), "ab");
    EXPECT_EQ(Echo(), "ab\n");
}

TEST_F(ShellOnTerminal, AFullLineIgnoresFurtherCharacters)
{
    const std::string line = TypeLine(std::string(1030, 'x') + kEnter);
    EXPECT_EQ(line, std::string(1023, 'x'));
}

TEST_F(ShellOnTerminal, HistoryBrowsingWithUpAndDown)
{
    TypeLine("one" + kEnter);
    TypeLine("two" + kEnter);
    Echo();
    Type(kUp);
    EXPECT_EQ(Echo(), "\r>\r>two");
    EXPECT_STREQ(m_shell->Line(), "two");
    Type(kUp);
    EXPECT_EQ(Echo(), "\r>   \r>one");
    Type(kUp);  // at entry 0 it keeps showing entry 0
    EXPECT_EQ(Echo(), "\r>   \r>one");
    EXPECT_EQ(m_shell->BrowsePosition(), 0);
    Type(kDown);
    EXPECT_STREQ(m_shell->Line(), "two");
    Type(kDown);  // the next slot is still empty
    EXPECT_STREQ(m_shell->Line(), "");
    // A recalled line is edited like a typed one.
    Type(kUp + kEnd);
    EXPECT_EQ(TypeLine("!" + kEnter), "two!");
    EXPECT_EQ(m_shell->WritePosition(), 3);
}

TEST_F(ShellOnTerminal, HistoryWrapsAfterTwentyLines)
{
    for (int i = 0; i < 20; ++i)
        TypeLine("line" + std::to_string(i) + kEnter);
    EXPECT_EQ(m_shell->WritePosition(), 0);
    Type(kUp);
    EXPECT_STREQ(m_shell->Line(), "line0");  // the next Up shows entry 0
    // Down at the last entry keeps showing it.
    Type(Repeat(kDown, 25));
    EXPECT_EQ(m_shell->BrowsePosition(), 19);
    EXPECT_STREQ(m_shell->Line(), "line19");
}

TEST_F(ShellOnTerminal, TabCompletesTheTextBeforeTheCursor)
{
    TestCommand a("zq_alpha"), b("zq_alps"), c("zq_beta");
    testing::internal::CaptureStdout();
    Type("zq_b" + kTab);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Echo(), "zq_b\n>zq_beta");
    EXPECT_STREQ(m_shell->Line(), "zq_beta");
    EXPECT_EQ(m_shell->Cursor(), 7);
    EXPECT_EQ(TypeLine(" x" + kEnter), "zq_beta x");
    Echo();

    // Several matches: listed, and the line becomes their common beginning.
    // Text after the cursor is dropped.
    testing::internal::CaptureStdout();
    Type("zq_aXYZ" + kLeft + kLeft + kLeft + kTab);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n zq_alpha\n zq_alps");
    EXPECT_STREQ(m_shell->Line(), "zq_alp");

    testing::internal::CaptureStdout();
    Type(kHome + kTab);  // nothing before the cursor: every command matches
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n too many matching command");
    EXPECT_STREQ(m_shell->Line(), "");
    testing::internal::CaptureStdout();
    Type("zq_none" + kTab);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n no matching command");
    EXPECT_STREQ(m_shell->Line(), "zq_none");
}

TEST_F(ShellOnTerminal, HistoryAndSetHistorySizeCommands)
{
    BkInt32 result = -1;
    EXPECT_EQ(Capture("setHistorySize 3", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_shell->GetHistorySize(), 3);
    TypeLine("one" + kEnter);
    TypeLine("two" + kEnter);
    EXPECT_EQ(Capture("history"), "2 : one\n1 : one\n0 : two\n");
    EXPECT_EQ(m_shell->BrowsePosition(), 2);  // where the walk forward ended

    const std::string syntax = "syntax error\nsetHistorySize {size}\n";
    for (const char* bad : {"setHistorySize 0", "setHistorySize words", "setHistorySize -4", "setHistorySize",
                            "setHistorySize 1 2", "setHistorySize 99999999999", "setHistorySize 3e38",
                            "setHistorySize 12abc", "setHistorySize nan", "setHistorySize inf", "setHistorySize 2.5"}) {
        const std::string out = Capture(bad, &result);
        EXPECT_EQ(result, 1) << bad;
        EXPECT_EQ(out.rfind(syntax, 0), 0u) << bad << "\n" << out;  // then the help listing
        EXPECT_NE(out.find("setHistorySize  change size of history\n"), std::string::npos) << bad;
    }
    EXPECT_EQ(m_shell->GetHistorySize(), 3);
    EXPECT_EQ(m_shell->WritePosition(), 2);  // refused sizes change nothing

    // A new size empties the history.
    Capture("setHistorySize 2");
    EXPECT_EQ(Capture("history"), "1 : \n0 : \n");
}

TEST(ShellCommands, RemovalCommandsRefuse)
{
    EXPECT_EQ(Capture("rm -rf x"), " You cannot delete files using Kovash shell\n");
    EXPECT_EQ(Capture("del x"), " You cannot delete files using Kovash shell\n");
    EXPECT_EQ(Capture("deltree x"), " You cannot delete directory using Kovash shell\n");
    const std::string help = Capture("help deltree");
    EXPECT_EQ(help, "deltree   \n\n");
}

TEST(ShellCommands, ChangeDirectory)
{
    char start[PATH_MAX];
    ASSERT_NE(getcwd(start, sizeof(start)), nullptr);
    char tmpl[] = "/tmp/bkshellXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(tmpl, resolved), nullptr);
    const std::string dir = resolved;
    const std::string spaced = dir + "/two  words";
    ASSERT_EQ(mkdir(spaced.c_str(), 0700), 0);

    EXPECT_EQ(Capture("cd"), std::string(start) + "\n");
    BkInt32 result = -1;
    EXPECT_EQ(Capture(("cd " + dir).c_str(), &result), dir + "\n");
    EXPECT_EQ(result, 0);
    // Words are joined with single spaces.
    EXPECT_EQ(Capture(("cd " + dir + "/two words").c_str(), &result).rfind("invalid path error : " + dir + "/two words\n", 0), 0u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Capture("cd \"two  words\"", &result).rfind("invalid path error", 0), 0u);
    ASSERT_EQ(mkdir((dir + "/a b").c_str(), 0700), 0);
    EXPECT_EQ(Capture("cd a b"), dir + "/a b\n");
    // ".." cuts after the last separator; at the root it stays there.
    EXPECT_EQ(Capture("cd .. ignored words"), dir + "\n");
    char now[PATH_MAX];
    EXPECT_STREQ(getcwd(now, sizeof(now)), dir.c_str());
    EXPECT_EQ(Capture("cd /"), "/\n");
    EXPECT_EQ(Capture("cd .."), "/\n");
    // Backslashes work as separators.
    EXPECT_EQ(Capture(("cd " + dir + "\\a b").c_str()), dir + "/a b\n");

    ASSERT_EQ(chdir(start), 0);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST(ShellOnPipe, CompleteLinesAreTakenOnePerPollAsIfTyped)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    host::Console console;
    ASSERT_TRUE(console.Open(in[0], out[1]));
    BkConsoleShell shell(&console);
    char line[BkShell::kLineSize];

    EXPECT_EQ(shell.PollLine(line), 0);
    EXPECT_EQ(shell.InputEnded(), 0);  // open, with nothing in it yet
    const std::string input = "first\nsecond word\r\n\n" + std::string(1024, 'L') + "\nbad\x1b[31m\nlast";
    ASSERT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
    close(in[1]);

    ASSERT_EQ(shell.PollLine(line), 1);
    EXPECT_STREQ(line, "first");
    ASSERT_EQ(shell.PollLine(line), 1);
    EXPECT_STREQ(line, "second word");  // a carriage return before the line feed is dropped
    ASSERT_EQ(shell.PollLine(line), 1);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(shell.PollLine(line), 0);  // too long: refused, nothing runs
    EXPECT_EQ(shell.PollLine(line), 0);  // control characters: refused
    EXPECT_EQ(shell.InputEnded(), 0);    // closed, but a line is still to be taken
    ASSERT_EQ(shell.PollLine(line), 1);
    EXPECT_STREQ(line, "last");  // the end of input finishes the last line
    EXPECT_EQ(shell.PollLine(line), 0);
    EXPECT_EQ(shell.InputEnded(), 1);

    // Echoed as if typed; piped lines go to the history too.
    char buf[8192];
    const ssize_t n = read(out[0], buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)),
              "first\nsecond word\n\ninput line longer than 1023 characters ignored\n>"
              "input line with control characters ignored\n>last\n");
    EXPECT_EQ(shell.WritePosition(), 3);
    EXPECT_EQ(shell.HistoryPrevious(), "last");

    console.Close();
    for (int fd : {in[0], out[0], out[1]})
        close(fd);
}
