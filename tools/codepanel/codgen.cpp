// Writes the sample code panels into <game folder>/codepanels/ and their
// resource descriptions into <game folder>/codepanels/codepanels.dat:
//     ID_KEYPAD_COD   a keypad of three rows of four keys (labels 1 to 9, 0,
//                     A, B), its display and clear key
//     ID_GRID_COD     a value grid of 4 rows by 5 columns
// with every texture and sound they name: keys, pressed keys, display glyphs,
// the digit background, the clear key, backgrounds, the cursor frame, the
// grid's four values, and the press, valid and wrong sounds.
//
//     keth_codgen <game folder>
#include "codfile.h"
#include "imagefile.h"
#include "soundsynth.h"

#include "kit/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The keys' labels, key index order (row by row).
const char* const kLabels[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "A", "B"};

// A 5 x 7 pixel font of what the labels need.
const char* FontRows(char c)
{
    switch (c) {
    case '0': return " ### #   ##  ### # ###  ##   # ### ";
    case '1': return "  #   ##    #    #    #    #   ### ";
    case '2': return " ### #   #    #   #   #   #   #####";
    case '3': return "#####   #   #     #     ##   # ### ";
    case '4': return "   #   ##  # # #  # #####   #    # ";
    case '5': return "######    ####     #    ##   # ### ";
    case '6': return "  ##  #   #    #### #   ##   # ### ";
    case '7': return "#####    #   #   #   #    #    #   ";
    case '8': return " ### #   ##   # ### #   ##   # ### ";
    case '9': return " ### #   ##   # ####    #   #  ##  ";
    case 'A': return " ### #   ##   #######   ##   ##   #";
    case 'B': return "#### #   ##   ##### #   ##   ##### ";
    case 'C': return " ### #   ##    #    #    #   # ### ";
    case 'L': return "#    #    #    #    #    #    #####";
    case 'R': return "#### #   ##   ##### # #  #  # #   #";
    default: return nullptr;
    }
}

// Whether the pixel (x, y) of a picture lies on the text drawn centred with
// each font pixel `scale` pixels wide.
bool OnText(const std::string& text, int scale, int width, int height, int x, int y)
{
    const int textWidth = int(text.size()) * 6 * scale - scale;
    const int left = (width - textWidth) / 2, top = (height - 7 * scale) / 2;
    if (x < left || y < top || y >= top + 7 * scale)
        return false;
    const int cell = (x - left) / scale, row = (y - top) / scale;
    const size_t letter = size_t(cell / 6);
    if (letter >= text.size() || cell % 6 == 5)
        return false;
    const char* rows = FontRows(text[letter]);
    const size_t at = size_t(row * 5 + cell % 6);
    return rows && at < std::char_traits<char>::length(rows) && rows[at] == '#';
}

imagefile::Pixel Rgb(int r, int g, int b, int a = 255)
{
    return {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
}

bool Border(int x, int y, int width, int height, int thickness)
{
    return x < thickness || y < thickness || x >= width - thickness || y >= height - thickness;
}

// A key cap: a bevelled plate with its label; pressed, it is lit.
imagefile::Pixel Key(const std::string& label, bool pressed, int width, int height, int x, int y)
{
    if (OnText(label, 4, width, height, x, y))
        return pressed ? Rgb(30, 30, 30) : Rgb(235, 235, 220);
    if (Border(x, y, width, height, 3))
        return x + y < width ? Rgb(170, 175, 185) : Rgb(40, 42, 50);
    return pressed ? Rgb(240, 200, 80) : Rgb(85, 90, 105);
}

struct Sound {
    const char* file;
    const char* id;
    std::vector<double> samples;
};

// A tone of the given notes one after the other, each with a soft attack and
// an exponential fall.
std::vector<double> Notes(uint32_t rate, const std::vector<double>& notes, double noteLength, double buzz)
{
    std::vector<double> s;
    for (double f : notes) {
        const size_t n = size_t(rate * noteLength);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / rate;
            const double env = std::min(1.0, t * 200.0) * std::exp(-t * 6.0);
            const double sine = std::sin(2 * kPi * f * t);
            const double square = sine >= 0 ? 1.0 : -1.0;
            s.push_back(0.5 * env * ((1 - buzz) * sine + buzz * 0.6 * square));
        }
    }
    return s;
}

std::vector<double> Press(uint32_t rate)
{
    soundsynth::Noise n(41);
    std::vector<double> s(size_t(rate * 0.05));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        s[i] = std::exp(-t * 120.0) * (0.4 * n.Next() + 0.5 * std::sin(2 * kPi * 1500 * t));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keth_codgen <game folder>\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "codepanels";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!kit::Init(nullptr, 0)) {
        std::fprintf(stderr, "keth_codgen: the kit did not start\n");
        return 1;
    }
    fileset::FileSet files;
    std::string list;
    bool ok = true;
    // One picture of the folder, described under its ID.
    auto picture = [&](const std::string& id, const std::string& file, int width, int height,
                       const std::function<imagefile::Pixel(int x, int y)>& pixel) {
        ok = ok && imagefile::AddBmp(&files, (folder / file).string(), width, height, pixel);
        list += id + " codepanels\\" + file + " 0\n";
    };
    using namespace codfile;

    // The keypad: a dark plate, the display well above the keys.
    const Keypad keypad;
    picture(kKeypadBackground, "keypad_back.bmp", kKeypadWidth, kKeypadHeight, [&](int x, int y) {
        if (Border(x, y, kKeypadWidth, kKeypadHeight, 4))
            return Rgb(120, 125, 135);
        if (x >= 4 && x < kKeypadWidth - 4 && y >= keypad.displayY - 6 && y < keypad.displayY + kGlyphHeight + 6)
            return Rgb(10, 25, 15);
        return Rgb(45, 48, 56);
    });
    for (int k = 0; k < 12; ++k) {
        const std::string label = kLabels[k];
        picture(KeyTexture(k), "key" + std::to_string(k) + ".bmp", kKeySize, kKeySize,
                [&](int x, int y) { return Key(label, false, kKeySize, kKeySize, x, y); });
        picture(PressedKeyTexture(k), "key" + std::to_string(k) + "_down.bmp", kKeySize, kKeySize,
                [&](int x, int y) { return Key(label, true, kKeySize, kKeySize, x, y); });
        picture(GlyphTexture(k), "glyph" + std::to_string(k) + ".bmp", kGlyphWidth, kGlyphHeight,
                [&](int x, int y) {
                    return OnText(label, 4, kGlyphWidth, kGlyphHeight, x, y) ? Rgb(90, 255, 120)
                                                                             : Rgb(0, 0, 0, 0);
                });
    }
    // The digit background lies over the glyph: a faint frame only.
    picture(kDigitBackground, "digit_back.bmp", kGlyphWidth, kGlyphHeight, [](int x, int y) {
        return Border(x, y, kGlyphWidth, kGlyphHeight, 2) ? Rgb(60, 160, 80) : Rgb(0, 0, 0, 0);
    });
    picture(kClearKeyTexture, "clear.bmp", kClearWidth, kClearHeight,
            [](int x, int y) { return Key("CLR", false, kClearWidth, kClearHeight, x, y); });
    picture(kClearKeyPressedTexture, "clear_down.bmp", kClearWidth, kClearHeight,
            [](int x, int y) { return Key("CLR", true, kClearWidth, kClearHeight, x, y); });
    // The cursor: a yellow frame, its inside clear.
    picture(kCursorTexture, "cursor.bmp", kKeySize, kKeySize, [](int x, int y) {
        return Border(x, y, kKeySize, kKeySize, 4) ? Rgb(255, 220, 40) : Rgb(0, 0, 0, 0);
    });

    // The grid: a dark plate and the four values as coloured tiles.
    picture(kGridBackground, "grid_back.bmp", 256, 256, [](int x, int y) {
        return Border(x, y, 256, 256, 4) ? Rgb(120, 125, 135) : Rgb(35, 38, 46);
    });
    const imagefile::Pixel tiles[4] = {Rgb(70, 70, 80), Rgb(200, 60, 50), Rgb(60, 170, 70), Rgb(60, 100, 210)};
    for (int v = 0; v < 4; ++v)
        picture(ValueTexture(v), "value" + std::to_string(v) + ".bmp", 32, 32, [&](int x, int y) {
            if (OnText(std::to_string(v), 3, 32, 32, x, y))
                return Rgb(245, 245, 245);
            return Border(x, y, 32, 32, 2) ? Rgb(20, 20, 20) : tiles[v];
        });

    // The sounds.
    const uint32_t rate = 22050;
    const Sound sounds[] = {
        {"press.wav", kPressSoundId, Press(rate)},
        {"valid.wav", kValidSoundId, Notes(rate, {660.0, 880.0, 1320.0}, 0.12, 0.0)},
        {"wrong.wav", kWrongSoundId, Notes(rate, {180.0, 140.0}, 0.2, 0.7)},
    };
    for (const Sound& sound : sounds) {
        const std::vector<BkUInt8> bytes =
            soundsynth::Mono(rate, sound.samples, soundsynth::Record(rate, -200, 1)).Bytes();
        ok = ok && files.Add((folder / sound.file).string(), bytes.data(), bytes.size());
        list += std::string(sound.id) + " codepanels\\" + sound.file + " 0\n";
    }

    // The descriptions, then the list.
    const Writer descriptions[] = {KeypadDescription(keypad), GridDescription(Grid())};
    const char* const names[] = {"keypad.cod", "grid.cod"};
    const char* const ids[] = {"ID_KEYPAD_COD", "ID_GRID_COD"};
    for (int i = 0; i < 2; ++i) {
        if (!descriptions[i].Good()) {
            files.SetError(std::string("cannot write ") + names[i]);
            ok = false;
        }
        ok = ok && files.Add((folder / names[i]).string(), descriptions[i].Bytes());
        list += std::string(ids[i]) + " codepanels\\" + names[i] + " 0\n";
    }
    ok = ok && files.Add((folder / "codepanels.dat").string(), list) && files.Commit();
    kit::Terminate();
    if (!ok) {
        std::fprintf(stderr, "keth_codgen: %s\n", files.Error().c_str());
        return 1;
    }
    std::printf("%s: code panels written\n", argv[1]);
    return 0;
}
