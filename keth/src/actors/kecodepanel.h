// Code panels as their description resource builds them: the sprites, sounds
// and layout numbers of a keypad (type 1) or a value grid (type 2), read from a
// "COD" description file. The panel's play (cursor moves, presses, checking
// codes, showing on a camera) works on these fields.
#pragma once

#include "bkroot.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

class BkStream;
class Pu2dSoundSource;
class S2dDepthSprite;
class W3dCamera;

// Code values a panel checks what was entered against.
class KeCode : public BkRoot {
    BK_DECLARE_CLASS(KeCode)
};

// A keypad code: five key indices, -1 marking an empty place.
class KeCodeType1 : public KeCode {
    BK_DECLARE_CLASS(KeCodeType1)
public:
    static constexpr int kLength = 5;
    KeCodeType1() = default;
    KeCodeType1(BkInt32 a, BkInt32 b, BkInt32 c, BkInt32 d, BkInt32 e) : m_keys{a, b, c, d, e} {}
    KeCodeType1(const KeCodeType1& other) : KeCode(), m_keys(other.m_keys) {}
    KeCodeType1& operator=(const KeCodeType1& other)
    {
        m_keys = other.m_keys;
        return *this;
    }

    // Stores the index in the first empty place; a full code is left alone.
    void AddDigit(BkInt32 index);
    BkInt32 Equals(const KeCodeType1& other) const { return m_keys == other.m_keys ? 1 : 0; }
    void Clear() { m_keys.fill(-1); }
    BkInt32 IsComplete() const { return m_keys[kLength - 1] != -1 ? 1 : 0; }
    BkInt32 At(int place) const { return m_keys[size_t(place)]; }

private:
    std::array<BkInt32, kLength> m_keys{-1, -1, -1, -1, -1};
};

// A grid code: one value per cell, row by row.
class KeCodeType2 : public KeCode {
    BK_DECLARE_CLASS(KeCodeType2)
public:
    KeCodeType2() = default;
    explicit KeCodeType2(std::vector<BkInt32> values) : m_values(std::move(values)) {}
    KeCodeType2(const KeCodeType2& other) : KeCode(), m_values(other.m_values) {}
    KeCodeType2& operator=(const KeCodeType2& other)
    {
        m_values = other.m_values;
        return *this;
    }

    // rows × columns zeros.
    void Resize(BkInt32 rows, BkInt32 columns);
    // Appends the other code's values.
    void Assign(const KeCodeType2& other);
    BkInt32 Equals(const KeCodeType2& other) const { return m_values == other.m_values ? 1 : 0; }
    BkInt32 IsEmpty() const { return m_values.empty() ? 1 : 0; }
    BkInt32 SameLength(const KeCodeType2& other) const { return m_values.size() == other.m_values.size() ? 1 : 0; }
    void Clear() { m_values.clear(); }
    const std::vector<BkInt32>& Values() const { return m_values; }

private:
    std::vector<BkInt32> m_values;
};

class KeCodePanel : public BkRoot {
public:
    // Limits on what a description may ask for; a file beyond them is refused.
    static constexpr BkInt32 kMaxKeys = 64;
    static constexpr BkInt32 kMaxCells = 256;
    static constexpr size_t kMaxNameLength = 255;
    // The layer depth of every panel sprite.
    static constexpr float kLayerDepth = 50.0f;

    KeCodePanel();
    ~KeCodePanel() override;
    KeCodePanel(const KeCodePanel&) = delete;
    KeCodePanel& operator=(const KeCodePanel&) = delete;

    // Reads records up to the end tag. 1 when the panel is loaded; 0 when it
    // was loaded already or the description is bad (what was built is released
    // and the reason is kept in GetLoadError).
    virtual BkInt32 LoadDescription(BkStream* stream);
    // Releases every sprite and sound of a loaded panel. 0 when it was not
    // loaded, else 1 when solved and 0 otherwise.
    virtual BkInt32 Unload();

    const std::string& GetLoadError() const { return m_loadError; }

    // One frame of play: 1 while the panel goes on, 0 once it has ended.
    virtual BkInt32 Update();
    // Puts the panel on the camera's screen items once; Hide takes it off.
    virtual void Show(W3dCamera* camera);
    virtual void Hide();
    // Takes a valid code of the panel's own kind; others are ignored.
    virtual void AddValidCode(const KeCode& code) = 0;
    // Runs the first active panel command; answers the state.
    virtual BkInt32 HandleInput();
    virtual BkInt32 GetSelectedIndex() const = 0;
    virtual BkInt32 CheckCode() = 0;
    virtual void MoveUp() = 0;
    virtual void MoveDown() = 0;
    virtual void MoveLeft();
    virtual void MoveRight() = 0;
    virtual BkInt32 Press() = 0;
    virtual void Cancel() { m_state = 2; }

    BkInt32 m_state = 0;
    Pu2dSoundSource* m_pressSound = nullptr;
    BkInt32 m_loaded = 0;
    BkInt32 m_shown = 0;
    BkInt32 m_pressed = 0;
    BkInt32 m_result = -1;
    BkInt32 m_keyCount = 0;
    BkInt32 m_rows = 0;
    BkInt32 m_column = 0;
    BkInt32 m_row = 0;
    BkUInt32 m_baseAlpha = 127;
    float m_cursorWidth = 0.0f;
    float m_cursorHeight = 0.0f;
    float m_columnStep = 0.0f;
    float m_rowStep = 0.0f;
    S2dDepthSprite* m_background = nullptr;
    S2dDepthSprite* m_cursor = nullptr;
    std::vector<S2dDepthSprite*> m_keySprites;
    std::vector<S2dDepthSprite*> m_pressedKeySprites;
    W3dCamera* m_camera = nullptr;
    BkInt64 m_pressEnd = 0;

protected:
    // Moves the cursor sprite by (dx, dy) after a move to a new cell; a grid
    // instead frames the selected cell.
    virtual void MoveCursor(float dx, float dy);
    void CursorOnto(S2dDepthSprite* sprite);
    // Screen item list of the panel's camera, or null when not shown.
    void Insert(S2dDepthSprite* sprite);
    void Remove(S2dDepthSprite* sprite);
    static void Play(Pu2dSoundSource* sound);
    // The sprite of a vector at an index, or null when out of range.
    static S2dDepthSprite* At(const std::vector<S2dDepthSprite*>& sprites, BkInt32 index);

    // The record reader's helpers; each returns false and keeps a message
    // when the data ends or holds a bad value.
    bool ReadInt(BkStream* stream, BkInt32& value);
    bool ReadFloat(BkStream* stream, float& value);
    bool ReadName(BkStream* stream, std::string& name);
    bool Fail(const std::string& message);
    // A new sprite (one reference held by the caller's field or vector).
    static S2dDepthSprite* NewSprite(const std::string& texture, float x, float y, float width, float height,
                                     BkInt32 priority);
    // The width and height of a sprite's texture raster; false (with a
    // message) when it has no texture or the raster has no area.
    bool RasterSize(S2dDepthSprite* sprite, const std::string& texture, float& width, float& height);
    // A 2D sound source given the sound and attached to the interface listener.
    static Pu2dSoundSource* NewSound(const std::string& soundId);
    static void ReleaseSprite(S2dDepthSprite*& sprite);
    static void ReleaseSprites(std::vector<S2dDepthSprite*>& sprites);
    static void ReleaseSound(Pu2dSoundSource*& sound);
    // Carries out one record of the type; false stops loading without success.
    virtual bool Record(BkStream* stream, BkInt32 tag) = 0;
    static void SetColour(S2dDepthSprite* sprite, BkUInt32 alpha);

    std::string m_loadError;
    // The background's place and the scale from its image's pixels to the screen.
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    std::string m_cursorTexture;
};

class KeCodePanelType1 : public KeCodePanel {
public:
    ~KeCodePanelType1() override;
    BkInt32 Unload() override;
    BkInt32 Update() override;
    void Show(W3dCamera* camera) override;
    void Hide() override;
    void AddValidCode(const KeCode& code) override;
    BkInt32 GetSelectedIndex() const override { return m_column + 4 * m_row; }
    BkInt32 CheckCode() override;
    void MoveUp() override;
    void MoveDown() override;
    void MoveRight() override;
    BkInt32 Press() override;

    // Adds the selected key to the entered code and shows its glyph.
    void EnterDigit();
    // Wipes the entered code and its glyphs; entry starts again.
    void ClearEntry();

    std::vector<KeCodeType1> m_validCodes;
    KeCodeType1 m_enteredCode;

    Pu2dSoundSource* m_successSound = nullptr;
    Pu2dSoundSource* m_failureSound = nullptr;
    float m_digitWidth = 0.0f;
    float m_digitHeight = 0.0f;
    S2dDepthSprite* m_clearKey = nullptr;
    S2dDepthSprite* m_clearKeyPressed = nullptr;
    S2dDepthSprite* m_digitBackground = nullptr;
    float m_displayX = 0.0f;
    float m_displayY = 0.0f;
    float m_nextDigitX = 0.0f;
    float m_nextDigitY = 0.0f;
    std::vector<S2dDepthSprite*> m_enteredDigits;
    std::vector<S2dDepthSprite*> m_enteredDigitBackgrounds;
    std::vector<S2dDepthSprite*> m_digitGlyphs;
    float m_digitGap = 0.0f;

protected:
    bool Record(BkStream* stream, BkInt32 tag) override;

private:
    // The distance between two rows of keys on the screen.
    float RowStep() const;

    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    bool m_haveBackground = false;
    BkInt32 m_firstRowY = 0;
    BkInt32 m_secondRowY = 0;
    float m_keyWidth = 0.0f;
    float m_keyHeight = 0.0f;
    BkUInt32 m_digitBackgroundAlpha = 255;
    std::string m_digitBackgroundTexture;
};

class KeCodePanelType2 : public KeCodePanel {
public:
    ~KeCodePanelType2() override;
    BkInt32 Unload() override;
    void AddValidCode(const KeCode& code) override;
    BkInt32 GetSelectedIndex() const override { return m_column + m_columns * m_row; }
    BkInt32 CheckCode() override;
    void MoveUp() override;
    void MoveDown() override;
    void MoveRight() override;
    BkInt32 Press() override;

    KeCodeType2 m_validCode;

protected:
    void MoveCursor(float dx, float dy) override;
public:

    Pu2dSoundSource* m_successSound = nullptr;
    // Rows × columns values, 0 to 3 each.
    std::vector<BkInt32> m_entered;
    BkInt32 m_columns = 0;
    std::vector<S2dDepthSprite*> m_valueGlyphs;

protected:
    bool Record(BkStream* stream, BkInt32 tag) override;

private:
    float m_cellWidth = 0.0f;
    float m_cellHeight = 0.0f;
    bool m_haveBackground = false;
};

// The "COD" resource: owns one panel built from its description file.
class KeCodePanelResource : public BkRoot {
public:
    KeCodePanelResource() = default;
    ~KeCodePanelResource() override;
    KeCodePanelResource(const KeCodePanelResource&) = delete;
    KeCodePanelResource& operator=(const KeCodePanelResource&) = delete;

    // The version word (6), the panel type (1 or 2), then the panel's records.
    BkInt32 LoadResource(BkStream* stream, const char* resourceId) override;
    BkString GetTypeTag() const override { return "COD"; }

    KeCodePanel* GetPanel() const { return m_panel; }
    // Shows the panel on the camera once.
    void Show(W3dCamera* camera);
    // 0 without a panel; else the panel's Update, the result copied after it.
    BkInt32 Update();
    // Why the last load failed (empty after a good load).
    const std::string& GetLoadError() const { return m_loadError; }

    KeCodePanel* m_panel = nullptr;
    BkInt32 m_loaded = 0;
    BkInt32 m_shown = 0;
    BkInt32 m_result = -1;

private:
    void ReleasePanel();
    std::string m_loadError;
};
