// The developer shell: the console the program was started from. Once per
// frame the application asks it for a finished line, without ever waiting.
// Typed input goes through a line editor (insert and overwrite, cursor keys,
// Home and End, a ring of recent lines, Tab completion of command names);
// when the console is not a terminal, complete lines are taken as they come,
// one per poll, and handled as if typed.
#pragma once

#include "bktypes.h"

#include <vector>

namespace host {
class Console;
}

class BkShell {
public:
    virtual ~BkShell() = default;
    virtual BkInt32 Init(BkInt32 first, BkInt32 second) { return 1; }
    virtual void Write(const char* text) = 0;
    // 1 when a line was finished (copied into out, which holds kLineSize
    // bytes), 0 otherwise. Never waits.
    virtual BkInt32 PollLine(char* out) = 0;
    // 1 when no line will come any more: the input is not a terminal and it
    // has ended, every line of it taken (a terminal's input never ends).
    virtual BkInt32 InputEnded() { return 0; }
    virtual void SetHistorySize(BkInt32 size) = 0;
    virtual BkInt32 GetHistorySize() = 0;
    virtual const BkString& HistoryPrevious() = 0;
    virtual const BkString& HistoryNext() = 0;
    // Stores a line at the write position; returns the new write position.
    virtual BkInt32 AddToHistory(const char* line) = 0;

    static constexpr int kLineSize = 1024;  // 1023 characters and the terminating zero

    // The process's shell (null before the shell start function ran).
    static BkShell* Instance();
    // Replaces the process's shell (tests); returns the previous one. The
    // caller keeps ownership of both.
    static BkShell* SetInstance(BkShell* shell);
};

class BkConsoleShell : public BkShell {
public:
    static constexpr int kDefaultHistorySize = 20;

    // A shell on the given console; the process's console when null.
    explicit BkConsoleShell(host::Console* console = nullptr);

    // Opens the console (raw input when it is a terminal) and makes standard
    // output and error unbuffered.
    BkInt32 Init(BkInt32 first, BkInt32 second) override;
    void Write(const char* text) override;
    BkInt32 PollLine(char* out) override;
    BkInt32 InputEnded() override;
    void SetHistorySize(BkInt32 size) override;
    BkInt32 GetHistorySize() override { return m_historySize; }
    const BkString& HistoryPrevious() override;
    const BkString& HistoryNext() override;
    BkInt32 AddToHistory(const char* line) override;

    // Editor state, for tests.
    const char* Line() const { return m_line; }
    BkInt32 Cursor() const { return m_cursor; }
    BkInt32 InsertMode() const { return m_insert; }
    BkInt32 WritePosition() const { return m_writePosition; }
    BkInt32 BrowsePosition() const { return m_browsePosition; }

private:
    void Print(const char* text);
    void PrintChar(char c);
    void PrintRepeat(char c, int count);
    void SetLine(const char* text);
    BkInt32 FinishLine(char* out);
    BkInt32 TakeLine(char* out);
    BkInt32 HandleKey(int key, char* out);
    void HandleExtendedKey(int code);

    host::Console* m_console;
    BkInt32 m_insert = 1;
    char m_line[kLineSize] = {};
    BkInt32 m_cursor = 0;
    BkInt32 m_end = 0;
    std::vector<BkString> m_history;
    BkInt32 m_historySize = kDefaultHistorySize;
    BkInt32 m_writePosition = 0;
    BkInt32 m_browsePosition = 0;
};

// The shell start function: with first == 0, creates the console shell as
// the process's shell and initialises it with (0, 0); otherwise initialises
// the existing shell with both arguments.
BkInt32 BkShellStart(BkInt32 first, BkInt32 second);
// The application's poll: PollLine on the process's shell (0 without one).
BkInt32 BkShellPollLine(char* out);
// InputEnded of the process's shell (0 without one).
BkInt32 BkShellInputEnded();
