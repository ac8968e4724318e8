/*
 * Runs a line editor on a console and offers shell commands for its history and the working
 * directory. BkShellPollLine passes each poll to the current shell, which handles at most one key
 * from a terminal, or one whole line from any other input, and answers 1 when a finished line is
 * in the caller's buffer. The editor keeps m_line, m_cursor and m_end in step with what it has
 * echoed, so each change to the line must also be drawn. Finished lines go into a ring that the Up
 * and Down keys browse.
 */
#include "bkshell.h"

#include "bkcommand.h"
#include "bklink.h"

#include "host/console.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

BK_LINK_HOOK(bkshell)

namespace {
BkShell* g_shell = nullptr;
BkShell* g_ownedShell = nullptr;  // the shell the start function made
}  // namespace

BkShell* BkShell::Instance() { return g_shell; }

// Ownership does not move: the caller keeps the shell it installs, and gets the previous one back
// so that it can restore it.
BkShell* BkShell::SetInstance(BkShell* shell)
{
    BkShell* previous = g_shell;
    g_shell = shell;
    return previous;
}

BkConsoleShell::BkConsoleShell(host::Console* console)
    : m_console(console ? console : &host::GetConsole()), m_history(size_t(kDefaultHistorySize))
{
}

BkInt32 BkConsoleShell::Init(BkInt32, BkInt32)
{
    if (!m_console->IsOpen())
        m_console->Open();
    std::fflush(stdout);
    std::fflush(stderr);
    // Unbuffered streams make printf output appear at once, in step with the echoed keys. What was
    // buffered is flushed first.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return 1;
}

void BkConsoleShell::Write(const char* text)
{
    if (text)
        m_console->Write(text, std::strlen(text));
}

void BkConsoleShell::Print(const char* text) { Write(text); }

void BkConsoleShell::PrintChar(char c) { m_console->Write(&c, 1); }

void BkConsoleShell::PrintRepeat(char c, int count)
{
    for (int i = 0; i < count; ++i)
        PrintChar(c);
}

void BkConsoleShell::SetLine(const char* text)
{
    size_t n = std::strlen(text);
    // Longer text is cut to leave room for the terminator. The cursor ends up behind the last
    // character.
    if (n > size_t(kLineSize - 1))
        n = size_t(kLineSize - 1);
    std::memcpy(m_line, text, n);
    m_line[n] = '\0';
    m_cursor = m_end = BkInt32(n);
}

// Hands the line to the caller and empties the editor. The out buffer needs room for kLineSize
// bytes, since m_end can reach kLineSize - 1 and the terminator follows. An empty line also
// answers 1 but is not stored in the history.
BkInt32 BkConsoleShell::FinishLine(char* out)
{
    m_line[m_end] = '\0';
    if (m_end > 0) {
        AddToHistory(m_line);
        // Browsing restarts at the newest line: after entry 2 is written both positions are 3, and
        // the first Up steps back to 2.
        m_browsePosition = m_writePosition;
    }
    std::memcpy(out, m_line, size_t(m_end) + 1);
    m_line[0] = '\0';
    m_cursor = m_end = 0;
    Print("\n");
    return 1;
}

// A line from a console that is not a terminal, handled as if it had been
// typed: echoed, then finished as by Enter. Lines that could not have been
// typed as they stand are refused with a message and nothing runs.
BkInt32 BkConsoleShell::TakeLine(char* out)
{
    std::string text;
    if (!m_console->ReadLine(text))
        return 0;
    // Input with CR LF line ends leaves a carriage return, which the control character test below
    // would refuse.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.size() > size_t(kLineSize - 1)) {
        Print("input line longer than 1023 characters ignored\n>");
        return 0;
    }
    for (char c : text) {
        // Unsigned, so that bytes from 128 up are not taken for negative control values. Refusing
        // zero bytes also means that c_str() below covers the whole text.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 32 && u != '\t') || u == 127) {
            Print("input line with control characters ignored\n>");
            return 0;
        }
    }
    SetLine(text.c_str());
    Print(m_line);
    return FinishLine(out);
}

BkInt32 BkConsoleShell::PollLine(char* out)
{
    if (!m_console->IsOpen())
        return 0;
    if (!m_console->IsTerminal())
        return TakeLine(out);
    if (!m_console->KeyAvailable())
        return 0;
    return HandleKey(m_console->ReadKey(), out);
}

BkInt32 BkConsoleShell::InputEnded()
{
    // An open terminal does not end; other input ends when the console says so.
    return !m_console->IsOpen() || (!m_console->IsTerminal() && m_console->InputEnded()) ? 1 : 0;
}

BkInt32 BkConsoleShell::HandleKey(int key, char* out)
{
    switch (key) {
    case host::key::kFunction:
        // The code must be read even though it is unused, or the next poll would take it for a
        // typed key.
        m_console->ReadKey();  // the function key's code: ignored
        return 0;
    case host::key::kExtended:
        HandleExtendedKey(m_console->ReadKey());
        return 0;
    case host::key::kBackspace:
        if (m_cursor > 0) {
            // Erases the character on screen, then redraws the tail one place to the left. In
            // "abcd" with the cursor at 2, this prints "cd" and a blank over the old "d", then
            // goes back 4 - 2 + 1 = 3 places, to stand behind "a".
            Print("\b \b");
            for (BkInt32 i = m_cursor; i < m_end; ++i) {
                m_line[i - 1] = m_line[i];
                PrintChar(m_line[i - 1]);
            }
            PrintChar(' ');
            PrintRepeat('\b', m_end - m_cursor + 1);
            --m_cursor;
            --m_end;
            m_line[m_end] = '\0';
        }
        return 0;
    case host::key::kTab: {
        // Only the text left of the cursor is completed; SetLine then replaces the whole line, so
        // anything right of the cursor is dropped.
        m_line[m_cursor] = '\0';
        BkCommandRegistry* registry = BkCommandRegistry::Instance();
        const BkString completed = registry ? registry->Complete(m_line) : BkString(m_line);
        SetLine(completed.c_str());
        Print("\n>");
        Print(m_line);
        return 0;
    }
    case host::key::kEnter:
        return FinishLine(out);
    default:
        break;
    }
    if (key < 32 || key > 127)
        return 0;  // keys the editor does not know
    // The last byte of m_line is kept for the terminator.
    if (m_end >= kLineSize - 1)
        return 0;  // the line is full
    const char c = char(key);
    if (m_insert) {
        // The ranges overlap, hence memmove. Typing "b" into "ac" at cursor 1 gives "abc", prints
        // "bc" and goes back 3 - 1 - 1 = 1 place, leaving the cursor behind "b".
        std::memmove(m_line + m_cursor + 1, m_line + m_cursor, size_t(m_end - m_cursor));
        m_line[m_cursor] = c;
        ++m_end;
        m_line[m_end] = '\0';
        m_console->Write(m_line + m_cursor, size_t(m_end - m_cursor));
        PrintRepeat('\b', m_end - m_cursor - 1);
        ++m_cursor;
    } else {
        // Overwrite mode replaces the character under the cursor; the line only grows when the
        // cursor passes its end.
        m_line[m_cursor] = c;
        PrintChar(c);
        ++m_cursor;
        if (m_cursor > m_end) {
            m_end = m_cursor;
            m_line[m_end] = '\0';
        }
    }
    return 0;
}

void BkConsoleShell::HandleExtendedKey(int code)
{
    switch (code) {
    case host::key::kHome:
        PrintRepeat('\b', m_cursor);
        m_cursor = 0;
        break;
    case host::key::kEnd:
        // Printing the rest of the line again is what moves the screen cursor to the right.
        m_console->Write(m_line + m_cursor, size_t(m_end - m_cursor));
        m_cursor = m_end;
        break;
    case host::key::kLeft:
        if (m_cursor > 0) {
            PrintChar('\b');
            --m_cursor;
        }
        break;
    case host::key::kRight:
        if (m_cursor < m_end) {
            PrintChar(m_line[m_cursor]);
            ++m_cursor;
        }
        break;
    case host::key::kInsert:
        m_insert = m_insert ? 0 : 1;
        break;
    case host::key::kUp:
    case host::key::kDown: {
        const BkString entry = code == host::key::kUp ? HistoryPrevious() : HistoryNext();
        Print("\r>");
        // Blanks the old line before the entry is drawn. m_end must still be the old length here,
        // so SetLine comes last.
        PrintRepeat(' ', m_end);
        Print("\r>");
        Print(entry.c_str());
        SetLine(entry.c_str());
        break;
    }
    default:
        break;  // other keys are ignored
    }
}

BkInt32 BkConsoleShell::AddToHistory(const char* line)
{
    // Once the ring is full, this overwrites the oldest entry.
    m_history[size_t(m_writePosition)] = line ? line : "";
    ++m_writePosition;
    if (m_writePosition >= m_historySize)
        m_writePosition = 0;
    return m_writePosition;
}

const BkString& BkConsoleShell::HistoryPrevious()
{
    // Browsing stops at both ends of the array and does not wrap round as writing does.
    if (m_browsePosition > 0)
        --m_browsePosition;
    return m_history[size_t(m_browsePosition)];
}

const BkString& BkConsoleShell::HistoryNext()
{
    if (m_browsePosition < m_historySize - 1)
        ++m_browsePosition;
    return m_history[size_t(m_browsePosition)];
}

void BkConsoleShell::SetHistorySize(BkInt32 size)
{
    // At least one entry must exist, because the history functions index the ring without checking
    // that it is empty.
    if (size < 1)
        size = 1;
    // Resizing drops all stored lines, so both positions go back to 0.
    m_history.assign(size_t(size), BkString());
    m_historySize = size;
    m_writePosition = 0;
    m_browsePosition = 0;
}

// A first argument of 0 makes and installs a new console shell; any other value initialises the
// current shell again with both arguments, or answers 0 when there is none.
BkInt32 BkShellStart(BkInt32 first, BkInt32 second)
{
    if (first == 0) {
        // Allocated before the old shell is deleted, so a failed allocation leaves the current one
        // in place.
        BkShell* shell = new (std::nothrow) BkConsoleShell();
        if (!shell)
            return 0;
        // The current pointer must not name the shell about to be deleted. A shell installed
        // through SetInstance is replaced but not deleted.
        if (g_shell == g_ownedShell)
            g_shell = nullptr;
        delete g_ownedShell;
        g_ownedShell = shell;
        g_shell = shell;
        return shell->Init(0, 0);
    }
    return g_shell ? g_shell->Init(first, second) : 0;
}

BkInt32 BkShellPollLine(char* out) { return g_shell ? g_shell->PollLine(out) : 0; }

// Without a shell the input counts as not ended.
BkInt32 BkShellInputEnded() { return g_shell ? g_shell->InputEnded() : 0; }

// ---------------------------------------------------------------------------
// Shell commands.

namespace {

constexpr BkInt32 kMaxHistorySize = 65536;  // a larger ring is refused, not allocated

BkString WorkingDirectory()
{
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof(buf)))
        return BkString();
    return BkString(buf);
}

BkInt32 ChangeDirectory(const BkString& path)
{
    BkString disk = path;
    // Backslashes count as separators too; an error message still shows the path as it was typed.
    for (char& c : disk) {
        if (c == '\\')
            c = '/';
    }
    if (disk.empty() || chdir(disk.c_str()) != 0) {
        std::printf("invalid path error : %s\n", path.c_str());
        return 0;
    }
    std::printf("%s\n", WorkingDirectory().c_str());
    return 1;
}

}  // namespace

BK_COMMAND(CmdHistory, "history", "show entire history")
{
    BkShell* shell = BkShell::Instance();
    if (!shell)
        return 1;
    const BkInt32 size = shell->GetHistorySize();
    std::vector<BkString> collected;
    collected.reserve(size_t(size));
    // Steps back from the browse position, so collected[0] is the entry that the Up key would show
    // next.
    for (BkInt32 i = 0; i < size; ++i)
        collected.push_back(shell->HistoryPrevious());
    for (BkInt32 i = 0; i < size; ++i)
        shell->HistoryNext();
    // Counting down prints the entry nearest the browse position last, just above the prompt.
    for (BkInt32 i = size - 1; i >= 0; --i)
        std::printf("%d : %s\n", i, collected[size_t(i)].c_str());
    return 1;
}

BK_COMMAND(CmdSetHistorySize, "setHistorySize", "change size of history")
{
    // A whole number from 1 to kMaxHistorySize, the whole word; else the
    // syntax lines.
    double size = 0.0;
    // The range is tested before the conversion to BkInt32, so the cast cannot overflow; trunc
    // turns away fractions such as 2.5.
    if (args.Count() == 2 && BkParseNumber(args[1], &size) && size == std::trunc(size) && size >= 1.0 &&
        size <= double(kMaxHistorySize)) {
        if (BkShell* shell = BkShell::Instance())
            shell->SetHistorySize(BkInt32(size));
        return 1;
    }
    std::printf("syntax error\n");
    std::printf("setHistorySize {size}\n");
    return 0;
}

BK_COMMAND(CmdCd, "cd", "cd {string} change working directory")
{
    if (args.Count() < 2) {
        std::printf("%s\n", WorkingDirectory().c_str());
        return 1;
    }
    if (args[1] == "..") {
        BkString cwd = WorkingDirectory();
        const size_t cut = cwd.find_last_of("/\\");
        if (cut != BkString::npos)
            cwd.resize(cut + 1);
        return ChangeDirectory(cwd);
    }
    BkString path = args[1];
    // The remaining words are joined with spaces, so a folder name with spaces needs no quotes.
    for (size_t i = 2; i < args.Count(); ++i)
        path += " " + args[i];
    return ChangeDirectory(path);
}

// Answers with a message and touches nothing on the disk; del and deltree below do the same.
BK_COMMAND(CmdRm, "rm", " ")
{
    std::printf(" You cannot delete files using Kovash shell\n");
    return 1;
}

BK_COMMAND(CmdDel, "del", " ")
{
    std::printf(" You cannot delete files using Kovash shell\n");
    return 1;
}

BK_COMMAND(CmdDeltree, "deltree", " ")
{
    std::printf(" You cannot delete directory using Kovash shell\n");
    return 1;
}
