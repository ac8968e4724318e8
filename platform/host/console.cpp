#include "host/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

// ---------------------------------------------------------------------------
// Raw terminal mode and its restoration. One terminal at a time is raw; its
// saved settings live in plain globals so that signal handlers can restore
// them (tcsetattr is async-signal-safe).
namespace {

struct RawTerminal {
    volatile sig_atomic_t wanted = 0;  // the console keeps this terminal raw
    volatile sig_atomic_t active = 0;  // it is raw now (set by us)
    int fd = -1;
    termios saved{};
    termios raw{};
};
RawTerminal g_raw;

// Whether this process's group is the terminal's foreground group; a
// terminal that tells none (not our controlling terminal) counts as ours.
// Changing the terminal from the background would stop the process.
bool InForeground(int fd)
{
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[NSIG];
bool g_handlersInstalled = false;
bool g_atexitRegistered = false;

void RestoreTerminalNow()
{
    if (g_raw.active)
        tcsetattr(g_raw.fd, TCSANOW, &g_raw.saved);
    g_raw.active = 0;
}

bool IsHandler(const struct sigaction& sa)
{
    if (sa.sa_flags & SA_SIGINFO)
        return sa.sa_sigaction != nullptr;
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
}

void CallPrevious(int sig, siginfo_t* info, void* context)
{
    const struct sigaction& prev = g_previous[sig];
    if (prev.sa_flags & SA_SIGINFO)
        prev.sa_sigaction(sig, info, context);
    else
        prev.sa_handler(sig);
}

void OnSignal(int sig, siginfo_t* info, void* context);

void InstallHandler(int sig, bool keepPrevious)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = &OnSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigaction prev;
    sigaction(sig, &sa, &prev);
    if (keepPrevious)
        g_previous[sig] = prev;
}

void OnSignal(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (sig == SIGCONT) {
        // Back from a stop: the terminal is given back raw, unless the process
        // goes on in the background (it would be stopped again); the next
        // continue in the foreground makes it raw. tcgetpgrp and getpgrp are
        // safe in a signal handler.
        if (g_raw.wanted && InForeground(g_raw.fd) && tcsetattr(g_raw.fd, TCSANOW, &g_raw.raw) == 0)
            g_raw.active = 1;
        if (IsHandler(g_previous[sig]))
            CallPrevious(sig, info, context);
        errno = savedErrno;
        return;
    }
    if (sig == SIGTSTP) {
        // Give the terminal back while stopped; SIGCONT makes it raw again.
        RestoreTerminalNow();
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof(dfl));
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGTSTP, &dfl, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTSTP);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(SIGTSTP);
        InstallHandler(SIGTSTP, false);
        errno = savedErrno;
        return;
    }
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
    if (IsHandler(g_previous[sig])) {
        // Someone else handles it (a window layer that turns it into a quit
        // request, a sanitizer's report): leave the terminal raw unless the
        // process is going down anyway; normal exit restores it.
        if (fault)
            RestoreTerminalNow();
        CallPrevious(sig, info, context);
        errno = savedErrno;
        return;
    }
    // Default action: restore the terminal and die by the same signal. The
    // signal is blocked while this runs, so it is delivered on return.
    RestoreTerminalNow();
    g_raw.wanted = 0;
    sigaction(sig, &g_previous[sig], nullptr);
    raise(sig);
    errno = savedErrno;
}

void InstallHandlers()
{
    if (g_handlersInstalled)
        return;
    g_handlersInstalled = true;
    for (int sig : kFatalSignals) {
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) != 0)
            continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;  // ignored signals stay ignored
        InstallHandler(sig, true);
    }
    struct sigaction current;
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && !((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN))
        InstallHandler(SIGTSTP, true);
    InstallHandler(SIGCONT, true);
}

void RestoreAtExit()
{
    g_raw.wanted = 0;
    RestoreTerminalNow();
}

bool EnterRaw(int fd)
{
    // A program started in the background must not change its terminal
    // (that would stop it); it reads lines instead.
    if (!InForeground(fd))
        return false;
    termios saved;
    if (tcgetattr(fd, &saved) != 0)
        return false;
    if (g_raw.active)
        RestoreTerminalNow();
    g_raw.wanted = 0;
    termios raw = saved;
    // No line buffering and no echo; signals from the keyboard stay on. Enter
    // arrives as a carriage return; output processing stays on so that line
    // feeds start new lines.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_raw.active = 0;
    g_raw.fd = fd;
    g_raw.saved = saved;
    g_raw.raw = raw;
    InstallHandlers();
    if (!g_atexitRegistered) {
        g_atexitRegistered = true;
        std::atexit(RestoreAtExit);
    }
    if (tcsetattr(fd, TCSANOW, &raw) != 0)
        return false;
    g_raw.active = 1;
    g_raw.wanted = 1;
    return true;
}

void LeaveRaw(int fd)
{
    if (g_raw.wanted && g_raw.fd == fd) {
        g_raw.wanted = 0;
        RestoreTerminalNow();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Key decoding.

void KeyDecoder::Feed(const char* bytes, size_t count)
{
    m_pending.append(bytes, count);
    Decode();
}

int KeyDecoder::Next()
{
    if (m_codes.empty())
        return -1;
    int c = m_codes.front();
    m_codes.pop_front();
    return c;
}

void KeyDecoder::Reset()
{
    m_pending.clear();
    m_codes.clear();
}

void KeyDecoder::PushExtended(int prefix, int code)
{
    m_codes.push_back(prefix);
    m_codes.push_back(code);
}

void KeyDecoder::Decode()
{
    size_t i = 0;
    while (i < m_pending.size()) {
        const unsigned char c = static_cast<unsigned char>(m_pending[i]);
        if (c == 27) {
            m_pending.erase(0, i);
            i = 0;
            const size_t used = DecodeEscape();
            if (!used)
                return;  // wait for the rest of the sequence
            i = used;
            continue;
        }
        ++i;
        switch (c) {
        case 127: m_codes.push_back(key::kBackspace); break;  // the Backspace key of most terminals
        case 10: m_codes.push_back(key::kEnter); break;
        case 0:
        case 224: break;  // would read as key prefixes
        default: m_codes.push_back(c); break;
        }
    }
    m_pending.erase(0, i);
}

size_t KeyDecoder::DecodeEscape()
{
    const std::string& s = m_pending;
    const size_t n = s.size();
    constexpr size_t kLongest = 32;  // longer sequences are garbage and dropped
    if (n < 2)
        return 0;
    if (s[1] == 'O') {  // SS3: application cursor keys and F1-F4
        if (n < 3)
            return 0;
        switch (s[2]) {
        case 'A': PushExtended(key::kExtended, key::kUp); break;
        case 'B': PushExtended(key::kExtended, key::kDown); break;
        case 'C': PushExtended(key::kExtended, key::kRight); break;
        case 'D': PushExtended(key::kExtended, key::kLeft); break;
        case 'H': PushExtended(key::kExtended, key::kHome); break;
        case 'F': PushExtended(key::kExtended, key::kEnd); break;
        case 'M': m_codes.push_back(key::kEnter); break;  // keypad Enter
        case 'P':
        case 'Q':
        case 'R':
        case 'S': PushExtended(key::kFunction, key::kF1 + (s[2] - 'P')); break;
        default: break;
        }
        return 3;
    }
    if (s[1] != '[') {
        // A lone Escape (or Alt with a key): the next byte is a key of its own.
        m_codes.push_back(key::kEscape);
        return 1;
    }
    // CSI: ESC [ parameters intermediates final.
    if (n < 3)
        return 0;
    if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (n < 4)
            return 0;
        if (s[3] >= 'A' && s[3] <= 'E')
            PushExtended(key::kFunction, key::kF1 + (s[3] - 'A'));
        return 4;
    }
    size_t j = 2;
    while (j < n && s[j] >= 0x30 && s[j] <= 0x3F)
        ++j;
    const size_t paramsEnd = j;
    while (j < n && s[j] >= 0x20 && s[j] <= 0x2F)
        ++j;
    if (j >= n)
        return j >= kLongest ? j : 0;
    const char final = s[j];
    if (final < 0x40 || final > 0x7E)
        return j;  // malformed: drop what was read, the byte at j starts anew
    const int first = std::atoi(s.substr(2, paramsEnd - 2).c_str());
    switch (final) {
    case 'A': PushExtended(key::kExtended, key::kUp); break;
    case 'B': PushExtended(key::kExtended, key::kDown); break;
    case 'C': PushExtended(key::kExtended, key::kRight); break;
    case 'D': PushExtended(key::kExtended, key::kLeft); break;
    case 'H': PushExtended(key::kExtended, key::kHome); break;
    case 'F': PushExtended(key::kExtended, key::kEnd); break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': PushExtended(key::kFunction, key::kF1 + (final - 'P')); break;
    case '~':
        switch (first) {
        case 1:
        case 7: PushExtended(key::kExtended, key::kHome); break;
        case 2: PushExtended(key::kExtended, key::kInsert); break;
        case 3: PushExtended(key::kExtended, key::kDelete); break;
        case 4:
        case 8: PushExtended(key::kExtended, key::kEnd); break;
        case 5: PushExtended(key::kExtended, key::kPageUp); break;
        case 6: PushExtended(key::kExtended, key::kPageDown); break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: PushExtended(key::kFunction, key::kF1 + (first - 11)); break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: PushExtended(key::kFunction, key::kF1 + 5 + (first - 17)); break;
        case 23: PushExtended(key::kExtended, key::kF11); break;
        case 24: PushExtended(key::kExtended, key::kF12); break;
        default: break;
        }
        break;
    default: break;  // unknown sequences are no key
    }
    return j + 1;
}

// ---------------------------------------------------------------------------
// Line splitting.

void LineSplitter::Feed(const char* bytes, size_t count)
{
    if (m_ended)
        return;
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            m_lines.push_back(m_pending);
            m_pending.clear();
            m_overlong = false;
        } else if (m_pending.size() <= m_limit) {
            m_pending.push_back(c);
        } else {
            m_overlong = true;
        }
    }
}

void LineSplitter::End()
{
    if (m_ended)
        return;
    if (!m_pending.empty())
        m_lines.push_back(m_pending);
    m_pending.clear();
    m_ended = true;
}

bool LineSplitter::Next(std::string& line)
{
    if (m_lines.empty())
        return false;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    return true;
}

// ---------------------------------------------------------------------------
// The console.

Console::~Console() { Close(); }

bool Console::Open() { return Open(STDIN_FILENO, STDOUT_FILENO); }

bool Console::Open(int inputFd, int outputFd)
{
    Close();
    m_in = inputFd;
    m_out = outputFd;
    m_terminal = isatty(inputFd) && EnterRaw(inputFd);
    m_keys.Reset();
    m_lines = LineSplitter();
    // An input that is not open (standard input closed when the program
    // started) has ended: a file opened later may take its number, and is
    // not the console's to read.
    if (inputFd < 0 || fcntl(inputFd, F_GETFD) < 0) {
        m_in = -1;
        m_lines.End();
    }
    m_open = true;
    return true;
}

void Console::Close()
{
    if (!m_open)
        return;
    if (m_terminal)
        LeaveRaw(m_in);
    m_open = false;
    m_terminal = false;
    m_in = m_out = -1;
}

void Console::Pump()
{
    if (!m_open || m_in < 0)
        return;
    // Reads what has arrived, without waiting: for lines, until a complete
    // line is there or nothing more is readable.
    for (int reads = 0; reads < 64; ++reads) {
        if (!m_terminal && (m_lines.Ended() || m_lines.HasLine()))
            return;
        pollfd p{m_in, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return;
        if (p.revents & POLLNVAL) {
            if (!m_terminal)
                m_lines.End();
            return;
        }
        char buf[4096];
        const ssize_t got = read(m_in, buf, sizeof(buf));
        if (got > 0) {
            if (m_terminal) {
                m_keys.Feed(buf, size_t(got));
                return;
            }
            m_lines.Feed(buf, size_t(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            if (!m_terminal)
                m_lines.End();
            return;
        }
    }
}

bool Console::KeyAvailable()
{
    if (!m_keys.Available())
        Pump();
    return m_keys.Available();
}

int Console::ReadKey()
{
    if (!m_keys.Available())
        Pump();
    return m_keys.Next();
}

bool Console::ReadLine(std::string& line)
{
    if (m_terminal)
        return false;
    if (!m_lines.HasLine())
        Pump();
    return m_lines.Next(line);
}

void Console::Write(const char* text, size_t count)
{
    if (m_out < 0)
        return;
    while (count > 0) {
        const ssize_t put = write(m_out, text, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += put;
        count -= size_t(put);
    }
}

Console& GetConsole()
{
    static Console console;
    return console;
}

}  // namespace host
