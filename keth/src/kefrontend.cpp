/*
 * Starts the engine services in a fixed order, runs the frame and takes the services down again.
 * The single instance is made on the first Instance call and deleted by an exit callback. Init
 * opens the renderer before the particle pools that draw through it, and creates the sound
 * listeners before the sources and the music that attach to them. Shutdown detaches the sources
 * before it releases the listeners, and ends with the renderer. The frame itself updates sound and
 * controls and then shows an empty screen.
 */
#include "kefrontend.h"

#include "bkapplication.h"
#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkcontrolermanager.h"
#include "bkenvironment.h"
#include "bklink.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "bkroot.h"
#include "pulistener.h"
#include "pusoundmanager.h"
#include "pusoundsource.h"
#include "rdeventhub.h"
#include "rdmonologgroup.h"
#include "rdnametable.h"
#include "rdresourcedictionary.h"
#include "w3dparticlepools.h"
#include "wrenderer.h"

#include "host/host.h"

#include <cstdio>
#include <cstdlib>

BK_LINK_HOOK(kefrontend)

namespace {
KeFrontend* g_frontend = nullptr;
// Stays true after DestroyFrontend, so a late Instance call during exit returns null instead of
// building a second frontend.
bool g_frontendCreated = false;

void DestroyFrontend()
{
    delete g_frontend;
    g_frontend = nullptr;
}

// The caller owns the one reference taken here and must give it back with Release, as Shutdown and
// StopMainMusic do.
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

// Gives back the cursor that Init hides in full-screen mode.
KeFrontend::~KeFrontend() { host::Get().ShowCursor(true); }

void KeFrontend::Init()
{
    BkControlerManager::Instance();

    if (PuSoundManager* sound = PuSoundManager::Instance())
        sound->Init();

    // The display mode from the environment.
    if (BkApplication* app = BkGetApplication()) {
        // A reference, so the values below, and any depths OpenRenderer falls back to, are written
        // into the application's own settings.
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
            // The flag is only added: without FULLSCREEN, m_flags keeps whatever it already held.
            mode.m_flags |= WVideoModeSettings::kFullScreen;
            host::Get().ShowCursor(false);
        }
    }

    if (BkApplication* app = BkGetApplication())
        OpenRendererOrExit(app->m_displaySettings);

    RdResourceLibrarySet::Instance();

    // The animation libraries, the vocabularies and the subtitles' group.
    RdCreateResourceLibraries();
    RdCreateNameTables();
    RdCreateMonologGroup();

    // Profiler screen lines go to the renderer's print lines.
    BkProfilerRegistry::Instance()->SetLineProvider(
        []() -> char* { return WRenderer::Get() ? WRenderer::Get()->NextPrintLine() : nullptr; });
    BkCommandRegistry::Instance()->ExecuteLine("ToggleProfilingStats");

    if (BkControlerManager* controls = BkControlerManager::Get())
        controls->LoadBindings("kethpc.ini");

    if (WRenderer* renderer = WRenderer::Get())
        renderer->ClearScreen();

    // The shared particle pools, render clients of the renderer.
    W3dInitParticlePools();

    // Without a sound manager the three listeners stay null, which is why their later uses test
    // them.
    if (PuSoundManager* sound = PuSoundManager::Get()) {
        m_gameSoundListener = NewHeld<Pu2dListener>();
        sound->AddListener(m_gameSoundListener);
        m_interfaceSoundListener = NewHeld<Pu2dListener>();
        sound->AddListener(m_interfaceSoundListener);
        m_pooledSoundListener = NewHeld<Pu2dListener>();
        sound->AddListener(m_pooledSoundListener);
    }
    // All 20 sources are made even when there is no listener to attach them to, so the pool's size
    // does not depend on sound being available.
    for (int i = 0; i < kPooledSourceCount; ++i) {
        Pu2dSoundSource* source = NewHeld<Pu2dSoundSource>();
        if (m_pooledSoundListener)
            m_pooledSoundListener->AttachSource(source);
        m_pooledSources.push_back(source);
    }
    m_nextPooledSource = 0;

    // Has to follow the listeners: StartMainMusic attaches the music only if the interface
    // listener exists, and a second call returns early, so music started sooner would stay
    // unattached.
    StartMainMusic();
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
            // Each pass first tests the attempt before it. The first pass checks the wanted mode
            // and, if that failed, tries 32/32; the next checks 32/32 and tries 32/24, and so on.
            // On success, mode therefore still holds the depths that opened.
            if (renderer->GetStatus() & WRenderer::kStatusOpen)
                return 1;
            mode.m_colorDepth = color;
            mode.m_zDepth = depth;
            std::printf("trying to setup in mode\n");
            mode.Print();
            renderer->Init(mode);
        }
    }
    // Tests the last pair, 16/16, which no pass of the loop checks.
    return (renderer->GetStatus() & WRenderer::kStatusOpen) ? 1 : 0;
}

void KeFrontend::OpenRendererOrExit(WVideoModeSettings& mode)
{
    if (OpenRenderer(mode))
        return;
    BkFatalBox("Renderer Initialisation failed !!", "Fatal error");
    // Gets the printed mode attempts out before std::exit starts running the exit handlers.
    std::fflush(stdout);
    std::exit(1);
}

BkInt32 KeFrontend::Update()
{
    BkProfilerScope frame(P_1_000_FRONTEND);
    {
        // The braces end this scope before the game state scope starts, so the two are timed side
        // by side within the frame's scope.
        BkProfilerScope residual(P_1_0_000_RESIDUAL_FRONTEND);
        if (PuSoundManager* sound = PuSoundManager::Get())
            sound->Update();
        if (BkControlerManager* controls = BkControlerManager::Get())
            controls->Update();
    }
    {
        BkProfilerScope states(P_1_1_000_GAMESTATE_UPDATE);
        // Until game states exist the frame is an empty screen.
        if (WRenderer* renderer = WRenderer::Get()) {
            renderer->ClearScreen();
            renderer->ShowScreen();
        }
    }
    // Never 0, so the application is not ended from here; the "quit" command does it by posting a
    // quit message.
    return 1;
}

void KeFrontend::Shutdown()
{
    // Comes first because it detaches the music from the interface listener, which is released and
    // set to null below.
    StopMainMusic();
    for (Pu2dSoundSource* source : m_pooledSources) {
        if (m_pooledSoundListener)
            m_pooledSoundListener->DetachSource(source);
        BkRefCounted::Release(source);
    }
    m_pooledSources.clear();
    PuSoundManager* sound = PuSoundManager::Get();
    // Walks the members by address so that each can be set to null after its release; a second
    // pass would then skip them.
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
    if (BkControlerManager* controls = BkControlerManager::Get())
        controls->ReleaseDevices();
    // The pools are clients of the renderer, so they go while it is still up.
    W3dShutdownParticlePools();
    if (WRenderer* renderer = WRenderer::Get())
        renderer->Shutdown();
}

void KeFrontend::StartMainMusic()
{
    // Music that already exists is left as it is, so a repeated call neither restarts it nor leaks
    // a source.
    if (m_mainMusic)
        return;
    m_mainMusic = NewHeld<Pu2dSoundSource>();
    m_mainMusic->SetSound("ID_MAINMUSIC_S2DSB");
    m_mainMusic->Start();
    if (m_interfaceSoundListener)
        m_interfaceSoundListener->AttachSource(m_mainMusic);
}

void KeFrontend::StopMainMusic()
{
    if (!m_mainMusic)
        return;
    m_mainMusic->Stop();
    if (m_interfaceSoundListener)
        m_interfaceSoundListener->DetachSource(m_mainMusic);
    BkRefCounted::Release(m_mainMusic);
    // Null again, so that StartMainMusic can build a new source later.
    m_mainMusic = nullptr;
}
