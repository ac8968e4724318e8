// The real front end singleton with its state graph, for tests of the
// front-end screens: the renderer on the headless device, the real clock on
// the manual counter (no test sleeps) and the game's own key bindings. The
// sample texts and pictures are the test's own.
#pragma once

#include "frontend/gamestate.h"
#include "frontend/kefrontend.h"
#include "frontend/kegamestates.h"
#include "frontend/keplayerdata.h"

#include "bkrealtimer.h"
#include "bkstopwatch.h"
#include "rdresourcedictionary.h"
#include "resourcemanager.h"
#include "resourcetestdouble.h"
#include "w2dmenu.h"
#include "w2dtextgraphicitem.h"
#include "s2dtext.h"

#include "host/counter.h"

#include "gamebindings.h"
#include "headlessrenderer.h"
#include "textresources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace frontendtest {

constexpr BkInt64 kSecond = 1000;  // manual counter ticks per second

class FrontendStates : public HeadlessRenderer {
protected:
    static void SetUpTestSuite()
    {
        static const bool loaded = GameBindings::Load();
        ASSERT_TRUE(loaded);
    }

    void SetUp() override
    {
        HeadlessRenderer::SetUp();
        m_savedFrequency = BkCounterFrequency;
        host::UseManualCounter(kSecond, 0);
        BkCounterFrequency = kSecond;
        BkRealTimer* clock = BkRealTimer::Instance();
        clock->m_stopwatch.Reset();
        clock->m_stopwatch.Start();
        clock->Update();

        for (const char* id : {"ID_INTRO_LOGO_TKV_TEX", "ID_INTRO_LOGO_ZARIT_TEX", "ID_INTRO_LOGO_KETH_TEX",
                               "ID_BLACK_BACKGROUND_TEX", "ID_MAINMENU_VAREK_TEX"})
            ASSERT_TRUE(m_resources.SetTexture(id, 8, 8, kit::Rgba{40, 80, 120, 255}));
        m_resources.Set("GAMESTATE_PRE", "FIRST_FAKE\nSECOND_FAKE\n");
        m_resources.Set("FIRST_FAKE", "one");
        m_resources.Set("SECOND_FAKE", "two");

        m_frontend = KeFrontend::Instance();
        testing::internal::CaptureStdout();
        m_frontend->CreateGameStates();
    }
    void TearDown() override
    {
        m_frontend->DestroyGameStates();
        m_frontend->StopMainMusic();
        m_frontend->m_boardControl.ClearThemes();
        if (m_frontend->GetPlayerData())
            m_frontend->GetPlayerData()->m_option = 0;
        m_printed += testing::internal::GetCapturedStdout();
        // The captured output holds the failures' messages too.
        if (HasFailure())
            std::fputs(m_printed.c_str(), stderr);
        if (RdResourceLibrarySet* set = RdResourceLibrarySet::Get())
            set->Clear();
        BkRealTimer::Instance()->m_stopwatch.Reset();
        host::UseRealCounter();
        BkCounterFrequency = m_savedFrequency;
        HeadlessRenderer::TearDown();
    }

    GameState* State(const char* name)
    {
        for (GameState* state : m_frontend->GetGameStates())
            if (state->GetName() == name)
                return state;
        ADD_FAILURE() << "no state " << name;
        return nullptr;
    }
    GameState* Current() { return m_frontend->GetCurrentState(); }
    // The real clock moves on and one front-end frame runs.
    BkInt32 Frame(BkInt64 ticks = 0)
    {
        host::AdvanceManualCounter(ticks);
        BkRealTimer::Instance()->Update();
        return m_frontend->Update();
    }
    // One frame with the key down.
    BkInt32 Tap(const char* key)
    {
        GameBindings::Press(key);
        const BkInt32 result = Frame();
        GameBindings::Release(key);
        return result;
    }
    // What the states printed so far.
    std::string Printed()
    {
        m_printed += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return m_printed;
    }
    static std::string Line(const GameState* state, const char* text)
    {
        char address[32];
        std::snprintf(address, sizeof address, "%lX ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(state)));
        return address + std::string(text) + "\n";
    }
    // From the intro to the main menu by ESC.
    GameState_MainMenu* EnterMainMenu()
    {
        Tap("VK_ESCAPE");
        EXPECT_EQ(Current(), State("GAMESTATE_MAINMENU"));
        return static_cast<GameState_MainMenu*>(State("GAMESTATE_MAINMENU"));
    }
    // The texts of the main menu's rows on screen, top to bottom.
    static std::vector<std::string> MenuTexts(W2dMenu* menu)
    {
        std::vector<std::string> texts;
        for (W2dMenu* entry : menu->GetEntries())
            texts.push_back(static_cast<W2dTextGraphicItem*>(entry->GetLabel())->GetTextItem()->GetText());
        return texts;
    }

    TextResources m_resources{{"FRONTEND_MENU_PREFERENCES_TXT", "Preferences"},
                              {"FRONTEND_MENU_QUITTHEGAME_TXT", "Quit the game"},
                              {"FRONTEND_MENU_CAMERA_AUTO_TXT", "Auto camera"},
                              {"FRONTEND_MENU_ON_TXT", "Oui"},
                              {"FRONTEND_MENU_OFF_TXT", "Non"}};
    bktest::ScopedResourceType m_fake{"FAKE", bktest::FakeResource::Create};
    KeFrontend* m_frontend = nullptr;
    std::string m_printed;
    BkInt64 m_savedFrequency = 0;
};

}  // namespace frontendtest
