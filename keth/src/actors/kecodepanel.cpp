// Code panels built from their "COD" description resource.
#include "actors/kecodepanel.h"

#include "frontend/kefrontend.h"

#include "bkcontrolermanager.h"
#include "bkgametimer.h"
#include "bklink.h"
#include "bkstopwatch.h"
#include "bkstream.h"
#include "pulistener.h"
#include "pusoundsource.h"
#include "resourcemanager.h"
#include "s2ddepthsprite.h"
#include "s2ditem.h"
#include "s2ditemlist.h"
#include "w3dcamera.h"

#include "kit/raster.h"
#include "kit/texture.h"

#include <cmath>
#include <cstdio>
#include <new>

BK_LINK_HOOK(kecodepanel)

namespace {

constexpr BkInt32 kDescriptionVersion = 6;
// The record that ends a description. Its handler checks that the panel is complete and sets
// m_loaded, which stops the loop in LoadDescription.
constexpr BkInt32 kEndTag = 60;

// Only the low byte of the alpha counts: 255 is kept, while 300 becomes 44.
BkUInt32 White(BkUInt32 alpha)
{
    kit::Rgba colour;
    colour.r = colour.g = colour.b = 255;
    colour.a = BkUInt8(alpha & 0xFF);
    return S2dPackColour(colour);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared part

KeCodePanel::KeCodePanel() = default;

KeCodePanel::~KeCodePanel()
{
    // The types' destructors unload; this catches a panel whose load failed.
    ReleaseSprite(m_background);
    // The release helpers set pointers to null and empty the lists, so after a type's own Unload
    // these calls find nothing and do not release twice.
    ReleaseSprite(m_cursor);
    ReleaseSprites(m_keySprites);
    ReleaseSprites(m_pressedKeySprites);
    ReleaseSound(m_pressSound);
}

// Does nothing and returns 0 unless m_loaded is set. The types release their own parts first and
// call this last, because it clears the flag that their guard tests too. The result is 1 only for
// a panel whose code was accepted.
BkInt32 KeCodePanel::Unload()
{
    if (!m_loaded)
        return 0;
    ReleaseSprite(m_background);
    ReleaseSprite(m_cursor);
    ReleaseSprites(m_keySprites);
    ReleaseSprites(m_pressedKeySprites);
    ReleaseSound(m_pressSound);
    m_loaded = 0;
    return m_state == 1 ? 1 : 0;
}

// Keeps the first message, which is the closest to the cause, and returns false so that a reader
// can write "return Fail(...)" or put it behind "||".
bool KeCodePanel::Fail(const std::string& message)
{
    if (m_loadError.empty())
        m_loadError = message;
    return false;
}

bool KeCodePanel::ReadInt(BkStream* stream, BkInt32& value)
{
    return stream->ReadInt32(value) == 1 || Fail("code panel description ends inside a record");
}

bool KeCodePanel::ReadFloat(BkStream* stream, float& value)
{
    BkReal real = 0;
    if (stream->ReadReal(real) != 1)
        return Fail("code panel description ends inside a record");
    // Positions and scales are computed from these reals, so an infinity or a NaN is refused here,
    // before it can spread into every rectangle.
    if (!std::isfinite(real))
        return Fail("code panel description has a real that is not a number");
    value = float(real);
    return true;
}

bool KeCodePanel::ReadName(BkStream* stream, std::string& name)
{
    name.clear();
    for (;;) {
        char c = 0;
        if (stream->ReadByte(c) != 1)
            return Fail("code panel description ends inside a name");
        if (c == '\0')
            return true;
        // The terminator is tested before the length, so a name of exactly kMaxNameLength bytes is
        // accepted and one more byte fails. An empty name is accepted. The limit also stops a
        // stream without a terminator from growing the string on and on.
        if (name.size() >= kMaxNameLength)
            return Fail("code panel description has a name longer than 255 bytes");
        name.push_back(c);
    }
}

// The sprite comes with one reference that belongs to the caller, who gives it back through
// ReleaseSprite; null when memory runs out.
S2dDepthSprite* KeCodePanel::NewSprite(const std::string& texture, float x, float y, float width, float height,
                                       BkInt32 priority)
{
    auto* sprite = new (std::nothrow) S2dDepthSprite(texture, x, y, width, height, priority, kLayerDepth);
    if (sprite)
        BkRefCounted::AddRef(sprite);
    return sprite;
}

bool KeCodePanel::RasterSize(S2dDepthSprite* sprite, const std::string& texture, float& width, float& height)
{
    kit::Texture* tex = sprite ? sprite->GetTexture() : nullptr;
    kit::Raster* raster = tex ? tex->GetRaster() : nullptr;
    if (!raster)
        return Fail("code panel texture " + texture + " not found");
    // Record 50 divides the panel's size by these numbers, so a raster without area has to fail
    // here. On failure width and height keep their former values.
    if (raster->Width() <= 0 || raster->Height() <= 0)
        return Fail("code panel texture " + texture + " has no area");
    width = float(raster->Width());
    height = float(raster->Height());
    return true;
}

// The source comes with one reference for the caller. It is attached to the interface listener
// when the frontend has one; otherwise it is returned unattached, and loading goes on.
Pu2dSoundSource* KeCodePanel::NewSound(const std::string& soundId)
{
    auto* source = new (std::nothrow) Pu2dSoundSource();
    if (!source)
        return nullptr;
    BkRefCounted::AddRef(source);
    source->SetSound(soundId.c_str());
    if (KeFrontend* frontend = KeFrontend::Get())
        if (Pu2dListener* listener = frontend->GetInterfaceSoundListener())
            listener->AttachSource(source);
    return source;
}

void KeCodePanel::ReleaseSprite(S2dDepthSprite*& sprite)
{
    if (sprite)
        BkRefCounted::Release(sprite);
    sprite = nullptr;
}

void KeCodePanel::ReleaseSprites(std::vector<S2dDepthSprite*>& sprites)
{
    // The loop variable is a reference to the slot, so ReleaseSprite clears the pointer in the
    // vector itself and not a copy.
    for (S2dDepthSprite*& sprite : sprites)
        ReleaseSprite(sprite);
    sprites.clear();
}

void KeCodePanel::ReleaseSound(Pu2dSoundSource*& sound)
{
    if (!sound)
        return;
    // Undoes NewSound in reverse: the source is detached first, while the panel's reference still
    // keeps it alive.
    if (KeFrontend* frontend = KeFrontend::Get())
        if (Pu2dListener* listener = frontend->GetInterfaceSoundListener())
            listener->DetachSource(sound);
    BkRefCounted::Release(sound);
    sound = nullptr;
}

void KeCodePanel::SetColour(S2dDepthSprite* sprite, BkUInt32 alpha)
{
    const BkUInt32 colour = White(alpha);
    sprite->SetColours(colour, colour, colour, colour);
}

BkInt32 KeCodePanel::LoadDescription(BkStream* stream)
{
    if (m_loaded)
        return 0;
    m_loadError.clear();
    // A record is a tag followed by the fields its handler reads. No length is stored, so an
    // unknown tag cannot be skipped and fails the whole load.
    while (!m_loaded) {
        BkInt32 tag = 0;
        if (!ReadInt(stream, tag) || !Record(stream, tag)) {
            // Nothing half-built stays behind: a failed load holds no sprite or sound.
            m_loaded = 1;
            // Unload returns at once while m_loaded is 0, which is why the flag was raised just
            // before; Unload lowers it again. The call is virtual, so the type's own sprites and
            // sounds go too.
            Unload();
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Type 1: keypad

KeCodePanelType1::~KeCodePanelType1()
{
    // Raising the flag makes Unload run in full even for a panel that was never loaded. After an
    // earlier Unload the second pass finds only null pointers and empty lists.
    m_loaded = 1;
    Unload();
}

BkInt32 KeCodePanelType1::Unload()
{
    if (!m_loaded)
        return 0;
    // Hiding comes first: it takes the sprites out of the camera's list while the panel still
    // holds them.
    Hide();
    ReleaseSound(m_successSound);
    ReleaseSound(m_failureSound);
    ReleaseSprite(m_clearKey);
    ReleaseSprite(m_clearKeyPressed);
    ReleaseSprite(m_digitBackground);
    ReleaseSprites(m_digitGlyphs);
    ReleaseSprites(m_enteredDigits);
    ReleaseSprites(m_enteredDigitBackgrounds);
    return KeCodePanel::Unload();
}

// The distance from one key row to the next in the panel's drawn size. Rows at 40 and 90 with a
// vertical scale of 0.5 are 25 apart.
float KeCodePanelType1::RowStep() const
{
    // In reals: the two row places are any 32-bit values of the file.
    return (float(m_secondRowY) - float(m_firstRowY)) * m_scaleY;
}

// The order of records matters. The background (50) has to precede the keys (31), the display (32)
// and the clear key (53), because it sets the origin and scale they are placed with; the key count
// (30) has to precede the display and tells record 31 how many rows to read.
bool KeCodePanelType1::Record(BkStream* stream, BkInt32 tag)
{
    const auto needBackground = [&] {
        return m_haveBackground || Fail("code panel record " + std::to_string(tag) + " comes before the background");
    };
    std::string name, second;
    switch (tag) {
    case 20: {
        BkInt32 alpha = 0;
        if (!ReadInt(stream, alpha))
            return false;
        // The alpha is applied as each sprite is made, so it affects the records after it; sprites
        // already built keep the alpha they got.
        m_baseAlpha = BkUInt32(alpha);
        return true;
    }
    case 30: {
        BkInt32 count = 0;
        if (!ReadInt(stream, count) || !ReadInt(stream, m_firstRowY))
            return false;
        if (count < 1 || count > kMaxKeys)
            return Fail("code panel key count " + std::to_string(count) + " is outside 1 to 64");
        m_keyCount = count;
        // Only full rows of four become keys: 12 keys make 3 rows, 10 make 2, and 3 make none,
        // which the end record refuses. The second row's place is in the stream only when there
        // are two rows or more, so it must be read under the same condition.
        m_rows = count / 4;
        if (m_rows >= 2 && !ReadInt(stream, m_secondRowY))
            return false;
        return true;
    }
    case 31: {
        if (!needBackground())
            return false;
        // A second set would be appended to the first and shift every index from key to sprite.
        if (!m_keySprites.empty())
            return Fail("code panel keys are given twice");
        float y = float(m_firstRowY) * m_scaleY + m_originY;
        const float rowStep = RowStep();
        for (BkInt32 r = 0; r < m_rows; ++r) {
            float x = m_originX;
            for (int c = 0; c < 4; ++c) {
                if (!ReadName(stream, name) || !ReadName(stream, second))
                    return false;
                S2dDepthSprite* key = NewSprite(name, x, y, 0, 0, 0);
                // The key is stored before its texture is checked, so a failed load still finds it
                // in the list and releases it. It starts without a size, because the size comes
                // from its own raster: 64 pixels at a scale of 0.5 are drawn 32 wide.
                m_keySprites.push_back(key);
                float w = 0, h = 0;
                if (!RasterSize(key, name, w, h))
                    return false;
                w *= m_scaleX;
                h *= m_scaleY;
                key->SetRect(x, y, w, h);
                S2dDepthSprite* pressed = NewSprite(second, x, y, w, h, 1);
                m_pressedKeySprites.push_back(pressed);
                SetColour(key, m_baseAlpha);
                SetColour(pressed, m_baseAlpha);
                key->m_visible = pressed->m_visible = 1;
                x += w;
                // The last key read leaves its size here. The end record takes the cursor's size
                // and column step from it, so the cursor fits the keys only when they are all of
                // one size.
                m_keyWidth = w;
                m_keyHeight = h;
            }
            y += rowStep;
        }
        return true;
    }
    case 32: {
        BkInt32 displayX = 0, displayY = 0, gap = 0, alpha = 0;
        if (!ReadInt(stream, displayX) || !ReadInt(stream, displayY) || !ReadInt(stream, gap) ||
            !ReadInt(stream, alpha) || !needBackground())
            return false;
        if (m_keyCount < 1)
            return Fail("code panel display comes before the key count");
        // EnterDigit finds a glyph by the index of the key, so a second set may not be appended
        // here either.
        if (!m_digitGlyphs.empty())
            return Fail("code panel digits are given twice");
        m_digitGap = float(gap) * m_scaleX;
        // The next digit starts at the display's left edge. m_displayX and m_displayY keep that
        // place so that ClearEntry can return to it.
        m_displayX = m_nextDigitX = float(displayX) * m_scaleX + m_originX;
        m_displayY = m_nextDigitY = float(displayY) * m_scaleY + m_originY;
        // One glyph for each of the m_keyCount keys, in key order. The first glyph's texture sets
        // the size for all of them. They stay hidden because they serve as patterns: EnterDigit
        // copies one for every digit shown.
        for (BkInt32 k = 0; k < m_keyCount; ++k) {
            if (!ReadName(stream, name))
                return false;
            S2dDepthSprite* glyph = NewSprite(name, 0, 0, k == 0 ? 0 : m_digitWidth, k == 0 ? 0 : m_digitHeight, 100);
            m_digitGlyphs.push_back(glyph);
            if (k == 0) {
                if (!RasterSize(glyph, name, m_digitWidth, m_digitHeight))
                    return false;
                m_digitWidth *= m_scaleX;
                m_digitHeight *= m_scaleY;
                glyph->SetRect(0, 0, m_digitWidth, m_digitHeight);
            }
            SetColour(glyph, BkUInt32(alpha));
            glyph->m_visible = 0;
        }
        return true;
    }
    case 40:
    case 41:
    case 42: {
        if (!ReadName(stream, name))
            return false;
        Pu2dSoundSource*& slot = tag == 40 ? m_successSound : tag == 41 ? m_failureSound : m_pressSound;
        // The old sound is released first, so a repeated record replaces the sound without leaking
        // a reference.
        ReleaseSound(slot);
        slot = NewSound(name);
        return true;
    }
    case 50: {
        if (!ReadName(stream, name) || !ReadFloat(stream, m_originX) || !ReadFloat(stream, m_originY) ||
            !ReadFloat(stream, m_width) || !ReadFloat(stream, m_height))
            return false;
        ReleaseSprite(m_background);
        m_background = NewSprite(name, m_originX, m_originY, m_width, m_height, -100);
        float w = 0, h = 0;
        if (!RasterSize(m_background, name, w, h))
            return false;
        // Later records give places and sizes in pixels of the background texture. A 640-pixel
        // texture drawn 320 wide gives a scale of 0.5, so a place of 100 lies 50 to the right of
        // the origin.
        m_scaleX = m_width / w;
        m_scaleY = m_height / h;
        SetColour(m_background, m_baseAlpha);
        m_background->m_visible = 1;
        m_haveBackground = true;
        return true;
    }
    case 52:
        return ReadName(stream, m_cursorTexture) && ReadFloat(stream, m_cursorWidth) &&
               ReadFloat(stream, m_cursorHeight);
    case 53: {
        BkInt32 x = 0, y = 0;
        if (!ReadInt(stream, x) || !ReadInt(stream, y) || !ReadName(stream, name) || !ReadName(stream, second) ||
            !needBackground())
            return false;
        const float px = float(x) * m_scaleX + m_originX, py = float(y) * m_scaleY + m_originY;
        ReleaseSprite(m_clearKey);
        ReleaseSprite(m_clearKeyPressed);
        // As with the keys, the sprite is made without a size so that its raster can be asked for
        // one. The pressed picture then gets the same rectangle, whatever the size of its own
        // texture.
        m_clearKey = NewSprite(name, px, py, 0, 0, 0);
        float w = 0, h = 0;
        if (!RasterSize(m_clearKey, name, w, h))
            return false;
        m_clearKey->SetRect(px, py, w * m_scaleX, h * m_scaleY);
        m_clearKeyPressed = NewSprite(second, px, py, w * m_scaleX, h * m_scaleY, 1);
        SetColour(m_clearKey, m_baseAlpha);
        SetColour(m_clearKeyPressed, m_baseAlpha);
        m_clearKey->m_visible = m_clearKeyPressed->m_visible = 1;
        return true;
    }
    case 54:
    case 55:
    case 56:
        // The name is read and dropped, which leaves the stream at the next tag.
        return ReadName(stream, name);
    case 70: {
        BkInt32 alpha = 0;
        if (!ReadInt(stream, alpha) || !ReadName(stream, m_digitBackgroundTexture))
            return false;
        m_digitBackgroundAlpha = BkUInt32(alpha);
        return true;
    }
    case kEndTag: {
        // Everything a press or a cursor move reaches must be there.
        if (!needBackground())
            return false;
        if (m_rows < 1)
            return Fail("code panel has no key row");
        // A key count that changed after the keys were read is caught here, because the rows no
        // longer match the sprites.
        if (m_keySprites.size() != size_t(m_rows) * 4)
            return Fail("code panel ends without its keys");
        // More glyphs than keys are allowed, since a count that is not a multiple of four leaves
        // some over: 10 keys bring 10 glyphs for 8 key sprites.
        if (m_digitGlyphs.size() < size_t(m_rows) * 4)
            return Fail("code panel ends without a digit for every key");
        if (!m_clearKey)
            return Fail("code panel ends without its clear key");
        // Keys stand edge to edge, so one column is one key width. The cursor takes a key's size
        // here, replacing the size read by record 52.
        m_columnStep = m_cursorWidth = m_keyWidth;
        m_cursorHeight = m_keyHeight;
        m_rowStep = RowStep();
        ReleaseSprite(m_cursor);
        m_cursor = NewSprite(m_cursorTexture, m_originX, float(m_firstRowY) * m_scaleY + m_originY, m_keyWidth,
                             m_keyHeight, 100);
        SetColour(m_cursor, m_baseAlpha);
        m_cursor->m_visible = 1;
        ReleaseSprite(m_digitBackground);
        // Another hidden pattern: EnterDigit copies it behind each digit. Its size is known by
        // now, because the checks above need glyphs and the first glyph set it.
        m_digitBackground = NewSprite(m_digitBackgroundTexture, 0, 0, m_digitWidth, m_digitHeight, 200);
        SetColour(m_digitBackground, m_digitBackgroundAlpha);
        m_digitBackground->m_visible = 0;
        m_loaded = 1;
        return true;
    }
    default:
        return Fail("code panel description has an unknown record " + std::to_string(tag));
    }
}

// ---------------------------------------------------------------------------
// Type 2: value grid

KeCodePanelType2::~KeCodePanelType2()
{
    m_loaded = 1;
    Unload();
}

BkInt32 KeCodePanelType2::Unload()
{
    if (!m_loaded)
        return 0;
    Hide();
    ReleaseSound(m_successSound);
    ReleaseSprites(m_valueGlyphs);
    return KeCodePanel::Unload();
}

bool KeCodePanelType2::Record(BkStream* stream, BkInt32 tag)
{
    std::string name;
    switch (tag) {
    case 30: {
        BkInt32 rows = 0, columns = 0;
        if (!ReadInt(stream, rows) || !ReadInt(stream, columns) || !ReadFloat(stream, m_cellWidth) ||
            !ReadFloat(stream, m_cellHeight))
            return false;
        // Each side is checked before the product, so the multiplication cannot overflow: with
        // both sides at most 256 it stays within 65536.
        if (rows < 1 || columns < 1 || rows > kMaxCells || columns > kMaxCells || rows * columns > kMaxCells)
            return Fail("code panel grid " + std::to_string(rows) + " x " + std::to_string(columns) +
                        " is outside 1 to 256 cells");
        m_rows = rows;
        m_columns = columns;
        // One value for each cell, row after row, all 0. This agrees with the cells of the end
        // record, which all start as copies of glyph 0.
        m_entered.assign(size_t(rows) * size_t(columns), 0);
        return true;
    }
    case 31: {
        ReleaseSprites(m_valueGlyphs);
        // The glyphs for the values 0 to 3. They stay hidden and are copied into the cells, so
        // exactly four are needed before the end record.
        for (int v = 0; v < 4; ++v) {
            if (!ReadName(stream, name))
                return false;
            S2dDepthSprite* glyph = NewSprite(name, 0, 0, m_cellWidth, m_cellHeight, 0);
            m_valueGlyphs.push_back(glyph);
            glyph->m_visible = 0;
        }
        return true;
    }
    case 40:
    case 42: {
        if (!ReadName(stream, name))
            return false;
        Pu2dSoundSource*& slot = tag == 40 ? m_successSound : m_pressSound;
        ReleaseSound(slot);
        slot = NewSound(name);
        return true;
    }
    case 50: {
        if (!ReadName(stream, name) || !ReadFloat(stream, m_originX) || !ReadFloat(stream, m_originY) ||
            !ReadFloat(stream, m_width) || !ReadFloat(stream, m_height))
            return false;
        ReleaseSprite(m_background);
        m_background = NewSprite(name, m_originX, m_originY, m_width, m_height, -100);
        m_background->m_visible = 1;
        m_haveBackground = true;
        return true;
    }
    case 52:
        return ReadName(stream, m_cursorTexture);
    case 54:
    case 55:
    case 56:
        return ReadName(stream, name);
    case kEndTag: {
        if (!m_haveBackground)
            return Fail("code panel ends without its background");
        if (m_entered.empty())
            return Fail("code panel ends without its grid");
        if (m_valueGlyphs.size() != 4)
            return Fail("code panel ends without its four value glyphs");
        m_cursorWidth = m_cursorHeight = 0.0f;
        m_columnStep = (m_width - float(m_columns) * m_cursorWidth) / float(m_columns + 1);
        m_rowStep = (m_height - float(m_rows) * m_cursorHeight) / float(m_rows + 1);
        ReleaseSprite(m_cursor);
        m_cursor = NewSprite(m_cursorTexture, m_originX + m_columnStep, m_originY + m_rowStep, m_cursorWidth,
                             m_cursorHeight, 100);
        m_cursor->m_visible = 1;
        // The space left over is shared equally between the cells and both edges, hence one gap
        // more than there are columns. A width of 400 with three cells of 100 leaves gaps of 25
        // and puts the cells at 25, 150 and 275 from the origin.
        const float gapX = (m_width - float(m_columns) * m_cellWidth) / float(m_columns + 1);
        const float gapY = (m_height - float(m_rows) * m_cellHeight) / float(m_rows + 1);
        ReleaseSprites(m_keySprites);
        float y = m_originY + gapY;
        for (BkInt32 r = 0; r < m_rows; ++r) {
            float x = m_originX + gapX;
            for (BkInt32 c = 0; c < m_columns; ++c) {
                // Every cell owns its own copy, so Press can exchange one without touching the
                // others. Cells are added row by row, in the order of m_entered, so one index
                // serves both lists.
                auto* cell = new (std::nothrow) S2dDepthSprite(*m_valueGlyphs[0]);
                if (!cell)
                    return Fail("code panel cell could not be made");
                BkRefCounted::AddRef(cell);
                cell->SetRect(x, y, m_cellWidth, m_cellHeight);
                cell->m_visible = 1;
                m_keySprites.push_back(cell);
                x += m_cellWidth + gapX;
            }
            y += m_cellHeight + gapY;
        }
        m_loaded = 1;
        return true;
    }
    default:
        return Fail("code panel description has an unknown record " + std::to_string(tag));
    }
}

// ---------------------------------------------------------------------------
// The resource

KeCodePanelResource::~KeCodePanelResource() { ReleasePanel(); }

void KeCodePanelResource::ReleasePanel()
{
    if (!m_panel)
        return;
    // Showing and hiding are the panel's play; a loaded panel here is unloaded.
    m_shown = 0;
    // Unload hides the panel and frees its parts. The result is copied before the reference is
    // dropped, so it can still be read from the resource when the panel is gone.
    m_panel->Unload();
    m_result = m_panel->m_result;
    BkRefCounted::Release(m_panel);
    m_panel = nullptr;
    m_loaded = 0;
}

BkInt32 KeCodePanelResource::LoadResource(BkStream* stream, const char* resourceId)
{
    // Loading again replaces the panel. ReleasePanel copies the old panel's result, so m_result is
    // reset to -1 after it and not before.
    ReleasePanel();
    m_loaded = m_shown = 0;
    m_result = -1;
    m_loadError.clear();
    const std::string id = resourceId ? resourceId : "";
    BkInt32 version = 0;
    // The version must match exactly, and it is checked before anything else is read; the type
    // number and the records follow it.
    if (!stream || stream->ReadInt32(version) != 1 || version != kDescriptionVersion) {
        m_loadError = "code panel " + id + ": not a version 6 description";
        std::printf("%s\n", m_loadError.c_str());
        return 0;
    }
    BkInt32 type = 0;
    if (stream->ReadInt32(type) == 1) {
        if (type == 1)
            m_panel = new (std::nothrow) KeCodePanelType1();
        else if (type == 2)
            m_panel = new (std::nothrow) KeCodePanelType2();
    }
    // A type that cannot be read, a type other than 1 or 2 and a failed allocation all arrive here
    // with no panel.
    if (!m_panel) {
        m_loadError = "code panel " + id + ": unknown panel type " + std::to_string(type);
        std::printf("%s\n", m_loadError.c_str());
        return 0;
    }
    BkRefCounted::AddRef(m_panel);
    m_loaded = m_panel->LoadDescription(stream);
    if (!m_loaded) {
        m_loadError = "code panel " + id + ": " + m_panel->GetLoadError();
        std::printf("%s\n", m_loadError.c_str());
    }
    return m_loaded;
}

BK_REGISTER_RESOURCE_TYPE(KeCodePanelResource, "COD")

// ---------------------------------------------------------------------------
// Code values

BK_IMPLEMENT_CLASS(KeCode, BkRoot)
BK_IMPLEMENT_CLASS(KeCodeType1, KeCode)
BK_IMPLEMENT_CLASS(KeCodeType2, KeCode)

void KeCodeType1::AddDigit(BkInt32 index)
{
    // Empty places hold -1, and the first of them takes the index: index 5 turns 3, 7, -1 into 3,
    // 7, 5. When no place is free, the digit is dropped.
    for (BkInt32& place : m_keys)
        if (place == -1) {
            place = index;
            return;
        }
}

void KeCodeType2::Resize(BkInt32 rows, BkInt32 columns)
{
    // Sets every value to 0 and keeps none of the old ones; a side of zero or less leaves the code
    // empty.
    m_values.assign(rows > 0 && columns > 0 ? size_t(rows) * size_t(columns) : 0, 0);
}

void KeCodeType2::Assign(const KeCodeType2& other)
{
    // The values are added after those already held. KeCodePanelType2::AddValidCode calls this
    // only while its code is empty, so there the result is a plain copy.
    m_values.insert(m_values.end(), other.m_values.begin(), other.m_values.end());
}

// ---------------------------------------------------------------------------
// Play shared by both kinds

namespace {

BkInt64 CodePanelNow()
{
    // Press adds a share of BkCounterFrequency to this time, so both must count in the same ticks.
    // Without a timer the time is 0.
    BkGameTimer* clock = BkGameTimer::Get();
    return clock ? clock->m_total : 0;
}

BkInt32 CodePanelCommand(const char* name)
{
    BkControlerManager* manager = BkControlerManager::Get();
    return manager && manager->GetCommand(name) ? 1 : 0;
}

}  // namespace

// An index out of range gives null. Insert, Remove and CursorOnto accept null, so callers can pass
// the result on without a test of their own.
S2dDepthSprite* KeCodePanel::At(const std::vector<S2dDepthSprite*>& sprites, BkInt32 index)
{
    return index >= 0 && size_t(index) < sprites.size() ? sprites[size_t(index)] : nullptr;
}

void KeCodePanel::Insert(S2dDepthSprite* sprite)
{
    // Without a camera the panel is not on screen and nothing is inserted; Show later inserts what
    // the panel holds by then.
    if (!sprite || !m_camera)
        return;
    if (S2dItemList* items = m_camera->GetScreenItems())
        items->Insert(sprite);
}

void KeCodePanel::Remove(S2dDepthSprite* sprite)
{
    if (!sprite || !m_camera)
        return;
    if (S2dItemList* items = m_camera->GetScreenItems())
        items->Remove(sprite);
}

void KeCodePanel::Play(Pu2dSoundSource* sound)
{
    if (sound)
        sound->Start();
}

void KeCodePanel::MoveCursor(float dx, float dy)
{
    if (!m_cursor)
        return;
    float x, y, w, h;
    m_cursor->GetRect(x, y, w, h);
    m_cursor->SetRect(x + dx, y + dy, w, h);
}

void KeCodePanel::CursorOnto(S2dDepthSprite* sprite)
{
    if (!m_cursor || !sprite)
        return;
    float x, y, w, h;
    sprite->GetRect(x, y, w, h);
    m_cursor->SetRect(x, y, w, h);
}

// Returns 1 while the state is still 0, so that play goes on, and 0 once the code has been
// accepted.
BkInt32 KeCodePanel::Update() { return HandleInput() == 0 ? 1 : 0; }

void KeCodePanel::Show(W3dCamera* camera)
{
    if (m_shown || !camera)
        return;
    BkRefCounted::AddRef(camera);
    // The camera has to be stored before the first Insert, which reaches the screen list through
    // it. The reference taken above keeps it alive until Hide.
    m_camera = camera;
    Insert(m_background);
    if (m_cursor) {
        float x, y, w, h;
        m_cursor->GetRect(x, y, w, h);
        m_cursor->SetRect(x, y, w, h);
        Insert(m_cursor);
    }
    for (S2dDepthSprite* key : m_keySprites)
        Insert(key);
    m_shown = 1;
}

void KeCodePanel::Hide()
{
    if (!m_shown)
        return;
    Remove(m_background);
    Remove(m_cursor);
    for (S2dDepthSprite* key : m_keySprites)
        Remove(key);
    // A pressed picture is inserted by Press and is not part of m_keySprites, so it has to be
    // removed on its own.
    if (m_pressed)
        Remove(At(m_pressedKeySprites, GetSelectedIndex()));
    // The camera goes last, because every Remove above works through its list.
    if (m_camera)
        BkRefCounted::Release(m_camera);
    m_camera = nullptr;
    m_shown = 0;
}

BkInt32 KeCodePanel::HandleInput()
{
    // One command is handled per call, and the first match wins: with left and OK both given, only
    // the move happens.
    if (CodePanelCommand("CODE_PANEL_LEFT"))
        MoveLeft();
    else if (CodePanelCommand("CODE_PANEL_RIGHT"))
        MoveRight();
    else if (CodePanelCommand("CODE_PANEL_UP"))
        MoveUp();
    else if (CodePanelCommand("CODE_PANEL_DOWN"))
        MoveDown();
    else if (CodePanelCommand("CODE_PANEL_OK"))
        Press();
    else if (CodePanelCommand("CODE_PANEL_CANCEL"))
        Cancel();
    return m_state;
}

void KeCodePanel::MoveLeft()
{
    // On the keypad the clear key counts as row m_rows, so the second test keeps the cursor from
    // leaving it sideways.
    if (m_column > 0 && m_row < m_rows) {
        --m_column;
        MoveCursor(-m_columnStep, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Keypad play

void KeCodePanelType1::AddValidCode(const KeCode& code)
{
    // A code of another kind is ignored. The order of adding matters: the position of the matching
    // code becomes m_result.
    if (const auto* keypadCode = BkIsKindOf<KeCodeType1>(&code) ? static_cast<const KeCodeType1*>(&code) : nullptr)
        m_validCodes.push_back(*keypadCode);
}

void KeCodePanelType1::MoveRight()
{
    if (m_column < 3 && m_row < m_rows) {
        ++m_column;
        MoveCursor(m_columnStep, 0.0f);
    }
}

void KeCodePanelType1::MoveUp()
{
    // From the clear key the cursor returns to the last key of the last row. MoveDown set the
    // column to 3, so column and sprite agree.
    if (m_row == m_rows) {
        m_row = m_rows - 1;
        CursorOnto(m_keySprites.empty() ? nullptr : m_keySprites.back());
    } else if (m_row > 0) {
        --m_row;
        MoveCursor(0.0f, -m_rowStep);
    }
}

void KeCodePanelType1::MoveDown()
{
    if (m_row < m_rows - 1) {
        ++m_row;
        MoveCursor(0.0f, m_rowStep);
    } else if (m_row == m_rows - 1) {
        // The clear key is a row of its own below the keys, reached from any column of the last
        // row. Column 3 is set for the way back up.
        m_row = m_rows;
        m_column = 3;
        CursorOnto(m_clearKey);
    }
}

BkInt32 KeCodePanelType1::Press()
{
    // A press lasts 0.15 s of game time.
    m_pressEnd = CodePanelNow() + BkInt64(double(BkCounterFrequency) * 0.15);
    Play(m_pressSound);
    // The clear key works in every state, so it also takes back a code that was already accepted.
    if (m_row == m_rows) {
        Insert(m_clearKeyPressed);
        m_pressed = 1;
        ClearEntry();
        return m_state;
    }
    // After acceptance the digit keys no longer change anything. Otherwise the digit is entered
    // first, so that CheckCode sees the complete code.
    if (m_state != 1) {
        Insert(At(m_pressedKeySprites, GetSelectedIndex()));
        m_pressed = 1;
        EnterDigit();
        CheckCode();
    }
    return m_state;
}

void KeCodePanelType1::EnterDigit()
{
    const BkInt32 index = GetSelectedIndex();
    // The code gets the digit before anything is drawn, so a missing glyph or a failed allocation
    // costs the picture but not the entry.
    m_enteredCode.AddDigit(index);
    S2dDepthSprite* glyph = At(m_digitGlyphs, index);
    if (!glyph || !m_digitBackground)
        return;
    auto* digit = new (std::nothrow) S2dDepthSprite(*glyph);
    auto* back = new (std::nothrow) S2dDepthSprite(*m_digitBackground);
    // Both sprites are kept or neither, so the two lists stay the same length; deleting the null
    // one does nothing.
    if (!digit || !back) {
        delete digit;
        delete back;
        return;
    }
    BkRefCounted::AddRef(digit);
    BkRefCounted::AddRef(back);
    m_enteredDigits.push_back(digit);
    m_enteredDigitBackgrounds.push_back(back);
    float x, y, w, h;
    digit->GetRect(x, y, w, h);
    digit->SetRect(m_nextDigitX, m_nextDigitY, w, h);
    back->SetRect(m_nextDigitX, m_nextDigitY, w, h);
    digit->m_visible = back->m_visible = 1;
    Insert(back);
    Insert(digit);
    // With a display at 100, digits 20 wide and a gap of 4, the digits stand at 100, 124 and 148.
    m_nextDigitX += m_digitGap + m_digitWidth;
}

void KeCodePanelType1::ClearEntry()
{
    m_nextDigitX = m_displayX;
    m_nextDigitY = m_displayY;
    m_state = 0;
    m_result = -1;
    m_enteredCode.Clear();
    // The sprites leave the camera's list before their references are released below.
    for (S2dDepthSprite* digit : m_enteredDigits)
        Remove(digit);
    for (S2dDepthSprite* back : m_enteredDigitBackgrounds)
        Remove(back);
    ReleaseSprites(m_enteredDigits);
    ReleaseSprites(m_enteredDigitBackgrounds);
}

BkInt32 KeCodePanelType1::CheckCode()
{
    // States here: 0 for an entry still incomplete, 1 for an accepted code, 2 for a wrong one.
    // Only state 1 gives a result other than -1.
    if (!m_enteredCode.IsComplete()) {
        m_state = 0;
        m_result = -1;
        return 0;
    }
    // The first equal code wins, so a duplicate added later is never reported. With no valid
    // codes, every complete entry is wrong.
    for (size_t i = 0; i < m_validCodes.size(); ++i)
        if (m_validCodes[i].Equals(m_enteredCode)) {
            m_state = 1;
            m_result = BkInt32(i);
            Play(m_successSound);
            return 1;
        }
    m_state = 2;
    m_result = -1;
    Play(m_failureSound);
    return 2;
}

BkInt32 KeCodePanelType1::Update()
{
    // An m_pressEnd of 0 means that no press is running, and only then are commands read here. A
    // press that has just begun returns 1 even if it completed the code, so its picture is not cut
    // off in the same call.
    if (m_pressEnd == 0) {
        const BkInt32 s = HandleInput();
        return m_pressed ? 1 : (s == 0 ? 1 : 0);
    }
    // While the press lasts no command is read. An accepted code returns 0 at once, without
    // waiting for the end of the press.
    if (m_pressEnd > CodePanelNow())
        return m_state == 1 ? 0 : 1;
    // The cursor could not move during the press, so the row and the selected index still name the
    // key that was pressed.
    if (m_row == m_rows)
        Remove(m_clearKeyPressed);
    else if (m_pressed)
        Remove(At(m_pressedKeySprites, GetSelectedIndex()));
    m_pressed = 0;
    // A wrong code is wiped only when the press is over, so its last digit can be seen for those
    // 0.15 s.
    if (m_state == 2)
        ClearEntry();
    // Has to be cleared before the input is read: HandleInput may start a new press and set a new
    // end, which a later reset would lose.
    m_pressEnd = 0;
    return HandleInput() == 1 ? 0 : 1;
}

void KeCodePanelType1::Show(W3dCamera* camera)
{
    if (m_shown || !camera)
        return;
    // The shared part runs first because it stores the camera that the Insert calls below need.
    // Digits entered before a Hide are still held and come back here.
    KeCodePanel::Show(camera);
    Insert(m_clearKey);
    for (S2dDepthSprite* digit : m_enteredDigits)
        Insert(digit);
    for (S2dDepthSprite* back : m_enteredDigitBackgrounds)
        Insert(back);
}

void KeCodePanelType1::Hide()
{
    if (!m_shown)
        return;
    // The keypad's own sprites go first: the shared Hide at the end drops the camera, and after
    // that Remove does nothing.
    Remove(m_clearKey);
    if (m_pressed && m_row == m_rows)
        Remove(m_clearKeyPressed);
    for (S2dDepthSprite* digit : m_enteredDigits)
        Remove(digit);
    for (S2dDepthSprite* back : m_enteredDigitBackgrounds)
        Remove(back);
    KeCodePanel::Hide();
}

// ---------------------------------------------------------------------------
// Grid play

void KeCodePanelType2::AddValidCode(const KeCode& code)
{
    const auto* gridCode = BkIsKindOf<KeCodeType2>(&code) ? static_cast<const KeCodeType2*>(&code) : nullptr;
    // Takes one code only, and only when it has as many values as the grid has cells; the grid
    // size must therefore be known before a code is added.
    if (gridCode && m_validCode.IsEmpty() && gridCode->Values().size() == m_entered.size())
        m_validCode.Assign(*gridCode);
}

// The distances are ignored, so the callers have to change m_row or m_column before they call
// this.
void KeCodePanelType2::MoveCursor(float, float)
{
    // The cursor frames the selected cell.
    CursorOnto(At(m_keySprites, GetSelectedIndex()));
}

void KeCodePanelType2::MoveRight()
{
    if (m_column < m_columns - 1) {
        ++m_column;
        MoveCursor(m_columnStep + m_cursorWidth, 0.0f);
    }
}

void KeCodePanelType2::MoveUp()
{
    if (m_row > 0) {
        --m_row;
        MoveCursor(0.0f, -m_rowStep);
    }
}

void KeCodePanelType2::MoveDown()
{
    if (m_row < m_rows - 1) {
        ++m_row;
        MoveCursor(0.0f, m_rowStep + m_cursorHeight);
    }
}

BkInt32 KeCodePanelType2::Press()
{
    // An accepted grid is frozen: a further press neither turns a cell nor plays a sound.
    if (m_state == 1)
        return m_state;
    Play(m_pressSound);
    const BkInt32 index = GetSelectedIndex();
    if (index < 0 || size_t(index) >= m_entered.size())
        return m_state;
    BkInt32& value = m_entered[size_t(index)];
    // The value runs 0, 1, 2, 3 and back to 0.
    value = value > 2 ? 0 : value + 1;
    // A grid whose cells were never made (no description read) keeps its
    // values only.
    S2dDepthSprite* noCell = nullptr;
    // A reference to the slot in the vector, so that assigning the new sprite below replaces the
    // cell in place.
    S2dDepthSprite*& cell = size_t(index) < m_keySprites.size() ? m_keySprites[size_t(index)] : noCell;
    S2dDepthSprite* glyph = At(m_valueGlyphs, value);
    auto* next = glyph ? new (std::nothrow) S2dDepthSprite(*glyph) : nullptr;
    if (next && cell) {
        BkRefCounted::AddRef(next);
        float x, y, w, h;
        cell->GetRect(x, y, w, h);
        // The rectangle was read before this point, because the old cell may be destroyed by the
        // release. It leaves the camera's list first, while it is still held.
        Remove(cell);
        ReleaseSprite(cell);
        next->SetRect(x, y, w, h);
        next->m_visible = 1;
        cell = next;
        Insert(cell);
    } else {
        delete next;
    }
    return CheckCode();
}

BkInt32 KeCodePanelType2::CheckCode()
{
    // A grid has no state for a wrong answer: on a mismatch the state stays as it is and the cells
    // can be turned further.
    if (m_state != 1 && KeCodeType2(m_entered).Equals(m_validCode)) {
        Play(m_successSound);
        m_state = 1;
    }
    return m_state;
}

// ---------------------------------------------------------------------------
// The resource's play

void KeCodePanelResource::Show(W3dCamera* camera)
{
    if (m_shown || !m_panel)
        return;
    m_panel->Show(camera);
    m_shown = 1;
}

BkInt32 KeCodePanelResource::Update()
{
    if (!m_panel)
        return 0;
    const BkInt32 r = m_panel->Update();
    // Copied on every update, so the result can be read from the resource without reaching for the
    // panel. With no panel, Update returns 0, the same as for finished play.
    m_result = m_panel->m_result;
    return r;
}
