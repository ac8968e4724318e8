/*
 * Builds a small private scene around one clump and draws it into a camera-texture raster.
 * LoadResource and CloneInto both obtain a clump first, then clear the old scene, store the new
 * clump and call BuildScene to put a world, camera and two lights around it. Teardown undoes all
 * of this and serves the destructor as well as failed builds. Render can then be called
 * repeatedly, and does nothing while no scene is built.
 */
#include "wtexturerenderer.h"

#include "bklink.h"
#include "resourcemanager.h"
#include "w3dobject.h"

#include "kit/camera.h"
#include "kit/camerarender.h"
#include "kit/clump.h"
#include "kit/frame.h"
#include "kit/light.h"
#include "kit/raster.h"
#include "kit/world.h"


BK_LINK_HOOK(wtexturerenderer)

BK_IMPLEMENT_CLASS(WTextureRenderer, BkRoot)

BK_REGISTER_RESOURCE_TYPE(WTextureRenderer, "WTEXTURERENDERER")

namespace {
// The depth of the camera raster: the display's (32 when unknown).
constexpr int32_t kColourDepth = 32;

// Takes the camera by value, so the caller must null its own pointer. The rasters and frame are
// read out before they are detached, since afterwards the camera could no longer name them.
void DestroyCamera(kit::Camera* camera)
{
    if (!camera)
        return;
    kit::Raster* raster = camera->GetRaster();
    kit::Raster* z = camera->GetZRaster();
    kit::Frame* frame = camera->GetFrame();
    camera->SetRaster(nullptr);
    camera->SetZRaster(nullptr);
    camera->SetFrame(nullptr);
    camera->Destroy();
    if (raster)
        kit::RasterDestroy(raster);
    if (z)
        kit::RasterDestroy(z);
    if (frame)
        frame->Destroy();
}

void DestroyLight(kit::Light*& light)
{
    if (!light)
        return;
    kit::Frame* frame = light->GetFrame();
    light->SetFrame(nullptr);
    light->Destroy();
    if (frame)
        frame->Destroy();
    light = nullptr;
}
}  // namespace

WTextureRenderer::~WTextureRenderer() { Teardown(); }

// Each pointer is nulled once its object is gone, so a repeated call, such as the destructor after
// a failed load, finds nothing to free.
void WTextureRenderer::Teardown()
{
    if (m_world) {
        m_world->Destroy();
        m_world = nullptr;
    }
    DestroyCamera(m_camera);
    m_camera = nullptr;
    DestroyLight(m_lights[0]);
    DestroyLight(m_lights[1]);
    if (m_clump) {
        m_clump->Destroy();
        m_clump = nullptr;
    }
}

// Needs m_clump set and the other members empty, because it overwrites their pointers without
// releasing them. On 0 the scene may be half built, and the caller must run Teardown.
BkInt32 WTextureRenderer::BuildScene()
{
    // The camera on a 256 x 256 camera-texture raster and its depth buffer.
    m_camera = kit::Camera::Create();
    kit::Frame* cameraFrame = kit::Frame::Create();
    kit::Raster* raster = kit::RasterCreate(kWTextureRendererSize, kWTextureRendererSize, kColourDepth,
                                            kit::kRasterCameraTexture);
    kit::Raster* z = kit::RasterCreate(kWTextureRendererSize, kWTextureRendererSize, 0, kit::kRasterZBuffer);
    if (m_camera) {
        m_camera->SetFrame(cameraFrame);
        m_camera->SetRaster(raster);
        m_camera->SetZRaster(z);
    }
    // Parts already attached to a camera are left for Teardown, which reaches them through it.
    // Without a camera nothing else holds them, so they are released here.
    if (!m_camera || !cameraFrame || !raster || !z) {
        if (!m_camera) {
            if (cameraFrame)
                cameraFrame->Destroy();
            if (raster)
                kit::RasterDestroy(raster);
            if (z)
                kit::RasterDestroy(z);
        }
        return 0;
    }
    m_camera->SetFarClip(20000.0f);
    m_camera->SetNearClip(0.1f);

    // The private world, the camera at its origin.
    m_world = kit::World::Create(kit::BBox{{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}});
    if (!m_world)
        return 0;
    cameraFrame->Translate(m_world->GetOrigin(), kit::Combine::Postcombine);
    m_world->AddCamera(m_camera);

    // An ambient light and a directional one turned 160 degrees about -x.
    m_lights[0] = kit::Light::Create(kit::LightAmbient);
    m_lights[1] = kit::Light::Create(kit::LightDirectional);
    if (!m_lights[0] || !m_lights[1])
        return 0;
    // The ambient light reaches both atomics and world geometry, the directional one atomics
    // alone. Their colours add up to at most 0.2 + 0.6 = 0.8 per channel.
    m_lights[0]->SetFlags(kit::LightLightsAtomics | kit::LightLightsWorld);
    m_lights[0]->SetColor({0.2f, 0.2f, 0.2f, 1.0f});
    m_lights[0]->SetFrame(kit::Frame::Create());
    m_lights[1]->SetFlags(kit::LightLightsAtomics);
    m_lights[1]->SetColor({0.6f, 0.6f, 0.6f, 1.0f});
    m_lights[1]->SetRadius(2.0f);
    kit::Frame* lightFrame = kit::Frame::Create();
    if (lightFrame)
        lightFrame->Rotate({-1.0f, 0.0f, 0.0f}, 160.0f, kit::Combine::Replace);
    m_lights[1]->SetFrame(lightFrame);
    m_world->AddLight(m_lights[0]);
    m_world->AddLight(m_lights[1]);

    // The clump at the origin.
    if (kit::Frame* frame = m_clump->GetFrame())
        frame->Translate({0.0f, 0.0f, 0.0f}, kit::Combine::Precombine);
    m_world->AddClump(m_clump);
    return 1;
}

BkInt32 WTextureRenderer::LoadResource(BkStream* stream, const char* resourceId)
{
    // The clump is read before the old scene is cleared, so a failed read leaves the object as it
    // was. A failed build leaves it empty.
    kit::Clump* clump = nullptr;
    if (!W3dReadResourceClump(stream, resourceId, 1, &clump))
        return 0;
    Teardown();
    m_clump = clump;
    if (!BuildScene()) {
        Teardown();
        return 0;
    }
    return 1;
}

BkInt32 WTextureRenderer::CloneInto(BkRoot* target)
{
    WTextureRenderer* other = BkCast<WTextureRenderer>(target);
    if (!other || !m_clump)
        return 0;
    // Cloning comes before the target's Teardown, so the source clump still exists even if the
    // target is this same object.
    kit::Clump* clone = W3dCloneClumpOutOfWorld(m_clump);
    if (!clone)
        return 0;
    other->Teardown();
    other->m_clump = clone;
    if (!other->BuildScene()) {
        other->Teardown();
        return 0;
    }
    return 1;
}

void WTextureRenderer::Render()
{
    // CameraBeginUpdate is tried last, so a return here never leaves an update open that would
    // need CameraEndUpdate.
    if (!m_world || !m_camera || !kit::CameraBeginUpdate(m_camera))
        return;
    kit::CameraClear(m_camera, kit::Rgba{0, 0, 0, 0}, kit::kClearImage | kit::kClearZ);
    m_world->Render(m_camera);
    kit::CameraEndUpdate(m_camera);
}
