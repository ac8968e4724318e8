#include "stage/gamestate_stage.h"

#include "frontend/kefrontend.h"
#include "frontend/keplayerdata.h"
#include "stage/kestage.h"

#include "bkgametimer.h"
#include "bklink.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "bkstopwatch.h"
#include "grheroactor.h"
#include "grspy.h"
#include "s2ditem.h"
#include "s2ditemlist.h"
#include "s2dwipe.h"
#include "wrenderer.h"

BK_LINK_HOOK(gamestate_stage)

namespace {

// The front end's fader leaves the screen when it covers it (a level
// script's fade-out, running or done); a fade-in is left to end by itself.
void UncoverScreen()
{
    KeFrontend* frontend = KeFrontend::Get();
    if (!frontend || !frontend->m_faderCovering)
        return;
    frontend->m_faderCovering = 0;
    WRenderer* renderer = WRenderer::Get();
    if (S2dItemList* items = renderer ? renderer->GetScreenItems() : nullptr; items && frontend->m_screenFader)
        items->Remove(frontend->m_screenFader);
}

}  // namespace

GameState_Stage::~GameState_Stage()
{
    if (m_active)
        DeleteStage();
}

KeStage* GameState_Stage::GetStage()
{
    if (!m_playerData)
        return nullptr;
    return static_cast<KeStage*>(m_playerData->m_stage.Get());
}

void GameState_Stage::DeleteStage()
{
    if (!m_playerData)
        return;
    KeStage* stage = GetStage();
    m_playerData->m_stage.Release();
    delete stage;
}

BkInt32 GameState_Stage::Init()
{
    GameState::Init();
    m_endTime = 0;
    m_startFrames = 0;
    // The player data holds the running stage; without it no stage could be
    // reached or left, so none is made.
    if (!m_playerData)
        return 1;
    auto* stage = new KeStage();
    m_playerData->m_stage.Assign(stage);
    stage->Enter(BkString(m_playerData->m_stageName));
    return 1;
}

BkInt32 GameState_Stage::Resume()
{
    GameState::Resume();
    if (KeStage* stage = GetStage())
        stage->OnResume();
    return 1;
}

BkInt32 GameState_Stage::Suspend()
{
    GameState::Suspend();
    if (KeStage* stage = GetStage())
        stage->OnSuspend();
    // A level script's fade-out covers the stage, not the menu over it.
    UncoverScreen();
    return 1;
}

BkInt32 GameState_Stage::Quit()
{
    DeleteStage();
    // Nor the screens after the stage.
    UncoverScreen();
    return 1;
}

BkInt32 GameState_Stage::Update()
{
    BkProfilerScope residual(P_1_1_X_000_RESIDUAL_GAMESTATE_UPDATE);
    if (BkGameTimer* clock = BkGameTimer::Instance())
        clock->Update();

    // The fade-in restarts from black in each of the first frames, so it
    // always begins from black whatever the first frames cost.
    if (m_startFrames < kFadeFrames) {
        if (KeFrontend* frontend = KeFrontend::Get()) {
            if (S2dWipe* fader = frontend->GetScreenFader(); fader && m_startFrames == 0) {
                fader->SetTexture("");
                kit::Rgba black;
                black.a = 255;
                const BkUInt32 opaqueBlack = S2dPackColour(black);
                fader->SetColours(opaqueBlack, opaqueBlack, opaqueBlack, opaqueBlack);
            }
            frontend->FadeIn(S2dFrequency(), 1);
        }
        ++m_startFrames;
    }

    WRenderer* renderer = WRenderer::Get();
    {
        BkProfilerScope phase(P_1_1_1_000_STAGE_UPDATE);
        if (KeStage* stage = GetStage())
            stage->Update();
    }
    if (renderer)
        renderer->ClearScreen();
    {
        BkProfilerScope phase(P_1_1_2_000_STAGE_RENDER);
        if (KeStage* stage = GetStage())
            stage->Render();
    }
    {
        BkProfilerScope phase(P_1_1_3_000_SHOWSCREEN);
        if (renderer)
            renderer->ShowScreen();
    }
    TestEnd();
    return 1;
}

void GameState_Stage::TestEnd()
{
    GrSpy* spy = GrSpy::GetInstance();
    GrActor* hero = spy ? spy->GetHero() : nullptr;
    if (!hero)
        return;  // a level without a hero never ends by itself
    // The stage result the script functions LevelFailed (1) and
    // LevelComplete (2) leave in the hero.
    const GrHeroActor* heroActor = BkCast<GrHeroActor>(hero);
    const BkInt32 result = heroActor ? heroActor->m_gameStateWord : 0;
    BkGameTimer* clock = BkGameTimer::Instance();
    const BkInt64 now = clock ? clock->m_total : 0;

    if (m_endTime == 0) {
        if (KeStage::IsHeroDead() || result == 1)
            m_endTime = now;
    }
    const BkInt64 delay = BkInt64(kGameOverDelay * double(BkCounterFrequency));
    if (m_endTime != 0 && now - m_endTime >= delay)
        ChangeState("GAMESTATE_GAMEOVER");
    else if (result == 2)
        ChangeState("GAMESTATE_VICTORY");
}

BkInt32 GameState_Stage::UpdatePushedState()
{
    GameState::UpdatePushedState();
    if (m_pushedLink && m_pushedLink->target && m_pushedLink->target->m_exitRequest)
        ChangeState("GAMESTATE_MAINMENU");
    return 1;
}
