// The front end's menu screens in the real state graph, on the manual
// counter (no test sleeps) with the game's own key bindings: the intro's
// timeline, the main menu's entries, clicks and idle return, the
// preferences' option and BACK, and the two empty screens.
#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/kegamestates.h"
#include "frontend/keplayerdata.h"
#include "frontend/kescreens.h"
#include "stage/gamestate_stagemenu.h"

#include "bkrealtimer.h"
#include "bkstopwatch.h"
#include "rdresourcedictionary.h"
#include "resourcemanager.h"
#include "resourcetestdouble.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "w2dlistmenu.h"
#include "w2dstringvaluedmenulabel.h"
#include "w2dtextgraphicitem.h"

#include "pusoundsource.h"

#include "host/counter.h"

#include "frontendstates.h"
#include "gamebindings.h"
#include "headlessrenderer.h"
#include "scriptedstate.h"
#include "textresources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using frontendtest::GameBindings;
using frontendtest::PlainTheme;
using frontendtest::TextResources;

using MenuStates = frontendtest::FrontendStates;
using frontendtest::kSecond;

TEST_F(MenuStates, TheIntroShowsTheStudioLogosThenTheGameLogoThenTheMainMenu)
{
    auto* intro = static_cast<GameState_Intro*>(State("GAMESTATE_INTRO"));
    ASSERT_EQ(Current(), intro);
    // On the list in priority order; among equal priorities the one put on
    // last comes first, so the publisher logo went first.
    const std::vector<S2dItem*> expected = {intro->m_blackBackground, intro->m_kethLogo, intro->m_zaritLogo,
                                            intro->m_tkvLogo};
    EXPECT_EQ(std::vector<S2dItem*>(Screen()->Items().begin(), Screen()->Items().end()), expected);
    float x, y, w, h;
    intro->m_zaritLogo->GetRect(x, y, w, h);
    EXPECT_NEAR(x, 0.3f, 1e-6);
    EXPECT_NEAR(y, 0.1f, 1e-6);
    EXPECT_NEAR(w, 0.4f, 1e-6);
    EXPECT_NEAR(h, 0.4f, 1e-6);

    struct Step {
        BkInt64 at;  // ticks since the intro began
        bool studioLogos;
        bool gameLogo;
        const char* state;
    } steps[] = {
        {0, true, false, "GAMESTATE_INTRO"},
        {8 * kSecond, true, false, "GAMESTATE_INTRO"},
        {8 * kSecond + 1, false, true, "GAMESTATE_INTRO"},
        {15 * kSecond, false, true, "GAMESTATE_INTRO"},
        {15 * kSecond + 1, false, false, "GAMESTATE_MAINMENU"},
    };
    BkInt64 now = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        EXPECT_EQ(Frame(step.at - now), 1);
        now = step.at;
        EXPECT_EQ(Current()->GetName(), step.state);
        if (Current() != intro)
            break;
        EXPECT_EQ(intro->m_tkvLogo->m_visible, step.studioLogos);
        EXPECT_EQ(intro->m_zaritLogo->m_visible, step.studioLogos);
        EXPECT_EQ(intro->m_kethLogo->m_visible, step.gameLogo);
        EXPECT_EQ(intro->m_blackBackground->m_visible, 1);
    }
    // Left: the sprites are gone from the screen.
    EXPECT_EQ(intro->m_tkvLogo, nullptr);
    EXPECT_EQ(intro->m_blackBackground, nullptr);
    for (const S2dItem* item : Screen()->Items())
        EXPECT_NE(item->GetPriority(), 101);

    // Six idle seconds later the intro runs again from its start.
    EXPECT_EQ(Frame(6 * kSecond + 1), 1);
    EXPECT_EQ(Current(), intro);
    ASSERT_NE(intro->m_kethLogo, nullptr);
    EXPECT_EQ(intro->m_kethLogo->m_visible, 0);
    EXPECT_EQ(intro->m_tkvLogo->m_visible, 1);
}

TEST_F(MenuStates, TheMenuReloadsItsResourcesUnlessItCameFromTheIntro)
{
    RdResourceLibrarySet* set = RdResourceLibrarySet::Instance();
    // Made with the states: the list is loaded.
    EXPECT_NE(set->Find("FIRST_FAKE"), nullptr);
    EXPECT_NE(set->Find("SECOND_FAKE"), nullptr);

    // ESC leaves the intro at once, and the list is not loaded again (a
    // reload would first empty the set).
    m_resources.Set("MARKER_FAKE", "marker");
    set->Add("MARKER_FAKE");
    ASSERT_NE(set->Find("MARKER_FAKE"), nullptr);
    EnterMainMenu();
    EXPECT_NE(set->Find("MARKER_FAKE"), nullptr);

    // Coming back from another state loads it again.
    Tap("VK_DOWN");
    Tap("VK_DOWN");
    Tap("VK_RETURN");
    ASSERT_EQ(Current(), State("GAMESTATE_PREFERENCES"));
    Tap("VK_BACK");
    ASSERT_EQ(Current(), State("GAMESTATE_MAINMENU"));
    EXPECT_EQ(set->Find("MARKER_FAKE"), nullptr);
    EXPECT_NE(set->Find("FIRST_FAKE"), nullptr);
    EXPECT_NE(set->Find("SECOND_FAKE"), nullptr);
}

TEST_F(MenuStates, TheMainMenusEntriesStartTheMissionsOpenThePreferencesOrEnd)
{
    GameState_MainMenu* menu = EnterMainMenu();
    ASSERT_NE(menu->m_menu, nullptr);
    EXPECT_EQ(MenuTexts(menu->m_menu),
              (std::vector<std::string>{"Zadudadad Out", "Zadudadad In", "Preferences", "Quit the game"}));
    EXPECT_FLOAT_EQ(menu->m_menu->GetPosition().x, 0.7f);
    EXPECT_FLOAT_EQ(menu->m_menu->GetPosition().y, 0.4f);
    EXPECT_FLOAT_EQ(menu->m_menu->GetSpacing().y, 0.05f);
    for (BkInt32 style : {1, 2, 3})
        EXPECT_NE(menu->m_menu->GetStyle(style), nullptr) << style;
    // The portrait over black, behind the menu.
    ASSERT_NE(menu->m_portrait, nullptr);
    EXPECT_TRUE(OnScreen(menu->m_portrait));
    EXPECT_EQ(menu->m_portrait->GetPriority(), -99);
    float x, y, w, h;
    menu->m_portrait->GetRect(x, y, w, h);
    EXPECT_NEAR(y, 0.02f, 1e-6);
    EXPECT_NEAR(h, 1.0f - 0.02f, 1e-5);  // 0.75 x 4/3 clipped to the screen
    EXPECT_TRUE(OnScreen(menu->m_blackBackground));

    struct Case {
        int downs;
        const char* stageName;  // empty: no save request
        const char* next;       // the state current after the choice's frame
        BkInt32 nextFrame;      // the answer of the frame after it
    } cases[] = {
        {0, "MISSION01_OUT_LEVEL_CODE", "GAMESTATE_EXECUTESAVEGAME", 1},
        {1, "MISSION01_IN_LEVEL_CODE", "GAMESTATE_EXECUTESAVEGAME", 1},
        {2, "", "GAMESTATE_PREFERENCES", 1},
        {3, "", "GAMESTATE_MAINMENU", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.downs);
        m_frontend->DestroyGameStates();
        m_frontend->CreateGameStates();
        KePlayerData* data = m_frontend->GetPlayerData();
        data->m_stageName.clear();
        EnterMainMenu();
        for (int i = 0; i < c.downs; ++i)
            Tap("VK_DOWN");
        EXPECT_EQ(Tap("VK_RETURN"), 1);
        // The save request is taken in the choice's own frame.
        EXPECT_EQ(Current()->GetName(), c.next);
        EXPECT_EQ(data->m_stageName, c.stageName);
        EXPECT_EQ(data->m_saveRequested, 0);
        if (*c.stageName)
            EXPECT_EQ(State("GAMESTATE_EXECUTESAVEGAME")->m_previousState, State("GAMESTATE_MAINMENU"));
        else
            EXPECT_EQ(Frame(), c.nextFrame);
    }
}

TEST_F(MenuStates, EachMoveClicksOnceAndRestartsTheIdlePeriod)
{
    GameState_MainMenu* menu = EnterMainMenu();
    EXPECT_EQ(menu->m_clickSound, nullptr);
    Pu2dSoundSource* last = nullptr;
    for (const char* key : {"VK_DOWN", "VK_DOWN", "VK_UP"}) {
        SCOPED_TRACE(key);
        Frame(5 * kSecond);
        Tap(key);
        // One new click, the previous one gone.
        EXPECT_NE(menu->m_clickSound, nullptr);
        EXPECT_NE(menu->m_clickSound, last);
        EXPECT_EQ(menu->m_sounds.size(), 1u);
        // Held here, so that the next click cannot take its place in memory.
        if (last)
            BkRefCounted::Release(last);
        last = menu->m_clickSound;
        BkRefCounted::AddRef(last);
        EXPECT_EQ(Current(), menu);
    }
    ASSERT_NE(menu->m_menu, nullptr);
    EXPECT_EQ(menu->m_menu->GetSelectedIndex(), 1);
    // A frame without input clicks nothing.
    Frame();
    EXPECT_EQ(menu->m_clickSound, last);
    BkRefCounted::Release(last);

    // Six seconds from the last move is not yet more than six.
    EXPECT_EQ(Frame(6 * kSecond), 1);
    EXPECT_EQ(Current(), menu);
    EXPECT_EQ(Frame(1), 1);
    EXPECT_EQ(Current(), State("GAMESTATE_INTRO"));
    // Left: its click, menu and pictures are gone.
    EXPECT_EQ(menu->m_clickSound, nullptr);
    EXPECT_TRUE(menu->m_sounds.empty());
    EXPECT_EQ(menu->m_menu, nullptr);
    EXPECT_EQ(menu->m_portrait, nullptr);
}

TEST_F(MenuStates, ThePreferencesSwitchTheCameraWithTheLocalisedOnText)
{
    auto* prefsTheme = new PlainTheme();
    ASSERT_EQ(m_frontend->m_boardControl.AddTheme(3, prefsTheme), 1);
    GameState_MainMenu* mainMenu = EnterMainMenu();
    auto* prefs = static_cast<GameState_Preferences*>(State("GAMESTATE_PREFERENCES"));
    KePlayerData* data = m_frontend->GetPlayerData();

    Tap("VK_DOWN");
    Tap("VK_DOWN");
    Tap("VK_RETURN");
    ASSERT_EQ(Current(), prefs);
    EXPECT_NE(Printed().find(Line(prefs, "GameState_Preferences INIT !")), std::string::npos);
    ASSERT_FALSE(m_frontend->m_boardControl.Stack().empty());
    EXPECT_EQ(m_frontend->m_boardControl.Stack().back(), prefsTheme);
    ASSERT_NE(prefs->m_title, nullptr);
    EXPECT_EQ(prefs->m_title->GetTextItem()->GetText(), "Preferences");
    EXPECT_NE(prefs->m_logo, nullptr);
    ASSERT_NE(prefs->m_menu, nullptr);
    EXPECT_FLOAT_EQ(prefs->m_menu->GetPosition().x, 0.38f);
    // The row under the title line (y 0.6, 0.03 high), not above it.
    EXPECT_FLOAT_EQ(prefs->m_menu->GetPosition().y, 0.64f);
    EXPECT_GE(prefs->m_menu->GetPosition().y, prefs->m_title->GetPosition().y + 0.03f);

    auto label = [&] {
        return static_cast<W2dStringValuedMenuLabel*>(prefs->m_menu->GetEntries().at(0)->GetLabel());
    };
    ASSERT_NE(label(), nullptr);
    EXPECT_EQ(label()->GetTextItem()->GetText(), "Auto camera");
    EXPECT_EQ(label()->GetValueCount(), 2u);
    EXPECT_FLOAT_EQ(label()->GetValueOffset(), 0.2f);
    EXPECT_EQ(*label()->GetCurrentValue(), "Non");

    // The values run ON, OFF: Left goes back to the localised ON, Right on
    // to OFF, each stopping at its end (Right never turns OFF to ON; the
    // README says which key does what).
    struct Step {
        const char* key;
        const char* shown;
        BkInt32 option;
    } steps[] = {{"VK_RIGHT", "Non", 0}, {"VK_LEFT", "Oui", 1}, {"VK_LEFT", "Oui", 1},
                 {"VK_RIGHT", "Non", 0}, {"VK_RIGHT", "Non", 0}, {"VK_LEFT", "Oui", 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        Tap(step.key);
        EXPECT_EQ(*label()->GetCurrentValue(), step.shown);
        EXPECT_EQ(label()->GetValueWidget()->GetTextItem()->GetText(), step.shown);
        EXPECT_EQ(data->m_option, step.option);
    }

    // BACK at the top level returns to the main menu.
    Tap("VK_BACK");
    EXPECT_EQ(Current(), mainMenu);
    EXPECT_NE(Printed().find(Line(prefs, "GameState_Preferences QUIT !")), std::string::npos);
    EXPECT_EQ(prefs->m_menu, nullptr);
    EXPECT_EQ(prefs->m_title, nullptr);
    EXPECT_TRUE(m_frontend->m_boardControl.Stack().empty());

    // Entered again (the main menu's selection still on the preferences),
    // the row shows the value of the option word.
    Tap("VK_RETURN");
    ASSERT_EQ(Current(), prefs);
    EXPECT_EQ(*label()->GetCurrentValue(), "Oui");
    Tap("VK_BACK");
    data->m_option = 0;
    Tap("VK_RETURN");
    EXPECT_EQ(*label()->GetCurrentValue(), "Non");
}

// Back from the preferences the main menu's selection stands on the entry
// it was left by; entered from anywhere else it starts on the first.
TEST_F(MenuStates, BackFromThePreferencesTheMainMenuKeepsItsSelection)
{
    GameState_MainMenu* menu = EnterMainMenu();
    auto selected = [&] { return menu->m_menu ? menu->m_menu->GetSelectedIndex() : -1; };
    auto selectedText = [&] {
        W2dMenu* entry = menu->m_menu ? menu->m_menu->GetSelected() : nullptr;
        auto* label = entry ? static_cast<W2dTextGraphicItem*>(entry->GetLabel()) : nullptr;
        return label ? label->GetTextItem()->GetText() : std::string();
    };
    Tap("VK_DOWN");
    Tap("VK_DOWN");
    Tap("VK_RETURN");
    ASSERT_EQ(Current(), State("GAMESTATE_PREFERENCES"));
    Tap("VK_BACK");
    ASSERT_EQ(Current(), menu);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(selectedText(), "Preferences");
    // Return opens them again at once, and back once more keeps it.
    Tap("VK_RETURN");
    ASSERT_EQ(Current(), State("GAMESTATE_PREFERENCES"));
    Tap("VK_BACK");
    EXPECT_EQ(selected(), 2);
    // The moves go on from there: one down is the last entry.
    Tap("VK_DOWN");
    EXPECT_EQ(selectedText(), "Quit the game");

    // Left by the idle return to the intro, the menu starts on the first
    // entry again.
    Tap("VK_UP");
    Frame(7 * kSecond);
    ASSERT_EQ(Current(), State("GAMESTATE_INTRO"));
    Tap("VK_ESCAPE");
    ASSERT_EQ(Current(), menu);
    EXPECT_EQ(selected(), 0);

    // The stage menu, which the preferences are pushed over, keeps its own.
    auto* stageMenu = static_cast<GameState_StageMenu*>(State("GAMESTATE_STAGEMENU"));
    stageMenu->SetPlayerData(m_frontend->GetPlayerData());
    stageMenu->Init();
    m_frontend->m_currentState = stageMenu;
    Tap("VK_DOWN");
    Tap("VK_RETURN");
    ASSERT_EQ(stageMenu->m_suspended, 1);
    Tap("VK_BACK");
    ASSERT_EQ(Current(), stageMenu);
    ASSERT_NE(stageMenu->GetMenu(), nullptr);
    EXPECT_EQ(stageMenu->GetMenu()->GetSelectedIndex(), 1);
}

TEST_F(MenuStates, TheOptionCallbackNeedsPlayerData)
{
    // The ON text of the last menu built switches the option on; any other
    // value (the literal "ON" included, when the locale says otherwise)
    // switches it off.
    EnterMainMenu();
    Tap("VK_DOWN");
    Tap("VK_DOWN");
    Tap("VK_RETURN");
    KePlayerData* data = m_frontend->GetPlayerData();
    const std::pair<const char*, BkInt32> cases[] = {{"Oui", 1}, {"ON", 0}, {"Non", 0}, {"", 0}};
    for (const auto& [value, option] : cases) {
        SCOPED_TRACE(value);
        data->m_option = 1 - option;
        EXPECT_EQ(KeSetCameraAuto(value), 1);
        EXPECT_EQ(data->m_option, option);
    }
    // No current state, no player data: nothing to write.
    GameState* current = m_frontend->m_currentState;
    m_frontend->m_currentState = nullptr;
    EXPECT_EQ(KeSetCameraAuto("Oui"), 0);
    m_frontend->m_currentState = current;
}

TEST_F(MenuStates, BackInASubLevelStaysAndBackFromTheStageMenusPushReturnsThere)
{
    EnterMainMenu();
    Tap("VK_DOWN");
    Tap("VK_DOWN");
    Tap("VK_RETURN");
    auto* prefs = static_cast<GameState_Preferences*>(State("GAMESTATE_PREFERENCES"));
    ASSERT_EQ(Current(), prefs);

    // A sub-level open (the row given rows of its own): BACK does not
    // leave, the menu goes up instead.
    W2dMenu* root = prefs->m_menu;
    W2dMenu* row = root->GetEntries().at(0);
    KeAddMenuLiteral(row, "inner", kit::V3d{1.0f, 0.03f, 0.0f}, nullptr, nullptr);
    prefs->m_menu = row;
    Tap("VK_BACK");
    EXPECT_EQ(Current(), prefs);
    EXPECT_EQ(prefs->m_active, 1);
    EXPECT_EQ(prefs->m_menu, root);
    Tap("VK_BACK");
    EXPECT_EQ(Current(), State("GAMESTATE_MAINMENU"));

    // Pushed over the stage menu, BACK resumes the stage menu.
    GameState* stageMenu = State("GAMESTATE_STAGEMENU");
    stageMenu->SetPlayerData(m_frontend->GetPlayerData());
    stageMenu->Init();
    m_frontend->m_currentState = stageMenu;
    ASSERT_EQ(stageMenu->ChangeState("GAMESTATE_PREFERENCES"), 1);
    EXPECT_EQ(stageMenu->m_suspended, 1);
    Frame();
    EXPECT_EQ(prefs->m_active, 1);
    // The option reaches the shared player data through the stage menu.
    Tap("VK_LEFT");
    EXPECT_EQ(m_frontend->GetPlayerData()->m_option, 1);
    Tap("VK_BACK");
    EXPECT_EQ(Current(), stageMenu);
    EXPECT_EQ(stageMenu->m_suspended, 0);
    EXPECT_EQ(prefs->m_active, 0);
    EXPECT_EQ(prefs->m_menu, nullptr);
}

TEST_F(MenuStates, TheEmptyScreensPrintTheirLinesAndShowTheBackBar)
{
    auto* backTheme = new PlainTheme();
    ASSERT_EQ(m_frontend->m_boardControl.AddTheme(2, backTheme), 1);
    for (const char* name : {"GAMESTATE_ARTGALLERY", "GAMESTATE_CINEMATICS"}) {
        SCOPED_TRACE(name);
        const std::string tag = name == std::string("GAMESTATE_ARTGALLERY") ? "GameState_ArtGallery"
                                                                            : "GameState_Cinematics";
        GameState_MainMenu* mainMenu = EnterMainMenu();
        GameState* screen = State(name);
        const size_t before = Printed().size();
        ASSERT_EQ(mainMenu->ChangeState(name), 1);
        m_frontend->m_currentState = screen;
        Frame();
        Frame();
        ASSERT_EQ(Current(), screen);
        EXPECT_EQ(m_frontend->m_boardControl.Stack().back(), backTheme);
        Tap("VK_ESCAPE");
        EXPECT_EQ(Current(), mainMenu);
        EXPECT_TRUE(m_frontend->m_boardControl.Stack().empty());
        const std::string update = Line(screen, (tag + " UPDATE ! (comming from GAMESTATE_MAINMENU)").c_str());
        EXPECT_EQ(Printed().substr(before),
                  Line(screen, (tag + " INIT !").c_str()) + update + update + Line(screen, (tag + " QUIT !").c_str()));
        // Back to the intro for the next screen.
        m_frontend->DestroyGameStates();
        m_frontend->CreateGameStates();
    }
}

}  // namespace
