// The button bars: the four places of BoardControlTheme_Buttons, the bars the
// board control creates as themes 2 to 5 (each bar's places, positions,
// label justification and texts, read through the text resources), a
// missing text, a place set twice, and closing.
#include "hud/boardcontrol.h"
#include "hud/boardcontrolbars.h"

#include "resourcemanager.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "w2dgroupitem.h"
#include "w2dpictureitem.h"
#include "w2dtextgraphicitem.h"

#include "kit/image.h"

#include "headlessrenderer.h"
#include "textresources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using frontendtest::TextResources;
using frontendtest::ExpectRect;
using Place = BoardControlTheme_Buttons::Place;

// SetUp maps these ids to bitmaps on disk, and the tests compare them with the pictures' texture
// names.
constexpr const char* kBackKey = "ID_BC_THEME_BACK_PC_TEX";
constexpr const char* kSelectKey = "ID_BC_THEME_SELECT_PC_TEX";
constexpr const char* kCircleKey = "ID_CIRCLE_BUTTON_TEX";

// Builds a throwaway text with the given kind and asks it for the toolkit's value, so the tests
// need not repeat the mapping from one to the other.
BkInt32 ToolkitJustification(BkInt32 kind)
{
    S2dText reference("", 0.03f, kind, "ID_T16_FONT", 0, 0, 1, 1, 0, 0);
    return reference.GetToolkitJustification();
}

// The renderer open, the three key pictures as 4:3 textures of a scratch
// folder and the bars' texts.
class ButtonBars : public frontendtest::HeadlessRenderer {
protected:
    void SetUp() override
    {
        HeadlessRenderer::SetUp();
        // The process id in the name keeps test processes running at the same time out of each
        // other's folder.
        m_folder = std::filesystem::temp_directory_path() / ("keth_bars_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        for (const char* id : {kBackKey, kSelectKey, kCircleKey}) {
            const std::string path = (m_folder / (std::string(id) + ".bmp")).string();
            // 64 by 48 is the 4:3 shape that the expected key size below depends on. At 32 bits a
            // pixel takes 4 bytes, so a row has 64 * 4 = 256 bytes to fill.
            kit::Image* image = kit::Image::Create(64, 48, 32);
            ASSERT_TRUE(image && image->AllocatePixels());
            for (int y = 0; y < 48; ++y)
                std::memset(image->Row(y), 200, 64 * 4);
            ASSERT_NE(kit::ImageWriteBmp(image, path.c_str()), nullptr);
            image->Destroy();
            // From here on a picture that names this id gets the bitmap just written.
            ResourceManager::Instance()->SetDescription(id, path.c_str(), 0);
        }
    }
    // The themes go first, while the renderer that holds their screen items is still open; the
    // folder goes last. The error_code overload keeps a failed removal from throwing.
    void TearDown() override
    {
        m_board.ClearThemes();
        HeadlessRenderer::TearDown();
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    BoardControl m_board;
    std::filesystem::path m_folder;
};

TEST(ButtonPlaces, AreComputedFromTheLayoutConstants)
{
    // The numbers follow a pattern. A to B and C to D are 0.072 apart in y, and each label sits
    // 0.016 below the top of its picture. At A and B the label ends where the picture starts, 0.69
    // + 0.2 = 0.89; at C and D the picture ends where the label starts, 0.05 + 0.06 = 0.11.
    struct Case {
        Place place;
        float px, py, lx, ly;
        BkInt32 justification;
    } cases[] = {
        {BoardControlTheme_Buttons::kPlaceA, 0.89f, 0.11f, 0.69f, 0.126f, 2},
        {BoardControlTheme_Buttons::kPlaceB, 0.89f, 0.182f, 0.69f, 0.198f, 2},
        {BoardControlTheme_Buttons::kPlaceC, 0.05f, 0.756f, 0.11f, 0.772f, 1},
        {BoardControlTheme_Buttons::kPlaceD, 0.05f, 0.828f, 0.11f, 0.844f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.place));
        const BoardControlButtonPlace& p = BoardControlTheme_Buttons::Places()[c.place];
        // The places are computed in floats, so they are compared with a tolerance rather than for
        // equality.
        EXPECT_NEAR(p.picture.x, c.px, 1e-6);
        EXPECT_NEAR(p.picture.y, c.py, 1e-6);
        EXPECT_NEAR(p.label.x, c.lx, 1e-6);
        EXPECT_NEAR(p.label.y, c.ly, 1e-6);
        EXPECT_EQ(p.justification, c.justification);
    }
}

TEST_F(ButtonBars, TheBoardCreatesTheFourBarsWithTheirKeysAndTexts)
{
    // Set up before CreateThemes, because the bars are built, labels included, when they are
    // registered. The "+" and "-" of bar 5 have no entry here: they are literal texts.
    TextResources texts{{"FRONTEND_BOARDCONTROL_BACK_TXT", "Back"},
                        {"FRONTEND_BOARDCONTROL_SELECT_TXT", "Select"},
                        {"FRONTEND_BOARDCONTROL_DELETE_TXT", "Delete"}};
    ASSERT_EQ(m_board.CreateThemes(), 1);

    struct Button {
        const char* texture;  // null: the place is empty
        const char* text;
    };
    // Empty braces leave the texture null and so mark an empty place. Back sits at A in all four
    // bars, and none of them uses B.
    struct Bar {
        BkInt32 id;
        const char* record;
        Button places[4];  // A, B, C, D
    } bars[] = {
        {2, "BoardControlTheme_Back", {{kBackKey, "Back"}, {}, {}, {}}},
        {3, "BoardControlTheme_SelectBack", {{kBackKey, "Back"}, {}, {}, {kSelectKey, "Select"}}},
        {4, "BoardControlTheme_SelectBackDelete", {{kBackKey, "Back"}, {}, {kSelectKey, "Select"}, {kCircleKey, "Delete"}}},
        {5, "BoardControlTheme_PlusMinusBack", {{kBackKey, "Back"}, {}, {kSelectKey, "+"}, {kCircleKey, "-"}}},
    };
    for (const Bar& bar : bars) {
        SCOPED_TRACE(bar.record);
        BoardControlTheme* theme = m_board.FindTheme(bar.id);
        ASSERT_NE(theme, nullptr);
        // Walks the class records upwards by name: the bar, its button base, then the theme base.
        const BkClassRecord* record = theme->GetClassRecord();
        EXPECT_STREQ(record->Name(), bar.record);
        ASSERT_NE(record->Parent(), nullptr);
        EXPECT_STREQ(record->Parent()->Name(), "BoardControlTheme_Buttons");
        EXPECT_STREQ(record->Parent()->Parent()->Name(), "BoardControlTheme");
        auto* buttons = BkCast<BoardControlTheme_Buttons>(theme);
        ASSERT_NE(buttons, nullptr);
        // Built and hidden; a picture and a label in the group per key.
        EXPECT_EQ(theme->m_flags, BoardControlTheme::kBuilt);
        // Counts the filled places of this bar for the child count after the loop.
        size_t keys = 0;
        for (size_t p = 0; p < 4; ++p) {
            SCOPED_TRACE("place " + std::string(1, char('A' + p)));
            const Button& expected = bar.places[p];
            W2dPictureItem* picture = buttons->GetPicture(Place(p));
            W2dTextGraphicItem* label = buttons->GetLabel(Place(p));
            // An empty place has neither item; one without the other would be an error.
            if (!expected.texture) {
                EXPECT_EQ(picture, nullptr);
                EXPECT_EQ(label, nullptr);
                continue;
            }
            ++keys;
            ASSERT_NE(picture, nullptr);
            ASSERT_NE(label, nullptr);
            const BoardControlButtonPlace& where = BoardControlTheme_Buttons::Places()[p];
            EXPECT_EQ(picture->GetTextureName(), expected.texture);
            // 0.06 wide; a 4:3 key on a 4:3 screen is as high.
            ExpectRect(picture->GetScreenItem(), where.picture.x, where.picture.y, 0.06f, 0.06f);
            ExpectRect(label->GetScreenItem(), where.label.x, where.label.y, 0.2f, 0.03f);
            EXPECT_EQ(label->GetTextItem()->GetText(), expected.text);
            // The text item reports the toolkit's value, not the place's own 1 or 2, so the
            // expected side is converted first.
            EXPECT_EQ(label->GetTextItem()->GetToolkitJustification(), ToolkitJustification(where.justification));
            EXPECT_EQ(label->GetFontName(), "ID_T16_FONT");
            // The casts to the common base give the list one element type, so picture and label
            // pass the same checks.
            for (W2dSurfaceGraphicItem* item : {static_cast<W2dSurfaceGraphicItem*>(picture),
                                                static_cast<W2dSurfaceGraphicItem*>(label)}) {
                EXPECT_EQ(item->GetScreenItem()->GetPriority(), 110);
                // Being on the screen and being visible are separate: a hidden bar's items stay
                // registered with the screen, with m_visible at 0.
                EXPECT_TRUE(OnScreen(item->GetScreenItem()));
                EXPECT_EQ(item->GetScreenItem()->m_visible, 0);  // hidden with its theme
                EXPECT_TRUE(theme->m_root->Holds(item));
            }
        }
        // Two items per key and nothing else: bar 2 has 2 children, bar 4 with its three keys has
        // 6.
        EXPECT_EQ(size_t(theme->m_root->GetChildCount()), 2 * keys);
    }

    // Pushed, a bar shows its keys; covered by another, they hide again.
    m_board.PushTheme(3);
    // Bar 3 fills A and D only, so these are the places that can be looked at.
    auto* selectBack = BkCast<BoardControlTheme_Buttons>(m_board.FindTheme(3));
    EXPECT_EQ(selectBack->GetPicture(BoardControlTheme_Buttons::kPlaceD)->GetScreenItem()->m_visible, 1);
    EXPECT_EQ(selectBack->GetLabel(BoardControlTheme_Buttons::kPlaceA)->GetScreenItem()->m_visible, 1);
    m_board.PushTheme(2);
    EXPECT_EQ(selectBack->GetPicture(BoardControlTheme_Buttons::kPlaceD)->GetScreenItem()->m_visible, 0);
}

TEST_F(ButtonBars, AMissingTextGivesASingleBlank)
{
    // Only Back has a text, so the labels for Select at C and Delete at D have to fall back.
    TextResources texts{{"FRONTEND_BOARDCONTROL_BACK_TXT", "Back"}};
    auto* bar = new BoardControlTheme_SelectBackDelete();
    BkRefCounted::AddRef(bar);
    ASSERT_EQ(m_board.AddTheme(4, bar), 1);
    BkRefCounted::Release(bar);
    // The board's reference keeps the bar valid after the release above.
    EXPECT_EQ(bar->GetLabel(BoardControlTheme_Buttons::kPlaceA)->GetTextItem()->GetText(), "Back");
    EXPECT_EQ(bar->GetLabel(BoardControlTheme_Buttons::kPlaceC)->GetTextItem()->GetText(), " ");
    EXPECT_EQ(bar->GetLabel(BoardControlTheme_Buttons::kPlaceD)->GetTextItem()->GetText(), " ");
}

TEST_F(ButtonBars, SettingAPlaceTwiceLeavesOnePictureAndOneLabel)
{
    auto* bar = new BoardControlTheme_Back();
    BkRefCounted::AddRef(bar);
    // Adding the bar builds it, so place A is already filled before the test sets it again.
    ASSERT_EQ(m_board.AddTheme(2, bar), 1);
    BkRefCounted::Release(bar);
    W2dPictureItem* oldPicture = bar->GetPicture(BoardControlTheme_Buttons::kPlaceA);
    W2dTextGraphicItem* oldLabel = bar->GetLabel(BoardControlTheme_Buttons::kPlaceA);
    ASSERT_NE(oldPicture, nullptr);
    // These references keep the replaced pair alive, so that it can be inspected after the bar has
    // dropped it.
    BkRefCounted::AddRef(oldPicture);
    BkRefCounted::AddRef(oldLabel);
    // Taken before the change: two items leave and two arrive, so the number must come out the
    // same.
    const size_t items = Screen()->Items().size();

    EXPECT_EQ(bar->SetButtonA(kCircleKey, "Again"), 1);
    W2dPictureItem* picture = bar->GetPicture(BoardControlTheme_Buttons::kPlaceA);
    W2dTextGraphicItem* label = bar->GetLabel(BoardControlTheme_Buttons::kPlaceA);
    EXPECT_NE(picture, oldPicture);
    EXPECT_EQ(picture->GetTextureName(), kCircleKey);
    EXPECT_EQ(label->GetTextItem()->GetText(), "Again");
    // Still one picture and one label; a pair that was added without removing the old one would
    // give 4.
    EXPECT_EQ(bar->m_root->GetChildCount(), 2);
    EXPECT_EQ(Screen()->Items().size(), items);
    // The old pair left the group and the screen, closed, with only the
    // test's references left.
    EXPECT_FALSE(bar->m_root->Holds(oldPicture));
    EXPECT_TRUE(oldPicture->IsClosed());
    EXPECT_TRUE(oldLabel->IsClosed());
    // A count of 1 shows that both the theme and the group gave up their references.
    EXPECT_EQ(oldPicture->m_refCount, 1);
    EXPECT_EQ(oldLabel->m_refCount, 1);
    BkRefCounted::Release(oldPicture);
    BkRefCounted::Release(oldLabel);
    EXPECT_EQ(picture->m_refCount, 2);  // the theme's and the group's
}

TEST_F(ButtonBars, ClosingLetsGoOfEveryKeyAndASecondCloseIsRefused)
{
    // No board is involved here, so the test calls Build and Close itself and holds the only
    // reference to the bar.
    auto* bar = new BoardControlTheme_PlusMinusBack();
    BkRefCounted::AddRef(bar);
    ASSERT_EQ(bar->Build(), 1);
    EXPECT_EQ(bar->Build(), 0);  // built already: nothing more set
    // Three keys of two items each; the refused second Build added nothing.
    EXPECT_EQ(bar->m_root->GetChildCount(), 6);
    EXPECT_EQ(bar->GetLabel(BoardControlTheme_Buttons::kPlaceC)->GetTextItem()->GetText(), "+");
    EXPECT_EQ(bar->GetLabel(BoardControlTheme_Buttons::kPlaceD)->GetTextItem()->GetText(), "-");
    // The bar's six items are all there is on the screen, which is why it must be empty after
    // Close.
    EXPECT_EQ(Screen()->Items().size(), 6u);
    EXPECT_EQ(bar->Close(), 1);
    // Place B was never filled, so the loop also covers a place that had nothing to let go of.
    for (size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(bar->GetPicture(Place(p)), nullptr);
        EXPECT_EQ(bar->GetLabel(Place(p)), nullptr);
    }
    EXPECT_TRUE(Screen()->Items().empty());
    EXPECT_EQ(bar->Close(), 0);
    // Not built: a place cannot be set.
    EXPECT_EQ(bar->SetButtonB(kBackKey, "B"), 0);
    // Drops the last reference, after Close has already emptied the bar.
    BkRefCounted::Release(bar);
}

}  // namespace
