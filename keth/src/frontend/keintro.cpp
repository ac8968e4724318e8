/*
 * Runs a timed logo sequence. Init puts four sprites on the screen and notes the start time,
 * Update measures the elapsed clock ticks against two limits, and Quit, or the destructor of a
 * state still active, takes the sprites down.
 */
#include "frontend/keintro.h"

#include "frontend/kescreens.h"

#include "bklink.h"
#include "s2ditem.h"
#include "s2dsprite.h"

#include <utility>

BK_LINK_HOOK(keintro)

GameState_Intro::GameState_Intro() : GameState("GAMESTATE_INTRO") {}

GameState_Intro::~GameState_Intro()
{
    if (m_active)
        ReleaseSprites();
}

BkInt32 GameState_Intro::Init()
{
    GameState::Init();
    // Entered again without leaving: the earlier sprites go first.
    ReleaseSprites();
    // Onto the screen in this order: publisher logo, studio logo, game logo
    // (hidden until the swap), background.
    m_tkvLogo = KeCreateSprite("ID_INTRO_LOGO_TKV_TEX", 0.1f, 0.6f, 0.8f, 0.2f, 101, 1);
    m_zaritLogo = KeCreateSprite("ID_INTRO_LOGO_ZARIT_TEX", 0.3f, 0.1f, 0.4f, 0.4f, 101, 1);
    m_kethLogo = KeCreateSprite("ID_INTRO_LOGO_KETH_TEX", 0.1f, 0.3f, 0.8f, 0.4f, 101, 0);
    m_blackBackground = KeCreateSprite("ID_BLACK_BACKGROUND_TEX", 0.0f, 0.0f, 1.0f, 1.0f, 99, 1);
    // Read after the sprites are created, so the time spent on them does not shorten the logos.
    m_startTime = S2dNow();
    return 1;
}

BkInt32 GameState_Intro::Quit()
{
    ReleaseSprites();
    return 1;
}

BkInt32 GameState_Intro::Update()
{
    GameState::Update();
    const BkInt64 elapsed = S2dNow() - m_startTime;
    const BkInt64 second = S2dFrequency();
    // Seconds are scaled up to ticks instead of dividing the ticks, so nothing is rounded: at 1000
    // ticks a second the swap comes once more than 8000 have passed.
    if (elapsed > kLogoSwapSeconds * second)
        for (auto [sprite, visible] : {std::pair{m_tkvLogo, 0}, {m_zaritLogo, 0}, {m_kethLogo, 1}})
            if (sprite)
                sprite->m_visible = visible;
    if (elapsed > kMainMenuSeconds * second)
        ChangeState("GAMESTATE_MAINMENU");
    return 1;
}

void GameState_Intro::ReleaseSprites()
{
    KeReleaseSprite(m_tkvLogo);
    KeReleaseSprite(m_zaritLogo);
    KeReleaseSprite(m_kethLogo);
    KeReleaseSprite(m_blackBackground);
}
