// Code panels as their description resource builds them: the sprites, sounds
// and layout numbers of a keypad (type 1) or a value grid (type 2), read from a
// "COD" description file. The panel's play (cursor moves, presses, checking
// codes, showing on a camera) works on these fields.
#pragma once

#include "bkroot.h"

#include <string>
#include <vector>

class BkStream;
class Pu2dSoundSource;
class S2dDepthSprite;
class W3dCamera;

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
