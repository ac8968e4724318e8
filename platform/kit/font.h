// Fonts of the 2D toolkit: a metrics file and a bitmap with its mask, laid
// out in the toolkit's user space (y up) at a given text height.
//
// Files of the font `name`, under the font path: `<name>.met` (metrics, text),
// `<name>.bmp` (the glyphs' colour) and the mask bitmap, whose name has "m"
// put before the file name (`fonts\t12` -> `fonts\mt12.bmp`), giving each
// pixel's coverage. The font's texture takes its colour from the first and
// its alpha from the mask's intensity.
//
// Layout is deterministic: a line's box is `height` high; glyphs are scaled by
// height / line height (pixels); the baseline lies (line height - ascent)
// scaled above the box's bottom. Flowing a string into a box breaks lines at
// "\n", and wraps at spaces (a word wider than the box is broken between two
// characters); spaces where a line wraps are not drawn. Lines fill the box
// from its top down; a line whose box would reach below the box's bottom is
// not laid out. Characters without a glyph take no room.
#pragma once

#include "kit/fontmetrics.h"
#include "kit/memory.h"
#include "kit/types.h"

#include <cstdint>
#include <vector>

namespace kit {

class Brush;
class Texture;

// Justifications of a flowed string.
enum class Justify : int32_t { Left = 0, Centre = 1, Right = 2 };

// A rectangle of the toolkit's user space: (x, y) its bottom-left corner.
struct Rect2d {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

// One glyph placed by a layout: its quad (x0, y0 bottom-left, x1, y1
// top-right, user space) and texture coordinates (u0, v0 the top-left of its
// cell, u1, v1 the bottom-right; v grows downwards in the bitmap).
struct PlacedGlyph {
    uint8_t code = 0;
    int32_t line = 0;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
};

// The font path: the folder (with or without its closing separator) fonts
// are read from; empty reads names as given.
void SetFontPath(const char* path);
const char* FontPath();

class Font : public Allocated {
public:
    // Reads `name` from the font path; null (with one reported line) when a
    // file is missing or damaged, or the bitmaps' size is not the metrics'.
    static Font* Read(const char* name);
    // A font on metrics alone, without a texture (for layout).
    static Font* Create(const FontMetrics& metrics);
    void Destroy();

    const FontMetrics& Metrics() const { return m_metrics; }
    Texture* GetTexture() const { return m_texture; }

    // Width of one line of text at a height (up to the first "\n").
    float StringWidth(const char* text, float height) const;

    // Lays `text` out as lines from `anchor` (the first line's bottom-left
    // corner), each "\n" starting the next line one height lower; appends the
    // glyphs to `out`.
    void LayoutShow(const char* text, float height, const V2d& anchor, std::vector<PlacedGlyph>* out) const;
    // Flows `text` into `box`; appends the glyphs to `out` and answers the
    // first character that was not laid out (the terminating NUL when all
    // were).
    const char* LayoutFlow(const char* text, float height, const Rect2d& box, Justify justify,
                           std::vector<PlacedGlyph>* out) const;

    // Draw through the 2D toolkit with the brush's colours (each glyph takes
    // the brush's four corner colours) and the font's texture. Show answers
    // false when nothing could be drawn; Flow answers as LayoutFlow.
    bool Show(const char* text, float height, const V2d& anchor, Brush* brush) const;
    const char* Flow(const char* text, float height, const Rect2d& box, Justify justify, Brush* brush) const;

private:
    Font() = default;
    ~Font() = default;
    void PlaceLine(const char* begin, const char* end, float x, float bottom, float scale, int32_t line,
                   std::vector<PlacedGlyph>* out) const;
    float Advance(uint8_t code, float scale) const;

    FontMetrics m_metrics;
    Texture* m_texture = nullptr;
};

}  // namespace kit
