// Code panel description files ("COD"), written through the engine's own
// stream: a record writer, and the two sample layouts (a keypad of rows of
// four keys and a value grid) that the sample game's builder writes and the
// tests start from. The textures and sounds a layout names are resource IDs;
// the builder (codgen.cpp) draws and synthesises them.
#pragma once

#include "bktypes.h"

#include <memory>
#include <string>

class BkMemoryStream;

namespace codfile {

// Panel types and record tags of the format (docs/formats.md).
constexpr BkInt32 kVersion = 6;
constexpr BkInt32 kKeypad = 1;
constexpr BkInt32 kGrid = 2;
enum Tag : BkInt32 {
    kBaseAlpha = 20,
    kKeys = 30,          // keypad: key count and row ys; grid: rows, columns, cell size
    kKeyTextures = 31,   // keypad: two names a key; grid: the four value glyphs
    kDisplay = 32,
    kSuccessSound = 40,
    kFailureSound = 41,
    kPressSound = 42,
    kBackground = 50,
    kCursor = 52,
    kClearKey = 53,
    kIgnored = 54,
    kEnd = 60,
    kDigitBackgroundRecord = 70,
};

// A description written record by record. Every value goes through the
// engine's stream, as the reader reads it back.
class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer& other);
    Writer& operator=(const Writer& other);

    Writer& Int(BkInt32 value);
    Writer& Real(float value);
    // The name's bytes and a NUL.
    Writer& Name(const std::string& name);
    // The version and type words.
    Writer& Header(BkInt32 type) { return Int(kVersion).Int(type); }

    // The bytes written so far.
    std::string Bytes() const;
    // A copy without its last `count` bytes.
    Writer Cut(size_t count) const;
    // False once any write failed.
    bool Good() const { return m_good; }

private:
    std::unique_ptr<BkMemoryStream> m_stream;
    bool m_good = true;
};

// The sample keypad: rows of four keys, the display of entered glyphs above
// them and the clear key below. Positions are pixels of the background image.
struct Keypad {
    BkInt32 keyCount = 12;
    BkInt32 baseAlpha = 230;
    BkInt32 digitAlpha = 255;
    BkInt32 digitBackgroundAlpha = 200;
    // The background's screen place: the display well (its top 10 pixels
    // down) starts below the HUD's message box and log lines, which end at
    // y 0.216.
    float originX = 0.3f, originY = 0.23f, width = 0.4f, height = 0.7f;
    BkInt32 displayX = 8, displayY = 16, digitGap = 4;
    BkInt32 firstRowY = 80, secondRowY = 140;
    BkInt32 clearX = 48, clearY = 264;
};

// Image sizes (pixels) of the sample keypad's pictures.
constexpr int kKeypadWidth = 192, kKeypadHeight = 336;
constexpr int kKeySize = 48;
constexpr int kGlyphWidth = 32, kGlyphHeight = 40;
constexpr int kClearWidth = 96, kClearHeight = 48;

// The resource IDs the sample panels use.
std::string KeyTexture(int key);
std::string PressedKeyTexture(int key);
std::string GlyphTexture(int key);
std::string ValueTexture(int value);
extern const char* const kKeypadBackground;
extern const char* const kClearKeyTexture;
extern const char* const kClearKeyPressedTexture;
extern const char* const kDigitBackground;
extern const char* const kCursorTexture;
extern const char* const kGridBackground;
extern const char* const kPressSoundId;
extern const char* const kValidSoundId;
extern const char* const kWrongSoundId;

// Every record of a keypad up to and including the end tag (without it
// when `end` is false).
Writer KeypadDescription(const Keypad& keypad, bool end = true);

struct Grid {
    BkInt32 rows = 4, columns = 5;
    float cellWidth = 0.06f, cellHeight = 0.08f;
    float originX = 0.25f, originY = 0.15f, width = 0.5f, height = 0.6f;
};

Writer GridDescription(const Grid& grid, bool end = true);

}  // namespace codfile
