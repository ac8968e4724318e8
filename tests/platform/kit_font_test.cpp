// Fonts: the metrics reader and the text layout (line breaks, justification
// and glyph positions).
#include "kit/font.h"
#include "kit/fontmetrics.h"

#include "kit_testutil.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using kittest::Errors;

// A monospaced font: line height 20 px, ascent 16; every printable glyph
// advances 10 px and has an 8 x 12 cell one pixel right of the pen whose top
// is 12 px above the baseline. The space has no cell.
kit::FontMetrics MonoMetrics()
{
    kit::FontMetrics m;
    m.lineHeight = 20;
    m.ascent = 16;
    m.bitmapWidth = 160;
    m.bitmapHeight = 240;
    for (int c = 32; c < 127; ++c) {
        kit::GlyphMetrics& g = m.glyphs[c];
        g.present = true;
        g.advance = 10;
        if (c != ' ') {
            g.x = ((c - 32) % 16) * 10;
            g.y = ((c - 32) / 16) * 20;
            g.w = 8;
            g.h = 12;
            g.left = 1;
            g.top = 12;
        }
        ++m.glyphCount;
    }
    return m;
}

struct Line {
    std::string text;
    float x = 0;       // left of the first glyph's pen position
    float bottom = 0;  // the line box's bottom
};

// Rebuilds the laid-out lines from the glyphs (with the mono metrics: pen =
// x0 - left; bottom = y1 - top - (lineHeight - ascent), in height units).
std::vector<Line> Lines(const std::vector<kit::PlacedGlyph>& glyphs, float height)
{
    const float s = height / 20.0f;
    std::vector<Line> lines;
    for (const kit::PlacedGlyph& g : glyphs) {
        if (int(lines.size()) <= g.line)
            lines.resize(size_t(g.line) + 1);
        Line& l = lines[size_t(g.line)];
        if (l.text.empty()) {
            l.x = g.x0 - 1 * s;
            l.bottom = g.y1 - 12 * s - 4 * s;
        }
        l.text += char(g.code);
    }
    return lines;
}

class KitFontTest : public kittest::KitTest {};

TEST_F(KitFontTest, MetricsRoundTrip)
{
    kit::FontMetrics m = MonoMetrics();
    char* text;
    size_t size;
    ASSERT_TRUE(kit::FormatFontMetrics(m, &text, &size));
    kit::FontMetrics back;
    ASSERT_TRUE(kit::ParseFontMetrics(text, size, &back, "mono"));
    kit::Free(text);
    EXPECT_EQ(back.lineHeight, 20);
    EXPECT_EQ(back.ascent, 16);
    EXPECT_EQ(back.glyphCount, 95);
    EXPECT_FALSE(back.glyphs[31].present);
    EXPECT_EQ(back.glyphs['A'].x, m.glyphs['A'].x);
    EXPECT_EQ(back.glyphs['A'].y, m.glyphs['A'].y);
    EXPECT_EQ(back.glyphs['A'].top, 12);
    EXPECT_EQ(back.glyphs[' '].w, 0);

    // Comments, blank lines, CRs and negative bearings are read.
    const char* hand = "# a font\r\nkitfont 1\r\n\r\nline 10 8\nbitmap 16 16 # size\n  glyphs 1\n"
                       "glyph 255 15 0 1 16 -2 -1 0\n";
    ASSERT_TRUE(kit::ParseFontMetrics(hand, std::strlen(hand), &back, "hand"));
    EXPECT_TRUE(back.glyphs[255].present);
    EXPECT_EQ(back.glyphs[255].left, -2);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KitFontTest, MetricsRefuseMalformedFiles)
{
    const std::string head = "kitfont 1\nline 20 16\nbitmap 64 64\n";
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "font metrics \"bad\": empty file"},
        {"font 1\n", "font metrics \"bad\", line 1: not a kit font metrics file"},
        {"kitfont 2\n", "font metrics \"bad\", line 1: unsupported version"},
        {"kitfont 1\nline 20 21\n", "font metrics \"bad\", line 2: expected \"line <height 1-4096> <ascent 0-height>\""},
        {"kitfont 1\nline 0 0\n", "font metrics \"bad\", line 2: expected \"line <height 1-4096> <ascent 0-height>\""},
        {"kitfont 1\nline 20 16\nbitmap 64 99999\n",
         "font metrics \"bad\", line 3: expected \"bitmap <width> <height>\" (1-16384)"},
        {head + "glyphs 257\n", "font metrics \"bad\", line 4: expected \"glyphs <count 0-256>\""},
        {head + "glyphs 2\nglyph 65 0 0 8 8 0 8 9\n", "font metrics \"bad\": 2 glyphs announced, 1 found"},
        {head + "glyphs 1\nglyph 65 0 0 8 8 0 8 9\nglyph 66 0 0 8 8 0 8 9\n",
         "font metrics \"bad\", line 6: more glyphs than announced"},
        {head + "glyphs 2\nglyph 65 0 0 8 8 0 8 9\nglyph 65 0 0 8 8 0 8 9\n",
         "font metrics \"bad\", line 6: glyph code given twice"},
        {head + "glyphs 1\nglyph 65 60 0 8 8 0 8 9\n", nullptr},   // cell past the right edge
        {head + "glyphs 1\nglyph 256 0 0 8 8 0 8 9\n", nullptr},   // code out of range
        {head + "glyphs 1\nglyph 65 0 0 8 8 0 8 -1\n", nullptr},   // negative advance
        {head + "glyphs 1\nglyph 65 0 0 8 8 0 8 9 1\n", nullptr},  // a field too many
        {head + "glyphs 1\nglyph 65 0 0 8 8 0 8 x9\n", nullptr},
        {head + "glyphs 1\nglyph 65 0 0 8 8 0 8 99999999999\n", nullptr},
        {head + "glyphs 1\nglyph" + std::string(300, ' ') + "65\n", "font metrics \"bad\", line 5: line too long"},
    };
    for (const Case& c : cases) {
        Errors().clear();
        kit::FontMetrics m;
        EXPECT_FALSE(kit::ParseFontMetrics(c.text.data(), c.text.size(), &m, "bad")) << c.text;
        ASSERT_EQ(Errors().size(), 1u) << c.text;
        if (c.error)
            EXPECT_EQ(Errors()[0], c.error);
        else
            EXPECT_EQ(Errors()[0].rfind("font metrics \"bad\", line 5: expected \"glyph", 0), 0u) << Errors()[0];
    }
    Errors().clear();
}

TEST_F(KitFontTest, ShowPlacesGlyphsOnTheBaseline)
{
    kit::Font* font = kit::Font::Create(MonoMetrics());
    ASSERT_NE(font, nullptr);
    std::vector<kit::PlacedGlyph> glyphs;
    // Height 0.2: scale 0.01 a pixel. The baseline is 4 px above the bottom.
    font->LayoutShow("A B\nC", 0.2f, {0.5f, 0.3f}, &glyphs);
    ASSERT_EQ(glyphs.size(), 3u);  // the space has no cell
    const kit::PlacedGlyph& a = glyphs[0];
    EXPECT_EQ(a.code, 'A');
    EXPECT_FLOAT_EQ(a.x0, 0.51f);
    EXPECT_FLOAT_EQ(a.x1, 0.59f);
    EXPECT_FLOAT_EQ(a.y0, 0.34f);
    EXPECT_FLOAT_EQ(a.y1, 0.46f);
    EXPECT_FLOAT_EQ(a.u0, 10.0f / 160);  // 'A' is cell 33: column 1, row 2
    EXPECT_FLOAT_EQ(a.v0, 40.0f / 240);
    EXPECT_FLOAT_EQ(a.u1, 18.0f / 160);
    EXPECT_FLOAT_EQ(a.v1, 52.0f / 240);
    EXPECT_FLOAT_EQ(glyphs[1].x0, 0.71f);  // after two advances
    EXPECT_EQ(glyphs[2].line, 1);
    EXPECT_FLOAT_EQ(glyphs[2].x0, 0.51f);
    EXPECT_FLOAT_EQ(glyphs[2].y0, 0.14f);  // one height lower
    EXPECT_FLOAT_EQ(font->StringWidth("AB C\nDEF", 0.2f), 0.4f);
    font->Destroy();
}

TEST_F(KitFontTest, FlowBreaksLinesAndJustifies)
{
    kit::Font* font = kit::Font::Create(MonoMetrics());
    ASSERT_NE(font, nullptr);
    // Height 0.1: each character 0.05 wide. The box's bottom-left corner is
    // (0.1, 0.2); it is `columns` characters wide less `narrower` text heights,
    // and `rows` lines high less `lower` text heights.
    constexpr float kH = 0.1f;
    constexpr float kChar = 0.05f;
    using J = kit::Justify;
    struct Case {
        const char* text;
        J justify;
        std::vector<std::string> lines;
        std::vector<float> xs;  // the first pen position of each line, from the box's left side
        size_t rest;            // characters not laid out
        int columns = 7;
        int rows = 3;
        float narrower = 0.0f;
        float lower = 0.0f;
    } cases[] = {
        {"one two three", J::Left, {"onetwo", "three"}, {0.0f, 0.0f}, 0},
        {"one two three", J::Centre, {"onetwo", "three"}, {0.0f, 0.05f}, 0},
        {"one two three", J::Right, {"onetwo", "three"}, {0.0f, 0.1f}, 0},
        // Exactly seven characters fit; the space that overflows is dropped.
        {"abcdefg hij", J::Left, {"abcdefg", "hij"}, {0.0f, 0.0f}, 0},
        // A word longer than the box is broken between characters.
        {"abcdefghijk", J::Right, {"abcdefg", "hijk"}, {0.0f, 0.15f}, 0},
        // Explicit breaks, an empty line, spaces kept inside a line.
        {"a\n\nb  c", J::Left, {"a", "", "bc"}, {0.0f, 0.0f, 0.0f}, 0},
        // A fourth line does not fit: the rest is answered.
        {"aa bb cc dd ee ff gg hh", J::Left, {"aabb", "ccdd", "eeff"}, {0.0f, 0.0f, 0.0f}, 5},
        {"aaaa bbbb cccc dddd", J::Left, {"aaaa", "bbbb", "cccc"}, {0.0f, 0.0f, 0.0f}, 4},
        // The spaces before a wrap are neither drawn nor measured, whichever
        // way the line wraps: at the space that overflows or at the last one.
        {"ab  cd", J::Right, {"ab", "cd"}, {0.05f, 0.05f}, 0, 3},
        {"ab  cd", J::Centre, {"ab", "cd"}, {0.025f, 0.025f}, 0, 3},
        {"ab   cdef", J::Right, {"ab", "cdef"}, {0.1f, 0.0f}, 0, 4},
        {"ab  cdef", J::Right, {"ab", "cdef"}, {0.15f, 0.05f}, 0, 5},
        // The spaces that wrap end the line before a "\n", which then adds no line.
        {"abc  \nd", J::Left, {"abc", "d"}, {0.0f, 0.0f}, 0, 3},
        // Spaces before a "\n" or at the end are kept: they did not wrap.
        {"ab \ncd", J::Right, {"ab", "cd"}, {0.05f, 0.1f}, 0, 4},
        // A leading space before a word wider than the box stays with the
        // word's start: no empty line.
        {" abcdef", J::Left, {"ab", "cde", "f"}, {0.05f, 0.0f, 0.0f}, 0, 3},
        // Leading spaces of a paragraph are kept; those of a wrapped line are not.
        {"  ab cd", J::Left, {"ab", "cd"}, {0.1f, 0.0f}, 0, 4},
        // Spaces alone wider than the box wrap to an empty line.
        {"     ab", J::Left, {"", "ab"}, {0.0f, 0.0f}, 0, 3},
        // One glyph wider than the box goes alone.
        {"abc", J::Left, {"a", "b"}, {0.0f, 0.0f}, 1, 0, 2},
        // The fit is exact to a ten-thousandth of the height: a box short by
        // more than that loses the last character or line.
        {"abcdefg", J::Left, {"abcdefg"}, {0.0f}, 0, 7, 1, 0.00005f, 0.00005f},
        {"abcdefg", J::Left, {"abcdef", "g"}, {0.0f, 0.0f}, 0, 7, 2, 0.0005f},
        {"ab\ncd", J::Left, {"ab"}, {0.0f}, 2, 7, 2, 0.0f, 0.0005f},
    };
    for (const Case& c : cases) {
        const kit::Rect2d box{0.1f, 0.2f, kChar * float(c.columns) - c.narrower * kH,
                              kH * float(c.rows) - c.lower * kH};
        std::vector<kit::PlacedGlyph> glyphs;
        const char* rest = font->LayoutFlow(c.text, kH, box, c.justify, &glyphs);
        EXPECT_EQ(std::strlen(rest), c.rest) << c.text;
        std::vector<Line> lines = Lines(glyphs, kH);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The letters of the line, without the spaces (they have no cell).
            EXPECT_EQ(lines[i].text, c.lines[i]) << c.text << " line " << i;
            if (lines[i].text.empty())
                continue;
            EXPECT_NEAR(lines[i].x - box.x, c.xs[i], 1e-5f) << c.text << " line " << i;
            EXPECT_NEAR(lines[i].bottom, box.y + box.h - kH * float(i + 1), 1e-5f) << c.text << " line " << i;
        }
    }
    // Glyphs of a centred line keep their spacing.
    const kit::Rect2d box{0.1f, 0.2f, 0.35f, 0.3f};
    std::vector<kit::PlacedGlyph> glyphs;
    font->LayoutFlow("ab", kH, box, J::Centre, &glyphs);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_NEAR(glyphs[0].x0, 0.1f + 0.125f + 0.005f, 1e-5f);
    EXPECT_NEAR(glyphs[1].x0 - glyphs[0].x0, kChar, 1e-5f);

    // A box exactly one line high holds that line; a lower one holds none.
    glyphs.clear();
    const char* rest = font->LayoutFlow("hello", kH, {0.0f, 0.9f, 1.0f, 0.1f}, J::Left, &glyphs);
    EXPECT_EQ(*rest, '\0');
    EXPECT_EQ(glyphs.size(), 5u);
    glyphs.clear();
    rest = font->LayoutFlow("hello", kH, {0.0f, 0.9f, 1.0f, 0.09f}, J::Left, &glyphs);
    EXPECT_STREQ(rest, "hello");
    EXPECT_TRUE(glyphs.empty());
    font->Destroy();
}

}  // namespace
