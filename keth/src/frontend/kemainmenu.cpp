#include "frontend/kemainmenu.h"

#include "frontend/kefrontend.h"
#include "frontend/kemenucallbacks.h"
#include "frontend/kescreens.h"
#include "saves/kesavemanager.h"

#include "bklink.h"
#include "s2ditem.h"
#include "w2dlistmenu.h"

BK_LINK_HOOK(kemainmenu)

namespace {

// The display's width over its height, which keeps the portrait square.
constexpr float kDisplayAspect = 1.333333f;

BkInt32 StartMission(const char* levelCode)
{
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->StartStage(levelCode);
    return 0;
}

BkInt32 StartMissionOut(void*) { return StartMission("MISSION01_OUT_LEVEL_CODE"); }

BkInt32 StartMissionIn(void*) { return StartMission("MISSION01_IN_LEVEL_CODE"); }

}  // namespace

GameState_MainMenu::GameState_MainMenu() : GameState("GAMESTATE_MAINMENU") { LoadResourceList(kResourceList); }

GameState_MainMenu::~GameState_MainMenu()
{
    if (m_active)
        Release();
}

BkInt32 GameState_MainMenu::Init()
{
    // The intro does not touch the list; every other state may have.
    if (m_previousState && m_previousState->GetName() != "GAMESTATE_INTRO")
        LoadResourceList(kResourceList);
    if (KeFrontend* frontend = KeFrontend::Get())
        frontend->StartMainMusic();
    GameState::Init();
    // Entered again without leaving: what the last visit built goes first.
    Release();
    BuildMenu();
    // Back from the preferences the player finds the entry he left by.
    if (m_previousState && m_previousState->GetName() == "GAMESTATE_PREFERENCES")
        for (BkInt32 i = 0; m_menu && i < m_leftFrom; ++i)
            m_menu->Next();
    m_portrait = KeCreateSprite("ID_MAINMENU_VAREK_TEX", 0.0f, 0.02f, 0.75f, 0.75f * kDisplayAspect, -99, 1);
    m_blackBackground = KeCreateSprite("ID_BLACK_BACKGROUND_TEX", 0.0f, 0.0f, 1.0f, 1.0f, -100, 1);
    m_idleStart = S2dNow();
    // Whatever save was being written or read is dropped.
    if (KeSaveManager* saves = KeSaveManager::Get())
        saves->Reset();
    return 1;
}

BkInt32 GameState_MainMenu::Quit()
{
    m_leftFrom = m_menu && m_menu->GetSelectedIndex() > 0 ? m_menu->GetSelectedIndex() : 0;
    Release();
    return 1;
}

BkInt32 GameState_MainMenu::BuildMenu()
{
    auto* root = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(root);
    m_menu = root;
    const kit::V3d size{1.0f, 0.03f, 0.0f};
    KeAddMenuLiteral(root, "Zadudadad Out", size, StartMissionOut, this);
    KeAddMenuLiteral(root, "Zadudadad In", size, StartMissionIn, this);
    KeAddMenuText(root, "FRONTEND_MENU_PREFERENCES_TXT", size, KeMenuGoToPreferences, this);
    KeAddMenuText(root, "FRONTEND_MENU_QUITTHEGAME_TXT", size, KeMenuRequestExit, this);
    KeStyleMenu(root, kit::V3d{0.7f, 0.4f, 0.0f}, this);
    return 1;
}

BkInt32 GameState_MainMenu::Update()
{
    GameState::Update();
    if (m_menu) {
        W2dMenu* active = m_menu->Update();
        // The menu was left (an entry changed the state or ended it).
        if (!active)
            return 1;
        m_menu = active;
    }
    if (S2dNow() - m_idleStart > kIdleSeconds * S2dFrequency()) {
        KeMenuGoToIntro(this);
        m_idleStart = S2dNow();
    }
    return 1;
}

void GameState_MainMenu::OnMenuSelect()
{
    DestroySound(m_clickSound);
    m_clickSound = CreateSound("ID_MENUCLICK_S2DSB");
    m_idleStart = S2dNow();
}

void GameState_MainMenu::Release()
{
    DestroySound(m_clickSound);
    m_clickSound = nullptr;
    KeDestroyMenu(m_menu);
    KeReleaseSprite(m_portrait);
    KeReleaseSprite(m_blackBackground);
}
