// The font cache, the main viewport, and the print lines drawn through the
// print font at the end of a frame.
#include "renderer_testutil.h"

#include "s2ditemlist.h"
#include "s2dtext.h"
#include "wfontmanager.h"
#include "wviewport.h"

#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/font.h"
#include "kit/raster.h"
#include "kit/texture.h"
#include "kit/toolkit2d.h"

#include <algorithm>
#include <cstring>

using namespace whitetest;

namespace {

std::vector<std::string>& Errors()
{
    static std::vector<std::string> e;
    return e;
}

class FontTest : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        Errors().clear();
        kit::SetErrorHandler([](const char* text) { Errors().push_back(text); });
    }
    void TearDown() override
    {
        RendererFixture::TearDown();
        if (WFontManager* fonts = WFontManager::Get())
            fonts->DestroyAllFonts();
        ResourceManager::Instance()->SetDescription("ID_T12_FONT", "", 0);
        ResourceManager::Instance()->SetDescription("ID_TEST_FONT", "", 0);
        kit::SetErrorHandler(nullptr);
    }
    // Describes "ID_T12_FONT" as a font written to the temporary folder.
    void DescribePrintFont()
    {
        ASSERT_TRUE(WriteTestFont(m_folder.path, "t12"));
        ResourceManager::Instance()->SetDescription("ID_T12_FONT", (m_folder.path.string() + "\\t12").c_str(), 0);
    }
    // The 2D draws made with the print font's texture.
    std::vector<const gl::LogEntry*> FontDraws() const
    {
        std::vector<const gl::LogEntry*> out;
        kit::Font* font = m_renderer.GetPrintFont();
        for (const gl::LogEntry* e : m_device->ShownLog().Draws())
            if (e->is2D && font && e->states.texture == font->GetTexture()->GetRaster())
                out.push_back(e);
        return out;
    }
    static float Top(const gl::LogEntry* e)
    {
        float top = 1e9f;
        for (const gl::LoggedVertex& v : e->vertices)
            top = std::min(top, v.y);
        return top;
    }

    TempFolder m_folder;
};

TEST_F(FontTest, AnUnreadableFontIsReadOnceAndCachedAsNull)
{
    InitQuietly();
    ASSERT_EQ(m_renderer.GetStatus(), 1u);
    WFontManager* fonts = WFontManager::Instance();
    ResourceManager::Instance()->SetDescription("ID_TEST_FONT", (m_folder.path.string() + "\\missing").c_str(), 0);
    Errors().clear();
    EXPECT_EQ(fonts->GetFont("ID_TEST_FONT"), nullptr);
    const size_t afterFirst = Errors().size();
    EXPECT_GE(afterFirst, 1u);  // the kit said what it could not read
    EXPECT_EQ(fonts->GetFont("ID_TEST_FONT"), nullptr);
    EXPECT_EQ(Errors().size(), afterFirst);  // not read again

    // A readable font: read from the described folder, then cached.
    ASSERT_TRUE(WriteTestFont(m_folder.path, "t10"));
    ResourceManager::Instance()->SetDescription("ID_T10_TEST", (m_folder.path.string() + "\\t10").c_str(), 0);
    kit::Font* font = fonts->GetFont("ID_T10_TEST");
    ASSERT_NE(font, nullptr) << (Errors().empty() ? "" : Errors().back());
    EXPECT_STREQ(kit::FontPath(), m_folder.path.c_str());
    EXPECT_EQ(fonts->GetFont("ID_T10_TEST"), font);
    ResourceManager::Instance()->SetDescription("ID_T10_TEST", "", 0);
}

TEST_F(FontTest, TheMainViewportHasTheWindowsSizeNotTheModes)
{
    m_settings.m_windowWidth = 640;
    m_settings.m_windowHeight = 480;
    m_settings.m_modeWidth = 800;
    m_settings.m_modeHeight = 600;
    InitQuietly();
    ASSERT_EQ(m_renderer.GetStatus(), 1u);
    WViewport* viewport = m_renderer.GetViewport();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->m_refCount, 1);
    EXPECT_EQ(viewport->GetRaster()->Width(), 640);
    EXPECT_EQ(viewport->GetRaster()->Height(), 480);
    EXPECT_EQ(viewport->GetDepthRaster()->Width(), 640);
    EXPECT_EQ(viewport->GetDepthRaster()->Height(), 480);
    EXPECT_EQ(viewport->GetPosition()[0], 0.0f);
    EXPECT_EQ(viewport->GetPosition()[1], 0.0f);
    EXPECT_EQ(viewport->GetSize()[0], 1.0f);
    EXPECT_EQ(viewport->GetSize()[1], 1.0f);
    // The main camera renders into the viewport's rasters.
    EXPECT_EQ(m_renderer.GetMainCamera()->GetRaster(), viewport->GetRaster());
    EXPECT_EQ(m_renderer.GetMainCamera()->GetZRaster(), viewport->GetDepthRaster());
    EXPECT_STREQ(viewport->GetClassRecord()->Name(), "WViewport");

    // A viewport whose depth buffer cannot be made is not made.
    WVideoModeSettings bad = m_settings;
    bad.m_windowWidth = 0;
    EXPECT_EQ(WViewport::Create(bad), nullptr);
}

TEST_F(FontTest, PrintLinesAreDrawnThroughThePrintFont)
{
    DescribePrintFont();
    InitQuietly();
    ASSERT_EQ(m_renderer.GetStatus(), 1u);
    ASSERT_NE(m_renderer.GetPrintFont(), nullptr) << (Errors().empty() ? "" : Errors().back());
    EXPECT_FLOAT_EQ(m_renderer.GetPrintBrush()->HalfWidth(), 0.010555555f);

    m_renderer.m_printLinesShown = 1;
    std::strcpy(m_renderer.NextPrintLine(), "AB");
    std::strcpy(m_renderer.NextPrintLine(), "C");
    m_device->ClearLog();
    m_renderer.ShowScreen();
    const std::vector<const gl::LogEntry*> draws = FontDraws();
    ASSERT_EQ(draws.size(), 2u) << m_device->ShownLog().Describe();
    EXPECT_EQ(draws[0]->vertices.size(), 2u * 4u);  // two glyphs, then one
    EXPECT_EQ(draws[1]->vertices.size(), 1u * 4u);
    for (const gl::LogEntry* e : draws) {
        EXPECT_FALSE(e->states.zTest);
        EXPECT_FALSE(e->states.zWrite);
        EXPECT_TRUE(e->states.vertexAlpha);
        EXPECT_EQ(e->states.filter, 2);
    }
    // One line height (2 x 0.010555555 of the 600-pixel view) apart.
    EXPECT_NEAR(Top(draws[1]) - Top(draws[0]), 2 * 0.010555555f * 600.0f, 0.05f);
    EXPECT_FLOAT_EQ(kit::Toolkit2DGetLayerDepth(), 1.2f * m_renderer.GetMainCamera()->GetNearClip());
    // The depth states are back on; the lines are gone.
    const gl::LogEntry* last = nullptr;
    for (const gl::LogEntry& e : m_device->ShownLog().Entries())
        if (e.kind == gl::LogKind::State && e.state == kit::rsZTestEnable)
            last = &e;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->value, 1);
    EXPECT_EQ(m_renderer.GetPrintLineCounter(), 0);
    EXPECT_STREQ(m_renderer.GetPrintLine(0), "");

    // With the display off the lines are dropped without a draw.
    m_renderer.m_printLinesShown = 0;
    std::strcpy(m_renderer.NextPrintLine(), "hidden");
    m_device->ClearLog();
    m_renderer.ShowScreen();
    EXPECT_TRUE(FontDraws().empty());
    EXPECT_EQ(m_renderer.GetPrintLineCounter(), 0);
    EXPECT_STREQ(m_renderer.GetPrintLine(0), "");
}

TEST_F(FontTest, WithoutThePrintFontTheLinesAreDroppedToo)
{
    InitQuietly();  // "ID_T12_FONT" is not described
    ASSERT_EQ(m_renderer.GetStatus(), 1u);
    EXPECT_EQ(m_renderer.GetPrintFont(), nullptr);
    m_renderer.m_printLinesShown = 1;
    std::strcpy(m_renderer.NextPrintLine(), "text");
    m_device->ClearLog();
    m_renderer.ShowScreen();
    for (const gl::LogEntry* e : m_device->ShownLog().Draws())
        EXPECT_FALSE(e->is2D);
    EXPECT_EQ(m_renderer.GetPrintLineCounter(), 0);
    EXPECT_STREQ(m_renderer.GetPrintLine(0), "");
}

// A text attached before the fonts are destroyed (the renderer's shutdown
// does that) looks its font up again instead of drawing through the freed one.
TEST_F(FontTest, ATextOutlivingTheFontsLooksItsFontUpAgain)
{
    DescribePrintFont();
    InitQuietly();
    ASSERT_EQ(m_renderer.GetStatus(), 1u);
    WFontManager* fonts = WFontManager::Instance();
    S2dItemList list(m_renderer.GetMainCamera());
    auto* text = new S2dText("hello", 0.05f, 1, "ID_T12_FONT", 0.1f, 0.1f, 0.8f, 0.2f, 0, 0);
    list.Insert(text);
    ASSERT_NE(text->GetFont(), nullptr);
    auto drawn = [&] {
        m_device->ClearLog();
        EXPECT_TRUE(kit::CameraBeginUpdate(m_renderer.GetMainCamera()));
        list.Draw();
        kit::CameraEndUpdate(m_renderer.GetMainCamera());
        size_t n = 0;
        for (const gl::LogEntry* e : m_device->Log().Draws())
            n += e->is2D ? 1 : 0;
        return n;
    };
    EXPECT_GT(drawn(), 0u);

    fonts->DestroyAllFonts();  // readable again: a fresh font
    EXPECT_GT(drawn(), 0u);
    EXPECT_EQ(text->GetFont(), fonts->GetFont("ID_T12_FONT"));

    fonts->DestroyAllFonts();
    ResourceManager::Instance()->SetDescription("ID_T12_FONT", (m_folder.path.string() + "\\gone").c_str(), 0);
    EXPECT_EQ(drawn(), 0u);
    EXPECT_EQ(text->GetFont(), nullptr) << "no font, and no pointer to the destroyed one";
}

}  // namespace
