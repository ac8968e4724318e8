// libFuzzer target: the kit's font metrics reader. Whatever it accepts is
// written back and read again, which must give the same metrics, and laid out
// in a box, where every glyph must stay inside the box.
#include "kit/engine.h"
#include "kit/font.h"
#include "kit/fontmetrics.h"

#include "fuzz_common.h"

#include <cstring>

namespace {

// All 256 slots are compared, absent glyphs included, so whatever a reader leaves in a slot it was
// given no glyph for must be the same after both reads.
bool SameMetrics(const kit::FontMetrics& a, const kit::FontMetrics& b)
{
    if (a.lineHeight != b.lineHeight || a.ascent != b.ascent || a.bitmapWidth != b.bitmapWidth ||
        a.bitmapHeight != b.bitmapHeight || a.glyphCount != b.glyphCount)
        return false;
    for (int c = 0; c < 256; ++c) {
        const kit::GlyphMetrics &g = a.glyphs[c], &h = b.glyphs[c];
        if (g.present != h.present || g.x != h.x || g.y != h.y || g.w != h.w || g.h != h.h || g.left != h.left ||
            g.top != h.top || g.advance != h.advance)
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> FuzzSeeds()
{
    // The second text covers what the first lacks: a comment line, CRLF line ends, negative values
    // and the highest code, 255.
    return {
        "kitfont 1\nline 20 16\nbitmap 64 32\nglyphs 3\n"
        "glyph 32 0 0 0 0 0 0 6\nglyph 65 1 1 10 12 0 12 11\nglyph 233 12 1 9 14 1 14 10\n",
        "# comment\r\nkitfont 1\r\nline 8 8\r\nbitmap 8 8\r\nglyphs 1\r\nglyph 255 7 0 1 8 -2 -1 0\r\n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kit::SetErrorHandler(nullptr);
    kit::FontMetrics m;
    if (!kit::ParseFontMetrics(reinterpret_cast<const char*>(data), size, &m, "fuzz"))
        return 0;
    char* text;
    size_t length;
    if (!kit::FormatFontMetrics(m, &text, &length))
        fuzz::Fail("accepted metrics do not format");
    kit::FontMetrics back;
    bool same = kit::ParseFontMetrics(text, length, &back, "again") && SameMetrics(m, back);
    // The comparison is already held in `same`, so the text can go before the check.
    kit::Free(text);
    if (!same)
        fuzz::Fail("written metrics do not read back the same");

    kit::Font* font = kit::Font::Create(m);
    if (!font)
        fuzz::Fail("accepted metrics make no font");
    // Every code once, with spaces and line breaks, into a small box.
    char all[3 * 256 + 1];
    // 255 codes, 36 spaces (255 / 7) and 5 line breaks (255 / 50) make 296 characters, well inside
    // the array with the terminator.
    size_t n = 0;
    // Starts at 1 because a zero byte would end the text early.
    for (int c = 1; c < 256; ++c) {
        all[n++] = char(c);
        if (c % 7 == 0)
            all[n++] = ' ';
        if (c % 50 == 0)
            all[n++] = '\n';
    }
    all[n] = '\0';
    std::vector<kit::PlacedGlyph> glyphs;
    const kit::Rect2d box{0.0f, 0.0f, 0.5f, 0.5f};
    const char* rest = font->LayoutFlow(all, 0.05f, box, kit::Justify::Centre, &glyphs);
    // A rest at `all + n` points at the terminator and is allowed: nothing was left over.
    if (!rest || rest < all || rest > all + n)
        fuzz::Fail("the flow's rest is outside the text");
    // A box 0.5 high holds ten lines of 0.05, so valid line numbers are 0 to 9.
    for (const kit::PlacedGlyph& g : glyphs)
        if (g.line < 0 || g.line >= 10 || g.u0 < 0.0f || g.u1 > 1.0f || g.v0 < 0.0f || g.v1 > 1.0f)
            fuzz::Fail("a glyph left its line range or its bitmap");
    font->Destroy();
    return 0;
}
