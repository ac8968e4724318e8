// Bakes the sample game's fonts from a TrueType font with FreeType and writes
// them in the kit's font format (docs/kit.md) with the kit's own writers.
//
//   keth_fontbake <game folder> [TrueType file]
//
// writes, for each font below, <game folder>/fonts/<name>.met (metrics),
// <name>.bmp (glyph colour: white on black) and m<name>.bmp (the coverage
// mask; an outlined font's mask also covers a dark rim round each glyph),
// and <game folder>/fonts/fonts.dat, the resource description lines
// (`ID fonts\<name> 0`). The files are renamed into place only once all are
// written, fonts.dat last. Without a TrueType file the fonts come from DejaVu
// Sans of the fonts-dejavu-core package, the print font (ID_T12_FONT) from its
// condensed face and the HUD's small font (ID_T10_FONT) from its bold one; a
// file given serves every font. The same program and font files write the
// same bytes.
#include "fileset.h"
#include "imagefile.h"

#include "kit/fontmetrics.h"
#include "kit/image.h"
#include "kit/memory.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultFontFolder = "/usr/share/fonts/truetype/dejavu/";

struct FontSpec {
    const char* id;
    const char* name;
    int pixels;        // line height requested from FreeType
    const char* face;  // the TrueType file in the default folder
    int outline;       // width in pixels of a dark rim round each glyph (0: none)
};

// The print font and its siblings. Pixel sizes are chosen so that the sizes
// the screens draw them at (2 to 6 % of a 600-line screen) are not magnified
// much. The print font is the condensed face: the renderer's print lines
// (up to 99 characters, the profiler's among them) start at x 0.05 and must
// end before the screen's right edge. The small font is the HUD's figures
// (life, water, ammunition), drawn 2 % of the screen high straight over the
// scene: its bold glyphs wear a dark rim, so that the gold digits stay
// readable on light stone and sand as on dark ground.
constexpr FontSpec kFonts[] = {
    {"ID_T10_FONT", "t10", 20, "DejaVuSans-Bold.ttf", 2},
    {"ID_T12_FONT", "t12", 24, "DejaVuSansCondensed.ttf", 0},
    {"ID_T16_FONT", "t16", 32, "DejaVuSans.ttf", 0},
};

struct Baked {
    kit::FontMetrics metrics;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;  // width x height, top row first: the glyphs
    std::vector<uint8_t> mask;      // the same, with the rims (the coverage without)
};

bool Wanted(int code) { return (code >= 32 && code <= 126) || (code >= 160 && code <= 255); }

int Ceil26(long v) { return int((v + 63) >> 6); }

// The coverage grown by `radius` pixels every way (each pixel the greatest
// coverage within that distance): the glyph and its rim.
std::vector<uint8_t> Grown(const std::vector<uint8_t>& bits, int w, int h, int radius)
{
    std::vector<uint8_t> grown(bits.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t most = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (dx * dx + dy * dy > radius * radius || sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    most = std::max(most, bits[size_t(sy) * size_t(w) + size_t(sx)]);
                }
            grown[size_t(y) * size_t(w) + size_t(x)] = most;
        }
    return grown;
}

bool Bake(FT_Face face, int pixels, int outline, Baked* out)
{
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)))
        return false;
    const int ascent = Ceil26(face->size->metrics.ascender);
    const int descent = Ceil26(-face->size->metrics.descender);
    const int lineHeight = ascent + descent > 0 ? ascent + descent : pixels;

    struct Cell {
        int code;
        int w, h, left, top, advance;
        std::vector<uint8_t> bits;
        std::vector<uint8_t> rim;  // the bits grown by the outline
    };
    std::vector<Cell> cells;
    for (int code = 0; code < 256; ++code) {
        if (!Wanted(code))
            continue;
        FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
        if (!index || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
            continue;
        const FT_GlyphSlot g = face->glyph;
        Cell c;
        c.code = code;
        c.w = int(g->bitmap.width);
        c.h = int(g->bitmap.rows);
        c.left = g->bitmap_left;
        c.top = g->bitmap_top;
        c.advance = int((g->advance.x + 32) >> 6);
        c.bits.resize(size_t(c.w) * size_t(c.h));
        for (int y = 0; y < c.h; ++y)
            std::memcpy(c.bits.data() + size_t(y) * size_t(c.w), g->bitmap.buffer + y * g->bitmap.pitch, size_t(c.w));
        if (outline > 0 && c.w > 0 && c.h > 0) {
            // The cell widens by the rim every way; the pen advance stays.
            const int w = c.w + 2 * outline, h = c.h + 2 * outline;
            std::vector<uint8_t> bits(size_t(w) * size_t(h), 0);
            for (int y = 0; y < c.h; ++y)
                std::memcpy(&bits[size_t(y + outline) * size_t(w) + size_t(outline)], &c.bits[size_t(y) * size_t(c.w)],
                            size_t(c.w));
            c.rim = Grown(bits, w, h, outline);
            c.bits = std::move(bits);
            c.w = w;
            c.h = h;
            c.left -= outline;
            c.top += outline;
        } else {
            c.rim = c.bits;
        }
        cells.push_back(std::move(c));
    }

    // Shelf packing, one pixel of space around each cell so that filtering
    // never picks up a neighbour.
    const int width = pixels <= 24 ? 256 : 512;
    int x = 1, y = 1, shelf = 0;
    std::vector<int> cx(cells.size()), cy(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        if (x + cells[i].w + 1 > width) {
            x = 1;
            y += shelf + 1;
            shelf = 0;
        }
        cx[i] = x;
        cy[i] = y;
        x += cells[i].w + 1;
        if (cells[i].h > shelf)
            shelf = cells[i].h;
    }
    int height = y + shelf + 1;
    height = (height + 3) & ~3;

    out->width = width;
    out->height = height;
    out->coverage.assign(size_t(width) * size_t(height), 0);
    out->mask.assign(size_t(width) * size_t(height), 0);
    kit::FontMetrics& m = out->metrics;
    m = kit::FontMetrics();
    m.lineHeight = lineHeight;
    m.ascent = ascent;
    m.bitmapWidth = width;
    m.bitmapHeight = height;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        for (int row = 0; row < c.h; ++row) {
            const size_t at = size_t(cy[i] + row) * size_t(width) + size_t(cx[i]);
            std::memcpy(&out->coverage[at], c.bits.data() + size_t(row) * size_t(c.w), size_t(c.w));
            std::memcpy(&out->mask[at], c.rim.data() + size_t(row) * size_t(c.w), size_t(c.w));
        }
        kit::GlyphMetrics& gm = m.glyphs[c.code];
        gm.present = true;
        gm.x = cx[i];
        gm.y = cy[i];
        gm.w = c.w;
        gm.h = c.h;
        gm.left = c.left;
        gm.top = c.top;
        gm.advance = c.advance;
        ++m.glyphCount;
    }
    return true;
}

// An 8-bit BMP with a grey palette, added to the set.
bool AddGrey(fileset::FileSet* files, const std::string& path, int width, int height,
             const std::vector<uint8_t>& values)
{
    kit::Image* image = kit::Image::Create(width, height, 8);
    if (!image || !image->AllocatePixels()) {
        if (image)
            image->Destroy();
        files->SetError("cannot make the image " + path);
        return false;
    }
    for (int i = 0; i < 256; ++i)
        image->Palette()[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
    std::memcpy(image->Pixels(), values.data(), values.size());
    const bool ok = imagefile::AddImage(files, path, image);
    image->Destroy();
    return ok;
}

bool Add(fileset::FileSet* files, const std::string& folder, const FontSpec& spec, const Baked& baked)
{
    const std::string base = folder + "/" + spec.name;
    char* text;
    size_t size;
    if (!kit::FormatFontMetrics(baked.metrics, &text, &size)) {
        files->SetError(std::string("cannot format the metrics of ") + spec.name);
        return false;
    }
    bool ok = files->Add(base + ".met", text, size);
    kit::Free(text);
    // Without a rim the glyphs are white wherever they cover anything (the
    // mask shades their edges); with one the colour runs from white in the
    // glyph to black in its rim.
    std::vector<uint8_t> colour(baked.coverage.size());
    for (size_t i = 0; i < colour.size(); ++i)
        colour[i] = spec.outline > 0 ? baked.coverage[i] : baked.coverage[i] ? 255 : 0;
    ok = ok && AddGrey(files, base + ".bmp", baked.width, baked.height, colour);
    ok = ok && AddGrey(files, folder + "/m" + spec.name + ".bmp", baked.width, baked.height, baked.mask);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: keth_fontbake <game folder> [TrueType file]\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/fonts";
    ::mkdir(argv[1], 0755);
    ::mkdir(folder.c_str(), 0755);

    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        std::fprintf(stderr, "keth_fontbake: FreeType does not start\n");
        return 1;
    }
    // Every file goes into one set, fonts.dat last: after any failure the
    // old fonts and list stay whole, and the next run bakes again.
    fileset::FileSet files;
    std::string descriptions;
    bool ok = true;
    for (const FontSpec& spec : kFonts) {
        // A TrueType file given on the command line serves every font.
        const std::string fontFile = argc == 3 ? std::string(argv[2]) : std::string(kDefaultFontFolder) + spec.face;
        FT_Face face;
        if (FT_New_Face(library, fontFile.c_str(), 0, &face)) {
            std::fprintf(stderr, "keth_fontbake: cannot read the font \"%s\"\n", fontFile.c_str());
            ok = false;
            break;
        }
        Baked baked;
        const bool bakedOk = Bake(face, spec.pixels, spec.outline, &baked);
        FT_Done_Face(face);
        if (!bakedOk) {
            std::fprintf(stderr, "keth_fontbake: cannot bake %s\n", spec.name);
            ok = false;
            break;
        }
        if (!Add(&files, folder, spec, baked)) {
            std::fprintf(stderr, "keth_fontbake: %s\n", files.Error().c_str());
            ok = false;
            break;
        }
        descriptions += std::string(spec.id) + " fonts\\" + spec.name + " 0\n";
    }
    FT_Done_FreeType(library);
    if (ok && !(files.Add(folder + "/fonts.dat", descriptions) && files.Commit())) {
        std::fprintf(stderr, "keth_fontbake: %s\n", files.Error().c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
