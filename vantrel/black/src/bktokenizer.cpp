#include "bktokenizer.h"

#include "bkfile.h"

#include "bkcommand.h"
#include "bklink.h"

#include <cstdio>
#include <cstring>
#include <string>

BK_LINK_HOOK(bktokenizer)

namespace {

// Reads a command or description file through the pak-aware file layer in
// text mode: on disk a CR before LF is dropped; pak entries keep their bytes.
// Only a regular file of at most kMaxFileBytes is read; `why` says why an
// existing file was refused (empty when there is none).
bool ReadTextFile(const char* name, std::vector<char>& out, BkString& why)
{
    if (!name || !*name)
        return false;
    BkFileRecord* f = BkFOpenWhole(name, "rt", BkTokenizer::kMaxFileBytes, &why);
    if (!f)
        return false;
    out.clear();
    char chunk[65536];
    size_t got;
    while ((got = BkFRead(chunk, 1, sizeof(chunk), f)) > 0 && out.size() <= size_t(BkTokenizer::kMaxFileBytes))
        out.insert(out.end(), chunk, chunk + got);
    const bool failed = BkFError(f) != 0;
    BkFClose(f);
    if (out.size() > size_t(BkTokenizer::kMaxFileBytes))
        why = "larger than " + std::to_string(BkTokenizer::kMaxFileBytes) + " bytes";  // it grew meanwhile
    else if (failed)
        why = "it cannot be read";
    return why.empty();
}

}  // namespace

BkTokenizer::BkTokenizer(const char* fileName) : m_fileName(fileName ? fileName : "")
{
    std::vector<char> bytes;
    if (ReadTextFile(fileName, bytes, m_refusal))
        Load(bytes.data(), bytes.size());
    else if (!m_refusal.empty())
        std::printf("%s : not read (%s)\n", m_fileName.c_str(), m_refusal.c_str());
}

BkTokenizer::BkTokenizer(const char* name, const void* bytes, size_t size) : m_fileName(name ? name : "")
{
    Load(bytes, size);
}

void BkTokenizer::Load(const void* bytes, size_t size)
{
    m_buffer.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    m_cursor = 0;
    m_lineStart = 0;
    m_lineCounter = 1;
    m_tokenCount = 0;
    m_tokens.clear();
    m_tokens.reserve(kMaxTokens);
    m_opened = true;
}

bool BkTokenizer::AtLineEnd() const
{
    return m_cursor >= m_buffer.size() || m_buffer[m_cursor] == '\0' || m_buffer[m_cursor] == '\n';
}

void BkTokenizer::SkipSeparators()
{
    while (m_cursor < m_buffer.size()) {
        const char c = m_buffer[m_cursor];
        if (c != ' ' && c != '\t' && c != ',')
            break;
        ++m_cursor;
    }
}

void BkTokenizer::SkipToLineFeed()
{
    while (m_cursor < m_buffer.size() && m_buffer[m_cursor] != '\n')
        ++m_cursor;
}

// Reads one token at the cursor. The terminator chosen at its start decides
// which characters end it: a blank terminator ends at blanks, tabs, commas and
// '('; a double quote at the closing quote; ')' at the closing parenthesis or
// at a comma, after which the next token goes on inside the parentheses.
void BkTokenizer::ReadToken()
{
    const char first = m_buffer[m_cursor];
    if (m_pendingTerminator) {
        m_terminator = m_pendingTerminator;
        m_pendingTerminator = 0;
    } else if (first == '"') {
        m_terminator = '"';
        ++m_cursor;
    } else if (first == '(') {
        m_terminator = ')';
        ++m_cursor;
    } else {
        m_terminator = ' ';
    }
    ++m_tokenCount;
    BkString token;
    while (m_cursor < m_buffer.size()) {
        const char c = m_buffer[m_cursor];
        if (c == '\0' || c == '\n')
            break;
        if (c == '"') {
            if (m_terminator == '"') {
                ++m_cursor;
                break;
            }
        } else if (c == ')') {
            if (m_terminator == ')') {
                ++m_cursor;
                break;
            }
        } else if (c == ',') {
            if (m_terminator == ')') {
                m_pendingTerminator = ')';
                break;
            }
            if (m_terminator == ' ')
                break;
        } else if (c == ' ' || c == '\t' || c == '(') {
            if (m_terminator == ' ')
                break;
        }
        // Bytes past the length limit are read but not kept.
        if (token.size() < size_t(kMaxTokenLength))
            token.push_back(c);
        ++m_cursor;
    }
    m_tokens.push_back(std::move(token));
}

bool BkTokenizer::NextLine()
{
    if (!m_opened)
        return false;
    for (;;) {
        m_tokens.clear();
        m_tokenCount = 0;
        m_pendingTerminator = 0;
        m_lineStart = m_cursor;
        if (m_cursor >= m_buffer.size())
            return false;
        SkipSeparators();
        while (!AtLineEnd()) {
            if (m_tokenCount == kMaxTokens) {
                // More tokens than slots: the line keeps its first 149.
                m_tokens.pop_back();
                --m_tokenCount;
                SkipToLineFeed();
                break;
            }
            if (m_buffer[m_cursor] == '#') {
                SkipToLineFeed();
                break;
            }
            ReadToken();
            SkipSeparators();
        }
        ++m_lineCounter;
        if (m_cursor >= m_buffer.size())
            return m_tokenCount != 0;  // a last line without a line feed still counts
        ++m_cursor;                    // the line feed or NUL
        if (m_tokenCount != 0)
            return true;
    }
}

const char* BkTokenizer::GetToken(int index) const
{
    if (index < 0 || index >= m_tokenCount)
        return nullptr;
    return m_tokens[size_t(index)].c_str();
}

void BkTokenizer::GetLine(char* buffer) const
{
    size_t n = 0;
    for (size_t i = m_lineStart; i < m_buffer.size() && n < size_t(kMaxLineCopy); ++i) {
        const char c = m_buffer[i];
        if (c == '\r' || c == '\n' || c == '\0')
            break;
        buffer[n++] = c;
    }
    buffer[n] = '\0';
}

BkString BkTokenizer::GetRawLine() const
{
    size_t end = m_lineStart;
    while (end < m_buffer.size() && m_buffer[end] != '\n')
        ++end;
    return BkString(m_buffer.data() + m_lineStart, m_buffer.data() + end);
}

// ---------------------------------------------------------------------------
// The source command: runs a command file line by line, stopping at the first
// line the registry rejects.

namespace {

constexpr int kMaxSourceDepth = 16;
// The files one outermost `source` may run, itself and the nested ones: a
// file that sources itself twice would otherwise run 2^16 times.
constexpr int kMaxSourceRuns = 64;
int g_sourceDepth = 0;
int g_sourceRuns = 0;

struct SourceDepth {
    SourceDepth()
    {
        if (g_sourceDepth++ == 0)
            g_sourceRuns = 0;
        ++g_sourceRuns;
    }
    ~SourceDepth() { --g_sourceDepth; }
};

// A line that would not run as written: control bytes (binary data, a stray
// carriage return) or more characters than a command line holds.
const char* CheckRawLine(BkString raw)
{
    if (!raw.empty() && raw.back() == '\r')
        raw.pop_back();
    for (char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 32 && u != '\t') || u == 127)
            return "invalid character";
    }
    if (raw.size() > size_t(BkTokenizer::kMaxLineCopy))
        return "line too long";
    return nullptr;
}

}  // namespace

BK_COMMAND(CmdSource, "source", "source {string}: execute {string} commands file")
{
    if (args.Count() != 2)
        return 0;
    const char* file = args[1].c_str();
    if (g_sourceDepth >= kMaxSourceDepth) {
        std::printf("%s : command files nested more than %d deep, not run\n", file, kMaxSourceDepth);
        return 0;
    }
    if (g_sourceDepth > 0 && g_sourceRuns >= kMaxSourceRuns) {
        std::printf("%s : more than %d command files run from one, not run\n", file, kMaxSourceRuns);
        return 0;
    }
    BkTokenizer tokenizer(file);
    if (!tokenizer.IsOpened()) {
        if (tokenizer.GetRefusal().empty())  // else the tokenizer said why
            std::printf("file %s not found error\n", file);
        return 0;
    }
    SourceDepth depth;
    BkCommandRegistry* registry = BkCommandRegistry::Instance();
    char line[BkTokenizer::kMaxLineCopy + 1];
    while (tokenizer.NextLine()) {
        const BkInt32 lineNumber = tokenizer.GetLineCounter() - 1;
        if (const char* problem = CheckRawLine(tokenizer.GetRawLine())) {
            std::printf("%s : %s on line %d\n", file, problem, lineNumber);
            std::printf("%s : Syntax error on line %d\n", file, lineNumber);
            break;
        }
        tokenizer.GetLine(line);
        std::printf("%s\n", line);
        BkCommandArgs words(line);
        if (words.Count() == 0)
            continue;
        const BkInt32 result = registry ? registry->Execute(words) : 2;
        if (result == 2)
            std::printf("unknown cmd \n");
        if (result != 0) {
            std::printf("%s : Syntax error on line %d\n", file, lineNumber);
            break;
        }
    }
    return 1;
}
