// The code panel description resource: the version and type words, the value
// grid built from its records, and descriptions that are cut short, out of
// order or hold bad values (refused with a message, nothing left held).
#include "actors/kecodepanel.h"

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

// A description file written record by record.
struct Cod {
    std::vector<char> bytes;
    Cod& I(BkInt32 v)
    {
        const char* p = reinterpret_cast<const char*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    Cod& F(float v)
    {
        const char* p = reinterpret_cast<const char*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    Cod& S(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back('\0');
        return *this;
    }
    Cod Cut(size_t drop) const
    {
        Cod c = *this;
        c.bytes.resize(bytes.size() - drop);
        return c;
    }
};

// A 2 x 3 value grid on a 0.6 x 0.3 background at (0.1, 0.2).
Cod Grid(BkInt32 rows = 2, BkInt32 columns = 3)
{
    Cod c;
    c.I(6).I(2);
    c.I(30).I(rows).I(columns).F(0.1f).F(0.05f);
    c.I(31).S("V0").S("V1").S("V2").S("V3");
    c.I(40).S("ID_OK_SOUND").I(42).S("ID_PRESS_SOUND");
    c.I(50).S("ID_GRID_BACK").F(0.1f).F(0.2f).F(0.6f).F(0.3f);
    c.I(52).S("ID_CURSOR").I(54).S("ignored").I(55).S("").I(56).S("x");
    c.I(60);
    return c;
}

BkInt32 Load(KeCodePanelResource& resource, const Cod& cod)
{
    BkMemoryStream stream(64);
    stream.Open(nullptr, nullptr);
    for (char b : cod.bytes)
        stream.WriteByte(b);
    stream.GetDevice()->Seek(0, 0);
    testing::internal::CaptureStdout();
    const BkInt32 loaded = resource.LoadResource(&stream, "ID_TEST_PANEL");
    testing::internal::GetCapturedStdout();
    return loaded;
}

TEST(CodePanelResource, IsRegisteredUnderItsTypeTag)
{
    BkResourceCreate create = ResourceManager::Instance()->FindType("COD");
    ASSERT_NE(create, nullptr);
    BkRoot* made = create();
    ASSERT_NE(dynamic_cast<KeCodePanelResource*>(made), nullptr);
    EXPECT_EQ(made->GetTypeTag(), "COD");
    EXPECT_EQ(made->GetClassRecord(), &BkRoot::s_classRecord);
    EXPECT_EQ(made->CloneInto(nullptr), 0);
    delete made;
}

TEST(CodePanelResource, AValueGridStandsItsCellsEvenlyOnTheBackground)
{
    KeCodePanelResource resource;
    EXPECT_EQ(resource.m_result, -1);
    ASSERT_EQ(Load(resource, Grid()), 1) << resource.GetLoadError();
    EXPECT_EQ(resource.m_loaded, 1);
    EXPECT_EQ(resource.m_shown, 0);
    auto* panel = dynamic_cast<KeCodePanelType2*>(resource.GetPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_loaded, 1);
    EXPECT_EQ(panel->m_entered, std::vector<BkInt32>(6, 0));
    EXPECT_EQ(panel->m_rows, 2);
    EXPECT_EQ(panel->m_columns, 3);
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
    EXPECT_FLOAT_EQ(panel->m_rowStep, 0.3f / 3);
    EXPECT_EQ(panel->m_cursorWidth, 0.0f);
    ASSERT_NE(panel->m_cursor, nullptr);
    float x, y, w, h;
    panel->m_cursor->GetRect(x, y, w, h);
    EXPECT_NEAR(x, 0.1f + 0.15f, 1e-5);
    EXPECT_NEAR(y, 0.2f + 0.1f, 1e-5);
    // Cells: gap x = (0.6 - 3 * 0.1) / 4, gap y = (0.3 - 2 * 0.05) / 3.
    ASSERT_EQ(panel->m_keySprites.size(), 6u);
    const float gapX = 0.075f, gapY = 0.2f / 3;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            S2dDepthSprite* cell = panel->m_keySprites[size_t(r * 3 + c)];
            EXPECT_EQ(cell->m_visible, 1);
            cell->GetRect(x, y, w, h);
            EXPECT_NEAR(x, 0.1f + gapX + float(c) * (0.1f + gapX), 1e-5);
            EXPECT_NEAR(y, 0.2f + gapY + float(r) * (0.05f + gapY), 1e-5);
            EXPECT_NEAR(w, 0.1f, 1e-6);
            EXPECT_NEAR(h, 0.05f, 1e-6);
        }
    // A second description for a loaded panel is refused and changes nothing.
    BkMemoryStream more(64);
    more.Open(nullptr, nullptr);
    more.WriteInt32(60);
    more.GetDevice()->Seek(0, 0);
    EXPECT_EQ(panel->LoadDescription(&more), 0);
    EXPECT_EQ(panel->m_keySprites.size(), 6u);
}

TEST(CodePanelResource, BadDescriptionsAreRefusedWithAMessageAndHoldNothing)
{
    const size_t full = Grid().bytes.size();
    struct Case {
        const char* name;
        Cod cod;
        const char* message;
    } cases[] = {
        {"empty file", Cod(), "not a version 6 description"},
        {"version 5", Cod().I(5).I(2).I(60), "not a version 6 description"},
        {"no type", Cod().I(6), "unknown panel type 0"},
        {"type 3", Cod().I(6).I(3).I(60), "unknown panel type 3"},
        {"no records", Cod().I(6).I(2), "ends inside a record"},
        {"cut before the end tag", Grid().Cut(4), "ends inside a record"},
        {"cut inside a name", Grid().Cut(full - 56), "ends inside a name"},
        {"cut inside a real", Grid().Cut(full - 22), "ends inside a record"},
        {"no grid", Cod().I(6).I(2).I(31).S("a").S("b").S("c").S("d").I(50).S("B").F(0).F(0).F(1).F(1).I(60),
         "without its grid"},
        {"grid of no rows", Grid(0, 3), "0 x 3 is outside 1 to 256 cells"},
        {"negative columns", Grid(2, -1), "2 x -1 is outside 1 to 256 cells"},
        {"too many cells", Grid(17, 16), "17 x 16 is outside 1 to 256 cells"},
        {"huge product", Grid(65536, 65536), "is outside 1 to 256 cells"},
        {"no value glyphs", Cod().I(6).I(2).I(30).I(1).I(1).F(1).F(1).I(50).S("B").F(0).F(0).F(1).F(1).I(60),
         "without its four value glyphs"},
        {"no background", Cod().I(6).I(2).I(30).I(1).I(1).F(1).F(1).I(60), "without its background"},
        {"a keypad record on a grid", Cod().I(6).I(2).I(20).I(255).I(60), "unknown record 20"},
        {"the failure sound on a grid", Cod().I(6).I(2).I(41).S("s").I(60), "unknown record 41"},
        {"not a number", Cod().I(6).I(2).I(30).I(1).I(1).F(std::nanf("")).F(1), "not a number"},
        {"a name past 255 bytes", Cod().I(6).I(2).I(52).S(std::string(300, 'a')), "longer than 255 bytes"},
        {"keypad without a background texture", Cod().I(6).I(1).I(50).S("ID_NO_SUCH_TEXTURE").F(0).F(0).F(1).F(1),
         "texture ID_NO_SUCH_TEXTURE not found"},
        {"keypad keys before the background", Cod().I(6).I(1).I(30).I(4).I(10).I(31), "comes before the background"},
        {"keypad with too many keys", Cod().I(6).I(1).I(30).I(65).I(10).I(20), "65 is outside 1 to 64"},
        {"keypad with no keys", Cod().I(6).I(1).I(30).I(0).I(10), "0 is outside 1 to 64"},
        {"keypad ending at once", Cod().I(6).I(1).I(60), "comes before the background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeCodePanelResource resource;
        EXPECT_EQ(Load(resource, c.cod), 0);
        EXPECT_EQ(resource.m_loaded, 0);
        EXPECT_EQ(resource.m_result, -1);
        EXPECT_NE(resource.GetLoadError().find(c.message), std::string::npos) << resource.GetLoadError();
        EXPECT_EQ(resource.GetLoadError().rfind("code panel ID_TEST_PANEL: ", 0), 0u) << resource.GetLoadError();
        if (KeCodePanel* panel = resource.GetPanel()) {
            EXPECT_EQ(panel->m_loaded, 0);
            EXPECT_EQ(panel->m_background, nullptr);
            EXPECT_EQ(panel->m_cursor, nullptr);
            EXPECT_TRUE(panel->m_keySprites.empty());
            EXPECT_EQ(panel->m_pressSound, nullptr);
            if (auto* grid = dynamic_cast<KeCodePanelType2*>(panel)) {
                EXPECT_TRUE(grid->m_valueGlyphs.empty());
                EXPECT_EQ(grid->m_successSound, nullptr);
            }
        }
        // The same resource loads a good description afterwards.
        EXPECT_EQ(Load(resource, Grid()), 1) << resource.GetLoadError();
        EXPECT_TRUE(resource.GetLoadError().empty());
    }
}

}  // namespace
