/*
 * Keeps one menu and two sprites alive from Init until TakeDown, which both Quit and the
 * destructor reach. Each frame passes m_menu by reference to UpdateMenuScreen, which may replace
 * it with another menu level. Suspend and Resume only switch visibility, so nothing is rebuilt
 * when a state pushed on top goes away.
 */
#include "stage/gamestate_stagemenu.h"

#include "frontend/kefrontend.h"
#include "frontend/kemenucallbacks.h"
#include "frontend/kescreens.h"

#include "bklink.h"
#include "s2dsprite.h"
#include "w2dlistmenu.h"
#include "wrenderer.h"

BK_LINK_HOOK(gamestate_stagemenu)

namespace {

// The display's width over its height, which keeps the portrait square.
constexpr float kDisplayAspect = 1.333333f;

void ShowSprite(S2dSprite* sprite, BkInt32 visible)
{
    // A null sprite is skipped, so Suspend and Resume need no test of their own.
    if (sprite)
        sprite->m_visible = visible;
}

}  // namespace

GameState_StageMenu::~GameState_StageMenu()
{
    // Without this test, a state that is not active would stop the main music, which it may not
    // have started.
    if (m_active)
        TakeDown();
}

BkInt32 GameState_StageMenu::Init()
{
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->StartMainMusic();
    GameState::Init();
    BuildMenu();
    // The height comes to 0.75 * 1.333333, about 1.0; from 0.02 the portrait reaches 1.02, just
    // past the screen's edge. Priority -99 puts it over the background's -100.
    m_portrait = KeCreateSprite("ID_MAINMENU_VAREK_TEX", 0.0f, 0.02f, 0.75f, 0.75f * kDisplayAspect, -99, 1);
    m_background = KeCreateSprite("ID_BLACK_BACKGROUND_TEX", 0.0f, 0.0f, 1.0f, 1.0f, -100, 1);
    m_spare = 0;
    return 1;
}

BkInt32 GameState_StageMenu::Quit()
{
    TakeDown();
    return 1;
}

void GameState_StageMenu::TakeDown()
{
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->StopMainMusic();
    KeDestroyMenu(m_menu);
    KeReleaseSprite(m_portrait);
    KeReleaseSprite(m_background);
}

BkInt32 GameState_StageMenu::BuildMenu()
{
    // Entered again without leaving: the last menu goes first.
    KeDestroyMenu(m_menu);
    auto* root = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(root);
    m_menu = root;
    const kit::V3d size{1.0f, 0.03f, 0.0f};
    KeAddMenuText(root, "FRONTEND_MENU_RESUME_TXT", size, KeMenuGoToStage, this);
    KeAddMenuText(root, "FRONTEND_MENU_PREFERENCES_TXT", size, KeMenuGoToPreferences, this);
    KeAddMenuText(root, "FRONTEND_MENU_QUITTHEGAME_TXT", size, KeMenuQuitStage, this);
    KeStyleMenu(root, kit::V3d{0.7f, 0.4f, 0.0f}, this);
    return 1;
}

BkInt32 GameState_StageMenu::UpdateMenuScreen(W2dMenu*& menu)
{
    if (WRenderer* renderer = WRenderer::Get()) {
        renderer->ClearScreen();
        renderer->ShowScreen();
    }
    if (menu) {
        // The update may take the menu down (an entry left the state); the
        // screen's pointer is then already cleared.
        W2dMenu* active = menu->Update();
        // A null answer keeps the current menu, and so does the same menu.
        if (active && menu && active != menu)
            menu = active;
    }
    return 1;
}

BkInt32 GameState_StageMenu::Update() { return UpdateMenuScreen(m_menu); }

BkInt32 GameState_StageMenu::Suspend()
{
    GameState::Suspend();
    ShowSprite(m_portrait, 0);
    ShowSprite(m_background, 0);
    if (m_menu)
        m_menu->Hide();
    return 1;
}

BkInt32 GameState_StageMenu::Resume()
{
    GameState::Resume();
    ShowSprite(m_portrait, 1);
    ShowSprite(m_background, 1);
    if (m_menu)
        m_menu->Show();
    return 1;
}
