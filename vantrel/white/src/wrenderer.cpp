#include "wrenderer.h"

#include "bkapplication.h"
#include "bkcallbacks.h"
#include "bkcommand.h"
#include "bkenvironment.h"
#include "bkfile.h"
#include "bklink.h"
#include "bkmemory.h"
#include "bkprofiler.h"
#include "bkprofilernodes.h"
#include "bkrealtimer.h"
#include "bkroot.h"
#include "bkstopwatch.h"
#include "rendererplugininitlist.h"
#include "s2ditemlist.h"
#include "s2dwipe.h"
#include "w3ddebugdraw.h"
#include "w3dframe.h"
#include "w3dpicker.h"
#include "w3drenderstate.h"
#include "w3dscenehooks.h"
#include "wanimatedmaterial.h"
#include "wfontmanager.h"
#include "wpipelinemanager.h"
#include "wtexturemanager.h"
#include "wviewport.h"

#include "gl/gldevice.h"
#include "host/host.h"
#include "host/window.h"
#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/device.h"
#include "kit/engine.h"
#include "kit/font.h"
#include "kit/frame.h"
#include "kit/immediate.h"
#include "kit/matrix.h"
#include "kit/pvs.h"
#include "kit/raster.h"
#include "kit/toolkit2d.h"
#include "kit/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

BK_LINK_HOOK(wrenderer)

namespace {
WRenderer* g_renderer = nullptr;
bool g_rendererCreated = false;

void WFreeRenderer()
{
    delete g_renderer;
    g_renderer = nullptr;
}

// An exit that does not pass through the application's own shutdown (a fatal
// error inside a stage) shuts the renderer down from the exit list. Registered
// by the first start, after the services the renderer made, so it runs while
// they still exist (the list runs last registered first).
void ShutdownRendererAtExit()
{
    if (g_renderer)
        g_renderer->Shutdown();
}

const char* const kPlusLine = "++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n";

void* KitRealloc(void* p, size_t bytes) { return BkRealloc(p, bytes); }

WKitVideoMode ToSettingsMode(const kit::VideoMode& mode)
{
    WKitVideoMode out;
    out.width = mode.width;
    out.height = mode.height;
    out.depth = mode.depth;
    out.flags = mode.flags;
    return out;
}

char* HookNextPrintLine()
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->NextPrintLine() : nullptr;
}

// Only an open renderer keeps frames: its shutdown forgets them all, and it
// hears nothing while it is shut.
void HookRegisterFrame(kit::Frame* frame)
{
    WRenderer* renderer = WRenderer::Get();
    if (renderer && (renderer->GetStatus() & WRenderer::kStatusOpen))
        renderer->RegisterFrame(frame);
}

void HookUnregisterFrame(kit::Frame* frame)
{
    if (WRenderer* renderer = WRenderer::Get())
        renderer->UnregisterFrame(frame);
}

void* HookAllocFrameVertices(BkUInt32 count)
{
    WRenderer* renderer = WRenderer::Get();
    return renderer ? renderer->AllocFrameVertices(count) : nullptr;
}

// Draws frame-pool vertices as one triangle list inside the camera update
// that is running; nothing outside one.
void HookDrawTriangleList(void* vertices, BkUInt32 count)
{
    if (!vertices || count == 0)
        return;
    auto* v = static_cast<kit::Im3DVertex*>(vertices);
    if (kit::Im3DTransform(v, int32_t(count), nullptr, 0)) {
        kit::Im3DRenderPrimitive(kit::PrimType::TriList);
        kit::Im3DEnd();
    }
}
}  // namespace

WRenderer* WRenderer::Instance()
{
    if (!g_rendererCreated) {
        g_rendererCreated = true;
        g_renderer = new WRenderer();
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(WFreeRenderer);
    }
    return g_renderer;
}

WRenderer* WRenderer::Get() { return g_renderer; }

WRenderer::WRenderer() = default;

WRenderer::~WRenderer()
{
    Shutdown();
    if (g_renderer == this)
        g_renderer = nullptr;
}

BkUInt32 WRenderer::HashMachineId(const std::string& id)
{
    BkUInt32 h = 0;
    for (char c : id)
        h = 5u * h + BkUInt32(BkInt32(static_cast<signed char>(c)));
    return h;
}

void WRenderer::TerminateKit(bool stop, bool close)
{
    if (stop)
        kit::Stop();
    if (close)
        kit::Close();
    kit::Terminate();
}

void WRenderer::Init(WVideoModeSettings& settings)
{
    // 1. The kit engine with the engine's memory functions.
    BkBool freeLists = 1;
    BkEnvironment::GetBool("USERWFREELISTS", freeLists);
    kit::MemoryFunctions memory;
    memory.alloc = BkMalloc;
    memory.free = BkFree;
    memory.realloc = KitRealloc;
    memory.calloc = BkCalloc;
    if (!kit::Device())
        kit::InstallDevice(gl::CreateDeviceForHost());
    if (!kit::Init(&memory, freeLists ? 0u : kit::InitNoFreeLists)) {
        m_status |= kStatusEngineInit;
        return;
    }

    // 2. The world, collision and PVS plug-ins, then the plug-in list: the
    // kit's other plug-ins and the engine's own.
    bool attached = true;
    for (kit::PluginSet set : {kit::PluginSet::World, kit::PluginSet::Collision, kit::PluginSet::Pvs})
        attached = attached && kit::AttachPlugin(set);
    InitCallbackList* plugins = RendererPluginInitList::Instance();
    if (!attached || !plugins || !plugins->CallAll(0)) {
        kit::Terminate();
        m_status |= kStatusPlugins;
        return;
    }

    // 3. Every kit file goes through the pak-aware file layer.
    BkInstallKitFileInterface();

    // 4. Open on the application window.
    void* window = host::Get().NativeWindow();
    if (!kit::Open(window)) {
        kit::Terminate();
        m_status |= kStatusEngineOpen;
        return;
    }

    // 5. The display mode.
    if (!SelectVideoMode(settings)) {
        TerminateKit(false, true);
        m_status |= kStatusVideoMode;
        return;
    }

    // 6. Start.
    kit::SetResourceArenaSize(0x300000);
    if (!kit::Start()) {
        TerminateKit(false, true);
        m_status |= kStatusEngineStart;
        return;
    }

    // 7. The main viewport: the window's size, the chosen depths.
    m_viewport = WViewport::Create(settings);
    if (!m_viewport) {
        TerminateKit(true, true);
        m_status |= kStatusVideoMode;
        return;
    }
    BkRefCounted::AddRef(m_viewport);

    // 8. Texture memory and the machine id.
    std::printf("\nTexture video memory : %d\n\n", kit::TextureMemorySize());
    ComputeMachineId();

    // 9. The main camera on the viewport's rasters, and the 2D toolkit on it.
    // (The main screen item list joins here.)
    m_mainCamera = kit::Camera::Create();
    if (m_mainCamera) {
        m_mainCamera->SetFrame(kit::Frame::Create());
        m_mainCamera->SetRaster(m_viewport->GetRaster());
        m_mainCamera->SetZRaster(m_viewport->GetDepthRaster());
        kit::Toolkit2DOpen(m_mainCamera);
    }
    delete m_screenItems;
    m_screenItems = new S2dItemList(m_mainCamera);

    // 10. The pipeline manager; 11. the texture manager (dictionaries and
    // image formats). A failure stops the kit without a status code, so the
    // caller tries again.
    WPipelineManager* pipelines = WPipelineManager::Instance();
    if (!pipelines || !pipelines->Init()) {
        AbandonStart();
        return;
    }
    WTextureManager* textures = WTextureManager::Instance();
    if (!textures || !textures->Init()) {
        AbandonStart();
        return;
    }

    // 12. The frame vertex pool.
    m_framePool.assign(size_t(kFrameVertexCount) * kFrameVertexSize, 0);
    m_usedVertices = 0;

    // 13. The extension list (nothing of the engine fills it).
    InitCallbackList* extensions = RendererExtensionList::Instance();
    if (!extensions || !extensions->CallAll(0)) {
        AbandonStart();
        return;
    }

    // 14. The picker, its pick position at the screen's centre; the font
    // manager.
    if (W3dPicker* picker = W3dPicker::Instance())
        picker->CenterPickPosition();
    WFontManager* fonts = WFontManager::Instance();

    // 15. The print lines: white, the print font, lines 2 x 0.010555555 high.
    for (kit::Rgba& colour : m_printColours)
        colour = kit::Rgba{255, 255, 255, 255};
    kit::Toolkit2DSetDeviceCamera(m_mainCamera);
    if (!m_printBrush)
        m_printBrush = kit::Brush::Create();
    m_printFont = fonts ? fonts->GetFont("ID_T12_FONT") : nullptr;
    if (m_printBrush) {
        m_printBrush->SetColours(m_printColours);
        m_printBrush->SetWidth(2.0f * kPrintHalfLineHeight);
    }
    m_printLines.assign(kPrintLineCount, std::vector<char>(kPrintLineSize, 0));
    m_printLineCounter = 0;

    W3dSceneHooks& hooks = W3dGetSceneHooks();
    hooks.nextPrintLine = HookNextPrintLine;
    hooks.allocFrameVertices = HookAllocFrameVertices;
    hooks.drawTriangleList = HookDrawTriangleList;
    hooks.registerFrame = HookRegisterFrame;
    hooks.unregisterFrame = HookUnregisterFrame;
    W3dInstallDebugDrawHooks();

    // 16. The animated materials.
    if (!m_animatedMaterials) {
        m_animatedMaterials = new WAnimatedMaterialManager();
        BkRefCounted::AddRef(m_animatedMaterials);
    }

    // 17. Open; the display starts black.
    m_status = kStatusOpen;
    static bool shutdownAtExit = false;
    if (!shutdownAtExit) {
        shutdownAtExit = true;
        if (ExitCallbackList* exits = ExitCallbackList::Instance())
            exits->Add(ShutdownRendererAtExit);
    }
    ClearScreen();
    ShowScreen();

    // 18. The frame-rate warning icon, hidden until a slow frame.
    BkBool frameRateWarning = 0;
    BkEnvironment::GetBool("FRAME_RATE_WARNING", frameRateWarning);
    if (frameRateWarning && !m_warningIcon) {
        m_warningIcon = new S2dWipe("FRAMERATEWARNING_TEX", 0, 2, 0.9f, 0.0f, 0.1f, 0.1f, 1000000);
        BkRefCounted::AddRef(m_warningIcon);
        m_screenItems->Insert(m_warningIcon);
        m_warningIcon->Reset(0);
        m_warningShown = 0;
    }
}

BkInt32 WRenderer::SelectVideoMode(WVideoModeSettings& settings)
{
    std::printf("%s", kPlusLine);
    std::printf("User Selected Video Mode\n");
    settings.Print();
    std::printf("%s", kPlusLine);

    const int count = kit::VideoModeCount();
    int chosen = -1;
    kit::VideoMode mode;
    std::printf("Available video modes\n");
    for (int i = 0; i < count && chosen < 0; ++i)
        if (kit::GetVideoModeInfo(i, &mode) && settings.MatchesMode(ToSettingsMode(mode)))
            chosen = i;
    if (chosen < 0) {
        std::printf("%s", kPlusLine);
        std::printf("User selected video mode has not been founded\n");
        std::printf("Set the first available video mode with the correct\n");
        std::printf("color depth and flags \n");
        std::printf("%s", kPlusLine);
        std::printf("Available video modes\n");
        for (int i = 0; i < count && chosen < 0; ++i)
            if (kit::GetVideoModeInfo(i, &mode) && mode.depth == settings.m_colorDepth &&
                settings.MatchesModeFlags(ToSettingsMode(mode)))
                chosen = i;
    }
    if (chosen < 0)
        return 0;

    kit::GetVideoModeInfo(chosen, &mode);
    // A windowed mode that holds the wanted size (first pass) keeps that
    // size: the window is made that size on the desktop.
    const bool fitted = settings.MatchesMode(ToSettingsMode(mode)) && !(mode.flags & kit::VideoModeFullScreen);
    if (!fitted) {
        settings.m_modeWidth = mode.width;
        settings.m_modeHeight = mode.height;
    }
    settings.m_colorDepth = mode.depth;
    for (int bit = 0; bit < 5; ++bit) {
        const BkUInt32 to = 1u << (bit + 1);
        settings.m_flags = (mode.flags & (1u << bit)) ? (settings.m_flags | to) : (settings.m_flags & ~to);
    }
    if (mode.flags & kit::VideoModeFullScreen) {
        settings.m_windowWidth = mode.width;
        settings.m_windowHeight = mode.height;
    } else if (fitted && (settings.m_windowWidth != settings.m_modeWidth ||
                          settings.m_windowHeight != settings.m_modeHeight)) {
        host::Backend& host = host::Get();
        host::Rect r;
        if (host::ResizeMainWindow(settings.m_modeWidth, settings.m_modeHeight) && host.GetWindowRect(r)) {
            settings.m_windowWidth = r.Width();
            settings.m_windowHeight = r.Height();
        }
    }
    settings.Print();
    std::printf("%s", kPlusLine);
    const bool set = kit::SetVideoMode(chosen);
    kit::GetVideoModeInfo(chosen, &mode);
    if (fitted) {
        mode.width = settings.m_modeWidth;
        mode.height = settings.m_modeHeight;
    }
    std::printf("\t%d %d %d %d %s %s %s %s %s\n", chosen, mode.width, mode.height, mode.depth,
                (mode.flags & 0x1) ? "FullScreen" : "Windowed", (mode.flags & 0x2) ? "Interlaced" : "Not-interlaced",
                (mode.flags & 0x4) ? " FF-Interlaced" : "No-FF-interlaced", (mode.flags & 0x8) ? " FSAA0" : "No-FSAA0",
                (mode.flags & 0x10) ? " FSAA1" : "No-FSAA1");
    return set ? 1 : 0;
}

void WRenderer::ComputeMachineId()
{
    std::string id;
    const std::string name = host::ComputerName();
    if (!name.empty())
        id += name + "_";

    // The display driver's identity, asked while a small camera updates.
    kit::Frame* frame = kit::Frame::Create();
    kit::Camera* camera = kit::Camera::Create();
    kit::Raster* raster = kit::RasterCreate(10, 10, 0, kit::kRasterCamera);
    if (frame && camera && raster) {
        camera->SetFrame(frame);
        camera->SetRaster(raster);
        if (kit::CameraBeginUpdate(camera)) {
            if (kit::RenderDevice* device = kit::Device()) {
                const kit::DeviceIdentity who = device->Identity();
                char numbers[96];
                std::snprintf(numbers, sizeof numbers, "%i.%i-%i-%i-%i-%i_", who.versionHigh, who.versionLow,
                              who.vendorId, who.deviceId, who.subSysId, who.revision);
                id += who.name + "_" + who.description + "_" + numbers;
            }
            kit::CameraEndUpdate(camera);
        }
    }
    if (camera)
        camera->Destroy();
    if (raster)
        kit::RasterDestroy(raster);
    if (frame)
        frame->Destroy();

    kit::VideoMode mode;
    if (kit::GetVideoModeInfo(kit::CurrentVideoMode(), &mode)) {
        char text[64];
        std::snprintf(text, sizeof text, "%i*%i*%i_%#x", mode.width, mode.height, mode.depth, mode.flags);
        id += text;
    }
    m_machineId = id;
    m_machineIdHash = HashMachineId(id);
}

void WRenderer::ReleaseMainCamera()
{
    if (m_mainCamera) {
        kit::Frame* frame = m_mainCamera->GetFrame();
        m_mainCamera->Destroy();
        if (frame)
            frame->Destroy();
        m_mainCamera = nullptr;
    }
    if (m_viewport) {
        BkRefCounted::Release(m_viewport);
        m_viewport = nullptr;
    }
}

void WRenderer::AbandonStart()
{
    delete m_screenItems;
    m_screenItems = nullptr;
    if (WPipelineManager* pipelines = WPipelineManager::Get())
        pipelines->Destroy();
    kit::Toolkit2DClose();
    ReleaseMainCamera();
    TerminateKit(true, true);
}

void WRenderer::Shutdown()
{
    if (!(m_status & kStatusOpen))
        return;
    if (m_warningIcon) {
        if (m_screenItems)
            m_screenItems->Remove(m_warningIcon);
        BkRefCounted::Release(m_warningIcon);
        m_warningIcon = nullptr;
    }
    if (m_animatedMaterials) {
        BkRefCounted::Release(m_animatedMaterials);
        m_animatedMaterials = nullptr;
    }
    m_printLines.clear();
    m_printLineCounter = 0;
    if (m_printBrush) {
        m_printBrush->Destroy();
        m_printBrush = nullptr;
    }
    m_printFont = nullptr;
    if (WFontManager* fonts = WFontManager::Get())
        fonts->DestroyAllFonts();
    m_renderClients.clear();
    m_currentCamera.Release();
    // The scenes go while the scene hooks still reach the renderer: their
    // nodes leave the frame set as they leave their scenes.
    ReleaseScenes();
    W3dSceneHooks& hooks = W3dGetSceneHooks();
    if (hooks.nextPrintLine == HookNextPrintLine)
        hooks.nextPrintLine = nullptr;
    if (hooks.allocFrameVertices == HookAllocFrameVertices)
        hooks.allocFrameVertices = nullptr;
    if (hooks.drawTriangleList == HookDrawTriangleList)
        hooks.drawTriangleList = nullptr;
    if (hooks.registerFrame == HookRegisterFrame)
        hooks.registerFrame = nullptr;
    if (hooks.unregisterFrame == HookUnregisterFrame)
        hooks.unregisterFrame = nullptr;
    W3dRemoveDebugDrawHooks();
    // Nodes of scenes held elsewhere stay in them, but the renderer no longer
    // hears of their frames: it forgets them all.
    m_frames.clear();
    m_frameCursor = 0;
    m_framePhase = 0;
    m_framesDone = 0;
    delete m_screenItems;
    m_screenItems = nullptr;
    kit::Toolkit2DClose();
    ReleaseMainCamera();
    m_framePool.clear();
    m_usedVertices = 0;
    if (WTextureManager* textures = WTextureManager::Get())
        textures->Shutdown();
    if (WPipelineManager* pipelines = WPipelineManager::Get())
        pipelines->Destroy();  // the kit's own atomic pipeline becomes the default again
    TerminateKit(true, true);
    m_status &= ~kStatusOpen;
}

void WRenderer::ClearScreen()
{
    if (m_mainCamera)
        kit::CameraClear(m_mainCamera, kit::Rgba{0, 0, 0, 255}, kit::kClearImage | kit::kClearZ);
    if (m_animatedMaterials)
        m_animatedMaterials->Update();
}

void WRenderer::ShowScreen()
{
    P_1_1_3_0_000_RESIDUAL_SHOWSCREEN.Start();
    // A frame slower than 1/20 s shows the warning icon at once; faster
    // frames fade a shown icon out over two seconds.
    if (m_warningIcon) {
        const BkRealTimer* clock = BkRealTimer::Instance();
        if (clock && clock->m_frameTime * 20.0f > 1.0f) {
            m_warningIcon->SetDuration(0);
            m_warningIcon->StartToFull();
            m_warningShown = 1;
        } else {
            m_warningIcon->SetDuration(2 * BkCounterFrequency);
            m_warningIcon->StartToEmpty();
            m_warningShown = 0;
        }
    }
    if (W3dPicker* picker = W3dPicker::Get())
        picker->Update();
    const bool updating = m_mainCamera && kit::CameraBeginUpdate(m_mainCamera);
    P_1_1_3_0_000_RESIDUAL_SHOWSCREEN.Stop();
    if (updating) {
        // The 2D layer draws above the 3D view: depth only is cleared.
        P_1_1_3_1_000_S2D.Start();
        kit::CameraClear(m_mainCamera, kit::Rgba{0, 0, 0, 255}, kit::kClearZ);
        if (m_screenItems)
            m_screenItems->Draw();
        P_1_1_3_1_000_S2D.Stop();
    }
    P_1_1_3_2_000_BUFFERPRINT.Start();
    DrawPrintLines();
    P_1_1_3_2_000_BUFFERPRINT.Stop();
    P_1_1_3_0_000_RESIDUAL_SHOWSCREEN.Start();
    if (updating)
        kit::CameraEndUpdate(m_mainCamera);
    P_1_1_3_0_000_RESIDUAL_SHOWSCREEN.Stop();
    P_1_1_3_3_000_SHOWRASTER.Start();
    if (m_mainCamera)
        kit::CameraShowRaster(m_mainCamera, 1);
    P_1_1_3_3_000_SHOWRASTER.Stop();
    P_1_1_3_0_000_RESIDUAL_SHOWSCREEN.Start();
    PvsToolStep();
    // The statistics line lands after this frame's lines were drawn: it shows
    // in the next frame.
    PrintPvsStats();
    m_usedVertices = 0;
    OrthonormaliseFrames(128);
    P_1_1_3_0_000_RESIDUAL_SHOWSCREEN.Stop();
}

void WRenderer::PvsToolStep()
{
    if (!m_pvsEditingMode || !IsCurrentPvsActive())
        return;
    // The view has just fallen to a single PVS sector: the camera position
    // joins the point-of-view set.
    if (m_pvsAutoAddPoints && m_sectorsInPvs == 1 && m_lastPvsCount > 1)
        if (BkCommandRegistry* registry = BkCommandRegistry::Instance())
            registry->ExecuteLine("PVSAddCameraPositionInPovSet");
    m_lastPvsCount = m_sectorsInPvs;
}

void WRenderer::PrintPvsStats()
{
    if (IsCurrentPvsActive()) {
        if (char* line = NextPrintLine()) {
            const double percent =
                m_sectorsInFrustum ? 100.0 * double(m_sectorsInPvs) / double(m_sectorsInFrustum) : 0.0;
            std::snprintf(line, kPrintLineSize, "WorldSectors in frustum = %d, and in PVS = %d : %3.1f%%",
                          int(m_sectorsInFrustum), int(m_sectorsInPvs), percent);
        }
    }
    m_sectorsInFrustum = 0;
    m_sectorsInPvs = 0;
}

kit::WorldSector* WRenderer::PvsSectorRenderCallback(kit::WorldSector* sector)
{
    WRenderer* renderer = WRenderer::Get();
    if (!renderer || !sector)
        return sector;
    ++renderer->m_sectorsInFrustum;
    if (kit::PvsSectorVisible(sector)) {
        ++renderer->m_sectorsInPvs;
        SectorRender render = renderer->m_savedSectorRender ? renderer->m_savedSectorRender
                                                            : &kit::WorldSector::DefaultRender;
        render(sector);
    }
    return sector;
}

void WRenderer::RegisterScene(BkRoot* scene)
{
    if (!scene || std::find(m_scenes.begin(), m_scenes.end(), scene) != m_scenes.end())
        return;
    BkRefCounted::AddRef(scene);
    m_scenes.push_back(scene);
}

void WRenderer::UnregisterScene(BkRoot* scene)
{
    auto it = std::find(m_scenes.begin(), m_scenes.end(), scene);
    if (it == m_scenes.end())
        return;
    m_scenes.erase(it);
    BkRefCounted::Release(scene);
}

void WRenderer::ReleaseScenes()
{
    // Emptied first, so that a scene's destructor unregistering itself finds
    // nothing to do.
    std::vector<BkRoot*> scenes;
    scenes.swap(m_scenes);
    for (BkRoot* scene : scenes)
        BkRefCounted::Release(scene);
}

void WRenderer::RemoveRenderClient(WRenderClient* client)
{
    if (!client)
        return;
    if (m_clientWalks > 0) {
        // A walk is indexing the list: the slot is emptied, and the list
        // closed up when the walk ends.
        std::replace(m_renderClients.begin(), m_renderClients.end(), client, static_cast<WRenderClient*>(nullptr));
        return;
    }
    m_renderClients.erase(std::remove(m_renderClients.begin(), m_renderClients.end(), client), m_renderClients.end());
}

std::vector<WRenderClient*> WRenderer::GetRenderClients() const
{
    std::vector<WRenderClient*> clients;
    for (WRenderClient* client : m_renderClients)
        if (client)
            clients.push_back(client);
    return clients;
}

void WRenderer::ForEachRenderClient(BkInt32 (WRenderClient::*operation)())
{
    ++m_clientWalks;
    const size_t count = m_renderClients.size();
    for (size_t i = 0; i < count && i < m_renderClients.size(); ++i)
        if (WRenderClient* client = m_renderClients[i])
            (client->*operation)();
    if (--m_clientWalks == 0)
        m_renderClients.erase(std::remove(m_renderClients.begin(), m_renderClients.end(), nullptr),
                              m_renderClients.end());
}

void WRenderer::RegisterFrame(kit::Frame* frame)
{
    if (!frame || std::find(m_frames.begin(), m_frames.end(), frame) != m_frames.end())
        return;
    m_frames.push_back(frame);  // appending keeps the cursor on its frame
}

void WRenderer::UnregisterFrame(kit::Frame* frame)
{
    auto it = std::find(m_frames.begin(), m_frames.end(), frame);
    if (it == m_frames.end())
        return;
    const size_t index = size_t(it - m_frames.begin());
    m_frames.erase(it);
    // The cursor stays on the frame it designated, or moves on to the next
    // one when that frame is the one removed.
    if (index < m_frameCursor)
        --m_frameCursor;
    if (m_frameCursor >= m_frames.size())
        m_frameCursor = 0;
}

void WRenderer::OrthonormaliseFrames(BkInt32 n)
{
    if (n <= 0)
        return;
    m_framePhase = (m_framePhase + 1) % n;
    const BkInt32 target = BkInt32(BkInt64(m_framePhase) * BkInt64(m_frames.size()) / n) + 1;
    if (target < m_framesDone)
        m_framesDone = 0;
    for (; m_framesDone < target && !m_frames.empty(); ++m_framesDone) {
        W3dOrthonormaliseFrame(m_frames[m_frameCursor]);
        m_frameCursor = (m_frameCursor + 1) % m_frames.size();
    }
}

char* WRenderer::NextPrintLine()
{
    if (m_printLines.empty())
        return nullptr;
    char* line = m_printLines[size_t(m_printLineCounter % kPrintLineCount)].data();
    ++m_printLineCounter;
    return line;
}

void* WRenderer::AllocFrameVertices(BkUInt32 count)
{
    if (m_framePool.empty() || count > kFrameVertexCount - m_usedVertices)
        return nullptr;
    void* start = m_framePool.data() + size_t(m_usedVertices) * kFrameVertexSize;
    m_usedVertices += count;
    return start;
}

void WRenderer::DrawPrintLines()
{
    if (m_printLinesShown && m_printFont && m_printBrush && m_mainCamera) {
        W3dSetRenderState(kit::rsZWriteEnable, 0);
        W3dSetRenderState(kit::rsZTestEnable, 0);
        W3dSetRenderState(kit::rsTextureFilter, 2);
        W3dSetRenderState(kit::rsVertexAlphaEnable, 1);
        kit::Toolkit2DSetDeviceCamera(m_mainCamera);
        kit::Toolkit2DSetLayerDepth(1.2f * m_mainCamera->GetNearClip());
        kit::Toolkit2DCTMPush();
        kit::Toolkit2DCTMSetIdentity();
        m_printBrush->SetColours(m_printColours);
        const float h = m_printBrush->HalfWidth();
        for (BkInt32 i = 0; i < m_printLineCounter; ++i) {
            m_printPosition[0] = 0.05f;
            m_printPosition[1] = 0.95f - 2.0f * h * float(i);
            const char* text = m_printLines[size_t(i % kPrintLineCount)].data();
            m_printFont->Show(text, 2.0f * h, kit::V2d{m_printPosition[0], m_printPosition[1]}, m_printBrush);
        }
        kit::Toolkit2DCTMPop();
        W3dSetRenderState(kit::rsZWriteEnable, 1);
        W3dSetRenderState(kit::rsZTestEnable, 1);
    }
    // Always: the lines of this frame are dropped, shown or not.
    for (std::vector<char>& line : m_printLines)
        std::memset(line.data(), 0, line.size());
    m_printLineCounter = 0;
}

