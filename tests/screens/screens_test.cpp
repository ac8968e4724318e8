// The front-end screens as a player sees them: the whole game started over
// the generated game folder under Xvfb (tests/gl/xvfb.sh), drawn by the
// OpenGL device, each frame read back from the viewport and checked by region
// and colour (as fractions of the screen, whatever display mode the game
// found). Time runs on the manual counter; the screens are reached as the
// game reaches them (the intro's clock, the states' links). With
// TEST_KEEP_IMAGES set, or when a check fails, the frames are written as PPM
// files into TEST_ARTEFACTS.
#include "picturepoint.h"
#include "stagerunner.h"
#include "verbosediagnostics.h"
#include "hero/keherostateids.h"
#include "hero/kelockreticle.h"
#include "hero/vareksolvane.h"
#include "hud/boardcontrolbars.h"
#include "s2ditemlist.h"
#include "s2dtext.h"
#include "s2dwipe.h"
#include "w2dtextgraphicitem.h"
#include "hud/keobjectivesboard.h"
#include "frontend/kescreens.h"
#include "sfx/kesfxcreate.h"
#include "sfx/w3dshoot.h"
#include "actors/keburrower.h"
#include "actors/kedestructivedecoration.h"
#include "actors/kesmallactors.h"
#include "sfx/w3dsfxdestructiveobject.h"
#include "sfx/w3dthunders.h"
#include "wscene.h"
#include "viewportpixels.h"

#include "../gl/testscene.h"

#include "bkcommand.h"
#include "grstatemachine.h"
#include "rdanimcontroller.h"
#include "rdskeletoninstance.h"
#include "rdvocabulary.h"
#include "w3danimobject.h"
#include "w3dcamera.h"

#include "kit/frame.h"
#include "wrenderer.h"
#include "wscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Frame {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

Frame ReadFrame()
{
    Frame f;
    f.pixels = ReadViewportPixels(&f.width, &f.height);
    return f;
}

using Match = std::function<bool(const uint8_t* p)>;

// The share of a rectangle of the screen (fractions, y down) whose pixels
// match: the same whatever display mode the game found.
double Share(const Frame& f, float x0, float y0, float x1, float y1, const Match& match)
{
    int n = 0, all = 0;
    for (int32_t y = std::max(0, int32_t(y0 * float(f.height))); y < std::min(f.height, int32_t(y1 * float(f.height))); ++y)
        for (int32_t x = std::max(0, int32_t(x0 * float(f.width))); x < std::min(f.width, int32_t(x1 * float(f.width))); ++x) {
            ++all;
            n += match(&f.pixels[(size_t(y) * size_t(f.width) + size_t(x)) * 4]) ? 1 : 0;
        }
    return all ? double(n) / double(all) : 0.0;
}

bool Yellow(const uint8_t* p) { return p[0] > 180 && p[1] > 160 && p[2] < 90; }
bool White(const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; }
bool FullWhite(const uint8_t* p) { return p[0] > 250 && p[1] > 250 && p[2] > 250; }
bool Black(const uint8_t* p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }
// The first emblem's blue disc; the lettering's gold; the portrait's red shirt;
// a key cap's light face.
bool Blue(const uint8_t* p) { return p[2] > 60 && p[2] > p[0] + 40; }
bool Gold(const uint8_t* p) { return p[0] > 200 && p[1] > 110 && p[1] < 245 && p[2] < 120; }
bool Shirt(const uint8_t* p) { return p[0] > 90 && p[1] < 60 && p[2] < 60; }
bool KeyFace(const uint8_t* p) { return p[0] > 180 && p[1] > 180 && p[2] > 190; }
bool Lit(const uint8_t* p) { return !Black(p); }
// The keypad's slate key faces and the dark well of its display.
bool KeySlate(const uint8_t* p)
{
    return p[0] > 55 && p[0] < 120 && p[1] > 60 && p[1] < 125 && p[2] > 75 && p[2] < 140 && p[2] > p[0] + 8;
}
bool Well(const uint8_t* p) { return p[0] < 50 && p[1] < 60 && p[2] < 50; }
// The first level's sky, the courtyard's grass and its grey stone walls.
bool Sky(const uint8_t* p) { return p[2] > 150 && p[2] > p[0] + 40; }
bool Grass(const uint8_t* p) { return p[1] > p[0] + 30 && p[1] > p[2] + 30; }
bool Stone(const uint8_t* p)
{
    return p[0] > 25 && p[0] < 150 && std::abs(p[0] - p[1]) < 20 && std::abs(p[1] - p[2]) < 20;
}
// The HUD's life and water bars.
bool LifeRed(const uint8_t* p) { return p[0] > 120 && p[1] < 110 && p[2] < 110; }
bool WaterBlue(const uint8_t* p) { return p[2] > 150 && p[2] > p[0] + 60; }
// The objectives board's dark blue-black backdrop.
// The objectives board's dark backdrop, through which the stage shows dimmed.
bool Backdrop(const uint8_t* p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; }

// A pixel's relative luminance (sRGB made linear) and the contrast ratio of
// two luminances, as the web's accessibility guidelines define them (4.5 is
// their floor for text).
double Luminance(const uint8_t* p)
{
    auto linear = [](uint8_t c) {
        const double v = double(c) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
}
double ContrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The luminances of the pixels in a rectangle of the screen, ascending.
std::vector<double> SortedLuminances(const Frame& f, float x0, float y0, float x1, float y1)
{
    std::vector<double> values;
    for (int32_t y = int32_t(y0 * float(f.height)); y < int32_t(y1 * float(f.height)); ++y)
        for (int32_t x = int32_t(x0 * float(f.width)); x < int32_t(x1 * float(f.width)); ++x)
            values.push_back(Luminance(&f.pixels[(size_t(y) * size_t(f.width) + size_t(x)) * 4]));
    std::sort(values.begin(), values.end());
    return values;
}

// The contrast of a line of text with what lies under it in a rectangle of
// the screen: the brightest pixels (the 97th percentile, the glyphs' cores)
// against the median (the ground; the glyphs cover much less than half).
double TextContrast(const Frame& f, float x0, float y0, float x1, float y1)
{
    const std::vector<double> values = SortedLuminances(f, x0, y0, x1, y1);
    if (values.empty())
        return 0.0;
    return ContrastRatio(values[values.size() * 97 / 100], values[values.size() / 2]);
}

// A file of the game folder as text ("" when it cannot be read).
std::string g_gameFolder;
std::string GameFile(const std::string& name)
{
    std::ifstream in(g_gameFolder + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Artefact(const std::string& name)
{
    const char* dir = std::getenv("TEST_ARTEFACTS");
    return (dir ? std::string(dir) : std::string(".")) + "/" + name;
}

// The stage drawn twice over without a step (the level of detail is chosen
// after each drawing), so that a frame can be drawn with and without a node.
void DrawStageTwice(stagetest::StageRunner& runner)
{
    for (int i = 0; i < 2; ++i) {
        WRenderer::Get()->ClearScreen();
        runner.Stage()->Render();
        WRenderer::Get()->ShowScreen();
    }
}

// Whether a pixel differs between two frames of the same size.
bool Changed(const Frame& a, const Frame& b, size_t i)
{
    return std::abs(a.pixels[i] - b.pixels[i]) + std::abs(a.pixels[i + 1] - b.pixels[i + 1]) +
               std::abs(a.pixels[i + 2] - b.pixels[i + 2]) >= 24;
}

// The share of a rectangle of the screen whose pixels differ between two
// frames of the same size.
double ChangedShare(const Frame& a, const Frame& b, float x0, float y0, float x1, float y1)
{
    int n = 0, all = 0;
    for (int32_t y = int32_t(y0 * float(a.height)); y < int32_t(y1 * float(a.height)); ++y)
        for (int32_t x = int32_t(x0 * float(a.width)); x < int32_t(x1 * float(a.width)); ++x) {
            ++all;
            n += Changed(a, b, (size_t(y) * size_t(a.width) + size_t(x)) * 4) ? 1 : 0;
        }
    return all ? double(n) / double(all) : 0.0;
}

// The pixels that differ between two frames of the same size.
int ChangedPixels(const Frame& a, const Frame& b)
{
    int n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size(); i += 4)
        n += Changed(a, b, i) ? 1 : 0;
    return n;
}

// The menus over the hero's portrait (the main menu, the stage menu): the
// portrait over the left three quarters with the hero's shirt near its
// middle, faded out before the menu (whose entries start at 0.7 across),
// black to its right above and under the menu, the selected entry in
// full white (covering at least `selected` of its row) and the next one below
// it fading.
void ExpectPortraitAndMenu(const Frame& menu, double selected)
{
    EXPECT_GT(Share(menu, 0.2f, 0.3f, 0.55f, 0.8f, Shirt), 0.2) << "the portrait";
    EXPECT_EQ(Share(menu, 0.76f, 0.0f, 1.0f, 0.4f, Lit), 0.0) << "black right of the portrait";
    EXPECT_EQ(Share(menu, 0.7f, 0.2f, 0.76f, 0.38f, Lit), 0.0) << "the portrait faded out before the menu";
    EXPECT_EQ(Share(menu, 0.76f, 0.55f, 1.0f, 1.0f, Lit), 0.0) << "black under the menu";
    EXPECT_GT(Share(menu, 0.76f, 0.44f, 1.0f, 0.48f, FullWhite), selected) << "the selected entry";
    EXPECT_GT(Share(menu, 0.76f, 0.5f, 1.0f, 0.53f, Lit), 0.02) << "the next entry";
    EXPECT_EQ(Share(menu, 0.76f, 0.5f, 1.0f, 0.53f, FullWhite), 0.0) << "the next entry fades";
}

class Screens : public testing::Test {
protected:
    void SetUp() override
    {
        if (!host::Get().HasWindow() || host::IsHeadless())
            GTEST_SKIP() << "no display";
    }

    // The state the front end runs.
    std::string Current() const
    {
        GameState* state = KeFrontend::Get()->GetCurrentState();
        return state ? state->GetName() : std::string();
    }
    // With TEST_KEEP_IMAGES set, or when the test failed, its frames are
    // written as pictures.
    void TearDown() override
    {
        if (!std::getenv("TEST_KEEP_IMAGES") && !HasFailure())
            return;
        for (const auto& [name, f] : m_frames)
            testscene::WritePpm(Artefact("screens_" + name + ".ppm").c_str(), f.pixels, f.width, f.height);
    }

    // A change along a link of the current state, the front end adopting the
    // state entered as its frame does.
    void ChangeTo(const char* name)
    {
        KeFrontend* frontend = KeFrontend::Get();
        frontend->GetCurrentState()->ChangeState(name);
        while (frontend->m_currentState && frontend->m_currentState->m_pendingState)
            frontend->m_currentState = frontend->m_currentState->m_pendingState;
    }
    // The frame on the screen now, kept under the name; it fails the test
    // when it cannot be read.
    const Frame& Shot(const std::string& name)
    {
        m_frames.emplace_back(name, ReadFrame());
        const Frame& f = m_frames.back().second;
        EXPECT_FALSE(f.pixels.empty()) << "the viewport could not be read";
        return f;
    }

    // The first level entered, then the end screen `state` over it: the
    // frame on the screen, kept under `name` (empty when it did not come).
    const Frame& EndScreenShot(stagetest::StageRunner& runner, const char* state, const std::string& name)
    {
        EXPECT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
        runner.Step(45);
        ChangeTo(state);
        runner.Step(2);
        if (Current() != state) {
            ADD_FAILURE() << Current() << " instead of " << state;
            m_frames.emplace_back(name, Frame{});
            return m_frames.back().second;
        }
        return Shot(name);
    }

    std::deque<std::pair<std::string, Frame>> m_frames;  // references stay valid
};

// Runs first: the game starts on the intro.
TEST_F(Screens, TheIntroShowsItsEmblemsThenTheTitleThenGoesToTheMainMenu)
{
    ASSERT_EQ(Current(), "GAMESTATE_INTRO");
    // The steps run on the manual counter: 30 frames a second.
    auto step = [](int frames) {
        for (int i = 0; i < frames; ++i) {
            host::AdvanceManualCounter(stagetest::StageRunner::kFrequency / 30);
            KeFrontend::Get()->Update();
            KeApplication::EndFrame();
        }
    };
    step(2);
    const Frame& emblems = Shot("intro_emblems");
    ASSERT_FALSE(emblems.pixels.empty());
    // The first emblem at (0.3, 0.1) 0.4 x 0.4, the second band at (0.1, 0.6)
    // 0.8 x 0.2, black around them; the title's first letter not there yet.
    EXPECT_GT(Share(emblems, 0.35f, 0.15f, 0.65f, 0.45f, Blue), 0.35) << "the first emblem";
    EXPECT_GT(Share(emblems, 0.1f, 0.6f, 0.9f, 0.8f, White), 0.008) << "the second emblem";
    EXPECT_EQ(Share(emblems, 0.0f, 0.0f, 0.28f, 0.58f, Lit), 0.0) << "black around them";
    EXPECT_EQ(Share(emblems, 0.1f, 0.3f, 0.28f, 0.58f, Gold), 0.0) << "no title yet";

    // After eight seconds the title replaces both.
    step(8 * 30);
    const Frame& title = Shot("intro_title");
    EXPECT_GT(Share(title, 0.1f, 0.3f, 0.28f, 0.58f, Gold), 0.1) << "the title's K";
    EXPECT_GT(Share(title, 0.1f, 0.3f, 0.9f, 0.7f, Gold), 0.08) << "the title";
    EXPECT_EQ(Share(title, 0.0f, 0.0f, 1.0f, 1.0f, Blue), 0.0) << "the first emblem gone";
    EXPECT_EQ(Share(title, 0.0f, 0.72f, 1.0f, 1.0f, Lit), 0.0) << "the second emblem gone";
    EXPECT_EQ(Current(), "GAMESTATE_INTRO");

    // After fifteen, the main menu.
    step(7 * 30 + 2);
    EXPECT_EQ(Current(), "GAMESTATE_MAINMENU");
}

TEST_F(Screens, TheMainMenuShowsThePortraitAndItsEntriesTheFirstSelected)
{
    stagetest::StageRunner runner;  // from wherever the game is
    ASSERT_EQ(Current(), "GAMESTATE_MAINMENU");
    runner.Step(2);
    const Frame& menu = Shot("mainmenu");
    ASSERT_FALSE(menu.pixels.empty());
    ExpectPortraitAndMenu(menu, 0.02);
}

TEST_F(Screens, ThePreferencesShowTitleLogoEntryAndTheSelectBackBar)
{
    stagetest::StageRunner runner;
    ASSERT_EQ(Current(), "GAMESTATE_MAINMENU");
    ChangeTo("GAMESTATE_PREFERENCES");
    runner.Step(2);
    ASSERT_EQ(Current(), "GAMESTATE_PREFERENCES") << runner.Printed();
    const Frame& prefs = Shot("preferences");
    ASSERT_FALSE(prefs.pixels.empty());
    // The yellow title across (0.1, 0.6), the logo plate at (0.25, 0.05),
    // the entry under the title (its menu at (0.38, 0.64)), nothing between
    // the logo and the title.
    EXPECT_GT(Share(prefs, 0.1f, 0.6f, 0.9f, 0.64f, Yellow), 0.01) << "the title";
    EXPECT_GT(Share(prefs, 0.25f, 0.05f, 0.75f, 0.33f, Gold), 0.1) << "the logo";
    EXPECT_GT(Share(prefs, 0.38f, 0.68f, 1.0f, 0.73f, White), 0.01) << "the entry under the title";
    EXPECT_EQ(Share(prefs, 0.0f, 0.35f, 1.0f, 0.58f, Lit), 0.0) << "nothing above the title";
    // The bar: the Return key at the lower left (place D), the Backspace key
    // at the upper right (place A), each with its label beside it; nothing
    // at the other two places.
    EXPECT_GT(Share(prefs, 0.05f, 0.828f, 0.11f, 0.888f, KeyFace), 0.3) << "the select key";
    EXPECT_GT(Share(prefs, 0.89f, 0.11f, 0.95f, 0.17f, KeyFace), 0.3) << "the back key";
    EXPECT_GT(Share(prefs, 0.11f, 0.844f, 0.31f, 0.874f, Lit), 0.03) << "the select label";
    EXPECT_GT(Share(prefs, 0.69f, 0.126f, 0.89f, 0.156f, Lit), 0.03) << "the back label";
    EXPECT_EQ(Share(prefs, 0.05f, 0.756f, 0.11f, 0.816f, KeyFace), 0.0) << "place C";
    EXPECT_EQ(Share(prefs, 0.89f, 0.182f, 0.95f, 0.242f, KeyFace), 0.0) << "place B";
}

TEST_F(Screens, TheStageMenuShowsThePortraitAndItsEntriesOverTheStage)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    // Past the stage's second of fading in from black, whose cover would
    // lie over the menu too.
    runner.Step(45);

    // The stage menu pushed over the stage: the portrait and the menu, the
    // first entry selected, nothing else.
    ChangeTo("GAMESTATE_STAGEMENU");
    runner.Step(2);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGEMENU");
    const Frame& menu = Shot("stagemenu");
    ASSERT_FALSE(menu.pixels.empty());
    // "Resume" is short.
    ExpectPortraitAndMenu(menu, 0.005);
}

// The preferences opened from the stage menu over a stage whose hero holds
// his pistol with a lockable actor in view: the marker that hangs over that
// actor (a small pale triangle, drawn in the screen's own list under every
// menu) is not left on the preferences' black screen, and it is back over
// the stage once the stage runs again.
TEST_F(Screens, ThePreferencesOverTheStageShowNothingOfIt)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->SelectWeapon("PERFORATING_GUN"), 1);
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))");
    ASSERT_TRUE(runner.CameraBehindHero());
    runner.Step(30);
    KeLockReticle* reticle = hero->GetReticle();
    ASSERT_NE(reticle, nullptr);
    const S2dWipe* marker = nullptr;
    for (const KeLockReticle::Marker& m : reticle->GetMarkers())
        if (m.wipe->m_visible)
            marker = m.wipe;
    ASSERT_NE(marker, nullptr) << "no lockable actor in view";
    float x, y, w, h;
    marker->GetRect(x, y, w, h);
    const Frame& stage = Shot("marker_over_stage");
    ASSERT_FALSE(stage.pixels.empty());

    ChangeTo("GAMESTATE_STAGEMENU");
    runner.State("GAMESTATE_STAGEMENU")->ChangeState("GAMESTATE_PREFERENCES");
    runner.Step(2);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_PREFERENCES");
    const Frame& prefs = Shot("preferences_over_stage");
    ASSERT_FALSE(prefs.pixels.empty());
    EXPECT_EQ(Share(prefs, x, y, x + w, y + h, Lit), 0.0) << "the marker at (" << x << ", " << y << ")";
    // The preferences' own screen as from the main menu: the title, the
    // entry and nothing else on the band between the logo and the title.
    EXPECT_GT(Share(prefs, 0.1f, 0.6f, 0.9f, 0.64f, Yellow), 0.01) << "the title";
    EXPECT_EQ(Share(prefs, 0.0f, 0.35f, 1.0f, 0.58f, Lit), 0.0) << "nothing above the title";

    // Back to the stage menu, then the stage: the marker is on screen again.
    runner.State("GAMESTATE_PREFERENCES")->ChangeState("GAMESTATE_STAGEMENU");
    runner.State("GAMESTATE_STAGEMENU")->ChangeState("GAMESTATE_STAGE");
    runner.Step(2);
    ASSERT_EQ(runner.TopStateName(), "GAMESTATE_STAGE");
    bool listed = false;
    for (const S2dItem* item : WRenderer::Get()->GetScreenItems()->Items())
        for (const KeLockReticle::Marker& m : reticle->GetMarkers())
            listed = listed || item == m.wipe;
    EXPECT_TRUE(listed) << "the markers back on the stage's screen";
    runner.Leave();
}

// The game's hero made the scheduler's hero of the running stage (the first
// level brings none of its own yet).
void JoinHero(stagetest::StageRunner& runner)
{
    auto* hero = new VarekSolvane();
    BkRefCounted::AddRef(hero);
    runner.Spy()->AddActor(hero);
    runner.Spy()->SetHero(hero);
    BkRefCounted::Release(hero);
}

// The in-game HUD over the first level with the game's hero: the life bar
// red and the water bar blue at the bottom left, their "100/100" figures in
// gold, and a logged line in gold in the message box near the top.
TEST_F(Screens, TheHudShowsTheGaugesFiguresAndALoggedLineOverTheFirstLevel)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    JoinHero(runner);
    BkCommandRegistry::Instance()->ExecuteLine("log hello");
    // Past the stage's fade-in and the message box's 0.4 s.
    runner.Step(45);
    const Frame& hud = Shot("hud");
    ASSERT_FALSE(hud.pixels.empty());
    EXPECT_GT(Share(hud, 0.06f, 0.815f, 0.19f, 0.85f, LifeRed), 0.3) << "the life bar";
    EXPECT_GT(Share(hud, 0.12f, 0.862f, 0.25f, 0.9f, WaterBlue), 0.3) << "the water bar";
    EXPECT_GT(Share(hud, 0.067f, 0.826f, 0.137f, 0.8785f, Gold), 0.0) << "the life figure";
    EXPECT_GT(Share(hud, 0.17f, 0.17f, 0.5f, 0.215f, Gold), 0.005) << "the logged line";
}

// How well a small figure stands out in a rectangle of the screen that
// holds it and some of its ground: the contrast ratio of the lightest
// pixels (the 97th percentile) with the darkest (the 3rd): a glyph against
// its rim, or against the ground it lies on.
double Legibility(const Frame& f, float x0, float y0, float x1, float y1)
{
    const std::vector<double> values = SortedLuminances(f, x0, y0, x1, y1);
    if (values.empty())
        return 0.0;
    return ContrastRatio(values[values.size() * 97 / 100], values[values.size() * 3 / 100]);
}

// The HUD's ammunition figure (gold, 2 % of the screen high, left at (0.045,
// 0.9)) with the pistol in hand, over grounds from light stone and sand to
// dark stone laid under the HUD: it stands out on each as text should
// (a contrast of 4.5 at least); gold alone vanished on the light ones.
TEST_F(Screens, TheAmmunitionFigureStandsOutOnLightStoneAndDarkGround)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->SelectWeapon("PERFORATING_GUN"), 1);
    runner.Step(45);
    auto* ground = new S2dWipe("NO_TEX", 1, 0, 0.0f, 0.0f, 1.0f, 1.0f, 50);
    BkRefCounted::AddRef(ground);
    ground->Reset(1);
    WRenderer::Get()->GetScreenItems()->Insert(ground);
    const struct {
        const char* name;
        kit::Rgba colour;
    } grounds[] = {
        {"light_stone", {190, 186, 176, 255}},
        {"pale_stone", {225, 222, 214, 255}},
        {"sand", {200, 180, 115, 255}},
        {"grass", {70, 120, 40, 255}},
        {"dark_stone", {55, 55, 55, 255}},
    };
    for (const auto& g : grounds) {
        SCOPED_TRACE(g.name);
        const BkUInt32 c = S2dPackColour(g.colour);
        ground->SetColours(c, c, c, c);
        runner.Step(2);
        const Frame& f = Shot(std::string("ammo_on_") + g.name);
        ASSERT_FALSE(f.pixels.empty());
        // The figure "100" itself is there, in gold.
        EXPECT_GT(Share(f, 0.045f, 0.9f, 0.09f, 0.925f, Gold), 0.02) << "the figure";
        EXPECT_GT(Legibility(f, 0.045f, 0.9f, 0.09f, 0.925f), 4.5) << "the figure stands out";
    }
    WRenderer::Get()->GetScreenItems()->Remove(ground);
    BkRefCounted::Release(ground);
    runner.Leave();
}

// The in-game log over the first level: the micro-manual icon, pulsing while
// the level's objectives are new, keeps its disc left of the log lines (they
// start at x 0.17), and a logged line stands out in gold on its dark box
// (the line lies over the box, not under it, where the box dimmed it to a
// dull olive).
TEST_F(Screens, TheLoggedLineStandsOutOnItsBoxClearOfTheManualIcon)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    double iconLeft = 0.0, iconOver = 0.0;
    for (int i = 0; i < 60; ++i) {  // two seconds: the icon at its brightest
        runner.Step(1);
        const Frame f = ReadFrame();
        iconLeft = std::max(iconLeft, Share(f, 0.05f, 0.145f, 0.165f, 0.22f, Gold));
        iconOver = std::max(iconOver, Share(f, 0.165f, 0.145f, 0.21f, 0.22f, Gold));
    }
    EXPECT_GT(iconLeft, 0.02) << "the micro-manual icon";
    EXPECT_EQ(iconOver, 0.0) << "the icon over the log lines' first letters";

    KeFrontend::Get()->m_boardControl.Log("The guard is down.");
    runner.Step(20);  // the message box fades in over 0.4 s
    const Frame& shown = Shot("logline");
    ASSERT_FALSE(shown.pixels.empty());
    // One line: its top at 0.17, 0.025 high, from x 0.17.
    EXPECT_GT(Share(shown, 0.17f, 0.17f, 0.4f, 0.195f, Gold), 0.02) << "the line in gold";
    EXPECT_GT(TextContrast(shown, 0.17f, 0.17f, 0.4f, 0.195f), 4.5) << "the line stands out on its box";
    runner.Leave();
}

// The sample game's hints name the keyboard's keys that its bindings
// (kethpc.ini) give their commands, in keyboard play: the button bars'
// labels and the HUD's contextual labels.
TEST_F(Screens, TheHintsNameTheKeyboardKeysTheBindingsUse)
{
    const std::string bindings = GameFile("kethpc.ini");
    ASSERT_FALSE(bindings.empty());
    // The key of the command's first binding.
    auto key = [&](const std::string& command) {
        std::istringstream lines(bindings);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string bind, device, name, vk;
            if (words >> bind >> device >> name >> vk && bind == "bind" && name == command)
                return vk;
        }
        return std::string();
    };
    const std::map<std::string, std::string> names = {{"VK_RETURN", "Return"}, {"VK_BACK", "Backspace"},
                                                      {"VK_DELETE", "Del"},    {"VK_SPACE", "Space"},
                                                      {"VK_CONTROL", "Ctrl"}};
    struct Hint {
        const char* text;
        const char* command;
    };
    const Hint hints[] = {
        {"FRONTEND_BOARDCONTROL_SELECT_TXT", "MENU_CHOOSE"},
        {"FRONTEND_BOARDCONTROL_BACK_TXT", "BACK"},
        {"FRONTEND_BOARDCONTROL_DELETE_TXT", "DELETE"},
        {"FRONTEND_BOARDCONTROL_ACTION_TXT", "CMD_CONTEXTUAL_ACTION"},
        {"FRONTEND_BOARDCONTROL_TALK_TXT", "CMD_CONTEXTUAL_ACTION"},
        {"FRONTEND_BOARDCONTROL_USE_TXT", "CMD_ACTION"},
        {"FRONTEND_BOARDCONTROL_NEUTRALISE_TXT", "CMD_ACTION"},
        {"FRONTEND_BOARDCONTROL_SHOOT_TXT", "CMD_ACTION"},
    };
    for (const Hint& hint : hints) {
        SCOPED_TRACE(hint.text);
        const auto name = names.find(key(hint.command));
        ASSERT_NE(name, names.end()) << hint.command << " is bound to " << key(hint.command);
        EXPECT_NE(KeGetText(hint.text).find(name->second), std::string::npos) << KeGetText(hint.text);
    }
    // The bars, built at start-up, show those texts: the Select and Back bar.
    auto* bar = dynamic_cast<BoardControlTheme_Buttons*>(KeFrontend::Get()->m_boardControl.FindTheme(3));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->GetLabel(BoardControlTheme_Buttons::kPlaceD), nullptr);
    EXPECT_NE(bar->GetLabel(BoardControlTheme_Buttons::kPlaceD)->GetTextItem()->GetText().find("Return"),
              std::string::npos);
}

// Game over: its caption in gold over the picture's sky, and its menu at
// 0.65 across on black, the picture fading out before it (no edge of the
// picture running through the entries).
TEST_F(Screens, TheGameOverScreenShowsItsCaptionAndItsMenuOnBlack)
{
    stagetest::StageRunner runner;
    const Frame& shown = EndScreenShot(runner, "GAMESTATE_GAMEOVER", "gameover");
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_GT(Share(shown, 0.03f, 0.06f, 0.6f, 0.2f, Gold), 0.05) << "the caption";
    EXPECT_GT(Share(shown, 0.1f, 0.3f, 0.55f, 0.9f, Lit), 0.5) << "the picture";
    EXPECT_GT(Share(shown, 0.65f, 0.4f, 1.0f, 0.45f, FullWhite), 0.005) << "the first entry";
    // Beside, above and under the entries, over the picture's last part.
    EXPECT_EQ(Share(shown, 0.63f, 0.25f, 0.76f, 0.39f, Lit), 0.0) << "black above the entries";
    EXPECT_EQ(Share(shown, 0.63f, 0.52f, 0.76f, 0.95f, Lit), 0.0) << "black under the entries";
    runner.Leave();
}

// Victory: its caption in gold in the picture's sky, as game over has, and
// both entries (from 0.45 across, their text 0.74 and 0.79 down) readable
// against what lies under them: the picture's near dunes, dark there. The
// selected entry is full white; the other fades out towards its top, so its
// brightest pixels are dimmer (3.9 on the game-over screen, measured so):
// the floor for large text.
TEST_F(Screens, TheVictoryScreenShowsItsCaptionAndReadableEntries)
{
    stagetest::StageRunner runner;
    const Frame& shown = EndScreenShot(runner, "GAMESTATE_VICTORY", "victory");
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_GT(Share(shown, 0.25f, 0.05f, 0.75f, 0.2f, Gold), 0.05) << "the caption";
    EXPECT_GT(Share(shown, 0.0f, 0.2f, 1.0f, 0.55f, Lit), 0.9) << "the picture";
    const struct {
        const char* name;
        float top;
        double contrast;
    } entries[] = {{"Restart", 0.74f, 4.5}, {"Quit the game", 0.79f, 3.0}};
    for (const auto& entry : entries)
        EXPECT_GT(TextContrast(shown, 0.45f, entry.top, 0.75f, entry.top + 0.05f), entry.contrast) << entry.name;
    runner.Leave();
}

// The loading screen the first level's script shows: the picture across the
// top third, the text from y 0.4 under it, no border of the picture under
// the text's first line.
TEST_F(Screens, TheLoadingTextStandsClearOfTheLoadingPicture)
{
    const std::string script = GameFile("levels/mission01/mission01.py");
    const std::string call = "DisplayLoadingScreen(\"";
    const size_t at = script.find(call);
    ASSERT_NE(at, std::string::npos) << "the level script shows a loading screen";
    const size_t from = at + call.size();
    const std::string picture = script.substr(from, script.find('"', from) - from);
    KeFrontend::Get()->DisplayLoadingScreen(picture, "FRONTEND_LOADING_TXT");
    const Frame& shown = Shot("loading");
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_GT(Share(shown, 0.0f, 0.1f, 1.0f, 0.36f, Gold), 0.05) << "the picture " << picture;
    EXPECT_GT(Share(shown, 0.05f, 0.4f, 0.95f, 0.44f, White), 0.01) << "the text's first line";
    // (Right of the main menu's portrait, whose signpost is orange.)
    EXPECT_EQ(Share(shown, 0.15f, 0.4f, 1.0f, 0.44f, Gold), 0.0) << "the picture's border under the text";
}

// The renderer's print lines (screenprint), the profiler's widest among them
// (its line format with a name of 30 characters and large figures, cut at
// the line buffer's 99 characters), over the main menu: they end before the
// screen's right edge, where the menu screen is black.
TEST_F(Screens, TheProfilersPrintLinesEndBeforeTheRightEdge)
{
    stagetest::StageRunner runner;
    ASSERT_EQ(Current(), "GAMESTATE_MAINMENU");
    runner.Step(2);
    char formatted[160];
    std::snprintf(formatted, sizeof formatted,
                  "%30.30s :    %8.4f ms     %8.4f %%     %8.4f ms   Cycle %lld %8.4f ms",
                  "P_1_1_X_000_RESIDUAL_GAMESTATE", 1234.5678, 99.9999, 12345.6789, 12LL, 1234.5678);
    ASSERT_GT(std::strlen(formatted), 99u);
    char line[100] = {};
    std::memcpy(line, formatted, sizeof line - 1);  // cut as the line buffer cuts it
    ASSERT_EQ(std::strlen(line), 99u);
    WRenderer* renderer = WRenderer::Get();
    BkCommandRegistry::Instance()->ExecuteLine("screenprint");
    renderer->ClearScreen();
    for (int i = 0; i < 8; ++i)
        std::strcpy(renderer->NextPrintLine(), line);
    renderer->ShowScreen();
    const Frame& shown = Shot("printlines");
    BkCommandRegistry::Instance()->ExecuteLine("screenprint");
    ASSERT_FALSE(shown.pixels.empty());
    // The eight lines among the profiler's own, from the top down.
    EXPECT_GT(Share(shown, 0.05f, 0.0f, 0.9f, 1.0f, White), 0.02) << "the lines";
    EXPECT_EQ(Share(shown, 0.97f, 0.0f, 1.0f, 1.0f, White), 0.0) << "a line running off the right edge";
}

// The objectives board up over the stage: its dark background over the whole
// screen, the title in white across the top and the objectives' lines below.
TEST_F(Screens, TheObjectivesBoardCoversTheStageWithItsTitle)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    KeObjectivesBoard* board = runner.Stage()->GetObjectivesBoard();
    // Keys cannot be held on a display's host: the board is opened as its
    // key opens it, and the frame drawn without the stage's step (which
    // would close it again).
    board->SetTitle("OBJECTIVES");
    ASSERT_EQ(board->BuildEntries(), 1);
    board->ShowAll();
    board->ActivateAll();
    WRenderer::Get()->ClearScreen();
    runner.Stage()->Render();
    WRenderer::Get()->ShowScreen();
    const Frame& shown = Shot("objectives");
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_GT(Share(shown, 0.3f, 0.01f, 0.7f, 0.09f, White), 0.01) << "the title";
    EXPECT_GT(Share(shown, 0.0f, 0.2f, 1.0f, 1.0f, Backdrop), 0.95) << "the background";
    // The level's three objectives, one line each from a quarter across: each
    // ends before the right edge.
    EXPECT_GT(Share(shown, 0.25f, 0.29f, 0.6f, 0.45f, White), 0.01) << "the objectives' lines";
    EXPECT_EQ(Share(shown, 0.96f, 0.29f, 1.0f, 0.45f, White), 0.0) << "a line running off the screen";
    board->CloseBoard();
}

// The cinematic strips in: black over the top and bottom 15 % across the
// whole width, and the HUD, shown before, gone.
TEST_F(Screens, TheStripsCoverTheTopAndBottomOfTheScreen)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    JoinHero(runner);
    runner.Step(45);
    const Frame& before = Shot("strips_before");
    EXPECT_GT(Share(before, 0.06f, 0.815f, 0.19f, 0.85f, LifeRed), 0.3) << "the HUD before";
    BkCommandRegistry::Instance()->ExecuteLine("strips_appear");
    runner.Step(12);
    const Frame& strips = Shot("strips");
    ASSERT_FALSE(strips.pixels.empty());
    EXPECT_GT(Share(strips, 0.0f, 0.0f, 1.0f, 0.14f, Black), 0.99) << "the top strip";
    EXPECT_GT(Share(strips, 0.0f, 0.86f, 1.0f, 1.0f, Black), 0.99) << "the bottom strip";
    EXPECT_EQ(Share(strips, 0.06f, 0.815f, 0.19f, 0.85f, LifeRed), 0.0) << "the HUD gone";
    BkCommandRegistry::Instance()->ExecuteLine("strips_disappear");
    runner.Step(12);
}

// The keypad of room A up over the first level, as the hero's contextual
// action brings it: its slate keys across the plate in three rows of four,
// the cursor's yellow frame on the first key, the display's dark well above
// them, whole under the HUD's message box with the logged hint (which ends
// at y 0.216), and the stage still seen beside the plate.
TEST_F(Screens, TheKeypadStandsOverTheFirstLevel)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);  // past the fade-in from black
    // Keys cannot be held on a display's host: the keypad is asked for as
    // the contextual action asks for it.
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.KeypadUsed(None)\n"), 1);
    runner.Step(4);
    const Frame& shown = Shot("keypad");
    ASSERT_FALSE(shown.pixels.empty());
    EXPECT_GT(Share(shown, 0.3f, 0.4f, 0.7f, 0.74f, KeySlate), 0.3) << "the keys";
    EXPECT_GT(Share(shown, 0.3f, 0.397f, 0.4f, 0.497f, Yellow), 0.05) << "the cursor on the first key";
    EXPECT_EQ(Share(shown, 0.6f, 0.647f, 0.7f, 0.747f, Yellow), 0.0) << "no cursor on the last key";
    EXPECT_GT(Share(shown, 0.17f, 0.17f, 0.6f, 0.195f, Gold), 0.01) << "the logged hint";
    EXPECT_GT(Share(shown, 0.31f, 0.255f, 0.69f, 0.355f, Well), 0.8) << "the display's whole well, under the hint";
    // The camera frames the keypad in room A: the lit room beside it, no sky.
    const auto lit = [](const uint8_t* p) {
        return p[0] > 90 && std::abs(p[0] - p[1]) < 25 && std::abs(p[1] - p[2]) < 25;
    };
    EXPECT_GT(Share(shown, 0.75f, 0.3f, 1.0f, 0.9f, lit), 0.6) << "the room beside the keypad";
    EXPECT_EQ(Share(shown, 0.0f, 0.0f, 1.0f, 0.75f, Sky), 0.0) << "no sky indoors (the water bar below is blue)";
    runner.Leave();
}

// The first level as its camera sees it at the start: risen over the hero
// in his nook by the south wall (no wall filling the picture), looking north
// over the courtyard.
TEST_F(Screens, TheFirstLevelIsSeenThroughItsCamera)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);  // past the fade-in from black
    const Frame& stage = Shot("stage");
    ASSERT_FALSE(stage.pixels.empty());
    // The hero whole in the middle, the grass at his feet on both sides, the
    // wall to hug on the right, the courtyard's path and walls ahead.
    EXPECT_GT(Share(stage, 0.4f, 0.45f, 0.6f, 0.6f, Shirt), 0.5) << "the hero's shirt in the middle";
    EXPECT_GT(Share(stage, 0.0f, 0.6f, 0.3f, 1.0f, Grass), 0.5) << "the grass on the left";
    EXPECT_GT(Share(stage, 0.6f, 0.8f, 0.8f, 1.0f, Grass), 0.5) << "the grass on the right";
    EXPECT_GT(Share(stage, 0.8f, 0.1f, 1.0f, 0.6f, Stone), 0.5) << "the wall to hug";
    EXPECT_GT(Share(stage, 0.3f, 0.0f, 0.55f, 0.3f, Stone), 0.5) << "the path ahead";
    EXPECT_LT(Share(stage, 0.0f, 0.0f, 1.0f, 1.0f, Black), 0.05) << "no black stage";
    runner.Leave();
}

// An explosion 150 above the courtyard at the centre of a camera held above
// it, 0.3 s after it went off, against the same view just before it: its
// additive flames in yellow and orange about the blast (under the flare's
// sprites, which all sit on the blast at the centre), its orange shock plate
// spreading wide on both sides of it (warming the view there, where the
// white flash alone would cool it), and its flare's flash lightening the
// whole screen, far from the blast too.
bool Flame(const uint8_t* p) { return p[0] > 150 && p[1] > 130 && p[0] > p[2] + 40; }
// The mean of a pixel value over a rectangle of the screen.
double Mean(const Frame& f, float x0, float y0, float x1, float y1, double (*value)(const uint8_t* p))
{
    double sum = 0.0;
    int all = 0;
    for (int32_t y = int32_t(y0 * float(f.height)); y < int32_t(y1 * float(f.height)); ++y)
        for (int32_t x = int32_t(x0 * float(f.width)); x < int32_t(x1 * float(f.width)); ++x) {
            sum += value(&f.pixels[(size_t(y) * size_t(f.width) + size_t(x)) * 4]);
            ++all;
        }
    return all ? sum / double(all) : 0.0;
}
double Brightness(const uint8_t* p) { return double(p[0]) + double(p[1]) + double(p[2]); }
double Warmth(const uint8_t* p) { return double(p[0]) - double(p[2]); }

TEST_F(Screens, AnExplosionShowsFlamesPlateAndFlare)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);  // past the fade-in from black
    // Above the open courtyard north of the low block, looking down at it.
    // The held (free) camera keeps 15 inside the level's box, whose top is
    // the walls' (400 up): the eye stands 385 up on the line of sight
    // through the blast, some 360 from it.
    const kit::V3d blast{850.0f, 150.0f, 650.0f};
    ASSERT_TRUE(runner.HoldCamera({850.0f, 385.0f, 372.0f}, {0.0f, -550.0f, 650.0f}));
    runner.Step(2);
    const Frame& before = Shot("explosion_before");
    ASSERT_FALSE(before.pixels.empty());
    KeSfxRequest request;
    request.kind = KeSfxKind::Explosion;
    request.explosion = KeExplosionParams::ForKind(0);
    W3dNode* node = KeCreateSfx(request);
    ASSERT_NE(node, nullptr);
    W3dNode* root = WRenderer::Get()->CurrentCamera()->GetScene()->GetRootNode();
    root->AddChild(node, root->GetFrame());
    node->SetWorldPosition(blast);
    runner.Step(9);  // 0.3 s
    const Frame& after = Shot("explosion");
    ASSERT_FALSE(after.pixels.empty());
    auto gain = [&](float x0, float y0, float x1, float y1, double (*value)(const uint8_t* p)) {
        return Mean(after, x0, y0, x1, y1, value) - Mean(before, x0, y0, x1, y1, value);
    };
    EXPECT_GT(Share(after, 0.3f, 0.2f, 0.7f, 0.6f, Flame) - Share(before, 0.3f, 0.2f, 0.7f, 0.6f, Flame), 0.03)
        << "the flames";
    EXPECT_GT(gain(0.05f, 0.3f, 0.2f, 0.6f, Warmth) + gain(0.8f, 0.3f, 0.95f, 0.6f, Warmth), 6.0) << "the plate";
    EXPECT_LT(gain(0.0f, 0.0f, 0.1f, 0.1f, Warmth), 2.0) << "no plate in the far corner";
    EXPECT_GT(gain(0.0f, 0.0f, 0.1f, 0.1f, Brightness), 15.0) << "the flare's flash";
    EXPECT_GT(gain(0.9f, 0.0f, 1.0f, 0.1f, Brightness), 15.0) << "the flare's flash";
    runner.Leave();
}

// The hero drawn in its own colours (the red shirt among them) at every level
// of detail: placed before the level's camera close enough for the most
// detailed model (its feet within 300 of the eye) and far off for a coarser
// one. Its pixels are those that change when it is hidden; the same frame
// is drawn both ways without a step in between.
TEST_F(Screens, TheHeroIsDrawnInItsColoursNearTheCameraAndFarFromIt)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    GrActor* hero = runner.Hero();
    ASSERT_NE(hero, nullptr);
    W3dNode* node = hero->GetNode();
    auto* body = BkCast<W3dAnimObject>(node);
    ASSERT_NE(body, nullptr);
    // The level's camera lowered to eye height, so that the hero close to it
    // stands in view.
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(camera, vertex(750.0, 150.0, 650.0))");
    runner.Step(1);
    W3dCamera* camera = WRenderer::Get()->CurrentCamera();
    ASSERT_NE(camera, nullptr);
    const kit::Matrix* eye = camera->GetFrame()->GetLTM();
    const float flat = std::hypot(eye->at.x, eye->at.z);
    ASSERT_GT(flat, 0.1f);
    const kit::V3d ahead{eye->at.x / flat, 0.0f, eye->at.z / flat};
    struct Case {
        const char* name;
        float along;  // flat distance from the eye
        bool finest;  // drawn with the most detailed model
    };
    const Case cases[] = {{"near", 130.0f, true}, {"far", 600.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kit::V3d at{eye->pos.x + ahead.x * c.along, 0.0f, eye->pos.z + ahead.z * c.along};
        kit::Frame* frame = node->GetFrame();
        frame->Rotate({0.0f, 1.0f, 0.0f}, std::atan2(-ahead.x, -ahead.z) * 180.0f / 3.14159265f, kit::Combine::Replace);
        frame->Translate(at, kit::Combine::Postcombine);
        node->m_enabled = 1;
        DrawStageTwice(runner);
        const Frame& shown = Shot(std::string("hero_") + c.name);
        RdSkeletonInstance* instance = body->GetSkeletonInstance();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetCurrentClump() == instance->GetLevels().front()->GetClump(), c.finest);
        node->m_enabled = 0;
        DrawStageTwice(runner);
        const Frame& hidden = Shot(std::string("hero_") + c.name + "_hidden");
        node->m_enabled = 1;
        ASSERT_EQ(shown.pixels.size(), hidden.pixels.size());
        int pixels = 0, shirt = 0, white = 0;
        for (size_t i = 0; i + 3 < shown.pixels.size(); i += 4) {
            const uint8_t* p = &shown.pixels[i];
            if (!Changed(shown, hidden, i))
                continue;
            ++pixels;
            shirt += Shirt(p) ? 1 : 0;
            white += White(p) && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 24 ? 1 : 0;
        }
        ASSERT_GT(pixels, 200) << "the hero is in view";
        EXPECT_GT(double(shirt) / pixels, 0.08) << "its red shirt";
        EXPECT_LT(double(white) / pixels, 0.2) << "not drawn white";
    }
    runner.Leave();
}

// The hero leaning out past the free west end of the first level's wall to
// hug: his back to its south face, 30 from it, at the end his strafe stops
// at, a quarter of a second into the start of the look to his right, seen
// from the south-west by a camera held still. His red shirt stands out in
// front of the wall's stone.
TEST_F(Screens, TheHeroLeansOutPastTheEndOfTheWallToHug)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(runner.HoldCamera({330.0f, 160.0f, 40.0f}, {-200.0f, 0.0f, 185.0f}));
    kit::Frame* frame = hero->GetNode()->GetFrame();
    frame->Rotate({0.0f, 1.0f, 0.0f}, 180.0f, kit::Combine::Replace);
    frame->Translate({131.0f, 0.0f, 225.0f}, kit::Combine::Postcombine);
    hero->GetStateMachine()->SetState(HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON);
    runner.Step(8);
    ASSERT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_WALL_START_LOOK_RIGHT_WEAPON);
    const Frame& shot = Shot("wall_look");
    ASSERT_FALSE(shot.pixels.empty());
    EXPECT_GT(Share(shot, 0.0f, 0.0f, 1.0f, 1.0f, Shirt), 0.01) << "the hero's shirt";
    EXPECT_GT(Share(shot, 0.0f, 0.0f, 1.0f, 1.0f, Stone), 0.2) << "the wall";
    runner.Leave();
}

// The hero climbing the first level's ladder, as the action key before its
// foot takes it there: the cinematic strips over the top and bottom of the
// screen, and the hero drawn (its pixels are those that change when it is
// hidden, the same frame drawn both ways).
TEST_F(Screens, TheHeroClimbsTheLadderBetweenTheStrips)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    auto* hero = BkCast<VarekSolvane>(runner.Hero());
    ASSERT_NE(hero, nullptr);
    // Before the ladder's foot, facing it, long enough for the ladder to be
    // the hero's situation; keys cannot be held on a display's host, so the
    // climb starts as the action key starts it.
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(hero, vertex(132.0, 0.0, 1225.0))");
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))");
    runner.Step(30);
    hero->GetStateMachine()->SetState(HEROSTATE_START_CLIMB_LADDER);
    runner.Step(45);  // a second and a half up the rungs, the strips in
    ASSERT_EQ(hero->GetStateMachine()->GetCurrentState()->GetId(), HEROSTATE_START_CLIMB_LADDER);
    const Frame& strips = Shot("ladder");
    ASSERT_FALSE(strips.pixels.empty());
    EXPECT_GT(Share(strips, 0.0f, 0.0f, 1.0f, 0.14f, Black), 0.99) << "the top strip";
    EXPECT_GT(Share(strips, 0.0f, 0.86f, 1.0f, 1.0f, Black), 0.99) << "the bottom strip";
    W3dNode* node = hero->GetNode();
    DrawStageTwice(runner);
    const Frame& shown = Shot("ladder_hero");
    node->m_enabled = 0;
    DrawStageTwice(runner);
    const Frame& hidden = Shot("ladder_hero_hidden");
    node->m_enabled = 1;
    ASSERT_EQ(shown.pixels.size(), hidden.pixels.size());
    EXPECT_GT(ChangedPixels(shown, hidden), 200) << "the hero is in view";
    runner.Leave();
}

// The things the first level sets out for the hero in the courtyard, all in
// one picture taken by the developer's `shoot` command: a camera held high to
// the south-east of them (facing the ladder's rungs), looking down over the
// crate, the ladder and the pillar (the creature lives under the sand field
// beyond the gate: below).
// Each is in view: its pixels are those that change when it alone is hidden.
TEST_F(Screens, TheFirstLevelShowsItsCrateLadderAndPillarInOneShot)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    struct Thing {
        const char* name;
        std::function<bool(GrActor*)> is;
        GrActor* actor = nullptr;
    };
    std::vector<Thing> things = {
        {"crate", [](GrActor* a) { return BkCast<KeCrateActor>(a) != nullptr; }},
        {"ladder", [](GrActor* a) { return BkCast<KeLadderActor>(a) != nullptr; }},
        {"pillar", [](GrActor* a) { return BkCast<KeDestructivePillar>(a) != nullptr; }},
    };
    // The middle of the three, where the camera looks.
    kit::V3d middle{0.0f, 0.0f, 0.0f};
    for (Thing& thing : things) {
        for (GrActor* actor : runner.Actors())
            if (thing.is(actor) && actor->GetNode())
                thing.actor = actor;
        ASSERT_NE(thing.actor, nullptr) << thing.name << " placed by the level";
        const kit::V3d& at = thing.actor->GetNode()->GetFrame()->GetLTM()->pos;
        middle.x += at.x / float(things.size());
        middle.z += at.z / float(things.size());
    }
    // The held (free) camera keeps 15 inside the level's box (its top the
    // walls', 400 up), and the courtyard's east wall would hide the ladder
    // from beyond it: the eye 385 up over the courtyard's south-east corner,
    // east of the ladder.
    const kit::V3d eye{30.0f, 385.0f, 100.0f};
    ASSERT_TRUE(runner.HoldCamera(eye, {middle.x - eye.x, -eye.y, middle.z - eye.z}));
    runner.Step(2);

    // The picture as a player takes it, written where the artefacts go.
    const std::string path = Artefact("screens_scenery.bmp");
    std::remove(path.c_str());
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine(("shoot " + path).c_str()), 0) << "the command ran";
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << "the shot is written";
    char magic[2] = {};
    EXPECT_EQ(std::fread(magic, 1, 2, file), 2u);
    std::fclose(file);
    EXPECT_EQ(std::string(magic, 2), "BM");
    if (!std::getenv("TEST_KEEP_IMAGES"))
        std::remove(path.c_str());

    DrawStageTwice(runner);
    const Frame& shown = Shot("scenery");
    EXPECT_LT(Share(shown, 0.0f, 0.0f, 1.0f, 1.0f, Black), 0.05) << "no black stage";
    for (const Thing& thing : things) {
        SCOPED_TRACE(thing.name);
        W3dNode* node = thing.actor->GetNode();
        const BkInt32 enabled = node->m_enabled;
        node->m_enabled = 0;
        DrawStageTwice(runner);
        const Frame& hidden = Shot(std::string("scenery_without_") + thing.name);
        node->m_enabled = enabled;
        ASSERT_EQ(shown.pixels.size(), hidden.pixels.size());
        EXPECT_GT(ChangedPixels(shown, hidden), 100) << "in view";
    }
    runner.Leave();
}

// --- The burrowing creature in the sand field --------------------------------

// The creature's attack, stepped until it stands reared out of the sand with
// a lightning of the storm its crossing started striking: the hero walked
// through the gate into the field. A camera is then held behind the creature
// and to its side, a little above the sand, looking along the storm's
// heading over the creature and the field ahead of it where the strikes
// fall. The creature (its body, the sprays on its neck), its spray set and
// the lightning are each in view: their pixels change when they alone are
// hidden.
TEST_F(Screens, TheCreatureBreaksOutOfTheSandInSpraysAndLightning)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    KeBurrower* creature = nullptr;
    for (GrActor* actor : runner.Actors())
        if (auto* c = BkCast<KeBurrower>(actor))
            creature = c;
    ASSERT_NE(creature, nullptr) << runner.Printed();
    auto* thunders = BkCast<W3dThunders>(creature->GetLightning());
    W3dNode* sprays = creature->GetParticles();
    ASSERT_NE(thunders, nullptr);
    ASSERT_NE(sprays, nullptr);
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(hero, vertex(600.0, 0.0, -600.0))");
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))");
    auto neck = [&] {
        RdAnimController* controller = creature->GetAnimController();
        RdSkeletonInstance* skeleton = controller ? controller->GetSkeletonInstance() : nullptr;
        kit::Frame* frame = skeleton ? skeleton->FindBoneFrame(119) : nullptr;
        return frame ? frame->GetLTM()->pos.y : -1.0e9f;
    };
    auto striking = [&] { return thunders->m_active && (thunders->GetLightning(0).visible || thunders->GetLightning(1).visible); };
    bool ready = false;
    for (int frame = 0; frame < 40 * 30 && !ready; ++frame) {
        runner.Step(1);
        ready = neck() > 700.0f && striking();
    }
    ASSERT_TRUE(ready) << "the creature reared with a lightning striking\n" << runner.Printed();
    kit::V3d at{};
    creature->GetPosition(&at);
    const kit::V3d ahead = thunders->GetHeading();
    const kit::V3d side{ahead.z, 0.0f, -ahead.x};
    const kit::V3d eye{at.x - 4500.0f * ahead.x - 1500.0f * side.x, 900.0f, at.z - 4500.0f * ahead.z - 1500.0f * side.z};
    const kit::V3d look{at.x + 5500.0f * ahead.x, 700.0f, at.z + 5500.0f * ahead.z};
    ASSERT_TRUE(runner.HoldCamera(eye, {look.x - eye.x, look.y - eye.y, look.z - eye.z}));
    runner.Step(1);

    const std::string path = Artefact("screens_creature.bmp");
    std::remove(path.c_str());
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine(("shoot " + path).c_str()), 0) << "the command ran";
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << "the shot is written";
    std::fclose(file);
    if (!std::getenv("TEST_KEEP_IMAGES"))
        std::remove(path.c_str());

    DrawStageTwice(runner);
    const Frame& shown = Shot("creature");
    EXPECT_LT(Share(shown, 0.0f, 0.0f, 1.0f, 1.0f, Black), 0.05) << "no black stage";
    const std::pair<const char*, W3dNode*> parts[] = {
        {"creature", creature->GetNode()}, {"sprays", sprays}, {"lightning", thunders}};
    for (const auto& [name, node] : parts) {
        SCOPED_TRACE(name);
        const BkInt32 enabled = node->m_enabled;
        node->m_enabled = 0;
        DrawStageTwice(runner);
        const Frame& hidden = Shot(std::string("creature_without_") + name);
        node->m_enabled = enabled;
        ASSERT_EQ(shown.pixels.size(), hidden.pixels.size());
        EXPECT_GT(ChangedPixels(shown, hidden), 100) << "in view";
    }
    runner.Leave();
}

// --- The scene effects over the first level ---------------------------------

// The storm's sand: fog and clear colour (200, 180, 115), warm and muted.
bool Sand(const uint8_t* p)
{
    return p[0] > 120 && p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 40 && p[0] - p[2] < 140;
}

// The mean red minus green of a frame: how red its light is.
double Redness(const Frame& f)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < f.pixels.size(); i += 4, ++n)
        sum += double(f.pixels[i]) - double(f.pixels[i + 1]);
    return n ? sum / double(n) : 0.0;
}

// The sand storm over the courtyard: the sky gone behind the sand-coloured
// clear colour, the sand overlay and fog over the courtyard; stopped, the
// sky is back.
TEST_F(Screens, TheSandStormHidesTheSkyInSandColouredFog)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    // The camera held at a man's height over the courtyard, looking north
    // along it: the sky over its north wall.
    ASSERT_TRUE(runner.HoldCamera({600.0f, 170.0f, 300.0f}, {0.0f, 0.0f, 1.0f}));
    runner.Step(2);
    const Frame& clear = Shot("storm_before");
    ASSERT_FALSE(clear.pixels.empty());
    const double skyBefore = Share(clear, 0.0f, 0.0f, 1.0f, 0.3f, Sky);
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("startstorm"), 0) << runner.Printed();
    runner.Step(15);
    const Frame& storm = Shot("storm");
    ASSERT_FALSE(storm.pixels.empty());
    EXPECT_EQ(Share(storm, 0.0f, 0.0f, 1.0f, 0.3f, Sky), 0.0) << "the sky is hidden";
    EXPECT_GT(Share(storm, 0.0f, 0.0f, 1.0f, 0.15f, Sand), 0.6) << "sand where the sky was";
    EXPECT_GT(Share(storm, 0.0f, 0.0f, 1.0f, 1.0f, Sand), Share(clear, 0.0f, 0.0f, 1.0f, 1.0f, Sand) + 0.2)
        << "sand over the courtyard";
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("stopstorm"), 0);
    runner.Step(5);
    const Frame& after = Shot("storm_after");
    EXPECT_NEAR(Share(after, 0.0f, 0.0f, 1.0f, 0.3f, Sky), skyBefore, 0.05) << "the sky is back";
    runner.Leave();
}

// The sun seen through the sand storm: the haze is whole, no flare shines
// through it (its discs drew a clear bluish hole in the sand); in clear
// weather the same view shows the flare.
TEST_F(Screens, TheSunShowsNoFlareThroughTheStorm)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    // Towards the sun (the level's light shines along (0.45, -0.8, 0.4)).
    ASSERT_TRUE(runner.HoldCamera({1000.0f, 170.0f, 700.0f}, {-0.45f, 0.8f, -0.4f}));
    runner.Step(15);
    auto bluish = [](const uint8_t* p) { return p[2] > p[0] + 10; };
    auto flare = [](const uint8_t* p) { return p[0] < 200 && p[1] < 200 && p[2] > 80 && p[2] > p[0] - 20; };
    const Frame& clear = Shot("sun_clear");
    ASSERT_FALSE(clear.pixels.empty());
    ASSERT_GT(Share(clear, 0.3f, 0.3f, 0.7f, 0.7f, bluish), 0.5) << "the sky round the sun";
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("startstorm"), 0) << runner.Printed();
    runner.Step(15);
    const Frame& storm = Shot("sun_storm");
    ASSERT_FALSE(storm.pixels.empty());
    EXPECT_LT(Share(storm, 0.2f, 0.2f, 0.8f, 0.8f, bluish), 0.001) << "no blue through the sand";
    EXPECT_LT(Share(storm, 0.2f, 0.2f, 0.8f, 0.8f, flare), 0.001) << "no flare";
    EXPECT_GT(Share(storm, 0.2f, 0.2f, 0.8f, 0.8f, Sand), 0.9) << "the sand whole";
    ASSERT_EQ(BkCommandRegistry::Instance()->ExecuteLine("stopstorm"), 0);
    runner.Leave();
}

// The metal room lit by the alarm: a steady red alarm light (no pulse)
// turns the room red; stopped, its own light is back.
TEST_F(Screens, TheAlarmLightsTheMetalRoomRed)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    ASSERT_TRUE(runner.HoldCamera({1520.0f, 170.0f, 950.0f}, {1.0f, -0.15f, 1.0f}));
    runner.Step(5);
    const Frame& before = Shot("alarm_before");
    ASSERT_FALSE(before.pixels.empty());
    runner.Spy()->RunScriptString("scenaric.Sfx('StartAlarm', (0.0, 0.0, 0.0, 1.0, 0.0, 0.0))\n");
    runner.Step(5);
    const Frame& lit = Shot("alarm");
    ASSERT_FALSE(lit.pixels.empty());
    EXPECT_GT(Redness(lit), Redness(before) + 20.0) << "red light over the room";
    runner.Spy()->RunScriptString("scenaric.Sfx('StopAlarm', ())\n");
    runner.Step(5);
    const Frame& after = Shot("alarm_after");
    EXPECT_NEAR(Redness(after), Redness(before), 5.0) << "the room's own light again";
    runner.Leave();
}

// The first level's sentry challenges the hero: a dialog shot between the
// strips, the first line's subtitle in pale yellow over the bottom strip.
bool Subtitle(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 90 && p[2] < 170; }

TEST_F(Screens, TheSentryTalksWithTheHeroUnderASubtitle)
{
    stagetest::VerboseDiagnostics diagnostics;
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(10);
    // Within reach of the sentry: the dialog starts by itself.
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(hero, vertex(880.0, 0.0, 1200.0))");
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))");
    runner.Step(28);  // nearly a second into the sentry's line, the strips in
    ASSERT_NE(runner.Printed().find("dialog started"), std::string::npos) << runner.Printed();
    const Frame& shot = Shot("dialog");
    ASSERT_FALSE(shot.pixels.empty());
    // The dialog may be cut short: the back button stands at the top strip's right.
    EXPECT_GT(Share(shot, 0.0f, 0.0f, 0.75f, 0.14f, Black), 0.99) << "the top strip";
    EXPECT_GT(Share(shot, 0.0f, 0.85f, 1.0f, 0.95f, Subtitle), 0.005) << "the subtitle";
    EXPECT_GT(Share(shot, 0.0f, 0.2f, 1.0f, 0.8f, Lit), 0.5) << "the shot between the strips";
}

// The pillar brought down before the camera: a second into its collapse a
// cloud of the stone's dust covers a good part of the screen, where there
// was none before. (The particles are drawn by the pools, not by the
// collapse's node: the cloud is told by its colour, warm and pale, which
// neither the sky, the grass, the grey stone nor the hero's shirt has.)
bool Dust(const uint8_t* p) { return p[0] > p[2] + 15 && p[1] > p[2] + 5 && p[0] > 120 && p[0] - p[1] < 40; }

TEST_F(Screens, ThePillarCollapsesInSmoke)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    KeDestructivePillar* pillar = nullptr;
    for (GrActor* actor : runner.Actors())
        if (auto* p = BkCast<KeDestructivePillar>(actor))
            pillar = p;
    ASSERT_NE(pillar, nullptr);
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetPosition(hero, vertex(600.0, 0.0, 550.0))");
    BkCommandRegistry::Instance()->ExecuteLine("spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))");
    runner.Step(30);
    const Frame& before = Shot("pillar_standing");
    ASSERT_FALSE(before.pixels.empty());
    // Keys cannot be held on a display's host: the demolition is asked for
    // as the contextual action asks for it.
    ASSERT_EQ(runner.Spy()->RunScriptString("import mission01_play\nmission01_play.PillarUsed(None)\n"), 1);
    W3dNode* intact = pillar->GetNode();
    for (int i = 0; i < 300 && pillar->GetNode() == intact; ++i)
        runner.Step(1);
    ASSERT_NE(pillar->GetNode(), intact) << "the pillar came down";
    runner.Step(30);  // a second into the collapse
    bool collapsing = false;
    for (W3dNode* child : runner.Spy()->GetScene()->GetRootNode()->GetChildren())
        collapsing = collapsing || BkCast<W3dSfxDestructiveObject>(child);
    ASSERT_TRUE(collapsing);
    const Frame& after = Shot("pillar_collapse");
    ASSERT_FALSE(after.pixels.empty());
    const double dustBefore = Share(before, 0.0f, 0.0f, 1.0f, 1.0f, Dust);
    EXPECT_LT(dustBefore, 0.08) << "little of that colour before (the crates, the paving)";
    EXPECT_GT(Share(after, 0.0f, 0.0f, 1.0f, 1.0f, Dust), dustBefore + 0.08) << "the cloud of dust";
    runner.Leave();
}

// The courtyard's grass beds, a centimetre high, seen from above their north
// edge, where the sun does not reach: no dark line runs across the grass
// along the edge (it was their upright side, lit by the ambient light
// alone). A line is a run of dark pixels along a row with grass just above
// and below it; the grass's own dark specks make runs of a pixel or two.
bool Dark(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) < 60; }
int LongestDarkRunInGrass(const Frame& f)
{
    auto at = [&](int32_t x, int32_t y) { return &f.pixels[(size_t(y) * size_t(f.width) + size_t(x)) * 4]; };
    int longest = 0;
    for (int32_t y = 3; y + 3 < f.height; ++y) {
        int run = 0;
        for (int32_t x = 0; x < f.width; ++x) {
            run = Dark(at(x, y)) && Grass(at(x, y - 3)) && Grass(at(x, y + 3)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

TEST_F(Screens, TheCourtyardsGrassBedsDrawNoDarkLineAlongTheirEdges)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    const struct {
        const char* name;
        kit::V3d eye, look;
    } views[] = {
        // The tufted bed (x 1200..1900, z 100..450) from the north, its
        // north edge across the view.
        {"bed_north", {1000.0f, 350.0f, 800.0f}, {0.0f, -300.0f, -400.0f}},
        // The same bed's west edge from the west.
        {"bed_west", {1990.0f, 300.0f, 275.0f}, {-400.0f, -250.0f, 0.0f}},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        ASSERT_TRUE(runner.HoldCamera(view.eye, view.look));
        runner.Step(2);
        const Frame& shown = Shot(std::string("grass_") + view.name);
        ASSERT_FALSE(shown.pixels.empty());
        ASSERT_GT(Share(shown, 0.0f, 0.3f, 1.0f, 1.0f, Grass), 0.3) << "the grass in view";
        EXPECT_LT(LongestDarkRunInGrass(shown), 6);
    }
    runner.Leave();
}

// The opening's greeting as the player sees it, frame by frame: the hero's
// left hand (the guard's side) where the picture shows it, his pixels (those
// that change when he is hidden) in skin colour about the hand's place in
// the picture, and whether it is raised above his shoulder or stuck out
// beside his hip. Of the frames in which the arm is out, the hand is raised
// in most and the arm sticks out at the hip in few: the arm goes up and
// comes down in a tenth of the greeting each.
bool Skin(const uint8_t* p) { return p[0] > 120 && p[1] > p[0] * 0.6 && p[1] < p[0] && p[2] < p[1]; }

// A bone of the hero by its name in the bone vocabulary.
kit::V3d BonePosition(GrActor* actor, const char* name)
{
    RdSkeletonInstance* skeleton = actor->GetAnimController()->GetSkeletonInstance();
    for (const RdNameTableEntry& entry : kRdBoneNames)
        if (std::string(name) == entry.name)
            return skeleton->FindBoneFrame(entry.value)->GetLTM()->pos;
    return {};
}

TEST_F(Screens, TheHeroWavesToTheGuardWithHisHandRaisedInTheOpening)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE", false)) << runner.Printed();
    GrActor* hero = runner.Hero();
    W3dNode* node = hero->GetNode();
    ASSERT_NE(node, nullptr);
    int out = 0, raised = 0, stiff = 0;
    for (int frame = 0; frame < 150 && stagetest::StageRunner::OpeningPlays(); ++frame) {
        runner.Step(1);
        DrawStageTwice(runner);
        const Frame shown = ReadFrame();
        node->m_enabled = 0;
        DrawStageTwice(runner);
        const Frame hidden = ReadFrame();
        node->m_enabled = 1;
        ASSERT_EQ(shown.pixels.size(), hidden.pixels.size());
        ASSERT_FALSE(shown.pixels.empty());
        const kit::V3d hand = BonePosition(hero, "Left_Hand"), shoulder = BonePosition(hero, "Left_Shoulder"),
                       pelvis = BonePosition(hero, "Pelvis");
        const picturepoint::InPicture at = picturepoint::Picture(BkCast<W3dCamera>(runner.Camera()->GetNode()), hand);
        // His skin about the hand's place in the picture (a tenth of its
        // height round it; the camera's right axis points to the picture's
        // left).
        const float cx = (1.0f - at.across) * 0.5f * float(shown.width), cy = (1.0f - at.up) * 0.5f * float(shown.height);
        const float reach = 0.05f * float(shown.height);
        int near = 0;
        for (int32_t y = std::max(0, int32_t(cy - reach)); y < std::min(shown.height, int32_t(cy + reach)); ++y)
            for (int32_t x = std::max(0, int32_t(cx - reach)); x < std::min(shown.width, int32_t(cx + reach)); ++x) {
                const size_t i = (size_t(y) * size_t(shown.width) + size_t(x)) * 4;
                near += Changed(shown, hidden, i) && Skin(&shown.pixels[i]) ? 1 : 0;
            }
        const bool seen = at.Inside() && near >= 20;
        const bool isUp = seen && hand.y > shoulder.y;
        const bool isHip = seen && !isUp && std::hypot(hand.x - pelvis.x, hand.z - pelvis.z) > 35.0f;
        out += isUp || isHip ? 1 : 0;
        raised += isUp ? 1 : 0;
        stiff += isHip ? 1 : 0;
        if (frame % 10 == 0)
            m_frames.emplace_back("greeting" + std::to_string(frame), shown);
    }
    ASSERT_FALSE(stagetest::StageRunner::OpeningPlays());
    ASSERT_GT(out, 30) << "the arm goes out for a second at least";
    EXPECT_GE(raised * 4, out * 3) << raised << " frames with the hand raised of " << out;
    EXPECT_LE(stiff * 5, out) << stiff << " frames with the arm stuck out at the hip of " << out;
    runner.Leave();
}

// A pistol shot at the courtyard's south wall, 4 m in front of the camera,
// as the player sees one that misses the guard along that wall: its impact
// smoke is a haze through which the wall shows, not a white cloud. The
// share of near-white pixels grows little through the smoke's first second,
// and the haze is there: the view above the hit changes.
bool NearWhite(const uint8_t* p)
{
    return std::min({p[0], p[1], p[2]}) > 190 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 40;
}

TEST_F(Screens, APistolShotsImpactSmokeIsAHazeNotAWhiteCloud)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    ASSERT_TRUE(runner.HoldCamera({850.0f, 200.0f, 450.0f}, {0.0f, -20.0f, -400.0f}));
    runner.Step(2);
    const Frame& before = Shot("impact_before");
    ASSERT_FALSE(before.pixels.empty());
    // The perforating pistol's shot (kind 0) at the wall's face (z 0).
    WScene* scene = WRenderer::Get()->CurrentCamera()->GetScene();
    ASSERT_EQ(CreateShot(0, scene, {870.0f, 130.0f, 430.0f}, kShotHitWall, {850.0f, 130.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), 1);
    double whitest = 0.0, changed = 0.0;
    int at = 0;
    for (int frame : {5, 9, 15, 30}) {
        runner.Step(frame - at);
        at = frame;
        const Frame& shown = Shot("impact_" + std::to_string(frame));
        ASSERT_FALSE(shown.pixels.empty());
        whitest = std::max(whitest, Share(shown, 0.0f, 0.0f, 1.0f, 1.0f, NearWhite) -
                                        Share(before, 0.0f, 0.0f, 1.0f, 1.0f, NearWhite));
        changed = std::max(changed, ChangedShare(shown, before, 0.3f, 0.0f, 0.7f, 0.5f));
    }
    EXPECT_LT(whitest, 0.01) << "a white cloud";
    EXPECT_GT(changed, 0.01) << "no smoke";
    runner.Leave();
}

// The drink as the player sees it, behind the hero: its ring of rising jets
// drawn additively, each a streak of water that fades at its sides and
// thins towards its top, not a slab of white (a picture whose clear parts
// were light added the whole quad).
TEST_F(Screens, TheDrinksJetsAreStreaksOfWaterNotWhiteSlabs)
{
    stagetest::StageRunner runner;
    ASSERT_TRUE(runner.EnterLevel("MISSION01_IN_LEVEL_CODE")) << runner.Printed();
    runner.Step(45);
    const Frame& before = Shot("drink_before");
    ASSERT_FALSE(before.pixels.empty());
    BkCommandRegistry::Instance()->ExecuteLine("drink");
    double whitest = 0.0, changed = 0.0;
    int at = 0;
    for (int frame : {6, 15, 30, 45}) {
        runner.Step(frame - at);
        at = frame;
        const Frame& shown = Shot("drink_" + std::to_string(frame));
        ASSERT_FALSE(shown.pixels.empty());
        whitest = std::max(whitest, Share(shown, 0.0f, 0.0f, 1.0f, 1.0f, NearWhite) - Share(before, 0.0f, 0.0f, 1.0f, 1.0f, NearWhite));
        changed = std::max(changed, double(ChangedPixels(shown, before)) / double(shown.width * shown.height));
    }
    EXPECT_LT(whitest, 0.02) << "white slabs";
    EXPECT_GT(changed, 0.02) << "no jets";
    runner.Leave();
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <game folder> [gtest options]\n", argv[0]);
        return 2;
    }
    // The display's host and its OpenGL device, when there is a display.
    std::string error;
    g_gameFolder = std::filesystem::absolute(argv[1]).string();
    if (!stagetest::StageRunner::Boot(argv[1], &error, false)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    stagetest::StageRunner::Halt();
    return result;
}
