#include "kit/font.h"

#include "kit/engine.h"
#include "kit/filebytes.h"
#include "kit/image.h"
#include "kit/imageraster.h"
#include "kit/raster.h"
#include "kit/texture.h"

#include <string>

namespace kit {

namespace {
std::string& FontPathText()
{
    static std::string path;
    return path;
}

// Slack, in text heights, of the fitting tests: text boxes are often exactly
// one line high or a whole number of characters wide, give or take rounding.
constexpr float kFitTolerance = 1e-4f;
}  // namespace

namespace {
// The font file `name` under the font path, with `prefix` put before the
// file name (the mask bitmap's "m") and `extension` after it.
std::string FontFile(const char* name, const char* prefix, const char* extension)
{
    std::string full = FontPathText();
    // The separator the path already uses ('\\' for data paths).
    if (!full.empty() && full.back() != '\\' && full.back() != '/')
        full += full.find('\\') == std::string::npos && full.find('/') != std::string::npos ? '/' : '\\';
    full += name;
    size_t cut = full.find_last_of("\\/");
    cut = cut == std::string::npos ? 0 : cut + 1;
    full.insert(cut, prefix);
    return full + extension;
}

constexpr size_t kMaxMetricsFile = 1 << 20;
}  // namespace

Font* Font::Read(const char* name)
{
    if (!name || !*name)
        return nullptr;
    const std::string metricsPath = FontFile(name, "", ".met");
    ByteBuffer text;
    FontMetrics metrics;
    if (!ReadFileBytes(metricsPath.c_str(), "r", kMaxMetricsFile, &text) ||
        !ParseFontMetrics(reinterpret_cast<const char*>(text.data()), text.size(), &metrics, metricsPath.c_str()))
        return nullptr;
    const std::string colourPath = FontFile(name, "", ".bmp");
    const std::string maskPath = FontFile(name, "m", ".bmp");
    Image* colour = ImageReadBmp(colourPath.c_str());
    Image* mask = colour ? ImageReadBmp(maskPath.c_str()) : nullptr;
    Image* masked = nullptr;
    if (colour && mask) {
        if (colour->Width() != metrics.bitmapWidth || colour->Height() != metrics.bitmapHeight ||
            mask->Width() != metrics.bitmapWidth || mask->Height() != metrics.bitmapHeight)
            ReportError("font \"%s\": bitmaps of %dx%d and %dx%d, the metrics say %dx%d", name, colour->Width(),
                        colour->Height(), mask->Width(), mask->Height(), metrics.bitmapWidth, metrics.bitmapHeight);
        else
            masked = ImageMakeMasked(colour, mask);
    }
    if (colour)
        colour->Destroy();
    if (mask)
        mask->Destroy();
    if (!masked)
        return nullptr;
    Raster* raster = RasterFromImage(masked);
    masked->Destroy();
    Texture* texture = raster ? Texture::Create(raster) : nullptr;
    if (!texture) {
        if (raster)
            RasterDestroy(raster);
        ReportError("font \"%s\": no texture for its bitmap", name);
        return nullptr;
    }
    texture->SetName(name);
    texture->SetFilterMode(FilterLinear);
    texture->SetAddressing(AddressClamp);
    Font* font = Create(metrics);
    if (!font) {
        texture->Destroy();
        return nullptr;
    }
    font->m_texture = texture;
    return font;
}

void SetFontPath(const char* path) { FontPathText() = path ? path : ""; }
const char* FontPath() { return FontPathText().c_str(); }

Font* Font::Create(const FontMetrics& metrics)
{
    if (metrics.lineHeight < 1 || metrics.bitmapWidth < 1 || metrics.bitmapHeight < 1)
        return nullptr;
    Font* font = new (std::nothrow) Font;
    if (!font)
        return nullptr;
    font->m_metrics = metrics;
    return font;
}

void Font::Destroy()
{
    if (m_texture)
        m_texture->Destroy();
    delete this;
}

float Font::Advance(uint8_t code, float scale) const
{
    const GlyphMetrics& g = m_metrics.glyphs[code];
    return g.present ? float(g.advance) * scale : 0.0f;
}

float Font::StringWidth(const char* text, float height) const
{
    if (!text)
        return 0.0f;
    const float scale = height / float(m_metrics.lineHeight);
    float w = 0.0f;
    for (const char* p = text; *p && *p != '\n'; ++p)
        w += Advance(uint8_t(*p), scale);
    return w;
}

void Font::PlaceLine(const char* begin, const char* end, float x, float bottom, float scale, int32_t line,
                     std::vector<PlacedGlyph>* out) const
{
    const float baseline = bottom + float(m_metrics.lineHeight - m_metrics.ascent) * scale;
    const float bw = float(m_metrics.bitmapWidth), bh = float(m_metrics.bitmapHeight);
    for (const char* p = begin; p < end; ++p) {
        const uint8_t code = uint8_t(*p);
        const GlyphMetrics& g = m_metrics.glyphs[code];
        if (!g.present)
            continue;
        if (g.w > 0 && g.h > 0) {
            PlacedGlyph q;
            q.code = code;
            q.line = line;
            q.x0 = x + float(g.left) * scale;
            q.x1 = q.x0 + float(g.w) * scale;
            q.y1 = baseline + float(g.top) * scale;
            q.y0 = q.y1 - float(g.h) * scale;
            q.u0 = float(g.x) / bw;
            q.v0 = float(g.y) / bh;
            q.u1 = float(g.x + g.w) / bw;
            q.v1 = float(g.y + g.h) / bh;
            out->push_back(q);
        }
        x += float(g.advance) * scale;
    }
}

void Font::LayoutShow(const char* text, float height, const V2d& anchor, std::vector<PlacedGlyph>* out) const
{
    if (!text)
        return;
    const float scale = height / float(m_metrics.lineHeight);
    int32_t line = 0;
    const char* p = text;
    for (;;) {
        const char* end = p;
        while (*end && *end != '\n')
            ++end;
        PlaceLine(p, end, anchor.x, anchor.y - float(line) * height, scale, line, out);
        if (!*end)
            return;
        p = end + 1;
        ++line;
    }
}

const char* Font::LayoutFlow(const char* text, float height, const Rect2d& box, Justify justify,
                             std::vector<PlacedGlyph>* out) const
{
    if (!text)
        return nullptr;
    const float scale = height / float(m_metrics.lineHeight);
    const float slack = kFitTolerance * height;
    const float top = box.y + box.h;
    int32_t line = 0;
    const char* p = text;
    bool wrapped = false;  // the line continues a paragraph that wrapped
    while (*p) {
        if (wrapped) {
            // The spaces where the line wrapped belong to no line.
            while (*p == ' ')
                ++p;
            if (*p == '\n')  // the wrap has ended this line already
                ++p;
            wrapped = false;
        }
        if (!*p)
            break;
        const float bottom = top - float(line + 1) * height;
        if (bottom < box.y - slack)
            return p;

        // Greedy fill: as many characters as fit in the box's width. The line
        // wraps at the space that overflows it, else at its last space after
        // a character of its own; without one (a word wider than the box,
        // perhaps after leading spaces) it is broken between two characters.
        const char* lineEnd = nullptr;  // end of the characters drawn
        const char* breakAt = nullptr;  // the last space after a character of the line
        bool word = false;              // a character other than a space was seen
        float width = 0.0f;
        const char* q = p;
        for (; *q && *q != '\n'; ++q) {
            const float adv = Advance(uint8_t(*q), scale);
            if (width + adv > box.w + slack) {
                if (*q == ' ') {
                    lineEnd = q;
                    wrapped = true;
                } else if (breakAt) {
                    lineEnd = breakAt;
                    wrapped = true;
                } else if (q > p) {
                    lineEnd = q;  // too wide for the box: break inside it
                } else {
                    ++q;  // one glyph wider than the box: it goes alone
                    lineEnd = q;
                }
                break;
            }
            if (*q == ' ') {
                if (word)
                    breakAt = q;
            } else {
                word = true;
            }
            width += adv;
        }
        const char* next;
        if (!lineEnd) {
            lineEnd = q;
            next = *q == '\n' ? q + 1 : q;
        } else {
            next = lineEnd;
            // The spaces before a wrap are neither drawn nor measured.
            if (wrapped)
                while (lineEnd > p && lineEnd[-1] == ' ')
                    --lineEnd;
        }
        float lineWidth = 0.0f;
        for (const char* c = p; c < lineEnd; ++c)
            lineWidth += Advance(uint8_t(*c), scale);
        float x = box.x;
        if (justify == Justify::Centre)
            x = box.x + (box.w - lineWidth) * 0.5f;
        else if (justify == Justify::Right)
            x = box.x + box.w - lineWidth;
        PlaceLine(p, lineEnd, x, bottom, scale, line, out);
        ++line;
        p = next;
        // A text ending in "\n" ends with an empty line, which takes no room.
    }
    return p;
}

}  // namespace kit
