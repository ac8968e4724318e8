#include "frontend/kefrontend.h"

#include "actors/kegroundsounds.h"
#include "frontend/gamestate.h"
#include "frontend/kegamestates.h"
#include "frontend/kescreens.h"
#include "frontend/keplayerdata.h"
#include "saves/kesavemanager.h"
#include "sfx/kefxpools.h"
#include "sfx/kebladesfxnode.h"
#include "sfx/kecreaturefx.h"
#include "sfx/w3dlensflare.h"
#include "sfx/w3dshoot.h"

#include "bkapplication.h"
#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkenvironment.h"
#include "bklink.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "bkref.h"
#include "bktokenizer.h"
#include "bkroot.h"
#include "grscripttables.h"
#include "pulistener.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "rdeventhub.h"
#include "rdmonologgroup.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "resourcemanager.h"
#include "s2ditemlist.h"
#include "s2dsprite.h"
#include "s2dtext.h"
#include "s2dwipe.h"
#include "w3dparticlepools.h"
#include "wrenderer.h"
#include "wtexturemanager.h"

#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

BK_LINK_HOOK(kefrontend)

namespace {
KeFrontend* g_frontend = nullptr;
bool g_frontendCreated = false;

void DestroyFrontend()
{
    delete g_frontend;
    g_frontend = nullptr;
}

template <class T>
T* NewHeld()
{
    T* object = new T();
    BkRefCounted::AddRef(object);
    return object;
}

}  // namespace

KeFrontend* KeFrontend::Instance()
{
    if (!g_frontendCreated) {
        g_frontendCreated = true;
        g_frontend = new KeFrontend();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(DestroyFrontend);
    }
    return g_frontend;
}

KeFrontend* KeFrontend::Get() { return g_frontend; }

KeFrontend::KeFrontend() = default;

KeFrontend::~KeFrontend()
{
    DestroyGameStates();
    if (m_playerData) {
        BkRefCounted::Release(m_playerData);
        m_playerData = nullptr;
    }
    host::Get().ShowCursor(true);
}

void KeFrontend::Init()
{
    BkControlerManager::Instance();

    if (PuSoundManager* sound = PuSoundManager::Instance())
        sound->Init();

    // The display mode from the environment.
    if (BkApplication* app = BkGetApplication()) {
        WVideoModeSettings& mode = app->m_displaySettings;
        BkInt32 width = 800, height = 600, color = 32, depth = 16;
        BkBool fullScreen = 0;
        BkEnvironment::GetInt32("MODE_WIDTH", width);
        BkEnvironment::GetInt32("MODE_HEIGHT", height);
        BkEnvironment::GetInt32("MODE_COLOR_DEPTH", color);
        BkEnvironment::GetInt32("MODE_Z_DEPTH", depth);
        BkEnvironment::GetBool("FULLSCREEN", fullScreen);
        mode.m_modeWidth = width;
        mode.m_modeHeight = height;
        mode.m_colorDepth = color;
        mode.m_zDepth = depth;
        if (fullScreen) {
            mode.m_flags |= WVideoModeSettings::kFullScreen;
            host::Get().ShowCursor(false);
        }
    }

    if (BkApplication* app = BkGetApplication())
        OpenRendererOrExit(app->m_displaySettings);

    RdResourceLibrarySet::Instance();

    m_boardControl.CreateThemes();

    // The vocabularies first: the main menu, made with the states, loads
    // the sample character, whose bones are named through them.
    RdCreateNameTables();

    // The state graph from the intro on; the intro runs once at once.
    CreateGameStates();
    if (m_currentState)
        m_currentState->UpdateCurrent();

    // The script tables, the actor factory and the save manager.
    GrFamilyRegistry::Instance();
    GrScriptResourceTable::Instance();
    GrActorClassFactory::Instance();
    KeSaveManager::Instance();

    // The animation libraries and the subtitles' group.
    RdCreateResourceLibraries();
    RdCreateMonologGroup();

    // Profiler screen lines go to the renderer's print lines.
    BkProfilerRegistry::Instance()->SetLineProvider(KeGetNextTextBuffer);
    BkCommandRegistry::Instance()->ExecuteLine("ToggleProfilingStats");

    if (BkControlerManager* controls = BkControlerManager::Get())
        controls->LoadBindings("kethpc.ini");

    if (WRenderer* renderer = WRenderer::Get())
        renderer->ClearScreen();

    if (PuSoundManager* sound = PuSoundManager::Get()) {
        m_gameSoundListener = NewHeld<Pu2dListener>();
        sound->AddListener(m_gameSoundListener);
        m_interfaceSoundListener = NewHeld<Pu2dListener>();
        sound->AddListener(m_interfaceSoundListener);
        m_pooledSoundListener = NewHeld<Pu2dListener>();
        sound->AddListener(m_pooledSoundListener);
    }
    for (int i = 0; i < kPooledSourceCount; ++i) {
        Pu2dSoundSource* source = NewHeld<Pu2dSoundSource>();
        if (m_pooledSoundListener)
            m_pooledSoundListener->AttachSource(source);
        m_pooledSources.push_back(source);
    }
    m_nextPooledSource = 0;

    // The ground-material sound sets, once the game listener exists.
    KeRegisterGroundMaterialSounds();

    StartMainMusic();

    CreateScreenFader();

    // The shared particle pools, render clients of the renderer, last, in
    // their drawing order: smoke, the game effects' own, ballistic sprites.
    W3dInitSmokeParticlePool();
    KeInitEffectPools();
    GrInitBallisticSpritePool();

    // The weapons' shots come from the effects.
    KeInstallShotHooks();
    // So do the knife's and the laser's blade trails.
    KeInstallBladeTrailHooks();
    // And the creature's torus, thunders, sand and deformations.
    KeInstallCreatureEffectHooks();
    // And their lens flares.
    KeInstallLensFlareHooks();
}

BkInt32 KeFrontend::OpenRenderer(WVideoModeSettings& mode)
{
    // The wanted mode first, then every pair of colour depth and
    // depth-buffer depth until one opens.
    WRenderer* renderer = WRenderer::Instance();
    renderer->Init(mode);
    static const BkInt32 kDepths[] = {32, 24, 16};
    for (BkInt32 color : kDepths) {
        for (BkInt32 depth : kDepths) {
            if (renderer->GetStatus() & WRenderer::kStatusOpen)
                return 1;
            mode.m_colorDepth = color;
            mode.m_zDepth = depth;
            std::printf("trying to setup in mode\n");
            mode.Print();
            renderer->Init(mode);
        }
    }
    return (renderer->GetStatus() & WRenderer::kStatusOpen) ? 1 : 0;
}

void KeFrontend::OpenRendererOrExit(WVideoModeSettings& mode)
{
    if (OpenRenderer(mode))
        return;
    BkFatalBox("Renderer Initialisation failed !!", "Fatal error");
    std::fflush(stdout);
    std::exit(1);
}

namespace {

// The current state becomes the state its change led to.
void AdoptPendingState(KeFrontend& frontend)
{
    // Only the current state's replacement is adopted: a pushed state is
    // reached through its parent. A state that changed again while being
    // entered has its own replacement, so the chain is followed to the state
    // entered last (entering a state clears its replacement, so the chain
    // ends; the bound only guards against a graph edited by hand).
    GameState*& current = frontend.m_currentState;
    const size_t bound = frontend.GetGameStates().size() + 16;
    for (size_t hops = 0; current && current->m_pendingState && hops <= bound; ++hops)
        current = current->m_pendingState;
}

}  // namespace

BkInt32 KeFrontend::Update()
{
    BkProfilerScope frame(P_1_000_FRONTEND);
    {
        BkProfilerScope residual(P_1_0_000_RESIDUAL_FRONTEND);
        // A finished fade-in leaves the screen; a finished fade-out stays
        // and keeps it covered.
        if (m_screenFader && m_screenFader->IsDone() && !m_faderCovering)
            if (WRenderer* renderer = WRenderer::Get())
                renderer->GetScreenItems()->Remove(m_screenFader);
        if (PuSoundManager* sound = PuSoundManager::Get())
            sound->Update();
        if (BkControlerManager* controls = BkControlerManager::Get())
            controls->Update();
        m_boardControl.Update();
    }
    {
        BkProfilerScope states(P_1_1_000_GAMESTATE_UPDATE);
        if (m_currentState && !m_currentState->UpdateCurrent())
            return 0;
    }
    BkProfilerScope residual(P_1_0_000_RESIDUAL_FRONTEND);
    // The state the frame changed to (a stage that ended into its victory, a
    // state entered whose script asked for a stage) is the one the save
    // request leaves: the state left has quit already.
    AdoptPendingState(*this);
    if (m_currentState && m_playerData && m_playerData->m_saveRequested) {
        // Cleared first: a request made again while the save execution is
        // entered waits for the next frame.
        m_playerData->m_saveRequested = 0;
        // Asked from a screen pushed over the state (the stage menu): the
        // pushed screens are left first, so that the state is entered
        // afresh later rather than resumed under a menu that is gone.
        m_currentState->QuitPushedStates();
        m_currentState->ChangeState("GAMESTATE_EXECUTESAVEGAME");
        AdoptPendingState(*this);
    }
    return 1;
}

void KeFrontend::Shutdown()
{
    W3dShutdownSmokeParticlePool();
    KeShutdownEffectPools();
    GrShutdownBallisticSpritePool();
    ReleaseScreenFader();
    KeReleaseGroundMaterialSounds();
    StopMainMusic();
    DestroyGameStates();
    m_boardControl.ClearThemes();
    for (Pu2dSoundSource* source : m_pooledSources) {
        if (m_pooledSoundListener)
            m_pooledSoundListener->DetachSource(source);
        BkRefCounted::Release(source);
    }
    m_pooledSources.clear();
    PuSoundManager* sound = PuSoundManager::Get();
    for (Pu2dListener** listener : {&m_pooledSoundListener, &m_gameSoundListener, &m_interfaceSoundListener}) {
        if (!*listener)
            continue;
        if (sound)
            sound->RemoveListener(*listener);
        BkRefCounted::Release(*listener);
        *listener = nullptr;
    }
    RdDeleteEventHubs();
    if (RdResourceLibrarySet* set = RdResourceLibrarySet::Get())
        set->Clear();
    // What the set routed into the libraries goes too: models hold kit
    // objects, which must not outlive the renderer below.
    for (RdResourceDictionary* library : std::initializer_list<RdResourceDictionary*>{
             RdAnimLibrary::Get(), RdModelLibrary::Get(), RdSkeletonLibrary::Get()})
        if (library)
            library->Clear();
    if (BkControlerManager* controls = BkControlerManager::Get())
        controls->ReleaseDevices();
    if (WTextureManager* textures = WTextureManager::Get())
        textures->ReleaseAllPrecached();
    if (WRenderer* renderer = WRenderer::Get())
        renderer->Shutdown();
}

void KeFrontend::CreateGameStates()
{
    if (!m_gameStates.empty())
        return;
    auto* mainMenu = new GameState_MainMenu();
    auto* artGallery = new GameState_ArtGallery();
    auto* cinematics = new GameState_Cinematics();
    auto* preferences = new GameState_Preferences();
    auto* continueStory = new GameState_ContinueStory();
    auto* beginNewStory = new GameState_BeginNewStory();
    auto* executeSaveGame = new GameState_ExecuteSaveGame();
    auto* stageMenu = new GameState_StageMenu();
    auto* gameOver = new GameState_GameOver();
    auto* stage = new GameState_Stage();
    auto* intro = new GameState_Intro();
    auto* objectives = new GameState_Objectives();
    auto* inventory = new GameState_Inventory();
    auto* equipment = new GameState_Equipment();
    auto* victory = new GameState_Victory();
    m_gameStates = {mainMenu, artGallery, cinematics, preferences, continueStory,
                    beginNewStory, executeSaveGame, stageMenu, gameOver, stage,
                    intro, objectives, inventory, equipment, victory};
    m_mainMenuState = mainMenu;

    const struct {
        GameState* from;
        GameState* to;
        const char* command;
        BkInt32 push;
    } links[kLinkCount] = {
        {mainMenu, executeSaveGame, "", 0},   {mainMenu, intro, "", 0},
        {mainMenu, artGallery, "", 0},        {mainMenu, cinematics, "", 0},
        {mainMenu, preferences, "", 0},       {mainMenu, continueStory, "", 0},
        {mainMenu, beginNewStory, "", 0},     {stageMenu, stage, "ESC", 0},
        {stageMenu, objectives, "", 1},       {stageMenu, inventory, "", 1},
        {stageMenu, equipment, "", 1},        {stageMenu, preferences, "", 1},
        {stage, stageMenu, "ESC", 1},         {stage, mainMenu, "", 0},
        {stage, executeSaveGame, "", 0},      {stage, gameOver, "", 0},
        {stage, victory, "", 0},              {intro, mainMenu, "ESC", 0},
        {executeSaveGame, mainMenu, "", 0},   {executeSaveGame, stage, "", 0},
        {artGallery, mainMenu, "ESC", 0},     {cinematics, mainMenu, "ESC", 0},
        {preferences, mainMenu, "", 0},       {preferences, stageMenu, "", 0},
        {continueStory, mainMenu, "ESC", 0},  {continueStory, executeSaveGame, "", 0},
        {beginNewStory, mainMenu, "ESC", 0},  {beginNewStory, executeSaveGame, "", 0},
        {objectives, stageMenu, "", 0},       {inventory, stageMenu, "", 0},
        {equipment, stageMenu, "", 0},        {gameOver, mainMenu, "", 0},
        {gameOver, executeSaveGame, "", 0},   {victory, mainMenu, "", 0},
        {victory, executeSaveGame, "", 0},
    };
    for (const auto& link : links)
        link.from->AddLink(link.to, link.command, link.push);

    // The intro is entered before the player data exists, then given it.
    intro->Init();
    m_currentState = intro;
    if (!m_playerData) {
        m_playerData = new KePlayerData();
        BkRefCounted::AddRef(m_playerData);
    }
    intro->SetPlayerData(m_playerData);
}

void KeFrontend::DestroyGameStates()
{
    // Each state once: the links only point into this list.
    std::vector<GameState*> states = std::move(m_gameStates);
    m_gameStates.clear();
    m_currentState = nullptr;
    m_mainMenuState = nullptr;
    for (GameState* state : states)
        delete state;
}

void KeFrontend::GetStage(BkRef& out)
{
    if (m_currentState)
        m_currentState->GetStageRef(out);
    else
        out.Release();
}

BkInt32 KeFrontend::StartStage(const BkString& levelName)
{
    if (!m_playerData)
        return 0;
    m_playerData->m_stageName = levelName;
    m_playerData->m_saveRequested = 1;
    return 1;
}

void KeFrontend::DisplayLoadingScreen(const BkString& pictureId, const BkString& textId)
{
    std::vector<S2dItem*> items = BuildLoadingItems(pictureId, textId);
    WRenderer* renderer = WRenderer::Get();
    S2dItemList* list = renderer ? renderer->GetScreenItems() : nullptr;
    for (S2dItem* item : items) {
        if (list)
            list->Insert(item);
        item->m_visible = 1;
    }
    if (renderer) {
        renderer->ClearScreen();
        renderer->ShowScreen();
    }
    for (S2dItem* item : items) {
        if (list)
            list->Remove(item);
        BkRefCounted::Release(item);
    }
}

std::vector<S2dItem*> KeFrontend::BuildLoadingItems(const BkString& pictureId, const BkString& textId)
{
    std::vector<S2dItem*> items;
    items.push_back(new S2dSprite("ID_BLACK_BACKGROUND_TEX", 0.0f, 0.0f, 1.0f, 1.0f, -100));
    // The picture is a quarter of the width tall at the 4/3 display aspect.
    if (!pictureId.empty())
        items.push_back(new S2dSprite(pictureId, 0.0f, 0.1f, 1.0f, 0.25f * (4.0f / 3.0f), 0));
    items.push_back(new S2dSprite("ID_LOADING_TEX", 0.36f, 0.81f, 0.32f, 0.08f, 100));
    if (!textId.empty()) {
        BkString text;
        KeReadText(textId, text);
        items.push_back(new S2dText(text, 0.032f, 1, "ID_T16_FONT", 0.05f, 0.4f, 0.9f, 0.8f, 101, 0));
    }
    for (S2dItem* item : items)
        BkRefCounted::AddRef(item);
    return items;
}

BkInt32 KeFrontend::PreloadStageData(const BkString& listId) { return KeLoadResourceList(listId, 0); }

void KeFrontend::ReleaseScreenFader()
{
    if (!m_screenFader)
        return;
    // A renderer shut down since (or never opened) has no screen list: the
    // fader was detached with the list it was on.
    WRenderer* renderer = WRenderer::Get();
    if (S2dItemList* items = renderer ? renderer->GetScreenItems() : nullptr)
        items->Remove(m_screenFader);
    BkRefCounted::Release(m_screenFader);
    m_screenFader = nullptr;
}

void KeFrontend::CreateScreenFader()
{
    // Made again, the fader replaces the one there was.
    ReleaseScreenFader();
    const BkInt64 oneSecond = S2dFrequency();
    m_screenFader = new S2dWipe("NO_TEX", oneSecond, 0, 0.0f, 0.0f, 1.0f, 1.0f, 200);
    BkRefCounted::AddRef(m_screenFader);
    m_screenFader->Reset(0);
    kit::Rgba black;
    black.a = 255;
    const BkUInt32 opaqueBlack = S2dPackColour(black);
    m_screenFader->SetColours(opaqueBlack, opaqueBlack, opaqueBlack, opaqueBlack);
    m_faderCovering = 0;
}

void KeFrontend::StartFader(BkInt64 duration, BkInt32 restart, BkInt32 covering)
{
    if (!m_screenFader)
        return;
    // A renderer not yet opened has no screen list: the fader is attached by a later fade.
    WRenderer* renderer = WRenderer::Get();
    S2dItemList* items = renderer ? renderer->GetScreenItems() : nullptr;
    if (items && !m_screenFader->IsAttached())
        items->Insert(m_screenFader);
    m_faderCovering = covering;
    if (restart)
        m_screenFader->Reset(covering ? 0 : 1);
    m_screenFader->SetDuration(duration);
    if (covering)
        m_screenFader->StartToFull();
    else
        m_screenFader->StartToEmpty();
}

void KeFrontend::FadeIn(BkInt64 duration, BkInt32 restart) { StartFader(duration, restart, 0); }

void KeFrontend::FadeOut(BkInt64 duration, BkInt32 restart) { StartFader(duration, restart, 1); }

void KeFrontend::StartMainMusic()
{
    if (m_mainMusic)
        return;
    m_mainMusic = KePlayInterfaceSound("ID_MAINMUSIC_S2DSB");
}

void KeFrontend::StopMainMusic()
{
    if (!m_mainMusic)
        return;
    KeStopInterfaceSound(m_mainMusic);
    m_mainMusic = nullptr;
}

BkInt32 KeFrontend::KePlayNextPooledSound(const char* soundId)
{
    if (m_pooledSources.empty())
        return 0;
    if (m_nextPooledSource >= m_pooledSources.size())
        m_nextPooledSource = 0;
    Pu2dSoundSource* source = m_pooledSources[m_nextPooledSource];
    source->SetSound(soundId);
    source->Start();
    m_nextPooledSource = (m_nextPooledSource + 1) % m_pooledSources.size();
    return 1;
}

Pu2dSoundSource* KePlayInterfaceSound(const char* soundId)
{
    auto* source = new (std::nothrow) Pu2dSoundSource();
    if (!source)
        return nullptr;
    BkRefCounted::AddRef(source);
    source->SetSound(soundId);
    source->Start();
    if (KeFrontend* frontend = KeFrontend::Get())
        if (Pu2dListener* listener = frontend->GetInterfaceSoundListener())
            listener->AttachSource(source);
    return source;
}

void KePlayGameSound(PuSoundSource* source)
{
    if (!source)
        return;
    KeFrontend* frontend = KeFrontend::Get();
    if (Pu2dListener* listener = frontend ? frontend->GetGameSoundListener() : nullptr)
        listener->AttachSource(source);
    source->Start();
}

void KeStopGameSound(PuSoundSource* source)
{
    if (!source)
        return;
    source->Stop();
    KeFrontend* frontend = KeFrontend::Get();
    if (Pu2dListener* listener = frontend ? frontend->GetGameSoundListener() : nullptr)
        listener->DetachSource(source);
}

void KeStopInterfaceSound(Pu2dSoundSource* source)
{
    source->Stop();
    if (KeFrontend* frontend = KeFrontend::Get())
        if (Pu2dListener* listener = frontend->GetInterfaceSoundListener())
            listener->DetachSource(source);
    BkRefCounted::Release(source);
}

BkInt32 KeLoadResourceList(const BkString& listId, BkInt32 emptyBeforeChecks)
{
    RdResourceLibrarySet* set = RdResourceLibrarySet::Instance();
    if (emptyBeforeChecks && set)
        set->Clear();
    if (listId.empty())
        return 0;
    ResourceManager* resources = ResourceManager::Get();
    const BkString file = resources ? resources->GetFilePath(listId.c_str()) : BkString();
    if (file.empty())
        return 0;
    if (!emptyBeforeChecks && set)
        set->Clear();
    BkTokenizer list(file.c_str());
    if (!list.IsOpened() || !set)
        return 1;
    // The tokenizer passes over lines without tokens: a jump of its line
    // count shows one, and the list ends there.
    BkInt32 lines = list.GetLineCounter();
    while (list.NextLine() && list.GetLineCounter() == lines + 1) {
        lines = list.GetLineCounter();
        if (const char* id = list.GetToken(0))
            set->Add(id);
    }
    return 1;
}

char* KeGetNextTextBuffer()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->NextPrintLine() : nullptr;
}
