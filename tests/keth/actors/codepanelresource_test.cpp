// The code panel description resource: the version and type words, the value
// grid built from its records, and descriptions that are cut short, out of
// order or hold bad values (refused with a message, nothing left held).
#include "actors/kecodepanel.h"

#include "codload.h"

#include "bkstream.h"
#include "resourcemanager.h"
#include "s2ddepthsprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Cod = codfile::Writer;

// A 2 x 3 value grid on a 0.6 x 0.3 background at (0.1, 0.2).
Cod Grid(BkInt32 rows = 2, BkInt32 columns = 3)
{
    // The sizes leave room for equal gaps round the cells, which the layout test works out from
    // these same numbers. Rows and columns are parameters so that bad counts can be written as
    // well.
    codfile::Grid grid;
    grid.rows = rows;
    grid.columns = columns;
    grid.cellWidth = 0.1f;
    grid.cellHeight = 0.05f;
    grid.originX = 0.1f;
    grid.originY = 0.2f;
    grid.width = 0.6f;
    grid.height = 0.3f;
    return codfile::GridDescription(grid);
}

BkInt32 Load(KeCodePanelResource& resource, const codfile::Writer& cod)
{
    // The fixed name is what the refusal messages are checked for at their start.
    return LoadCod(resource, cod, "ID_TEST_PANEL");
}

TEST(CodePanelResource, IsRegisteredUnderItsTypeTag)
{
    // FindType gives the function that makes a resource, not a resource, so the test owns what it
    // makes and deletes it.
    BkResourceCreate create = ResourceManager::Instance()->FindType("COD");
    ASSERT_NE(create, nullptr);
    BkRoot* made = create();
    ASSERT_NE(dynamic_cast<KeCodePanelResource*>(made), nullptr);
    EXPECT_EQ(made->GetTypeTag(), "COD");
    // The class has no record of its own and answers with that of BkRoot. It is therefore
    // recognised by dynamic_cast and its type tag.
    EXPECT_EQ(made->GetClassRecord(), &BkRoot::s_classRecord);
    EXPECT_EQ(made->CloneInto(nullptr), 0);
    delete made;
}

TEST(CodePanelResource, AValueGridStandsItsCellsEvenlyOnTheBackground)
{
    KeCodePanelResource resource;
    // -1 means no result, before loading as after a refusal.
    EXPECT_EQ(resource.m_result, -1);
    ASSERT_EQ(Load(resource, Grid()), 1) << resource.GetLoadError();
    EXPECT_EQ(resource.m_loaded, 1);
    EXPECT_EQ(resource.m_shown, 0);
    auto* panel = dynamic_cast<KeCodePanelType2*>(resource.GetPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_loaded, 1);
    // One zero for each of the 2 * 3 cells.
    EXPECT_EQ(panel->m_entered, std::vector<BkInt32>(6, 0));
    EXPECT_EQ(panel->m_rows, 2);
    EXPECT_EQ(panel->m_columns, 3);
    // One glyph for each value a cell can take, 0 to 3, hidden after loading.
    ASSERT_EQ(panel->m_valueGlyphs.size(), 4u);
    for (S2dDepthSprite* glyph : panel->m_valueGlyphs) {
        EXPECT_EQ(glyph->m_visible, 0);
        EXPECT_EQ(glyph->m_depth, 50.0f);
    }
    ASSERT_NE(panel->m_successSound, nullptr);
    ASSERT_NE(panel->m_pressSound, nullptr);
    ASSERT_NE(panel->m_background, nullptr);
    EXPECT_EQ(panel->m_background->m_visible, 1);
    // The cursor has no size; it steps by a background share per cell.
    EXPECT_FLOAT_EQ(panel->m_columnStep, 0.6f / 4);
    // The step is the background's size divided by one more than the number of cells: 0.6 / 4 =
    // 0.15 across and 0.3 / 3 = 0.1 down.
    EXPECT_FLOAT_EQ(panel->m_rowStep, 0.3f / 3);
    EXPECT_EQ(panel->m_cursorWidth, 0.0f);
    ASSERT_NE(panel->m_cursor, nullptr);
    float x, y, w, h;
    panel->m_cursor->GetRect(x, y, w, h);
    // The cursor starts one step in from the background's corner, at (0.25, 0.3).
    EXPECT_NEAR(x, 0.1f + 0.15f, 1e-5);
    EXPECT_NEAR(y, 0.2f + 0.1f, 1e-5);
    // Cells: gap x = (0.6 - 3 * 0.1) / 4, gap y = (0.3 - 2 * 0.05) / 3.
    ASSERT_EQ(panel->m_keySprites.size(), 6u);
    // The space left by the cells is shared among the gaps, edges included: 0.3 / 4 = 0.075 across
    // and 0.2 / 3, about 0.067, down.
    const float gapX = 0.075f, gapY = 0.2f / 3;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            // Cells are stored row by row, so row 1, column 2 is sprite 1 * 3 + 2 = 5.
            S2dDepthSprite* cell = panel->m_keySprites[size_t(r * 3 + c)];
            EXPECT_EQ(cell->m_visible, 1);
            cell->GetRect(x, y, w, h);
            // For column 2 this gives 0.1 + 0.075 + 2 * 0.175 = 0.525. The cell ends at 0.625, and
            // one more gap reaches the background's right edge at 0.7.
            EXPECT_NEAR(x, 0.1f + gapX + float(c) * (0.1f + gapX), 1e-5);
            EXPECT_NEAR(y, 0.2f + gapY + float(r) * (0.05f + gapY), 1e-5);
            EXPECT_NEAR(w, 0.1f, 1e-6);
            EXPECT_NEAR(h, 0.05f, 1e-6);
        }
    // A second description for a loaded panel is refused and changes nothing.
    BkMemoryStream more(64);
    more.Open(nullptr, nullptr);
    // The end tag alone. The refusal must come from the panel being loaded already, and the six
    // sprites must survive it.
    more.WriteInt32(60);
    // Writing leaves the position at the end, so it goes back to the start for reading.
    more.GetDevice()->Seek(0, 0);
    EXPECT_EQ(panel->LoadDescription(&more), 0);
    EXPECT_EQ(panel->m_keySprites.size(), 6u);
}

TEST(CodePanelResource, RecordsToIgnoreAreReadOver)
{
    KeCodePanelResource resource;
    // Takes off the closing tag, adds three records that each carry a name, and closes the
    // description again.
    const Cod cod = Grid().Cut(4).Int(54).Name("ignored").Int(55).Name("").Int(56).Name("x").Int(60);
    EXPECT_EQ(Load(resource, cod), 1) << resource.GetLoadError();
}

TEST(CodePanelResource, AGridCutAtAnyByteIsRefusedWithAMessage)
{
    const Cod whole = Grid();
    const size_t size = whole.Bytes().size();
    // Runs from one missing byte to an empty file, so the cut falls at least once in every record,
    // name and number.
    for (size_t drop = 1; drop <= size; ++drop) {
        SCOPED_TRACE("without the last " + std::to_string(drop) + " bytes");
        // A new resource for each length, so that no state is carried over from the last refusal.
        KeCodePanelResource resource;
        EXPECT_EQ(Load(resource, whole.Cut(drop)), 0);
        EXPECT_EQ(resource.m_loaded, 0);
        // rfind with position 0 can match at the start alone, so this checks that the message
        // begins with the resource's name.
        EXPECT_EQ(resource.GetLoadError().rfind("code panel ID_TEST_PANEL: ", 0), 0u) << resource.GetLoadError();
    }
}

TEST(CodePanelResource, BadDescriptionsAreRefusedWithAMessageAndHoldNothing)
{
        // Each description is bad in one way, with a part of the message it must bring. Cut counts
        // bytes from the end, where the last 4 are the end tag. The cell limit applies to the
        // product: 17 x 16 is 272 cells, over 256, though neither number is large.
        struct Case {
        const char* name;
        Cod cod;
        const char* message;
    } cases[] = {
        {"empty file", Cod(), "not a version 6 description"},
        {"version 5", Cod().Int(5).Int(2).Int(60), "not a version 6 description"},
        {"no type", Cod().Int(6), "unknown panel type 0"},
        {"type 3", Cod().Header(3).Int(60), "unknown panel type 3"},
        {"no records", Cod().Header(2), "ends inside a record"},
        {"cut before the end tag", Grid().Cut(4), "ends inside a record"},
        {"cut inside the cursor's name", Grid().Cut(4 + 10), "ends inside a name"},
        {"cut inside the background's last real", Grid().Cut(4 + 24 + 4 + 2), "ends inside a record"},
        {"no grid", Cod().Header(2).Int(31).Name("a").Name("b").Name("c").Name("d").Int(50).Name("B").Real(0).Real(0).Real(1).Real(1).Int(60),
         "without its grid"},
        {"grid of no rows", Grid(0, 3), "0 x 3 is outside 1 to 256 cells"},
        {"negative columns", Grid(2, -1), "2 x -1 is outside 1 to 256 cells"},
        {"too many cells", Grid(17, 16), "17 x 16 is outside 1 to 256 cells"},
        {"huge product", Grid(65536, 65536), "is outside 1 to 256 cells"},
        {"no value glyphs", Cod().Header(2).Int(30).Int(1).Int(1).Real(1).Real(1).Int(50).Name("B").Real(0).Real(0).Real(1).Real(1).Int(60),
         "without its four value glyphs"},
        {"no background", Cod().Header(2).Int(30).Int(1).Int(1).Real(1).Real(1).Int(60), "without its background"},
        {"a keypad record on a grid", Cod().Header(2).Int(20).Int(255).Int(60), "unknown record 20"},
        {"the failure sound on a grid", Cod().Header(2).Int(41).Name("s").Int(60), "unknown record 41"},
        {"not a number", Cod().Header(2).Int(30).Int(1).Int(1).Real(std::nanf("")).Real(1), "not a number"},
        {"a name past 255 bytes", Cod().Header(2).Int(52).Name(std::string(300, 'a')), "longer than 255 bytes"},
        {"keypad without a background texture", Cod().Header(1).Int(50).Name("ID_NO_SUCH_TEXTURE").Real(0).Real(0).Real(1).Real(1),
         "texture ID_NO_SUCH_TEXTURE not found"},
        {"keypad keys before the background", Cod().Header(1).Int(30).Int(4).Int(10).Int(31), "comes before the background"},
        {"keypad with too many keys", Cod().Header(1).Int(30).Int(65).Int(10).Int(20), "65 is outside 1 to 64"},
        {"keypad with no keys", Cod().Header(1).Int(30).Int(0).Int(10), "0 is outside 1 to 64"},
        {"keypad ending at once", Cod().Header(1).Int(60), "comes before the background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeCodePanelResource resource;
        EXPECT_EQ(Load(resource, c.cod), 0);
        EXPECT_EQ(resource.m_loaded, 0);
        EXPECT_EQ(resource.m_result, -1);
        // The text may stand anywhere in the message, because the resource's name comes first.
        EXPECT_NE(resource.GetLoadError().find(c.message), std::string::npos) << resource.GetLoadError();
        EXPECT_EQ(resource.GetLoadError().rfind("code panel ID_TEST_PANEL: ", 0), 0u) << resource.GetLoadError();
        // The panel may be missing after a refusal. If there is one, it must hold none of the
        // sprites and sounds read before the error.
        if (KeCodePanel* panel = resource.GetPanel()) {
            EXPECT_EQ(panel->m_loaded, 0);
            EXPECT_EQ(panel->m_background, nullptr);
            EXPECT_EQ(panel->m_cursor, nullptr);
            EXPECT_TRUE(panel->m_keySprites.empty());
            EXPECT_EQ(panel->m_pressSound, nullptr);
            // The value glyphs and this sound are members of the grid panel, so they are checked
            // for that type alone.
            if (auto* grid = dynamic_cast<KeCodePanelType2*>(panel)) {
                EXPECT_TRUE(grid->m_valueGlyphs.empty());
                EXPECT_EQ(grid->m_successSound, nullptr);
            }
        }
        // The same resource loads a good description afterwards.
        EXPECT_EQ(Load(resource, Grid()), 1) << resource.GetLoadError();
        // A successful load also clears the message left by the refusal.
        EXPECT_TRUE(resource.GetLoadError().empty());
    }
}

}  // namespace
