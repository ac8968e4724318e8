#include "frontend/kepreferences.h"

#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "frontend/kescreens.h"

#include "bkcontrolermanager.h"
#include "bklink.h"
#include "w2dlistmenu.h"
#include "w2dpictureitem.h"
#include "w2dstringvaluedmenulabel.h"
#include "w2dtextgraphicitem.h"

BK_LINK_HOOK(kepreferences)

namespace {

// The ON text of the last menu built: the value that switches the option on
// is the one the player saw, in the player's language.
BkString g_cameraAutoOn = "ON";

BoardControl* Board()
{
    KeFrontend* frontend = KeFrontend::Get();
    return frontend ? &frontend->m_boardControl : nullptr;
}

}  // namespace

BkInt32 KeSetCameraAuto(const BkString& value)
{
    KeFrontend* frontend = KeFrontend::Get();
    GameState* current = frontend ? frontend->GetCurrentState() : nullptr;
    KePlayerData* data = current ? current->m_playerData : nullptr;
    if (!data)
        return 0;
    data->m_option = value == g_cameraAutoOn ? 1 : 0;
    return 1;
}

GameState_Preferences::GameState_Preferences() : GameState("GAMESTATE_PREFERENCES") {}

GameState_Preferences::~GameState_Preferences()
{
    if (m_active)
        Release();
    PrintLifeCycle("GameState_Preferences DESTROYED !");
}

BkInt32 GameState_Preferences::Init()
{
    PrintLifeCycle("GameState_Preferences INIT !");
    GameState::Init();
    // Entered again without leaving: what the last visit built goes first.
    Release();
    KeCreateTitle(m_title, "FRONTEND_MENU_PREFERENCES_TXT");
    KeCreateLogo(m_logo);
    BuildMenu();
    if (BoardControl* board = Board())
        board->PushTheme(kTheme);
    return 1;
}

BkInt32 GameState_Preferences::Quit()
{
    PrintLifeCycle("GameState_Preferences QUIT !");
    Release();
    if (BoardControl* board = Board())
        board->PopTheme(kTheme);
    return 1;
}

BkInt32 GameState_Preferences::BuildMenu()
{
    const BkString on = KeGetText("FRONTEND_MENU_ON_TXT");
    const BkString off = KeGetText("FRONTEND_MENU_OFF_TXT");
    g_cameraAutoOn = on;

    auto* root = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(root);
    m_menu = root;
    auto* label = new W2dStringValuedMenuLabel(kKeMenuFont);
    BkRefCounted::AddRef(label);
    label->Open();
    const kit::V3d size{1.0f, 0.03f, 0.0f};
    label->SetSize(&size);
    label->SetText(KeGetText("FRONTEND_MENU_CAMERA_AUTO_TXT"));
    label->AddValue(on, KeSetCameraAuto);
    label->AddValue(off, KeSetCameraAuto);
    label->SetValueOffset(0.2f);
    label->SelectValue(m_playerData && m_playerData->m_option ? on : off);
    KeAddMenuWidget(root, label, nullptr, nullptr);
    BkRefCounted::Release(label);
    // The row stands under the screen's title (at y 0.6, the shared title
    // line of the front-end screens), not above it.
    KeStyleMenu(root, kit::V3d{0.38f, kRowY, 0.0f}, this);
    return 1;
}

BkInt32 GameState_Preferences::Update()
{
    GameState::Update();
    BkControlerManager* controls = BkControlerManager::Get();
    const bool atTop = !m_menu || !m_menu->GetParent();
    if (atTop && controls && controls->GetCommand("BACK")) {
        // Back by name to where the screen was entered from.
        if (m_previousState)
            ChangeState(m_previousState->GetName());
        return 1;
    }
    if (m_menu)
        if (W2dMenu* active = m_menu->Update())
            m_menu = active;
    return 1;
}

void GameState_Preferences::Release()
{
    KeReleaseWidget(m_title);
    KeReleaseWidget(m_logo);
    KeDestroyMenu(m_menu);
}
