#include "stage/kegameover.h"

#include "frontend/kemenucallbacks.h"
#include "frontend/kescreens.h"
#include "stage/gamestate_stagemenu.h"

#include "bklink.h"
#include "pusoundsource.h"
#include "s2dsprite.h"
#include "w2dlistmenu.h"

BK_LINK_HOOK(kegameover)

namespace {

// The display's width over its height: a height of w times this is as tall
// on screen as w is wide.
constexpr float kDisplayAspect = 1.333333f;

}  // namespace

GameState_GameOver::GameState_GameOver() : GameState("GAMESTATE_GAMEOVER") {}

GameState_GameOver::GameState_GameOver(const BkString& name) : GameState(name) {}

GameState_GameOver::~GameState_GameOver()
{
    if (m_active)
        GameState_GameOver::Quit();
}

BkInt32 GameState_GameOver::Init()
{
    m_music = CreateSound("ID_GAMEOVER_MUSIC_S2DSB");
    GameState::Init();
    BuildMenu();
    ShowPictures("ID_GAMEOVER_BACKGROUND_TEX", 0.0f, 0.02f, 0.75f, 0.75f * kDisplayAspect);
    return 1;
}

BkInt32 GameState_GameOver::Quit()
{
    DestroySound(m_music);
    m_music = nullptr;
    KeDestroyMenu(m_menu);
    KeReleaseSprite(m_portrait);
    KeReleaseSprite(m_blackBackground);
    return 1;
}

BkInt32 GameState_GameOver::Update() { return GameState_StageMenu::UpdateMenuScreen(m_menu); }

BkInt32 GameState_GameOver::BuildMenu()
{
    BuildEndMenu(kit::V3d{0.65f, 0.36f, 0.0f});
    return 1;
}

void GameState_GameOver::BuildEndMenu(const kit::V3d& position)
{
    // A state entered again without leaving drops what its last visit built.
    KeDestroyMenu(m_menu);
    auto* root = new W2dListMenu(nullptr);
    BkRefCounted::AddRef(root);
    m_menu = root;
    const kit::V3d size{1.0f, 0.03f, 0.0f};
    // Restart: the save request leads through the save execution into the
    // same stage (the stage name is unchanged), from the level's beginning:
    // the save the stage made or was loaded from is not taken back.
    KeAddMenuText(root, "FRONTEND_MENU_RESTART_TXT", size, KeMenuRestartStage, this);
    KeAddMenuText(root, "FRONTEND_MENU_QUITTHEGAME_TXT", size, KeMenuGoToMainMenu, this);
    KeStyleMenu(root, position, this);
}

void GameState_GameOver::ShowPictures(const char* textureId, float x, float y, float width, float height)
{
    KeReleaseSprite(m_portrait);
    KeReleaseSprite(m_blackBackground);
    m_portrait = KeCreateSprite(textureId, x, y, width, height, -99, 1);
    m_blackBackground = KeCreateSprite("ID_BLACK_BACKGROUND_TEX", 0.0f, 0.0f, 1.0f, 1.0f, -100, 1);
}

GameState_Victory::GameState_Victory() : GameState_GameOver("GAMESTATE_VICTORY") {}

BkInt32 GameState_Victory::Init()
{
    GameState::Init();
    BuildMenu();
    ShowPictures("ID_VICTORY_BACKGROUND_TEX", -0.15f, 0.0f, 1.3f, 1.3f * kDisplayAspect);
    return 1;
}

BkInt32 GameState_Victory::BuildMenu()
{
    BuildEndMenu(kit::V3d{0.45f, 0.7f, 0.0f});
    return 1;
}
