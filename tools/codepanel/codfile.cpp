// Code panel description files written through the engine's stream.
#include "codfile.h"

#include "bkstream.h"
#include "bkstreamdevice.h"

namespace codfile {

// Declared extern in codfile.h, which must stay included above: a const at namespace scope has
// internal linkage unless an earlier declaration gives it external linkage.
const char* const kKeypadBackground = "ID_KEYPAD_BACK_TEX";
const char* const kClearKeyTexture = "ID_KEYPAD_CLEAR_TEX";
const char* const kClearKeyPressedTexture = "ID_KEYPAD_CLEAR_DOWN_TEX";
const char* const kDigitBackground = "ID_KEYPAD_DIGIT_BACK_TEX";
const char* const kCursorTexture = "ID_CODEPANEL_CURSOR_TEX";
const char* const kGridBackground = "ID_GRID_BACK_TEX";
const char* const kPressSoundId = "ID_CODEPANEL_PRESS_S2DSB";
const char* const kValidSoundId = "ID_CODEPANEL_VALID_S2DSB";
const char* const kWrongSoundId = "ID_CODEPANEL_WRONG_S2DSB";

// The index goes in as plain decimal without padding: key 3 gives ID_KEYPAD_KEY3_TEX, key 10 gives
// ID_KEYPAD_KEY10_TEX.
std::string KeyTexture(int key) { return "ID_KEYPAD_KEY" + std::to_string(key) + "_TEX"; }
std::string PressedKeyTexture(int key) { return "ID_KEYPAD_KEY" + std::to_string(key) + "_DOWN_TEX"; }
std::string GlyphTexture(int key) { return "ID_KEYPAD_GLYPH" + std::to_string(key) + "_TEX"; }
std::string ValueTexture(int value) { return "ID_GRID_VALUE" + std::to_string(value) + "_TEX"; }

Writer::Writer() : m_stream(std::make_unique<BkMemoryStream>(256))
{
    m_good = m_stream->Open(nullptr, nullptr) == 1;
}

// Defined here, where the stream's type is complete; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
Writer::~Writer() = default;

Writer::Writer(const Writer& other) : Writer() { *this = other; }

Writer& Writer::operator=(const Writer& other)
{
    // Needed because the stream is replaced before the other's bytes are read; on self-assignment
    // the content would already be gone.
    if (this == &other)
        return *this;
    m_stream = std::make_unique<BkMemoryStream>(256);
    // A failure in the source carries over, so a copy of a bad writer is bad too.
    m_good = m_stream->Open(nullptr, nullptr) == 1 && other.m_good;
    for (char c : other.Bytes())
        m_good = m_stream->WriteByte(c) == 1 && m_good;
    return *this;
}

Writer& Writer::Int(BkInt32 value)
{
    // The write stands before the && so that it still runs after an earlier failure, while m_good,
    // once false, stays false through later writes.
    m_good = m_stream->WriteInt32(value) == 1 && m_good;
    return *this;
}

Writer& Writer::Real(float value)
{
    m_good = m_stream->WriteReal(value) == 1 && m_good;
    return *this;
}

Writer& Writer::Name(const std::string& name)
{
    // Passed as a C string, so a name with an embedded NUL ends there.
    m_good = BkStreamWriteCString(m_stream.get(), name.c_str()) == 1 && m_good;
    return *this;
}

std::string Writer::Bytes() const
{
    const auto* data = reinterpret_cast<const char*>(m_stream->MemoryDevice().Data());
    const BkInt64 length = m_stream->GetDevice()->Length();
    // Built from pointer and length, since the records are binary and hold zero bytes; no data
    // gives an empty string.
    return data && length > 0 ? std::string(data, size_t(length)) : std::string();
}

Writer Writer::Cut(size_t count) const
{
    const std::string bytes = Bytes();
    Writer cut;
    cut.m_good = m_good;
    // Adding count to i rather than subtracting it from the unsigned size avoids a wrap when count
    // exceeds the size. With 10 bytes and count 4, bytes 0 to 5 are copied; with count 12, none.
    for (size_t i = 0; i + count < bytes.size(); ++i)
        cut.m_good = cut.m_stream->WriteByte(bytes[i]) == 1 && cut.m_good;
    return cut;
}

Writer KeypadDescription(const Keypad& keypad, bool end)
{
    Writer w;
    w.Header(kKeypad);
    w.Int(kBaseAlpha).Int(keypad.baseAlpha);
    w.Int(kBackground).Name(kKeypadBackground).Real(keypad.originX).Real(keypad.originY).Real(keypad.width)
        .Real(keypad.height);
    w.Int(kKeys).Int(keypad.keyCount).Int(keypad.firstRowY);
    if (keypad.keyCount / 4 >= 2)
        w.Int(keypad.secondRowY);
    // Only whole rows of four keys are read.
    w.Int(kKeyTextures);
    // Integer division drops a partial row: 10 keys give 8 pairs of names here, though the glyph
    // loop below still writes all 10.
    for (int k = 0; k < keypad.keyCount / 4 * 4; ++k)
        w.Name(KeyTexture(k)).Name(PressedKeyTexture(k));
    w.Int(kDisplay).Int(keypad.displayX).Int(keypad.displayY).Int(keypad.digitGap).Int(keypad.digitAlpha);
    for (int k = 0; k < keypad.keyCount; ++k)
        w.Name(GlyphTexture(k));
    w.Int(kDigitBackgroundRecord).Int(keypad.digitBackgroundAlpha).Name(kDigitBackground);
    w.Int(kClearKey).Int(keypad.clearX).Int(keypad.clearY).Name(kClearKeyTexture).Name(kClearKeyPressedTexture);
    // The cursor's reals are replaced by the key size.
    w.Int(kCursor).Name(kCursorTexture).Real(0.0f).Real(0.0f);
    w.Int(kSuccessSound).Name(kValidSoundId);
    w.Int(kFailureSound).Name(kWrongSoundId);
    w.Int(kPressSound).Name(kPressSoundId);
    if (end)
        w.Int(kEnd);
    return w;
}

Writer GridDescription(const Grid& grid, bool end)
{
    Writer w;
    w.Header(kGrid);
    w.Int(kKeys).Int(grid.rows).Int(grid.columns).Real(grid.cellWidth).Real(grid.cellHeight);
    w.Int(kKeyTextures);
    for (int v = 0; v < 4; ++v)
        w.Name(ValueTexture(v));
    w.Int(kSuccessSound).Name(kValidSoundId);
    w.Int(kPressSound).Name(kPressSoundId);
    w.Int(kBackground).Name(kGridBackground).Real(grid.originX).Real(grid.originY).Real(grid.width)
        .Real(grid.height);
    // Unlike the keypad's cursor record, this one has no reals after the name.
    w.Int(kCursor).Name(kCursorTexture);
    if (end)
        w.Int(kEnd);
    return w;
}

}  // namespace codfile
