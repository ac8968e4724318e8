// The camera render of a frame: node updates, sky, the world through the PVS,
// the two node passes and the render clients' particles, each step under its
// profiler node; and the renderer's current camera.
#include "wrenderer.h"

#include "bkcommand.h"
#include "bklink.h"
#include "bkprofilernodes.h"
#include "w3dcamera.h"
#include "w3ddebugdraw.h"
#include "w3dlevel.h"
#include "w3drenderstate.h"
#include "w3dscenehooks.h"
#include "w3dworld.h"
#include "wpipelinemanager.h"
#include "wscene.h"

#include "kit/camerarender.h"
#include "kit/collision.h"
#include "kit/frame.h"
#include "kit/geometry.h"
#include "kit/matrix.h"
#include "kit/pipeline.h"
#include "kit/pvs.h"
#include "kit/world.h"

#include <cstdio>

BK_LINK_HOOK(wrendercamera)

namespace {

// Keeps an object alive until the end of the camera render: an update may
// take the camera out of its scene or give the scene another level. Only an
// object already counted is held; one nobody counts is owned elsewhere, and a
// count taken and dropped here would delete it.
class FrameHold {
public:
    explicit FrameHold(BkRoot* object) : m_object(object && object->m_refCount > 0 ? object : nullptr)
    {
        if (m_object)
            BkRefCounted::AddRef(m_object);
    }
    ~FrameHold()
    {
        if (m_object)
            BkRefCounted::Release(m_object);
    }
    FrameHold(const FrameHold&) = delete;
    FrameHold& operator=(const FrameHold&) = delete;

private:
    BkRoot* m_object;
};

// The world position of the camera's frame (the translation of its world matrix).
kit::V3d CameraPosition(W3dCamera* camera)
{
    kit::Frame* frame = camera->GetFrame();
    const kit::Matrix* ltm = frame ? frame->GetLTM() : nullptr;
    return ltm ? ltm->pos : kit::V3d{};
}

}  // namespace

void WRenderer::SetCurrentCamera(BkRef camera)
{
    m_currentCamera = camera;
}

BkRef WRenderer::GetCurrentCamera()
{
    return m_currentCamera;
}

W3dCamera* WRenderer::CurrentCamera()
{
    return BkCast<W3dCamera>(m_currentCamera.Get());
}

BkInt32 WRenderer::CurrentCameraPvsActive()
{
    WRenderer* renderer = Get();
    W3dCamera* camera = renderer ? renderer->CurrentCamera() : nullptr;
    WScene* scene = camera ? camera->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    W3dWorld* world = level ? level->GetWorld() : nullptr;
    return world && world->GetKitWorld() && world->IsPVSActive() ? 1 : 0;
}

void WRenderer::RenderCamera()
{
    // 1. A camera that no longer exists draws nothing.
    W3dCamera* camera = CurrentCamera();
    if (!camera) {
        m_currentCamera.Release();
        return;
    }

    // 2. The scene, its root and its level; visibility is found afresh.
    P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER.Start();
    if (m_pvsEditingMode)
        BkCommandRegistry::Instance()->ExecuteLine("PVSToolUpdatePVSCullingStatus");
    WScene* scene = camera->GetScene();
    W3dNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) {
        // A camera outside any scene has nothing to look at.
        P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER.Stop();
        return;
    }
    W3dLevel* level = scene->GetLevel();
    const FrameHold holdCamera(camera), holdScene(scene), holdRoot(root), holdLevel(level);
    root->ResetVisibility();
    P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER.Stop();

    // 3. Node and client updates.
    P_1_1_2_1_000_RENDERER_UPDATE.Start();
    root->UpdateTree();
    ForEachRenderClient(&WRenderClient::Update);
    P_1_1_2_1_000_RENDERER_UPDATE.Stop();

    // 4. The camera's own clear.
    P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER.Start();
    camera->Clear();
    P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER.Stop();

    // 5. The sky, behind everything.
    P_1_1_2_2_000_RENDERWARE_ATOMICS.Start();
    P_1_1_2_2_2_000_SKY_RENDERWARE_ATOMICS.Start();
    if (level)
        level->RenderSky(camera);
    P_1_1_2_2_2_000_SKY_RENDERWARE_ATOMICS.Stop();
    P_1_1_2_2_000_RENDERWARE_ATOMICS.Stop();

    // 6. The world. Its atomics go through a dummy pipeline that marks their
    // owner nodes visible instead of drawing them; the sectors are drawn.
    kit::Camera* kitCamera = camera->GetKitCamera();
    P_1_1_2_3_000_RENDERWARE_BSP.Start();
    W3dWorld* world = level ? level->GetWorld() : nullptr;
    kit::World* kitWorld = world ? world->GetKitWorld() : nullptr;
    WPipelineManager* pipelines = WPipelineManager::Get();
    if (kitWorld && pipelines && pipelines->IsReady()) {
        m_savedSectorRender = kitWorld->GetSectorRenderCallback();
        const bool pvs = world->IsPVSActive() != 0;
        kit::SetDefaultAtomicPipeline(pipelines->GetAtomicPipeline(pvs ? 3 : 2));
        if (pvs)
            kitWorld->SetSectorRenderCallback(&WRenderer::PvsSectorRenderCallback);
        if (kit::CameraBeginUpdate(kitCamera)) {
            W3dSetRenderState(kit::rsVertexAlphaEnable, 1);
            camera->ApplyFog();
            const kit::V3d eye = CameraPosition(camera);
            if (pvs)
                kit::PvsSetViewPosition(kitWorld, PvsViewPosition(eye));
            kitWorld->Render(kitCamera);
            DrawWorldDebugDisplays(camera, level, eye);
            kit::CameraEndUpdate(kitCamera);
        }
        kitWorld->SetSectorRenderCallback(m_savedSectorRender);
        kit::SetDefaultAtomicPipeline(pipelines->GetAtomicPipeline(0));
    }
    P_1_1_2_3_000_RENDERWARE_BSP.Stop();

    // 7. Pre-render of the nodes found visible, then of the clients.
    P_1_1_2_4_000_PRE_RENDER.Start();
    root->PreRenderTree();
    ForEachRenderClient(&WRenderClient::PreRender);
    P_1_1_2_4_000_PRE_RENDER.Stop();

    // 8. The two node passes: pass 1 after all of pass 0, without depth writes.
    P_1_1_2_2_000_RENDERWARE_ATOMICS.Start();
    const bool updating = kit::CameraBeginUpdate(kitCamera);
    if (updating) {
        W3dSetRenderState(kit::rsVertexAlphaEnable, 1);
        camera->ApplyFog();
        root->RenderTree(0);
        W3dSetRenderState(kit::rsZWriteEnable, 0);
        root->RenderTree(1);
    }
    P_1_1_2_2_000_RENDERWARE_ATOMICS.Stop();

    // 9. The clients' particles.
    P_1_1_2_5_000_PARTICLES.Start();
    if (updating)
        ForEachRenderClient(&WRenderClient::RenderParticles);
    W3dSetRenderState(kit::rsZWriteEnable, 1);
    W3dSetRenderState(kit::rsFogEnable, 0);
    P_1_1_2_5_000_PARTICLES.Stop();

    // 10. The camera's own 2D list.
    P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER.Start();
    if (updating) {
        camera->DrawScreenItems();
        kit::CameraEndUpdate(kitCamera);
    }
    P_1_1_2_0_000_RESIDUAL_CAMERA_RENDER.Stop();
}

void WRenderer::DrawLevelSectors(W3dCamera* camera, kit::World* world, const kit::V3d& eye)
{
    // Every sector, then those in the frustum (and among them those the PVS
    // lets through), then those holding the eye.
    int total = 0, inFrustum = 0, inPvs = 0;
    for (int i = 0; i < world->SectorCount(); ++i) {
        const kit::BBox& box = world->GetSector(i)->GetBoundingBox();
        W3dDrawBox(box.inf, box.sup, kit::Rgba{0, 64, 128, 255}, nullptr);
        ++total;
    }
    for (int i = 0; i < world->SectorCount(); ++i) {
        kit::WorldSector* sector = world->GetSector(i);
        const kit::BBox& box = sector->GetBoundingBox();
        const kit::V3d centre = (box.inf + box.sup) * 0.5f;
        const kit::Sphere bound{centre, kit::V3dLength(box.sup - centre)};
        if (!kit::CameraFrustumTestSphere(camera->GetKitCamera(), bound))
            continue;
        W3dDrawBox(box.inf, box.sup, kit::Rgba{0, 128, 255, 255}, nullptr);
        ++inFrustum;
        if (kit::PvsSectorVisible(sector))
            ++inPvs;
    }
    std::snprintf(NextPrintLine(), kPrintLineSize, "level total sectors = %i - in frustum = %i - in frustum AND in pvs = %i",
                  total, inFrustum, inPvs);
    struct Holding {
        int count = 0;
    } holding;
    kit::Intersection point;
    point.type = kit::IntersectionType::Point;
    point.point = eye;
    world->ForAllSectorIntersections(
        point,
        [](const kit::Intersection*, kit::WorldSector* sector, void* data) -> kit::WorldSector* {
            const kit::BBox& box = sector->GetBoundingBox();
            W3dDrawBox(box.inf, box.sup, kit::Rgba{255, 0, 0, 255}, nullptr);
            ++static_cast<Holding*>(data)->count;
            return sector;
        },
        &holding);
    std::snprintf(NextPrintLine(), kPrintLineSize, "camera intersecting %i sectors", holding.count);
}

void WRenderer::DrawWorldDebugDisplays(W3dCamera* camera, W3dLevel* level, const kit::V3d& eye)
{
    W3dWorld* world = level->GetWorld();
    kit::World* kitWorld = world->GetKitWorld();
    if (m_levelInfoDisplay) {
        std::snprintf(NextPrintLine(), kPrintLineSize, "LEVELRW Cam x=%.2f y=%.2f z=%.2f", eye.x, eye.y, eye.z);
        std::snprintf(NextPrintLine(), kPrintLineSize, "LEVEL   Cam x=%.2f y=%.2f z=%.2f", eye.x, eye.y, eye.z);
    }
    if (m_levelBoxDisplay) {
        const kit::BBox& box = kitWorld->GetBoundingBox();
        W3dDrawBox(box.inf, box.sup, kit::Rgba{255, 255, 0, 255}, nullptr);
    }
    if (m_levelSectorsDisplay)
        DrawLevelSectors(camera, kitWorld, eye);
    if (level->IsViewingBspMesh() && level->GetViewedSector()) {
        kit::WorldSector* sector = level->GetViewedSector();
        const BkInt32 index = level->GetViewedMesh();
        W3dSetRenderState(kit::rsZTestEnable, 0);
        const kit::BBox& box = sector->GetBoundingBox();
        W3dDrawBox(box.inf, box.sup, kit::Rgba{255, 128, 255, 255}, nullptr);
        W3dDrawSectorMesh(kit::Rgba{255, 0, 255, 255}, sector, index);
        const kit::Mesh* mesh = W3dGetSectorMesh(sector, index);
        std::snprintf(NextPrintLine(), kPrintLineSize, "mesh displayed: %i/%i of worldsector %#x - num indices = %i",
                      int(index), int(W3dCountSectorMeshes(sector)),
                      unsigned(reinterpret_cast<uintptr_t>(sector)), mesh ? int(mesh->indexCount) : 0);
        W3dSetRenderState(kit::rsZTestEnable, 1);
    }
    if (level->IsViewingBspLogicalMaterial())
        level->DrawLogicalMaterialTriangles();
}
