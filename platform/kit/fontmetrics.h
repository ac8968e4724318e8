// Font metrics: the text file `<name>.met` of a kit font, which says where
// each glyph lies in the font's bitmap and how it sits on the line. The
// format (docs/kit.md) is ours; the font baker in tools/ writes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

constexpr int32_t kFontMaxLineHeight = 4096;
constexpr int32_t kFontMaxBitmapSide = 16384;

// One glyph, in pixels of the font's bitmap. (x, y) is the top-left corner of
// its cell (y down), w x h the cell's size; `left` is the distance from the
// pen to the cell's left edge, `top` from the baseline up to the cell's top
// edge; `advance` moves the pen to the next glyph.
struct GlyphMetrics {
    bool present = false;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t left = 0, top = 0, advance = 0;
};

struct FontMetrics {
    int32_t lineHeight = 0;  // pixels from one line to the next
    int32_t ascent = 0;      // pixels from the top of a line down to its baseline
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    int32_t glyphCount = 0;
    GlyphMetrics glyphs[256];  // by character code (the string's byte)
};

// Parses a metrics file held in memory. False, with one reported line naming
// `what` and the line number, on anything malformed or out of range.
bool ParseFontMetrics(const char* text, size_t size, FontMetrics* out, const char* what);
// The text of a metrics file (what ParseFontMetrics reads back).
bool FormatFontMetrics(const FontMetrics& metrics, char** text, size_t* size);  // free *text with kit::Free

}  // namespace kit
