#include "host/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> Decode(const std::string& bytes)
{
    host::KeyDecoder d;
    d.Feed(bytes.data(), bytes.size());
    std::vector<int> codes;
    while (d.Available())
        codes.push_back(d.Next());
    return codes;
}

using Codes = std::vector<int>;
constexpr int X = host::key::kExtended;
constexpr int F = host::key::kFunction;

}  // namespace

TEST(KeyDecoder, TerminalSequencesBecomeTheEditorsKeyCodes)
{
    struct Case {
        const char* what;
        std::string bytes;
        Codes codes;
    };
    const Case cases[] = {
        {"plain text", "ab 1", {'a', 'b', ' ', '1'}},
        {"enter as CR or LF", "\r\n", {13, 13}},
        {"backspace as DEL or ^H", "\x7f\x08", {8, 8}},
        {"tab", "\t", {9}},
        {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {X, 72, X, 80, X, 77, X, 75}},
        {"application cursor keys", "\x1bOA\x1bOD", {X, 72, X, 75}},
        {"home and end, all spellings", "\x1b[H\x1b[1~\x1b[7~\x1bOH\x1b[F\x1b[4~\x1b[8~\x1bOF",
         {X, 71, X, 71, X, 71, X, 71, X, 79, X, 79, X, 79, X, 79}},
        {"insert, delete, page keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {X, 82, X, 83, X, 73, X, 81}},
        {"modified arrow keeps its key", "\x1b[1;5C", {X, 77}},
        {"function keys", "\x1bOP\x1b[15~\x1b[21~\x1b[24~\x1b[[A", {F, 59, F, 63, F, 68, X, 134, F, 59}},
        {"unknown sequence is no key", "\x1b[99~x", {'x'}},
        {"alt+key: escape then the key", "\x1bx", {27, 'x'}},
        {"raw prefix bytes are dropped", std::string("a\0b\xe0" "c", 5), {'a', 'b', 'c'}},
        {"malformed CSI drops its start", "\x1b[1\x01q", {1, 'q'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.bytes), c.codes) << c.what;
}

TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheirEnd)
{
    host::KeyDecoder d;
    d.Feed("a\x1b", 2);
    EXPECT_EQ(d.Next(), 'a');
    EXPECT_FALSE(d.Available());  // the escape may begin a sequence
    d.Feed("[", 1);
    EXPECT_FALSE(d.Available());
    d.Feed("A", 1);
    EXPECT_EQ(d.Next(), X);
    EXPECT_EQ(d.Next(), 72);
    // A lone escape is delivered once the next byte shows it began nothing.
    d.Feed("\x1b", 1);
    EXPECT_FALSE(d.Available());
    d.Feed("\x1b", 1);
    EXPECT_EQ(d.Next(), 27);
    EXPECT_FALSE(d.Available());
    // An endless parameter run is dropped instead of growing.
    d.Reset();
    const std::string garbage = "\x1b[" + std::string(100, '1');
    d.Feed(garbage.data(), garbage.size());
    d.Feed("z", 1);
    EXPECT_EQ(d.Next(), 'z');
    EXPECT_EQ(d.Next(), -1);
}

TEST(LineSplitter, LinesLastLineAndOverlongLines)
{
    host::LineSplitter s(8);
    const std::string in = "one\n\ntwo\r\n0123456789abc\nlast";
    s.Feed(in.data(), in.size());
    std::string line;
    ASSERT_TRUE(s.Next(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(s.Next(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(s.Next(line));
    EXPECT_EQ(line, "two\r");  // carriage returns are the reader's business
    ASSERT_TRUE(s.Next(line));
    EXPECT_EQ(line, "012345678");  // limit + 1 bytes: the reader sees it was too long
    EXPECT_FALSE(s.Next(line));    // "last" has no line feed yet
    s.End();
    ASSERT_TRUE(s.Next(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(s.Next(line));
}

TEST(Console, PipeGivesCompleteLinesWithoutWaiting)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    host::Console c;
    ASSERT_TRUE(c.Open(fds[0], -1));
    EXPECT_FALSE(c.IsTerminal());
    std::string line;
    EXPECT_FALSE(c.ReadLine(line));  // nothing written: returns at once
    ASSERT_EQ(write(fds[1], "help\nqu", 7), 7);
    EXPECT_TRUE(c.ReadLine(line));
    EXPECT_EQ(line, "help");
    EXPECT_FALSE(c.ReadLine(line));  // half a line
    ASSERT_EQ(write(fds[1], "it", 2), 2);
    close(fds[1]);
    EXPECT_FALSE(c.InputEnded());
    EXPECT_TRUE(c.ReadLine(line));  // the end of input completes the last line
    EXPECT_EQ(line, "quit");
    EXPECT_FALSE(c.ReadLine(line));
    EXPECT_TRUE(c.InputEnded());
    c.Close();
    close(fds[0]);
}

// A program started with its standard input closed: the console's input has
// ended at once, and a file opened later that takes the descriptor's number
// is not read as typed lines.
TEST(Console, AnInputThatWasNotOpenHasEnded)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int input = fds[0];
    close(fds[0]);
    close(fds[1]);
    host::Console c;
    ASSERT_TRUE(c.Open(input, -1));
    EXPECT_FALSE(c.IsTerminal());

    char path[] = "/tmp/console_test_XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "quit\n", 5), 5);
    ASSERT_EQ(lseek(file, 0, SEEK_SET), 0);
    if (file != input) {  // the file now stands at the input's number
        ASSERT_EQ(dup2(file, input), input);
        close(file);
    }
    unlink(path);

    std::string line;
    EXPECT_FALSE(c.ReadLine(line)) << "read from a file: " << line;
    EXPECT_TRUE(c.InputEnded());
    char rest[8];
    EXPECT_EQ(read(input, rest, sizeof rest), 5) << "the file's bytes were taken";
    c.Close();
    close(input);
}

namespace {

struct Pty {
    int master = -1, slave = -1;
    Pty()
    {
        termios t{};
        cfmakeraw(&t);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST | ONLCR;
        openpty(&master, &slave, nullptr, &t, nullptr);
    }
    ~Pty()
    {
        close(master);
        close(slave);
    }
    tcflag_t LocalFlags() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
    bool Cooked() const { return (LocalFlags() & (ICANON | ECHO)) == (ICANON | ECHO); }
    bool Raw() const { return (LocalFlags() & (ICANON | ECHO)) == 0; }
};

bool WaitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

}  // namespace

TEST(Console, TerminalIsRawWhileOpenAndKeysArrive)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    host::Console c;
    ASSERT_TRUE(c.Open(pty.slave, pty.slave));
    EXPECT_TRUE(c.IsTerminal());
    EXPECT_TRUE(pty.Raw());
    EXPECT_FALSE(c.KeyAvailable());  // never waits
    ASSERT_EQ(write(pty.master, "x\x1b[D\r", 5), 5);
    ASSERT_TRUE(WaitReadable(pty.slave));
    std::vector<int> keys;
    while (keys.size() < 4) {
        int k = c.ReadKey();
        if (k < 0) {
            ASSERT_TRUE(WaitReadable(pty.slave));
            continue;
        }
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (Codes{'x', X, 75, 13}));
    c.Close();
    EXPECT_TRUE(pty.Cooked());
}

namespace {

// Runs body in a child whose console is raw on the pseudo-terminal; returns
// the child's wait status.
template <class Body>
int InChild(Pty& pty, Body body, int options = 0)
{
    pid_t pid = fork();
    if (pid == 0) {
        host::Console c;
        if (!c.Open(pty.slave, pty.slave) || !c.IsTerminal())
            _exit(3);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, options);
    return status;
}

}  // namespace

TEST(Console, TerminalIsRestoredOnExitAndOnFatalSignals)
{
    Pty pty;
    int status = InChild(pty, [] { std::exit(0); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.Cooked());

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        status = InChild(pty, [sig] { raise(sig); });
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);  // still dies by the same signal
        EXPECT_TRUE(pty.Cooked()) << sig;
    }
    // Faults: a sanitizer's handler, when there is one, still gets them.
    for (int sig : {SIGSEGV, SIGABRT}) {
        status = InChild(pty, [sig] { raise(sig); });
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig;
        EXPECT_TRUE(pty.Cooked()) << sig;
    }
}

TEST(Console, TerminalIsGivenBackWhileStopped)
{
    Pty pty;
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, whose parent is in the same session: the group is
        // never orphaned, so the stop signal is delivered however the suite runs.
        setpgid(0, 0);
        host::Console c;
        if (!c.Open(pty.slave, pty.slave))
            _exit(3);
        raise(SIGTSTP);
        (void)!write(toParent[1], "r", 1);  // continued
        char wait;
        (void)!read(toChild[0], &wait, 1);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(pty.Cooked());
    kill(pid, SIGCONT);
    char got;
    ASSERT_EQ(read(toParent[0], &got, 1), 1);
    EXPECT_TRUE(pty.Raw());
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(pty.Cooked());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

// Stopped with Ctrl+Z and continued in the background (`bg`): the console must
// not touch the terminal then (that would stop it again); continued in the
// foreground, it is raw again.
TEST(Console, ContinuedInTheBackgroundTheConsoleLeavesTheTerminalAlone)
{
    Pty pty;
    ASSERT_GE(pty.master, 0);
    pid_t session = fork();
    if (session == 0) {
        // A session of its own on the pseudo-terminal, standing for the shell:
        // the terminal is its controlling terminal, so foreground and
        // background mean something.
        if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0)
            _exit(10);
        signal(SIGTTOU, SIG_IGN);  // the shell changes the foreground freely
        int toJob[2], fromJob[2];
        if (pipe(toJob) != 0 || pipe(fromJob) != 0)
            _exit(11);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            char c;
            if (read(toJob[0], &c, 1) != 1)  // in the foreground now
                _exit(3);
            host::Console console;
            if (!console.Open(pty.slave, pty.slave) || !console.IsTerminal())
                _exit(4);
            (void)!write(fromJob[1], "r", 1);
            (void)!read(toJob[0], &c, 1);  // until told to end
            std::exit(0);
        }
        setpgid(job, job);
        auto status = [&](int options) {
            int st = 0;
            return waitpid(job, &st, options) == job ? st : -1;
        };
        if (tcsetpgrp(pty.slave, job) != 0)
            _exit(12);
        (void)!write(toJob[1], "g", 1);
        char c;
        if (read(fromJob[0], &c, 1) != 1)
            _exit(13);
        // Ctrl+Z: the job stops, the shell takes the terminal back.
        kill(job, SIGTSTP);
        int st = status(WUNTRACED);
        if (st < 0 || !WIFSTOPPED(st))
            _exit(14);
        tcsetpgrp(pty.slave, getpgrp());
        // bg: continued in the background.
        kill(job, SIGCONT);
        usleep(300 * 1000);
        st = status(WUNTRACED | WNOHANG);
        const bool stoppedAgain = st > 0 && WIFSTOPPED(st);
        termios t{};
        tcgetattr(pty.slave, &t);
        const bool cooked = (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
        // fg: the terminal is the job's again, and raw.
        tcsetpgrp(pty.slave, job);
        kill(job, SIGCONT);
        usleep(100 * 1000);
        tcgetattr(pty.slave, &t);
        const bool rawAgain = (t.c_lflag & (ICANON | ECHO)) == 0;
        (void)!write(toJob[1], "q", 1);
        st = status(0);
        if (stoppedAgain)
            _exit(1);
        if (!cooked)
            _exit(2);
        if (!rawAgain)
            _exit(5);
        _exit(st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) >= 10)
        GTEST_SKIP() << "no session of its own on a pseudo-terminal here (step " << WEXITSTATUS(status) << ")";
    EXPECT_NE(WEXITSTATUS(status), 1) << "stopped again when continued in the background";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the terminal was made raw from the background";
    EXPECT_NE(WEXITSTATUS(status), 5) << "not raw again in the foreground";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
