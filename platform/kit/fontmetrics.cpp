/*
 * Converts font metrics between their text form and the FontMetrics structure. Parsing pulls one
 * significant line at a time, split into words that point into the caller's text, and checks each
 * number against its range as it is converted. The header lines must come in a fixed order, since
 * later ranges depend on earlier values: the glyph cells are checked against the bitmap size. The
 * first error is reported and ends the parse. Formatting writes the same lines back into one
 * allocated buffer.
 */
#include "kit/fontmetrics.h"

#include "kit/engine.h"
#include "kit/memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kit {

namespace {

// The longest line, a glyph's, has the keyword and eight numbers.
constexpr int kMaxFields = 9;
constexpr int kMaxLineBytes = 256;

// One line split into at most kMaxFields words.
struct MetLine {
    // Words are not NUL-terminated: each is valid only with its length, and only while the parsed
    // text lives.
    const char* words[kMaxFields];
    size_t lengths[kMaxFields];
    int count = 0;
    bool tooMany = false;
};

bool MetWordIs(const MetLine& l, int i, const char* word)
{
    // Equal lengths are required first, so the comparison stays inside the word and a mere prefix
    // does not match.
    return i < l.count && l.lengths[i] == std::strlen(word) && std::memcmp(l.words[i], word, l.lengths[i]) == 0;
}

// A decimal integer of at most nine digits, optionally negative, in [lo, hi].
bool MetNumber(const MetLine& l, int i, int32_t lo, int32_t hi, int32_t* out)
{
    if (i >= l.count)
        return false;
    const char* p = l.words[i];
    size_t n = l.lengths[i];
    bool negative = n > 0 && *p == '-';
    if (negative) {
        ++p;
        --n;
    }
    // Nine digits reach at most 999999999, which fits int32_t, so the accumulation below cannot
    // overflow. A lone "-" has no digits left and fails here.
    if (n == 0 || n > 9)
        return false;
    int32_t v = 0;
    for (size_t k = 0; k < n; ++k) {
        if (p[k] < '0' || p[k] > '9')
            return false;
        v = v * 10 + (p[k] - '0');
    }
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

class MetParser {
public:
    MetParser(const char* text, size_t size, const char* what) : m_p(text), m_end(text + size), m_what(what) {}

    // The next line that is neither blank nor a comment; false at the end.
    bool Next(MetLine* line)
    {
        while (m_p < m_end) {
            const char* start = m_p;
            while (m_p < m_end && *m_p != '\n')
                ++m_p;
            const char* stop = m_p;
            if (m_p < m_end)
                ++m_p;
            // Blank and comment lines count too, so reported numbers match the file.
            ++m_line;
            if (stop > start && stop[-1] == '\r')
                --stop;
            // Returns true without filling the line, which still holds the previous words: callers
            // must ask LineTooLong() before using it.
            if (stop - start > kMaxLineBytes) {
                m_long = true;
                return true;
            }
            m_long = false;
            *line = MetLine();
            for (const char* q = start; q < stop;) {
                while (q < stop && (*q == ' ' || *q == '\t'))
                    ++q;
                // A '#' opens a comment only where a word would start; "a#b" is one word.
                if (q == stop || *q == '#')
                    break;
                const char* w = q;
                while (q < stop && *q != ' ' && *q != '\t')
                    ++q;
                // Reached only when a tenth word starts, so trailing blanks or a comment after
                // nine words are fine.
                if (line->count == kMaxFields) {
                    line->tooMany = true;
                    break;
                }
                line->words[line->count] = w;
                line->lengths[line->count] = size_t(q - w);
                ++line->count;
            }
            if (line->count || line->tooMany)
                return true;
        }
        return false;
    }

    bool LineTooLong() const { return m_long; }

    bool Error(const char* text)
    {
        ReportError("font metrics \"%s\", line %d: %s", m_what, m_line, text);
        return false;
    }
    bool ErrorAtEnd(const char* text)
    {
        ReportError("font metrics \"%s\": %s", m_what, text);
        return false;
    }

private:
    const char* m_p;
    const char* m_end;
    const char* m_what;
    int m_line = 0;
    bool m_long = false;
};

}  // namespace

bool ParseFontMetrics(const char* text, size_t size, FontMetrics* out, const char* what)
{
    if (!what)
        what = "";
    // Null text is then handled as an empty file, and ends in that error.
    if (!text)
        size = 0;
    MetParser parser(text, size, what);
    FontMetrics m;
    MetLine line;
    auto next = [&](const char* expected) {
        if (!parser.Next(&line))
            return parser.ErrorAtEnd(expected);
        if (parser.LineTooLong())
            return parser.Error("line too long");
        if (line.tooMany)
            return parser.Error("too many fields");
        return true;
    };

    int32_t version;
    if (!next("empty file"))
        return false;
    if (!MetWordIs(line, 0, "kitfont") || line.count != 2 ||
        !MetNumber(line, 1, 0, 1000000, &version))
        return parser.Error("not a kit font metrics file");
    if (version != 1)
        return parser.Error("unsupported version");

    if (!next("no line metrics"))
        return false;
    // The operands run left to right, so the height is already stored when it serves as the
    // ascent's upper bound.
    if (!MetWordIs(line, 0, "line") || line.count != 3 ||
        !MetNumber(line, 1, 1, kFontMaxLineHeight, &m.lineHeight) ||
        !MetNumber(line, 2, 0, m.lineHeight, &m.ascent))
        return parser.Error("expected \"line <height 1-4096> <ascent 0-height>\"");

    if (!next("no bitmap size"))
        return false;
    if (!MetWordIs(line, 0, "bitmap") || line.count != 3 ||
        !MetNumber(line, 1, 1, kFontMaxBitmapSide, &m.bitmapWidth) ||
        !MetNumber(line, 2, 1, kFontMaxBitmapSide, &m.bitmapHeight))
        return parser.Error("expected \"bitmap <width> <height>\" (1-16384)");

    int32_t count;
    if (!next("no glyph count"))
        return false;
    if (!MetWordIs(line, 0, "glyphs") || line.count != 2 || !MetNumber(line, 1, 0, 256, &count))
        return parser.Error("expected \"glyphs <count 0-256>\"");

    for (int32_t i = 0; i < count; ++i) {
        if (!parser.Next(&line)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d glyphs announced, %d found", count, i);
            return parser.ErrorAtEnd(buf);
        }
        if (parser.LineTooLong())
            return parser.Error("line too long");
        int32_t code;
        GlyphMetrics g;
        // Width and height are bounded by what remains beyond x and y: in a bitmap 512 wide, x =
        // 500 allows w up to 12. Empty cells pass, as a space needs only its advance.
        if (line.tooMany || !MetWordIs(line, 0, "glyph") || line.count != 9 || !MetNumber(line, 1, 0, 255, &code) ||
            !MetNumber(line, 2, 0, m.bitmapWidth, &g.x) || !MetNumber(line, 3, 0, m.bitmapHeight, &g.y) ||
            !MetNumber(line, 4, 0, m.bitmapWidth - g.x, &g.w) || !MetNumber(line, 5, 0, m.bitmapHeight - g.y, &g.h) ||
            !MetNumber(line, 6, -kFontMaxLineHeight, kFontMaxLineHeight, &g.left) ||
            !MetNumber(line, 7, -kFontMaxLineHeight, kFontMaxLineHeight, &g.top) ||
            !MetNumber(line, 8, 0, kFontMaxLineHeight, &g.advance))
            return parser.Error(
                "expected \"glyph <code 0-255> <x> <y> <w> <h> <left> <top> <advance>\" with the cell inside the "
                "bitmap");
        // With duplicates refused, the announced count equals the number of glyphs present.
        if (m.glyphs[code].present)
            return parser.Error("glyph code given twice");
        g.present = true;
        m.glyphs[code] = g;
    }
    // The result is built in a local and copied out last, so a failed parse leaves the caller's
    // structure untouched.
    m.glyphCount = count;
    if (parser.Next(&line))
        return parser.Error("more glyphs than announced");
    *out = m;
    return true;
}

bool FormatFontMetrics(const FontMetrics& m, char** text, size_t* size)
{
    *text = nullptr;
    *size = 0;
    // A glyph line takes at most 94 characters even with seven full-range numbers of 11 characters
    // each, and the header at most 81, so neither can be cut off.
    const size_t capacity = 128 + 256 * 96;
    char* buf = static_cast<char*>(Malloc(capacity));
    if (!buf)
        return false;
    // Counted from the present flags, not taken from glyphCount, so the announced number matches
    // the lines written below.
    int glyphs = 0;
    for (const GlyphMetrics& g : m.glyphs)
        glyphs += g.present;
    size_t n = size_t(std::snprintf(buf, capacity, "kitfont 1\nline %d %d\nbitmap %d %d\nglyphs %d\n", m.lineHeight,
                                    m.ascent, m.bitmapWidth, m.bitmapHeight, glyphs));
    // Each line overwrites the terminator of the one before; the final size leaves the last
    // terminator out.
    for (int c = 0; c < 256; ++c) {
        const GlyphMetrics& g = m.glyphs[c];
        if (g.present)
            n += size_t(std::snprintf(buf + n, capacity - n, "glyph %d %d %d %d %d %d %d %d\n", c, g.x, g.y, g.w, g.h,
                                      g.left, g.top, g.advance));
    }
    *text = buf;
    *size = n;
    return true;
}

}  // namespace kit
