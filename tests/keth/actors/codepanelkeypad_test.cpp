// Keypads read from their description with textures of known sizes: keys in
// whole rows of four placed by the background's origin and scale, a glyph per
// key, the clear key and the cursor; shown, the panel's sprites stand in the
// camera's own screen items.
#include "actors/kecodepanel.h"

#include "codload.h"
#include "headlessrenderer.h"
#include "textresources.h"

#include "bkstream.h"
#include "s2ddepthsprite.h"
#include "w3dcamera.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

using frontendtest::ExpectRect;

// Supplies the textures that the keypad descriptions name, with sizes the tests know, so that the
// expected places can be worked out from the layout alone.
class CodePanelKeypad : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        HeadlessRenderer::SetUp();
        using namespace codfile;
        const kit::Rgba grey{128, 128, 128, 255};
        bool ok = textures.SetTexture(kKeypadBackground, kKeypadWidth, kKeypadHeight, grey) &&
                  textures.SetTexture(kClearKeyTexture, kClearWidth, kClearHeight, grey) &&
                  textures.SetTexture(kClearKeyPressedTexture, kClearWidth, kClearHeight, grey) &&
                  textures.SetTexture(kDigitBackground, kGlyphWidth, kGlyphHeight, grey) &&
                  textures.SetTexture(kCursorTexture, kKeySize, kKeySize, grey);
        // Each key needs three textures: released, pressed and its glyph. Sixteen sets cover the
        // largest keypad used here, and `ok` stops further calls after the first failure.
        for (int k = 0; k < 16; ++k)
            ok = ok && textures.SetTexture(KeyTexture(k).c_str(), kKeySize, kKeySize, grey) &&
                 textures.SetTexture(PressedKeyTexture(k).c_str(), kKeySize, kKeySize, grey) &&
                 textures.SetTexture(GlyphTexture(k).c_str(), kGlyphWidth, kGlyphHeight, grey);
        // A fatal failure in SetUp keeps the test body from running, so a missing texture isn't
        // mistaken for a wrong layout.
        ASSERT_TRUE(ok);
    }

    BkInt32 Load(KeCodePanelResource& resource, const codfile::Writer& cod)
    {
        return LoadCod(resource, cod, "ID_TEST_KEYPAD_COD");
    }

    frontendtest::TextResources textures{};
};

TEST_F(CodePanelKeypad, KeysStandInWholeRowsOfFourOnTheScaledBackground)
{
    const codfile::Keypad layout;
    const float scale = layout.width / float(codfile::kKeypadWidth);
    // One scale serves both axes below, which holds only if the background is stretched equally in
    // width and height. This guards the test's own numbers.
    ASSERT_FLOAT_EQ(scale, layout.height / float(codfile::kKeypadHeight));
    const float key = codfile::kKeySize * scale;
    // 12 and 8 fill their rows, 10 leaves a remainder and 4 gives the single-row case.
    for (BkInt32 keys : {12, 8, 10, 4}) {
        SCOPED_TRACE(std::to_string(keys) + " keys");
        codfile::Keypad keypad = layout;
        keypad.keyCount = keys;
        KeCodePanelResource resource;
        ASSERT_EQ(Load(resource, codfile::KeypadDescription(keypad)), 1) << resource.GetLoadError();
        auto* panel = dynamic_cast<KeCodePanelType1*>(resource.GetPanel());
        ASSERT_NE(panel, nullptr);
        // The division drops an incomplete row: 10 keys give 2 rows and so 8 key sprites, yet all
        // 10 glyphs are loaded. The glyph list can therefore be longer than the sprite lists.
        const BkInt32 rows = keys / 4;
        EXPECT_EQ(panel->m_rows, rows);
        EXPECT_EQ(panel->m_keyCount, keys);
        ASSERT_EQ(panel->m_keySprites.size(), size_t(rows) * 4);
        ASSERT_EQ(panel->m_pressedKeySprites.size(), size_t(rows) * 4);
        EXPECT_EQ(panel->m_digitGlyphs.size(), size_t(keys));
        for (BkInt32 r = 0; r < rows; ++r)
            for (BkInt32 c = 0; c < 4; ++c) {
                SCOPED_TRACE("key " + std::to_string(r * 4 + c));
                const float x = layout.originX + float(c) * key;
                // Rows are 60 texture units apart, and the row's place is scaled before the origin
                // is added. The origin itself is already in screen units and isn't scaled.
                const float y = layout.originY + float(layout.firstRowY + r * 60) * scale;
                ExpectRect(panel->m_keySprites[size_t(r * 4 + c)], x, y, key, key);
                // The pressed sprite has to cover exactly the same rectangle, or a key would jump
                // when it is pushed.
                ExpectRect(panel->m_pressedKeySprites[size_t(r * 4 + c)], x, y, key, key);
            }
        // The cursor covers the first key, whatever tag 52 said.
        ExpectRect(panel->m_cursor, layout.originX, layout.originY + float(layout.firstRowY) * scale, key, key);
        EXPECT_FLOAT_EQ(panel->m_columnStep, key);
        // One row reads no second row y: the step is then -first row y.
        EXPECT_NEAR(panel->m_rowStep, float(rows >= 2 ? 60 : -layout.firstRowY) * scale, 1e-6);
        ExpectRect(panel->m_clearKey, layout.originX + float(layout.clearX) * scale,
                   layout.originY + float(layout.clearY) * scale, codfile::kClearWidth * scale,
                   codfile::kClearHeight * scale);
        EXPECT_NEAR(panel->m_digitWidth, codfile::kGlyphWidth * scale, 1e-6);
        EXPECT_NEAR(panel->m_digitHeight, codfile::kGlyphHeight * scale, 1e-6);
        // The digit background starts out hidden, which is also why it isn't among the sprites
        // expected in the camera's list further down.
        EXPECT_EQ(panel->m_digitBackground->m_visible, 0);
        EXPECT_EQ(panel->m_digitBackground->m_priority, 200);
    }
}

TEST_F(CodePanelKeypad, RowPlacesAtTheEndsOfTheIntegerRangeGiveTheirStepWithoutWrapping)
{
    codfile::Keypad keypad;
    // The true difference is 4294967295, which doesn't fit in 32 bits; an integer subtraction that
    // wrapped would give -1 and a tiny negative step.
    keypad.firstRowY = std::numeric_limits<BkInt32>::min();
    keypad.secondRowY = std::numeric_limits<BkInt32>::max();
    KeCodePanelResource resource;
    ASSERT_EQ(Load(resource, codfile::KeypadDescription(keypad)), 1) << resource.GetLoadError();
    auto* panel = dynamic_cast<KeCodePanelType1*>(resource.GetPanel());
    ASSERT_NE(panel, nullptr);
    const float scale = keypad.height / float(codfile::kKeypadHeight);
    // As floats the two ends are 2147483648 and -2147483648, so their difference is exactly
    // 4294967296, which is the factor expected here.
    EXPECT_FLOAT_EQ(panel->m_rowStep, 4294967296.0f * scale);
}

TEST_F(CodePanelKeypad, ShownThePanelsSpritesAreOnTheCamerasScreenItems)
{
    KeCodePanelResource resource;
    ASSERT_EQ(Load(resource, codfile::KeypadDescription(codfile::Keypad())), 1) << resource.GetLoadError();
    auto* panel = dynamic_cast<KeCodePanelType1*>(resource.GetPanel());
    ASSERT_NE(panel, nullptr);
    W3dCamera* camera = W3dCamera::Create(WRenderer::Get()->GetViewport(), {0, 0, 0, 255});
    ASSERT_NE(camera, nullptr);
    // The test takes its own reference and gives it up at the end, so the camera outlives showing,
    // hiding and showing again.
    BkRefCounted::AddRef(camera);
    S2dItemList* items = camera->GetScreenItems();
    ASSERT_NE(items, nullptr);
    const auto listed = [&](const S2dItem* item) {
        return std::find(items->Items().begin(), items->Items().end(), item) != items->Items().end();
    };
    resource.Show(camera);
    EXPECT_EQ(resource.m_shown, 1);
    // The sprites expected on screen at first: background, cursor, clear key and the released
    // keys. The pressed keys are left out on purpose.
    std::vector<S2dDepthSprite*> shown = {panel->m_background, panel->m_cursor, panel->m_clearKey};
    shown.insert(shown.end(), panel->m_keySprites.begin(), panel->m_keySprites.end());
    for (S2dDepthSprite* sprite : shown) {
        ASSERT_NE(sprite, nullptr);
        EXPECT_NE(sprite->GetTexture(), nullptr);
        EXPECT_TRUE(listed(sprite));
    }
    // Together with the search for each sprite above, the equal size makes the match exact: a
    // pressed key or the digit background in the list would raise the number.
    EXPECT_EQ(items->Items().size(), shown.size());
    // Hidden, nothing of the panel is left in the list.
    panel->Hide();
    EXPECT_TRUE(items->Items().empty());
    // Hide was called on the panel directly, so the test puts the resource's flag back by hand
    // before asking it to show the panel again.
    resource.m_shown = 0;
    resource.Show(camera);
    // The same number as the first time: showing again neither loses a sprite nor lists one twice.
    EXPECT_EQ(items->Items().size(), shown.size());
    BkRefCounted::Release(camera);
}

}  // namespace
