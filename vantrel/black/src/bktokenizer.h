// The tokenizer of the engine's text files (command files, resource
// descriptions). The whole file is read at once; each NextLine returns the
// next line that holds at least one token. Blanks, tabs and commas separate
// tokens; double quotes and parentheses group text into one token (without
// the quotes or parentheses); '#' at the start of a token makes the rest of
// the line a comment.
#pragma once

#include "bktypes.h"

#include <vector>

class BkTokenizer {
public:
    static constexpr int kMaxTokens = 150;
    static constexpr int kMaxTokenLength = 255;  // longer tokens are cut
    static constexpr int kMaxLineCopy = 255;     // GetLine copies at most this many characters
    // The largest file read: command and description files are far smaller.
    static constexpr BkInt64 kMaxFileBytes = BkInt64(16) << 20;

    // Reads the whole file (opened in text mode). A file that does not open
    // leaves the tokenizer closed: every NextLine returns false. Only a
    // regular file of at most kMaxFileBytes is read: another (a FIFO, a
    // device, a folder, a larger file) is refused at once, never waited on,
    // with the line "<file> : not read (<why>)".
    explicit BkTokenizer(const char* fileName);
    // A tokenizer over bytes already in memory (copied); name is only kept.
    BkTokenizer(const char* name, const void* bytes, size_t size);
    virtual ~BkTokenizer() = default;
    BkTokenizer(const BkTokenizer&) = delete;
    BkTokenizer& operator=(const BkTokenizer&) = delete;

    // Reads the next line with at least one token; false at the end.
    bool NextLine();
    // Token text, or null when index >= the token count.
    const char* GetToken(int index) const;
    BkInt16 GetTokenCount() const { return m_tokenCount; }
    // Copies the raw text of the current line, up to its first carriage return
    // or line feed and at most 255 characters, NUL-terminated, into buffer
    // (at least 256 bytes).
    void GetLine(char* buffer) const;
    // The whole raw text of the current line, up to its line feed (carriage
    // returns and any other bytes included).
    BkString GetRawLine() const;

    bool IsOpened() const { return m_opened; }
    // Why an existing file was not read; empty when it was, or when there is
    // no such file.
    const BkString& GetRefusal() const { return m_refusal; }
    // 1 after loading; +1 for every line consumed, empty and comment lines included.
    BkInt32 GetLineCounter() const { return m_lineCounter; }
    const BkString& GetFileName() const { return m_fileName; }

private:
    void Load(const void* bytes, size_t size);
    bool AtLineEnd() const;
    void SkipSeparators();
    void SkipToLineFeed();
    void ReadToken();

    std::vector<BkString> m_tokens;
    BkInt16 m_tokenCount = 0;
    BkInt32 m_lineCounter = 0;
    std::vector<char> m_buffer;
    size_t m_cursor = 0;
    size_t m_lineStart = 0;
    char m_terminator = ' ';
    char m_pendingTerminator = 0;
    BkString m_fileName;
    BkString m_refusal;
    bool m_opened = false;
};
