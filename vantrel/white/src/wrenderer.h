// The renderer: starts the kit on the window in a display mode, owns the main
// camera with its rasters, the print lines and the frame vertex pool, and ends
// every frame. One object, reached through WRenderer::Get.
#pragma once

#include "bkref.h"
#include "bktypes.h"
#include "kit/types.h"
#include "wvideomodesettings.h"

#include <string>
#include <vector>

namespace kit {
class Brush;
class Camera;
class Font;
class Frame;
class Raster;
class World;
class WorldSector;
}  // namespace kit

class BkRoot;
class W3dCamera;
class WAnimatedMaterialManager;
class W3dLevel;
class S2dItemList;
class S2dWipe;
class WViewport;

// An object the renderer calls once per camera render, in list order:
// Update, PreRender, RenderParticles (results ignored).
class WRenderClient {
public:
    virtual ~WRenderClient() = default;
    virtual BkInt32 Update() = 0;
    virtual BkInt32 PreRender() = 0;
    virtual BkInt32 RenderParticles() = 0;
};

class WRenderer {
public:
    // Status codes. Bit 0 is "display mode open"; the others accumulate the
    // failures of start-up attempts until one succeeds.
    static constexpr BkUInt32 kStatusOpen = 1;
    static constexpr BkUInt32 kStatusCreated = 2;
    static constexpr BkUInt32 kStatusEngineInit = 4;
    static constexpr BkUInt32 kStatusPlugins = 8;
    static constexpr BkUInt32 kStatusEngineOpen = 16;
    static constexpr BkUInt32 kStatusEngineStart = 32;
    static constexpr BkUInt32 kStatusVideoMode = 64;

    static constexpr int kPrintLineCount = 45;
    static constexpr int kPrintLineSize = 100;
    static constexpr BkUInt32 kFrameVertexCount = 1000;
    static constexpr BkUInt32 kFrameVertexSize = 44;
    static constexpr float kPrintHalfLineHeight = 0.010555555f;

    // Creates the renderer on first use (a failed creation is not retried)
    // and registers its deletion at exit.
    static WRenderer* Instance();
    static WRenderer* Get();

    WRenderer();
    ~WRenderer();
    WRenderer(const WRenderer&) = delete;
    WRenderer& operator=(const WRenderer&) = delete;

    void Init(WVideoModeSettings& settings);
    BkInt32 SelectVideoMode(WVideoModeSettings& settings);
    void Shutdown();
    BkUInt32 GetStatus() const { return m_status; }

    void ClearScreen();
    // The animated materials (null while the renderer is not open).
    WAnimatedMaterialManager* GetAnimatedMaterials() const { return m_animatedMaterials; }
    // Draws the current camera's view of its scene; nothing (and the
    // reference cleared) when the camera no longer exists.
    void RenderCamera();
    // The camera the stage renders: a checked reference, since the node may go.
    void SetCurrentCamera(BkRef camera);
    BkRef GetCurrentCamera();
    // The current camera while it exists, else null.
    W3dCamera* CurrentCamera();
    // 1 when the current camera exists and its level's world has an active PVS.
    static BkInt32 CurrentCameraPvsActive();
    void ShowScreen();
    char* NextPrintLine();
    void* AllocFrameVertices(BkUInt32 count);
    void DrawPrintLines();

    // Appends the client; Remove takes out every occurrence. A client may add
    // or remove clients (itself included) while the renderer calls it: one
    // removed is not called again, one added is called from the next walk on.
    void AddRenderClient(WRenderClient* client) { m_renderClients.push_back(client); }
    void RemoveRenderClient(WRenderClient* client);
    // The clients, in call order (none removed during a walk).
    std::vector<WRenderClient*> GetRenderClients() const;

    // The frames of the nodes in scenes, re-orthonormalised a few a frame.
    void RegisterFrame(kit::Frame* frame);
    void UnregisterFrame(kit::Frame* frame);
    // One step: over n calls every registered frame is corrected once.
    void OrthonormaliseFrames(BkInt32 n);
    size_t GetFrameCount() const { return m_frames.size(); }

    // The scenes drawn by the renderer, each held by one counted reference
    // (BkRoot's count; the scene type lives above this file). Registering a
    // scene already there, or unregistering one that is not, does nothing.
    // Shutdown releases them all.
    void RegisterScene(BkRoot* scene);
    void UnregisterScene(BkRoot* scene);
    const std::vector<BkRoot*>& GetScenes() const { return m_scenes; }

    // PVS statistics. The sector render callback installed while a world
    // with an active PVS renders: it counts the sectors in the frustum, and
    // those the PVS lets through, which it renders through the world's own
    // callback (saved by the camera render in SetSavedSectorRender).
    static kit::WorldSector* PvsSectorRenderCallback(kit::WorldSector* sector);
    using SectorRender = kit::WorldSector* (*)(kit::WorldSector* sector);
    void SetSavedSectorRender(SectorRender callback) { m_savedSectorRender = callback; }
    SectorRender GetSavedSectorRender() const { return m_savedSectorRender; }
    BkUInt32 GetSectorsInFrustum() const { return m_sectorsInFrustum; }
    BkUInt32 GetSectorsInPvs() const { return m_sectorsInPvs; }
    // The statistics line (when the current camera's world has an active
    // PVS), then both counters cleared.
    void PrintPvsStats();
    // Whether the current camera is valid and its world's PVS is active. The
    // scene layer answers through the query it installs; without one, no.
    using PvsActiveQuery = BkInt32 (*)();
    void SetPvsActiveQuery(PvsActiveQuery query) { m_pvsActiveQuery = query; }
    BkInt32 IsCurrentPvsActive() const { return m_pvsActiveQuery ? m_pvsActiveQuery() : 0; }

    // The PVS tool: editing mode, and automatic point addition (a camera
    // position is added to the point-of-view set when the view falls to one
    // PVS sector from more).
    BkInt32 GetPvsEditingMode() const { return m_pvsEditingMode; }
    void SetPvsEditingMode(BkInt32 on) { m_pvsEditingMode = on; }
    BkInt32 GetPvsAutoAddPoints() const { return m_pvsAutoAddPoints; }
    void SetPvsAutoAddPoints(BkInt32 on) { m_pvsAutoAddPoints = on; }
    // The locked culling position: while the lock is on, PVS culling sees
    // from the culling position instead of from the camera.
    BkInt32 GetPvsCameraPositionLocked() const { return m_pvsCameraPositionLocked; }
    void SetPvsCameraPositionLocked(BkInt32 on) { m_pvsCameraPositionLocked = on; }
    const kit::V3d& GetPvsCullingPosition() const { return m_pvsCullingPosition; }
    void SetPvsCullingPosition(const kit::V3d& position) { m_pvsCullingPosition = position; }
    // The point PVS culling sees from when the camera is at `eye`.
    const kit::V3d& PvsViewPosition(const kit::V3d& eye) const
    {
        return m_pvsCameraPositionLocked ? m_pvsCullingPosition : eye;
    }

    // Level debug displays drawn by the camera render.
    BkInt32 GetLevelInfoDisplay() const { return m_levelInfoDisplay; }
    void SetLevelInfoDisplay(BkInt32 on) { m_levelInfoDisplay = on; }
    BkInt32 GetLevelBoxDisplay() const { return m_levelBoxDisplay; }
    void SetLevelBoxDisplay(BkInt32 on) { m_levelBoxDisplay = on; }
    BkInt32 GetLevelSectorsDisplay() const { return m_levelSectorsDisplay; }
    void SetLevelSectorsDisplay(BkInt32 on) { m_levelSectorsDisplay = on; }

    const std::string& GetMachineId() const { return m_machineId; }
    BkUInt32 GetMachineIdHash() const { return m_machineIdHash; }
    kit::Camera* GetMainCamera() const { return m_mainCamera; }
    // The main screen item list, drawn above everything by ShowScreen.
    S2dItemList* GetScreenItems() const { return m_screenItems; }
    // The frame-rate warning icon (null unless FRAME_RATE_WARNING is set) and
    // whether it is being shown at full.
    S2dWipe* GetFrameRateWarningIcon() const { return m_warningIcon; }
    BkInt32 IsFrameRateWarningShown() const { return m_warningShown; }
    // The main viewport (held with a reference while the renderer is open).
    WViewport* GetViewport() const { return m_viewport; }
    kit::Font* GetPrintFont() const { return m_printFont; }
    kit::Brush* GetPrintBrush() const { return m_printBrush; }
    BkInt32 GetPrintLineCounter() const { return m_printLineCounter; }
    const char* GetPrintLine(int index) const { return m_printLines[size_t(index)].data(); }
    BkUInt32 GetUsedFrameVertices() const { return m_usedVertices; }

    // h = 5 x h + c over the characters taken as signed bytes, from 0.
    static BkUInt32 HashMachineId(const std::string& id);

    BkInt32 m_printLinesShown = 0;
    // The four corner colours of the print brush (cyclecharsetcolor changes them).
    kit::Rgba m_printColours[4];

private:
    void ComputeMachineId();
    void ReleaseMainCamera();
    // Undoes steps 7 and 9 of Init and stops the kit (the failures of the
    // pipeline manager, texture manager and extension list).
    void AbandonStart();
    void TerminateKit(bool stop, bool close);
    void ReleaseScenes();
    void DrawWorldDebugDisplays(W3dCamera* camera, W3dLevel* level, const kit::V3d& eye);
    // The level-sectors display: every sector's box, those in the frustum,
    // those holding the eye, and two print lines of counts.
    void DrawLevelSectors(W3dCamera* camera, kit::World* world, const kit::V3d& eye);
    void PvsToolStep();
    // Calls the operation of every client present when the walk starts and
    // still present when its turn comes.
    void ForEachRenderClient(BkInt32 (WRenderClient::*operation)());

    BkUInt32 m_status = kStatusCreated;
    kit::Camera* m_mainCamera = nullptr;
    S2dItemList* m_screenItems = nullptr;
    S2dWipe* m_warningIcon = nullptr;  // one reference held
    WAnimatedMaterialManager* m_animatedMaterials = nullptr;  // one reference held
    BkInt32 m_warningShown = 0;
    WViewport* m_viewport = nullptr;
    kit::Brush* m_printBrush = nullptr;
    kit::Font* m_printFont = nullptr;
    float m_printPosition[2] = {0.0f, 0.0f};
    std::vector<unsigned char> m_framePool;
    BkUInt32 m_usedVertices = 0;
    std::string m_machineId;
    BkUInt32 m_machineIdHash = 0;
    std::vector<std::vector<char>> m_printLines;
    BkInt32 m_printLineCounter = 0;
    std::vector<WRenderClient*> m_renderClients;  // null: removed during a walk
    BkInt32 m_clientWalks = 0;                     // client walks running
    std::vector<kit::Frame*> m_frames;
    size_t m_frameCursor = 0;
    BkInt32 m_framePhase = 0;
    BkInt32 m_framesDone = 0;
    std::vector<BkRoot*> m_scenes;
    SectorRender m_savedSectorRender = nullptr;
    BkUInt32 m_sectorsInFrustum = 0;
    BkUInt32 m_sectorsInPvs = 0;
    PvsActiveQuery m_pvsActiveQuery = &WRenderer::CurrentCameraPvsActive;
    BkRef m_currentCamera;
    BkInt32 m_pvsEditingMode = 0;
    BkInt32 m_pvsAutoAddPoints = 1;
    BkInt32 m_pvsCameraPositionLocked = 0;
    kit::V3d m_pvsCullingPosition{0.0f, 0.0f, 0.0f};
    BkUInt32 m_lastPvsCount = 0;
    BkInt32 m_levelInfoDisplay = 0;
    BkInt32 m_levelBoxDisplay = 0;
    BkInt32 m_levelSectorsDisplay = 0;
};
