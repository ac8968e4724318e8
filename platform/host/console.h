// The developer console's input and output: the terminal the program was
// started from. When standard input is a terminal it is put in raw mode
// (no echo, no line buffering, reads that never wait) and its escape
// sequences are turned into the key codes of a key-at-a-time reader; the
// terminal's settings are restored at exit, on fatal signals and while the
// process is stopped. When standard input is not a terminal (a pipe or a
// file, as in scripted runs) it is a source of complete lines, read without
// waiting.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace host {

// Key codes as the line editor reads them: ordinary keys as their character,
// extended keys as a prefix followed by a second code.
namespace key {
constexpr int kFunction = 0;    // prefix of function keys (second code ignored by the editor)
constexpr int kExtended = 224;  // prefix of cursor and editing keys
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
// Second codes after kExtended.
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPageUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
// Second codes after kFunction: F1 to F10.
constexpr int kF1 = 59;
}  // namespace key

// Turns the bytes a terminal sends into key codes. An extended key always
// yields its prefix and its second code together. An escape sequence that is
// not complete yet waits for the next bytes; a lone Escape is delivered when
// the next byte shows it began no sequence. Raw NUL and 224 bytes are dropped,
// since they would read as key prefixes.
class KeyDecoder {
public:
    void Feed(const char* bytes, size_t count);
    bool Available() const { return !m_codes.empty(); }
    // The next key code, or -1 when none is waiting.
    int Next();
    void Reset();

private:
    void Decode();
    // Decodes the escape sequence at the start of m_pending. Returns the
    // number of bytes it used, or 0 when it is not complete yet.
    size_t DecodeEscape();
    void PushExtended(int prefix, int code);

    std::string m_pending;
    std::deque<int> m_codes;
};

// Cuts a byte stream into lines at line feeds. A line longer than the limit
// keeps only limit + 1 bytes (so a reader can tell it was too long) and the
// rest of it is dropped. After End, a last line without a line feed is still
// a line.
class LineSplitter {
public:
    explicit LineSplitter(size_t limit = 4096) : m_limit(limit) {}
    void Feed(const char* bytes, size_t count);
    void End();
    bool Ended() const { return m_ended; }
    bool HasLine() const { return !m_lines.empty(); }
    bool Next(std::string& line);

private:
    size_t m_limit;
    std::string m_pending;
    bool m_overlong = false;
    bool m_ended = false;
    std::deque<std::string> m_lines;
};

class Console {
public:
    Console() = default;
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Opens the console on standard input and output.
    bool Open();
    // Opens the console on the given descriptors (tests give a pseudo-terminal
    // or a pipe). The descriptors stay owned by the caller. An input
    // descriptor that is not open is an input that has already ended.
    bool Open(int inputFd, int outputFd);
    // Restores the terminal; the console can be opened again.
    void Close();
    bool IsOpen() const { return m_open; }
    bool IsTerminal() const { return m_terminal; }

    // Terminal input: whether a key is waiting, and the next key code (-1 when
    // none). Neither waits.
    bool KeyAvailable();
    int ReadKey();

    // Line input (not a terminal): the next complete line, without its line
    // feed, if one has arrived. Never waits. Lines longer than 4096 bytes
    // come back cut to 4097 bytes.
    bool ReadLine(std::string& line);
    bool InputEnded() const { return m_lines.Ended() && !m_lines.HasLine(); }

    // Writes to the console's output.
    void Write(const char* text, size_t count);

private:
    void Pump();

    bool m_open = false;
    bool m_terminal = false;
    int m_in = -1;
    int m_out = -1;
    KeyDecoder m_keys;
    LineSplitter m_lines;
};

// The process's console (not opened until someone opens it).
Console& GetConsole();

}  // namespace host
