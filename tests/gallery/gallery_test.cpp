// The widget gallery through its own code, in a scratch copy of the game
// folder's fonts and pictures. On the headless host the gallery's keys move
// through its menus (the controller manager reads the headless keyboard).
// Under Xvfb the same screen drawn by the OpenGL device must match the
// software rasteriser's drawing of it (tests/gl/xvfb.sh).
#include "gallery.h"

#include "w2dmenu.h"
#include "w2dstringvaluedmenulabel.h"
#include "w2dtextgraphicitem.h"
#include "w2dtimedlist.h"
#include "s2dtext.h"

#include "../gl/testscene.h"

#include "gl/gldevice.h"
#include "gl/headless.h"
#include "host/headless.h"
#include "host/host.h"
#include "kit/device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

std::string Artefact(const std::string& name)
{
    const char* dir = std::getenv("TEST_ARTEFACTS");
    return (dir ? std::string(dir) : fs::current_path().string()) + "/" + name;
}

// The text a menu row shows.
std::string RowText(W2dMenu* entry)
{
    auto* label = static_cast<W2dTextGraphicItem*>(entry ? entry->GetLabel() : nullptr);
    return label && label->GetTextItem() ? label->GetTextItem()->GetText() : std::string();
}

TEST(GalleryKeys, KeysMoveThroughTheMenus)
{
    if (!host::IsHeadless())
        GTEST_SKIP() << "the keys are pressed on the headless host";
    host::headless::Reset();
    ASSERT_TRUE(host::Get().CreateMainWindow("gallery test", kWidth, kHeight, true));
    kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
    gallery::Gallery g;
    std::string error;
    testing::internal::CaptureStdout();
    const bool open = g.Open(kWidth, kHeight, &error);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(open) << error;

    // A key is pressed for one frame and released the next; a key takes
    // presses once it was seen up.
    g.Update();
    auto press = [&](int key) {
        host::headless::SetKey(key, true);
        g.Update();
        host::headless::SetKey(key, false);
        g.Update();
        g.Frame();
    };
    constexpr int kUp = 0x26, kDown = 0x28, kReturn = 0x0D, kBack = 0x08, kLeft = 0x25, kRight = 0x27,
                  kPageDown = 0x22;
    EXPECT_EQ(RowText(g.GetMenu()->GetSelected()), "Add a message");
    press(kDown);
    press(kDown);
    EXPECT_EQ(RowText(g.GetMenu()->GetSelected()), "Empty the gauge");
    press(kReturn);
    EXPECT_FLOAT_EQ(g.GetGaugeValue(), 0.25f);
    press(kUp);
    press(kReturn);
    EXPECT_FLOAT_EQ(g.GetGaugeValue(), 0.5f);
    // Up from the first row wraps to the last, which leads one level down.
    press(kUp);
    press(kUp);
    EXPECT_EQ(RowText(g.GetMenu()->GetSelected()), "Blinking...");
    press(kReturn);
    EXPECT_EQ(RowText(g.GetMenu()->GetSelected()), "Blink on");
    EXPECT_NE(g.GetMenu()->GetParent(), nullptr);
    press(kBack);
    EXPECT_EQ(g.GetMenu()->GetParent(), nullptr);
    EXPECT_EQ(RowText(g.GetMenu()->GetSelected()), "Add a message");
    press(kReturn);
    ASSERT_FALSE(g.GetMessages()->GetChildren().empty());
    auto* last = static_cast<W2dTextGraphicItem*>(g.GetMessages()->GetChildren().back());
    EXPECT_EQ(last->GetTextItem()->GetText(), "A message from the menu");

    // The list menu: its own keys for the rows, the arrows for the values.
    press(kPageDown);
    EXPECT_EQ(RowText(g.GetListMenu()->GetSelected()), "Music");
    press(kRight);
    press(kRight);
    press(kRight);
    auto* music = static_cast<W2dStringValuedMenuLabel*>(g.GetListMenu()->GetSelected()->GetLabel());
    EXPECT_EQ(*music->GetCurrentValue(), "HIGH");
    last = static_cast<W2dTextGraphicItem*>(g.GetMessages()->GetChildren().back());
    EXPECT_EQ(last->GetTextItem()->GetText(), "Music: HIGH");
    press(kLeft);
    EXPECT_EQ(*music->GetCurrentValue(), "MEDIUM");

    g.Close();
    kit::RemoveDevice();
    host::Get().DestroyMainWindow();
}

// The gallery in a fixed state: the second row of each menu selected, two
// messages, the gauge three quarters full.
std::vector<uint8_t> DrawGallery(std::string* error)
{
    gallery::Gallery g;
    testing::internal::CaptureStdout();
    const bool open = g.Open(kWidth, kHeight, error);
    testing::internal::GetCapturedStdout();
    if (!open)
        return {};
    g.GetMenu()->Next();
    g.GetListMenu()->Next();
    g.Log("A second message");
    g.SetGaugeValue(0.75f);
    g.Update();
    g.Frame();
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels = g.ReadPixels(&w, &h);
    if (w != kWidth || h != kHeight)
        pixels.clear();
    g.Close();
    return pixels;
}

// Pixels of a colour in a rectangle of the screen (fractions, y down).
int CountPixels(const std::vector<uint8_t>& px, float x0, float y0, float x1, float y1,
                bool (*match)(const uint8_t* p))
{
    int n = 0;
    for (int32_t y = int32_t(y0 * kHeight); y < int32_t(y1 * kHeight); ++y)
        for (int32_t x = int32_t(x0 * kWidth); x < int32_t(x1 * kWidth); ++x)
            if (match(&px[(size_t(y) * kWidth + size_t(x)) * 4]))
                ++n;
    return n;
}
bool Yellow(const uint8_t* p) { return p[0] > 180 && p[1] > 160 && p[2] < 90; }
bool Green(const uint8_t* p) { return p[1] > 150 && p[0] < p[1] && p[2] < p[1]; }
bool White(const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; }
bool Red(const uint8_t* p) { return p[0] > 150 && p[1] < 80 && p[2] < 80; }

TEST(GalleryRender, TheOpenGlPictureMatchesTheSoftwareRendering)
{
    if (host::IsHeadless())
        GTEST_SKIP() << "no display";
    std::string error;
    kit::InstallDevice(std::make_unique<gl::HeadlessDevice>());
    const std::vector<uint8_t> soft = DrawGallery(&error);
    kit::RemoveDevice();
    ASSERT_FALSE(soft.empty()) << error;

    ASSERT_TRUE(host::Get().HasWindow() || host::Get().CreateMainWindow("gallery test", kWidth, kHeight, true));
    kit::InstallDevice(gl::CreateDeviceForHost());
    const std::vector<uint8_t> hard = DrawGallery(&error);
    kit::RemoveDevice();
    ASSERT_EQ(hard.size(), soft.size()) << error;

    // Both drew the screen: the yellow title and selected rows, white rows,
    // the green messages and the gauge's red-bordered picture.
    for (const std::vector<uint8_t>* px : {&soft, &hard}) {
        const char* which = px == &soft ? "software" : "OpenGL";
        EXPECT_GT(CountPixels(*px, 0.1f, 0.0f, 0.9f, 0.12f, &Yellow), 300) << which << ": title";
        EXPECT_GT(CountPixels(*px, 0.0f, 0.18f, 0.45f, 0.45f, &Yellow), 100) << which << ": selected row";
        EXPECT_GT(CountPixels(*px, 0.0f, 0.18f, 0.45f, 0.45f, &White), 300) << which << ": menu rows";
        EXPECT_GT(CountPixels(*px, 0.45f, 0.18f, 1.0f, 0.5f, &Yellow), 100) << which << ": list row";
        EXPECT_GT(CountPixels(*px, 0.0f, 0.55f, 0.65f, 0.85f, &Green), 200) << which << ": messages";
        EXPECT_GT(CountPixels(*px, 0.68f, 0.53f, 0.95f, 0.85f, &Red), 100) << which << ": gauge";
    }
    const testscene::Comparison c = testscene::Compare(soft, hard, 24);
    // The lit pixels, where the two rasterisers' edges and filtering differ
    // most: most of them must still agree.
    size_t lit = 0, litAgree = 0;
    for (size_t i = 0; i < soft.size(); i += 4) {
        const bool on = soft[i] + soft[i + 1] + soft[i + 2] > 60 || hard[i] + hard[i + 1] + hard[i + 2] > 60;
        if (!on)
            continue;
        ++lit;
        int worst = 0;
        for (size_t k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(int(soft[i + k]) - int(hard[i + k])));
        if (worst <= 24)
            ++litAgree;
    }
    const double litMatching = lit ? double(litAgree) / double(lit) : 0.0;
    if (c.matching < 0.99 || litMatching < 0.95 || std::getenv("TEST_KEEP_IMAGES")) {
        testscene::WritePpm(Artefact("gallery_soft.ppm").c_str(), soft, kWidth, kHeight);
        testscene::WritePpm(Artefact("gallery_gl.ppm").c_str(), hard, kWidth, kHeight);
    }
    EXPECT_GE(c.matching, 0.99) << c.mismatched << " pixels differ, worst by " << c.worst;
    EXPECT_GE(litMatching, 0.95) << lit << " lit pixels";
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_gallery <game folder>\n");
        return 2;
    }
    // A scratch copy of what the gallery reads: descriptions, fonts, pictures.
    const fs::path game = fs::absolute(argv[1]);
    const fs::path scratch = fs::temp_directory_path() / ("gallery_test." + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    fs::copy(game / "resource.dat", scratch / "resource.dat");
    fs::copy(game / "fonts", scratch / "fonts", fs::copy_options::recursive, ec);
    fs::copy(game / "hud", scratch / "hud", fs::copy_options::recursive, ec);
    fs::current_path(scratch);
    const int result = RUN_ALL_TESTS();
    fs::current_path(game);
    fs::remove_all(scratch, ec);
    return result;
}
